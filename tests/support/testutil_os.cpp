// The test support's system calls: environment, running a program with its
// output captured, locking a file and finding programs. POSIX and Windows.
#include "support/testutil_os.h"

#include "support/testutil.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace bft {

#ifdef _WIN32
namespace {

// Converts UTF-8 to UTF-16 in two calls: the first has no output buffer and only measures, the
// second fills the string. Lengths are passed explicitly, so no terminator is counted. Empty input
// returns early because the API treats a length of zero as an error.
std::wstring wide(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// One argument quoted for a command line as the C runtime splits it:
// backslashes are literal except before a quote.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    // The program name goes in first, while the line is still empty, so only later arguments get a
    // space in front.
    if (!line.empty()) line += L' ';
    // A plain argument goes in as it is, backslashes included. An empty one has to be written as
    // "" or it would vanish from the split command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            slashes++;
            continue;
        }
        // A run of backslashes is held back until the next character shows how to write it. Before
        // a quote it is doubled, plus one to escape the quote: one backslash and a quote become
        // three backslashes and a quote. Before other characters it is copied unchanged.
        line.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
        slashes = 0;
        line += c;
    }
    // Backslashes at the end would stand before the closing quote and escape it, so they are
    // doubled too.
    line.append(2 * slashes, L'\\');
    line += L'"';
}

// The inherited environment with the "NAME=value" entries of env put in.
std::wstring environment_block(const std::vector<std::string>& env) {
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        // The block is a row of null-terminated strings ended by an empty one; each step skips one
        // string and its terminator.
        for (const wchar_t* e = block; *e; e += wcslen(e) + 1) entries.emplace_back(e);
        FreeEnvironmentStringsW(block);
    }
    for (const std::string& e : env) {
        const std::wstring w = wide(e);
        // The name keeps its '=', so "PATH=x" replaces "PATH=..." but leaves "PATHEXT=..." alone.
        // Entries of env need an '=' for this to work. The comparison ignores case, as Windows
        // does for variable names.
        const std::wstring name = w.substr(0, w.find(L'=') + 1);
        std::erase_if(entries, [&](const std::wstring& x) {
            return x.size() >= name.size() && _wcsnicmp(x.c_str(), name.c_str(), name.size()) == 0;
        });
        entries.push_back(w);
    }
    std::wstring block;
    for (const std::wstring& e : entries) block += e + L'\0';
    block += L'\0';
    return block;
}

// Reads from until the writer closes it, as text: the C runtime's "\r\n"
// line ends become "\n", as on POSIX.
void drain(HANDLE from, std::string& into) {
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(from, buf, sizeof buf, &n, nullptr) && n > 0) into.append(buf, n);
    // Line ends are converted in place once everything has been read, so a "\r\n" split between
    // two reads is still found. "a\r\nb" shrinks from four characters to three, and a lone '\r'
    // stays.
    size_t kept = 0;
    for (size_t i = 0; i < into.size(); i++)
        if (!(into[i] == '\r' && i + 1 < into.size() && into[i + 1] == '\n')) into[kept++] = into[i];
    into.resize(kept);
}

}  // namespace

// On Windows an empty value removes the variable, so null and "" have the same effect here.
void set_env(const char* name, const char* value) { _putenv_s(name, value ? value : ""); }

std::string self_path() {
    std::wstring buf(32768, L'\0');
    // The call returns the length without the terminator, or 0 on failure, which leaves the result
    // empty.
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
    buf.resize(n);
    return narrow(buf);
}

bool is_program(const std::string& path) {
    std::error_code ec;
    // The extension is compared without regard to case and needs a name in front of it, so ".exe"
    // alone is refused.
    const bool exe = path.size() > 4 && _stricmp(path.c_str() + path.size() - 4, ".exe") == 0;
    return exe && std::filesystem::is_regular_file(std::filesystem::u8path(path), ec);
}

char path_list_separator() { return ';'; }

std::string program_file(const std::string& name) { return name + ".exe"; }

FileLock::FileLock(const std::string& path) {
    // Sharing lets other processes open the file as well, so that they wait for the lock below
    // instead of failing to open it.
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    handle_ = h;
    OVERLAPPED at{};
    // Without a fail-immediately flag this waits until the current holder lets go. The range
    // starts at offset 0, and the destructor has to unlock the same range.
    held_ = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at) != 0;
}

