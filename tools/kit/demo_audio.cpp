/*
 * Computes unsigned 8-bit sound sample by sample: a continuous stereo ambience and short mono
 * effects, both squeezed into bytes by one soft limiter. demo_synth_init must run first, since it
 * seeds the generator and schedules the first ping and bubble; demo_synth_group then renders a
 * block and leaves phases, filters and event times in DemoSynth for the next call. Noise and
 * events draw from the same random state, so adding or reordering a draw changes the later output.
 */
#include "kit/demo_audio.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double TAU = 6.283185307179586;

// Xorshift step on the caller's state, which must not be zero: zero would map to itself forever.
uint32_t next_rand(uint32_t* x) {
    *x ^= *x << 13;
    *x ^= *x >> 17;
    *x ^= *x << 5;
    return *x;
}
// Drops the low 8 bits and scales the other 24, so the result lies in 0 .. 1 with 1 itself
// excluded.
double rand01(uint32_t* x) { return (next_rand(x) >> 8) / double(1 << 24); }

struct MoodParams {
    double drone_hz, drone_amp, surf_amp, surf_cut;
    double ping_every, bubble_every;  // mean seconds between events
    double pulse;                     // drone pulsing depth (combat)
};
// Indexed by DemoMood, so the rows must keep the order of that enum.
constexpr MoodParams kMoods[DEMO_MOOD_COUNT] = {
    {55.0, 16, 16, 0.030, 7.0, 2.0, 0.0},
    {41.2, 20, 12, 0.020, 4.0, 3.0, 0.0},
    {49.0, 18, 18, 0.045, 9.0, 0.8, 0.6},
};

// Silence is 128. An input of 110 gives 127 * tanh(1) = 96.7 and so 225; louder sums flatten
// towards 1 or 255 instead of wrapping round.
uint8_t to_u8(double v) {
    v = 127.0 * std::tanh(v / 110.0);  // soft limit
    return uint8_t(std::clamp(int(std::lround(128 + v)), 1, 255));
}

}  // namespace

void demo_synth_init(DemoSynth* s, int mood, uint32_t seed) {
    *s = DemoSynth{};
    s->mood = std::clamp(mood, 0, DEMO_MOOD_COUNT - 1);
    s->rng = seed * 2654435761u ^ 0x5bd1e995u;
    // The xor yields zero for one seed, which would leave the generator stuck.
    if (!s->rng) s->rng = 1;
    for (int i = 0; i < 8; ++i) next_rand(&s->rng);
    s->ping_next = long(DEMO_AUDIO_RATE * (0.5 + rand01(&s->rng) * 2));
    s->bubble_next = long(DEMO_AUDIO_RATE * rand01(&s->rng));
}

