#include "kit/demo_game.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "data/game_tables.h"
#include "kit/bytes.h"
#include "kit/cinepak_enc.h"
#include "kit/demo_art.h"
#include "kit/demo_audio.h"
#include "kit/demo_launcher.h"
#include "kit/demo_packs.h"
#include "kit/fg_writer.h"
#include "port/port.h"

namespace {

constexpr int TICKS = 5;  // video frames per group
constexpr int ROW_BASE = 200;

// ---- What a segment shows ----

enum Content { PLAIN, TITLE, CAPTION, DEATH, COMBAT, HUB, FREELOOK };

// Combat waves: which creatures come and how many.
struct Wave {
    int fish, drones, mines;
    bool boss;
};

struct Plan {
    Content content = PLAIN;
    int groups = 1;   // at full length
    int look = 0;
    int mood = DEMO_MOOD_CALM;
    int next = 0;
    int esc = 0;
    const char* title = "";
    const char* sub = "";
    Wave wave{};
    uint8_t save = 0, resume = 0;
    int death = 0;                  // death branch of combat segments
    std::vector<L96Scene> records;  // branch records
    bool jelly = false;             // glowing jellyfish drift through
    int title_flags = 0;            // title cards running on from one segment into the next
    int panorama = -1;              // carries the tiles (PANO_*) of the free-look segment after it
    int16_t end_yaw = 0;            // view at the end: the start pose of a free look after it
    int16_t look_yaw = 0;           // where a free look turns to when it leads here
    int look_mode = 1;              // free look: 1 rate control, 2 flight, 3 steering
    int look_frames = 10;           // free look: ticks before a window can be picked
    int openings = -1;              // free look: the panorama (PANO_*) whose openings are objects
};

// The panoramas: the hub's station cavern with its two mission gates (yaw
// 0 opens the reef, a quarter turn right the trench; their rings are lit by
// sprites for the levels reached), and a fork in the reef canyon of LEVEL01
// (left to the vents, right into a kelp tunnel).
enum PanoramaId { PANO_HUB, PANO_FORK, PANO_COUNT };
constexpr int GATE_PITCH = 99;  // gates float above the station's ring
constexpr int GATE_HALF = 110;  // half width and height of a gate's look window
constexpr DemoOpening HUB_GATES[2] = {{0, GATE_PITCH, 0x40e8ff, '1'}, {624, GATE_PITCH, 0xffa030, '2'}};
constexpr DemoOpening FORK_WAYS[2] = {{2100, 0, 0xff7a30, 'V'}, {400, 0, 0x60ff90, 'K'}};

DemoPanorama panorama_of(int id) {
    DemoPanorama p;
    if (id == PANO_HUB) {
        p.look = DEMO_LOOK_HUB;
        p.openings = HUB_GATES;
        p.count = 2;
        p.station = true;
        p.lit_openings = false;
    } else {
        p.look = DEMO_LOOK_REEF;
        p.openings = FORK_WAYS;
        p.count = 2;
    }
    return p;
}

L96Scene look_window(const DemoOpening& o, int target) {
    L96Scene s;
    s.target = target;
    s.flags = 0x80;
    s.left = int16_t((o.yaw - GATE_HALF + 2496) % 2496);  // may lie across the seam
    s.right = int16_t((o.yaw + GATE_HALF) % 2496);
    s.top = int16_t(o.pitch - GATE_HALF);
    s.bottom = int16_t(o.pitch + GATE_HALF);
    return s;
}

struct ArchivePlan {
    std::vector<std::string> exits;
    std::vector<Plan> segs;
};

L96Scene random_record(int target, int chance) {
    L96Scene s;
    s.target = target;
    s.flags = 0x200;
    s.chance = uint8_t(chance);
    return s;
}

// The boss of LEVEL02 has actor number 0; its kill opens the wreck passage.
constexpr int BOSS_ACTOR = 0;
// The boss's kill takes LEVEL02 straight through its wreck.
constexpr int WRECK_SEGMENT = 2;

ArchivePlan plan_for(const std::string& stem) {
    ArchivePlan a;
    auto seg = [&](Content c, int groups, int look, int mood, int next, int esc) -> Plan& {
        Plan p;
        p.content = c;
        p.groups = groups;
        p.look = look;
        p.mood = mood;
        p.next = next;
        p.esc = esc;
        a.segs.push_back(p);
        return a.segs.back();
    };
    if (stem == "LOGOS") {
        a.exits = {"INTRO"};
        Plan& p0 = seg(TITLE, 12, DEMO_LOOK_SHALLOWS, DEMO_MOOD_CALM, 1, 1);
        p0.title = "BRINEFALL";
        p0.title_flags = DEMO_TITLE_CONTINUES;
        Plan& p = seg(TITLE, 14, DEMO_LOOK_SHALLOWS, DEMO_MOOD_CALM, -1, -1);
        p.title_flags = DEMO_TITLE_CONTINUED;
        p.title = "BRINEFALL";
        p.sub = "A DEEP SEA RAIL SHOOTER";
        p.jelly = true;
    } else if (stem == "INTRO") {
        a.exits = {"INTROB"};
        Plan& p0 = seg(CAPTION, 18, DEMO_LOOK_DESCENT, DEMO_MOOD_DEEP, 1, 1);
        p0.title = "DEPTH 400 M";
        p0.sub = "THE BRINE POOLS ARE WAKING";
        Plan& p1 = seg(CAPTION, 16, DEMO_LOOK_DESCENT, DEMO_MOOD_DEEP, -1, -1);
        p1.title = "DEPTH 900 M";
        p1.sub = "SOMETHING IS DOWN THERE";
        p1.jelly = true;
    } else if (stem == "INTROB") {
        a.exits = {"LEVEL01"};
        Plan& p0 = seg(CAPTION, 12, DEMO_LOOK_TRENCH, DEMO_MOOD_DEEP, 2, 2);
        p0.title = "THE TRENCH";
        p0.records = {random_record(1, 50)};  // by chance the reef route, else the vents
        Plan& p1 = seg(CAPTION, 10, DEMO_LOOK_REEF, DEMO_MOOD_CALM, 3, 3);
        p1.title = "REEF ROUTE";
        p1.jelly = true;
        seg(CAPTION, 10, DEMO_LOOK_VENTS, DEMO_MOOD_DEEP, 3, 3).title = "VENT ROUTE";
        Plan& p3 = seg(CAPTION, 8, DEMO_LOOK_SHALLOWS, DEMO_MOOD_TENSE, -1, -1);
        p3.title = "MISSION 1";
        p3.sub = "CLEAR THE REEF";
    } else if (stem == "LEVEL00") {
        a.exits = {"LEVEL01", "LEVEL02"};
        // The station, then a look around it: aim at a gate and fire to
        // pick its mission. The look follows itself (keeping its pose) until
        // a gate is picked, turned slowly by the flight mode so that a gate
        // is easy to aim at.
        Plan& p0 = seg(HUB, 20, DEMO_LOOK_HUB, DEMO_MOOD_CALM, 1, 1);
        p0.title = "STATION ABYSS";
        p0.sub = "GATE 1 REEF - GATE 2 TRENCH";
        p0.panorama = PANO_HUB;
        p0.end_yaw = 2200;
        Plan& p1 = seg(FREELOOK, 45, DEMO_LOOK_HUB, DEMO_MOOD_CALM, 1, 1);
        p1.records = {look_window(HUB_GATES[0], -1), look_window(HUB_GATES[1], -2)};
        p1.openings = PANO_HUB;
        p1.look_mode = 2;
        p1.look_frames = 1;  // each pass round the loop allows a pick almost at once
    } else if (stem == "LEVEL01") {
        a.exits = {"LEVEL02"};
        Plan& p0 = seg(CAPTION, 8, DEMO_LOOK_SHALLOWS, DEMO_MOOD_CALM, 1, 1);
        p0.title = "THE REEF";
        Plan& p1 = seg(COMBAT, 22, DEMO_LOOK_REEF, DEMO_MOOD_TENSE, 5, 2);
        p1.wave = {6, 4, 0, false};
        p1.death = 6;
        L96Scene healthy;  // hull above half: straight on to the checkpoint
        healthy.target = 2;
        healthy.flags = 0x2;
        healthy.hull = 50;
        p1.records = {healthy};
        Plan& p2 = seg(CAPTION, 6, DEMO_LOOK_SHALLOWS, DEMO_MOOD_CALM, 8, 3);
        p2.title = "CHECKPOINT";
        p2.save = 1;
        Plan& p3 = seg(COMBAT, 24, DEMO_LOOK_VENTS, DEMO_MOOD_TENSE, 4, 4);
        p3.look_yaw = int16_t(FORK_WAYS[0].yaw);
        p3.wave = {2, 5, 6, false};
        p3.death = 6;
        Plan& p4 = seg(CAPTION, 8, DEMO_LOOK_DESCENT, DEMO_MOOD_DEEP, -1, 0);
        p4.title = "REEF CLEARED";
        p4.sub = "DIVING DEEPER";
        Plan& p5 = seg(CAPTION, 6, DEMO_LOOK_TRENCH, DEMO_MOOD_DEEP, 2, 5);
        p5.title = "HULL DAMAGED";
        seg(DEATH, 4, DEMO_LOOK_REEF, DEMO_MOOD_DEEP, 7, 6).title = "HULL BREACH";
        Plan& p7 = seg(CAPTION, 2, DEMO_LOOK_SHALLOWS, DEMO_MOOD_CALM, 1, 7);
        p7.title = "RELAUNCH";
        p7.resume = 1;
        // The fork after the checkpoint: look around, aim at a way and fire;
        // without a pick the vents follow. Escape skips the caption and is
        // ignored while the way is chosen and in the tunnel.
        Plan& p8 = seg(CAPTION, 4, DEMO_LOOK_REEF, DEMO_MOOD_CALM, 9, 9);
        p8.title = "THE FORK";
        p8.sub = "CHOOSE YOUR WAY";
        p8.panorama = PANO_FORK;
        Plan& p9 = seg(FREELOOK, 30, DEMO_LOOK_REEF, DEMO_MOOD_CALM, 3, 9);
        p9.records = {look_window(FORK_WAYS[0], 3), look_window(FORK_WAYS[1], 10)};
        p9.openings = PANO_FORK;
        p9.look_mode = 2;
        Plan& p10 = seg(CAPTION, 10, DEMO_LOOK_REEF, DEMO_MOOD_CALM, 4, 10);
        p10.title = "KELP TUNNEL";
        p10.jelly = true;
        p10.look_yaw = int16_t(FORK_WAYS[1].yaw);
    } else if (stem == "LEVEL02") {
        a.exits = {"EPILOG"};
        Plan& p0 = seg(CAPTION, 8, DEMO_LOOK_TRENCH, DEMO_MOOD_DEEP, 1, 1);
        p0.title = "MISSION 2";
        p0.sub = "THE TRENCH";
        Plan& p1 = seg(COMBAT, 24, DEMO_LOOK_TRENCH, DEMO_MOOD_TENSE, 3, 3);
        p1.wave = {0, 7, 2, true};
        p1.death = 5;
        // The big drone no longer alive (a kill whose branch did not come
        // through): through its wreck anyway.
        L96Scene boss_down;
        boss_down.target = WRECK_SEGMENT;
        boss_down.flags = 0x40;
        boss_down.actors[0] = BOSS_ACTOR;
        p1.records = {boss_down};
        seg(CAPTION, 8, DEMO_LOOK_VENTS, DEMO_MOOD_DEEP, 4, 4).title = "THROUGH THE WRECK";
        seg(CAPTION, 8, DEMO_LOOK_TRENCH, DEMO_MOOD_DEEP, 4, 4).title = "ROUND THE CANYON";
        Plan& p4 = seg(COMBAT, 22, DEMO_LOOK_VENTS, DEMO_MOOD_TENSE, 6, 6);
        p4.wave = {4, 3, 6, false};
        p4.death = 5;
        p4.records = {random_record(7, 50)};
        Plan& p5 = seg(DEATH, 4, DEMO_LOOK_TRENCH, DEMO_MOOD_DEEP, 0, 5);
        p5.title = "HULL BREACH";
        Plan& p6 = seg(CAPTION, 8, DEMO_LOOK_ASCENT, DEMO_MOOD_CALM, -1, 0);
        p6.title = "CORE REACHED";
        Plan& p7 = seg(CAPTION, 8, DEMO_LOOK_VENTS, DEMO_MOOD_DEEP, -1, 0);
        p7.title = "VENT EXIT";
    } else if (stem == "EPILOG") {
        a.exits = {"SUCCESS"};
        Plan& p0 = seg(CAPTION, 18, DEMO_LOOK_ASCENT, DEMO_MOOD_CALM, 1, 1);
        p0.title = "ASCENT";
        p0.jelly = true;
        Plan& p1 = seg(TITLE, 16, DEMO_LOOK_ASCENT, DEMO_MOOD_CALM, -1, 0);
        p1.title = "THE END";
        p1.sub = "THANK YOU FOR DIVING";
    }
    return a;
}

// ---- Pictures as run-length sprites and foreground records ----

// A picture placed with its top-left corner at (left, top) in frame rows
// (top-down); the sprite's y counts from the bottom row.
// Index 0 is transparent in every picture of the game.
FgEntry place(const DemoPicture& p, int left, int top) {
    FgEntry e;
    e.sprite.id = -1;
    e.sprite.kind = 4;
    e.sprite.x = int16_t(left);
    e.sprite.y = int16_t(FRAME_H - top - p.h);
    e.sprite.width = int16_t(p.w);
    e.sprite.height = int16_t(p.h);
    e.picture = fg_encode_picture(p.px.data(), p.w, p.h, 0);
    return e;
}

// ---- Colour data ----

struct Colours {
    std::array<uint8_t, 768> pal{};
    std::vector<uint8_t> inverse;  // 32768 palette indices
    std::vector<uint8_t> tint;     // big table: jelly bodies, value = opacity
    std::vector<uint8_t> glow;     // small table: additive light, value 0..15
};

uint32_t pal_rgb(const std::array<uint8_t, 768>& pal, int i) {
    return uint32_t(pal[size_t(i * 3)]) << 16 | uint32_t(pal[size_t(i * 3 + 1)]) << 8 | pal[size_t(i * 3 + 2)];
}

uint16_t to15(int r, int g, int b) {
    r = std::clamp(r, 0, 255);
    g = std::clamp(g, 0, 255);
    b = std::clamp(b, 0, 255);
    return uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

const Colours& colours() {
    static const Colours c = [] {
        Colours k;
        demo_palette(k.pal.data());
        // The HUD reads hull colours 249 (critical) .. 252 (full).
        const uint32_t hud[4] = {0xff3020, 0xffd040, 0xff8c20, 0x40ff70};
        for (int i = 0; i < 4; ++i) {
            k.pal[size_t((249 + i) * 3)] = uint8_t(hud[i] >> 16);
            k.pal[size_t((249 + i) * 3 + 1)] = uint8_t(hud[i] >> 8);
            k.pal[size_t((249 + i) * 3 + 2)] = uint8_t(hud[i]);
        }
        k.inverse.resize(32768);
        for (int i = 0; i < 32768; ++i) {
            int r = (i >> 10) & 31, g = (i >> 5) & 31, b = i & 31;
            k.inverse[size_t(i)] = demo_nearest(k.pal.data(), uint32_t(r << 19 | g << 11 | b << 3));
        }
        k.tint.resize(131072);
        k.glow.resize(8192);
        for (int b = 0; b < 256; ++b) {
            uint32_t bg = pal_rgb(k.pal, b);
            int br = int(bg >> 16), bgg = int((bg >> 8) & 255), bb = int(bg & 255);
            for (int v = 0; v < 256; ++v) {
                float a = v / 255.0f * 0.75f;  // translucent pink-violet body
                uint16_t e = to15(int(br + (255 - br) * a * 0.9f), int(bgg + (150 - bgg) * a), int(bb + (255 - bb) * a));
                kit::put_le16(&k.tint[size_t(2 * (v * 256 + b))], e);
            }
            for (int v = 0; v < 16; ++v) {
                uint16_t e = to15(br + v * 6, bgg + v * 13, bb + v * 14);
                kit::put_le16(&k.glow[size_t(2 * (v * 256 + b))], e);
            }
        }
        return k;
    }();
    return c;
}

// ---- Gameplay tables ----

enum ActorKind { A_FISH, A_DRONE, A_MINE, A_BOSS, A_TYPES };

// Actor types, one table per difficulty (0 normal, 1 easy, 2 hard): fish
// swim by harmlessly, drones and the boss fire at the player, mines strike
// the hull when they reach the viewer alive.
std::array<uint8_t, 84> actor_type(int kind, int diff, int boss_kill_branch) {
    auto by = [&](int normal, int easy, int hard) { return uint8_t(diff == 1 ? easy : diff == 2 ? hard : normal); };
    std::array<uint8_t, 84> t{};
    std::fill(t.begin() + AT_DEATH_SOUNDS, t.begin() + AT_KILL_BRANCH, 255);  // no sounds unless set below
    t[AT_BOX_FLAGS] = 0x41;  // target box on the HUD, one pixel of margin
    t[AT_MAX_DAMAGE] = kind == A_FISH ? 0 : kind == A_MINE ? by(20, 12, 30) : kind == A_BOSS ? by(20, 12, 26) : by(20, 12, 24);
    t[AT_HEAVY] = 12;          // heavier hits flash the screen
    t[AT_EXPLOSION_COUNT] = 1; // one explosion choice: picture group 0
    t[AT_EXPLOSIONS] = 0;
    t[AT_MIN_SIZE] = 6;        // smallest picture that can be targeted
    t[AT_PRESENCE] = kind == A_FISH ? 90 : 100;
    t[AT_FIRE_CHANCE] = kind == A_DRONE ? by(20, 10, 26) : kind == A_BOSS ? by(25, 12, 32) : 0;
    t[AT_HIT_CHANCE] = by(50, 40, 55);
    t[AT_ARMOUR] = 0;
    t[AT_HIT_POINTS] = kind == A_FISH ? 1 : kind == A_DRONE ? by(2, 1, 3) : kind == A_MINE ? by(3, 2, 4) : by(10, 7, 14);
    t[AT_DEATH_SOUNDS] = DEMO_SFX_BLAST;
    t[AT_HIT_SOUNDS] = DEMO_SFX_HIT;      // the player is hit
    t[AT_HEAVY_SOUNDS] = DEMO_SFX_HIT;
    t[AT_HEAVY_SOUNDS + 1] = DEMO_SFX_BLAST;
    t[AT_WOUND_SOUNDS] = DEMO_SFX_HIT;    // a hit without a kill
    if (kind == A_DRONE || kind == A_BOSS) {
        t[AT_APPROACH_SMALL] = DEMO_SFX_APPROACH;
        t[AT_APPROACH_LARGE] = DEMO_SFX_APPROACH;
        t[AT_FIRE_SOUNDS] = DEMO_SFX_LASER;
    }
    t[AT_KILL_BRANCH] = kind == A_BOSS ? uint8_t(boss_kill_branch) : 0xff;
    return t;
}

// Actor records name the type of their kind for each difficulty.
std::array<uint8_t, 40> actor_def(int kind) {
    std::array<uint8_t, 40> a{};
    for (int d = 0; d < 3; ++d) a[size_t(AD_TYPES + d)] = uint8_t(d * A_TYPES + kind);
    return a;
}

// Text as an indexed picture in one palette colour.
DemoPicture text_picture(const char* text, int scale, uint32_t colour) {
    std::vector<uint32_t> canvas(FRAME_W * FRAME_H, 0);
    int w = std::min(FRAME_W, demo_text_width(text, scale) + 2), h = 7 * scale + 2;
    demo_draw_text(canvas.data(), text, FRAME_W / 2, 0, scale, colour, 1.0f);
    DemoPicture p;
    p.w = w;
    p.h = h;
    p.px.assign(size_t(w * h), 0);
    int x0 = FRAME_W / 2 - demo_text_width(text, scale) / 2;
    const auto& pal = colours().pal;
    for (int y = 0; y < h && y < FRAME_H; ++y)
        for (int x = 0; x < w; ++x) {
            int cx = x0 + x;
            if (cx < 0 || cx >= FRAME_W) continue;
            uint32_t c = canvas[size_t(y * FRAME_W + cx)];
            if (c) p.px[size_t(y * w + x)] = demo_nearest(pal.data(), c);
        }
    return p;
}

DemoPicture box_picture(int w, int h, uint8_t v) {
    DemoPicture p;
    p.w = w;
    p.h = h;
    p.px.assign(size_t(w * h), v);
    return p;
}

DemoPicture crosshair(int r, uint8_t v, bool locked) {
    int d = 2 * r + 1;
    DemoPicture p;
    p.w = p.h = d;
    p.px.assign(size_t(d * d), 0);
    for (int i = 0; i < d; ++i) {
        bool gap = std::abs(i - r) < 3;
        if (!gap) {
            p.px[size_t(r * d + i)] = v;
            p.px[size_t(i * d + r)] = v;
        }
    }
    if (locked)
        for (int i = 0; i < d; ++i) {  // a square frame around the lock
            p.px[size_t(i)] = p.px[size_t((d - 1) * d + i)] = v;
            p.px[size_t(i * d)] = p.px[size_t(i * d + d - 1)] = v;
        }
    return p;
}

void add_gameplay_tables(L96Builder& b, const std::string& stem) {
    const auto& pal = colours().pal;
    auto idx = [&](uint32_t c) { return demo_nearest(pal.data(), c); };
    int boss_branch = stem == "LEVEL02" ? WRECK_SEGMENT : -1;
    for (int d = 0; d < 3; ++d)
        for (int k = 0; k < A_TYPES; ++k) b.actor_types.push_back(actor_type(k, d, boss_branch));
    b.actor_flag = 1;  // one type per difficulty in each actor record
    b.act_start = 3;
    for (int k = 0; k < DEMO_SFX_COUNT; ++k) {
        L96Sound s;
        s.data = demo_sfx(k);
        b.sounds.push_back(s);
    }
    // Kind 0: the explosion, eight frames.
    std::vector<FgEntry> blast;
    for (int f = 0; f < 8; ++f) blast.push_back(place(demo_blast(f, 8, 40), 0, 0));
    b.pictures.push_back(fg_picture_group(0, 40, blast));
    // Kind 1: the HUD: frame corners, messages 1..5, ACT charges 1..5.
    std::vector<FgEntry> hud;
    {
        DemoPicture frame;
        frame.w = FRAME_W;
        frame.h = FRAME_H;
        frame.px.assign(size_t(FRAME_W * FRAME_H), 0);
        uint8_t v = idx(0x50c8e0);
        for (int i = 0; i < 18; ++i)
            for (int c : {0, 1}) {
                auto set = [&](int x, int y) { frame.px[size_t(y * FRAME_W + x)] = v; };
                set(4 + i, 4 + c);
                set(4 + c, 4 + i);
                set(FRAME_W - 5 - i, 4 + c);
                set(FRAME_W - 5 - c, 4 + i);
                set(4 + i, FRAME_H - 5 - c);
                set(4 + c, FRAME_H - 5 - i);
                set(FRAME_W - 5 - i, FRAME_H - 5 - c);
                set(FRAME_W - 5 - c, FRAME_H - 5 - i);
            }
        hud.push_back(place(frame, 0, 0));
    }
    const char* messages[5] = {"LASER OVERHEAT", "LASER READY", "HULL CRITICAL", "SHIELD", "WARNING"};
    for (const char* m : messages) {
        DemoPicture p = text_picture(m, 1, 0xffd040);
        hud.push_back(place(p, FRAME_W / 2 - p.w / 2, 14));
    }
    for (int n = 1; n <= 5; ++n) {
        DemoPicture p;
        p.w = n * 6;
        p.h = 4;
        p.px.assign(size_t(p.w * p.h), 0);
        for (int i = 0; i < n; ++i)
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) p.px[size_t(y * p.w + i * 6 + x)] = idx(0xff9030);
        hud.push_back(place(p, 12, FRAME_H - 14));
    }
    b.pictures.push_back(fg_picture_group(1, 0, hud));
    // Kind 2: the crosshair, two idle frames and two locked ones.
    std::vector<FgEntry> cross;
    cross.push_back(place(crosshair(7, idx(0x60e0ff), false), 0, 0));
    cross.push_back(place(crosshair(8, idx(0x60e0ff), false), 0, 0));
    cross.push_back(place(crosshair(7, idx(0xff4030), true), 0, 0));
    cross.push_back(place(crosshair(8, idx(0xff4030), true), 0, 0));
    b.pictures.push_back(fg_picture_group(2, 0, cross));
    // Kind 3: the laser as a line group, then the ACT torpedo in four stages.
    std::vector<FgEntry> laser;
    for (uint32_t c : {0xffffff, 0xc0ffff, 0x60e0ff, 0x2090ff}) laser.push_back(place(box_picture(3, 1, idx(c)), 0, 0));
    b.pictures.push_back(fg_picture_group(-3, 0, laser));
    std::vector<FgEntry> act;
    // Centred vertically: the engine moves each stage up or down from there.
    for (int d : {24, 16, 10, 6}) {
        DemoPicture p = demo_blast(1, 8, d);
        act.push_back(place(p, 0, FRAME_H / 2 - p.h / 2));
    }
    b.pictures.push_back(fg_picture_group(3, 0, act));
    // Kind 4: the colour of enemy fire streaks.
    b.pictures.push_back(fg_picture_group(4, 0, {place(box_picture(5, 1, idx(0xff6040)), 0, 0)}));
}

// ---- Actors of a combat segment ----

struct Flight {
    int actor;
    int kind;
    int t0, t1;               // first and last tick in the segment
    float x0, y0, s0, x1, y1, s1;  // centre and size at both ends
    bool flip;
};

struct Rng {
    uint32_t s;
    float next() {
        s = demo_hash32(s + 0x9e3779b9u);
        return (s & 0xffffff) / float(0x1000000);
    }
    float range(float a, float b) { return a + (b - a) * next(); }
};

std::vector<Flight> plan_flights(const Wave& w, int ticks, int* next_actor, uint32_t seed) {
    std::vector<Flight> out;
    Rng rng{seed};
    std::vector<int> kinds;
    for (int i = 0; i < w.fish; ++i) kinds.push_back(A_FISH);
    for (int i = 0; i < w.drones; ++i) kinds.push_back(A_DRONE);
    for (int i = 0; i < w.mines; ++i) kinds.push_back(A_MINE);
    // Interleave the kinds deterministically.
    for (size_t i = kinds.size(); i > 1; --i) std::swap(kinds[i - 1], kinds[size_t(rng.next() * float(i)) % i]);
    int n = int(kinds.size());
    if (w.boss) {
        Flight f{BOSS_ACTOR, A_BOSS, ticks / 4, ticks - 1, 200, 70, 16, 130, 95, 90, false};
        out.push_back(f);
    }
    for (int i = 0; i < n; ++i) {
        Flight f{};
        f.actor = (*next_actor)++;
        f.kind = kinds[size_t(i)];
        int len = std::min(ticks, int(rng.range(34, 60)));
        int start = n > 1 ? (ticks - len) * i / (n - 1) : 0;
        f.t0 = std::clamp(start + int(rng.range(-3, 3)), 0, std::max(0, ticks - len));
        f.t1 = f.t0 + len - 1;
        switch (f.kind) {
        case A_FISH:  // swims across, a little nearer at the end
            f.flip = rng.next() < 0.5f;
            f.x0 = f.flip ? 350 : -30;
            f.x1 = f.flip ? -30 : 350;
            f.y0 = rng.range(40, 150);
            f.y1 = f.y0 + rng.range(-30, 30);
            f.s0 = rng.range(14, 20);
            f.s1 = f.s0 + rng.range(4, 12);
            break;
        case A_DRONE:  // comes from the distance towards the viewer, veering aside
            f.x0 = rng.range(90, 230);
            f.y0 = rng.range(50, 110);
            f.x1 = f.x0 + rng.range(-140, 140);
            f.y1 = rng.range(30, 170);
            f.s0 = 8;
            f.s1 = rng.range(30, 42);
            break;
        default:  // mines hang still and grow as the camera passes them
            f.x0 = rng.range(60, 260);
            f.y0 = rng.range(60, 140);
            f.x1 = f.x0 + (f.x0 - 160) * 1.6f;
            f.y1 = f.y0 + (f.y0 - 100) * 1.6f;
            f.s0 = 6;
            f.s1 = rng.range(38, 50);
            break;
        }
        out.push_back(f);
    }
    return out;
}

int creature_of(int kind) {
    return kind == A_FISH ? DEMO_FISH : kind == A_MINE ? DEMO_MINE : kind == A_BOSS ? DEMO_HUNTER : DEMO_DRONE;
}

// The actor pictures of one tick.
void flight_sprites(const std::vector<Flight>& flights, int tick, std::vector<FgEntry>& out) {
    for (const Flight& f : flights) {
        if (tick < f.t0 || tick > f.t1) continue;
        float k = f.t1 > f.t0 ? float(tick - f.t0) / float(f.t1 - f.t0) : 1.0f;
        float ease = f.kind == A_FISH ? k : k * k;  // approaching things speed up
        float cx = f.x0 + (f.x1 - f.x0) * ease;
        float cy = f.y0 + (f.y1 - f.y0) * ease + (f.kind == A_DRONE ? 6 * std::sin(tick * 0.3f) : 0);
        float size = f.s0 + (f.s1 - f.s0) * ease;
        float aspect = f.kind == A_MINE ? 1.0f : f.kind == A_BOSS ? 0.45f : 0.6f;
        int w = std::max(4, int(size)), h = std::max(4, int(size * aspect));
        DemoPicture p = demo_creature(creature_of(f.kind), w, h, tick, f.flip);
        int left = int(cx - w / 2.0f), top = int(cy - h / 2.0f);
        FgEntry e = place(p, left, top);
        Sprite& s = e.sprite;
        s.id = int16_t(f.actor);
        s.kind = 1;
        s.flags = 1u << 31;  // a target
        // The box in rows counted up from the bottom; the gameplay layer
        // turns it back into frame rows with the segment's row base.
        s.box[0] = int16_t(left);
        s.box[1] = int16_t(ROW_BASE - 1 - (top + h - 1));
        s.box[2] = int16_t(left + w - 1);
        s.box[3] = int16_t(ROW_BASE - 1 - top);
        s.pos[0] = int32_t((cx - 160) * 10);
        s.pos[1] = int32_t((100 - cy) * 10);
        s.pos[2] = int32_t(4000.0f / std::max(size, 1.0f) * 10);
        // A mine that reaches the viewer alive strikes the hull.
        if (f.kind == A_MINE && tick == f.t1) {
            int ox = std::clamp(int(cx), 1, 319), oy = std::clamp(int(cy), 1, 198);
            s.flags |= 1u << 7 | uint32_t(ox) << 18 | uint32_t(199 - oy) << 9;
        }
        out.push_back(std::move(e));
    }
}

// Glowing jellyfish: a translucent body through the big colour table and a
// halo through the small one.
void jelly_sprites(long t, uint32_t seed, std::vector<FgEntry>& out) {
    for (int j = 0; j < 3; ++j) {
        uint32_t h = demo_hash32(seed + uint32_t(j) * 977u);
        float x = float(h % 300) + 10 + 14 * std::sin(t * 0.04f + j);
        float y = 200 - std::fmod(t * (0.35f + 0.1f * j) + float((h >> 10) % 240), 260.0f);
        int r = 7 + int((h >> 20) % 6);
        float pulse = 0.8f + 0.2f * std::sin(t * 0.25f + j * 2);
        int hr = r * 2 + 4, d = 2 * hr + 1;
        DemoPicture halo, body;
        halo.w = halo.h = body.w = d;
        body.h = d + r;
        halo.px.assign(size_t(d * d), 0);
        body.px.assign(size_t(body.w * body.h), 0);
        for (int yy = 0; yy < d; ++yy)
            for (int xx = 0; xx < d; ++xx) {
                float dx = float(xx - hr), dy = float(yy - hr), dist = std::sqrt(dx * dx + dy * dy);
                if (dist < hr) halo.px[size_t(yy * d + xx)] = uint8_t(std::clamp(int(15 * (1 - dist / hr) * pulse), 0, 15));
                float rr = r * pulse;
                if (dy <= 0 && dist < rr) body.px[size_t(yy * body.w + xx)] = uint8_t(std::clamp(int(255 * (1.1f - dist / rr)), 30, 255));
            }
        for (int tn = -2; tn <= 2; ++tn) {  // trailing tentacles
            int tx = hr + tn * r / 3;
            for (int yy = hr; yy < body.h; ++yy) {
                int sx = tx + int(2 * std::sin(yy * 0.4f + t * 0.3f + tn));
                if (sx >= 0 && sx < body.w) body.px[size_t(yy * body.w + sx)] = 90;
            }
        }
        FgEntry s = place(halo, int(x) - hr, int(y) - hr);
        s.sprite.table = 1;  // small table 1
        out.push_back(std::move(s));
        FgEntry b = place(body, int(x) - hr, int(y) - hr);
        b.sprite.table = 128;  // big table 0
        out.push_back(std::move(b));
    }
}

// ---- Frames ----

void draw_station(uint32_t* frame, long t) {
    // A dark hull with rows of lit windows and a blinking beacon.
    int cx = 160 + int(20 * std::sin(t * 0.01f)), top = 70, w = 150, h = 60;
    for (int y = top; y < top + h; ++y)
        for (int x = cx - w / 2; x < cx + w / 2; ++x) {
            if (x < 0 || x >= FRAME_W) continue;
            int dx = std::abs(x - cx);
            if (y < top + 10 && dx > w / 2 - (y - top) * 3) continue;  // bevelled roof
            uint32_t c = 0x1a1c2c + uint32_t(std::max(0, 20 - (y - top) / 3)) * 0x010101;
            bool window = ((x - cx + w) % 12 < 5) && ((y - top) % 16 >= 6) && ((y - top) % 16 < 10);
            if (window) c = ((x / 12 + (y - top) / 16 + t / 40) % 5) ? 0xffd890 : 0x604830;
            frame[y * FRAME_W + x] = c;
        }
    for (int y = top + h; y < FRAME_H; ++y)  // legs to the floor
        for (int leg : {cx - w / 3, cx + w / 3})
            for (int x = leg - 2; x <= leg + 2; ++x)
                if (x >= 0 && x < FRAME_W) frame[y * FRAME_W + x] = 0x14141c;
    if ((t / 6) % 2 == 0)
        for (int y = top - 6; y < top - 2; ++y)
            for (int x = cx - 2; x < cx + 2; ++x)
                if (x >= 0 && x < FRAME_W && y >= 0) frame[y * FRAME_W + x] = 0xff3030;
}

void darken(uint32_t* frame, float k, uint32_t tint, float tint_k) {
    for (int i = 0; i < FRAME_W * FRAME_H; ++i) {
        uint32_t c = frame[i];
        float r = float(c >> 16 & 255), g = float(c >> 8 & 255), b = float(c & 255);
        r = (r + (float(tint >> 16 & 255) - r) * tint_k) * k;
        g = (g + (float(tint >> 8 & 255) - g) * tint_k) * k;
        b = (b + (float(tint & 255) - b) * tint_k) * k;
        frame[i] = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    }
}

void render_frame(const Plan& p, const DemoScene& scene, long t, int f, int total, uint32_t* frame) {
    switch (p.content) {
    case TITLE:
        demo_title_render(&scene, t, f, total, p.title, p.sub, p.title_flags, frame);
        break;
    case DEATH: {
        demo_scene_render(&scene, t + (f % 2) * 3, frame);  // shaking
        float k = float(f) / float(std::max(1, total - 1));
        darken(frame, 1.0f - 0.85f * k, 0xff2010, 0.6f * std::min(1.0f, k * 2));
        demo_draw_text(frame, p.title, FRAME_W / 2, 90, 3, 0xff5040, std::min(1.0f, f / 6.0f));
        break;
    }
    default: {
        demo_scene_render(&scene, t, frame);
        if (p.content == HUB) draw_station(frame, t);
        // Captions fade in and out near the top or bottom.
        if (p.title[0]) {
            float a = std::clamp(f / 10.0f, 0.0f, 1.0f) * std::clamp((total - f) / 8.0f, 0.0f, 1.0f);
            if (p.content == COMBAT) a *= std::clamp((30 - f) / 10.0f, 0.0f, 1.0f);
            int y = p.content == HUB ? 22 : 150;
            demo_draw_text(frame, p.title, FRAME_W / 2, y, 2, 0xe0f8ff, a);
            if (p.sub[0]) demo_draw_text(frame, p.sub, FRAME_W / 2, y + 20, 1, 0xa0d8f0, a);
        }
        break;
    }
    }
}

// The 96 tiles of a panorama, each a 128x128 Cinepak key frame in a
// 6144-byte slot behind its length word and 64 unused bytes.
bool panorama_tiles(int id, uint32_t seed, L96Segment* s, std::string* error) {
    const DemoPanorama pano = panorama_of(id);
    std::vector<uint8_t> block(size_t(L96W_TILES) * L96W_TILE_BYTES, 0);
    std::vector<uint32_t> px(DEMO_TILE * DEMO_TILE);
    std::vector<uint8_t> coded;
    for (int n = 0; n < DEMO_TILES; ++n) {
        demo_panorama_tile(n, pano, seed, px.data());
        for (int v1 = 0; v1 < 2; ++v1) {  // detailed first; plain V1 when that does not fit
            CinepakEncOptions eo;
            eo.v1_only = v1;
            CinepakEncoder enc;
            if (cinepak_enc_init(&enc, DEMO_TILE, DEMO_TILE, &eo) != 0) break;
            int rc = cinepak_enc_frame(&enc, px.data(), 1, &coded);
            cinepak_enc_free(&enc);
            if (rc == 0 && coded.size() + L96W_TILE_HEADER <= size_t(L96W_TILE_BYTES)) break;
            coded.clear();
        }
        if (coded.empty()) {
            if (error) *error = "panorama tile " + std::to_string(n) + " does not fit its slot";
            return false;
        }
        l96w_put_tile(block, n, coded);
    }
    l96w_put_panorama(*s, block);
    return true;
}

// The face an opening lies on (0 ahead, 3 right, 2 behind, 1 left) and its
// centre in face texels (0 .. 512, y from the bottom edge).
int opening_face(const DemoOpening& o, float* x, float* y) {
    int yaw = (o.yaw + 312) % 2496;
    static constexpr int faces[4] = {0, 3, 2, 1};
    int face = faces[yaw / 624];
    float off = float(o.yaw - (yaw / 624) * 624) * 2 * 3.14159265f / 2496;  // radians from the face centre
    if (off > 3.14159265f) off -= 2 * 3.14159265f;
    *x = 256 + 256 * std::tan(off);
    *y = 256 + 256 * std::tan(float(o.pitch) * 2 * 3.14159265f / 2496) / std::cos(off);
    return face;
}

constexpr int OPENING_REACH = 100;  // face texels from an opening's centre to its glow's edge

// A free-look layer: every opening of the panorama as an object (a
// rectangle on its face, whose screen box the engine works out each tick),
// then, in the hub, the gate lights painted into the panorama in pieces of
// one tile each: gate 1 as picture id 1 (always), gate 2 as id 3 (once
// LEVEL01 is done, highest level 2).
std::vector<FgEntry> look_objects(int pano_id, uint32_t seed) {
    (void)seed;
    const DemoPanorama pano = panorama_of(pano_id);
    std::vector<FgEntry> out;
    for (int i = 0; i < pano.count; ++i) {
        float cx, cy;
        int face = opening_face(pano.openings[i], &cx, &cy);
        FgEntry e;
        Sprite& s = e.sprite;
        s.id = -1;
        s.kind = 2;
        s.extra = uint8_t(1u << face);
        const int half = 75;  // the gate ring
        s.params[0] = int16_t(cx - half);
        s.params[1] = int16_t(cy - half);
        s.params[2] = int16_t(cx + half);
        s.params[3] = int16_t(cy + half);
        out.push_back(std::move(e));
    }
    if (pano.lit_openings) return out;
    const auto& pal = colours().pal;
    for (int i = 0; i < pano.count; ++i) {
        const DemoOpening& o = pano.openings[i];
        float cx, cy;
        int face = opening_face(o, &cx, &cy);
        int x0 = std::max(0, int(cx) - OPENING_REACH), x1 = std::min(511, int(cx) + OPENING_REACH);
        int y0 = std::max(0, int(cy) - OPENING_REACH), y1 = std::min(511, int(cy) + OPENING_REACH);
        for (int row = y0 / 128; row <= y1 / 128; ++row)
            for (int col = x0 / 128; col <= x1 / 128; ++col) {
                int u0 = std::max(x0, col * 128) - col * 128, u1 = std::min(x1, col * 128 + 127) - col * 128;
                int v0 = std::max(y0, row * 128) - row * 128, v1 = std::min(y1, row * 128 + 127) - row * 128;
                DemoPicture pic;
                pic.w = u1 - u0 + 1;
                pic.h = v1 - v0 + 1;
                pic.px.assign(size_t(pic.w * pic.h), 0);
                bool any = false;
                for (int v = v0; v <= v1; ++v)
                    for (int u = u0; u <= u1; ++u) {
                        float yaw, elev;
                        // Texel u of a tile spans 1/127 of its quad, as the renderer maps it.
                        demo_face_direction(face, (col + u / 127.0f) * 128, (row + v / 127.0f) * 128, &yaw, &elev);
                        uint32_t light = demo_opening_light(o, yaw, elev);
                        uint8_t idx = light ? demo_nearest(pal.data(), light) : 0;
                        if (idx) any = true;
                        pic.px[size_t((v1 - v) * pic.w + (u - u0))] = idx;  // top row first
                    }
                if (!any) continue;
                int tile = 16 * face + 4 * row + col;
                FgEntry e;
                e.sprite.id = int16_t(i == 0 ? 1 : 3);
                e.sprite.kind = 1;
                e.sprite.x = int16_t(u0);
                e.sprite.y = int16_t(128 * tile + v0);
                e.sprite.width = int16_t(pic.w);
                e.sprite.height = int16_t(pic.h);
                e.picture = fg_encode_picture(pic.px.data(), pic.w, pic.h, 0);
                out.push_back(std::move(e));
            }
    }
    return out;
}

// A fish on the walls of a free-look chamber: it swims along one quad row
// of a side face and on round the corner to the next face.
struct LookFish {
    int actor;
    int lane;  // 0 .. 2: which face it starts on, its row and speed
    uint32_t seed;
};

// The fish of one tick as pictures painted on the panorama (kind 2, drawn
// for this tick only) whose object rectangle gives the engine their screen
// box for aiming and hits. A fish crossing from one tile into the next is
// drawn in both; only the first piece is the target.
void panorama_fish(const std::vector<LookFish>& fish, int tick, std::vector<FgEntry>& out) {
    static constexpr int side_faces[4] = {0, 3, 2, 1};  // left to right round the chamber
    for (const LookFish& f : fish) {
        uint32_t h = demo_hash32(f.seed + uint32_t(f.lane) * 7919u);
        const int w = 34, hgt = 18;
        float speed = 2.0f + float(f.lane) * 0.7f;                    // face texels per tick
        float along = float(h % 512) + 128.0f * float(f.lane) + speed * float(tick);  // 0 .. 2048 round the four faces
        along = std::fmod(along, 2048.0f);
        int face_i = int(along) / 512;
        int face = side_faces[face_i];
        float fx = along - 512.0f * float(face_i);
        int row = 1 + f.lane % 2;  // quad rows 1 and 2: around the horizon
        float fy = 128.0f * float(row) + 64.0f + 40.0f * std::sin(float(tick) * 0.15f + float(f.lane));
        int cx = int(fx), cy = int(fy);
        DemoPicture pic = demo_creature(DEMO_FISH, w, hgt, tick, false);
        int col = cx / 128;
        for (int piece = 0; piece < 2; ++piece) {
            int c = col + piece;
            int left = cx - w / 2 - 128 * c;  // column inside tile c
            if (c > 3 || left >= 128 || left + w <= 0) continue;
            int tile = 16 * face + 4 * row + c;
            FgEntry e;
            Sprite& s = e.sprite;
            s.id = int16_t(piece == 0 ? f.actor : -1);
            s.kind = 2;
            s.flags = piece == 0 ? 1u << 31 : 0;  // a target
            s.x = int16_t(left);
            s.y = int16_t(128 * tile + (cy - 128 * row) - hgt / 2);
            s.width = int16_t(w);
            s.height = int16_t(hgt);
            if (piece == 0) {
                s.extra = uint8_t(1u << face);
                s.params[0] = int16_t(cx - w / 2);
                s.params[1] = int16_t(cy - hgt / 2);
                s.params[2] = int16_t(cx + w / 2);
                s.params[3] = int16_t(cy + hgt / 2);
            }
            e.picture = fg_encode_picture(pic.px.data(), w, hgt, 0);
            out.push_back(std::move(e));
        }
    }
}

int scaled_groups(int full, int percent) { return std::max(1, (full * percent + 50) / 100); }

}  // namespace

