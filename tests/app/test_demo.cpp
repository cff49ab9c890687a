// The demo game made by the data kit, checked with the engine's own readers:
// archives, groups, video, sound, foreground, branch graph and exits, and a
// whole headless pass from LOGOS to the end of the game.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "chain/chain.h"
#include "chain/scene.h"
#include "data/cinepak.h"
#include "data/l96.h"
#include "data/sprites.h"
#include "freelook/freelook.h"
#include "game/game.h"
#include "kit/demo_game.h"
#include "support/testutil.h"

namespace {

// A short version of the game, written once per build of this program and
// shared by its tests, with the writer's account of each archive.
class DemoGame : public ::testing::Test {
protected:
    static inline std::string dir;
    static inline std::vector<DemoArchiveInfo> info;

    static void SetUpTestSuite() {
        std::string error;
        dir = bft::shared_dir("demo-game-8", [&](const std::string& d) {
            DemoGameOptions opt;
            opt.percent = 8;
            std::vector<DemoArchiveInfo> written;
            if (demo_game_write(d, opt, &written, &error) != 0) return false;
            std::string text;
            for (const DemoArchiveInfo& a : written)
                text += a.stem + " " + std::to_string(a.bytes) + " " + std::to_string(a.segments) + " " +
                        std::to_string(a.groups) + " " + std::to_string(a.frames) + "\n";
            return bft::write_text(d + "/info.txt", text);
        });
        ASSERT_NE(dir, "") << error;
        std::istringstream lines(bft::read_text(dir + "/info.txt"));
        DemoArchiveInfo a;
        while (lines >> a.stem >> a.bytes >> a.segments >> a.groups >> a.frames) {
            a.path = path(a.stem);
            info.push_back(a);
        }
    }
    static void TearDownTestSuite() { info.clear(); }
    static std::string path(const std::string& stem) { return dir + "/" + stem + ".L96"; }
};

struct Archive {
    L96File f{};
    bool ok = false;
    explicit Archive(const std::string& p) { ok = l96_open(&f, p.c_str()) == 0; }
    ~Archive() { l96_close(&f); }
};

TEST_F(DemoGame, EveryGroupReadsAndEveryFrameDecodes) {
    ASSERT_EQ(info.size(), demo_game_stems().size());
    for (const std::string& stem : demo_game_stems()) {
        SCOPED_TRACE(stem);
        Archive a(path(stem));
        ASSERT_TRUE(a.ok);
        EXPECT_STREQ(a.f.name, stem.c_str());
        CinepakDecoder dec{};
        ASSERT_EQ(cinepak_init(&dec, 320, 200), 0);
        std::unique_ptr<CinepakDecoder, void (*)(CinepakDecoder*)> guard(&dec, cinepak_free);
        for (uint32_t s = 0; s < a.f.segment_count; ++s) {
            ASSERT_GT(a.f.segments[s].groups, 0) << "segment " << s;
            for (int g = 0; g < a.f.segments[s].groups; ++g) {
                GroupBuffer gb{};
                ASSERT_EQ(l96_read_group(&a.f, int(s), g, &gb), 0) << s << ":" << g;
                EXPECT_EQ(gb.chunks, a.f.segments[s].type == 6 ? 0 : 5);  // free look has no video
                EXPECT_GE(gb.part_len[L96_PART_AUDIO], 14700u);
                for (int k = 0; k < gb.chunks; ++k)
                    EXPECT_EQ(cinepak_decode(&dec, gb.chunk_frame[k], gb.chunk_len[k]), CINEPAK_OK)
                        << s << ":" << g << " chunk " << k;
                l96_group_free(&gb);
            }
        }
        // The picture is not a flat colour: something was drawn.
        std::set<uint32_t> colours(dec.picture, dec.picture + 320 * 200);
        EXPECT_GT(colours.size(), 50u);
    }
}

TEST_F(DemoGame, SoundIsAmbienceNotSilence) {
    Archive a(path("LEVEL01"));
    ASSERT_TRUE(a.ok);
    GroupBuffer gb{};
    ASSERT_EQ(l96_read_group(&a.f, 1, 0, &gb), 0);
    const uint8_t* pcm = gb.part[L96_PART_AUDIO];
    double sum = 0, sq = 0, diff = 0;
    for (int i = 0; i < 14700; ++i) {
        sum += pcm[i];
        sq += double(pcm[i]) * pcm[i];
        if (i >= 2) diff += std::abs(int(pcm[i]) - int(pcm[i - 2]));
    }
    double mean = sum / 14700, rms = std::sqrt(sq / 14700 - mean * mean);
    EXPECT_NEAR(mean, 128, 6);  // centred on the silence value
    EXPECT_GT(rms, 3.0);        // but clearly audible
    EXPECT_GT(diff / 14700, 0.5);  // and moving, not a constant offset
    // Left and right differ: the ambience is stereo.
    int differ = 0;
    for (int i = 0; i < 14700; i += 2) differ += pcm[i] != pcm[i + 1];
    EXPECT_GT(differ, 1000);
    l96_group_free(&gb);
}

// Segment targets of every record, default successor and death branch.
std::vector<int> successors(const SceneTables& t, const L96File& f, int seg) {
    std::vector<int> out = {t.rules[seg].next};
    for (int r = 0; r < t.rules[seg].record_count; ++r) out.push_back(t.records[t.rules[seg].first_record + r].target);
    const SegmentRecord& r = f.segments[seg].record;
    if (r.type == SEGMENT_COMBAT && r.death_branch) out.push_back(int8_t(r.death_branch));
    return out;
}

TEST_F(DemoGame, ExitsJoinTheGameFromLogosToSuccess) {
    // stem -> the exits that its segments can reach
    std::map<std::string, std::set<std::string>> reach;
    for (const std::string& stem : demo_game_stems()) {
        SCOPED_TRACE(stem);
        Archive a(path(stem));
        ASSERT_TRUE(a.ok);
        SceneTables t{};
        ASSERT_EQ(scene_load(&t, &a.f), 0);
        // Walk the graph from segment 0: every target is a segment or an exit
        // of the table, and no segment is a dead end.
        std::set<int> seen = {0};
        std::vector<int> todo = {0};
        while (!todo.empty()) {
            int s = todo.back();
            todo.pop_back();
            for (int n : successors(t, a.f, s)) {
                if (n < 0) {
                    ASSERT_LT(-1 - n, int(a.f.exit_count)) << "segment " << s;
                    reach[stem].insert(a.f.exits[-1 - n]);
                } else {
                    ASSERT_LT(n, int(a.f.segment_count)) << "segment " << s;
                    if (seen.insert(n).second) todo.push_back(n);
                }
            }
        }
        EXPECT_EQ(seen.size(), size_t(a.f.segment_count)) << "every segment can be reached";
        scene_free(&t);
    }
    const std::vector<std::pair<std::string, std::string>> chain = {
        {"LOGOS", "INTRO"}, {"INTRO", "INTROB"}, {"INTROB", "LEVEL01"},  {"LEVEL01", "LEVEL02"},
        {"LEVEL02", "EPILOG"}, {"EPILOG", "SUCCESS"}, {"LEVEL00", "LEVEL01"}, {"LEVEL00", "LEVEL02"},
    };
    for (const auto& [from, to] : chain) EXPECT_TRUE(reach[from].count(to)) << from << " -> " << to;
    EXPECT_EQ(reach["LOGOS"].size(), 1u);
    EXPECT_EQ(reach["EPILOG"], std::set<std::string>{"SUCCESS"});
}

TEST_F(DemoGame, BranchesSavePointsAndEscapes) {
    Archive a(path("LEVEL01"));
    ASSERT_TRUE(a.ok);
    SceneTables t{};
    ASSERT_EQ(scene_load(&t, &a.f), 0);
    int saves = 0, resumes = 0;
    for (int s = 0; s < t.segment_count; ++s) {
        saves += t.rules[s].save_point != 0;
        resumes += t.rules[s].resume_point != 0;
    }
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(resumes, 1);
    // The first fight goes on to the checkpoint for a healthy player.
    PlayerState st;
    scene_default_state(&st);
    EXPECT_EQ(scene_successor(&t, 1, &st, SCENE_NO_PICK), 2);
    EXPECT_TRUE(t.rules[2].save_point);
    st.hull = 3000;  // a damaged hull takes the long way
    EXPECT_EQ(scene_successor(&t, 1, &st, SCENE_NO_PICK), 5);
    // Escape skips ahead inside the level, and leaves it from the last segment.
    EXPECT_EQ(scene_esc(&t, 1), 2);
    EXPECT_EQ(scene_esc(&t, 4), SCENE_ESC_LEAVE);
    scene_free(&t);

    // A random fork: over many seeds both routes of the trench are taken.
    Archive b(path("INTROB"));
    ASSERT_TRUE(b.ok);
    ASSERT_EQ(scene_load(&t, &b.f), 0);
    std::set<int> routes;
    scene_default_state(&st);
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        scene_srand(seed);
        routes.insert(scene_successor(&t, 0, &st, SCENE_NO_PICK));
    }
    EXPECT_EQ(routes, (std::set<int>{1, 2}));
    scene_free(&t);
}

