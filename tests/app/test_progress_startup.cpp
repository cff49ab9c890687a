// The progress record at start-up: loaded after every check, changed by the
// options, stored at once for named chain runs, never written otherwise.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "support/testutil.h"

namespace {

const char* kHeader =
    "; Brinefall progress (registry equivalent: HighestLevel, SavePoint, ACTNum, DifficultyLevel,\n"
    "; GraphicQuality, UseJoystick, FlipControl, Volume; [global] CurrentPilot = CurrentPlayer)\n";

struct Env {
    bft::TempDir home;
    bft::TempDir data;
    Env() { bft::write_text(data / "LOGOS.L96", ""); }  // enough for discovery, not a valid archive
    bft::RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--data", data.path});
        return bft::run(bft::program_path(), args,
                        {"HOME=" + home.path, "XDG_DATA_HOME=" + home.path + "/share"});
    }
};

TEST(ProgressStartup, NamedChainRunStoresTheRecordExactly) {
    Env e;
    std::string save = e.home / "p.ini";
    auto r = e.run({"--headless", "--level", "LEVEL01", "--save", save, "--pilot", "Ann", "--highest", "99",
                    "--save-point", "4", "--difficulty", "2"});
    // The archive is not a real one, so the run itself fails after the store.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(bft::read_text(save),
              std::string(kHeader) +
                  "[pilot Ann]\nHighestLevel=20\nSavePoint=4\nACTNum=5\nDifficultyLevel=2\nGraphicQuality=2\n"
                  "UseJoystick=0\nFlipControl=0\nVolume=128\nHud=1\n");
    EXPECT_NE(r.err.find("pilot Ann: HighestLevel 20 SavePoint 4 ACTNum 5 DifficultyLevel 2 (" + save + ")\n"),
              std::string::npos)
        << r.err;
}

TEST(ProgressStartup, RunsThatMustNotWrite) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"save none", {"--headless", "--level", "LEVEL01", "--save", "none", "--highest", "3"}},
        {"single segment", {"--headless", "--file", "LEVEL01.L96", "--highest", "3"}},
        {"usage error", {"--headless", "--level", "LEVEL01", "--highest", "3", "--scale", "0"}},
    };
    for (const auto& c : cases) {
        Env e;
        std::string save = e.home / "p.ini";
        auto args = c.args;
        if (std::find(args.begin(), args.end(), "none") == args.end()) args.insert(args.end(), {"--save", save});
        auto r = e.run(args);
        EXPECT_FALSE(bft::file_exists(save)) << c.what;
        if (std::string(c.what) == "save none") {
            EXPECT_NE(r.err.find("(not saved)"), std::string::npos) << r.err;
        }
    }
}

TEST(ProgressStartup, UnwritableFileWarnsAndGoesOn) {
    Env e;
    std::string save = e.home / "dir.ini";
    std::string tmp = save + ".tmp";
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);  // the temporary file cannot be created
    auto r = e.run({"--headless", "--level", "LEVEL01", "--save", save});
    // The warning line, and right after it the save module's reason.
    const std::string told = "warning: cannot write " + save + "\n" +
                             "save: cannot write the progress file " + save + " (cannot create " + tmp +
                             ": Is a directory); it is left as it was\n";
    EXPECT_NE(r.err.find(told), std::string::npos) << r.err;
    const std::string reason = told.substr(told.find("save: "));
    EXPECT_EQ(r.err.find(reason), r.err.rfind(reason)) << r.err;  // said once
}

}  // namespace
