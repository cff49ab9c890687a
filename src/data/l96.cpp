// L96 archive reader: the replaceable file access, opening and indexing an
// archive, and splitting a group into its parts and video chunks.
#include "data/l96.h"

#include <dirent.h>
#include <sys/stat.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "data/bytes.h"
#include "data/diag.h"

namespace {

// The second line of a message that does not name its file itself.
void name_file(const L96File* f) {
    if (f->path[0]) diag_error_file(f->path, "l96: in %s\n", f->path);
}

// Shared by every open, l96_exists included. It is never null, because l96_set_open_fn turns null
// into stdio_open, so l96_reader_open calls it unchecked.
L96OpenFn g_open_fn = stdio_open;

// Limits in bytes, without the terminating zero, for the path given to resolve_path, for one part
// of it and for the path built so far.
constexpr size_t kMaxPath = 1023;
constexpr size_t kMaxComponent = 255;
constexpr size_t kMaxResolved = 1021;
// Tables are read in pieces of this size, so that a count the file cannot
// back fails at the first missing piece instead of allocating it all.
constexpr uint64_t kTablePiece = 1u << 20;

// A file from disk; directories are not archives even though fopen accepts them.
int open_plain(const char* path, FileOps* ops) {
    FILE* fp = std::fopen(path, "rb");
    if (!fp) return -1;
    struct stat st;
    // fstat asks about the file already opened, so the answer cannot belong to another file that
    // took over the path in between.
    if (fstat(fileno(fp), &st) != 0 || S_ISDIR(st.st_mode)) {
        std::fclose(fp);
        return -1;
    }
    ops->handle = fp;
    ops->read_at = stdio_read_at;
    ops->size = stdio_size;
    ops->close = stdio_close;
    return 0;
}

// The entry of folder dir named like component: the exact name when present,
// else the first entry in listing order equal to it ignoring letter case.
bool find_entry(const std::string& dir, const std::string& component, std::string& found) {
    // An empty dir is the start of a relative path, which means the current folder.
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    bool have_fold = false;
    bool exact = false;
    while (struct dirent* e = readdir(d)) {
        if (component == e->d_name) {
            found = e->d_name;
            exact = true;
            break;
        }
        // The first match that differs in case is remembered, but the listing is read on because
        // the exact name may still follow: for a.l96, a folder listing A.L96 and then a.l96 gives
        // a.l96.
        if (!have_fold && strcasecmp(component.c_str(), e->d_name) == 0) {
            found = e->d_name;
            have_fold = true;
        }
    }
    closedir(d);
    return exact || have_fold;
}

// Resolves path one component at a time ignoring letter case.
bool resolve_path(const char* path, std::string& out) {
    size_t len = std::strlen(path);
    if (len == 0 || len > kMaxPath) return false;
    std::string prefix = path[0] == '/' ? "/" : "";
    size_t i = 0;
    while (i < len) {
        size_t end = i;
        while (end < len && path[end] != '/') end++;
        // Empty parts are skipped, so a//b and a/b/ resolve like a/b.
        if (end == i) {
            i++;
            continue;
        }
        std::string component(path + i, end - i);
        i = end;
        if (component.size() > kMaxComponent) return false;
        std::string entry;
        if (!find_entry(prefix, component, entry)) return false;
        // The name as found on disk is appended, not the one asked for, so the next folder is
        // opened by its real spelling. The root already ends in a slash and gets no second one.
        std::string next = prefix.empty() ? entry : prefix == "/" ? "/" + entry : prefix + "/" + entry;
        if (next.size() > kMaxResolved) return false;
        prefix = std::move(next);
    }
    if (prefix.empty()) return false;
    out = std::move(prefix);
    return true;
}

// Clearing ops afterwards makes a second call do nothing, so a handle is closed once.
void close_ops(FileOps& ops) {
    if (ops.close && ops.handle) ops.close(ops.handle);
    ops = FileOps{};
}

// Reads len bytes at off, growing out piece by piece; extra zero bytes of
// room follow the data.
bool read_table(const FileOps& ops, uint64_t off, uint64_t len, size_t extra, std::vector<uint8_t>& out) {
    out.clear();
    uint64_t done = 0;
    while (done < len) {
        uint64_t piece = std::min(kTablePiece, len - done);
        out.resize(size_t(done + piece));
        // On a failed read out is left partly filled, so callers must drop it when this returns
        // false.
        if (ops.read_at(ops.handle, off + done, out.data() + done, size_t(piece)) != 0) return false;
        done += piece;
    }
    out.resize(size_t(len) + extra, 0);
    return true;
}

// The first four bytes of a group table entry count the sectors of its parts. At 255 each that is
// 1020 * 2048 = 2088960 bytes at most, and four zeros give an empty group.
uint64_t stored_size(const uint8_t* entry) {
    return (uint64_t(entry[0]) + entry[1] + entry[2] + entry[3]) * L96_SECTOR;
}

bool uses_prefetch_layout(const SegmentInfo& s) {
    return (s.type == SEGMENT_HUD || s.type == SEGMENT_FREELOOK) && s.prefetched == 1;
}

// Group index whose data is gathered from the prefetch parts of the groups before it.
int assembled_index(int type) { return type == SEGMENT_FREELOOK ? 2 : 5; }

// Writes one offset per group of s. Normally the groups lie back to back from s.start, each
// beginning where the sizes before it end. The caller must have checked that the group range lies
// inside table.
void fill_offsets(const SegmentInfo& s, const uint8_t* table, int64_t* offsets) {
    const uint8_t* entries = table + 8 * size_t(s.first_group);
    if (!uses_prefetch_layout(s)) {
        int64_t at = s.start;
        for (int j = 0; j < s.groups; j++) {
            offsets[j] = at;
            at += int64_t(stored_size(entries + 8 * j));
        }
        return;
    }
    int g = assembled_index(s.type);
    int64_t h = s.start;
    // In the prefetch layout s.start is where group g + 1 lies, so the sizes of the groups before
    // g are taken off first. With g = 2, start 10000 and sizes 4096 and 2048, h becomes 3856:
    // group 0 is at 3856, group 1 at 7952, group 2 is assembled and group 3 is at 10000.
    for (int j = 0; j < std::min(g, s.groups); j++) h -= int64_t(stored_size(entries + 8 * j));
    for (int j = 0; j < s.groups; j++) {
        // Assembled groups take no room in the file, so h does not move past them.
        if (j == g || j == s.groups - 1) {
            offsets[j] = L96_GROUP_ASSEMBLED;
            continue;
        }
        // A negative h means the group would begin before the file does. It is marked missing, and
        // read_group refuses it while the rest of the segment stays usable.
        offsets[j] = h < 0 ? L96_GROUP_MISSING : h;
        h += int64_t(stored_size(entries + 8 * j));
    }
}

void free_tables(L96File* f) {
    // segments is still null when opening failed before the tables were handed over, although
    // segment_count may already be set.
    if (f->segments) {
        for (uint32_t i = 0; i < f->segment_count; i++) delete[] f->segments[i].offsets;
    }
    delete[] f->segments;
    delete[] f->exits;
    delete[] f->group_table;
}

// The tables of an open archive; owns them until handed to the L96File.
struct Tables {
    std::unique_ptr<char[][9]> exits;
    std::unique_ptr<uint8_t[]> group_table;
    std::vector<SegmentInfo> segments;
    std::vector<std::unique_ptr<int64_t[]>> offsets;
};

// Reads the exit names, the palette, the group table and the segment index.
// Returns false on a failed read or allocation (silently) and on a segment
// whose group range leaves the table (with its message).
bool read_tables(L96File* f, Tables& t) {
    const FileOps& ops = f->ops;
    const L96Header& h = f->header;
    std::vector<uint8_t> bytes;

    if (!read_table(ops, h.exit_offset, 8 * uint64_t(f->exit_count), 0, bytes)) return false;
    // At least one entry is allocated, so exits is not null even for an archive without exits.
    t.exits.reset(new char[std::max<uint32_t>(f->exit_count, 1)][9]());
    for (uint32_t k = 0; k < f->exit_count; k++) {
        std::memcpy(t.exits[k], bytes.data() + 8 * size_t(k), 8);
        // A stored name may fill all 8 bytes, so the ninth is what ends it.
        t.exits[k][8] = 0;
    }

    if (ops.read_at(ops.handle, h.palette_offset, f->palette, sizeof f->palette) != 0) return false;

    if (!read_table(ops, h.group_offset, 8 * uint64_t(f->group_count), 1, bytes)) return false;
    t.group_table.reset(new uint8_t[bytes.size()]);
    std::memcpy(t.group_table.get(), bytes.data(), bytes.size());
    bytes = {};

    uint32_t segment_offset = h.segment_offset;
    for (uint32_t i = 0; i < f->segment_count; i++) {
        SegmentInfo s;
        uint8_t raw[L96_SEGMENT_RECORD];
        // The offset is worked out in 64 bits, so a large index cannot wrap round to the start of
        // the file.
        if (ops.read_at(ops.handle, segment_offset + L96_SEGMENT_RECORD * uint64_t(i), raw, sizeof raw) != 0)
            return false;
        s.record = segment_decode(raw);
        s.type = int(s.record.type);
        s.prefetched = int(s.record.prefetched);
        s.start = s.record.start;
        s.first_group = s.record.first_group;
        s.next = s.record.next;
        s.groups = s.record.groups;
        // The sum is also taken in 64 bits. A range ending exactly at group_count is accepted.
        // This check has to come before fill_offsets, which reads the table entries of the whole
        // range.
        if (s.first_group < 0 || uint64_t(s.first_group) + uint64_t(s.groups) > f->group_count) {
            diag_error("l96: segment %u index range out of bounds\n", i);
            name_file(f);
            return false;
        }
        std::unique_ptr<int64_t[]> offsets(new int64_t[std::max(s.groups, 1)]());
        fill_offsets(s, t.group_table.get(), offsets.get());
        t.segments.push_back(s);
        t.offsets.push_back(std::move(offsets));
    }
    return true;
}

// Each table is held against the file size by its length alone, to refuse absurd counts before
// anything is allocated for them. A table whose offset leads past the end is caught later, when
// reading it fails.
bool size_exceeded(const L96File* f) {
    if (f->file_size == 0) return false;
    return 8 * uint64_t(f->exit_count) > f->file_size || 8 * uint64_t(f->group_count) > f->file_size ||
           100 * uint64_t(f->segment_count) > f->file_size;
}

// Fills f step by step and returns at the first failure without tidying up; l96_open then closes
// the file and frees whatever f holds. Header, version and size are checked before the tables,
// whose counts depend on them.
int open_archive(L96File* f, const char* path) {
    std::snprintf(f->path, sizeof f->path, "%s", path ? path : "");
    // read_at is the one operation an open function must supply, since all reading goes through
    // it.
    if (l96_reader_open(path, &f->ops) != 0 || !f->ops.read_at) {
        diag_error_file(path, "l96: cannot open %s\n", path);
        return -1;
    }
    uint8_t raw[L96_HEADER_SIZE];
    if (f->ops.read_at(f->ops.handle, 0, raw, sizeof raw) != 0 || std::memcmp(raw, "L96\0", 4) != 0) {
        diag_error_file(path, "l96: %s: not an L96 file\n", path);
        return -1;
    }
    f->header = l96_header_decode(raw);
    std::memcpy(f->name, f->header.name.data(), 8);
    f->name[8] = 0;
    f->version = f->header.version;
    if (f->version != 5) {
        diag_error("l96: unsupported version %u\n", f->version);
        name_file(f);
        return -1;
    }
    f->exit_count = f->header.exit_count;
    f->segment_count = f->header.segment_count;
    f->group_count = f->header.group_count;
    // A size of 0 means the file cannot tell; the checks are skipped then.
    if (f->ops.size) f->file_size = f->ops.size(f->ops.handle);
    if (size_exceeded(f)) {
        diag_error_file(path, "l96: %s: table sizes exceed the file\n", path);
        return -1;
    }

    Tables t;
    // The containers in read_tables throw when memory runs out. That becomes a plain -1 here, and
    // t frees what it still owns.
    try {
        if (!read_tables(f, t)) return -1;
        auto* segments = new SegmentInfo[std::max<size_t>(t.segments.size(), 1)];
        for (size_t i = 0; i < t.segments.size(); i++) {
            segments[i] = t.segments[i];
            // Nothing can throw between the allocation above and the handover to f, so each
            // offsets array has exactly one owner throughout.
            segments[i].offsets = t.offsets[i].release();
        }
        f->segments = segments;
    } catch (const std::bad_alloc&) {
        return -1;
    }
    f->exits = t.exits.release();
    f->group_table = t.group_table.release();
    return 0;
}

// Points the four parts into data by the sector counts. With stored counts 3, 1, 2, 4 audio is the
// first 8192 bytes, video follows at 8192 with 6144 bytes, foreground at 14336 with 2048 and
// prefetch at 16384 with 4096.
void set_parts(GroupBuffer* out) {
    // Stored order of the counts is video, foreground, prefetch, audio; the
    // bytes are laid out audio, video, foreground, prefetch.
    static constexpr int kCountOf[L96_PARTS] = {3, 0, 1, 2};
    size_t at = 0;
    for (int p = 0; p < L96_PARTS; p++) {
        size_t len = size_t(out->sectors[kCountOf[p]]) * L96_SECTOR;
        out->part[p] = out->data + at;
        out->part_len[p] = len;
        at += len;
    }
}

// A chunk header at pos whose length word is len must fit and agree with the
// header of the Cinepak frame behind it.
bool chunk_fits(const uint8_t* video, size_t v, size_t pos, uint32_t len) {
    // 78 is the 68-byte chunk header plus the 10 bytes of a Cinepak frame header, so the frame
    // bytes read below are inside the part. The length is widened to 64 bits so that a huge one
    // cannot wrap and seem to fit.
    if (pos + 78 > v || pos + 68 + uint64_t(len) > v) return false;
    const uint8_t* frame = video + pos + L96_CHUNK_HEADER;
    return frame[0] <= 1 && be_u24(frame + 1) == len;
}

// Lists the video chunks of a group. Returns false only for a chunk that chunk_fits rejects; a
// video part that is too short for a header or starts with a zero length counts as no video and
// succeeds.
bool scan_chunks(GroupBuffer* out) {
    const uint8_t* video = out->part[L96_PART_VIDEO];
    size_t v = out->part_len[L96_PART_VIDEO];
    if (v <= 67 || le_u32(video) == 0) return true;
    size_t pos = 0;
    while (out->chunks < L96_MAX_CHUNKS) {
        uint32_t len = le_u32(video + pos);
        if (!chunk_fits(video, v, pos, len)) return false;
        int c = out->chunks++;
        out->chunk_header[c] = video + pos;
        out->chunk_frame[c] = video + pos + L96_CHUNK_HEADER;
        out->chunk_len[c] = len;
        pos += L96_CHUNK_HEADER + size_t(len);
        // The list ends at a zero length or where no further header fits. In a part of 2048 bytes,
        // chunks of 1000 and 900 bytes begin at 0 and 1068 and end at 2036, and the last 12 bytes
        // are padding.
        if (pos + 68 > v || le_u32(video + pos) == 0) break;
    }
    return true;
}

// Declared ahead because read_group and assemble_group call each other. depth is 0 for the group
// asked for and 1 for a source of an assembled one.
int read_group(const L96File* f, int segment, int group, GroupBuffer* out, int depth);

// Gathers the prefetch parts of the source groups into one block.
int assemble_group(const L96File* f, int segment, int group, GroupBuffer* out, int depth) {
    const SegmentInfo& s = f->segments[segment];
    const uint8_t* entries = f->group_table + 8 * size_t(s.first_group);
    int g = assembled_index(s.type);
    std::vector<int> sources;
    // Group g gathers from all groups before it. The other assembled group, the last, gathers from
    // those between g and itself, leaving out the ones without prefetch sectors.
    if (group == g) {
        for (int j = 0; j < g; j++) sources.push_back(j);
    } else {
        for (int j = g + 1; j < s.groups - 1; j++)
            if (entries[8 * j + 2] != 0) sources.push_back(j);
    }
    size_t total = 0;
    for (int j : sources) total += size_t(entries[8 * j + 2]) * L96_SECTOR;
    uint8_t* data = new (std::nothrow) uint8_t[std::max<size_t>(total, 1)];
    if (!data) return -1;
    size_t at = 0;
    for (int j : sources) {
        GroupBuffer src{};
        // Each source is read whole and split, then only its prefetch part is copied. A single
        // unreadable source fails the whole group, and the block gathered so far is freed.
        if (read_group(f, segment, j, &src, depth + 1) != 0) {
            delete[] data;
            return -1;
        }
        size_t len = std::min(src.part_len[L96_PART_PREFETCH], total - at);
        std::memcpy(data + at, src.part[L96_PART_PREFETCH], len);
        at += len;
        l96_group_free(&src);
    }
    out->data = data;
    out->size = at;
    out->assembled = 1;
    return 0;
}

// Reads one group into out. On success out owns data until l96_group_free; on failure it owns
// nothing. Whatever out held before is overwritten without being freed, so a used buffer must be
// freed first.
int read_group(const L96File* f, int segment, int group, GroupBuffer* out, int depth) {
    *out = GroupBuffer{};
    if (!f || !f->segments || !f->group_table || segment < 0 || uint32_t(segment) >= f->segment_count)
        return -1;
    const SegmentInfo& s = f->segments[segment];
    if (group < 0 || group >= s.groups || !s.offsets) return -1;
    int64_t offset = s.offsets[group];
    if (offset == L96_GROUP_MISSING) return -1;
    // Sources of an assembled group are stored groups; anything deeper is a
    // damaged index, not a layout this reader knows.
    if (depth > 1) return -1;
    const uint8_t* entry = f->group_table + 8 * (size_t(s.first_group) + size_t(group));
    uint64_t size = stored_size(entry);

    if (offset >= 0) {
        // An empty group still gets one byte, so data is not null after success.
        uint8_t* data = new (std::nothrow) uint8_t[std::max<uint64_t>(size, 1)];
        if (!data || f->ops.read_at(f->ops.handle, uint64_t(offset), data, size_t(size)) != 0) {
            delete[] data;
            diag_error("l96: short read for segment %d group %d\n", segment, group);
            name_file(f);
            return -1;
        }
        out->data = data;
        out->size = size_t(size);
    } else {
        if (assemble_group(f, segment, group, out, depth) != 0) {
            l96_group_free(out);
            return -1;
        }
        // An assembled block whose size differs from its own table entry cannot be split by that
        // entry's counts. It is handed out whole: data and size describe it, part lengths and
        // chunks stay 0. When the sizes agree it is split like a stored group.
        if (out->size != size) {
            out->part[L96_PART_AUDIO] = out->data;
            return 0;
        }
    }

    std::memcpy(out->sectors, entry, 4);
    if (out->size < size) {
        diag_error("l96: malformed group (segment %d group %d)\n", segment, group);
        name_file(f);
        l96_group_free(out);
        return -1;
    }
    set_parts(out);
    if (!scan_chunks(out)) {
        diag_error("l96: malformed group (segment %d group %d)\n", segment, group);
        name_file(f);
        l96_group_free(out);
        return -1;
    }
    return 0;
}

}  // namespace