TEST_F(DemoGame, CombatSegmentsCarryTargetableActorsAndColours) {
    for (const char* stem : {"LEVEL01", "LEVEL02"}) {
        SCOPED_TRACE(stem);
        Archive a(path(stem));
        ASSERT_TRUE(a.ok);
        SpriteColours col{};
        ASSERT_EQ(sprites_load(&col, &a.f), 0);
        EXPECT_EQ(col.big_count, 1);
        EXPECT_EQ(col.small_count, 1);
        uint32_t actor_count = a.f.header.actor_count;
        EXPECT_GT(actor_count, 0u);
        EXPECT_GT(a.f.header.actor_type_count, 0u);  // actor types
        int actors = 0, combat = 0;
        for (uint32_t s = 0; s < a.f.segment_count; ++s) {
            if (a.f.segments[s].type != SEGMENT_COMBAT) continue;
            ++combat;
            EXPECT_NE(a.f.segments[s].record.live_input, 0) << "input is polled";
            EXPECT_NE(a.f.segments[s].record.fire_allowed, 0) << "firing is allowed";
            for (int g = 0; g < a.f.segments[s].groups; ++g) {
                GroupBuffer gb{};
                ASSERT_EQ(l96_read_group(&a.f, int(s), g, &gb), 0);
                EXPECT_EQ(uint32_t(gb.chunk_header[0][32]) & 3u, 3u) << "combat on, fire allowed";
                std::vector<SpriteLayer> layers(5);
                int n = fg_parse(gb.part[L96_PART_FG], gb.part_len[L96_PART_FG], layers.data(), 5);
                EXPECT_EQ(n, 5);
                std::vector<uint32_t> frame(320 * 200, 0x102030);
                for (int l = 0; l < n; ++l)
                    for (int i = 0; i < layers[l].count; ++i) {
                        const Sprite& sp = layers[l].sprites[i];
                        ASSERT_GE(sp.id, 0);
                        ASSERT_LT(uint32_t(sp.id), actor_count);
                        EXPECT_EQ(sp.kind, 1);
                        EXPECT_TRUE(sp.flags & 0x80000000u);
                        ASSERT_NE(sp.data, nullptr);
                        ++actors;
                    }
                if (n > 0) fg_composite(&col, &layers[0], frame.data(), 320, 200, 0);
                l96_group_free(&gb);
            }
        }
        EXPECT_GE(combat, 2);
        EXPECT_GT(actors, 20);
        sprites_free(&col);
    }
}

