// Translation tables of the text-translation engine: any file either loads
// or gets one of the reader's messages; a loaded table is run over the
// booted test ROM (ROM, work-RAM and VRAM passes) for a language with
// fallbacks and then for "off". The statistics always report their full
// length, the second frame call after "off" finds nothing to restore, and
// a stop leaves the engine empty.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "machine/cart.h"
#include "machine/snes.h"
#include "mods/text_xlate.h"
#include "runtime/common_rtl.h"

namespace {

std::vector<uint8_t> s_base_state;

// The sum of the three counters of the statistics, read whole (the text
// may hold NUL bytes of a language code and be of any length).
uint64_t applies() {
  std::vector<char> buf(64);
  int len = snes_text_xlate_debug_json_c("stats", buf.data(), (int)buf.size());
  buf.resize((size_t)len + 1);
  if (snes_text_xlate_debug_json_c("stats", buf.data(), (int)buf.size()) != len || buf[(size_t)len] != 0)
    fuzz::fail("the statistics changed their length");
  const std::string text(buf.data(), (size_t)len);
  uint64_t sum = 0;
  for (const char *key : {"\"rom_applies\":", "\"ram_applies\":", "\"vram_applies\":"}) {
    size_t at = text.find(key);
    if (at == std::string::npos) fuzz::fail("a counter is missing from the statistics");
    sum += strtoull(text.c_str() + at + strlen(key), nullptr, 10);
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::boot_machine();
  s_base_state = fuzz::machine_state();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = fuzz::write_scratch("table.txt", data, size);
  static char json[4096];
  int ok = snes_text_xlate_init_c(path.c_str(), "es");
  int len = snes_text_xlate_debug_json_c("stats", json, sizeof json);
  // The escaping copies other control bytes as they are (a NUL in a
  // language code included), so the terminator is looked for at the length.
  if (len <= 0 || (len < (int)sizeof json && json[len] != 0)) fuzz::fail("the statistics lost their length");
  if (!ok) {
    const char *e = snes_text_xlate_last_error_c();
    if (strncmp(e, "cannot open translation table: ", 31) != 0 && strncmp(e, "invalid translation line ", 25) != 0)
      fuzz::fail("a refused table without the reader's message");
    snes_text_xlate_on_frame_c();  // disabled: nothing happens
    if (applies() != 0) fuzz::fail("a refused table wrote memory");
  } else {
    char id[8];
    snes_text_xlate_identity_c(id, sizeof id);
    if (strcmp(id, "es")) fuzz::fail("the engine does not report its language");
    snes_text_xlate_on_frame_c();
    snes_text_xlate_on_vram_write_c(0x7FFF);
    snes_text_xlate_on_frame_c();
    snes_text_xlate_set_language_c("off");
    snes_text_xlate_on_frame_c();
    uint64_t after_off = applies();
    snes_text_xlate_on_frame_c();
    if (applies() != after_off) fuzz::fail("\"off\" kept writing memory");
  }
  snes_text_xlate_shutdown_c();
  snes_text_xlate_identity_c(json, sizeof json);
  if (strcmp(json, "off")) fuzz::fail("a stopped engine reports a language");
  fuzz::reload_test_rom(s_base_state);
  return 0;
}
