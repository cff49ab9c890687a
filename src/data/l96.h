// L96 archives: header, exit table, palette, segment and group tables, and
// the streamed groups of five ticks each (audio, video, foreground, prefetch).
#pragma once
#include <cstddef>
#include <cstdint>

#include "data/l96_header.h"
#include "data/segment.h"

// Replaceable file access; every archive and pack is read through it.
struct FileOps {
    void* handle = nullptr;
    int (*read_at)(void* handle, uint64_t offset, void* buf, size_t len) = nullptr;  // 0 when exactly len bytes were read
    uint64_t (*size)(void* handle) = nullptr;  // 0 when unknown; null skips size checks
    void (*close)(void* handle) = nullptr;     // null is skipped
};

using L96OpenFn = int (*)(const char* path, FileOps* ops);

constexpr int L96_SEGMENT_RECORD = SEGMENT_RECORD_SIZE;
constexpr int L96_SCENE_RECORD = 68;
constexpr int L96_SECTOR = 2048;
constexpr int L96_MAX_CHUNKS = 5;
constexpr int64_t L96_GROUP_ASSEMBLED = -1;
constexpr int64_t L96_GROUP_MISSING = -2;

// A segment as the reader validated it: the fields it lays groups out by,
// the whole decoded record and the file offset of every group.
struct SegmentInfo {
    int type = 0;
    int prefetched = 0;
    uint32_t start = 0;
    int first_group = 0;
    int next = 0;
    int groups = 0;
    SegmentRecord record;
    int64_t* offsets = nullptr;  // one per group; -1 assembled, -2 not available
};

struct L96File {
    FileOps ops;
    char name[9];  // 8 stored bytes and a terminating zero
    char path[1024];  // the path it was opened from (cut to fit), for messages
    uint32_t version;
    uint32_t exit_count, segment_count, group_count;
    uint64_t file_size;               // from FileOps::size; 0 when unknown
    L96Header header;                 // decoded once; other modules locate their tables by it
    char (*exits)[9];                 // exit_count names, each terminated
    uint8_t* group_table;             // 8 * group_count bytes (+1 byte of room)
    uint8_t palette[768];
    SegmentInfo* segments;            // segment_count entries
};

enum { L96_PART_AUDIO, L96_PART_VIDEO, L96_PART_FG, L96_PART_PREFETCH, L96_PARTS };

struct GroupBuffer {
    uint8_t* data;
    size_t size;
    int assembled;
    uint8_t sectors[4];  // stored order: video, foreground, prefetch, audio
    const uint8_t* part[L96_PARTS];  // audio, video, foreground, prefetch
    size_t part_len[L96_PARTS];
    int chunks;
    const uint8_t* chunk_header[L96_MAX_CHUNKS];
    const uint8_t* chunk_frame[L96_MAX_CHUNKS];
    uint32_t chunk_len[L96_MAX_CHUNKS];
};

// Installs the open function used by every archive and pack open; null
// restores the default. Returns the default so a replacement can delegate.
L96OpenFn l96_set_open_fn(L96OpenFn fn);
int l96_reader_open(const char* path, FileOps* ops);
int l96_exists(const char* path);

int l96_open(L96File* f, const char* path);
int l96_close(L96File* f);
int l96_read(const L96File* f, uint64_t offset, void* buf, size_t len);
int l96_read_group(const L96File* f, int segment, int group, GroupBuffer* out);
void l96_group_free(GroupBuffer* g);

// Default file operations.
int stdio_open(const char* path, FileOps* ops);
// The path of the file or folder that path names, as it is on disk: path
// itself when it exists, else with each part matched ignoring letter case.
// 0, or -1 when there is none or it needs cap bytes or more.
int stdio_resolve(const char* path, char* out, size_t cap);
int stdio_read_at(void* handle, uint64_t offset, void* buf, size_t len);
uint64_t stdio_size(void* handle);
void stdio_close(void* handle);
