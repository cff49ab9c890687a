// Progress files found damaged by fuzzing, kept as fixtures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "progress/save.h"
#include "support/testutil.h"

namespace {

std::string fixture(const std::string& name) { return std::string(BF_SOURCE_DIR) + "/tests/progress/fixtures/" + name; }

std::vector<std::string> list(const std::string& path) {
    char names[12][SAVE_PILOT_MAX];
    int n = save_list_pilots(path.c_str(), names, 12);
    return std::vector<std::string>(names, names + n);
}

}  // namespace

TEST(SaveRegress, PilotHeaderWithZeroBytesIsNotListedAsAnotherPilot) {
    // The file holds "[pilot Player<zero bytes ...>]" and "[pilot Bob]". The
    // first name cannot be shown, chosen or deleted, so it is not listed; in
    // particular not as a second "Player" once Player stores a section.
    bft::TempDir d;
    const std::string path = d / "bf_save.ini";
    ASSERT_TRUE(bft::write_file(path, bft::read_file(fixture("pilot_name_with_zero_bytes.ini"))));
    EXPECT_EQ(list(path), std::vector<std::string>{"Bob"});

    Progress p;
    save_load(&p, path.c_str(), "Player");
    p.SavePoint = 4;
    ASSERT_EQ(save_store(&p), 0);
    EXPECT_EQ(list(path), (std::vector<std::string>{"Bob", "Player"}));
    Progress q;
    save_load(&q, path.c_str(), "Player");
    EXPECT_EQ(q.SavePoint, 4);
}
