// Text for the vector batch: the program-wide glyph atlas, rebuilt with
// stb_truetype whenever a (font, pixel size) pair is asked for that it does
// not hold yet, and glyph quads placed on whole output pixels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "hud/fonts_data.h"
#include "hud/vg.h"
#include "hud/vg_internal.h"
#include "hud/vg_test.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

constexpr int kFirstChar = 32, kChars = 95;  // printable ASCII 32..126
constexpr int kMaxSizes = 24;
constexpr int kMinPixels = 4, kMaxPixels = 200;

// One (font, pixel size) pair packed into the atlas; glyphs all zero when it
// did not fit.
struct SizeEntry {
    int font, pixels;
    bool ok;
    stbtt_packedchar glyphs[kChars];
};

uint8_t g_atlas[VG_ATLAS_SIZE * VG_ATLAS_SIZE];
SizeEntry g_sizes[kMaxSizes];
int g_nsizes = 0;
int g_gen = 0;  // 0: never built

const unsigned char* font_data(int font) {
    return font == VG_FONT_DISPLAY ? bf_font_display : bf_font_mono;
}

// Packs every size of the table, in order, into the glyph rows and sets the
// solid block; a size that does not fit whole keeps no glyphs.
void rebuild() {
    std::memset(g_atlas, 0, sizeof g_atlas);
    stbtt_pack_context pc;
    bool packing = stbtt_PackBegin(&pc, g_atlas, VG_ATLAS_SIZE, VG_GLYPH_ROWS, VG_ATLAS_SIZE, 1,
                                   nullptr) != 0;
    if (packing) stbtt_PackSetOversampling(&pc, 1, 1);
    for (int i = 0; i < g_nsizes; i++) {
        SizeEntry& e = g_sizes[i];
        e.ok = packing && stbtt_PackFontRange(&pc, font_data(e.font), 0, float(e.pixels), kFirstChar,
                                              kChars, e.glyphs) != 0;
        if (!e.ok) std::memset(e.glyphs, 0, sizeof e.glyphs);
    }
    if (packing) stbtt_PackEnd(&pc);
    for (int y = VG_ATLAS_SIZE - 4; y < VG_ATLAS_SIZE; y++)
        std::memset(g_atlas + size_t(y) * VG_ATLAS_SIZE, 255, 4);
    g_gen++;
}

// The entry for (font, pixels), added (and the atlas rebuilt) when missing;
// a full table is emptied first.
const SizeEntry& size_entry(int font, int pixels) {
    for (int i = 0; i < g_nsizes; i++)
        if (g_sizes[i].font == font && g_sizes[i].pixels == pixels) return g_sizes[i];
    if (g_nsizes == kMaxSizes) g_nsizes = 0;
    SizeEntry& e = g_sizes[g_nsizes++];
    e.font = font;
    e.pixels = pixels;
    rebuild();
    return e;
}

// Design size to output pixels, rounded half away from zero, 4..200.
int pixel_size(float size, float scale) {
    return std::clamp(int(std::lround(size * 0.25f * scale)), kMinPixels, kMaxPixels);
}

bool printable(unsigned char c) { return c >= kFirstChar && c < kFirstChar + kChars; }

// Width in output pixels: the advances plus the spacing between characters.
float measure(const SizeEntry& e, const char* text, float gap) {
    if (!e.ok) return 0;
    float w = 0;
    int n = 0;
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(text); *s; s++) {
        if (!printable(*s)) continue;
        w += e.glyphs[*s - kFirstChar].xadvance;
        n++;
    }
    return n >= 2 ? w + gap * float(n - 1) : w;
}

bool known_font(int font) { return font == VG_FONT_DISPLAY || font == VG_FONT_MONO; }

}  // namespace

float vg_text_width(VgBatch* b, int font, const char* text, float size, float spacing) {
    if (!b || !text || !known_font(font)) return 0;
    const float k = 0.25f * vg_scale(b);  // output pixels per design unit
    return measure(size_entry(font, pixel_size(size, vg_scale(b))), text, spacing * k) / k;
}

float vg_text(VgBatch* b, int font, int align, uint32_t colour, const char* text, float size,
              float x, float y, float spacing) {
    if (!b || !text || !known_font(font)) return 0;
    const float S = vg_scale(b), k = 0.25f * S;
    const SizeEntry& e = size_entry(font, pixel_size(size, S));
    const float width = measure(e, text, spacing * k) / k;
    if (!e.ok) return width;
    if (align == VG_ALIGN_CENTRE) x -= width / 2;
    if (align == VG_ALIGN_RIGHT) x -= width;
    if (!vg_reserve(b, 4 * int(std::strlen(text)), 6 * int(std::strlen(text)))) return width;

    float pen = float(std::lround(x * k));
    const float baseline = float(std::lround(y * k));
    const uint32_t c = (colour & 0xFFFFFFu) | vg_alpha(b, colour, 1.0f) << 24;
    const float inv = 1.0f / S, tex = 1.0f / VG_ATLAS_SIZE;
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(text); *s; s++) {
        if (!printable(*s)) continue;
        const stbtt_packedchar& g = e.glyphs[*s - kFirstChar];
        if (g.x1 > g.x0 && g.y1 > g.y0) {
            const float left = std::floor(pen + g.xoff + 0.5f);
            const float top = std::floor(baseline + g.yoff + 0.5f);
            const float right = left + (g.xoff2 - g.xoff), bottom = top + (g.yoff2 - g.yoff);
            const float u0 = g.x0 * tex, v0 = g.y0 * tex, u1 = g.x1 * tex, v1 = g.y1 * tex;
            const int q = b->vertex_count;
            HudVertex* v = b->vertices + q;
            v[0] = {left * inv, top * inv, c, u0, v0};
            v[1] = {right * inv, top * inv, c, u1, v0};
            v[2] = {right * inv, bottom * inv, c, u1, v1};
            v[3] = {left * inv, bottom * inv, c, u0, v1};
            b->vertex_count += 4;
            int* t = b->indices + b->index_count;
            const int idx[6] = {q, q + 1, q + 2, q, q + 2, q + 3};
            std::copy(idx, idx + 6, t);
            b->index_count += 6;
        }
        pen += g.xadvance + spacing * k;
    }
    return width;
}

const uint8_t* vg_atlas(int* gen) {
    if (g_gen == 0) rebuild();
    if (gen) *gen = g_gen;
    return g_atlas;
}

int vg_atlas_sizes() { return g_nsizes; }

void vg_atlas_reset() {
    g_nsizes = 0;
    g_gen = 0;
    std::memset(g_atlas, 0, sizeof g_atlas);
}

int vg_atlas_glyph(int font, int pixels, int ch, VgGlyph* out) {
    for (int i = 0; i < g_nsizes; i++) {
        const SizeEntry& e = g_sizes[i];
        if (e.font != font || e.pixels != pixels || ch < kFirstChar || ch >= kFirstChar + kChars)
            continue;
        const stbtt_packedchar& g = e.glyphs[ch - kFirstChar];
        *out = {g.x0, g.y0, g.x1, g.y1, g.xoff, g.yoff, g.xadvance, g.xoff2, g.yoff2};
        return 1;
    }
    return 0;
}
