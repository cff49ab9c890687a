#include "support/testutil.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace bft {

// SDL runs headless in every test program: no window on a display, audio
// consumed at the real rate by the dummy device. A caller's own choice wins.
[[maybe_unused]] static const bool headless_drivers = [] {
    setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    // The offscreen display is 1024 x 768, smaller than the 4x windows some
    // tests open: a large usable area keeps every window at its scale, and
    // the window-size tests set a display of their own.
    setenv("SDL_DISPLAY_USABLE_BOUNDS", "0,0,7680,4800", 0);
    return true;
}();

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "bftest-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (mkdtemp(buf.data())) path = buf.data();
}

TempDir::~TempDir() {
    if (path.empty()) return;
    std::error_code ec;
    // Tests may make folders read-only; give write access back before removal.
    for (auto& e : std::filesystem::recursive_directory_iterator(path, ec))
        if (e.is_directory(ec)) std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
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
    struct stat self {};
    if (stat("/proc/self/exe", &self) != 0) return "";
    const std::string key = std::to_string(self.st_size) + " " + std::to_string(self.st_mtim.tv_sec) + "." +
                            std::to_string(self.st_mtim.tv_nsec) + "\n";
    const std::string lock_path = (root / (name + ".lock")).string();
    const int lock = open(lock_path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        if (lock >= 0) close(lock);
        return "";
    }
    std::string result;
    if (read_text((dir / ".made-by").string()) == key) {
        result = dir.string();
    } else {
        fs::remove_all(dir, ec);
        const fs::path part = root / (name + ".part");
        fs::remove_all(part, ec);
        if (fs::create_directories(part, ec) && make(part.string()) && write_text((part / ".made-by").string(), key)) {
            fs::rename(part, dir, ec);
            if (!ec) result = dir.string();
        }
    }
    flock(lock, LOCK_UN);
    close(lock);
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

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::string read_text(const std::string& path) {
    auto b = read_file(path);
    return std::string(b.begin(), b.end());
}

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

static void drain(int fd, std::string& into) {
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) into.append(buf, static_cast<size_t>(n));
}

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env, const std::string& cwd) {
    RunResult r;
    int out[2], err[2];
    if (pipe(out) || pipe(err)) return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]); close(out[1]); close(err[0]); close(err[1]);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        for (auto& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (auto& p : fds) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP))) continue;
            std::string& into = (p.fd == out[0]) ? r.out : r.err;
            size_t before = into.size();
            drain(p.fd, into);
            if (into.size() == before) { close(p.fd); p.fd = -1; --open_fds; }
        }
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

std::string program_path() { return BF_PROGRAM; }

std::string on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string d;
    while (std::getline(dirs, d, ':')) {
        const std::string p = (d.empty() ? "." : d) + "/" + name;
        if (access(p.c_str(), X_OK) == 0) return p;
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
    GTEST_SKIP() << "needs " << name << ", which is not installed";
}

}  // namespace

std::string need_tool(const std::string& name, const std::vector<std::string>& paths) {
    for (const std::string& p : paths)
        if (access(p.c_str(), X_OK) == 0) return p;
    std::string found = on_path(name);
    if (found.empty()) report_missing_tool(name);
    return found;
}

std::string renderer_test_name(const testing::TestParamInfo<const char*>& info) { return info.param; }

ForceRenderer::ForceRenderer(const char* name) {
    const char* vars[2] = {"SDL_RENDER_DRIVER", "SDL_FRAMEBUFFER_ACCELERATION"};
    for (int i = 0; i < 2; i++) {
        const char* v = std::getenv(vars[i]);
        saved_[i] = Saved{vars[i], v != nullptr, v ? v : ""};
    }
    setenv("SDL_RENDER_DRIVER", name, 1);
    if (std::string(name) == "software") setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
}

ForceRenderer::~ForceRenderer() {
    for (const Saved& s : saved_) {
        if (s.had) setenv(s.name, s.value.c_str(), 1);
        else unsetenv(s.name);
    }
}

}  // namespace bft
