// Writes the seed corpora of the fuzzers, one folder per fuzzer under DIR,
// from the data kit: valid archives of every group layout, Cinepak frames of
// every chunk kind, foreground layers, gameplay tables, progress files,
// command lines and launcher executables.
//
// usage: fuzz_seeds DIR
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kit/bytes.h"
#include "kit/cinepak_enc.h"
#include "kit/demo_art.h"
#include "kit/fg_writer.h"
#include "kit/l96_writer.h"
#include "kit/pack_writer.h"
#include "kit/pe_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string g_root;
// Counts only files written and closed without error; main turns a count of zero into a failing
// exit status.
int g_written = 0;

// The result of mkdir is ignored because the folder usually exists already from an earlier seed.
// If it really could not be made, fopen fails and the function returns false.
bool write_seed(const std::string& target, const std::string& name, const Bytes& b) {
    std::string dir = g_root + "/" + target;
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = b.empty() || std::fwrite(b.data(), 1, b.size(), f) == b.size();
    ok = std::fclose(f) == 0 && ok;
    if (ok) g_written++;
    return ok;
}

bool write_text(const std::string& target, const std::string& name, const std::string& text) {
    return write_seed(target, name, Bytes(text.begin(), text.end()));
}

// ---- Pictures and video ----

std::vector<uint32_t> picture(int w, int h, int look, long t, bool scene) {
    std::vector<uint32_t> px(size_t(w) * h);
    if (scene) {
        // The scene renderer is given no width or height, so the buffer must have the size it
        // expects; encode asks for scenes only at 320 by 200.
        DemoScene s;
        demo_scene_init(&s, look, 7);
        demo_scene_render(&s, t, px.data());
        return px;
    }
    // Each channel wraps at 256. For x = 30, y = 0, t = 4, red is (270 + 20) & 255 = 34, green 0
    // and blue 30.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            px[size_t(y) * w + x] = uint32_t((x * 9 + t * 5) & 255) << 16 | uint32_t((y * 7) & 255) << 8 |
                                    uint32_t((x ^ y) & 255);
    return px;
}

// Frames of one encoder run: an intra frame, then inter frames.
// Scene pictures are rich; plain ones are a gradient that moves by `step`
// pixels a frame (0: still, so inter frames are nearly empty).
std::vector<Bytes> encode(int w, int h, const CinepakEncOptions& opt, int frames, bool scene = true, long step = 4) {
    CinepakEncoder e;
    std::vector<Bytes> out;
    // A failed start gives an empty list, which callers accept: they then write a seed or group
    // without frames.
    if (cinepak_enc_init(&e, w, h, &opt) != 0) return out;
    for (int i = 0; i < frames; i++) {
        Bytes f;
        // Sizes other than 320 by 200 get the gradient even when a scene was asked for. Scene
        // frames also cycle through three looks.
        std::vector<uint32_t> px = picture(w, h, i % 3, i * step, scene && w == 320 && h == 200);
        // A failure part way keeps the frames made so far and still reaches the free below.
        if (cinepak_enc_frame(&e, px.data(), 0, &f) != 0) break;
        out.push_back(std::move(f));
    }
    cinepak_enc_free(&e);
    return out;
}

