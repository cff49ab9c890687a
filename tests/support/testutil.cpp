/*
 * Supports the test programs with headless SDL defaults set during static initialisation, scratch
 * and shared folders, whole-file reading and writing, tool lookup and a temporary choice of
 * renderer. File system errors go into an error_code and come back as an empty string, an empty
 * path or false, so callers have to check results. shared_dir relies on the text helpers to stamp
 * a finished folder, and need_tool falls back on on_path before it reports to GoogleTest. TempDir
 * and ForceRenderer undo their work in their destructors.
 */
#include "support/testutil.h"

#include "support/testutil_os.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace bft {

// SDL runs headless in every test program: no window on a display, audio
// consumed at the real rate by the dummy device. A caller's own choice wins.
[[maybe_unused]] static const bool headless_drivers = [] {
    // A variable that is set but empty also counts as the caller's choice, since getenv then
    // returns a non-null pointer.
    const auto set_default = [](const char* name, const char* value) {
        if (!std::getenv(name)) set_env(name, value);
    };
    set_default("SDL_VIDEO_DRIVER", "offscreen");
    set_default("SDL_AUDIO_DRIVER", "dummy");
    // The offscreen display is 1024 x 768, smaller than the 4x windows some
    // tests open: a large usable area keeps every window at its scale, and
    // the window-size tests set a display of their own.
    set_default("SDL_DISPLAY_USABLE_BOUNDS", "0,0,7680,4800");
    return true;
}();

TempDir::TempDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    std::random_device seed;
    std::mt19937 pick(seed());
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // A name already taken makes create_directory return false without an error, so another is
    // tried; a real error sets ec and ends the loop. Either way path stays empty if no folder was
    // made.
    for (int attempt = 0; attempt < 100 && !ec; attempt++) {
        std::string name = "bftest-";
        // The - 1 leaves out the string's closing NUL: 62 characters, indexes 0 to 61.
        for (int i = 0; i < 6; i++) name += kLetters[pick() % (sizeof kLetters - 1)];
        // Only the process that creates the folder owns it.
        if (fs::create_directory(base / name, ec)) {
            path = (base / name).string();
            fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, ec);
            return;
        }
    }
}

TempDir::~TempDir() {
    if (path.empty()) return;
    std::error_code ec;
    // Tests may make folders read-only; give write access back before removal.
    for (auto& e : std::filesystem::recursive_directory_iterator(path, ec))
        if (e.is_directory(ec)) std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    // The iterator visits what lies inside path but not path itself, so the top folder gets its
    // own call.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
}

std::string shared_dir(const std::string& name, const std::function<bool(const std::string&)>& make) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root = fs::path(BF_TEST_CACHE_DIR);
    fs::create_directories(root, ec);
    const fs::path dir = root / name;
    // The test program's size and time of linking name what made the folder.
    const std::string self = self_path();
    const auto size = fs::file_size(self, ec);
    if (self.empty() || ec) return "";
    const auto linked = fs::last_write_time(self, ec);
    if (ec) return "";
    // A size of 1000 and a time count of 5 give "1000 5\n"; a change in either makes the stamp
    // differ.
    const std::string key =
        std::to_string(size) + " " + std::to_string(linked.time_since_epoch().count()) + "\n";
    // Taken before the stamp is read and kept until return, so a process that waited finds the
    // finished folder and reuses it. The lock file lies beside dir, out of reach of the remove_all
    // below.
    const FileLock lock((root / (name + ".lock")).string());
    if (!lock.held()) return "";
    std::string result;
    // A missing stamp reads as "", which cannot equal key.
    if (read_text((dir / ".made-by").string()) == key) {
        result = dir.string();
    } else {
        fs::remove_all(dir, ec);
        const fs::path part = root / (name + ".part");
        fs::remove_all(part, ec);
        // The stamp is written only after make succeeds, and the rename comes last, so a half-made
        // folder never appears under the final name. Leftovers of an interrupted attempt stay in
        // the .part folder until the next call clears them.
        if (fs::create_directories(part, ec) && make(part.string()) && write_text((part / ".made-by").string(), key)) {
            fs::rename(part, dir, ec);
            if (!ec) result = dir.string();
        }
    }
    return result;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

bool write_text(const std::string& path, const std::string& text) {
    return write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A file that cannot be opened gives an empty vector, just like an empty file.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::string read_text(const std::string& path) {
    auto b = read_file(path);
    return std::string(b.begin(), b.end());
}

// Also false when the probe cannot be written.
bool folds_case(const std::string& dir) {
    const std::string probe = dir + "/.case-probe";
    if (!write_text(probe, "")) return false;
    const bool folds = file_exists(dir + "/.CASE-PROBE");
    std::error_code ec;
    std::filesystem::remove(probe, ec);
    return folds;
}

bool file_exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::string program_path() { return BF_PROGRAM; }

std::string on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string d;
    while (std::getline(dirs, d, path_list_separator())) {
        // An empty entry, as between the colons of "/usr/bin::/bin", stands for the current
        // folder.
        const std::string p = (d.empty() ? "." : d) + "/" + program_file(name);
        if (is_program(p)) return p;
    }
    return "";
}

namespace {

// A missing tool skips the current test, or fails it under CI.
void report_missing_tool(const std::string& name) {
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true") {
        ADD_FAILURE() << name << " is missing; scripts/setup.sh installs it";
        return;
    }
    // GTEST_SKIP returns from this function only, so need_tool still runs on and hands "" to the
    // test.
    GTEST_SKIP() << "needs " << name << ", which is not installed";
}

}  // namespace

std::string need_tool(const std::string& name, const std::vector<std::string>& paths) {
    for (const std::string& p : paths)
        if (is_program(p)) return p;
    std::string found = on_path(name);
    if (found.empty()) report_missing_tool(name);
    return found;
}

std::string renderer_test_name(const testing::TestParamInfo<const char*>& info) { return info.param; }

ForceRenderer::ForceRenderer(const char* name) {
    const char* vars[2] = {"SDL_RENDER_DRIVER", "SDL_FRAMEBUFFER_ACCELERATION"};
    for (int i = 0; i < 2; i++) {
        const char* v = std::getenv(vars[i]);
        // Copies the text, because a later change to the environment may invalidate getenv's
        // pointer; had tells an unset variable from an empty one.
        saved_[i] = Saved{vars[i], v != nullptr, v ? v : ""};
    }
    set_env("SDL_RENDER_DRIVER", name);
    if (std::string(name) == "software") set_env("SDL_FRAMEBUFFER_ACCELERATION", "0");
}

ForceRenderer::~ForceRenderer() {
    for (const Saved& s : saved_) {
        set_env(s.name, s.had ? s.value.c_str() : nullptr);
    }
}

}  // namespace bft
