// Keeping the pixels under a drawing: whatever is drawn inside the kept
// spans, in whatever order the spans grow, putting back gives the picture
// from before, and so does filling around the kept pixels.
#include <gtest/gtest.h>

#include <vector>

#include "data/frame_keep.h"

namespace {

struct Span {
    int y, a, b;
};

std::vector<uint32_t> picture(uint32_t salt) {
    std::vector<uint32_t> px(FRAME_PIXELS);
    for (int i = 0; i < FRAME_PIXELS; i++) px[size_t(i)] = uint32_t(i) * 2654435761u ^ salt;
    return px;
}

// Keeps each span and then draws over it, as a drawing layer does.
void keep_and_draw(FrameKeep* k, std::vector<uint32_t>& frame, const std::vector<Span>& spans) {
    uint32_t ink = 1;
    for (const Span& s : spans) {
        frame_keep_span(k, frame.data(), s.y, s.a, s.b);
        for (int x = std::max(s.a, 0); x < std::min(s.b, FRAME_W); x++)
            if (s.y >= 0 && s.y < FRAME_H) frame[size_t(s.y * FRAME_W + x)] = 0xAB000000u + ink++;
    }
}

TEST(FrameKeep, PutsBackWhatWasDrawnOver) {
    const struct {
        const char* what;
        std::vector<Span> spans;
    } cases[] = {
        {"nothing", {}},
        {"one span", {{10, 5, 40}}},
        {"the same span twice", {{10, 5, 40}, {10, 5, 40}}},
        {"a span inside an earlier one", {{10, 5, 40}, {10, 12, 20}}},
        {"widening left and right", {{10, 20, 30}, {10, 5, 25}, {10, 28, 60}}},
        {"a span apart from the earlier one", {{10, 5, 10}, {10, 100, 120}}},
        {"clipped at the edges", {{0, -20, 15}, {199, 300, 400}, {-1, 0, 10}, {200, 0, 10}}},
        {"many rows", {{3, 0, 320}, {150, 7, 9}, {80, 310, 320}, {3, 1, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint32_t> before = picture(7);
        std::vector<uint32_t> frame = before, kept(FRAME_PIXELS, 0);
        FrameKeep k;
        frame_keep_init(&k, kept.data());
        keep_and_draw(&k, frame, c.spans);
        EXPECT_EQ(frame_keep_empty(&k), c.spans.empty());

        std::vector<uint32_t> copy = frame;
        frame_keep_restore(&k, copy.data());
        EXPECT_EQ(copy, before);
        frame_keep_fill_around(&k, frame.data());
        EXPECT_EQ(kept, before);
        frame_keep_restore(&k, frame.data());
        EXPECT_EQ(frame, before);

        // After a reset the record keeps afresh.
        frame_keep_reset(&k);
        EXPECT_TRUE(frame_keep_empty(&k));
        const std::vector<uint32_t> second = picture(99);
        frame = second;
        keep_and_draw(&k, frame, {{50, 10, 20}});
        frame_keep_restore(&k, frame.data());
        EXPECT_EQ(frame, second);
    }
}

TEST(FrameKeep, WholeFrameAfterSpans) {
    const std::vector<uint32_t> before = picture(3);
    std::vector<uint32_t> frame = before, kept(FRAME_PIXELS, 0);
    FrameKeep k;
    frame_keep_init(&k, kept.data());
    keep_and_draw(&k, frame, {{20, 30, 40}, {21, 0, 5}});
    frame_keep_all(&k, frame.data());
    for (uint32_t& p : frame) p = ~p;
    frame_keep_rect(&k, frame.data(), 10, 10, 20, 20);  // already kept: nothing changes
    frame_keep_restore(&k, frame.data());
    EXPECT_EQ(frame, before);
}

}  // namespace
