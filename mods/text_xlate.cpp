// The text-translation engine's passes and its C interface (see
// text_xlate.h). The ROM pass runs once per start or language change, the
// RAM pass on every frame call and the VRAM pass after VRAM writes.
#include "mods/text_xlate.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "machine/cart.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "mods/text_xlate_table.h"
#include "runtime/common_rtl.h"

using namespace Zorvane::xlate;

namespace {

// Work RAM is 128 KiB, banks $7E and $7F. VRAM is 32K words, counted here in bytes because VRAM
// patches and guards use byte addresses.
constexpr uint64_t kWramSize = 131072, kVramBytes = 65536;

const std::string &patch_language(const State &st) { return st.language.empty() ? st.default_language : st.language; }

// The replacement of `p` for `code`, in *out; false when there is none.
// A text that does not encode leaves its message and the next code of
// the chain is tried.
bool patch_native_target(const Patch &p, const std::string &code, std::vector<uint8_t> *out) {
  // With "off" there is no replacement: rom_pass then puts the source bytes back, while ram_pass
  // and vram_pass skip the patch.
  if (code.empty() || code == "off") return false;
  // Codes are tried in fallback order, and within one code hex wins over text. With the chain fr,
  // en, a text for fr is taken before hex for en.
  for (const std::string &c : language_chain(code)) {
    auto hex = p.hex_by_language.find(c);
    if (hex != p.hex_by_language.end()) {
      *out = hex->second;
      return true;
    }
    auto text = p.text_by_language.find(c);
    if (text != p.text_by_language.end()) {
      std::string err;
      // A failed encoding can leave the first part of the text in *out, so after a false result
      // the caller must refill the vector, as rom_pass does, or skip the patch.
      if (encode_text(text->second, out, &err)) return true;
      state().last_error = err;
    }
  }
  return false;
}

bool same_bytes(const std::vector<uint8_t> &v, const uint8_t *mem, size_t len) {
  // The zero test keeps memcmp from receiving the null pointer an empty vector may return.
  return v.size() == len && (len == 0 || std::memcmp(v.data(), mem, len) == 0);
}

// Whether `len` bytes of memory hold a version of the text `p` knows.
bool patch_matches_any_target(const Patch &p, const uint8_t *mem, size_t len) {
  // After a language change memory holds the previous language's text, not the source, so the
  // replacements of all languages count as a match too.
  if (same_bytes(p.source_bytes, mem, len)) return true;
  for (const auto &kv : p.hex_by_language)
    if (same_bytes(kv.second, mem, len)) return true;
  std::vector<uint8_t> enc;
  std::string err;
  // Texts are encoded afresh on every call, which ram_pass can cause each frame. One that does not
  // encode is passed over and its message dropped.
  for (const auto &kv : p.text_by_language)
    if (encode_text(kv.second, &enc, &err) && same_bytes(enc, mem, len)) return true;
  return false;
}

// `len <= size && addr <= size - len`, so that no sum can wrap.
bool fits(uint64_t addr, uint64_t len, uint64_t size) { return len <= size && addr <= size - len; }

uint8_t vram_byte(const Ppu *ppu, uint32_t a) {
  // VRAM is an array of words with the even byte in the low half: byte address 5 is the high half
  // of word 2.
  uint16_t w = ppu->vram[(a >> 1) & 0x7FFF];
  return (a & 1) ? (uint8_t)(w >> 8) : (uint8_t)w;
}

void set_vram_byte(Ppu *ppu, uint32_t a, uint8_t v) {
  // The other half of the word must survive, so one byte is merged in. PpuMarkVram takes the word
  // index, not the byte address.
  uint16_t &w = ppu->vram[(a >> 1) & 0x7FFF];
  w = (a & 1) ? (uint16_t)((w & 0x00FF) | v << 8) : (uint16_t)((w & 0xFF00) | v);
  PpuMarkVram(ppu, a >> 1);
}

void rom_pass(State &st, const std::string &lang) {
  Cart *cart = g_snes ? g_snes->cart : nullptr;
  std::vector<uint8_t> repl;
  for (const Patch &p : st.rom_patches) {
    if (!cart || !cart->rom || p.source_bytes.empty()) continue;
    const size_t len = p.source_bytes.size();
    if (!fits(p.address, len, cart->romSize)) continue;
    // Falling back to the source makes a change to "off" undo an earlier translation in the ROM
    // image.
    if (!patch_native_target(p, lang, &repl)) repl = p.source_bytes;
    // Patches are written in place, so a replacement of another length is dropped, not padded or
    // cut.
    if (repl.size() != len) continue;
    uint8_t *mem = cart->rom + p.address;
    // Bytes the table does not know are left alone, and text already in the wanted language is not
    // written again, so the counter counts real writes.
    if (patch_matches_any_target(p, mem, len) && !repl.empty() && !same_bytes(repl, mem, len)) {
      std::memcpy(mem, repl.data(), len);
      st.rom_applies++;
    }
  }
  st.rom_dirty = false;
}

void ram_pass(State &st, const std::string &lang) {
  if (!g_snes) return;
  std::vector<uint8_t> repl;
  for (const Patch &p : st.ram_patches) {
    if (!g_snes->wram || p.source_bytes.empty()) continue;
    const size_t len = p.source_bytes.size();
    // Bus addresses become offsets into work RAM: 0x7F0010 gives 0x10010. Any other address is
    // taken as an offset already, and the range test rejects it beyond 128 KiB.
    uint32_t off = p.address >= 0x7E0000 && p.address <= 0x7FFFFF ? p.address & 0x1FFFF : p.address;
    if (!fits(off, len, kWramSize)) continue;
    // Unlike the ROM pass there is no return to the source: after a change to "off", translated
    // text stays in work RAM until something else overwrites it.
    if (!patch_native_target(p, lang, &repl) || repl.size() != len) continue;
    uint8_t *mem = g_snes->wram + off;
    if (patch_matches_any_target(p, mem, len) && !repl.empty() && !same_bytes(repl, mem, len)) {
      std::memcpy(mem, repl.data(), len);
      RtlNoteRamWrite(mem, len);
      st.ram_applies++;
    }
  }
}

void vram_pass(State &st, const std::string &lang) {
  std::vector<uint8_t> repl, cur;
  for (const Patch &p : st.vram_patches) {
    Ppu *ppu = g_ppu;
    if (!ppu) break;
    const size_t len = p.source_bytes.size();
    if (!len || !fits(p.address, len, kVramBytes)) continue;
    if (!patch_native_target(p, lang, &repl) || repl.size() != len) continue;
    // The range is copied out as plain bytes because the comparisons need contiguous bytes and
    // VRAM is stored as words.
    cur.resize(len);
    for (size_t i = 0; i < len; i++) cur[i] = vram_byte(ppu, p.address + (uint32_t)i);
    bool gate;
    // Guard bytes, when given, decide alone: the target is overwritten whatever it holds once they
    // match. Without them the target itself must hold a known version of the text.
    if (p.guard_bytes.empty()) {
      gate = patch_matches_any_target(p, cur.data(), len);
    } else {
      gate = fits(p.guard_address, p.guard_bytes.size(), kVramBytes);
      for (size_t i = 0; gate && i < p.guard_bytes.size(); i++)
        gate = vram_byte(ppu, p.guard_address + (uint32_t)i) == p.guard_bytes[i];
    }
    if (gate && !repl.empty() && repl != cur) {
      for (size_t i = 0; i < len; i++) set_vram_byte(ppu, p.address + (uint32_t)i, repl[i]);
      st.vram_applies++;
    }
  }
  st.vram_dirty = false;
}

std::string json_escape(const std::string &s) {
  std::string r;
  for (char c : s) {
    switch (c) {
      case '\t': r += "\\t"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '"': r += "\\\""; break;
      case '\\': r += "\\\\"; break;
      default: r += c;
    }
  }
  return r;
}

// Copies `text` cut to capacity - 1 bytes and a NUL; returns its full length.
int put_cut(const std::string &text, char *buffer, int capacity) {
  // Callers must pass a capacity of at least 1, since 0 would wrap the subtraction. Ten bytes into
  // a capacity of 8 copy 7 and a NUL and return 10, which shows the cut.
  size_t n = text.size() < (size_t)capacity - 1 ? text.size() : (size_t)capacity - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return (int)text.size();
}

}  // namespace