FileLock::~FileLock() {
    if (!handle_) return;
    if (held_) {
        OVERLAPPED at{};
        UnlockFileEx(handle_, 0, MAXDWORD, MAXDWORD, &at);
    }
    CloseHandle(handle_);
}

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env, const std::string& cwd) {
    RunResult r;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_r, out_w, err_r, err_w;
    if (!CreatePipe(&out_r, &out_w, &inherit, 0)) return r;
    if (!CreatePipe(&err_r, &err_w, &inherit, 0)) {
        CloseHandle(out_r);
        CloseHandle(out_w);
        return r;
    }
    // Both pipe ends were created inheritable. The child needs only the write ends, so the read
    // ends are kept out of it.
    SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);
    // Standard input is the null device, so a child that reads it sees the end at once instead of
    // waiting.
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

    std::wstring line;
    append_quoted(line, wide(program));
    for (const std::string& a : args) append_quoted(line, wide(a));
    std::wstring block = environment_block(env);
    const std::wstring wcwd = wide(cwd);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out_w;
    si.hStdError = err_w;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets the mutable buffer of line and
    // not a constant string.
    const bool started = CreateProcessW(wide(program).c_str(), line.data(), nullptr, nullptr, TRUE,
                                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(),
                                        cwd.empty() ? nullptr : wcwd.c_str(), &si, &pi);
    // The parent's copies of the write ends must be closed before reading: while one is open,
    // drain would never see the end of the output.
    CloseHandle(out_w);
    CloseHandle(err_w);
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (started) {
        // Both pipes are read at the same time. Reading one after the other could deadlock, with
        // the child blocked on a full error pipe while the parent waits for its output.
        std::thread err_reader(drain, err_r, std::ref(r.err));
        drain(out_r, r.out);
        err_reader.join();
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        r.status = int(code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    } else {
        // The same status that the POSIX version gives when the program cannot be executed.
        r.status = 127;
    }
    CloseHandle(out_r);
    CloseHandle(err_r);
    return r;
}
#else
void set_env(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

std::string self_path() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

bool is_program(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

char path_list_separator() { return ':'; }

std::string program_file(const std::string& name) { return name; }

FileLock::FileLock(const std::string& path) {
    // The lock belongs to the open file, which a child would share. Closing it on exec keeps a
    // program started by run from holding the lock after this process has ended.
    const int fd = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (fd < 0) return;
    handle_ = reinterpret_cast<void*>(intptr_t(fd));
    held_ = flock(fd, LOCK_EX) == 0;
}

FileLock::~FileLock() {
    if (!handle_) return;
    const int fd = int(reinterpret_cast<intptr_t>(handle_));
    if (held_) flock(fd, LOCK_UN);
    close(fd);
}

namespace {

// Does a single read and adds what came. The caller recognises the end of the pipe by into not
// having grown, and a failed read looks the same.
void drain(int fd, std::string& into) {
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) into.append(buf, static_cast<size_t>(n));
}

}  // namespace

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env, const std::string& cwd) {
    RunResult r;
    int out[2], err[2];
    if (pipe(out) || pipe(err)) return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        // Descriptors 1 and 2 now refer to the pipes, so the original ends are no longer needed in
        // the child.
        close(out[0]); close(out[1]); close(err[0]); close(err[1]);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        // The folder changes before execv, so a relative program path is looked up from cwd.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        // putenv keeps the pointer rather than a copy; the strings of env stay alive in the child
        // until execv replaces it.
        for (auto& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, which would otherwise run or be written twice.
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (auto& p : fds) {
            // A pipe whose writer has closed may report POLLHUP without POLLIN, and it still has
            // to be read to notice the end.
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP))) continue;
            std::string& into = (p.fd == out[0]) ? r.out : r.err;
            size_t before = into.size();
            drain(p.fd, into);
            // poll ignores negative descriptors, so a finished pipe stays in the array without
            // waking the loop again.
            if (into.size() == before) { close(p.fd); p.fd = -1; --open_fds; }
        }
    }
    int st = 0;
    waitpid(pid, &st, 0);
    // Death by a signal is reported as shells do it: signal 9 gives 137.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}
#endif

}  // namespace bft