void cinepak_seeds() {
    struct Case {
        const char* name;
        uint8_t sel;  // the fuzzer's size selector
        int w, h;
        CinepakEncOptions opt;
        int frames;
    };
    // Options left out of an initializer are zero. The cases vary strip count, grey, selective
    // updates and V1-only coding, and the smallest picture is a single 4 by 4 block.
    const Case cases[] = {
        {"plain", 1, 320, 200, {}, 3},
        {"strips3", 1, 320, 200, {.strips = 3}, 2},
        {"grey", 1, 320, 200, {.grey = 1}, 2},
        {"selective", 1, 320, 200, {.strips = 2, .selective = 1}, 3},
        {"v1only", 1, 320, 200, {.v1_only = 1}, 2},
        {"small", 6, 64, 48, {.strips = 2}, 3},
        {"tiny", 4, 4, 4, {}, 2},
        {"header_size", 0, 96, 64, {.strips = 4, .selective = 1}, 3},
    };
    for (const Case& c : cases) {
        std::vector<Bytes> frames = encode(c.w, c.h, c.opt, c.frames);
        // The seed is the selector byte, then for each frame a 16-bit little-endian length
        // followed by its bytes.
        Bytes seed{c.sel};
        for (const Bytes& f : frames) {
            // A longer frame does not fit the 16-bit length, so it is left out rather than written
            // with a cut-off length.
            if (f.size() > 0xFFFF) continue;
            kit::push_le16(seed, uint16_t(f.size()));
            seed.insert(seed.end(), f.begin(), f.end());
        }
        write_seed("cinepak", c.name, seed);
    }
}

// ---- Foreground layers ----

