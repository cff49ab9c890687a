// Sound: one playback device with two bound streams. The soundtrack stream
// takes unsigned 8-bit stereo bytes from the main thread (and is the play
// loop's clock); the effect stream pulls signed 16-bit stereo from the voice
// mixer on SDL's audio thread. The voice table is guarded by the effect
// stream's own lock, which SDL holds while it runs the mixer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/platform_sdl.h"
#include "platform/platform_test.h"

namespace {

constexpr int kVoices = 16;

struct Voice {
    uint8_t* data = nullptr;
    size_t capacity = 0;
    size_t length = 0;
    size_t position = 0;
    int left = 0, right = 0;
};

SDL_AudioDeviceID g_device = 0;
SDL_AudioStream* g_music = nullptr;
SDL_AudioStream* g_sfx = nullptr;
int g_volume = 255;
Voice g_voice[kVoices];
uint64_t g_effect_frames = 0;  // frames the device took from the effect stream since the open

// Mixes frames stereo frames of every playing voice into out (S16, left
// first). The caller holds the effect stream's lock.
void mix_voices(int16_t* out, int frames) {
    for (int f = 0; f < frames; f++) {
        int l = 0, r = 0;
        for (Voice& v : g_voice) {
            if (v.position >= v.length) continue;
            const int s = (int(v.data[v.position++]) - 128) * 256;
            l += s * v.left / 256;
            r += s * v.right / 256;
        }
        out[2 * f] = int16_t(std::clamp(l, -32768, 32767));
        out[2 * f + 1] = int16_t(std::clamp(r, -32768, 32767));
    }
}

void SDLCALL effect_callback(void*, SDL_AudioStream* stream, int additional, int) {
    if (additional < 4) return;
    int frames = additional / 4;
    g_effect_frames += uint64_t(frames);
    int16_t chunk[512 * 2];  // 2048 bytes
    while (frames > 0) {
        const int n = std::min(frames, 512);
        mix_voices(chunk, n);
        SDL_PutAudioStreamData(stream, chunk, n * 4);
        frames -= n;
    }
}

void apply_gain() {
    const float g = float(g_volume) / 255.0f;
    if (g_music) SDL_SetAudioStreamGain(g_music, g);
    if (g_sfx) SDL_SetAudioStreamGain(g_sfx, g);
}

// ---- Start-up and shutdown (called by plat_init / plat_shutdown) ----

// Without a sound device, or without any audio driver that starts, the game
// still plays, silent: SDL's dummy driver takes the queues at the real rate,
// so the audio clock paces as before. The driver is chosen for this start-up
// only; the next one tries the system's sound again.
SDL_AudioDeviceID open_silent_device() {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
    const bool up = SDL_InitSubSystem(SDL_INIT_AUDIO);
    SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
    if (!up) return 0;
    return SDL_OpenAudioDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, nullptr);
}

}  // namespace

int plat_audio_open(int rate) {
    // Started here, apart from the video: a driver that cannot start (none
    // on the system, or SDL_AUDIO_DRIVER naming one there is not) leads to
    // the silent device as a device that cannot be opened does.
    g_device = 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO)) g_device = SDL_OpenAudioDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, nullptr);
    if (!g_device) {
        std::fprintf(stderr, "audio: %s\n", SDL_GetError());
        g_device = open_silent_device();
        if (!g_device) {
            std::fprintf(stderr, "audio: %s\n", SDL_GetError());
            return -1;
        }
        std::fputs("audio: no sound device; playing without sound\n", stderr);
    }
    const SDL_AudioSpec music{SDL_AUDIO_U8, 2, rate};
    g_music = SDL_CreateAudioStream(&music, nullptr);
    if (!g_music || !SDL_BindAudioStream(g_device, g_music)) {
        std::fprintf(stderr, "audio: %s\n", SDL_GetError());
        return -1;
    }
    g_effect_frames = 0;
    const SDL_AudioSpec effects{SDL_AUDIO_S16LE, 2, rate};
    g_sfx = SDL_CreateAudioStream(&effects, nullptr);
    if (!g_sfx || !SDL_BindAudioStream(g_device, g_sfx) ||
        !SDL_SetAudioStreamGetCallback(g_sfx, effect_callback, nullptr)) {
        std::fprintf(stderr, "sfx: %s (continuing without sound effects)\n", SDL_GetError());
        if (g_sfx) SDL_DestroyAudioStream(g_sfx);
        g_sfx = nullptr;
    }
    SDL_ResumeAudioDevice(g_device);
    g_volume = std::clamp(g_volume, 0, 255);
    apply_gain();
    return 0;
}