const std::vector<std::string>& demo_game_stems() {
    static const std::vector<std::string> stems = {"LOGOS", "INTRO", "INTROB", "LEVEL00", "LEVEL01", "LEVEL02", "EPILOG"};
    return stems;
}

int demo_game_build(const std::string& stem, const DemoGameOptions& opt, L96Builder* out, std::string* error) {
    ArchivePlan plan = plan_for(stem);
    if (plan.segs.empty()) {
        if (error) *error = "no archive named " + stem + " in the demo game";
        return -1;
    }
    const Colours& col = colours();
    L96Builder b;
    b.name = stem;
    b.exits = plan.exits;
    b.palette = col.pal;
    b.colour_map = col.inverse;
    b.shade_tables = {col.tint};
    b.blend_tables = {col.glow};
    add_gameplay_tables(b, stem);

    uint32_t seed = opt.seed;
    for (char c : stem) seed = demo_hash32(seed * 31u + uint32_t(uint8_t(c)));
    int percent = std::clamp(opt.percent, 1, 1000);

    CinepakEncOptions eo;
    eo.strips = 2;
    CinepakEncoder enc;
    if (cinepak_enc_init(&enc, FRAME_W, FRAME_H, &eo) != 0) {
        if (error) *error = "cannot start the video encoder";
        return -1;
    }
    std::unique_ptr<CinepakEncoder, void (*)(CinepakEncoder*)> enc_guard(&enc, cinepak_enc_free);

    DemoSynth synths[DEMO_MOOD_COUNT];
    for (int m = 0; m < DEMO_MOOD_COUNT; ++m) demo_synth_init(&synths[m], m, seed + uint32_t(m));
    std::vector<DemoScene> scenes(DEMO_LOOK_COUNT);
    for (int l = 0; l < DEMO_LOOK_COUNT; ++l) demo_scene_init(&scenes[size_t(l)], l, seed);

    std::vector<uint32_t> frame(FRAME_W * FRAME_H);
    std::vector<uint8_t> coded;
    int next_actor = 1;  // 0 is kept for the boss
    long timeline = 0;
    std::vector<int> kinds(1, A_BOSS);  // actor kinds by number
    for (size_t si = 0; si < plan.segs.size(); ++si) {
        const Plan& p = plan.segs[si];
        // The tiles of a panorama need the last 20 groups of the segment.
        int groups = p.panorama >= 0 ? std::max(20, scaled_groups(p.groups, percent)) : scaled_groups(p.groups, percent);
        int ticks = groups * TICKS;
        L96Segment& s = b.add_segment(p.content == COMBAT ? 1 : p.content == FREELOOK ? 6 : 0, 0);
        L96SegmentRecord& r = s.rec;
        r.end_yaw = p.end_yaw;
        r.look_yaw = p.look_yaw;
        if (p.content == FREELOOK) {
            r.look_mode = uint8_t(p.look_mode);
            r.look_frames = int16_t(p.look_frames);
            // The crosshair at the pointer, then the hotspot crosshair,
            // locked (red) while the view rests on a window.
            r.fire_allowed = 1;
            r.hotspot_crosshair = 1;
        }
        r.next = int8_t(p.next);
        r.esc_target = int8_t(p.esc);
        r.first_scene = uint8_t(b.scenes.size());
        r.scene_records = uint8_t(p.records.size());
        b.scenes.insert(b.scenes.end(), p.records.begin(), p.records.end());
        r.save_point = p.save;
        r.resume_point = p.resume;
        r.fov = 15360;
        r.row_base = ROW_BASE;
        r.shot_sound = DEMO_SFX_LASER;
        r.act_sound = DEMO_SFX_BLAST;
        r.death_sound = DEMO_SFX_BLAST;
        r.hull_sounds = {DEMO_SFX_ALARM, DEMO_SFX_ALARM, 255, DEMO_SFX_HIT, 255};
        if (p.content == COMBAT) {
            r.live_input = 1;    // HUD group 1
            r.fire_allowed = 1;  // crosshair group 1
            r.death_branch = uint8_t(p.death);
            r.kill_delay = 2;
            r.weapon_group = 0;
            r.regen = {3, 5, 2};
        } else {
            r.regen = {20, 20, 20};
        }
        std::vector<Flight> flights;
        if (p.content == COMBAT) {
            // A shortened segment has fewer enemies, so that it can still be survived.
            Wave w = p.wave;
            if (groups < p.groups)
                for (int* n : {&w.fish, &w.drones, &w.mines})
                    if (*n > 0) *n = std::max(1, *n * groups / p.groups);
            flights = plan_flights(w, ticks, &next_actor, seed + uint32_t(si) * 101u);
            kinds.resize(size_t(next_actor), A_FISH);
            for (const Flight& fl : flights) kinds[size_t(fl.actor)] = fl.kind;
        }
        // Fish swimming round the fork's chamber: targets in the free look.
        std::vector<LookFish> look_fish;
        if (p.content == FREELOOK && p.openings == PANO_FORK)
            for (int i = 0; i < 3; ++i) {
                look_fish.push_back(LookFish{next_actor++, i, seed + uint32_t(si) * 31u});
                kinds.resize(size_t(next_actor), A_FISH);
            }
        const DemoScene& scene = scenes[size_t(p.look)];
        for (int g = 0; g < groups; ++g) {
            L96Group grp;
            grp.audio.resize(DEMO_AUDIO_GROUP);
            demo_synth_group(&synths[p.mood], grp.audio.data());
            if (p.content == FREELOOK) {  // the view is drawn from the panorama
                if (p.openings >= 0) {
                    const std::vector<FgEntry> objects = look_objects(p.openings, seed);
                    for (int k = 0; k < TICKS; ++k) {
                        std::vector<FgEntry> layer = objects;
                        panorama_fish(look_fish, g * TICKS + k, layer);
                        std::vector<uint8_t> rec = fg_write_record(layer);
                        grp.foreground.insert(grp.foreground.end(), rec.begin(), rec.end());
                    }
                }
                s.groups.push_back(std::move(grp));
                continue;
            }
            std::vector<L96Chunk> chunks(TICKS);
            for (int k = 0; k < TICKS; ++k) {
                int f = g * TICKS + k;
                long t = timeline + f;
                render_frame(p, scene, t, f, ticks, frame.data());
                // Every segment starts with a key frame: branches and jumps
                // may enter it from anywhere.
                if (cinepak_enc_frame(&enc, frame.data(), f == 0, &coded) != 0) {
                    if (error) *error = "video encoder failed in " + stem;
                    return -1;
                }
                if (opt.packs) opt.packs->frame(int(si), g, f, scene, t, enc.recon.picture);
                L96Chunk& c = chunks[size_t(k)];
                c.frame = coded;
                if (p.content == COMBAT) {
                    // Camera moving forward through the scene; combat on, firing allowed.
                    c.camera = {int32_t(t * 4), 0, int32_t(t * 40), int32_t(t * 4), 0, int32_t(t * 40 + 4000), 0};
                    c.flags = 3;
                }
                std::vector<FgEntry> sprites;
                flight_sprites(flights, f, sprites);
                if (p.jelly) jelly_sprites(t, seed + uint32_t(si), sprites);
                if (sprites.size() > 64) sprites.resize(64);
                std::vector<uint8_t> rec = fg_write_record(sprites);
                grp.foreground.insert(grp.foreground.end(), rec.begin(), rec.end());
            }
            grp.video = l96w_video(chunks);
            s.groups.push_back(std::move(grp));
        }
        if (p.panorama >= 0 && !panorama_tiles(p.panorama, seed, &s, error)) return -1;
        timeline += ticks;
    }
    for (int i = 0; i < next_actor; ++i)
        b.actors.push_back(actor_def(size_t(i) < kinds.size() ? kinds[size_t(i)] : A_FISH));
    *out = std::move(b);
    return 0;
}

