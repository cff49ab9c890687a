/*
 * Turns pack records into named fields and back, word by word at fixed offsets, and codes the
 * payloads inside chunks. A reader goes from header to index entry to frame entry to chunk; the
 * entry parsers check nothing, so pack_index_usable and pack_chunk_usable have to pass before an
 * offset is followed. pack_split_chunk then points into the chunk buffer, and pack_motion_record
 * expands one payload through a reusable inflater. The put and encode functions mirror the parse
 * and decode ones, so a layout change has to be made on both sides.
 */
#include "data/pack.h"

#include <zlib.h>

#include <cstring>

#include "data/bytes.h"

namespace {

constexpr uint8_t kMagic[2][PACK_MAGIC_SIZE] = {
    {'B', 'F', 'S', '6', '0', 0, 0, 0},
    {'B', 'F', 'M', '6', '0', 0, 0, 0},
};

uint64_t le_u64(const uint8_t* p) { return uint64_t(le_u32(p)) | uint64_t(le_u32(p + 4)) << 32; }

// True when [offset, offset + len) lies inside a file of file_size bytes.
bool inside(uint64_t offset, uint64_t len, uint64_t file_size) {
    // Subtracting after the first test avoids a wrapping sum: offset 2^64 - 8 with len 16 would
    // add up to 8 and seem to fit.
    return offset <= file_size && len <= file_size - offset;
}

}  // namespace

const uint8_t* pack_magic(int kind) { return kMagic[kind == PACK_PRERENDERED ? 0 : 1]; }

const char* pack_extension(int kind) { return kind == PACK_PRERENDERED ? "S60" : "M60"; }

int pack_parse_header(const uint8_t* p, size_t len, int kind, uint64_t file_size, PackHeader* out) {
    // len counts the bytes at p and file_size the whole file, so the first 28 bytes are enough to
    // call this.
    if (!p || len < size_t(PACK_HEADER_SIZE) || file_size < uint64_t(PACK_HEADER_SIZE)) return -1;
    if (std::memcmp(p, pack_magic(kind), PACK_MAGIC_SIZE) != 0) return -1;
    // Fields are gathered in a local, so out stays untouched on failure.
    PackHeader h;
    h.version = le_u32(p + 8);
    h.segments = le_u32(p + 12);
    h.per_frame = le_u32(p + 16);
    h.width = le_u32(p + 20);
    h.height = le_u32(p + 24);
    if (h.version != PACK_VERSION || h.per_frame < 1 || h.per_frame > PACK_MAX_BETWEEN ||
        h.segments > PACK_MAX_SEGMENTS || h.width != uint32_t(FRAME_W) || h.height != uint32_t(FRAME_H))
        return -1;
    // Three segments, for example, need 28 + 3 * 16 = 76 bytes. Zero segments pass.
    if (!inside(PACK_HEADER_SIZE, uint64_t(h.segments) * PACK_INDEX_ENTRY, file_size)) return -1;
    *out = h;
    return 0;
}

void pack_parse_index_entry(const uint8_t p[PACK_INDEX_ENTRY], PackIndexEntry* out) {
    out->offset = le_u64(p);
    out->frames = le_u32(p + 8);
    out->groups = le_u32(p + 12);
}

uint64_t pack_block_size(const PackIndexEntry& e) {
    // Widening before the multiplication keeps large counts from wrapping; 2 groups and 10 frames
    // give 8 + 160 = 168 bytes.
    return uint64_t(e.groups) * 4 + uint64_t(e.frames) * PACK_FRAME_ENTRY;
}

bool pack_index_usable(const PackIndexEntry& e, uint64_t file_size) {
    return e.frames >= 1 && e.frames <= PACK_MAX_FRAMES && e.groups >= 1 && e.groups <= PACK_MAX_GROUPS &&
           e.offset != 0 && inside(e.offset, pack_block_size(e), file_size);
}

void pack_parse_frame_entry(const uint8_t p[PACK_FRAME_ENTRY], PackFrameEntry* out) {
    out->hash = le_u32(p);
    out->size = le_u32(p + 4);
    out->offset = le_u64(p + 8);
}

