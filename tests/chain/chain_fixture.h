// Small archives for the chain and headless tests, built with the kit's
// writer: segments of solid-colour Cinepak frames, groups without video,
// panoramas of real tiles, exits and scene records.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "kit/cinepak_enc.h"
#include "kit/l96_writer.h"

namespace cfx {

// One 320 x 200 intra frame of a single colour (cached per colour).
inline const std::vector<uint8_t>& solid_frame(uint32_t rgb, int w = 320, int h = 200) {
    static std::map<std::tuple<uint32_t, int, int>, std::vector<uint8_t>> cache;
    auto key = std::make_tuple(rgb, w, h);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    CinepakEncoder enc{};
    cinepak_enc_init(&enc, w, h, nullptr);
    std::vector<uint32_t> pixels((size_t)w * h, rgb);
    std::vector<uint8_t> out;
    cinepak_enc_frame(&enc, pixels.data(), 1, &out);
    cinepak_enc_free(&enc);
    return cache[key] = out;
}

// A group of `ticks` video chunks of one colour with a full third of a
// second of audio at `sample` (or `audio_bytes` of it).
inline L96Group video_group(uint32_t rgb, int ticks = 5, uint8_t sample = 128, size_t audio_bytes = 14700) {
    L96Group g;
    g.audio.assign(audio_bytes, sample);
    std::vector<L96Chunk> chunks(ticks);
    for (auto& c : chunks) c.frame = solid_frame(rgb);
    g.video = l96w_video(chunks);
    return g;
}

// A group with audio only (five ticks, no frames).
inline L96Group blank_group(uint8_t sample = 128) {
    L96Group g;
    g.audio.assign(14700, sample);
    return g;
}

// Appends a segment of `groups` video groups of one colour.
inline L96Segment& video_segment(L96Builder& b, uint32_t type, int groups, int next, uint32_t rgb) {
    L96Segment& s = b.add_segment(type);
    s.rec.next = (int8_t)next;
    for (int i = 0; i < groups; i++) s.groups.push_back(video_group(rgb));
    return s;
}

inline L96Segment& blank_segment(L96Builder& b, uint32_t type, int groups, int next) {
    L96Segment& s = b.add_segment(type);
    s.rec.next = (int8_t)next;
    for (int i = 0; i < groups; i++) s.groups.push_back(blank_group());
    return s;
}

// Adds scene records to segment `seg` (appended to the archive's table).
inline void add_scenes(L96Builder& b, int seg, const std::vector<L96Scene>& scenes) {
    b.segments[seg].rec.first_scene = (uint8_t)b.scenes.size();
    b.segments[seg].rec.scene_records = (uint8_t)scenes.size();
    b.scenes.insert(b.scenes.end(), scenes.begin(), scenes.end());
}

// The 96 tiles of a panorama, each a 128 x 128 key frame of one colour.
inline std::vector<uint8_t> panorama(uint32_t rgb) {
    const std::vector<uint8_t>& f = solid_frame(rgb, 128, 128);
    std::vector<uint8_t> tiles((size_t)L96W_TILES * L96W_TILE_BYTES, 0);
    for (int t = 0; t < L96W_TILES; t++) l96w_put_tile(tiles, t, f);
    return tiles;
}

inline L96Builder archive(const std::string& name, std::vector<std::string> exits = {}) {
    L96Builder b;
    b.name = name;
    b.exits = std::move(exits);
    for (int i = 0; i < 256; i++) {
        b.palette[3 * i] = b.palette[3 * i + 1] = b.palette[3 * i + 2] = (uint8_t)i;
    }
    return b;
}

inline bool write(const L96Builder& b, const std::string& dir, const std::string& stem) {
    return b.write(dir + "/" + stem + ".L96");
}

}  // namespace cfx