TEST_F(DemoGame, GenerationIsDeterministic) {
    bft::TempDir other;
    DemoGameOptions opt;
    opt.percent = 8;
    std::string error;
    ASSERT_EQ(demo_game_write(other.path, opt, nullptr, &error), 0) << error;
    for (const std::string& stem : demo_game_stems()) {
        auto a = bft::read_file(path(stem)), b = bft::read_file(other / (stem + ".L96"));
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a == b) << stem << " differs between two runs";
    }
    // Another seed gives another game.
    L96Builder x, y;
    opt.seed = 2;
    ASSERT_EQ(demo_game_build("LOGOS", opt, &x, &error), 0);
    EXPECT_NE(x.build(), bft::read_file(path("LOGOS")));
    EXPECT_EQ(demo_game_build("NOSUCH", opt, &y, &error), -1);
    EXPECT_NE(error.find("NOSUCH"), std::string::npos);
}

// Loads the 96 tiles that the last 20 groups of segment `lead` carry.
void load_panorama(Archive& a, int lead, FreeLook* fl) {
    const SegmentInfo& info = a.f.segments[lead];
    ASSERT_GE(info.groups, 20);
    std::vector<uint8_t> tiles(96 * 6144, 0);
    for (int j = 0; j < 20; ++j) {
        GroupBuffer gb{};
        ASSERT_EQ(l96_read_group(&a.f, lead, info.groups - 20 + j, &gb), 0);
        size_t want = (j == 19 ? 1 : 5) * 6144;
        ASSERT_GE(gb.part_len[L96_PART_PREFETCH], want);
        std::memcpy(tiles.data() + size_t(j) * 5 * 6144, gb.part[L96_PART_PREFETCH], want);
        l96_group_free(&gb);
    }
    for (int n = 0; n < 96; ++n) EXPECT_EQ(fl_load_tile(fl, n, tiles.data() + size_t(n) * 6144, 6144), 0) << "tile " << n;
}

// The first foreground layer of a segment (with its data kept in `keep`).
SpriteLayer first_layer(Archive& a, int seg, std::vector<uint8_t>* keep) {
    SpriteLayer layer{};
    GroupBuffer gb{};
    EXPECT_EQ(l96_read_group(&a.f, seg, 0, &gb), 0);
    keep->assign(gb.part[L96_PART_FG], gb.part[L96_PART_FG] + gb.part_len[L96_PART_FG]);
    l96_group_free(&gb);
    EXPECT_GE(fg_parse(keep->data(), keep->size(), &layer, 1), 1);
    return layer;
}

