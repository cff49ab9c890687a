// Parses the input as a command line (arguments separated by line feeds or
// zero bytes) and, when it is accepted, runs data folder discovery and the
// mode choice against a platform with no dialogs, an empty user folder and
// no game files; the same text also goes to the --keys parser whole.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/startup.h"
#include "fuzz_check.h"
#include "fuzz_support.h"

namespace {

constexpr size_t kMaxArgs = 64;

const char* user_dir() {
    static std::string dir = fuzz_temp_dir() + "/";
    return dir.c_str();
}
const char* base_dir() { return "/nonexistent-bf-fuzz/"; }
int choose_folder(const char*, char*, size_t) { return 0; }
void message(const char*, const char*) {}
void set_fullscreen(int) {}
int virtual_audio(int) { return 1; }
int desktop() { return 1; }

const StartupPlatform kPlatform = {user_dir,       base_dir,      choose_folder, message,
                                   set_fullscreen, virtual_audio, desktop};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    {
        ScriptedKey keys[MAX_SCRIPTED_KEYS + 1];
        int n = -1;
        std::string whole(text.c_str());  // up to the first zero byte
        options_parse_keys(whole.c_str(), keys, &n);
        FUZZ_CHECK(n <= MAX_SCRIPTED_KEYS);
    }

    std::vector<std::string> args{"brinefall"};
    size_t start = 0;
    for (size_t i = 0; i <= text.size() && args.size() < kMaxArgs; i++) {
        if (i == text.size() || text[i] == '\n' || text[i] == '\0') {
            args.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    AppOptions o;
    if (options_parse(int(args.size()), argv.data(), &o) != 0) return 0;
    FUZZ_CHECK(o.nkeys >= 0 && o.nkeys <= MAX_SCRIPTED_KEYS);
    int hl = options_highest_level(o);
    FUZZ_CHECK(hl >= -1 && hl <= 20);
    if (startup_check_av(o, kPlatform) != 0) return 0;
    // Only folders that cannot exist, so that no run looks at real files.
    if (o.data && std::strncmp(o.data, "/nonexistent", 12) != 0) o.data = "/nonexistent-bf-fuzz";
    static char dir[kDataDirCap];
    if (startup_find_data(o, kPlatform, dir, sizeof dir) != 0) return 0;
    FUZZ_CHECK(std::memchr(dir, 0, sizeof dir) != nullptr);
    RunChoice c;
    if (startup_choose_mode(o, dir, kPlatform, &c) == 0) {
        RunLimits lim = startup_limits(o, c);
        FUZZ_CHECK(lim.max_deaths >= 0 || o.max_deaths_given);
        FUZZ_CHECK(startup_run_name(c) != nullptr);
    }
    return 0;
}
