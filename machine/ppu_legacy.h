// The per-pixel line renderer (renderFlags bit 0 clear). Internal to the
// picture unit; ppu_runLine calls it.
#pragma once
#include <cstdint>

#include "machine/ppu.h"

// Draws output row line - 1 into row (column 0 = x - extraMax), columns
// -extraLeft .. 255 + extraRight. Computes the mode-7 origin of the line
// even without a row.
void ppu_draw_whole_line_legacy(Ppu *ppu, int line, uint32_t *row);
// The frontmost opaque pixel of a column as 5-bit components; returns its
// layer (0-3 BG1-BG4, 4 sprite, 6 sprite with palette 0-3, 5 backdrop).
int ppu_resolve_pixel(const Ppu *ppu, int x, int line, int screen, int *r, int *g, int *b);
// Whether x lies inside the combined window of a layer (0-3 BG, 4 sprites,
// 5 colour).
bool ppu_window_contains(const Ppu *ppu, int layer, int x);
// The BG3 tilemap entry offset per tile reads for a column (row 0 or 1).
uint16_t ppu_read_offset(const Ppu *ppu, int column, int row);