bool bright(uint32_t c) { return ((c >> 16 & 255) + (c >> 8 & 255) + (c & 255)) > 400; }

TEST_F(DemoGame, HubLooksAroundAPanoramaWithTwoGates) {
    Archive a(path("LEVEL00"));
    ASSERT_TRUE(a.ok);
    ASSERT_EQ(a.f.segment_count, 2u);
    EXPECT_EQ(a.f.segments[1].type, 6);
    EXPECT_EQ(a.f.segments[0].next, 1);
    // The look follows itself until a gate is picked, in the slow flight
    // mode, with a crosshair that locks while the view rests on a gate.
    EXPECT_EQ(a.f.segments[1].next, 1);
    EXPECT_EQ(a.f.segments[1].record.look_mode, 2);
    EXPECT_EQ(a.f.segments[1].record.look_frames, 1);
    EXPECT_EQ(a.f.segments[1].record.fire_allowed, 1);
    EXPECT_EQ(a.f.segments[1].record.hotspot_crosshair, 1);
    // The station segment carries the 96 tiles in its last 20 groups.
    FreeLook fl{};
    ASSERT_EQ(fl_init(&fl), 0);
    load_panorama(a, 0, &fl);
    // The gates are objects on faces 0 and 3, and their rings are lit by
    // panorama sprites: gate 2 only once LEVEL01 is done (highest level 2).
    SpriteColours colours{};
    ASSERT_EQ(sprites_load(&colours, &a.f), 0);
    std::vector<uint8_t> keep;
    SpriteLayer layer = first_layer(a, 1, &keep);
    ASSERT_GE(layer.count, 2);
    EXPECT_EQ(layer.sprites[0].extra, 1);
    EXPECT_EQ(layer.sprites[1].extra, 8);
    fl.hub = 1;
    std::vector<uint32_t> frame(320 * 200);
    auto ring_lit = [&](int yaw) {
        // The ring crosses the row of the gate's centre left and right of it.
        fl_view_set(&fl, yaw, 99, 0);
        fl_frame(&fl, &colours, &layer, frame.data(), 1);
        int lit = 0;
        for (int x = 60; x < 260; ++x) lit += bright(frame[100 * 320 + x]);
        return lit;
    };
    fl.highest_level = 1;
    EXPECT_GT(ring_lit(0), 4);
    EXPECT_EQ(ring_lit(624), 0);
    fl.highest_level = 2;
    EXPECT_GT(ring_lit(624), 4);
    // Looking at gate 1, its object has a box round the screen centre and
    // gate 2 (a quarter turn right) none.
    fl_view_set(&fl, 0, 99, 0);
    fl_fixup_objects(&fl, &layer);
    const int16_t* b1 = layer.sprites[0].box;
    EXPECT_TRUE(b1[0] < 150 && b1[2] > 170 && b1[1] < 90 && b1[3] > 110) << b1[0] << "," << b1[1] << "," << b1[2] << "," << b1[3];
    EXPECT_EQ(layer.sprites[1].box[2], 0);
    sprites_free(&colours);
    fl_free(&fl);
    // Its look windows: gate 1 straight ahead across the seam opens the
    // reef, gate 2 a quarter turn right the trench (once LEVEL01 is done).
    SceneTables t{};
    ASSERT_EQ(scene_load(&t, &a.f), 0);
    const struct { int yaw, pitch, highest, window; } picks[] = {
        {0, 99, 1, 0}, {2450, 99, 1, 0}, {624, 99, 1, -1}, {624, 99, 2, 1}, {1248, 99, 2, -1}, {0, -300, 2, -1},
    };
    for (const auto& p : picks)
        EXPECT_EQ(scene_hotspot_pick(&t, 1, p.yaw, p.pitch, 1, p.highest), p.window) << p.yaw << "," << p.pitch;
    EXPECT_EQ(t.records[t.rules[1].first_record].target, -1);
    EXPECT_EQ(t.records[t.rules[1].first_record + 1].target, -2);
    scene_free(&t);
}

