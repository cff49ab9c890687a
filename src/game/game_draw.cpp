// The pixel primitives of the gameplay layer: pictures, lines, gauge
// segments and corner marks, each drawn on an explicit DrawTarget and
// clipped to the frame.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "game/game_internal.h"

namespace {

// The single-pixel primitives below all write through this check, so their callers may pass
// coordinates that lie off the frame; a target with null pixels takes no write.
void put(DrawTarget t, int x, int y, uint32_t c) {
    if (x < 0 || x >= FRAME_W || y < 0 || y >= FRAME_H) return;
    if (t.pixels) t.pixels[y * FRAME_W + x] = c;
}

}  // namespace

// The index wraps to 0 .. 255. Without a colour table it becomes an opaque grey: index 128 gives
// 0xFF808080.
uint32_t game_palette(const Game* g, int index) {
    return g->colours ? g->colours->colours[index & 255] : 0xFF000000u | uint32_t(index & 255) * 0x010101u;
}

// Walks the picture's coded bytes: a negative control byte k is followed by -k pixel bytes, a zero
// by two bytes to skip, and a positive one stands alone. The middle byte of the longest pixel run
// picks the colour; the first of equal runs wins. For -3, 10, 20, 30 that is index 20.
uint32_t game_run_colour(const Game* g, const Sprite& s, uint32_t fallback) {
    if (!s.data || s.size == 0) return fallback;
    const int8_t* p = reinterpret_cast<const int8_t*>(s.data);
    size_t n = size_t(s.size), i = 0;
    int best = 0, value = -1;
    while (i < n) {
        int k = p[i++];
        if (k < 0) {
            // Cut to the bytes left, so a truncated last run is not read past the end; a length of
            // 0 never beats best.
            int len = int(std::min<size_t>(size_t(-k), n - i));
            if (len > best) {
                best = len;
                value = uint8_t(p[i + size_t(len / 2)]);
            }
            i += size_t(-k);
        } else if (k == 0) {
            i += 2;
        }
    }
    return value < 0 ? fallback : game_palette(g, value);
}

void game_draw_picture(const Game* g, DrawTarget t, const Sprite& s) {
    if (g->colours && t.pixels) sprite_draw(g->colours, &s, t.pixels, FRAME_W, FRAME_H);
}

void game_draw_picture_flip(const Game* g, DrawTarget t, const Sprite& s, int top) {
    if (g->colours && t.pixels) sprite_draw_flip(g->colours, &s, t.pixels, FRAME_W, FRAME_H, top);
}

void game_draw_line(DrawTarget t, int x0, int y0, int x1, int y1, uint32_t colour, int thick) {
    int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx - dy;
    // The cap bounds the work for far-off ends, and steps outside the frame count towards it.
    for (int n = 0; n < 2000; n++) {
        put(t, x0, y0, colour);
        if (thick) {
            put(t, x0 + 1, y0, colour);
            put(t, x0, y0 + 1, colour);
        }
        if (x0 == x1 && y0 == y1) break;
        // Both tests use the same e2, so one pass can step in x and y together, as the first pass
        // does for dx 4, dy 2.
        int e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void game_draw_segment(DrawTarget t, int left, int top, uint32_t colour) {
    for (int r = 0; r < 4; r++)
        for (int col = 0; col < 8; col++) {
            if ((r == 0 || r == 3) && (col == 0 || col == 7)) continue;
            put(t, left + col, top + r, colour);
        }
}

void game_draw_bar(DrawTarget t, int count, uint32_t colour, int position) {
    // Segments stack upwards 8 rows apart; position 12 puts the first one's top at row 184.
    for (int k = 0; k < count; k++) game_draw_segment(t, 8, 199 - position - 8 * k - 3, colour);
}

void game_draw_corner_marks(DrawTarget t, const int b[4], uint32_t colour) {
    const int xs[2] = {b[0], b[2]}, ys[2] = {b[1], b[3]};
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 2; j++) {
            // sx and sy point from each corner into the box.
            int x = xs[i], y = ys[j], sx = i == 0 ? 1 : -1, sy = j == 0 ? 1 : -1;
            put(t, x, y, colour);
            put(t, x + sx, y, colour);
            put(t, x + 2 * sx, y, colour);
            put(t, x, y + sy, colour);
            put(t, x, y + 2 * sy, colour);
        }
}