void plat_audio_close_effects() {
    if (g_sfx) SDL_DestroyAudioStream(g_sfx);  // ends the mixer callbacks
    g_sfx = nullptr;
    for (Voice& v : g_voice) {
        std::free(v.data);
        v = Voice{};
    }
}

void plat_audio_close_device() {
    if (g_music) SDL_DestroyAudioStream(g_music);
    g_music = nullptr;
    if (g_device) SDL_CloseAudioDevice(g_device);
    g_device = 0;
}

SDL_AudioDeviceID plat_audio_device() { return g_device; }

// ---- Soundtrack ----

int plat_audio_queue(const void* data, int bytes) {
    if (!g_music || !data || bytes < 0) return -1;
    return SDL_PutAudioStreamData(g_music, data, bytes) ? 0 : -1;
}

int plat_audio_queued() {
    if (!g_music) return 0;
    return std::max(0, SDL_GetAudioStreamQueued(g_music));
}

void plat_audio_flush() {
    if (g_music) SDL_FlushAudioStream(g_music);
}

void plat_audio_clear() {
    if (g_music) SDL_ClearAudioStream(g_music);
}

void plat_audio_pause(int on) {
    if (!g_device) return;
    if (on) SDL_PauseAudioDevice(g_device);
    else SDL_ResumeAudioDevice(g_device);
}

void plat_set_volume(int v) {
    g_volume = std::clamp(v, 0, 255);
    apply_gain();
}

int plat_get_volume() { return g_volume; }

// ---- Effects ----

void plat_sfx_play(const void* data, size_t len, int vol, int pan) {
    if (!g_sfx || !data || len == 0) return;
    SDL_LockAudioStream(g_sfx);
    // The voice with the least left to play: the first idle one, or the one
    // closest to its end when all sixteen play.
    int pick = 0;
    size_t least = SIZE_MAX;
    for (int i = 0; i < kVoices; i++) {
        const Voice& v = g_voice[i];
        const size_t left = v.position < v.length ? v.length - v.position : 0;
        if (left < least) {
            least = left;
            pick = i;
        }
    }
    Voice& v = g_voice[pick];
    bool ok = true;
    if (v.capacity < len) {
        void* grown = std::realloc(v.data, len);
        if (grown) {
            v.data = static_cast<uint8_t*>(grown);
            v.capacity = len;
        } else {
            ok = false;  // this one sound is dropped; the voice plays on
        }
    }
    if (ok) {
        vol = std::clamp(vol, 0, 256);
        pan = std::clamp(pan, -256, 256);
        std::memcpy(v.data, data, len);
        v.length = len;
        v.position = 0;
        v.left = vol * (pan > 0 ? 256 - pan : 256) / 256;
        v.right = vol * (pan < 0 ? 256 + pan : 256) / 256;
    }
    SDL_UnlockAudioStream(g_sfx);
}

int plat_virtual_audio(int) { return -1; }

// ---- Test hooks ----

void plat_debug_mix(int16_t* out, int frames) {
    if (g_sfx) SDL_LockAudioStream(g_sfx);
    mix_voices(out, frames);
    if (g_sfx) SDL_UnlockAudioStream(g_sfx);
}

uint64_t plat_debug_effect_frames() {
    if (!g_sfx) return 0;
    SDL_LockAudioStream(g_sfx);
    const uint64_t n = g_effect_frames;
    SDL_UnlockAudioStream(g_sfx);
    return n;
}

bool plat_debug_voice(int i, PlatDebugVoice* out) {
    if (i < 0 || i >= kVoices) return false;
    if (g_sfx) SDL_LockAudioStream(g_sfx);
    const Voice& v = g_voice[i];
    *out = {v.length, v.position, v.left, v.right};
    if (g_sfx) SDL_UnlockAudioStream(g_sfx);
    return true;
}