// Nobody picks a gate: the hub waits, its look following itself, for a
// minute of ticks, with an idle player and without the gameplay layer. (The
// bot of headless runs aims and fires, and picks a gate.)
TEST_F(DemoGame, HubWaitsForAGateToBePicked) {
    for (const char* who : {"--idle", "--no-combat"}) {
        SCOPED_TRACE(who);
        auto r = bft::run(bft::program_path(), {"--data", dir, "--level", "LEVEL00", "--headless", "--save", "none",
                                                "--count", "900", who});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("LEVEL00:0 LEVEL00:1 LEVEL00:1 LEVEL00:1"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("LEVEL01"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("LEVEL01"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("ticks 900"), std::string::npos) << r.err;
    }
}

// Headless frame dumps of the hub posed by a look script: gate 1 (cyan)
// straight ahead, gate 2 (orange) a quarter turn right, lit only once the
// pilot has finished LEVEL01, and the sand straight down.
TEST_F(DemoGame, HubFramesFollowALookScript) {
    bft::TempDir out;
    for (int highest : {1, 2}) {
        SCOPED_TRACE(highest);
        std::string frames = out / ("h" + std::to_string(highest));
        ASSERT_EQ(mkdir(frames.c_str(), 0755), 0);
        auto r = bft::run(bft::program_path(),
                          {"--data", dir, "--level", "LEVEL00", "--from-seg", "1", "--headless", "--no-combat",
                           "--count", "3", "--save", out / "p.ini", "--highest", std::to_string(highest),
                           "--dump-frames", frames, "--look-script", "0,99;624,99;0,-624"});
        ASSERT_EQ(r.status, 0) << r.err;
        auto pixel = [&](int frame, int x, int y) {
            std::vector<uint8_t> ppm = bft::read_file(frames + "/frame_00000" + std::to_string(frame) + ".ppm");
            const size_t header = std::string("P6\n320 200\n255\n").size();
            EXPECT_EQ(ppm.size(), header + 320 * 200 * 3);
            if (ppm.size() != header + 320 * 200 * 3) return std::array<int, 3>{};
            const uint8_t* p = ppm.data() + header + (size_t(y) * 320 + x) * 3;
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        // The ring crosses the centre row left and right of the gate's centre.
        auto ring = [&](int frame, bool cyan) {
            int n = 0;
            for (int x = 60; x < 260; ++x) {
                auto c = pixel(frame, x, 100);
                n += c[0] + c[1] + c[2] > 400 && (cyan ? c[2] > c[0] + 60 : c[0] > c[2] + 60);
            }
            return n;
        };
        EXPECT_GT(ring(0, true), 4);
        EXPECT_EQ(ring(1, false) > 4, highest >= 2);
        auto sand = pixel(2, 160, 100);
        EXPECT_GT(sand[0], sand[2]);
    }
}

// The fork in LEVEL01: after the checkpoint a free look whose windows pick
// the vents (left) or the kelp tunnel (right); without a pick the camera
// turns to the vents by itself. Fish swimming round it are targets.
TEST_F(DemoGame, ForkInLevel01PicksAWayByLooking) {
    Archive a(path("LEVEL01"));
    ASSERT_TRUE(a.ok);
    ASSERT_EQ(a.f.segment_count, 11u);
    EXPECT_EQ(a.f.segments[2].next, 8);
    EXPECT_EQ(a.f.segments[8].next, 9);
    EXPECT_EQ(a.f.segments[9].type, 6);
    EXPECT_EQ(a.f.segments[9].record.fire_allowed, 1);
    EXPECT_EQ(a.f.segments[9].record.hotspot_crosshair, 1);
    FreeLook fl{};
    ASSERT_EQ(fl_init(&fl), 0);
    load_panorama(a, 8, &fl);
    // Fish swim round the chamber: pictures painted on the panorama for one
    // tick (kind 2), targets whose object rectangles give their screen boxes.
    std::vector<uint8_t> keep;
    SpriteLayer layer = first_layer(a, 9, &keep);
    int fish = 0;
    for (int i = 0; i < layer.count; ++i) {
        const Sprite& sp = layer.sprites[i];
        if (sp.id < 0) continue;
        fish++;
        EXPECT_EQ(sp.kind, 2);
        EXPECT_TRUE(sp.flags >> 31 & 1);
        EXPECT_TRUE(sp.extra == 1 || sp.extra == 2 || sp.extra == 4 || sp.extra == 8) << int(sp.extra);
        EXPECT_NE(sp.data, nullptr);
    }
    EXPECT_EQ(fish, 3);
    SpriteColours colours{};
    ASSERT_EQ(sprites_load(&colours, &a.f), 0);
    std::vector<uint32_t> before(fl.tiles, fl.tiles + size_t(FL_TEX_W) * FL_TEX_H), frame(320 * 200);
    fl_frame(&fl, &colours, &layer, frame.data(), 1);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), fl.tiles)) << "the fish leave the panorama as it was";
    sprites_free(&colours);
    fl_free(&fl);
    SceneTables t{};
    ASSERT_EQ(scene_load(&t, &a.f), 0);
    const struct { int yaw, target; } looks[] = {{2100, 3}, {2000, 3}, {400, 10}, {480, 10}, {0, -1}, {1248, -1}};
    for (const auto& k : looks) {
        int w = scene_hotspot_pick(&t, 9, k.yaw, 0, 0, 1);
        EXPECT_EQ(w < 0 ? -1 : t.records[t.rules[9].first_record + w].target, k.target) << k.yaw;
    }
    scene_free(&t);
    auto r = bft::run(bft::program_path(), {"--data", dir, "--level", "LEVEL01", "--from-seg", "8", "--headless",
                                            "--no-combat", "--save", "none", "--verbose", "--stop-level", "LEVEL02"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("LEVEL01:8 LEVEL01:9 LEVEL01:3"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("freelook LEVEL01:9 last frame pose 2100,0,0 (auto target 3)"), std::string::npos) << r.err;
}

// Without a gameplay layer a free-look view is drawn when it is first asked
// for. Whenever that is within its tick, and whatever was left unasked
// before, it is the picture the tick would have drawn at once: its own pose
// while the camera turns, the fish of its own tick, the panorama as the
// earlier ticks left it (which the in-between at 0, drawn from the tick's
// pose and sprites, shows too). Its in-between is the same asked for first
// or after.
TEST_F(DemoGame, AFreeLookViewAskedForLateIsTheTicksOwn) {
    struct Tick {
        int segment = -1;
        std::vector<uint32_t> frame, between, start;  // start: the in-between at 0
    };
    enum Ask { NOTHING, FRAME, FRAME_THEN_BETWEEN, BETWEEN_THEN_FRAME };
    auto play = [&](const std::function<Ask(int)>& ask) {
        app_state_reset();
        ChainOptions o;
        o.data_dir = dir.c_str();
        o.name = "LEVEL01";
        o.segment = 8;
        o.one_level = 1;
        Chain* c = chain_open(o);
        EXPECT_NE(c, nullptr);
        std::vector<Tick> ticks;
        int produced = 0;
        for (int t = 0; c && chain_step(c, &produced, nullptr, nullptr) > 0; t++) {
            Tick k;
            k.segment = chain_segment(c);
            const Ask a = ask(t);
            auto frame = [&] { k.frame.assign(chain_frame(c), chain_frame(c) + FRAME_PIXELS); };
            auto between = [&] {
                k.between.assign(FRAME_PIXELS, 0);
                k.start.assign(FRAME_PIXELS, 0);
                if (chain_draw_between(c, nullptr, k.between.data(), 0.5f) == 0 ||
                    chain_draw_between(c, nullptr, k.start.data(), 0.0f) == 0) {
                    k.between.clear();
                    k.start.clear();
                }
            };
            if (a == FRAME || a == FRAME_THEN_BETWEEN) frame();
            if (a == FRAME_THEN_BETWEEN || a == BETWEEN_THEN_FRAME) between();
            if (a == BETWEEN_THEN_FRAME) frame();
            ticks.push_back(std::move(k));
        }
        chain_close(c);
        return ticks;
    };
    const std::vector<Tick> every = play([](int t) { return t % 2 ? FRAME : FRAME_THEN_BETWEEN; });
    std::vector<int> look;
    int turning = 0, betweens = 0;
    for (size_t t = 0; t < every.size(); t++) {
        if (every[t].segment != 9) continue;
        if (!look.empty() && every[t].frame != every[size_t(look.back())].frame) turning++;
        if (!every[t].between.empty()) {
            betweens++;
            // The in-between at 0 is drawn from the tick's pose and sprites.
            EXPECT_TRUE(every[t].start == every[t].frame) << "tick " << t;
        }
        look.push_back(int(t));
    }
    ASSERT_GE(look.size(), 8u);
    ASSERT_GE(turning, 6) << "the view changes from tick to tick";
    ASSERT_GE(betweens, 3);
    const int mid = look[look.size() / 2], last = look.back();
    const struct {
        const char* name;
        std::function<Ask(int)> ask;
    } cases[] = {
        {"every third tick", [](int t) { return t % 3 == 1 ? FRAME : NOTHING; }},
        {"twice in the look", [&](int t) { return t == mid || t == last ? FRAME : NOTHING; }},
        {"in-betweens first", [](int t) { return t % 2 ? NOTHING : BETWEEN_THEN_FRAME; }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<Tick> late = play(k.ask);
        ASSERT_EQ(late.size(), every.size());
        int compared = 0;
        for (size_t t = 0; t < late.size(); t++) {
            if (!late[t].frame.empty()) {
                EXPECT_TRUE(late[t].frame == every[t].frame) << "tick " << t;
                compared += late[t].segment == 9;
            }
            if (!late[t].between.empty()) {
                EXPECT_TRUE(late[t].between == every[t].between) << "tick " << t;
            }
        }
        EXPECT_GE(compared, 2);
    }
}

std::string make_demo_path() { return std::string(BF_TOOLS_DIR) + "/make_demo"; }

TEST_F(DemoGame, MakeDemoCommand) {
    bft::TempDir out;
    auto r = bft::run(make_demo_path(), {"--percent", "3", out / "game"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("LEVEL00.L96"), std::string::npos);
    EXPECT_NE(r.out.find("total "), std::string::npos);
    EXPECT_TRUE(bft::file_exists(out / "game/EPILOG.L96"));

    struct Bad {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Bad bad[] = {
        {{}, 2, "usage"},
        {{"--percent", "0", out.path}, 2, "usage"},
        {{"--percent", "x", out.path}, 2, "usage"},
        {{out.path, out.path}, 2, "usage"},
        {{out / "missing/deeper"}, 1, "cannot create"},
    };
    for (const Bad& b : bad) {
        auto res = bft::run(make_demo_path(), b.args);
        EXPECT_EQ(res.status, b.status) << res.err;
        EXPECT_NE(res.err.find(b.message), std::string::npos) << res.err;
    }

    // The usage names the program as it was started: its installed name.
    const std::string installed = out / "brinefall-make-demo";
    std::filesystem::copy_file(make_demo_path(), installed);
    auto res = bft::run(installed, {});
    EXPECT_EQ(res.status, 2);
    EXPECT_EQ(res.err, "usage: brinefall-make-demo [--percent N] [--seed N] OUTDIR\n");
    EXPECT_EQ(bft::run(make_demo_path(), {}).err, "usage: make_demo [--percent N] [--seed N] OUTDIR\n");
}

// The whole game played headless from LOGOS: with the bot fighting, without
// the gameplay layer, and through the hub after F2.
TEST_F(DemoGame, HeadlessPassReachesTheEnd) {
    const struct {
        std::vector<std::string> extra;
        std::vector<const char*> visits;
    } runs[] = {
        {{}, {"LOGOS:0", "INTRO:0", "INTROB:0", "LEVEL01:0", "LEVEL01:2", "LEVEL02:0", "EPILOG:1"}},
        {{"--no-combat"}, {"LOGOS:0", "INTRO:0", "INTROB:0", "LEVEL01:0", "LEVEL01:2", "LEVEL02:0", "EPILOG:1"}},
        // The hub waits for a gate to be picked: the auto look picks gate 1.
        {{"--keys", "F2@5", "--auto-look"}, {"LOGOS:0 LEVEL00:0 LEVEL00:1 LEVEL01:0", "EPILOG:1"}},
    };
    for (const auto& run : runs) {
        std::vector<std::string> args = {"--data", dir, "--level", "LOGOS", "--headless", "--save", "none"};
        args.insert(args.end(), run.extra.begin(), run.extra.end());
        SCOPED_TRACE(run.extra.empty() ? "bot" : run.extra[0]);
        auto r = bft::run(bft::program_path(), args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("chain: SUCCESS - game complete"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("not decodable"), std::string::npos) << r.err;
        for (const char* visit : run.visits) EXPECT_NE(r.out.find(visit), std::string::npos) << visit << " in " << r.out;
    }
}

}  // namespace

namespace {

// A windowed play says when its first frame was presented, with --verbose
// only (benchmarks time the start-up by it).
TEST_F(DemoGame, VerboseWindowedPlayReportsItsFirstFrame) {
    for (bool verbose : {true, false}) {
        std::vector<std::string> args = {"--data", dir, "--level", "LOGOS", "--no-pace", "--count", "3",
                                         "--save", "none", "--no-combat"};
        if (verbose) args.push_back("--verbose");
        auto r = bft::run(bft::program_path(), args);
        EXPECT_EQ(r.status, 0) << r.err;
        const size_t at = r.err.find("present: first frame ");
        EXPECT_EQ(at != std::string::npos, verbose) << r.err;
        if (at == std::string::npos) continue;
        double ms = -1;
        EXPECT_EQ(std::sscanf(r.err.c_str() + at, "present: first frame %lf ms after the program started", &ms), 1);
        EXPECT_GT(ms, 0.0);
        EXPECT_EQ(r.err.find("present: first frame ", at + 1), std::string::npos) << "said once";
    }
}

// With it, the start-up's steps in one line, in the order they happen, each
// reached (a figure, not "-") and none before the one ahead of it; the
// process existed before the program's clock started.
TEST_F(DemoGame, VerboseWindowedPlayPrintsItsStartTimeline) {
    auto r = bft::run(bft::program_path(), {"--data", dir, "--level", "LOGOS", "--no-pace", "--count", "3", "--save",
                                            "none", "--no-combat", "--verbose"});
    EXPECT_EQ(r.status, 0) << r.err;
    const size_t at = r.err.find("\nstart: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::string line = r.err.substr(at + 1, r.err.find('\n', at + 1) - at - 1);
    EXPECT_EQ(r.err.find("\nstart: ", at + 1), std::string::npos) << "said once";
    EXPECT_LT(r.err.find("present: first frame "), at) << "after the first-frame line";
    double t[6] = {}, cpu = -1;
    char renderer[32] = "";
    ASSERT_EQ(std::sscanf(line.c_str(),
                          "start: process %lf, data %lf, window %lf, renderer %lf, decode %lf, present %lf ms after "
                          "the program started; renderer %31[^;]; processor %lf ms",
                          &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], renderer, &cpu),
              8)
        << line;
    EXPECT_LE(t[0], 0.0) << line;
    for (int i = 1; i < 6; i++) EXPECT_LE(t[i - 1], t[i]) << line;
    EXPECT_STRNE(renderer, "none") << line;
    EXPECT_GT(cpu, 0.0) << line;
}

// A free look starts with the pointer counted as centred: one left far to
// the right by the fighting before does not spin the view until it moves.
// The hub's station (no turn of its own), once with a pointer that stays
// put and once with one that moves a pixel after the first tick.
TEST_F(DemoGame, FreeLookHoldsTheViewUntilThePointerMoves) {
    static int polls;
    static bool moves;
    GameConfig cfg;
    cfg.input = [](void*, Game*, SpriteLayer*, InputState* in) {
        polls++;
        in->x = moves && polls > 1 ? 301 : 300;
        in->y = 100;
        in->buttons = 0;
    };
    for (bool moving : {false, true}) {
        SCOPED_TRACE(moving ? "pointer moving" : "pointer still");
        polls = 0;
        moves = moving;
        Game* game = game_new(cfg);
        ASSERT_NE(game, nullptr);
        ChainOptions o;
        o.data_dir = dir.c_str();
        o.name = "LEVEL00";
        o.segment = 1;
        o.game = game;
        Chain* c = chain_open(o);
        ASSERT_NE(c, nullptr);
        std::vector<int> yaws;  // after each tick of the look
        for (int t = 0; t < 20; t++) {
            ASSERT_GE(chain_fill(c, 10, nullptr, nullptr), 0);
            int produced = 0;
            ASSERT_GT(chain_step(c, &produced, nullptr, nullptr), 0);
            const LookRecord* look = game_look(game);
            if (!look || !look->active) break;
            yaws.push_back(look->yaw);
        }
        chain_close(c);
        game_free(game);
        ASSERT_EQ(yaws.size(), 20u);
        if (!moving) {
            for (size_t t = 0; t < yaws.size(); t++) EXPECT_EQ(yaws[t], yaws[0]) << "tick " << t;
        } else {
            EXPECT_NE(yaws[4], yaws[0]) << "a pointer that moved turns the view";
        }
    }
}

// Where no audio driver starts at all the game plays on, silently, paced by
// the silent device's clock.
TEST_F(DemoGame, WithoutAnyAudioDriverTheGamePlaysSilently) {
    auto r = bft::run(bft::program_path(),
                      {"--data", dir, "--level", "LOGOS", "--count", "10", "--save", "none", "--no-combat"},
                      {"SDL_AUDIO_DRIVER=bogus"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("audio: Audio target 'bogus' not available\n"
                         "audio: no sound device; playing without sound\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("SDL_Init"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("present: "), std::string::npos) << r.err;
}

// Progress and keys inside the levels: the save point of LEVEL01 is recorded
// and resumed, and the escape key leaves the level from its last segment.
TEST_F(DemoGame, SavePointResumeAndEscapeInLevel01) {
    bft::TempDir home;
    const struct {
        std::vector<std::string> args;
        const char* err;
        const char* out;
    } cases[] = {
        {{"--save", home / "a.ini", "--highest", "1", "--stop-level", "LEVEL02"},
         "save: LEVEL01:2 is the new save point", "LEVEL01:1 LEVEL01:2"},
        {{"--save", home / "b.ini", "--highest", "1", "--save-point", "2", "--count", "12"},
         "save: resumed LEVEL01 at save point 2", "sequence: LEVEL01:2"},
        // The fork's caption (ticks 20 .. 119 of this short game) skips to the
        // fork; the last segment (ticks 140 .. 144) leaves the level.
        {{"--save", "none", "--keys", "ESC@32", "--stop-level", "LEVEL02"}, "reached LEVEL02", "LEVEL01:8 LEVEL01:9 LEVEL01:3"},
        {{"--save", "none", "--keys", "ESC@142", "--stop-level", "LEVEL00"}, "reached LEVEL00", "LEVEL01:4 LEVEL00:0"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--data", dir, "--level", "LEVEL01", "--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = bft::run(bft::program_path(), args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
}

}  // namespace
