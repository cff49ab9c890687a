#include "progress/save.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "port/port.h"

namespace {

SaveHook g_hook = nullptr;
// Why the last rewrite failed (empty after a success), and the message
// printed last, so that a file failing the same way is reported once.
std::string g_error;
std::string g_told;     // the failure line told last
std::string g_failure;  // the line of the last rewrite when it failed, else empty

constexpr const char* kFileHeader =
    "; Brinefall progress (registry equivalent: HighestLevel, SavePoint, ACTNum, DifficultyLevel,\n"
    "; GraphicQuality, UseJoystick, FlipControl, Volume; [global] CurrentPilot = CurrentPlayer)\n";

// Lines are read in pieces of at most 255 bytes, as the file has always been
// read: a longer line is handled as several lines.
constexpr size_t kLinePiece = 255;

struct Field {
    const char* key;
    int Progress::*member;
    uint32_t max;
    int fallback;  // also the default
};

constexpr Field kFields[] = {
    {"HighestLevel", &Progress::HighestLevel, 20, 0},
    {"SavePoint", &Progress::SavePoint, 1000, 0},
    {"ACTNum", &Progress::ACTNum, 7, 5},
    {"DifficultyLevel", &Progress::DifficultyLevel, 2, 1},
    {"GraphicQuality", &Progress::GraphicQuality, 2, 2},
    {"UseJoystick", &Progress::UseJoystick, 1, 0},
    {"FlipControl", &Progress::FlipControl, 1, 0},
    {"Volume", &Progress::Volume, 255, 128},
    {"Hud", &Progress::Hud, 2, 1},
};

char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// Byte order with A-Z folded to a-z; a prefix sorts first.
bool folded_less(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        auto x = uint8_t(fold(a[i])), y = uint8_t(fold(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool is_header(std::string_view raw) { return !raw.empty() && raw[0] == '['; }

std::string pilot_header(std::string_view pilot) {
    std::string h = "[pilot ";
    h += pilot;
    h += ']';
    return h;
}

// Reads the file in pieces of at most 255 bytes; a piece ends after a line
// feed, at the piece limit or at the end of the file. Bytes are kept as
// they are, zero bytes included.
class LineReader {
public:
    explicit LineReader(FILE* f) : f_(f) {}
    // False at the end of the file or on a read error.
    bool next() {
        line_.clear();
        partial_ = false;
        int c;
        while (line_.size() < kLinePiece && (c = std::getc(f_)) != EOF) {
            line_ += char(c);
            if (c == '\n') return true;
        }
        if (line_.empty()) return false;
        // A full piece that is not the end of its line: the rest follows.
        if (line_.size() == kLinePiece) {
            int c2 = std::getc(f_);
            if (c2 != EOF) {
                std::ungetc(c2, f_);
                partial_ = true;
            }
        }
        return true;
    }
    std::string_view raw() const { return line_; }
    std::string_view trimmed() const { return trim(line_); }
    // The piece was cut at the limit and the same line goes on.
    bool partial() const { return partial_; }

private:
    FILE* f_;
    std::string line_;
    bool partial_ = false;
};

void copy_name(char* dst, size_t cap, std::string_view src) {
    size_t n = std::min(src.size(), cap - 1);
    std::memcpy(dst, src.data(), n);
    dst[n] = 0;
}

void set_defaults(Progress* p) {
    for (const Field& f : kFields) p->*f.member = f.fallback;
}

// A value line of the pilot's section: KEY=VALUE, the key compared exactly.
void apply_value(Progress* p, std::string_view line) {
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    std::string_view key = line.substr(0, eq);
    for (const Field& f : kFields) {
        if (key != f.key) continue;
        std::string value(line.substr(eq + 1));
        long v = std::strtol(value.c_str(), nullptr, 10);
        // Negative numbers are out of range, as they would be unsigned.
        p->*f.member = (v >= 0 && uint64_t(v) <= f.max) ? int(v) : f.fallback;
        return;
    }
}

FILE* open_for_reading(const char* path) { return std::fopen(path, "rb"); }

// Writes all of text; false on a short write.
bool put(FILE* f, std::string_view text) {
    return text.empty() || std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

enum class TempResult { ok, not_created, failed };

// Writes the temporary file completely and durably.
TempResult write_temp(const std::string& tmp, std::string_view kept, std::string_view text) {
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        g_error = "cannot create " + tmp + ": " + std::strerror(errno);
        return TempResult::not_created;
    }
    bool ok = put(f, kFileHeader) && put(f, kept) && put(f, text) && std::fflush(f) == 0;
    // Make the bytes reach the disk before the replace makes them the file.
    if (ok && port_sync_file(f) != 0) ok = false;
    int err = ok ? 0 : errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) g_error = "cannot write " + tmp + ": " + std::strerror(err);
    return ok ? TempResult::ok : TempResult::failed;
}

// Keeps the lines of the previous file that survive the rewrite: every line
// outside the sections being replaced, except blank and comment lines.
// Returns false when the file exists but cannot be read completely, so a
// rewrite never replaces it with a partial copy.
bool keep_previous(const char* path, std::string_view pilot_hdr, std::string_view drop_hdr,
                   std::string* kept) {
    FILE* f = open_for_reading(path);
    if (!f) {
        if (errno == ENOENT) return true;
        g_error = std::string("cannot read it: ") + std::strerror(errno);
        return false;
    }
    LineReader lr(f);
    bool dropping = false;
    bool continues_kept = false;  // the next piece continues a kept piece
    while (lr.next()) {
        std::string_view raw = lr.raw(), t = lr.trimmed();
        bool continuation = continues_kept;
        continues_kept = false;
        bool keep;
        if (is_header(raw)) {
            dropping = (!pilot_hdr.empty() && iequals(t, pilot_hdr)) ||
                       (!drop_hdr.empty() && iequals(t, drop_hdr));
            keep = !dropping;
        } else if (dropping) {
            keep = false;
        } else {
            keep = !(t.empty() || raw[0] == ';');
        }
        if (!keep) continue;
        // Pieces of one long line stay one line when they are all kept.
        if (!kept->empty() && kept->back() != '\n' && !continuation) *kept += '\n';
        kept->append(raw);
        continues_kept = lr.partial();
    }
    bool ok = !std::ferror(f);
    if (!ok) g_error = std::string("cannot read it: ") + std::strerror(errno);
    std::fclose(f);
    if (!kept->empty() && kept->back() != '\n') *kept += '\n';
    return ok;
}

// Rewrites the file: the header lines, the kept lines of the previous file,
// then text. pilot names the sections to replace (or null), drop_hdr another
// header whose section goes (or null).
int rewrite_file(const char* path, const char* pilot, const char* drop_hdr, std::string_view text) {
    try {
        std::string tmp = std::string(path) + ".tmp";
        if (tmp.size() > 1099) {
            g_error = "its name is too long";
            return -1;
        }
        std::string kept;
        kept.reserve(1024);
        std::string pilot_hdr = pilot ? pilot_header(pilot) : std::string();
        if (!keep_previous(path, pilot_hdr, drop_hdr ? drop_hdr : "", &kept)) return -1;
        switch (write_temp(tmp, kept, text)) {
        case TempResult::ok: break;
        case TempResult::not_created: return -1;  // whatever holds that name is not ours
        case TempResult::failed: std::remove(tmp.c_str()); return -1;
        }
        // The replace is one step: there is never a moment without a
        // complete file under the final name.
        if (port_replace_file(tmp.c_str(), path) != 0) {
            g_error = std::string("cannot replace it: ") + std::strerror(errno);
            std::remove(tmp.c_str());
            return -1;
        }
    } catch (const std::bad_alloc&) {
        g_error = "out of memory";
        return -1;
    }
    return 0;
}

// Rewrites the file: the header lines, the kept lines of the previous file,
// then text. pilot names the sections to replace (or null), drop_hdr another
// header whose section goes (or null). A failure's line is kept for
// save_tell, and told at once unless the caller tells it later.
int rewrite(const char* path, const char* pilot, const char* drop_hdr, std::string_view text, bool tell = true) {
    g_error.clear();
    if (rewrite_file(path, pilot, drop_hdr, text) != 0) {
        if (g_error.empty()) g_error = "out of memory";
        g_failure = std::string("save: cannot write the progress file ") + path + " (" + g_error +
                    "); it is left as it was\n";
        if (tell) save_tell();
        return -1;
    }
    g_failure.clear();
    g_told.clear();
    if (g_hook) g_hook(path);
    return 0;
}

bool empty_path(const char* path) { return !path || !*path; }

}  // namespace

void save_load(Progress* p, const char* path, const char* pilot) {
    if (!p) return;
    std::memset(p, 0, sizeof *p);
    if (path && std::strlen(path) >= sizeof p->path) {
        // A cut path would name another file; keep this run in memory.
        std::fprintf(stderr, "save: path too long, progress kept in memory: %s\n", path);
        path = nullptr;
    }
    if (path) copy_name(p->path, sizeof p->path, path);
    copy_name(p->pilot, sizeof p->pilot, (pilot && *pilot) ? pilot : "Player");
    set_defaults(p);
    if (!p->path[0]) return;
    FILE* f = open_for_reading(p->path);
    if (!f) return;
    std::string header = pilot_header(p->pilot);
    LineReader lr(f);
    bool inside = false;
    while (lr.next()) {
        if (is_header(lr.raw())) {
            inside = iequals(lr.trimmed(), header);
            continue;
        }
        if (inside) apply_value(p, lr.trimmed());
    }
    std::fclose(f);
}

namespace {

int store(const Progress* p, bool tell) {
    if (!p || !p->path[0]) return 0;
    char pilot[SAVE_PILOT_MAX];
    copy_name(pilot, sizeof pilot, std::string_view(p->pilot, strnlen(p->pilot, sizeof p->pilot)));
    // This pilot name opens every level of the hub.
    int highest = iequals(pilot, "Nautilox") ? 20 : p->HighestLevel;
    char section[512];
    int n = std::snprintf(section, sizeof section,
                          "[pilot %s]\nHighestLevel=%d\nSavePoint=%d\nACTNum=%d\nDifficultyLevel=%d\n"
                          "GraphicQuality=%d\nUseJoystick=%d\nFlipControl=%d\nVolume=%d\nHud=%d\n",
                          pilot, highest, p->SavePoint, p->ACTNum, p->DifficultyLevel,
                          p->GraphicQuality, p->UseJoystick, p->FlipControl, p->Volume, p->Hud);
    if (n < 0 || size_t(n) >= sizeof section) return -1;
    return rewrite(p->path, pilot, nullptr, std::string_view(section, size_t(n)), tell);
}

}  // namespace

int save_store(const Progress* p) { return store(p, true); }

int save_store_untold(const Progress* p) { return store(p, false); }

void save_tell() {
    if (g_failure.empty()) return;
    // Once while the same file keeps failing the same way.
    if (g_failure != g_told) std::fputs(g_failure.c_str(), stderr);
    g_told = g_failure;
}

int save_list_pilots(const char* path, char names[][SAVE_PILOT_MAX], int max) {
    if (empty_path(path) || !names || max <= 0) return 0;
    FILE* f = open_for_reading(path);
    if (!f) return 0;
    std::vector<std::string> found;
    LineReader lr(f);
    while (lr.next() && int(found.size()) < max) {
        std::string_view t = lr.trimmed();
        if (t.size() < 9 || t.substr(0, 7) != "[pilot " || t.back() != ']') continue;
        std::string_view name = t.substr(7, t.size() - 8);
        // A zero byte (a damaged file) would cut the name short in the list
        // and make it look like another pilot that it is not.
        if (name.size() >= SAVE_PILOT_MAX || name.find('\0') != name.npos) continue;
        bool seen = std::any_of(found.begin(), found.end(),
                                [&](const std::string& s) { return iequals(s, name); });
        if (!seen) found.emplace_back(name);
    }
    std::fclose(f);
    std::sort(found.begin(), found.end(),
              [](const std::string& a, const std::string& b) { return folded_less(a, b); });
    for (size_t i = 0; i < found.size(); i++) copy_name(names[i], SAVE_PILOT_MAX, found[i]);
    return int(found.size());
}

int save_delete_pilot(const char* path, const char* pilot) {
    if (empty_path(path)) return 0;
    if (!pilot) return -1;
    return rewrite(path, pilot, nullptr, {});
}

int save_get_current(const char* path, char* buf, int size) {
    if (!buf || size <= 0) return 0;
    buf[0] = 0;
    if (empty_path(path)) return 0;
    FILE* f = open_for_reading(path);
    if (!f) return 0;
    LineReader lr(f);
    bool inside = false;
    int len = 0;
    constexpr std::string_view kKey = "CurrentPilot=";
    while (lr.next()) {
        if (is_header(lr.raw())) {
            if (inside) break;  // only the first global section counts
            inside = iequals(lr.trimmed(), "[global]");
            continue;
        }
        std::string_view t = lr.trimmed();
        if (inside && t.substr(0, kKey.size()) == kKey) {
            std::string_view name = t.substr(kKey.size());
            name = name.substr(0, std::min(name.size(), size_t(size - 1)));
            // Stop at a zero byte so the length matches the string.
            name = name.substr(0, std::min(name.size(), name.find('\0')));
            copy_name(buf, size_t(size), name);
            len = int(name.size());
            break;
        }
    }
    std::fclose(f);
    return len;
}

int save_set_current(const char* path, const char* pilot) {
    if (empty_path(path)) return 0;
    char name[SAVE_PILOT_MAX];
    copy_name(name, sizeof name, pilot ? pilot : "");
    std::string text = "[global]\nCurrentPilot=";
    text += name;
    text += '\n';
    return rewrite(path, nullptr, "[global]", text);
}

void save_set_hook(SaveHook hook) { g_hook = hook; }

const char* save_error() { return g_error.c_str(); }

bool save_name_equal(const char* a, const char* b) { return iequals(a, b); }
bool save_name_less(const char* a, const char* b) { return folded_less(a, b); }