// Archives already open keep the operations stored in their FileOps; only later opens go through
// fn.
L96OpenFn l96_set_open_fn(L96OpenFn fn) {
    g_open_fn = fn ? fn : stdio_open;
    return stdio_open;
}

int l96_reader_open(const char* path, FileOps* ops) {
    *ops = FileOps{};
    if (!path) return -1;
    // What a failing open function left in ops is wiped without being closed, so that function
    // must release its own handle before it returns an error.
    if (g_open_fn(path, ops) != 0) {
        *ops = FileOps{};
        return -1;
    }
    return 0;
}

// Tests by really opening and closing the file, so the answer follows the installed open function.
// The content is not looked at.
int l96_exists(const char* path) {
    FileOps ops;
    if (l96_reader_open(path, &ops) != 0) return 0;
    close_ops(ops);
    return 1;
}

// f is overwritten at once, so an archive still open in it must be closed first. After a failure f
// is empty again and may be passed to l96_close.
int l96_open(L96File* f, const char* path) {
    *f = L96File{};
    if (open_archive(f, path) == 0) return 0;
    close_ops(f->ops);
    free_tables(f);
    *f = L96File{};
    return -1;
}

// Closing twice does no harm, because the first call leaves f empty.
int l96_close(L96File* f) {
    if (!f) return 0;
    free_tables(f);
    close_ops(f->ops);
    *f = L96File{};
    return 0;
}

