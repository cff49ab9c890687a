// Small gameplay fixtures built with the kit: an archive with actor types,
// actors, sound clips and picture groups, loaded into a Game, and helpers
// that build foreground layers and run ticks of the gameplay layer.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "chain/chain_fixture.h"
#include "data/l96.h"
#include "data/random.h"
#include "data/sprites.h"
#include "game/game.h"
#include "game/game_internal.h"
#include "kit/fg_writer.h"
#include "kit/l96_writer.h"
#include "support/testutil.h"

namespace gfx {

constexpr int kRowBase = 200;

// An actor type with no sounds, no kill branch, always present, one hit
// point, targetable at any size and harmless.
inline std::array<uint8_t, 84> type(int hit_points = 1) {
    std::array<uint8_t, 84> t{};
    std::fill(t.begin() + AT_DEATH_SOUNDS, t.begin() + AT_KILL_BRANCH, 255);
    t[AT_KILL_BRANCH] = 0xff;
    t[AT_PRESENCE] = 100;
    t[AT_HIT_POINTS] = uint8_t(hit_points);
    t[AT_MIN_SIZE] = 0;
    return t;
}

inline std::array<uint8_t, 40> actor(int type_all, int link = 0, int mode = 0) {
    std::array<uint8_t, 40> a{};
    a[0] = a[1] = a[2] = uint8_t(type_all);
    a[8] = uint8_t(link);
    a[12] = uint8_t(mode);
    return a;
}

// A solid w x h picture of palette value v.
inline FgEntry picture(int w, int h, uint8_t v = 7) {
    std::vector<uint8_t> px(size_t(w * h), v);
    FgEntry e;
    e.sprite.width = int16_t(w);
    e.sprite.height = int16_t(h);
    e.sprite.kind = 4;
    e.picture = fg_encode_picture(px.data(), w, h);
    return e;
}

inline std::vector<FgEntry> pictures(int n, int w = 4, int h = 4) {
    std::vector<FgEntry> v;
    for (int i = 0; i < n; i++) v.push_back(picture(w, h, uint8_t(10 + i)));
    return v;
}

// Sound clip k is 100 + k bytes long, so a played clip is known by its size.
inline L96Sound sound(int k) {
    L96Sound s;
    s.data.assign(size_t(100 + k), uint8_t(128));
    return s;
}

// An archive with one combat segment (and more when a test adds them): one
// actor type, one actor, six sound clips, a laser shot group of four
// pictures and an explosion group of three frames of value 15.
inline L96Builder level() {
    L96Builder b = cfx::archive("LEVELT");
    b.actor_flag = 1;
    b.actor_types = {type()};
    b.actors = {actor(0)};
    for (int k = 0; k < 6; k++) b.sounds.push_back(sound(k));
    b.pictures.push_back(fg_picture_group(3, 0, pictures(4)));
    b.pictures.push_back(fg_picture_group(0, 15, pictures(3, 12, 12)));
    L96Segment& s = cfx::blank_segment(b, 1, 1, 0);
    L96SegmentRecord& r = s.rec;
    r.row_base = kRowBase;
    r.live_input = 1;
    r.fire_allowed = 1;
    r.fov = 15360;
    r.shot_sound = 0;
    r.hull_sounds = {255, 255, 255, 255, 255};
    return b;
}

// The recorded sound requests of a Game.
struct Played {
    size_t size;
    int volume, pan;
};

struct Rig {
    bft::TempDir dir;
    L96File file{};
    SpriteColours colours{};
    Game* game = nullptr;
    int load_rc = -1;
    InputState input{160, 100, 0, 0};
    std::vector<Played> played;
    std::vector<uint32_t> frame = std::vector<uint32_t>(320 * 200, 0xFF000000u);
    std::vector<uint32_t> scene = std::vector<uint32_t>(320 * 200, 0);
    std::vector<uint32_t> overlay = std::vector<uint32_t>(320 * 200, 0);
    std::vector<uint32_t> base = std::vector<uint32_t>(320 * 200, 0);
    ~Rig() {
        game_free(game);
        sprites_free(&colours);
        l96_close(&file);
    }
};

inline void scripted_input(void* user, Game*, SpriteLayer*, InputState* in) { *in = static_cast<Rig*>(user)->input; }
inline void record_sfx(void* user, const void*, size_t size, int volume, int pan) {
    static_cast<Rig*>(user)->played.push_back(Played{size, volume, pan});
}

// Writes and loads the archive into a new Game with scripted input and a
// recording sound player; cfg's other fields are kept.
inline std::unique_ptr<Rig> load(const L96Builder& b, GameConfig cfg = {}) {
    auto rig = std::make_unique<Rig>();
    std::string path = rig->dir / "LEVELT.L96";
    EXPECT_TRUE(b.write(path));
    EXPECT_EQ(l96_open(&rig->file, path.c_str()), 0);
    EXPECT_EQ(sprites_load(&rig->colours, &rig->file), 0);
    if (!cfg.input) {
        cfg.input = scripted_input;
        cfg.input_user = rig.get();
    }
    cfg.sfx = record_sfx;
    cfg.sfx_user = rig.get();
    rig->game = game_new(cfg);
    rig->load_rc = game_level_load(rig->game, &rig->file, &rig->colours);
    return rig;
}

// Starts segment seg of the loaded archive.
inline void start(Rig& r, int seg) { game_segment_start(r.game, seg, r.file.segments[seg].record); }

// An actor's picture as the foreground stores it: box rows counted up from
// the bottom with the row base; (left, top) are frame pixels.
inline Sprite actor_sprite(int id, int left, int top, int w, int h, uint32_t flags = 1u << 31) {
    static std::vector<std::vector<uint8_t>> keep;
    std::vector<uint8_t> px(size_t(w * h), 9);
    keep.push_back(fg_encode_picture(px.data(), w, h));
    Sprite s{};
    s.id = int16_t(id);
    s.kind = 1;
    s.flags = flags;
    s.x = int16_t(left);
    s.y = int16_t(200 - top - h);
    s.width = int16_t(w);
    s.height = int16_t(h);
    s.box[0] = int16_t(left);
    s.box[1] = int16_t(kRowBase - 1 - (top + h - 1));
    s.box[2] = int16_t(left + w - 1);
    s.box[3] = int16_t(kRowBase - 1 - top);
    s.data = keep.back().data();
    s.size = keep.back().size();
    return s;
}

inline SpriteLayer layer_of(const std::vector<Sprite>& sprites) {
    SpriteLayer l{};
    for (const Sprite& s : sprites) l.sprites[l.count++] = s;
    return l;
}

// A camera record: combat on, firing allowed.
inline std::array<uint8_t, 68> camera(uint32_t flags = 3) {
    std::array<uint8_t, 68> c{};
    c[32] = uint8_t(flags);
    c[24] = 100;  // looking down the z axis
    return c;
}

// Composes the last drawn tick over the rig's frame as it stands into the
// frame and its layers (each left as it was when the tick was not drawn).
inline void compose(Rig& r) {
    const std::vector<uint32_t> shown = r.frame;
    GameLayers out;
    out.frame = r.frame.data();
    out.scene = r.scene.data();
    out.overlay = r.overlay.data();
    out.base = r.base.data();
    game_compose(r.game, shown.data(), out);
}

// One drawn tick of a combat video segment over a copy of `layer`, composed
// over the rig's frame; the copy as the gameplay layer left it is returned.
inline SpriteLayer tick(Rig& r, const SpriteLayer& layer, uint32_t cam_flags = 3) {
    SpriteLayer l = layer;
    auto cam = camera(cam_flags);
    game_frame_pre(r.game, &l, cam.data());
    game_frame_post(r.game, &l, cam.data(), 1);
    compose(r);
    return l;
}

}  // namespace gfx