int demo_game_write(const std::string& dir, const DemoGameOptions& opt, std::vector<DemoArchiveInfo>* info,
                    std::string* error) {
    const std::string pack_dir = dir + "/smooth";
    port_make_dir(pack_dir.c_str());
    for (const std::string& stem : demo_game_stems()) {
        L96Builder b;
        DemoPackRecorder packs;
        DemoGameOptions with_packs = opt;
        with_packs.packs = &packs;
        if (demo_game_build(stem, with_packs, &b, error) != 0) return -1;
        DemoArchiveInfo a;
        a.stem = stem;
        a.path = dir + "/" + stem + ".L96";
        L96Layout layout;
        std::string why;
        if (!b.write(a.path, &layout, &why)) {
            if (error) *error = "cannot write " + a.path + (why.empty() ? "" : ": " + why);
            return -1;
        }
        if (!packs.write(pack_dir + "/" + stem + ".M60", int(b.segments.size()), &why)) {
            if (error) *error = why;
            return -1;
        }
        a.bytes = layout.size;
        a.segments = int(b.segments.size());
        for (const auto& s : b.segments) a.groups += int(s.groups.size());
        a.frames = a.groups * TICKS;
        if (info) info->push_back(a);
    }
    return demo_launcher_write(dir + "/BF.EXE", opt.seed, error);
}