// A picture with transparent corners, so the encoding has skips, literal
// runs and (through an empty middle row) a row advance above 1.
Bytes picture_values(int w, int h, uint8_t colour) {
    // Zero stands for a transparent pixel. Drawn values must therefore not wrap round to zero; the
    // largest any caller here produces is 219 + 6 = 225.
    Bytes v(size_t(w) * h, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (y != h / 2 && (x + y) % 5 != 0) v[size_t(y) * w + x] = uint8_t(colour + x + y);
    return v;
}

// The fields that differ between the test sprites. The id also sets the colours of the sprite's
// picture.
struct FgSprite {
    int16_t id;
    uint8_t kind;
    uint32_t flags;
    int16_t x, y, w, h;
    uint8_t table;
};

// Builds one layer of four sprites per frame. The seed shifts the first sprite and gives the
// second table 129 when odd, 2 when even. For frame 2 and seed 3 the first sprite's x is 20 + 14 +
// 3 = 37.
Bytes fg_chunk(int frames, int seed) {
    std::vector<std::vector<FgEntry>> layers;
    for (int f = 0; f < frames; f++) {
        const FgSprite sprites[] = {
            {0, 1, 0x80000000u, int16_t(20 + f * 7 + seed), int16_t(30 + f), 12, 6, 0},
            {1, 2, 0x100, int16_t(-5), 0, 8, 5, uint8_t(seed & 1 ? 129 : 2)},
            {2, 4, 0, int16_t(300 + f), int16_t(190), 10, 4, 128},
            {-1, 8, 0, 100, 100, 4, 4, 1},
        };
        std::vector<FgEntry> entries;
        for (const FgSprite& s : sprites) {
            FgEntry e;
            e.sprite.id = s.id;
            e.sprite.kind = s.kind;
            e.sprite.flags = s.flags;
            e.sprite.x = s.x;
            e.sprite.y = s.y;
            e.sprite.width = s.w;
            e.sprite.height = s.h;
            // Right and bottom are one past the last pixel. The second sprite, at x = -5 and 8
            // wide, gets a box from -5 to 3, so it crosses the left edge.
            e.sprite.box[0] = s.x;
            e.sprite.box[1] = s.y;
            e.sprite.box[2] = int16_t(s.x + s.w);
            e.sprite.box[3] = int16_t(s.y + s.h);
            e.sprite.table = s.table;
            // The id -1 gives -37, which becomes 219 as a byte.
            Bytes v = picture_values(s.w, s.h, uint8_t(s.id * 40 + 3));
            e.picture = fg_encode_picture(v.data(), s.w, s.h, 0);
            entries.push_back(std::move(e));
        }
        layers.push_back(std::move(entries));
    }
    return fg_write_chunk(layers);
}

void fg_seeds() {
    // Two configuration bytes go in front of each chunk. The five rows also give chunks of 1 to 5
    // layers.
    const uint8_t cfgs[][2] = {{0x00, 0}, {0x12, 1}, {0x49, 2}, {0x24, 3}, {0x80, 0xF0}};
    int i = 0;
    for (auto& c : cfgs) {
        Bytes seed{c[0], c[1]};
        Bytes chunk = fg_chunk(1 + i % 5, i);
        seed.insert(seed.end(), chunk.begin(), chunk.end());
        write_seed("fg", "layers" + std::to_string(i++), seed);
    }
}

// ---- Archives ----

L96Group small_group(const std::vector<Bytes>& frames, size_t first, int ticks, const Bytes& fg) {
    L96Group g;
    g.audio.assign(200, 128);
    std::vector<L96Chunk> chunks;
    // Stops early when the frames run out, so a group can hold fewer chunks than asked for, or
    // none at all if encoding failed.
    for (int t = 0; t < ticks && first + t < frames.size(); t++) {
        L96Chunk c;
        c.frame = frames[first + t];
        c.flags = t & 1;
        c.camera = {int32_t(t), 2, 3, 4, 5, 6, 7};
        chunks.push_back(std::move(c));
    }
    g.video = l96w_video(chunks);
    g.foreground = fg;
    return g;
}

// An archive of a few segments of every kind, joined by scene records and
// exits, with real (small) video and foreground layers.
L96Builder story(const std::vector<Bytes>& full, const std::vector<Bytes>& frames, int variant) {
    L96Builder b;
    b.name = "LEVEL01";
    b.exits = {"LEVEL02", "LEVEL00", "SUCCESS", "LOGOS"};
    demo_palette(b.palette.data());
    b.colour_map.assign(32768, 0);
    // The index packs 5 bits each of red, green and blue, and the shifts move each to the top of
    // its 8-bit channel. Index 0x7C00, full red, becomes 0xF80000 before the nearest palette
    // colour is looked up.
    for (size_t i = 0; i < b.colour_map.size(); i++) b.colour_map[i] = uint8_t(demo_nearest(b.palette.data(), uint32_t((i >> 10 & 31) << 19 | (i >> 5 & 31) << 11 | (i & 31) << 3)));
    // Only variants 1 and 3 carry a blend table, so the archives cover both a present and an
    // absent one.
    if (variant & 1) b.blend_tables.push_back(Bytes(8192, 0x42));
    Bytes fg = fg_chunk(5, variant);

    // 0: combat video with branches; 1: video; 2: HUD-only look segment;
    // 3: free look (prefetched); 4: type 5 target.
    L96Segment& s0 = b.add_segment(1);
    // The two groups take frames 0 to 4 and 5 to 9, so the whole encoder run plays in order from
    // its intra frame.
    for (int g = 0; g < 2; g++) s0.groups.push_back(small_group(full, size_t(g * 5), 5, fg));
    s0.rec.next = 1;
    // first_scene and scene_records select a run of b.scenes, filled at the end: 0 to 2 for this
    // segment, 3 and 4 for the third, 5 and 6 for the fourth.
    s0.rec.first_scene = 0;
    s0.rec.scene_records = 3;
    s0.rec.esc_target = 2;
    s0.rec.save_point = 1;
    // Each segment is finished before the next add_segment call. Keep it so: a reference held
    // across the call could dangle if the segment list grows and moves.
    L96Segment& s1 = b.add_segment(0);
    // Takes frames 2 to 6, so this group starts with an inter frame rather than the intra frame
    // that opens the run.
    s1.groups.push_back(small_group(frames, 2, 5, {}));
    s1.rec.next = 2;
    s1.rec.resume_point = uint8_t(variant & 1);
    L96Segment& s2 = b.add_segment(2);
    // The groups overlap, covering frames 0 to 4, 1 to 5 and 2 to 6, which stretches ten frames
    // over all the segments.
    for (int g = 0; g < 3; g++) s2.groups.push_back(small_group(frames, size_t(g), 5, {}));
    s2.rec.next = 3;
    s2.rec.first_scene = 3;
    s2.rec.scene_records = 2;
    s2.rec.look_frames = 5;
    L96Segment& s3 = b.add_segment(6);
    s3.rec.prefetched = 1;
    for (int g = 0; g < 3; g++) s3.groups.push_back(small_group(frames, size_t(g), 5, {}));
    s3.rec.next = -1;
    s3.rec.first_scene = 5;
    s3.rec.scene_records = 2;
    L96Segment& s4 = b.add_segment(5);
    s4.groups.push_back(small_group(frames, 4, 5, {}));
    // Variants 2 and 3 end with -3, the others with -2, so the seeds leave the archive in two
    // ways.
    s4.rec.next = int8_t(variant & 2 ? -3 : -2);

    L96Scene aim;
    aim.target = 4;
    aim.flags = 0x1 | 0x8;
    aim.left = 100, aim.top = 50, aim.right = 220, aim.bottom = 150;
    L96Scene random;
    random.target = 1;
    random.flags = 0x200;
    random.chance = 60;
    L96Scene actors;
    actors.target = -1;
    actors.flags = 0x80000020u;
    actors.actors[0] = 0;
    actors.actors[1] = 2;
    L96Scene look1;
    look1.target = 3;
    look1.flags = 0x80;
    // The left edge, 2400, is above the right edge, 100, while look2 runs from 600 to 900, so both
    // orders of the edges are covered.
    look1.left = 2400, look1.right = 100, look1.top = -200, look1.bottom = 200;
    // Copying keeps look1's flags, top and bottom; only the target and the side edges change.
    L96Scene look2 = look1;
    look2.target = 4;
    look2.left = 600, look2.right = 900;
    L96Scene pick1 = random;
    pick1.target = 4;
    // Both picks inherit the flags of the random record. The first keeps its chance of 60, and
    // this one gets 100.
    L96Scene pick2 = random;
    pick2.target = -4;
    pick2.chance = 100;
    // The order matters, because the segments above refer to these records by position. Inserting
    // one means changing their first_scene values.
    b.scenes = {aim, random, actors, look1, look2, pick1, pick2};
    return b;
}

// Gameplay tables for a story archive: three actor types (one that fires,
// one with a kill branch and pixel-exact hits), three linked actors, sound
// clips and picture groups of every kind; its first segment is a fight.
void add_game_tables(L96Builder& b, int variant) {
    // Three type records of 84 bytes, zero except where set. Bytes 32 to 51 hold the type's own
    // number, so the records can be told apart.
    for (int k = 0; k < 3; k++) {
        std::array<uint8_t, 84> t{};
        std::fill(t.begin() + 32, t.begin() + 52, uint8_t(k));
        t[1] = uint8_t(k == 2 ? 0xC1 : 0x42);
        t[2] = 30;
        t[3] = 10;
        t[5] = 2;
        t[6] = 0;
        t[7] = 1;
        t[26] = uint8_t(k == 0 ? 255 : 4);
        t[27] = 100;
        t[28] = 50;
        t[29] = 60;
        t[30] = 2;
        t[31] = uint8_t(1 + k);
        // Only the second type gets the value 1 here; the other two hold 0xff.
        t[52] = uint8_t(k == 1 ? 1 : 0xff);
        b.actor_types.push_back(t);
    }
    b.actor_flag = uint32_t(variant & 1);
    b.act_start = 3;
    for (int k = 0; k < 3; k++) {
        std::array<uint8_t, 40> a{};
        a[0] = a[1] = a[2] = uint8_t(k);
        // Actors 1 and 2 hold each other's number in this byte, while actor 0 holds 0.
        a[8] = uint8_t(k == 1 ? 2 : k == 2 ? 1 : 0);
        a[12] = uint8_t(k == 1 ? 1 : 0);
        b.actors.push_back(a);
    }
    for (int k = 0; k < 3; k++) {
        L96Sound snd;
        // The clips are 300, 400 and 500 bytes long, each filled with its own constant value.
        snd.data.assign(size_t(300 + 100 * k), uint8_t(128 + k));
        b.sounds.push_back(snd);
    }
    // Makes n pictures of one size, each placed so that its middle is at row 100: a height of 20
    // gives y = 90. The base colour goes up by one per picture.
    auto pics = [](int n, int w, int h) {
        std::vector<FgEntry> v;
        for (int i = 0; i < n; i++) {
            FgEntry e;
            e.sprite.width = int16_t(w);
            e.sprite.height = int16_t(h);
            e.sprite.y = int16_t(100 - h / 2);
            Bytes px = picture_values(w, h, uint8_t(60 + i));
            e.picture = fg_encode_picture(px.data(), w, h, 0);
            v.push_back(std::move(e));
        }
        return v;
    };
    b.pictures.push_back(fg_picture_group(0, 10, pics(4, 6, 6)));
    b.pictures.push_back(fg_picture_group(0, 30, pics(3, 20, 20)));
    b.pictures.push_back(fg_picture_group(1, 0, pics(12, 16, 8)));
    b.pictures.push_back(fg_picture_group(2, 0, pics(4, 9, 9)));
    // Variants 2 and 3 use the negative number -3 in place of 3, so both signs are read.
    b.pictures.push_back(fg_picture_group(int16_t(variant & 2 ? -3 : 3), 0, pics(4, 3, 3)));
    b.pictures.push_back(fg_picture_group(3, 0, pics(3, 12, 12)));
    // With a height of 1 the only row is also the middle one, which picture_values leaves empty,
    // so this picture is wholly transparent.
    b.pictures.push_back(fg_picture_group(4, 0, pics(1, 5, 1)));
    // Changes segments that story added, so the builder must already hold at least four.
    L96SegmentRecord& r = b.segments[0].rec;
    r.live_input = 1;
    r.fire_allowed = 1;
    r.weapon = uint8_t(variant & 2 ? 3 : 0);
    r.kill_delay = 2;
    r.row_base = 200;
    r.death_branch = 1;
    r.regen = {3, 5, 2};
    r.fov = 15360;
    // The values stay within 0 to 2, the positions of the three clips added above.
    r.hull_sounds = {0, 1, 2, 0, 1};
    b.segments[2].rec.hud_variant = 1;
    b.segments[2].rec.live_input = 1;
    b.segments[3].rec.hotspot_crosshair = 1;
}

void archive_seeds(const std::vector<Bytes>& full, const std::vector<Bytes>& frames) {
    std::string error;
    // Smallest archive: one segment of stub chunks.
    {
        L96Builder b;
        b.add_segment(0, 1).groups[0].audio.assign(100, 128);
        Bytes a = b.build(nullptr, &error);
        write_seed("l96", "one_segment", a);
        write_seed("scene", "one_segment", a);
    }
    // Bits 0 and 1 of the variant switch separate features, so four stories cover every
    // combination.
    for (int v = 0; v < 4; v++) {
        L96Builder b = story(full, frames, v);
        Bytes a = b.build(nullptr, &error);
        // A story that cannot be built is reported and skipped, and the others are still written.
        if (a.empty()) {
            std::fprintf(stderr, "fuzz_seeds: story %d: %s\n", v, error.c_str());
            continue;
        }
        std::string name = "story" + std::to_string(v);
        write_seed("l96", name, a);
        write_seed("scene", name, a);
        // Stories 0 and 1 are enough here: they differ in the blend table, which is colour data.
        if (v < 2) write_seed("sprites_load", name, a);
        // Four bytes go in front of the archive in each headless seed. The story number picks the
        // row, so there must be one row per story.
        const uint8_t prefixes[][4] = {{0x02, 0, 3, 40}, {0x06, 0, 0, 20}, {0x0A, 2, 1, 30}, {0x21, 3, 2, 10}};
        Bytes h(prefixes[v], prefixes[v] + 4);
        h.insert(h.end(), a.begin(), a.end());
        write_seed("headless", name, h);
        // Added only after the plain archive was built and written, since the same builder is then
        // built again with the tables.
        add_game_tables(b, v);
        Bytes game = b.build(nullptr, &error);
        if (game.empty()) continue;
        write_seed("game", name, game);
        Bytes hg(prefixes[v], prefixes[v] + 4);
        // Clears bit 2. Only story 1 has it set, so its 0x06 becomes 0x02 and the other prefixes
        // stay as they are.
        hg[0] &= uint8_t(~0x04);  // with the gameplay layer
        hg.insert(hg.end(), game.begin(), game.end());
        write_seed("headless", name + "_game", hg);
    }
    // Colour data with big and small tables, and counts beyond the limit.
    {
        L96Builder b;
        b.add_segment(0, 0);
        b.shade_tables.push_back(Bytes(131072, 0x21));
        b.blend_tables.push_back(Bytes(8192, 0x63));
        b.blend_tables.push_back(Bytes(8192, 0x07));
        write_seed("sprites_load", "tables", b.build(nullptr, &error));
        // Patched after the valid archive was written, so the second seed has the same data but
        // claims 7 shade tables where one is stored.
        b.patch_u8(L96H_SHADE_COUNT, 7);
        write_seed("sprites_load", "counts_over", b.build(nullptr, &error));
    }
}

// ---- Progress files and command lines ----

void save_seeds() {
    const std::string head =
        "; Brinefall progress (registry equivalent: HighestLevel, SavePoint, ACTNum, DifficultyLevel,\n"
        "; GraphicQuality, UseJoystick, FlipControl, Volume; [global] CurrentPilot = CurrentPlayer)\n";
    const std::string bob =
        "[pilot Bob]\nHighestLevel=3\nSavePoint=2\nACTNum=4\nDifficultyLevel=2\nGraphicQuality=1\n"
        "UseJoystick=1\nFlipControl=1\nVolume=200\nHud=2\n";
    // The first character is the save fuzzer's configuration byte. 0x21 picks the pilot "bob" and
    // the store step, so the section written as "Bob" must be found without regard to case.
    write_text("save", "bob", "\x21" + head + bob + "[global]\nCurrentPilot=Bob\n");
    // 0x60 picks "Player" and runs the store and set-current steps. A level of 21 and a volume of
    // 300 are out of range, and "Bob" and "bob" both have a section, which the listing must merge
    // into one name.
    write_text("save", "many", "\x60" + head + "[pilot Player]\nHighestLevel=21\nVolume=300\n[other]\nx=1\n" + bob +
                                   "[pilot a]\n[pilot B]\n[pilot c]\n[PILOT d]\n[pilot bob]\nSavePoint=7\n");
    write_text("save", "messy", std::string("\xe2") + "  [global]\r\nCurrentPilot=NAUTILOX  \r\n" +
                                    "[pilot NAUTILOX]\t\nHighestLevel= 5\nhighestlevel=6\nACTNum=-1\n" +
                                    std::string(300, 'x') + "\n;comment\n\n");
    // 0x7f over an empty file: the pilot "Bob" with the full 64-byte buffer, storing and naming
    // him but not deleting.
    write_text("save", "empty", "\x7f");
}

void look_script_seeds() {
    // One pose, several poses, pan without and with a number, a trailing semicolon, and a pose
    // followed by stray text. The seed names follow the order, so add new texts at the end to keep
    // them stable.
    const char* texts[] = {"10,20", "10,20,30;40,50;-7,900,-300", "pan", "pan:-12", "0,624,0;1248,-624,624;", "10,20 x"};
    int i = 0;
    for (const char* t : texts) write_text("look_script", "script" + std::to_string(i++), t);
}

void cli_seeds() {
    // Each text is one command line with its arguments separated by newlines. They include an
    // unusual number form, a trailing comma in a key list, out-of-range values, and repeated or
    // opposing switches.
    const char* const lines[] = {
        "--headless\n--level\nLEVEL01\n--count\n100\n--seed\n0x10",
        "--data\n/nonexistent-data\n--file\nLEVEL03.L96\n--segment\n2\n--chain\n--verbose",
        "--dump-frames\nout\n--every\n5\n--level\nLEVEL01\n--keys\nF2@10,ESC@20,SKIP@3,F5@9,",
        "--demo\n--headless\n--demo-loops\n2\n--max-deaths\n0\n--difficulty\n2",
        "--menu\n--hud\npixel\n--filter\nlinear\n--scale\n2\n--save\nnone\n--pilot\nBob",
        "--make-packs\nLEVEL01,LEVEL02\n--packs-on\ncpu\n--jobs\n2",
        "--level\nLEVEL00\n--highest\n99\n--save-point\n3\n--stop-level\nLEVEL02\n--look-script\npan:4",
        "--no-menu\n--av-check\n--no-smooth\n--one-level\n--auto-look\n--no-auto-look\n--hub-between-levels",
        "--bot\n--idle\n--spray\n--god\n--no-combat\n--combat-log\n--combat-log\n--fullscreen\n--choose-data",
    };
    int i = 0;
    for (const char* l : lines) write_text("cli", "line" + std::to_string(i++), l);
}

// ---- Launcher executables ----

void pe_seeds() {
    std::vector<uint32_t> rgb(7 * 5);
    // The step is small enough that no channel carries into the next: the last pixel is 34 times
    // 0x030507, or 0x66AAEE.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint32_t(i * 0x030507);
    std::vector<uint8_t> idx(9 * 3);
    // The indices run from 0 to 26 while the palette has four colours, so the 8-bit image also
    // refers to entries past its palette.
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = uint8_t(i);
    std::vector<uint32_t> pal = {0x000080, 0xFFFFFF, 0x102030, 0x405060};
    // ID 105 is the one the fuzzer loads even when it is not listed. The last two entries, a
    // bitmap with a name instead of a number and a resource of another type, test how the listing
    // picks its entries.
    std::vector<PeResource> res = {
        {2, 105, "", dib_24(7, 5, rgb.data())},
        {2, 110, "", dib_indexed(9, 3, 8, idx.data(), pal, 4, true)},
        {2, 121, "", dib_indexed(9, 3, 4, idx.data(), pal)},
        {2, 122, "", dib_indexed(9, 3, 1, idx.data(), pal, 2)},
        {2, 0, "NAMED", dib_24(1, 1, rgb.data())},
        {3, 1, "", Bytes(16, 7)},
    };
    write_seed("peres", "bitmaps32", pe_write(res));
    write_seed("peres", "bitmaps64", pe_write(res, {true}));
}

}  // namespace