int l96_read(const L96File* f, uint64_t offset, void* buf, size_t len) {
    if (!f || !f->ops.read_at) return -1;
    return f->ops.read_at(f->ops.handle, offset, buf, len);
}

int l96_read_group(const L96File* f, int segment, int group, GroupBuffer* out) {
    return read_group(f, segment, group, out, 0);
}

void l96_group_free(GroupBuffer* g) {
    if (!g) return;
    // The part and chunk pointers lead into data, so they are cleared along with it.
    delete[] g->data;
    *g = GroupBuffer{};
}

int stdio_open(const char* path, FileOps* ops) {
    *ops = FileOps{};
    if (!path) return -1;
    // The path is tried as given first, and folders are listed only when that fails.
    if (open_plain(path, ops) == 0) return 0;
    std::string resolved;
    if (!resolve_path(path, resolved)) return -1;
    return open_plain(resolved.c_str(), ops);
}

int stdio_resolve(const char* path, char* out, size_t cap) {
    if (!path || !out || cap == 0) return -1;
    std::string found;
    struct stat st;
    // Folders are accepted here, unlike in stdio_open.
    if (stat(path, &st) == 0)
        found = path;
    else if (!resolve_path(path, found))
        return -1;
    // The terminating zero needs room too: a path of 10 bytes takes a cap of at least 11.
    if (found.size() >= cap) return -1;
    std::memcpy(out, found.c_str(), found.size() + 1);
    return 0;
}

int stdio_read_at(void* handle, uint64_t offset, void* buf, size_t len) {
    FILE* fp = static_cast<FILE*>(handle);
    // A larger offset would turn negative as a signed file position.
    if (!fp || offset > uint64_t(INT64_MAX)) return -1;
    // Seek and read share the one position of the file, so calls on the same handle must not
    // overlap.
    if (fseeko(fp, off_t(offset), SEEK_SET) != 0) return -1;
    if (len == 0) return 0;
    return std::fread(buf, 1, len, fp) == len ? 0 : -1;
}

// Leaves the position at the end of the file, which is harmless because stdio_read_at seeks before
// every read.
uint64_t stdio_size(void* handle) {
    FILE* fp = static_cast<FILE*>(handle);
    if (!fp || fseeko(fp, 0, SEEK_END) != 0) return 0;
    off_t pos = ftello(fp);
    return pos < 0 ? 0 : uint64_t(pos);
}

void stdio_close(void* handle) {
    if (handle) std::fclose(static_cast<FILE*>(handle));
}
