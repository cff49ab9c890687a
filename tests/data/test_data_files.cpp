// The data-file finder: which folders each kind of file is looked for in, in
// which order, and letter case.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/data_files.h"
#include "support/testutil.h"

namespace {

// Creates each relative file (and its folder) under dir.
void make_files(const bft::TempDir& dir, const std::vector<std::string>& files) {
    // Only the text before the first slash becomes a folder, so a name may have one folder level
    // at most. Two files may share a folder, as create_directory accepts one that already exists.
    for (const std::string& rel : files) {
        size_t slash = rel.find('/');
        if (slash != std::string::npos) std::filesystem::create_directory(dir / rel.substr(0, slash));
        ASSERT_TRUE(bft::write_text(dir / rel, "x"));
    }
}

// Where two files match, the row fixes the order: LOGOS.L96 in the data folder itself beats
// cd1/LOGOS.L96, and for packs cd4 beats smooth. Rows with an empty result use folders outside
// that kind's search, such as cd5 for discs or cd2 for DATA_FIRST_DISC.
TEST(DataFiles, EachKindIsFoundInItsFoldersFirstMatchWins) {
    const struct {
        std::vector<std::string> files;
        const char* name;
        DataPlaces where;
        const char* found;  // relative path, "" for none
    } cases[] = {
        {{"LOGOS.L96"}, "LOGOS.L96", DATA_DISCS, "LOGOS.L96"},
        {{"cd3/LEVEL02.L96"}, "LEVEL02.L96", DATA_DISCS, "cd3/LEVEL02.L96"},
        {{"CD4/LEVEL02.L96"}, "LEVEL02.L96", DATA_DISCS, "CD4/LEVEL02.L96"},
        {{"cd2/logos.l96"}, "LOGOS.L96", DATA_DISCS, "cd2/logos.l96"},
        {{"cd1/LOGOS.L96", "LOGOS.L96"}, "LOGOS.L96", DATA_DISCS, "LOGOS.L96"},
        {{"cd5/LOGOS.L96", "sub/LOGOS.L96"}, "LOGOS.L96", DATA_DISCS, ""},
        {{"smooth/LOGOS.M60"}, "LOGOS.M60", DATA_DISCS, ""},
        {{"BF.EXE"}, "BF.EXE", DATA_FIRST_DISC, "BF.EXE"},
        {{"CD1/Bf.Exe"}, "BF.EXE", DATA_FIRST_DISC, "CD1/Bf.Exe"},
        {{"cd2/BF.EXE"}, "BF.EXE", DATA_FIRST_DISC, ""},
        {{"smooth/LOGOS.M60"}, "LOGOS.M60", DATA_PACKS, "smooth/LOGOS.M60"},
        {{"smooth/LOGOS.M60", "cd4/LOGOS.M60"}, "LOGOS.M60", DATA_PACKS, "cd4/LOGOS.M60"},
        {{"CD2/LOGOS.S60"}, "LOGOS.S60", DATA_PACKS, "CD2/LOGOS.S60"},
    };
    for (const auto& c : cases) {
        bft::TempDir d;
        make_files(d, c.files);
        char out[1200] = {};
        int found = data_find_file(d.path.c_str(), c.name, c.where, out, sizeof out);
        SCOPED_TRACE(std::string(c.name) + " in " + c.files[0]);
        EXPECT_EQ(found, *c.found ? 1 : 0);
        if (*c.found && bft::folds_case(d.path)) {
            // The name asked for is as good as the name on the disk.
            EXPECT_TRUE(std::filesystem::equivalent(out, d / c.found)) << out;
        } else if (*c.found) {
            // Where letter case counts, the result must carry the spelling on the disk: asking for
            // LOGOS.L96 when cd2/logos.l96 exists gives a path ending in cd2/logos.l96.
            EXPECT_EQ(std::string(out), d / c.found);
        }
    }
}

TEST(DataFiles, TooSmallAnOutputOrNoNameFindsNothing) {
    bft::TempDir d;
    make_files(d, {"LOGOS.L96"});
    // LOGOS.L96 takes ten bytes with its terminator, so eight cannot hold even the bare name, and
    // the finder must return 0 rather than report a cut path.
    char small[8] = {};
    EXPECT_EQ(data_find_file(d.path.c_str(), "LOGOS.L96", DATA_DISCS, small, sizeof small), 0);
    char out[1200] = {};
    EXPECT_EQ(data_find_file(d.path.c_str(), nullptr, DATA_DISCS, out, sizeof out), 0);
    EXPECT_EQ(data_find_file((d / "missing").c_str(), "LOGOS.L96", DATA_DISCS, out, sizeof out), 0);
}

}  // namespace
