/*
 * Formats each message once, prints it and appends it to a fixed buffer, while counters and the
 * first named file record what went wrong. The public functions differ only in whether they also
 * count the message as missing or name a file. All of this state is static and unlocked, and lasts
 * until diag_clear.
 */
#include "data/diag.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

char g_kept[2048];
size_t g_kept_len = 0;
int g_errors = 0, g_missing = 0;  // messages since the last diag_clear, and of those, missing files
char g_file[1200], g_folder[1200];  // the first file named and, when missing, its folder

void name_file(const char* file, const char* folder) {
    // An empty g_file marks the slot as free, so later names are ignored and file and folder stay
    // a matching pair.
    if (g_file[0] || !file || !file[0]) return;
    std::snprintf(g_file, sizeof g_file, "%s", file);
    std::snprintf(g_folder, sizeof g_folder, "%s", folder ? folder : "");
}

#if defined(__GNUC__)
__attribute__((format(printf, 1, 0)))
#endif
void keep(const char* fmt, va_list ap) {
    char line[1200];
    std::vsnprintf(line, sizeof line, fmt, ap);
    std::fputs(line, stderr);
    // One byte stays reserved for the terminator: with 2040 bytes kept, room is 7 and a longer
    // line is cut.
    size_t room = sizeof g_kept - 1 - g_kept_len;
    size_t n = std::strlen(line);
    if (n > room) n = room;
    std::memcpy(g_kept + g_kept_len, line, n);
    g_kept_len += n;
    g_kept[g_kept_len] = 0;
    // Counted even when the buffer is full, so diag_only_missing stays right.
    g_errors++;
}

}  // namespace

void diag_error(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    keep(fmt, ap);
    va_end(ap);
}

void diag_missing(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    keep(fmt, ap);
    va_end(ap);
    g_missing++;
}

void diag_error_file(const char* path, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    keep(fmt, ap);
    va_end(ap);
    name_file(path, nullptr);
}

void diag_missing_file(const char* name, const char* folder, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    keep(fmt, ap);
    va_end(ap);
    g_missing++;
    name_file(name, folder);
}

const char* diag_file() { return g_file; }

const char* diag_file_folder() { return g_folder; }

int diag_only_missing() { return g_errors > 0 && g_missing == g_errors ? 1 : 0; }

const char* diag_errors() { return g_kept; }

void diag_clear() {
    g_kept_len = 0;
    g_kept[0] = 0;
    g_errors = g_missing = 0;
    g_file[0] = g_folder[0] = 0;
}
