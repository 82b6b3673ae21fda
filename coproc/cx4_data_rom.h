// The CX4's 1024-entry data ROM of 24-bit constants (reciprocals, square
// roots, sine, arcsine, tangent and cosine tables), made from the closed
// forms and cross-checked against a data file when one is found. No file
// is needed.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
  kCx4DataRomEntries = 1024,
  kCx4DataRomFileSize = 3072,  // 1024 little-endian 3-byte entries
  kCx4MaxDataPath = 1007,
};

// Fills `table` from the closed forms.
void cx4_synthesize_data_rom(uint32_t table[kCx4DataRomEntries]);

// Synthesises `table`, then cross-checks it against the first regular
// 3072-byte file of: $ZORVANE_CX4_ROM, "cx4.rom", "cx4.data.rom",
// "firmware/cx4.rom" and "cx4.rom" beside `romPath` (which may be null).
// On a mismatch the file's table wins. Reports on standard output; returns
// 1 when a file was compared, 0 when the synthesis stands alone.
int cx4_load_data_rom(uint32_t table[kCx4DataRomEntries], const char *romPath);