// ---- Packs ----

// Packs whose frame hashes are those of a black frame (the fuzzer's frame
// A), behind the configuration byte: motion (0) and pre-rendered (1).
void pack_seeds() {
    const std::vector<uint32_t> black(FRAME_PIXELS, 0);
    // The pack fuzzer passes an all-black frame as frame A, so every stored hash must be that of a
    // black frame for its chunks to be reached.
    const uint32_t hash = smooth_frame_hash(black.data());
    for (int kind : {PACK_MOTION, PACK_PRERENDERED}) {
        PackBuilder b;
        b.kind = kind;
        // Must match the number of items given to each frame below: three motion records or two
        // pre-rendered payloads.
        b.per_frame = kind == PACK_MOTION ? 3 : 2;
        for (int s = 0; s < 3; s++) {
            PackSegment seg;
            if (s == 1) {  // a segment without in-betweens
                b.segments.push_back(seg);
                continue;
            }
            // The groups start at frames 0 and 5. Six frames are kept, so the first group has five
            // and the second has one.
            seg.group_first = {0, 5};
            for (int f = 0; f < 7; f++) {
                PackFrame pf;
                pf.hash = hash;
                if (kind == PACK_MOTION) {
                    std::vector<MotionRecord> recs(3);
                    for (int i = 0; i < 3; i++) recs[size_t(i)].fill(-i - f, f, i, -f, 60 * i);
                    if (f == 2)  // stored uncompressed
                        for (size_t k = 0; k < recs[0].bytes.size(); k++) recs[0].bytes[k] = uint8_t(k * 7919 >> 4);
                    pf.items = pack_motion_items(recs);
                } else {
                    // The fuzzer's decoder needs at least 4 bytes, takes the colour from the first
                    // three and mixes in those after the fourth. The second payload gives
                    // 0x070809, then 0x07080C after the exclusive or with 5.
                    pf.items = {{uint8_t(f), 2, 3, 4}, {9, 8, 7, 6, 5}};
                }
                if (f < 6) seg.frames.push_back(pf);
            }
            b.segments.push_back(seg);
        }
        // The bits above bit 0 are zero, so the fuzzer starts at segment 0 and goes on to segment
        // 1, the one without in-betweens.
        Bytes seed = {uint8_t(kind == PACK_MOTION ? 0 : 1)};
        Bytes pack = b.bytes();
        seed.insert(seed.end(), pack.begin(), pack.end());
        write_seed("pack", kind == PACK_MOTION ? "motion" : "prerendered", seed);
    }
}

