// Test-only hooks into the glyph atlas of the vector batch.
#pragma once

// One packed glyph: its box in the atlas (pixels) and its placement relative
// to the pen and baseline (output pixels).
struct VgGlyph {
    int x0, y0, x1, y1;
    float xoff, yoff, advance, xoff2, yoff2;
};

// Number of (font, pixel size) pairs the atlas holds (at most 24).
int vg_atlas_sizes();
// Empties the size table and the atlas as at program start (generation 0).
void vg_atlas_reset();
// The glyph of character ch at (font, pixels) when that size is held: 1, else 0.
int vg_atlas_glyph(int font, int pixels, int ch, VgGlyph* out);
