// Decoder sizes found harmful by fuzzing.
#include <gtest/gtest.h>

#include "data/cinepak.h"

TEST(CinepakRegress, PictureSizeIsBounded) {
    // Frame headers carry 16-bit sizes; a damaged one must not make the
    // decoder reserve gigabytes.
    struct Case {
        int w, h, rc;
    };
    const Case cases[] = {{65532, 65532, -1}, {4100, 4, -1}, {4, 4100, -1}, {4096, 4096, 0}, {320, 200, 0}};
    for (const Case& c : cases) {
        CinepakDecoder d;
        EXPECT_EQ(cinepak_init(&d, c.w, c.h), c.rc) << c.w << "x" << c.h;
        if (c.rc == 0) EXPECT_EQ(d.width * d.height, c.w * c.h);
        else EXPECT_EQ(d.picture, nullptr);
        cinepak_free(&d);
    }
}