void demo_synth_group(DemoSynth* s, uint8_t* out) {
    const MoodParams& m = kMoods[s->mood];
    const double rate = DEMO_AUDIO_RATE;
    for (int i = 0; i < DEMO_AUDIO_GROUP / 2; ++i, ++s->sample) {
        double t = s->sample / rate;
        // Drone: root, fifth and a slightly detuned octave, slowly breathing.
        double breathe = 0.75 + 0.25 * std::sin(TAU * 0.07 * t);
        // With depth 0.6 the level swings between 1.0 and 0.4 twice a second; depth 0 leaves it at
        // 1.
        double pulse = 1.0 - m.pulse * (0.5 + 0.5 * std::sin(TAU * 2.0 * t));
        double ratios[3] = {1.0, 1.5, 2.013};
        double drone = 0;
        for (int k = 0; k < 3; ++k) {
            s->drone_phase[k] += TAU * m.drone_hz * ratios[k] / rate;
            if (s->drone_phase[k] > TAU) s->drone_phase[k] -= TAU;
            drone += std::sin(s->drone_phase[k]) / (k + 1);
        }
        drone *= m.drone_amp * breathe * pulse;

        // Surf: two-stage low-passed noise per channel with a slow swell.
        double swell = 0.55 + 0.45 * std::sin(TAU * 0.11 * t + 1.3);
        // Swell runs from 0.1 to 1.0, so the cutoff factor runs from 0.68 to 1.4: louder surf is
        // also brighter.
        double cut = m.surf_cut * (0.6 + 0.8 * swell);
        double ch[2];
        for (int c = 0; c < 2; ++c) {
            double n = rand01(&s->rng) * 2 - 1;
            s->lp[c] += cut * (n - s->lp[c]);
            s->lp2[c] += cut * (s->lp[c] - s->lp2[c]);
            ch[c] = drone + s->lp2[c] * m.surf_amp * 9.0 * swell;
        }

        // Sonar ping with one echo from the other side.
        if (s->sample >= s->ping_next) {
            s->ping_at = s->sample;
            s->ping_freq = 1250 + 300 * rand01(&s->rng);
            s->ping_pan = rand01(&s->rng) * 1.2 - 0.6;
            // Gaps are 0.6 to 1.4 times the mean. The shortest, 4.0 * 0.6 = 2.4 s, outlasts the 2
            // s a ping holds its single slot, so no ping cuts off another.
            s->ping_next = s->sample + long(rate * m.ping_every * (0.6 + 0.8 * rand01(&s->rng)));
        }
        if (s->ping_at >= 0) {
            double pt = (s->sample - s->ping_at) / rate;
            for (int e = 0; e < 2; ++e) {
                double et = pt - e * 0.38;
                if (et < 0 || et > 1.6) continue;
                // The 2.5 ms ramp avoids a click at the onset.
                double env = std::exp(-et * 4.0) * std::min(1.0, et * 400) * (e ? 0.35 : 1.0);
                double v = 30 * env * std::sin(TAU * s->ping_freq * et);
                double pan = e ? -s->ping_pan : s->ping_pan;
                ch[0] += v * (1 - pan);
                ch[1] += v * (1 + pan);
            }
            if (pt > 2.0) s->ping_at = -1;
        }

        // Bubbles: short rising chirps.
        if (s->sample >= s->bubble_next) {
            // Takes the first free slot; with all four busy this bubble is dropped, but the next
            // is still scheduled.
            for (auto& b : s->bubbles)
                if (b.at < 0) {
                    b.at = s->sample;
                    b.f0 = 350 + 700 * rand01(&s->rng);
                    b.pan = rand01(&s->rng) * 1.6 - 0.8;
                    b.len = 0.03 + 0.05 * rand01(&s->rng);
                    b.phase = 0;
                    break;
                }
            s->bubble_next = s->sample + long(rate * m.bubble_every * (0.1 + 1.8 * rand01(&s->rng)) * 0.5);
        }
        for (auto& b : s->bubbles) {
            if (b.at < 0) continue;
            double bt = (s->sample - b.at) / rate;
            if (bt > b.len) { b.at = -1; continue; }
            double k = bt / b.len;
            // Pitch climbs to 2.5 times f0, so phase is accumulated step by step to stay
            // continuous.
            b.phase += TAU * b.f0 * (1 + 1.5 * k) / rate;
            double v = 22 * std::sin(b.phase) * std::sin(3.14159265 * k);
            ch[0] += v * (1 - b.pan);
            ch[1] += v * (1 + b.pan);
        }

        out[2 * i] = to_u8(ch[0]);
        out[2 * i + 1] = to_u8(ch[1]);
    }
}

std::vector<uint8_t> demo_sfx(int kind) {
    const double rate = DEMO_AUDIO_RATE;
    uint32_t rng = 0x1234567u + uint32_t(kind) * 7919u;
    double len = kind == DEMO_SFX_BLAST ? 0.9 : kind == DEMO_SFX_ALARM ? 0.6 : kind == DEMO_SFX_HIT ? 0.25
               : kind == DEMO_SFX_APPROACH ? 0.7 : 0.18;
    std::vector<uint8_t> out(size_t(len * rate));
    double phase = 0, lp = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        double t = i / rate, k = t / len, v = 0;
        switch (kind) {
        case DEMO_SFX_LASER:  // falling square-ish zap
            phase += TAU * (2400 - 1900 * k) / rate;
            v = 60 * (std::sin(phase) > 0 ? 1 : -1) * (1 - k);
            break;
        case DEMO_SFX_BLAST:  // low rumble of filtered noise
            lp += (0.04 + 0.1 * (1 - k)) * ((rand01(&rng) * 2 - 1) - lp);
            phase += TAU * (70 - 30 * k) / rate;
            v = (lp * 260 + 30 * std::sin(phase)) * std::exp(-k * 3.5) * std::min(1.0, t * 200);
            break;
        case DEMO_SFX_HIT:  // metallic clank
            phase += TAU * 620 / rate;
            v = 55 * (std::sin(phase) + 0.5 * std::sin(phase * 2.71)) * std::exp(-k * 6);
            break;
        case DEMO_SFX_APPROACH:  // rising hum of something closing in
            phase += TAU * (110 + 160 * k * k) / rate;
            v = 45 * (std::sin(phase) + 0.3 * std::sin(phase * 3)) * std::sin(3.14159 * k);
            break;
        default:  // two-tone alarm
            // Six equal steps of 0.1 s over the 0.6 s alarm, starting at 660 Hz.
            phase += TAU * ((int(k * 6) & 1) ? 880 : 660) / rate;
            v = 40 * std::sin(phase) * (1 - k * 0.5);
            break;
        }
        out[i] = to_u8(v);
    }
    return out;
}