namespace {
void put_le32(uint8_t* p, uint32_t v) {
    // Shifts make the result independent of the host's byte order: 0x01020304 is stored as 04 03
    // 02 01.
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
void put_le64(uint8_t* p, uint64_t v) {
    put_le32(p, uint32_t(v));
    put_le32(p + 4, uint32_t(v >> 32));
}
}  // namespace

// Stores both counts as given; pack_parse_header accepts only up to 4096 segments and 1 to 7
// in-betweens.
void pack_put_header(uint8_t p[PACK_HEADER_SIZE], int kind, uint32_t segments, uint32_t per_frame) {
    std::memcpy(p, pack_magic(kind), PACK_MAGIC_SIZE);
    put_le32(p + 8, PACK_VERSION);
    put_le32(p + 12, segments);
    put_le32(p + 16, per_frame);
    put_le32(p + 20, FRAME_W);
    put_le32(p + 24, FRAME_H);
}

void pack_put_index_entry(uint8_t p[PACK_INDEX_ENTRY], const PackIndexEntry& e) {
    put_le64(p, e.offset);
    put_le32(p + 8, e.frames);
    put_le32(p + 12, e.groups);
}

void pack_put_frame_entry(uint8_t p[PACK_FRAME_ENTRY], const PackFrameEntry& e) {
    put_le32(p, e.hash);
    put_le32(p + 4, e.size);
    put_le64(p + 8, e.offset);
}

bool pack_chunk_usable(const PackFrameEntry& e, uint64_t file_size) {
    return e.size != 0 && e.size <= PACK_MAX_CHUNK && inside(e.offset, e.size, file_size);
}

int pack_split_chunk(const uint8_t* chunk, size_t size, int n, PackItem* items) {
    size_t pos = 0;
    for (int i = 0; i < n; i++) {
        // pos never passes size, so the subtraction cannot wrap. A zero length word is valid and
        // gives an empty item; bytes after item n are ignored.
        if (size - pos < 4) return -1;
        uint32_t len = le_u32(chunk + pos);
        pos += 4;
        if (len > size - pos) return -1;
        items[i] = PackItem{chunk + pos, len};
        pos += len;
    }
    return 0;
}

void pack_delta_encode(uint8_t* record) {
    for (int pl = 0; pl < MOTION_PLANES; pl++) {
        uint8_t* p = record + pl * MOTION_PLANE;
        // Back to front, so every byte still sees its neighbours' values.
        for (int r = MOTION_ROWS - 1; r >= 0; r--) {
            uint8_t* row = p + r * MOTION_COLS;
            // The row 10, 12, 11 becomes 10, 2, 255, as 11 - 12 wraps modulo 256.
            for (int c = MOTION_COLS - 1; c >= 1; c--) row[c] = uint8_t(row[c] - row[c - 1]);
            if (r > 0) row[0] = uint8_t(row[0] - row[-MOTION_COLS]);
        }
    }
}

void pack_delta_decode(uint8_t* record) {
    for (int pl = 0; pl < MOTION_PLANES; pl++) {
        uint8_t* p = record + pl * MOTION_PLANE;
        for (int r = 0; r < MOTION_ROWS; r++) {
            uint8_t* row = p + r * MOTION_COLS;
            // Runs front to back, unlike the encoder, because each sum needs the already restored
            // neighbour: 10, 2, 255 gives 10, 12, 11 again.
            if (r > 0) row[0] = uint8_t(row[0] + row[-MOTION_COLS]);
            for (int c = 1; c < MOTION_COLS; c++) row[c] = uint8_t(row[c] + row[c - 1]);
        }
    }
}

struct PackInflater::State {
    z_stream z{};
    bool ready = false;
};

PackInflater::PackInflater() : s_(new State) {
    // Negative window bits select raw DEFLATE. If this fails, ready stays false and every
    // inflate_exact call returns -1.
    s_->ready = inflateInit2(&s_->z, -MAX_WBITS) == Z_OK;
}

// Defined here because unique_ptr needs the complete State to delete it.
PackInflater::~PackInflater() {
    if (s_->ready) inflateEnd(&s_->z);
}

int PackInflater::inflate_exact(const uint8_t* src, size_t len, uint8_t* out, size_t out_len) {
    // The reset drops whatever the previous stream left behind, even a failed one, but keeps
    // zlib's allocations.
    if (!s_->ready || inflateReset(&s_->z) != Z_OK) return -1;
    // One byte of room beyond out_len tells a longer stream from an exact one.
    uint8_t extra = 0;
    z_stream& z = s_->z;
    z.next_in = const_cast<Bytef*>(src);
    z.avail_in = uInt(len);
    z.next_out = out;
    z.avail_out = uInt(out_len);
    int rc = inflate(&z, Z_FINISH);
    if (rc == Z_STREAM_END) return z.total_out == out_len ? 0 : -1;
    if (z.avail_out != 0) return -1;  // broken or cut short
    z.next_out = &extra;
    z.avail_out = 1;
    // A full buffer can stop inflate before it has read the end marker; this call lets it go on
    // from there.
    rc = inflate(&z, Z_FINISH);
    // Complete only when the stream ends without producing that byte.
    return rc == Z_STREAM_END && z.avail_out == 1 ? 0 : -1;
}

int pack_motion_record(PackInflater& inflater, const uint8_t* payload, size_t len, uint8_t* out) {
    // The length alone tells the two forms apart, which works because pack_motion_payload never
    // emits a compressed payload of 5000 bytes.
    if (len == size_t(MOTION_RECORD)) {
        std::memcpy(out, payload, MOTION_RECORD);
        return 0;
    }
    if (inflater.inflate_exact(payload, len, out, MOTION_RECORD) != 0) return -1;
    pack_delta_decode(out);
    return 0;
}

std::vector<uint8_t> pack_motion_payload(const uint8_t* record) {
    uint8_t coded[MOTION_RECORD];
    // The encoder works in place, so a copy keeps the caller's record intact for the fallback
    // below.
    std::memcpy(coded, record, MOTION_RECORD);
    pack_delta_encode(coded);
    std::vector<uint8_t> out(compressBound(MOTION_RECORD) + 64);
    z_stream z{};
    bool ok = deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) == Z_OK;
    if (ok) {
        z.next_in = coded;
        z.avail_in = MOTION_RECORD;
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        ok = deflate(&z, Z_FINISH) == Z_STREAM_END;
        out.resize(z.total_out);
        deflateEnd(&z);
    }
    // The test is >= because a compressed payload of exactly 5000 bytes would be read back as a
    // plain record.
    if (!ok || out.empty() || out.size() >= size_t(MOTION_RECORD)) out.assign(record, record + MOTION_RECORD);
    return out;
}

uint32_t smooth_frame_hash(const uint32_t* frame) {
    uint32_t h = 2166136261u;
    for (int i = 0; i < FRAME_PIXELS; i++) {
        uint32_t px = frame[i];
        // Low byte first: pixel 0x112233 feeds 0x33, 0x22, 0x11. The products wrap modulo 2^32.
        h = (h ^ (px & 255)) * 16777619u;
        h = (h ^ (px >> 8 & 255)) * 16777619u;
        h = (h ^ (px >> 16 & 255)) * 16777619u;
    }
    return h;
}
