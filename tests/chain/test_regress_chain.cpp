// Archives found harmful by fuzzing whole headless runs, kept as fixtures.
#include <gtest/gtest.h>

#include <string>

#include "support/testutil.h"

namespace {

std::string fixture(const std::string& name) { return std::string(BF_SOURCE_DIR) + "/tests/chain/fixtures/" + name; }

}  // namespace

TEST(ChainRegress, FrameHeaderClaimingAHugePictureFailsTheTick) {
    // The first frame's header says 65532 x 65532 pixels: making a decoder
    // for it would reserve 17 GB. The tick fails before anything is decoded.
    bft::TempDir d;
    ASSERT_TRUE(bft::write_file(d / "HUGEFRAME.L96", bft::read_file(fixture("HUGEFRAME.L96"))));
    bft::RunResult r = bft::run(BF_PROGRAM, {"--headless", "--data", d.path, "--file", "HUGEFRAME.L96", "--count", "10"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("ticks 0, wrote 0 frames"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("decode error"), std::string::npos) << r.err;
}
