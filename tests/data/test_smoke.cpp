/*
 * Runs the program with --bogus and expects exit status 2.
 */
#include <gtest/gtest.h>

#include "support/testutil.h"

TEST(Smoke, ProgramRuns) {
    auto r = bft::run(bft::program_path(), {"--bogus"});
    EXPECT_EQ(r.status, 2);
}
