// DSP-1 firmware files: the size check, the byte-order rule, and the core
// running whatever program the file holds, with the host reading and
// writing the ports between slices. Registers must stay within their
// widths whatever the program does.
#include <cstdio>

#include "coproc/dsp1.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = fuzz::write_scratch("dsp1.rom", data, size);
  Dsp1 *c = dsp1_create();
  if (!c) fuzz::fail("cannot create the chip");
  int ok = dsp1_load_firmware_file(c, path.c_str());
  if (ok != (size == kDsp1FirmwareSize)) fuzz::fail("an 8192-byte file must load and no other size");
  if (!ok && (dsp1_firmware_loaded(c) || dsp1_instructions_executed(c))) fuzz::fail("a refused file changed the chip");
  if (ok) {
    uint64_t clock = 0;
    for (int k = 0; k < 64; k++) {
      clock += 3000;
      dsp1_sync(c, clock);
      uint8_t b = data[(size_t)k * 97 % size];
      if (b & 1) dsp1_write(c, 0, b);
      else dsp1_read(c, (b >> 1) & 1);
      const Dsp1Regs &r = c->r;
      if (r.pc >= 2048 || r.sp >= 16 || r.dp >= 256 || r.rp >= 1024) fuzz::fail("a register left its width");
    }
    if (dsp1_instructions_executed(c) == 0) fuzz::fail("a loaded firmware did not run");
  }
  dsp1_destroy(c);
  return 0;
}
