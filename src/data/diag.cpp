#include "data/diag.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

char g_kept[2048];
size_t g_kept_len = 0;

}  // namespace

void diag_error(const char* fmt, ...) {
    char line[1200];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    std::fputs(line, stderr);
    size_t room = sizeof g_kept - 1 - g_kept_len;
    size_t n = std::strlen(line);
    if (n > room) n = room;
    std::memcpy(g_kept + g_kept_len, line, n);
    g_kept_len += n;
    g_kept[g_kept_len] = 0;
}

const char* diag_errors() { return g_kept; }

void diag_clear() {
    g_kept_len = 0;
    g_kept[0] = 0;
}
