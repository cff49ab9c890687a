// The HUD's two TrueType fonts, compiled into the program (SIL Open Font
// License, texts in assets/fonts/): no font file is read at run time.
#pragma once
#include <cstddef>

// Chakra Petch Bold: the HUD's display font (font 0).
extern const unsigned char bf_font_display[];
extern const size_t bf_font_display_size;
// IBM Plex Mono Medium: the HUD's monospace font (font 1).
extern const unsigned char bf_font_mono[];
extern const size_t bf_font_mono_size;
