// Gameplay recording: what the window shows, at its full output resolution
// and a constant 60 frames per second, goes as raw RGB through a pipe into an
// ffmpeg encoder (H.264 in B.video.mkv); what the speakers play arrives from
// the audio device's post-mix callback as float samples and goes into B.wav.
// Stopping muxes both into B.mp4 with a second ffmpeg run and deletes the
// intermediate files. ffmpeg is started from the search path with an argument
// vector, never through a shell, so no folder name can change what runs.
//
// The present reads the window back when a video frame is due and hands the
// picture to a writer thread, which feeds the encoder: an encoder slower than
// the game never holds up play. The writer sends one frame for every 1/60 s
// of wall-clock time, each the newest picture it was given, so pictures
// repeat when the display or the encoder runs slower than 60 Hz; a stop waits
// until every frame owed has been sent.
//
// Nothing slow runs on the main thread: F9 looks for ffmpeg on the search
// path (no program runs before a recording starts), and a stop hands the
// writer, the encoder and the mux to a finishing thread whose result
// plat_record_news tells.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_process.h"
#include "platform/platform_sdl.h"
#include "platform/platform_test.h"

extern char** environ;

// A file the encoder must not inherit: "e" (close on exec) is the C
// library's flag on POSIX systems, "N" (not inherited) Windows' own.
#ifdef _WIN32
constexpr const char* kPrivateWrite = "wbN";
#else
constexpr const char* kPrivateWrite = "wbe";
#endif

namespace {

constexpr int kFps = 60;
constexpr int kMinSide = 16;  // output sides of 15 pixels or less cannot be recorded
constexpr size_t kWavHeader = 44;
constexpr uint64_t kMaxWavData = 4294967248u;  // keeps the RIFF size within 32 bits
constexpr char kRecordingTitle[] = "Brinefall  [REC  F9 stops]";

// The encoder's feeder. Frames owed and the picture to send cross between
// the main thread and the writer under the mutex.
struct Writer {
    std::thread thread;
    std::mutex m;
    std::condition_variable wake;
    PlatChild* encoder = nullptr;  // fed through its standard input
    std::vector<uint8_t> pending;  // newest picture from the window
    bool has_pending = false;
    std::vector<uint8_t> current;  // the writer's own: what it sends
    uint64_t due = 0;              // frames the video holds so far on the wall clock
    uint64_t sent = 0;             // frames written to the pipe
    bool stopping = false;
    bool failed = false;           // a short write: the encoder went away
    // A process that ends without plat_shutdown leaves the thread to the exit.
    ~Writer() {
        if (thread.joinable()) thread.detach();
    }
};

// The end of a recording on its own thread: the writer's backlog, the
// encoder's exit and the mux. The result crosses under the mutex.
struct Finisher {
    std::thread thread;
    std::mutex m;
    bool busy = false;        // a finish runs or waits to be joined
    std::string news;         // toast text of the finished stop, until taken
    uint64_t frames = 0;      // frames the encoder got
    ~Finisher() {
        if (thread.joinable()) thread.detach();
    }
};

struct Recorder {
    std::atomic<bool> active{false};  // read by the audio thread
    std::unique_ptr<Writer> writer;   // of the running recording
    FILE* wav = nullptr;
    SDL_Mutex* mutex = nullptr;       // guards samples, count, channels and rate
    std::vector<float> samples;       // size() is the capacity, count the filled part
    size_t count = 0;
    int channels = 0, rate = 0;       // format of the first post-mix buffer; 0 = none yet
    uint64_t bytes = 0;               // audio data bytes in the WAV file
    uint64_t start_ns = 0;
    uint64_t frames = 0;              // video frames of the recording (owed or sent)
    int width = 0, height = 0;        // capture size, both even
    char base[1200] = "";             // user folder + "brinefall-" + time stamp
    char msg[160] = "";
    std::vector<uint8_t> rgb;         // one packed picture, width * 3 bytes per row
    uint64_t worst_capture_ns = 0;    // longest time one present spent capturing
    Finisher finisher;
};

Recorder g_rec;

// The writer thread: sends the newest picture once per frame owed until a
// stop has been asked for and nothing is owed. An encoder that went away
// gives a short write, never the end of the game.
void writer_main(Writer* w) {
    std::unique_lock<std::mutex> lock(w->m);
    for (;;) {
        w->wake.wait(lock, [w] { return w->stopping || w->sent < w->due; });
        if (w->sent >= w->due) break;
        if (w->has_pending) {
            w->current.swap(w->pending);
            w->has_pending = false;
        }
        lock.unlock();
        const bool ok = child_write(w->encoder, w->current.data(), w->current.size());
        lock.lock();
        if (!ok) {
            w->failed = true;
            break;
        }
        w->sent++;
    }
}

// ---- WAV file ----

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// The 44-byte header of an IEEE-float WAV with data_bytes of samples.
void wav_header(uint8_t* h, int channels, int rate, uint32_t data_bytes) {
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, data_bytes + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 3);
    put16(h + 22, uint32_t(channels));
    put32(h + 24, uint32_t(rate));
    put32(h + 28, uint32_t(channels) * uint32_t(rate) * 4);
    put16(h + 32, uint32_t(channels) * 4);
    put16(h + 34, 32);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data_bytes);
}

