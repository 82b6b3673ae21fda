// Colour-correction table: maps every 15-bit console colour to the sRGB
// colour a kind of television would show, and maps 32-bit frames through it.
// Nothing calls it yet; it is kept ready for the present path.
#pragma once
#include <cstddef>
#include <cstdint>

enum SnesColorLutKind {
  kSnesColorLutRaw = 0,
  kSnesColorLutCrt = 1,
  kSnesColorLutComposite = 2,
  kSnesColorLutTrinitron = 3,
};

// Reads ZORVANE_SCREEN: unset, empty or "raw" turns mapping off (0); "crt",
// "composite" or "trinitron" builds that kind (1 on success, 0 on failure);
// any other value returns 0 and changes nothing.
int snes_color_lut_setup();
// Turns mapping off, then builds kinds 1-3 (1 on success). Kind 0 returns 0;
// other kinds or a failed build return -1.
int snes_color_lut_setup_kind(int kind);
// 1 and the kind for "raw", "crt", "composite" and "trinitron", else 0.
int snes_color_lut_kind_from_name(const char *name, int *kind);
// "Raw", "CRT", "Composite", "Trinitron"; unknown kinds show as "Raw".
const char *snes_color_lut_kind_name(int kind);
int snes_color_lut_active();
// Maps 0xAARRGGBB pixels through the table (alpha kept); copies them when
// mapping is off. src and dst may be the same buffer.
void snes_color_lut_map(const uint32_t *src, uint32_t *dst, size_t count);
// The table entry for a 15-bit colour r | g << 5 | b << 10 (0 when unbuilt).
uint32_t snes_color_lut_entry(uint16_t color15);
