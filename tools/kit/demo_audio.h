// Synthesised ambience of the demo game: 8-bit unsigned stereo at 22050 Hz,
// one group (a third of a second, 14700 bytes) at a time. A low drone, surf
// of filtered noise, occasional sonar pings with an echo and bubbles. The
// synthesiser keeps its phases between groups, so consecutive groups join
// without clicks; the same mood and seed always give the same bytes.
#pragma once
#include <cstdint>
#include <vector>

constexpr int DEMO_AUDIO_RATE = 22050;
constexpr int DEMO_AUDIO_GROUP = 14700;  // bytes per group: 7350 frames of left, right

enum DemoMood {
    DEMO_MOOD_CALM,     // title and cinematics: soft drone, gentle surf
    DEMO_MOOD_DEEP,     // low drone, more pings
    DEMO_MOOD_TENSE,    // combat: pulsing drone, busier bubbles
    DEMO_MOOD_COUNT
};

struct DemoSynth {
    int mood = 0;
    uint32_t rng = 1;
    long sample = 0;          // frames produced so far
    double drone_phase[3] = {};
    double lp[2] = {}, lp2[2] = {};  // noise filters per channel
    // Ping: time of the next one and the one sounding (frames; -1 none).
    long ping_next = 0, ping_at = -1;
    double ping_freq = 0, ping_pan = 0;
    // Bubbles: up to four at once.
    struct Bubble { long at = -1; double f0 = 0, pan = 0, len = 0, phase = 0; } bubbles[4];
    long bubble_next = 0;
};

void demo_synth_init(DemoSynth* s, int mood, uint32_t seed);
// Writes one group of DEMO_AUDIO_GROUP bytes.
void demo_synth_group(DemoSynth* s, uint8_t* out);

// Mono 8-bit sound clips for the gameplay layer.
enum DemoSfx { DEMO_SFX_LASER, DEMO_SFX_BLAST, DEMO_SFX_HIT, DEMO_SFX_ALARM, DEMO_SFX_APPROACH, DEMO_SFX_COUNT };
std::vector<uint8_t> demo_sfx(int kind);
