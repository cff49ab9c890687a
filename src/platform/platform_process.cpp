// Running a program to completion with an argument vector (no shell): POSIX
// spawns it directly; Windows goes through SDL's process API, which quotes
// every argument for the command line and takes UTF-8 throughout.
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

#ifdef _WIN32
#include "platform/platform_sdl.h"

int plat_run_program(const char* const* argv, const char* log_path, const char* env) {
    SDL_Environment* e = SDL_CreateEnvironment(true);
    if (!e) return -1;
    if (env) {
        const char* eq = std::strchr(env, '=');
        if (eq) SDL_SetEnvironmentVariable(e, std::string(env, eq).c_str(), eq + 1, true);
    }
    SDL_IOStream* out = SDL_IOFromFile(log_path ? log_path : "NUL", "wb");
    SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetPointerProperty(props, SDL_PROP_PROCESS_CREATE_ARGS_POINTER, const_cast<char**>(argv));
    SDL_SetPointerProperty(props, SDL_PROP_PROCESS_CREATE_ENVIRONMENT_POINTER, e);
    SDL_SetNumberProperty(props, SDL_PROP_PROCESS_CREATE_STDIN_NUMBER, SDL_PROCESS_STDIO_NULL);
    if (out) {
        SDL_SetNumberProperty(props, SDL_PROP_PROCESS_CREATE_STDOUT_NUMBER, SDL_PROCESS_STDIO_REDIRECT);
        SDL_SetPointerProperty(props, SDL_PROP_PROCESS_CREATE_STDOUT_POINTER, out);
        SDL_SetBooleanProperty(props, SDL_PROP_PROCESS_CREATE_STDERR_TO_STDOUT_BOOLEAN, true);
    } else {
        SDL_SetNumberProperty(props, SDL_PROP_PROCESS_CREATE_STDOUT_NUMBER, SDL_PROCESS_STDIO_NULL);
        SDL_SetNumberProperty(props, SDL_PROP_PROCESS_CREATE_STDERR_NUMBER, SDL_PROCESS_STDIO_NULL);
    }
    SDL_Process* p = SDL_CreateProcessWithProperties(props);
    SDL_DestroyProperties(props);
    SDL_DestroyEnvironment(e);
    int status = -1;
    if (p) {
        int code = 0;
        if (SDL_WaitProcess(p, true, &code)) status = code;
        SDL_DestroyProcess(p);
    }
    if (out) SDL_CloseIO(out);
    return status;
}
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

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
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif
