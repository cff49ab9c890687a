// Helpers shared by the test programs: temporary folders, files and running
// the engine's binaries with an argument vector.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bft {

// A fresh folder under the system's temporary directory, removed with its
// contents when the object goes away.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// A folder that the test processes of one build of a test program share:
// the first to ask makes it with make(folder) while the others wait; a
// rebuilt test program makes it anew. The folder sits in the build tree and
// must be treated as read-only. Returns its path, or "" when make failed.
std::string shared_dir(const std::string& name, const std::function<bool(const std::string&)>& make);

// Sets the environment variable name of this process to value, or removes
// it when value is null.
void set_env(const char* name, const char* value);

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);
bool write_text(const std::string& path, const std::string& text);
std::vector<uint8_t> read_file(const std::string& path);
std::string read_text(const std::string& path);
bool file_exists(const std::string& path);
// True when the file system holding the folder dir finds a name in any case
// (Windows, and Wine over any file system): a file is then known by every
// spelling of its name, and two names that differ only in case are one.
bool folds_case(const std::string& dir);

struct RunResult {
    int status = -1;  // exit status, or 128 + signal when killed
    std::string out, err;
};

// Runs program with args (no shell); env entries "NAME=value" are added to
// the inherited environment; cwd empty keeps the current folder.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env = {}, const std::string& cwd = "");

// True when path names a program this process may run (on Windows, a file
// named *.exe).
bool is_program(const std::string& path);
// The file name of the program name: "ffmpeg.exe" for "ffmpeg" on Windows.
std::string program_file(const std::string& name);

// Path of the brinefall binary under test.
std::string program_path();

// Full path of an executable program on the search path; "" when there is none.
std::string on_path(const std::string& name);

// A tool that scripts/setup.sh installs (ffmpeg, ffprobe, ...), found on the
// search path or at one of the given paths. When it is missing the current
// test is skipped, or fails when CI is "true" (the setup ran there, so a
// missing tool is a broken machine, not a choice), and "" is returned: the
// caller returns at once. Call it only where the test truly runs the tool.
std::string need_tool(const std::string& name, const std::vector<std::string>& paths = {});

// The renderers whose pictures are read back: SDL's software renderer (the
// program's choice where the only OpenGL is a software rasteriser, as on the
// test machines) and its OpenGL renderer.
inline constexpr const char* kRenderers[] = {"software", "opengl"};
// Test names for a renderer parameter ("software", "opengl").
std::string renderer_test_name(const testing::TestParamInfo<const char*>& info);

// Names the renderer the next plat_init creates through SDL_RENDER_DRIVER,
// as a user would (with SDL's window framebuffer unaccelerated for the
// software renderer, as the program's own choice has it); both variables are
// restored when the object goes away.
class ForceRenderer {
public:
    explicit ForceRenderer(const char* name);
    ~ForceRenderer();
    ForceRenderer(const ForceRenderer&) = delete;
    ForceRenderer& operator=(const ForceRenderer&) = delete;

private:
    struct Saved {
        const char* name;
        bool had;
        std::string value;
    };
    Saved saved_[2];
};

}  // namespace bft
