// The progress file survives a program that dies while rewriting it: the
// rewrite goes to "<path>.tmp" first, so a crash leaves at worst a stale,
// truncated temporary file next to the intact previous file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "progress/save.h"
#include "support/testutil.h"

namespace {

const std::string kPrevious =
    "; Brinefall progress (registry equivalent: HighestLevel, SavePoint, ACTNum, DifficultyLevel,\n"
    "; GraphicQuality, UseJoystick, FlipControl, Volume; [global] CurrentPilot = CurrentPlayer)\n"
    "[pilot Ann]\nHighestLevel=4\nSavePoint=1\nACTNum=6\nDifficultyLevel=0\nGraphicQuality=1\n"
    "UseJoystick=0\nFlipControl=0\nVolume=90\nHud=0\n"
    "[global]\nCurrentPilot=Bob\n"
    "[pilot Bob]\nHighestLevel=7\nSavePoint=3\nACTNum=2\nDifficultyLevel=2\nGraphicQuality=0\n"
    "UseJoystick=1\nFlipControl=1\nVolume=200\nHud=2\n";

// The previous contents read back in full: both pilots and the current one.
void expect_previous(const std::string& path) {
    Progress bob;
    save_load(&bob, path.c_str(), "Bob");
    EXPECT_EQ(bob.HighestLevel, 7);
    EXPECT_EQ(bob.SavePoint, 3);
    EXPECT_EQ(bob.ACTNum, 2);
    EXPECT_EQ(bob.Volume, 200);
    EXPECT_EQ(bob.Hud, 2);
    Progress ann;
    save_load(&ann, path.c_str(), "Ann");
    EXPECT_EQ(ann.HighestLevel, 4);
    EXPECT_EQ(ann.Volume, 90);
    char names[12][SAVE_PILOT_MAX];
    ASSERT_EQ(save_list_pilots(path.c_str(), names, 12), 2);
    EXPECT_STREQ(names[0], "Ann");
    EXPECT_STREQ(names[1], "Bob");
    char current[64];
    EXPECT_EQ(save_get_current(path.c_str(), current, sizeof current), 3);
    EXPECT_STREQ(current, "Bob");
}

// Stores Bob's next save point in a child process that the system kills
// (file size limit, SIGXFSZ) once `limit` bytes of the temporary file are
// written: a crash in the middle of the rewrite.
int store_and_die(const std::string& path, rlim_t limit) {
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_DFL);
        struct rlimit rl = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        Progress p;
        save_load(&p, path.c_str(), "Bob");
        p.SavePoint = 9;
        save_store(&p);
        _exit(0);  // not reached when the write is cut off
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

}  // namespace

TEST(SaveCrash, KilledWhileWritingTheTemporaryFileKeepsThePreviousFile) {
    // Cut off inside the header lines, inside the kept sections, and just
    // before the new section is complete.
    for (rlim_t limit : {rlim_t(0), rlim_t(40), rlim_t(300), rlim_t(kPrevious.size() - 20)}) {
        SCOPED_TRACE(limit);
        bft::TempDir d;
        const std::string path = d / "bf_save.ini";
        ASSERT_TRUE(bft::write_text(path, kPrevious));

        int status = store_and_die(path, limit);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the rewrite was expected to be cut off";
        EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        EXPECT_EQ(bft::read_text(path), kPrevious);
        ASSERT_TRUE(bft::file_exists(path + ".tmp"));
        EXPECT_LE(bft::read_file(path + ".tmp").size(), limit);
        expect_previous(path);
    }
}

TEST(SaveCrash, StaleTemporaryFileIsIgnoredAndReplaced) {
    // What a crash may leave behind: an empty temporary file, a half-written
    // one, or a complete one that was never renamed.
    const std::string stale[] = {
        "",
        "; Brinefall progress (registry equivalent: High",
        "; header\n[pilot Bob]\nHighestLevel=1\nSavePoint=0\n",
    };
    for (const std::string& tmp : stale) {
        SCOPED_TRACE(tmp);
        bft::TempDir d;
        const std::string path = d / "bf_save.ini";
        ASSERT_TRUE(bft::write_text(path, kPrevious));
        ASSERT_TRUE(bft::write_text(path + ".tmp", tmp));
        expect_previous(path);

        // The next rewrite goes through the same temporary name.
        Progress p;
        save_load(&p, path.c_str(), "Bob");
        p.SavePoint = 9;
        ASSERT_EQ(save_store(&p), 0);
        EXPECT_FALSE(bft::file_exists(path + ".tmp"));
        Progress q;
        save_load(&q, path.c_str(), "Bob");
        EXPECT_EQ(q.SavePoint, 9);
        EXPECT_EQ(q.HighestLevel, 7);
        Progress ann;
        save_load(&ann, path.c_str(), "Ann");
        EXPECT_EQ(ann.HighestLevel, 4);
        char current[64];
        save_get_current(path.c_str(), current, sizeof current);
        EXPECT_STREQ(current, "Bob");
    }
}

TEST(SaveCrash, TemporaryNameThatCannotBeWrittenFailsAndKeepsTheFile) {
    // A folder where the temporary file should go: every rewrite fails and
    // the previous file stays as it was.
    bft::TempDir d;
    const std::string path = d / "bf_save.ini";
    ASSERT_TRUE(bft::write_text(path, kPrevious));
    ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0755), 0);
    Progress p;
    save_load(&p, path.c_str(), "Bob");
    p.SavePoint = 9;
    EXPECT_EQ(save_store(&p), -1);
    EXPECT_EQ(save_delete_pilot(path.c_str(), "Ann"), -1);
    EXPECT_EQ(save_set_current(path.c_str(), "Ann"), -1);
    EXPECT_EQ(bft::read_text(path), kPrevious);
    expect_previous(path);
}
