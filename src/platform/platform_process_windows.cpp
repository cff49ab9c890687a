// Programs started with an argument vector on Windows: through SDL's process
// API, which quotes every argument for the command line and takes UTF-8
// throughout. The build compiles this file only for Windows.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_process.h"
#include "platform/platform_sdl.h"

int plat_rife_ships() { return 0; }

bool child_found(const char* program) {
    char found[MAX_PATH];
    // SearchPathA gives 0 when nothing matches, the path length when it fits, and the size it
    // needs when the buffer is too small, so only 1 to MAX_PATH - 1 means a complete path was
    // found. The .exe is added only to a name without an extension.
    const DWORD n = SearchPathA(nullptr, program, ".exe", MAX_PATH, found, nullptr);
    return n > 0 && n < MAX_PATH;
}

void plat_console_attach() {
    const auto given = [](DWORD which) {
        HANDLE h = GetStdHandle(which);
        return h != nullptr && h != INVALID_HANDLE_VALUE;
    };
    // Both handles are checked before attaching, so a stream already redirected to a file or pipe
    // keeps its target and only a missing one is reopened on the parent's console.
    const bool out = given(STD_OUTPUT_HANDLE), err = given(STD_ERROR_HANDLE);
    if ((out && err) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!out && std::freopen("CONOUT$", "w", stdout)) std::setvbuf(stdout, nullptr, _IOLBF, 4096);
    if (!err && std::freopen("CONOUT$", "w", stderr)) std::setvbuf(stderr, nullptr, _IONBF, 0);
}

// Blocks until the program ends and returns its exit code, or -1 when it could not be started or
// waited for.
int plat_run_program(const char* const* argv, const char* log_path, const char* env) {
    // A populated copy of this process's environment: the variable added below reaches the child
    // and leaves the parent unchanged.
    SDL_Environment* e = SDL_CreateEnvironment(true);
    if (!e) return -1;
    if (env) {
        const char* eq = std::strchr(env, '=');
        // For "MODE=a=b" the name is MODE and the value a=b, since the split is at the first
        // equals sign. A string without one is ignored.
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
    // The redirect target stays the caller's to close, and it must stay open while the child is
    // being set up.
    if (out) SDL_CloseIO(out);
    return status;
}

struct PlatChild {
    SDL_Process* process = nullptr;
    SDL_IOStream* input = nullptr;  // owned by the process
};

PlatChild* child_start(const char* program, const std::vector<std::string>& args, bool pipe_in, bool quiet) {
    // Holds borrowed pointers into program and args, ended by the null SDL requires, so both must
    // outlive the create call.
    std::vector<const char*> argv;
    argv.push_back(program);
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetPointerProperty(props, SDL_PROP_PROCESS_CREATE_ARGS_POINTER, const_cast<char**>(argv.data()));
    SDL_SetNumberProperty(props, SDL_PROP_PROCESS_CREATE_STDIN_NUMBER,
                          pipe_in ? SDL_PROCESS_STDIO_APP : SDL_PROCESS_STDIO_NULL);
    const SDL_ProcessIO out = quiet ? SDL_PROCESS_STDIO_NULL : SDL_PROCESS_STDIO_INHERITED;
    SDL_SetNumberProperty(props, SDL_PROP_PROCESS_CREATE_STDOUT_NUMBER, out);
    SDL_SetNumberProperty(props, SDL_PROP_PROCESS_CREATE_STDERR_NUMBER, out);
    SDL_Process* p = SDL_CreateProcessWithProperties(props);
    SDL_DestroyProperties(props);
    if (!p) return nullptr;
    PlatChild* c = new (std::nothrow) PlatChild;
    if (!c) {
        // Without a PlatChild no caller could ever reach the process, so it is ended and reaped
        // here.
        SDL_KillProcess(p, true);
        SDL_WaitProcess(p, true, nullptr);
        SDL_DestroyProcess(p);
        return nullptr;
    }
    c->process = p;
    if (pipe_in) c->input = SDL_GetProcessInput(p);
    return c;
}

bool child_write(PlatChild* c, const uint8_t* p, size_t n) {
    // A partial write counts as failure, which is how the recorder's writer thread learns that the
    // encoder is gone.
    return c && c->input && SDL_WriteIO(c->input, p, n) == n;
}

void child_close_input(PlatChild* c) {
    if (!c || !c->input) return;
    SDL_CloseIO(c->input);
    // Clearing the pointer makes a second close harmless; child_wait closes again whatever the
    // caller did before.
    c->input = nullptr;
}

int child_wait(PlatChild* c) {
    if (!c) return -1;
    // Closing comes before the wait: a child that reads to the end of its input would otherwise
    // never exit, and both sides would hang.
    child_close_input(c);
    int code = -1;
    const bool exited = SDL_WaitProcess(c->process, true, &code);
    SDL_DestroyProcess(c->process);
    // The handle is gone after this, so a caller may wait only once.
    delete c;
    return exited ? code : -1;
}
