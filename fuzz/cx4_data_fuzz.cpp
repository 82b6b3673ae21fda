// CX4 data-ROM cross-check files: whatever file the variable names is read
// by the chip's firmware load. A 3072-byte file replaces the synthesised
// table (entry for entry, three little-endian bytes each); a file of any
// other size leaves the synthesis as it is.
#include <cstdlib>
#include <string>

#include "coproc/cx4.h"
#include "fuzz/fuzz_support.h"

namespace {

uint32_t s_synthesis[kCx4DataRomEntries];
Cx4 *s_chip;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::string path = fuzz::scratch_dir() + "/cx4.rom";
  setenv("ZORVANE_CX4_ROM", path.c_str(), 1);
  cx4_synthesize_data_rom(s_synthesis);
  s_chip = cx4_create(nullptr, 0, nullptr, 0);
  if (!s_chip) fuzz::fail("cannot create a CX4");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!s_chip) LLVMFuzzerInitialize(nullptr, nullptr);
  fuzz::write_scratch("cx4.rom", data, size);
  if (cx4_load_firmware(s_chip, nullptr) != 1 || !cx4_firmware_loaded(s_chip)) fuzz::fail("the firmware load failed");
  for (int i = 0; i < kCx4DataRomEntries; i++) {
    uint32_t want = s_synthesis[i];
    if (size == (size_t)kCx4DataRomFileSize)
      want = data[3 * i] | data[3 * i + 1] << 8 | (uint32_t)data[3 * i + 2] << 16;
    if (s_chip->dataRom[i] != want) fuzz::fail("the data ROM is neither the file's nor the synthesis");
  }
  return 0;
}
