// Programs started with an argument vector on POSIX systems: spawned
// directly (posix_spawn), never through a shell. The build compiles this file
// everywhere but on Windows.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_process.h"

extern char** environ;

int plat_rife_ships() { return 1; }

void plat_console_attach() {}

// The folders of PATH in order, an empty entry meaning the current folder,
// as posix_spawnp searches them.
bool child_found(const char* program) {
    const char* path = std::getenv("PATH");
    if (!program || !*program || !path) return false;
    const std::string all = path;
    size_t from = 0;
    for (;;) {
        const size_t colon = all.find(':', from);
        std::string dir = all.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        if (dir.empty()) dir = ".";
        const std::string file = dir + "/" + program;
        struct stat st{};
        if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) return false;
        from = colon + 1;
    }
}

namespace {

// Waits for pid; its exit status, or -1 when it did not exit normally.
int wait_exit(pid_t pid) {
    int st = 0;
    while (waitpid(pid, &st, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

int plat_run_program(const char* const* argv, const char* log_path, const char* env) {
    std::vector<char*> envp;
    const char* eq = env ? std::strchr(env, '=') : nullptr;
    const size_t name_len = eq ? size_t(eq - env) + 1 : 0;
    for (char** e = environ; e && *e; e++)
        if (!eq || std::strncmp(*e, env, name_len) != 0) envp.push_back(*e);
    if (eq) envp.push_back(const_cast<char*>(env));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    if (posix_spawn_file_actions_init(&fa) != 0) return -1;
    const char* out = log_path ? log_path : "/dev/null";
    posix_spawn_file_actions_addopen(&fa, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, const_cast<char* const*>(argv), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? wait_exit(pid) : -1;
}

struct PlatChild {
    pid_t pid = -1;
    int input = -1;  // write end of its standard input
};

namespace {

// Starts program with args; its standard input is stdin_fd, or /dev/null
// when stdin_fd is -1. The child's pid, or -1.
pid_t spawn_child(const char* program, const std::vector<std::string>& args, int stdin_fd, bool quiet) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    if (posix_spawn_file_actions_init(&fa) != 0) return -1;
    if (stdin_fd >= 0) posix_spawn_file_actions_adddup2(&fa, stdin_fd, 0);
    else posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (quiet) {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

}  // namespace

PlatChild* child_start(const char* program, const std::vector<std::string>& args, bool pipe_in, bool quiet) {
    PlatChild* c = new (std::nothrow) PlatChild;
    if (!c) return nullptr;
    int fds[2] = {-1, -1};
    if (pipe_in && pipe2(fds, O_CLOEXEC) != 0) {
        delete c;
        return nullptr;
    }
    c->pid = spawn_child(program, args, fds[0], quiet);
    if (fds[0] >= 0) close(fds[0]);
    if (c->pid < 0) {
        if (fds[1] >= 0) close(fds[1]);
        delete c;
        return nullptr;
    }
    c->input = fds[1];
    return c;
}

// SIGPIPE stays blocked on the writing thread, so a program that went away
// gives a short write (EPIPE) instead of ending this process; a signal left
// pending dies with the thread.
bool child_write(PlatChild* c, const uint8_t* p, size_t n) {
    if (!c || c->input < 0) return false;
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
    while (n > 0) {
        const ssize_t k = write(c->input, p, n);
        if (k < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += k;
        n -= size_t(k);
    }
    return true;
}

void child_close_input(PlatChild* c) {
    if (!c || c->input < 0) return;
    close(c->input);
    c->input = -1;
}

int child_wait(PlatChild* c) {
    if (!c) return -1;
    child_close_input(c);
    const int status = wait_exit(c->pid);
    delete c;
    return status;
}