extern "C" {

int snes_text_xlate_init_c(const char *table_path, const char *language) {
  State &st = state();
  // parse_table appends to this shared state, so records of an earlier table must be gone before
  // it runs.
  st = State{};
  if (!table_path || !*table_path) {
    st.last_error = "missing translation table path";
    return 0;
  }
  // No exception may leave a C entry point: a table too large for memory
  // leaves the engine disabled with a message.
  try {
    st.table_path = table_path;
    st.language = language && *language ? language : "off";
    std::string err;
    if (!parse_table(st.table_path, &err)) {
      st.last_error = err;
      return 0;
    }
  } catch (const std::bad_alloc &) {
    // The half-read table is released first, to make room for the message; if even that fails, the
    // message stays empty.
    st = State{};
    try {
      st.last_error = "out of memory reading translation table";
    } catch (const std::bad_alloc &) {
    }
    return 0;
  }
  st.enabled = true;
  st.vram_dirty = true;
  return 1;
}

// Bytes already patched into ROM, work RAM or VRAM are not restored here.
void snes_text_xlate_shutdown_c(void) { state() = State{}; }

void snes_text_xlate_set_language_c(const char *language) {
  State &st = state();
  st.language = language && *language ? language : "off";
  // The change takes effect at the next frame call. Work RAM needs no flag because its pass runs
  // on every such call.
  st.rom_dirty = true;
  st.vram_dirty = true;
}

void snes_text_xlate_identity_c(char *dest, int capacity) {
  if (!dest || capacity <= 0) return;
  const State &st = state();
  put_cut(st.enabled && !st.language.empty() ? st.language : std::string("off"), dest, capacity);
}

void snes_text_xlate_on_frame_c(void) {
  State &st = state();
  if (!st.enabled) return;
  const std::string lang = patch_language(st);
  if (st.rom_dirty) rom_pass(st, lang);
  ram_pass(st, lang);
  if (st.vram_dirty) vram_pass(st, lang);
}

// The pointer refers to the engine's own string and goes stale when the message changes, which a
// later frame call can cause; copy it to keep it.
const char *snes_text_xlate_last_error_c(void) { return state().last_error.c_str(); }

int snes_text_xlate_debug_json_c(const char *command, char *buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  if (command && std::strcmp(command, "stats") != 0)
    return put_cut("{\"ok\":false,\"error\":\"unsupported xlate command\"}", buffer, capacity);
  const State &st = state();
  // For "off" the chain is empty, and the language itself is reported.
  std::vector<std::string> chain = language_chain(st.language);
  std::string effective = !chain.empty() ? chain.back() : !st.language.empty() ? st.language : st.default_language;
  std::string j = "{\"ok\":true,\"language\":\"" + json_escape(st.language) + "\",\"effective_language\":\"" +
                  json_escape(effective) + "\",\"table\":\"" + json_escape(st.table_path) +
                  "\",\"rom_patches\":" + std::to_string(st.rom_patches.size()) +
                  ",\"ram_patches\":" + std::to_string(st.ram_patches.size()) +
                  ",\"vram_patches\":" + std::to_string(st.vram_patches.size()) +
                  ",\"glyphs\":" + std::to_string(st.glyphs.size()) +
                  ",\"language_fallbacks\":" + std::to_string(st.fallbacks.size()) +
                  ",\"rom_applies\":" + std::to_string(st.rom_applies) +
                  ",\"ram_applies\":" + std::to_string(st.ram_applies) +
                  ",\"vram_applies\":" + std::to_string(st.vram_applies) + "}";
  return put_cut(j, buffer, capacity);
}

}  // extern "C"