// Appends the buffered samples to the WAV file (up to the size limit) and
// empties the buffer. Main thread.
void drain_samples() {
    if (!g_rec.mutex) return;
    SDL_LockMutex(g_rec.mutex);
    if (g_rec.wav && g_rec.count > 0) {
        uint64_t n = uint64_t(g_rec.count) * 4;
        if (n > kMaxWavData - g_rec.bytes) n = (kMaxWavData - g_rec.bytes) / 4 * 4;
        g_rec.bytes += std::fwrite(g_rec.samples.data(), 1, size_t(n), g_rec.wav) / 4 * 4;
    }
    g_rec.count = 0;
    SDL_UnlockMutex(g_rec.mutex);
}

// Post-mix callback on SDL's audio thread: a locked copy of the mixed sound.
void SDLCALL postmix(void*, const SDL_AudioSpec* format, float* buffer, int buflen) {
    if (!g_rec.active.load() || !g_rec.mutex || !format || !buffer || buflen < 4) return;
    SDL_LockMutex(g_rec.mutex);
    if (g_rec.channels == 0) {
        g_rec.channels = format->channels;
        g_rec.rate = format->freq;
    }
    const size_t n = size_t(buflen) / 4;
    const size_t need = g_rec.count + n;
    bool room = need <= g_rec.samples.size();
    if (!room) {
        try {
            g_rec.samples.resize(need * 2);
            room = true;
        } catch (const std::bad_alloc&) {
            room = false;  // this buffer is dropped; the video goes on
        }
    }
    if (room) {
        std::memcpy(g_rec.samples.data() + g_rec.count, buffer, n * 4);
        g_rec.count = need;
    }
    SDL_UnlockMutex(g_rec.mutex);
}

void set_msg(const char* text) { std::snprintf(g_rec.msg, sizeof g_rec.msg, "%s", text); }

// Output size of the renderer made even; false when unknown.
bool even_output_size(int* w, int* h) {
    SDL_Renderer* r = plat_sdl_renderer();
    if (!r || !SDL_GetCurrentRenderOutputSize(r, w, h)) return false;
    *w &= ~1;
    *h &= ~1;
    return true;
}

// ---- Start and stop ----

