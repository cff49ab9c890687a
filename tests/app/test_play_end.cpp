// The end of a paced play: the last tick is shown, the chain ends and the
// queued audio plays out, whatever the audio clock's rounding, whatever SDL
// holds back for resampling, and whatever pauses and focus changes come in
// the last ticks.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/play_fixture.h"

namespace {

using pfx::PlayFixture;

// What happens near the end, counted in ticks stepped.
enum class Near { nothing, focus_lost_then_click, f3_then_key, focus_lost_after_last_tick };

struct EndCase {
    const char* name;
    int segment0, segment1;  // groups; segment1 0 = a single segment
    int skip_at;             // scripted ENTER at this tick, or -1
    int64_t ticks;           // ticks shown
    Near near;
};

class PlayEnd : public PlayFixture {
protected:
    // A chain run of two segments leaving through the exit "SUCCESS": segment
    // 0 of `first` groups, then segment 1 of `second` groups.
    void start_chain(int first, int second) {
        L96Builder b = cfx::archive("ENDT", {"SUCCESS"});
        cfx::video_segment(b, 0, first, 1, pfx::kVideoColour);
        cfx::video_segment(b, 0, second, -1, pfx::kVideoColour);
        ASSERT_TRUE(cfx::write(b, dir.path, "ENDT"));
        ChainOptions o = options("ENDT");
        o.single = 0;
        ASSERT_EQ(play_init(&pl, o, 1, 0, 1), 0);
        started = true;
    }

    // Runs the play like the program does; before each call, `poke` may
    // send input. The number of calls until play_tick asked to end, or -1
    // when it did not within about 12 s.
    int run_with(const std::function<void(int call)>& poke) {
        for (int call = 1; call <= 3000; call++) {
            poke(call);
            if (play_tick(&pl) != 0) return call;
            plat_delay_ms(pl.ended ? 10 : pl.paced ? 2 : 1);
        }
        return -1;
    }

    // Plays the case to its end, with the pause or focus change it names
    // (resumed after about 80 ms), and checks how it ended.
    void play_case(const EndCase& c) {
        SCOPED_TRACE(c.name);
        app_state_reset();
        g_app.view.filter_cli = 0;
        if (c.skip_at >= 0) {
            g_app.script.keys[0] = {c.skip_at, KEY_SCRIPT_SKIP};
            g_app.script.nkeys = 1;
        }
        if (c.segment1 > 0)
            start_chain(c.segment0, c.segment1);
        else
            start(c.segment0, 0, 1);
        if (HasFatalFailure()) return;

        bool sent = false, paused_seen = false;
        int paused_calls = 0;
        auto poke = [&](int) {
            if (pl.paused) {
                paused_seen = true;
                if (++paused_calls == 40) {
                    if (c.near == Near::f3_then_key)
                        plat_debug_key(PlatTestKey::space, false, false);
                    else
                        plat_debug_mouse_button(1, true), plat_debug_mouse_button(1, false);
                }
                return;
            }
            if (sent) return;
            switch (c.near) {
            case Near::nothing: break;
            case Near::focus_lost_then_click:
                if (pl.ticks >= c.ticks - 1) plat_debug_focus_lost(), sent = true;
                break;
            case Near::f3_then_key:
                if (pl.ticks >= c.ticks - 2) plat_debug_key(PlatTestKey::f3, false, false), sent = true;
                break;
            case Near::focus_lost_after_last_tick:
                if (pl.ticks >= c.ticks) plat_debug_focus_lost(), sent = true;
                break;
            }
        };
        const int calls = run_with(poke);
        EXPECT_GT(calls, 0) << "the play did not end";
        EXPECT_EQ(pl.ended, 1);
        EXPECT_EQ(pl.ticks, c.ticks);
        EXPECT_EQ(pl.paused, 0);
        EXPECT_EQ(paused_seen, c.near == Near::focus_lost_then_click || c.near == Near::f3_then_key);
        // The end came from the drain seeing an empty queue, not from its
        // 300-call limit: the last sound was heard to its end.
        EXPECT_LT(pl.drain_calls, 300);
        EXPECT_EQ(plat_audio_queued(), 0);
        EXPECT_EQ(finish(), 0);
    }
};

// A multiple of three groups: the audio clock would reach the end of the
// last tick only to the millisecond, and SDL keeps the last input frames back
// for resampling until a flush.
TEST_F(PlayEnd, ThreeGroupsEndWithOrWithoutAPauseInTheLastTick) {
    const EndCase cases[] = {
        {"three groups", 3, 0, -1, 15, Near::nothing},
        {"three groups, focus lost one tick before the end, click", 3, 0, -1, 15, Near::focus_lost_then_click},
    };
    for (const EndCase& c : cases) play_case(c);
}

// A jump at tick 1 restarts the clock at 66 ms (rounded down); one group
// later the rounded clock would stop at 399 ms, short of the 400 ms the end
// step waits for.
TEST_F(PlayEnd, AJumpThenOneGroupToSuccessEndsWhateverComesInTheLastTicks) {
    const EndCase cases[] = {
        {"skip at tick 1, then one group to SUCCESS", 12, 1, 1, 6, Near::nothing},
        {"skip at tick 1, F3 two ticks before the end, key", 12, 1, 1, 6, Near::f3_then_key},
        {"skip at tick 1, focus lost after the last tick", 12, 1, 1, 6, Near::focus_lost_after_last_tick},
    };
    for (const EndCase& c : cases) play_case(c);
}

}  // namespace
