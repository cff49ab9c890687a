/*
 * Flushes, replaces and creates files through Win32 or POSIX calls; the progress rewrite syncs its
 * temporary file first, then replaces the real one with it.
 */
#include "port/port.h"

#ifdef _WIN32
#include <windows.h>
#include <io.h>

#include <string>
#else
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#ifdef _WIN32
namespace {

// UTF-8 to the system's UTF-16; empty on a bad sequence.
std::wstring wide(const char* s) {
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s, -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s, -1, w.data(), n);
    // n counts the terminating zero: "ab" gives n = 3 and keeps 2. An empty path also comes out
    // empty, so callers refuse it.
    w.resize(size_t(n - 1));
    return w;
}

}  // namespace

int port_sync_file(FILE* f) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    if (h == INVALID_HANDLE_VALUE) return -1;
    if (FlushFileBuffers(h)) return 0;
    DWORD e = GetLastError();
    return e == ERROR_INVALID_HANDLE || e == ERROR_INVALID_FUNCTION ? 0 : -1;
}

int port_replace_file(const char* from, const char* to) {
    std::wstring wf = wide(from), wt = wide(to);
    if (wf.empty() || wt.empty()) return -1;
    // Without MOVEFILE_COPY_ALLOWED, a move to another volume fails rather than turning into a
    // copy.
    return MoveFileExW(wf.c_str(), wt.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : -1;
}

int port_make_dir(const char* path) {
    std::wstring w = wide(path);
    if (w.empty()) return -1;
    if (CreateDirectoryW(w.c_str(), nullptr)) return 0;
    DWORD attr = GetFileAttributesW(w.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) ? 0 : -1;
}
#else
int port_sync_file(FILE* f) {
    if (fsync(fileno(f)) == 0) return 0;
    // A pipe, for example, gives EINVAL; real write errors such as EIO still fail.
    return errno == EINVAL || errno == EROFS ? 0 : -1;
}

int port_replace_file(const char* from, const char* to) { return std::rename(from, to) == 0 ? 0 : -1; }

int port_make_dir(const char* path) {
    if (mkdir(path, 0755) == 0) return 0;
    struct stat st;
    // errno is tested before stat can overwrite it; a link to a folder passes, since stat follows
    // links.
    return errno == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}
#endif