int record_start() {
    g_rec.msg[0] = 0;  // a failed start never shows the toast of an earlier stop
    SDL_Renderer* r = plat_sdl_renderer();
    int w = 0, h = 0;
    if (!r || !SDL_GetCurrentRenderOutputSize(r, &w, &h) || w < kMinSide || h < kMinSide) return -1;
    {
        std::lock_guard<std::mutex> lock(g_rec.finisher.m);
        if (g_rec.finisher.busy) {
            set_msg("STILL SAVING THE LAST RECORDING");
            return -1;
        }
    }
    if (!child_found("ffmpeg")) {
        set_msg("RECORDING NEEDS FFMPEG");
        return -1;
    }
    w &= ~1;
    h &= ~1;
    char stamp[32];
    const time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const int n = std::snprintf(g_rec.base, sizeof g_rec.base, "%sbrinefall-%s", plat_user_dir(), stamp);
    if (n < 0 || size_t(n) >= sizeof g_rec.base) return -1;  // a cut path would name other files
    const std::string base = g_rec.base;
    const std::string wav_path = base + ".wav";

    g_rec.wav = std::fopen(wav_path.c_str(), kPrivateWrite);
    if (!g_rec.wav) return -1;
    const uint8_t zeros[kWavHeader] = {};
    PlatChild* encoder = nullptr;
    if (std::fwrite(zeros, 1, kWavHeader, g_rec.wav) == kWavHeader) {
        const std::vector<std::string> args = {
            "-y", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgb24",
            "-s", std::to_string(w) + "x" + std::to_string(h), "-r", std::to_string(kFps),
            "-i", "-", "-c:v", "libx264", "-preset", "veryfast", "-crf", "16",
            "-pix_fmt", "yuv420p", base + ".video.mkv"};
        encoder = child_start("ffmpeg", args, true, false);
    }
    if (!encoder) {
        std::fclose(g_rec.wav);
        g_rec.wav = nullptr;
        std::remove(wav_path.c_str());
        return -1;
    }
    try {
        g_rec.writer = std::make_unique<Writer>();
        g_rec.writer->encoder = encoder;
        g_rec.writer->thread = std::thread(writer_main, g_rec.writer.get());
    } catch (const std::exception&) {
        g_rec.writer.reset();
        child_wait(encoder);
        std::fclose(g_rec.wav);
        g_rec.wav = nullptr;
        std::remove(wav_path.c_str());
        std::remove((base + ".video.mkv").c_str());
        return -1;
    }

    if (!g_rec.mutex) g_rec.mutex = SDL_CreateMutex();
    if (g_rec.mutex) SDL_LockMutex(g_rec.mutex);
    g_rec.count = 0;
    g_rec.channels = g_rec.rate = 0;
    if (g_rec.mutex) SDL_UnlockMutex(g_rec.mutex);
    g_rec.frames = 0;
    g_rec.bytes = 0;
    g_rec.worst_capture_ns = 0;
    g_rec.width = w;
    g_rec.height = h;
    g_rec.start_ns = SDL_GetTicksNS();
    g_rec.active.store(true);
    if (plat_audio_device()) SDL_SetAudioPostmixCallback(plat_audio_device(), postmix, nullptr);

    if (SDL_Window* win = plat_sdl_window()) SDL_SetWindowTitle(win, kRecordingTitle);
    std::fprintf(stderr, "record: %s (%dx%d)\n", g_rec.base, w, h);
    return 1;
}

// The finishing thread: waits until the writer has sent every frame owed
// (or the encoder went away), ends the encoder's input and waits for it,
// then muxes video and sound into the MP4.
void finish_main(Writer* wr, std::string base) {
    {
        std::lock_guard<std::mutex> lock(wr->m);
        wr->stopping = true;
    }
    wr->wake.notify_one();
    wr->thread.join();
    const uint64_t frames = wr->sent;
    PlatChild* encoder = wr->encoder;
    delete wr;
    child_wait(encoder);  // end of input: the encoder finishes the file
    const int status = child_run("ffmpeg", {"-y", "-loglevel", "error", "-i", base + ".video.mkv", "-i", base + ".wav",
                                   "-c:v", "copy", "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart",
                                   base + ".mp4"},
                                  false);
    char news[160];
    if (status != 0) {
        std::fprintf(stderr, "record: mux failed (%d); kept %s.video.mkv and %s.wav\n", status, base.c_str(),
                     base.c_str());
        std::snprintf(news, sizeof news, "RECORDING SAVE FAILED");
    } else {
        std::remove((base + ".video.mkv").c_str());
        std::remove((base + ".wav").c_str());
        std::fprintf(stderr, "record: saved %s.mp4 (%.1f s)\n", base.c_str(), double(frames) / kFps);
        const size_t dash = base.rfind('-');
        std::snprintf(news, sizeof news, "SAVED  %s.MP4", base.c_str() + (dash == base.npos ? 0 : dash + 1));
    }
    Finisher& f = g_rec.finisher;
    std::lock_guard<std::mutex> lock(f.m);
    f.news = news;
    f.frames = frames;
}

// Waits for a finish that runs (main thread).
void finish_join() {
    Finisher& f = g_rec.finisher;
    if (f.thread.joinable()) f.thread.join();
    std::lock_guard<std::mutex> lock(f.m);
    if (!f.busy) return;
    f.busy = false;
    g_rec.frames = f.frames;
    if (!f.news.empty()) set_msg(f.news.c_str());
}

void record_stop() {
    g_rec.active.store(false);
    if (SDL_Window* win = plat_sdl_window()) SDL_SetWindowTitle(win, plat_sdl_title());
    // Returns once no callback runs: SDL holds the device while it calls one.
    if (plat_audio_device()) SDL_SetAudioPostmixCallback(plat_audio_device(), nullptr, nullptr);
    drain_samples();

    uint8_t header[kWavHeader];
    const int channels = g_rec.channels ? g_rec.channels : 2;
    const int rate = g_rec.channels ? g_rec.rate : 44100;
    wav_header(header, channels, rate, uint32_t(g_rec.bytes));
    std::fseek(g_rec.wav, 0, SEEK_SET);
    std::fwrite(header, 1, kWavHeader, g_rec.wav);
    std::fseek(g_rec.wav, 0, SEEK_END);
    std::fclose(g_rec.wav);
    g_rec.wav = nullptr;
    Finisher& f = g_rec.finisher;
    finish_join();  // an earlier finish is over: a start waits for none
    set_msg("SAVING RECORDING");
    Writer* wr = g_rec.writer.release();
    {
        std::lock_guard<std::mutex> lock(f.m);
        f.busy = true;
        f.news.clear();
    }
    try {
        f.thread = std::thread(finish_main, wr, std::string(g_rec.base));
    } catch (const std::system_error&) {
        finish_main(wr, g_rec.base);  // no thread: the stop waits
    }
}

