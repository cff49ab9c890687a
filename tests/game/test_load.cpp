// Loading the gameplay tables: every rejection rule, skipped picture groups,
// the one-type conversion, placement steps, sounds and the avoid flags; the
// records of a fresh Game.
#include <cstring>
#include <functional>

#include "game_fixture.h"
#include "support/testutil.h"

namespace {

using gfx::level;
using gfx::load;

// One way to spoil a good archive. The function gets the builder to patch and the layout of the
// undamaged archive, from which it takes table offsets.
struct Reject {
    const char* name;
    std::function<void(L96Builder&, const L96Layout&)> damage;
};

// Every case damages one thing and must make the load fail as a whole, yet leave a Game that can
// still be started, ticked and asked for its state.
TEST(GameLoad, DamagedTablesAreRejected) {
    // Lay the archive out once to learn where its tables are.
    L96Layout lay;
    ASSERT_FALSE(level().build(&lay).empty());
    // Captured by value in the cases below, to place tables just before, at or just past the end
    // of the file.
    const uint32_t size = uint32_t(lay.size);
    const Reject cases[] = {
        {"negative type count", [](L96Builder& b, const L96Layout&) { b.patch_u32(L96H_ACTOR_TYPE_COUNT, 0xFFFFFFFFu); }},
        {"negative actor count", [](L96Builder& b, const L96Layout&) { b.patch_u32(L96H_ACTOR_COUNT, 0x80000000u); }},
        {"type table past the end", [=](L96Builder& b, const L96Layout&) { b.patch_u32(L96H_ACTOR_TYPE_OFFSET, size - 10); }},
        {"type table offset past the end", [=](L96Builder& b, const L96Layout&) { b.patch_u32(L96H_ACTOR_TYPE_OFFSET, size + 1); }},
        {"actor table past the end", [=](L96Builder& b, const L96Layout&) { b.patch_u32(L96H_ACTOR_OFFSET, size - 39); }},
        {"too many actors", [](L96Builder& b, const L96Layout&) { b.patch_u32(L96H_ACTOR_COUNT, 100000); }},
        {"sound headers start past the end", [=](L96Builder& b, const L96Layout&) { b.patch_u32(L96H_SOUND_OFFSET, size); }},
        {"sound headers do not fit", [](L96Builder& b, const L96Layout&) { b.patch_u32(L96H_SOUND_COUNT, 1000000); }},
        {"sound payload past the end",
         [](L96Builder& b, const L96Layout& l) { b.patch_u32(l.sound_offset + 8, 0x7FFFFFFFu); }},
        {"picture header past the end", [=](L96Builder& b, const L96Layout&) { b.patch_u32(L96H_PICTURE_OFFSET, size - 8); }},
        {"picture payload past the end",
         [](L96Builder& b, const L96Layout& l) { b.patch_u32(l.picture_offset + 8, 0x7FFFFFF0u); }},
        {"more picture groups than the file holds", [](L96Builder& b, const L96Layout&) { b.patch_u32(L96H_PICTURE_COUNT, 5000); }},
        {"file cut inside the tables", [](L96Builder& b, const L96Layout& l) { b.truncate = l.actor_offset + 20; }},
    };
    for (const Reject& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh builder for each case, so no patch carries over. It is the same level that was
        // laid out above, so the offsets in lay still fit.
        L96Builder b = level();
        c.damage(b, lay);
        auto rig = load(b);
        ASSERT_NE(rig->game, nullptr);
        // The Game object exists although its load failed; only the return code reports the
        // damage.
        EXPECT_EQ(rig->load_rc, -1);
        // No tables: nothing runs and the state reports no actors.
        PlayerState st;
        game_fill_state(rig->game, &st);
        EXPECT_EQ(st.states, nullptr);
        EXPECT_EQ(st.count, 0);
        // Starting and ticking with an actor sprite must not reach for the actor tables that were
        // never loaded.
        gfx::start(*rig, 0);
        SpriteLayer l = gfx::layer_of({gfx::actor_sprite(0, 10, 10, 8, 8)});
        gfx::tick(*rig, l);
        EXPECT_EQ(game_stats(rig->game)->shots, 0);
    }
}

// Unlike a damaged table, a bad picture group does not fail the load: it is left out and the
// groups after it are still read. Good and bad groups are mixed so that both effects show.
TEST(GameLoad, MalformedPictureGroupsAreSkippedOneByOne) {
    L96Builder b = level();
    b.pictures.push_back(fg_picture_group(5, 0, gfx::pictures(1)));   // kind out of range
    b.pictures.push_back(fg_picture_group(-5, 0, gfx::pictures(1)));
    L96PictureGroup short_payload = fg_picture_group(2, 0, gfx::pictures(2));
    short_payload.count = 3;  // three entries promised, two there
    // Three entries of 88 bytes need 264 bytes and the payload has 263, one byte too few.
    short_payload.payload.resize(3 * 88 - 1);
    b.pictures.push_back(short_payload);
    L96PictureGroup many = fg_picture_group(2, 0, gfx::pictures(1));
    many.count = 65;
    // The payload is long enough for all 65 entries, so it is the count that gets this group
    // skipped.
    many.payload.resize(65 * 88);
    b.pictures.push_back(many);
    // Each group's value is its position, which shows later which 32 of the 40 were kept.
    for (int i = 0; i < 40; i++) b.pictures.push_back(fg_picture_group(1, int16_t(i), gfx::pictures(1)));
    // A negative kind within range is valid: -3 joins the weapon groups as kind 3 does, but with
    // its lines flag set.
    L96PictureGroup lines = fg_picture_group(-3, 0, gfx::pictures(3));
    b.pictures.push_back(lines);
    L96PictureGroup bad_data = fg_picture_group(2, 0, gfx::pictures(2));
    // Entries are 88 bytes, so 88 + 8 is the length field of the second one.
    std::memset(&bad_data.payload[88 + 8], 0xFF, 4);  // second picture's length past the payload
    b.pictures.push_back(bad_data);
    auto rig = load(b);
    ASSERT_EQ(rig->load_rc, 0);
    const Game* g = rig->game;
    EXPECT_EQ(g->groups[PK_HUD].size(), 32u) << "at most 32 groups of a kind";
    // Value 31 in the last slot means that the first 32 groups stay, in file order, and the later
    // ones are dropped.
    EXPECT_EQ(g->groups[PK_HUD][31]->value, 31);
    // Of the three groups of kind 2 only the last one is left. Its bad second picture costs just
    // that picture, whose data is null; code that draws from a group has to expect this.
    ASSERT_EQ(g->groups[PK_CROSSHAIR].size(), 1u);
    EXPECT_NE(g->groups[PK_CROSSHAIR][0]->sprites[0].data, nullptr);
    EXPECT_EQ(g->groups[PK_CROSSHAIR][0]->sprites[1].data, nullptr);
    ASSERT_EQ(g->groups[PK_WEAPON].size(), 2u);
    // Each placement step is half the one before: 16, 8, 4 add up to 16, 24, 28. The lines group
    // starts at 8, so 8, 4, 2 give 8, 12, 14.
    EXPECT_EQ(g->groups[PK_WEAPON][0]->steps, (std::vector<int>{0, 16, 24, 28}));
    EXPECT_EQ(g->groups[PK_WEAPON][1]->lines, 1);
    EXPECT_EQ(g->groups[PK_WEAPON][1]->steps, (std::vector<int>{0, 8, 12, 14}));
    EXPECT_EQ(g->groups[PK_EXPLOSION][0]->count, 3);
    EXPECT_EQ(g->groups[PK_EXPLOSION][0]->sprites[0].kind, SPRITE_KIND_OVER);
    EXPECT_EQ(g->groups[PK_EXPLOSION][0]->sprites[0].width, 12);
}

// With flag 0 the first two difficulties use the stored type minus half the type count, and the
// third the stored type itself: 7 - 10 / 2 = 2. With 3 types the half rounds down to 1, and 0 - 1
// wraps to 255, so a converted type can lie outside the table. Flag 1 leaves the types as stored.
TEST(GameLoad, OneTypeTablesSplitIntoDifficulties) {
    const struct {
        uint32_t flag;
        int types;
        uint8_t stored;
        std::array<uint8_t, 3> want;
    } cases[] = {
        {0, 10, 7, {2, 2, 7}},
        {0, 3, 0, {255, 255, 0}},  // 8-bit arithmetic: 0 - 1
        {1, 10, 7, {7, 7, 7}},
    };
    for (const auto& c : cases) {
        L96Builder b = level();
        b.actor_flag = c.flag;
        b.actor_types.assign(size_t(c.types), gfx::type());
        b.actors = {gfx::actor(c.stored)};
        auto rig = load(b);
        ASSERT_EQ(rig->load_rc, 0);
        const ActorDef& a = rig->game->actors[0];
        EXPECT_EQ(a.types[0], c.want[0]);
        EXPECT_EQ(a.types[1], c.want[1]);
        EXPECT_EQ(a.types[2], c.want[2]);
    }
}

TEST(GameLoad, SoundsActTypesAndAvoidFlags) {
    L96Builder b = level();
    b.act_start = 4;
    // Segment 1 is a dead end (type 0, next 0), segment 2 goes on.
    cfx::blank_segment(b, 0, 1, 0);
    cfx::blank_segment(b, 0, 1, 1);
    auto t_dead = gfx::type(), t_on = gfx::type(), t_none = gfx::type();
    // Type 0 branches to the dead end and type 1 to the segment that goes on, while type 2 sets no
    // branch. Only the first may be marked to avoid.
    t_dead[AT_KILL_BRANCH] = 1;
    t_on[AT_KILL_BRANCH] = 2;
    b.actor_types = {t_dead, t_on, t_none};
    auto rig = load(b);
    ASSERT_EQ(rig->load_rc, 0);
    const Game* g = rig->game;
    ASSERT_EQ(g->sound_count, 6);
    // Payload sizes of 100 to 105 bytes make each sound recognisable by its size alone, which
    // other tests use to tell what was played.
    for (int k = 0; k < 6; k++) EXPECT_EQ(g->sounds[size_t(k)].size, 100u + k);
    EXPECT_EQ(g->type_avoid, (std::vector<uint8_t>{1, 0, 0}));
    EXPECT_EQ(g->act_start, 4);
    EXPECT_STREQ(g->archive_name, "LEVELT");
    // The reset gives the archive's ACT charges.
    gfx::start(*rig, 0);
    EXPECT_EQ(game_act_ammo(g), 4);
}

// Nothing is loaded here: the records must already have usable defaults straight after game_new.
TEST(GameLoad, FreshGameRecords) {
    GameConfig cfg;
    cfg.difficulty = 7;
    Game* g = game_new(cfg);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->config.difficulty, 0) << "difficulties above 2 are normal";
    bft::TempDir dir;
    // The statistics go to a FILE, so they are written to a temporary one, closed to flush them,
    // and read back as text.
    FILE* f = std::fopen((dir / "stats").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    game_print_stats(g, f);
    std::fclose(f);
    EXPECT_EQ(bft::read_text(dir / "stats"),
                 "stats: kills 0 (ACT 0), shots 0, hits 0, ACT fired 0, enemy shots 0, damage taken 0 (0.0 bars), "
                 "deaths 0, heat lockouts 0, sfx 0\n");
    PlayerState st;
    game_fill_state(g, &st);
    // A full hull and an aim at the centre of the 320 x 200 frame.
    EXPECT_EQ(st.hull, 10000);
    EXPECT_EQ(st.aim_x, 160);
    EXPECT_EQ(st.aim_y, 100);
    EXPECT_EQ(st.states, nullptr);
    // No weapon is selected before a level has started.
    EXPECT_EQ(game_weapon(g), -1);
    int branch = 0;
    EXPECT_EQ(game_take_branch(g, &branch), 0);
    game_free(g);
    // Freeing a null Game must do nothing, so cleanup code can call it after a failed game_new.
    game_free(nullptr);
}

}  // namespace
