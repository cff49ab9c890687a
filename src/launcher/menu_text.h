// The launcher's 5 x 8 pixel text font, also used by the pause and controls
// screens and the packs page.
#pragma once
#include <cstdint>

// Draws text at (x, y) into a w x h picture of 32-bit words. Every font pixel
// becomes a scale x scale block of colour (written as given, alpha included);
// characters advance 6 x scale pixels; characters outside ' '..'~' draw
// nothing but still advance; pixels outside the picture are skipped.
void menu_draw_text(uint32_t* dst, int w, int h, int x, int y, const char* text, uint32_t colour, int scale);