// Reads the window's picture back into g_rec.rgb; false when it cannot.
bool read_window() {
    SDL_Renderer* r = plat_sdl_renderer();
    int lw = 0, lh = 0;
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    SDL_FlushRenderer(r);  // draw what is queued under the logical presentation
    SDL_GetRenderLogicalPresentation(r, &lw, &lh, &mode);
    SDL_SetRenderLogicalPresentation(r, 0, 0, SDL_LOGICAL_PRESENTATION_DISABLED);
    const SDL_Rect all{0, 0, g_rec.width, g_rec.height};
    SDL_Surface* s = SDL_RenderReadPixels(r, &all);
    SDL_SetRenderLogicalPresentation(r, lw, lh, mode);
    if (!s) return false;
    SDL_Surface* c = SDL_ConvertSurface(s, SDL_PIXELFORMAT_RGB24);
    SDL_DestroySurface(s);
    if (!c) return false;
    const size_t row = size_t(g_rec.width) * 3;
    bool ok = c->w == g_rec.width && c->h == g_rec.height;
    if (ok) {
        try {
            g_rec.rgb.resize(row * size_t(g_rec.height));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    const auto* src = static_cast<const uint8_t*>(c->pixels);
    for (int y = 0; ok && y < g_rec.height; y++)
        std::memcpy(g_rec.rgb.data() + row * size_t(y), src + size_t(y) * c->pitch, row);
    SDL_DestroySurface(c);
    return ok;
}

}  // namespace

// ---- The recorder's hooks in the presentation and shutdown ----

void plat_record_capture_frame() {
    if (!g_rec.active.load()) return;
    drain_samples();
    Writer& wr = *g_rec.writer;
    bool failed = false;
    {
        std::lock_guard<std::mutex> lock(wr.m);
        failed = wr.failed;
    }
    if (failed) {
        std::fprintf(stderr, "record: the encoder stopped taking frames\n");
        record_stop();
        return;
    }
    const uint64_t now = SDL_GetTicksNS();
    const uint64_t target = (now - g_rec.start_ns) * kFps / 1000000000u + 1;
    if (g_rec.frames >= target) return;  // faster than 60 Hz: this present adds nothing
    int w = 0, h = 0;
    if (!even_output_size(&w, &h) || w != g_rec.width || h != g_rec.height) {
        record_stop();  // a resized window ends the recording
        return;
    }
    if (!read_window()) return;
    {
        std::lock_guard<std::mutex> lock(wr.m);
        wr.pending.swap(g_rec.rgb);
        wr.has_pending = true;
        wr.due = target;
    }
    wr.wake.notify_one();
    g_rec.frames = target;
    const uint64_t spent = SDL_GetTicksNS() - now;
    if (spent > g_rec.worst_capture_ns) g_rec.worst_capture_ns = spent;
}

void plat_record_stop_running() {
    if (g_rec.active.load()) record_stop();
    finish_join();
}

// ---- Interface ----

int plat_record_toggle() {
    if (g_rec.active.load()) {
        record_stop();
        return 0;
    }
    plat_user_dir();
    return record_start();
}

const char* plat_record_msg() { return g_rec.msg[0] ? g_rec.msg : nullptr; }

const char* plat_record_news() {
    {
        std::lock_guard<std::mutex> lock(g_rec.finisher.m);
        if (!g_rec.finisher.busy || g_rec.finisher.news.empty()) return nullptr;
    }
    finish_join();
    return plat_record_msg();
}

int plat_recording() { return g_rec.active.load() ? 1 : 0; }

// ---- Test hooks ----

void plat_debug_record_wait() { finish_join(); }

uint64_t plat_debug_record_frames() { return g_rec.frames; }

uint64_t plat_debug_record_worst_capture_ns() { return g_rec.worst_capture_ns; }

std::string plat_debug_record_base() { return g_rec.base; }
