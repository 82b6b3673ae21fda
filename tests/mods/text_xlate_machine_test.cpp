// The text-translation engine on the machine: the boot test ROM prints a
// ROM string and a title on BG1; a table rewrites the string in the ROM
// image before the ROM prints it, the title's tilemap words in VRAM behind a
// guard, and two work-RAM strings. Frame calls run between whole frames
// through the frame driver, and the drawn picture is compared with a golden
// PNG (tests/mods/golden; ZORVANE_UPDATE_GOLDEN=1 rewrites it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "game/game_rtl.h"
#include "machine/cart.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "mods/text_xlate.h"
#include "mods/text_xlate_table.h"
#include "runtime/common_rtl.h"
#include "tests/ppu/ppu_scene.h"
#include "tests/support/game_boot.h"
#include "tests/support/test_support.h"

using namespace Zorvane::xlate;

namespace {

const RtlGameInfo kGame = test_game_info("xlate_boot");

std::string hex_of(const std::string &s) {
  std::string r;
  char b[4];
  for (unsigned char c : s) snprintf(b, sizeof b, "%02X ", c), r += b;
  return r;
}

// The boot ROM's tilemap words for a text: tile = character - $20, high
// byte 0, as VRAM bytes.
std::string tile_hex(const std::string &s) {
  std::string r;
  char b[8];
  for (unsigned char c : s) snprintf(b, sizeof b, "%02X 00 ", c - 0x20), r += b;
  return r;
}

struct Stats {
  uint64_t rom, ram, vram;
  bool operator==(const Stats &o) const { return rom == o.rom && ram == o.ram && vram == o.vram; }
};
Stats stats() { return {state().rom_applies, state().ram_applies, state().vram_applies}; }

std::vector<uint32_t> draw() {
  std::vector<uint32_t> frame(256 * 224, 0);
  PpuBeginDrawing(g_ppu, frame.data(), 256 * 4, kPpuRenderNew);
  GameDrawPpuFrame();
  PpuBeginDrawing(g_ppu, nullptr, 0, kPpuRenderNew);
  return frame;
}

// Compares with the golden picture (or writes it under the update switch);
// a mismatch leaves the actual picture beside the build for a look.
void expect_golden(const std::vector<uint32_t> &frame, const std::string &name) {
  std::string golden = std::string(ZORVANE_SOURCE_DIR) + "/tests/mods/golden/" + name + ".png";
  if (getenv("ZORVANE_UPDATE_GOLDEN")) {
    ASSERT_TRUE(ppu_test::WritePng(golden, frame.data(), 256, 224, 256));
    return;
  }
  std::vector<uint32_t> ref;
  int w = 0, h = 0;
  ASSERT_TRUE(ppu_test::ReadPng(golden, &ref, &w, &h)) << "missing " << golden;
  ASSERT_EQ(w, 256);
  ASSERT_EQ(h, 224);
  size_t diff = 0;
  for (size_t i = 0; i < frame.size(); i++) diff += (frame[i] & 0xFFFFFF) != (ref[i] & 0xFFFFFF);
  if (diff) ppu_test::WritePng(std::string(ZORVANE_BINARY_DIR) + "/" + name + "_actual.png", frame.data(), 256, 224, 256);
  EXPECT_EQ(diff, 0u) << name;
}

struct XlateBoot : ::testing::Test {
  std::string dir, table;
  Snes *snes = nullptr;
  uint32_t string_at = 0;
  void SetUp() override {
    snes_text_xlate_shutdown_c();
    std::vector<uint8_t> rom = test_read_file(std::string(ZORVANE_TEST_ROM_DIR) + "/boot_lorom.sfc");
    ASSERT_FALSE(rom.empty()) << "boot_lorom.sfc was not built";
    const char needle[] = "LOROM BOOT";
    auto it = std::search(rom.begin(), rom.end(), needle, needle + sizeof needle);  // with its NUL
    ASSERT_NE(it, rom.end());
    string_at = (uint32_t)(it - rom.begin());
    snes = test_game_boot(&kGame, rom);
    ASSERT_NE(snes, nullptr);
    dir = test_temp_dir("xlate_boot");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    snes_text_xlate_shutdown_c();
    test_remove_tree(dir);
  }
  std::string write_table(const std::string &text) {
    std::string p = dir + "/table.txt";
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // The picture's title row starts at tilemap word $1042 (row 2, column 2),
  // "FRAMES" at $10E2 (row 7): VRAM bytes $2084 and $21C4.
  std::string boot_table() {
    char rom_addr[16];
    snprintf(rom_addr, sizeof rom_addr, "0x%X", string_at);
    return std::string("# the boot screen in Spanish\n") + "default_lang = \"en\"\nfallback_es = \"en\"\n" +
           "[[glyph]]\nchar = \"\xC3\x91\"\nhex = \"4E\"\n" +
           "[[rom_patch]]\naddress = " + rom_addr + "\nsrc_hex = \"" + hex_of("LOROM BOOT") + "\"\n" +
           "es = \"ARRANQUE \xC3\x91\"\nfr = \"DEMARRAGE!\"\n" +
           "[[ram_patch]]\naddress = 0x7E1F00\nsrc_hex = \"" + hex_of("CAT") + "\"\nes = \"GAT\"\n" +
           "[[ram_patch]]\naddress = 0x1F10\nsrc_hex = \"" + hex_of("DOG") + "\"\nen_hex = \"" + hex_of("PUP") + "\"\n" +
           "[[vram_patch]]\naddress = 0x2084\nsrc_hex = \"" + tile_hex("ZORVANE TEST ROM") + "\"\n" +
           "es_hex = \"" + tile_hex("PRUEBA DE ZORVAN") + "\"\n" +
           "guard_address = 0x21C4\nguard_hex = \"" + tile_hex("FRAMES") + "\"\n";
  }
};

TEST_F(XlateBoot, SpanishBootScreenThenOff) {
  table = write_table(boot_table());
  ASSERT_EQ(snes_text_xlate_init_c(table.c_str(), "es"), 1) << snes_text_xlate_last_error_c();
  // Before the first frame: the ROM string is rewritten before the ROM
  // prints it; VRAM does not hold the boot screen yet, so the guard fails.
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(memcmp(snes->cart->rom + string_at, "ARRANQUE N", 10), 0);
  EXPECT_EQ(stats(), (Stats{1, 0, 0}));
  EXPECT_FALSE(state().vram_dirty);
  int dirty_frames = 0;
  for (int f = 0; f < 8; f++) {
    RtlRunFrame(0);
    dirty_frames += state().vram_dirty;  // set by the PPU's hook on the ROM's VRAM writes
    snes_text_xlate_on_frame_c();
  }
  EXPECT_GE(dirty_frames, 6) << "the ROM prints its frame count every frame";
  EXPECT_EQ(stats(), (Stats{1, 0, 1}));
  // The ROM has cleared work RAM at boot; strings the RAM patches know are
  // rewritten at the next call.
  memcpy(snes->wram + 0x1F00, "CAT", 3);
  memcpy(snes->wram + 0x1F10, "DOG", 3);
  memset(snes->wramDirty, 0, sizeof snes->wramDirty);
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(snes->wramDirty[0x1F], 1) << "the rewritten page is marked for the snapshot's page copies";
  EXPECT_EQ(memcmp(snes->wram + 0x1F00, "GAT", 3), 0);
  EXPECT_EQ(memcmp(snes->wram + 0x1F10, "PUP", 3), 0) << "es falls back to en";
  EXPECT_EQ(stats(), (Stats{1, 2, 1}));
  // A second call with nothing changed writes nothing.
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(stats(), (Stats{1, 2, 1}));
  expect_golden(draw(), "xlate_boot_es");

  char json[512];
  int n = snes_text_xlate_debug_json_c("stats", json, sizeof json);
  std::string want = "{\"ok\":true,\"language\":\"es\",\"effective_language\":\"en\",\"table\":\"" + table +
                     "\",\"rom_patches\":1,\"ram_patches\":2,\"vram_patches\":1,\"glyphs\":1,"
                     "\"language_fallbacks\":1,\"rom_applies\":1,\"ram_applies\":2,\"vram_applies\":1}";
  EXPECT_EQ(json, want);
  EXPECT_EQ(n, (int)want.size());
  char cut[10];
  EXPECT_EQ(snes_text_xlate_debug_json_c(nullptr, cut, 10), (int)want.size());
  EXPECT_STREQ(cut, want.substr(0, 9).c_str());

  // "off": the ROM gets its bytes back; RAM and VRAM keep what was written.
  snes_text_xlate_set_language_c("off");
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(memcmp(snes->cart->rom + string_at, "LOROM BOOT", 10), 0);
  EXPECT_EQ(stats(), (Stats{2, 2, 1}));
  EXPECT_EQ(memcmp(snes->wram + 0x1F00, "GAT", 3), 0);
  char id[8];
  snes_text_xlate_identity_c(id, sizeof id);
  EXPECT_STREQ(id, "off");
  // Back to Spanish after a reset: the ROM prints the translated string
  // again; the title comes back translated behind its guard.
  snes_text_xlate_set_language_c("es");
  snes_text_xlate_on_frame_c();
  RtlReset(1);
  GameSessionReset();  // the host's reset hook: the next frame starts at the reset vector
  for (int f = 0; f < 8; f++) {
    RtlRunFrame(0);
    snes_text_xlate_on_frame_c();
  }
  EXPECT_EQ(stats(), (Stats{3, 2, 2}));
  expect_golden(draw(), "xlate_boot_es_after_reset");
}

// Without the engine the same frames draw the ROM's own screen.
TEST_F(XlateBoot, UntranslatedScreen) {
  for (int f = 0; f < 8; f++) RtlRunFrame(0);
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(stats(), (Stats{0, 0, 0}));
  expect_golden(draw(), "xlate_boot_plain");
}

// The passes' addressing and gates, table by table on the running machine.
TEST_F(XlateBoot, PassEdges) {
  for (int f = 0; f < 4; f++) RtlRunFrame(0);
  const uint32_t rom_size = snes->cart->romSize;
  // VRAM words $7000.. hold a known pattern for the VRAM cases.
  for (int i = 0; i < 8; i++) g_ppu->vram[0x7000 + i] = (uint16_t)(0x1100 * (i + 1) + i);
  memcpy(snes->wram + 0x10000, "XYZ", 3);
  memcpy(snes->wram + 0x1F20, "abc", 3);
  memcpy(snes->cart->rom + rom_size - 2, "QQ", 2);
  char top[16];
  snprintf(top, sizeof top, "0x%X", rom_size - 2);
  char past[16];
  snprintf(past, sizeof past, "0x%X", rom_size - 1);
  std::string t = std::string("[[rom_patch]]\naddress = ") + top + "\nsrc_hex = \"51 51\"\nes = \"rr\"\n" +
                  "[[rom_patch]]\naddress = " + past + "\nsrc_hex = \"51 51\"\nes = \"ss\"\n" +
                  "[[rom_patch]]\naddress = 0xFFFFFFFF\nsrc_hex = \"51\"\nes = \"t\"\n" +
                  "[[rom_patch]]\naddress = 0\nsrc_hex = \"00 00 00 00\"\nes = \"nope\"\n" +
                  "[[rom_patch]]\naddress = 0\nsrc_hex = \"01\"\nes = \"too long\"\n" +
                  "[[ram_patch]]\naddress = 0x7F0000\nsrc_hex = \"58 59 5A\"\nes = \"xyz\"\n" +
                  "[[ram_patch]]\naddress = 0x1FFFF\nsrc_hex = \"00 00\"\nes = \"!!\"\n" +
                  "[[ram_patch]]\naddress = 0xFFFFFFFF\nsrc_hex = \"00\"\nes = \"!\"\n" +
                  "[[ram_patch]]\naddress = 0x1F20\nsrc_hex = \"61 62 63\"\nfr = \"def\"\n" +
                  "[[vram_patch]]\naddress = 0xE001\nsrc_hex = \"11 01\"\nes_hex = \"A1 A2\"\n" +
                  "[[vram_patch]]\naddress = 0xE004\nsrc_hex = \"00 00\"\nes_hex = \"B1 B2\"\n" +
                  "[[vram_patch]]\naddress = 0xFFFF\nsrc_hex = \"00 00\"\nes_hex = \"C1 C2\"\n" +
                  "[[vram_patch]]\naddress = 0xE008\nsrc_hex = \"00 00\"\nes_hex = \"D1 D2\"\n"
                  "guard_address = 0xFFFFFFFF\nguard_hex = \"00\"\n" +
                  "[[vram_patch]]\naddress = 0xE00A\nsrc_hex = \"00 00\"\nes_hex = \"E1 E2\"\n"
                  "guard_address = 0xE00C\nguard_hex = \"06 77\"\n";
  table = write_table(t);
  ASSERT_EQ(snes_text_xlate_init_c(table.c_str(), "es"), 1) << snes_text_xlate_last_error_c();
  std::vector<uint8_t> rom_head(snes->cart->rom, snes->cart->rom + 8);
  memset(g_ppu->vramDirty, 0, sizeof g_ppu->vramDirty);
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(memcmp(snes->cart->rom + rom_size - 2, "rr", 2), 0) << "a patch ending at the image's end";
  EXPECT_EQ(std::vector<uint8_t>(snes->cart->rom, snes->cart->rom + 8), rom_head)
      << "unknown content and a length mismatch are left alone";
  EXPECT_EQ(memcmp(snes->wram + 0x10000, "xyz", 3), 0) << "0x7F0000 is offset 0x10000";
  EXPECT_EQ(memcmp(snes->wram + 0x1F20, "abc", 3), 0) << "no replacement for es: no fall-back to the source";
  // VRAM: an odd byte address writes the high byte of word $7000 and the
  // low byte of $7001; the unguarded patch at $E004 does not know $2302;
  // the guard at $E00C reads bytes 06 77 of word $7006.
  EXPECT_EQ(g_ppu->vram[0x7000], 0xA100);
  EXPECT_EQ(g_ppu->vram[0x7001], 0x22A2);
  EXPECT_EQ(g_ppu->vram[0x7002], 0x3302);
  EXPECT_EQ(g_ppu->vram[0x7004], 0x5504);
  EXPECT_EQ(g_ppu->vram[0x7005], 0xE2E1) << "guarded: written over content it does not know";
  // Run-ahead copies only marked VRAM pages back: the patched words' page
  // ($7000-$707F) is marked, and no other.
  for (size_t p = 0; p < sizeof g_ppu->vramDirty; p++)
    EXPECT_EQ(g_ppu->vramDirty[p], p == 0x7000 >> 7 ? 1 : 0) << "page " << p;
  EXPECT_EQ(stats(), (Stats{1, 1, 2}));
}

}  // namespace