// ---- Pack building ----

// A flow dump header with a few planes' worth of values (the fuzzer repeats
// them to the full size), and packs-page inputs.
void packgen_seeds() {
    Bytes flow(16);
    // Four 32-bit values in the machine's own byte order, starting with the width and height. The
    // eight floats that follow bring the seed to 48 bytes.
    const int32_t head[4] = {320, 200, 4, 1};
    std::memcpy(flow.data(), head, 16);
    for (float v : {0.5f, -0.25f, 3.0f, 0.75f, 1.0f, -40.0f, 0.125f, 255.0f}) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        flow.insert(flow.end(), b, b + 4);
    }
    flow[0] &= 0xFE;
    write_seed("flow", "uniform", flow);
    Bytes wide = flow;
    const int32_t w = 330;
    // Replaces only the first header value, so the width becomes 330 while the rest of the data
    // stays the same.
    std::memcpy(wide.data(), &w, 4);
    write_seed("flow", "wide", wide);
    // Twelve archives, then their twelve flags (the first, fourth and ninth have a pack), then
    // five pairs of menu keys and a typed character.
    Bytes page = {12, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0x10, 'a', 0x8, ' ', 0, 'm', 0, 'g', 0, 'A'};
    // Copied before either tail is added, because the fuzzer takes the last 8 bytes as the job
    // state.
    Bytes running = page;
    // The counters are scaled by the fuzzer: 50 becomes 50000 frames done and 100 becomes 1000 in
    // total, so the page is drawn with more done than there is to do.
    running.insert(running.end(), {1, 1, 1, 50, 100, 1, 1, 0});
    page.insert(page.end(), {3, 0, 1, 0, 0, 1, 0, 0});
    write_seed("packs_page", "failed", page);
    write_seed("packs_page", "running", running);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    g_root = argv[1];
    // Makes only the last folder of the path, so its parent must exist. It has to come before the
    // seed functions, which make their own folders inside it.
    mkdir(g_root.c_str(), 0755);
    cinepak_seeds();
    fg_seeds();
    // Archive video: full-size still frames for the first segment (so their
    // inter frames are small), then small moving ones (the decoder is made
    // anew when the size changes).
    std::vector<Bytes> full = encode(320, 200, CinepakEncOptions{.strips = 2}, 10, false, 0);
    std::vector<Bytes> frames = encode(64, 48, CinepakEncOptions{.strips = 2}, 10, false, 0);
    archive_seeds(full, frames);
    save_seeds();
    cli_seeds();
    look_script_seeds();
    pack_seeds();
    packgen_seeds();
    pe_seeds();
    std::printf("fuzz_seeds: wrote %d seeds into %s\n", g_written, g_root.c_str());
    // Fails only when not one seed was written; a partial failure shows only in the printed count.
    return g_written > 0 ? 0 : 1;
}
