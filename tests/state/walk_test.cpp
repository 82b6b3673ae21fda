// The save-state walk over the real machine: its length and version gates,
// byte-identical round trips through the snapshot files in every layout the
// loader reads, and the refusal of bodies whose indexed or beam fields are
// out of range, of other cartridge memory sizes and of cut files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/apu.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/dma.h"
#include "machine/joypad.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "machine/snes_saveload.h"
#include "runtime/common_rtl_state.h"
#include "tests/support/test_support.h"

namespace {

// Fills one machine with known contents, turns it into snapshot bytes with save(), and feeds those
// bytes, whole, edited or cut, back through the loader. The machine, its RAM and the hook record
// are shared by the tests, and SetUp prepares them again before each one. The loader reaches the
// machine through the hooks, so they are registered before a load and withdrawn in TearDown. Where
// a load is refused, machine_image() is compared from before and after it.
uint8_t s_wram[131072];
Snes *s_snes;
// A zero-filled 64 KB image: the tests load it as a cartridge but run no code from it.
std::vector<uint8_t> s_rom(0x10000);

bool present(void) { return s_snes != nullptr; }
void walk(StateStream *s, uint32_t v) {
  snes_saveload_set_version((int)v);
  snes_saveload(s_snes, s);
}
size_t body_size(uint32_t v) { return snes_saveload_layout(s_snes, (int)v, nullptr); }
int check(const uint8_t *body, size_t len, uint32_t v, char *why, size_t n) {
  return snes_saveload_check(s_snes, body, len, (int)v, why, n);
}
RtlStateHooks s_hooks;

// A machine with a cartridge of `sram` bytes of battery RAM and recognisable
// contents everywhere.
void make_machine(uint32_t sram) {
  // The machine is created once and reused, so later calls change the cartridge and contents of
  // the same object.
  if (!s_snes) {
    s_snes = snes_init(s_wram);
  }
  // On failure ASSERT_TRUE leaves only this function, and the caller goes on. The contents below
  // are written after the load and the reset, so neither step can overwrite them.
  ASSERT_TRUE(cart_load(s_snes->cart, kCartHiRom, s_rom.data(), (uint32_t)s_rom.size(), sram));
  snes_reset(s_snes, true);
  // Without the i >> 9 term the same 256 bytes would repeat through the whole RAM and could hide
  // data loaded at a wrong offset; with it the pattern moves on by one every 512 bytes.
  for (size_t i = 0; i < sizeof s_wram; i++) s_wram[i] = (uint8_t)(i * 13 + (i >> 9));
  for (uint32_t i = 0; i < sram; i++) s_snes->cart->sram[i] = (uint8_t)(i ^ 0x5A);
  s_snes->hPos = 1000;
  s_snes->vPos = 200;
  s_snes->hTime = 0x123;
  s_snes->vTime = 0x0A0;
  s_snes->apuDebt = 12.25;
  s_snes->wramPort = 0x1F00F;
  s_snes->strobeLatch = 1;
  s_snes->readCount1 = 5;
  s_snes->latched1 = 0xABC;
  s_snes->dma->channel[2].mode = 5;
  s_snes->dma->channel[2].offIndex = 2;
  s_snes->dma->channel[2].aAdr = 0x1234;
  s_snes->ppu->vram[100] = 0xBEEF;
  s_snes->ppu->bgHofs[1] = 0x2AA;
  s_snes->cpu->a = 0x4242;
  joypad_set_pad(0, 0x0F0);
}

std::vector<uint8_t> save(uint32_t v) {
  StateStreamMem m;
  // With no buffer this pass serves only to measure: pos ends at the body length, and 8 bytes are
  // added for the header.
  state_stream_mem_init(&m, nullptr, 0, true);
  walk((StateStream *)&m, v);
  std::vector<uint8_t> b(m.pos + 8);
  memcpy(b.data(), "SLTR", 4);
  b[4] = (uint8_t)v;
  b[5] = b[6] = b[7] = 0;
  state_stream_mem_init(&m, b.data(), b.size(), true);
  // The body follows the 8 header bytes; starting the second pass at 0 would overwrite them.
  m.pos = 8;
  walk((StateStream *)&m, v);
  EXPECT_FALSE(m.error);
  return b;
}

// The whole machine as one string: a version-9 body plus the fields the walk
// leaves out but a load must not touch either.
std::string machine_image() {
  // Goes through save(9), so every call also leaves 9 as the version in force.
  std::vector<uint8_t> b = save(9);
  std::string s(b.begin(), b.end());
  s.append((const char *)&s_snes->masterClock, 8);
  s.append((const char *)&s_snes->pad1, 4);
  return s;
}

// `len` is separate from the vector's size so that a cut file can be written; it must not exceed
// d.size().
bool write_file(const std::string &p, const std::vector<uint8_t> &d, size_t len) {
  FILE *f = fopen(p.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(d.data(), 1, len, f) == len;
  // fclose stands first in the condition, so the file is closed even after a short write, and a
  // failed flush counts as an error.
  return fclose(f) == 0 && ok;
}

class Walk : public ::testing::Test {
 protected:
  std::string dir_;
  void SetUp() override {
    make_machine(8192);
    s_hooks = RtlStateHooks{};
    s_hooks.machine_present = present;
    s_hooks.walk = walk;
    s_hooks.check = check;
    s_hooks.body_size = body_size;
    RtlStateSetHooks(&s_hooks);
    dir_ = test_temp_dir("state_walk");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    RtlStateSetHooks(nullptr);
    test_remove_tree(dir_);
  }
  std::string path(const char *n) { return dir_ + "/" + n; }
  size_t audio() {
    SnesStateLayout l;
    snes_saveload_layout(s_snes, 9, &l);
    return l.apu_size;
  }
};

TEST_F(Walk, LengthFollowsVersionGates) {
  EXPECT_EQ(audio(), 65576u + 33664u + 15u);
  // The blocks add up to 305433 bytes. Version 6 adds 96, version 7 another 7 and version 8
  // another 58, so versions 8 and 9 measure 305594, or 305602 with the header. Version 0 measures
  // the same as 7.
  size_t fixed = 24 + 65576 + 33664 + 15 + 222 + 66664 + 8192 + 131072 + 4;
  struct Case {
    int version;
    size_t len;
  } cases[] = {{5, fixed}, {6, fixed + 96}, {7, fixed + 96 + 7}, {0, fixed + 96 + 7},
               {8, fixed + 96 + 7 + 58}, {9, fixed + 96 + 7 + 58}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version);
    SnesStateLayout l;
    EXPECT_EQ(snes_saveload_layout(s_snes, c.version, &l), c.len);
    EXPECT_EQ(l.cart_size, 8192u);
    EXPECT_EQ(save((uint32_t)c.version).size(), c.len + 8);
  }
  // Measures are kept, but not across a change of battery RAM size.
  make_machine(2048);
  SnesStateLayout l2;
  // 305594 less the 6144 bytes of missing battery RAM is 299450; a length remembered from the
  // 8192-byte cartridge would fail here.
  EXPECT_EQ(snes_saveload_layout(s_snes, 9, &l2), fixed - 8192 + 2048 + 96 + 7 + 58);
  EXPECT_EQ(l2.cart_size, 2048u);
  make_machine(8192);
  // The version in force is kept by measuring.
  snes_saveload_set_version(8);
  // Measuring layout 6 must put 8 back afterwards, or the next walk would follow the wrong gates.
  snes_saveload_layout(s_snes, 6, nullptr);
  EXPECT_EQ(snes_saveload_get_version(), 8);
}

TEST_F(Walk, SaveLoadSaveIsByteIdenticalAndClearsTheEFlag) {
  std::string a = path("a.sav"), b = path("b.sav");
  ASSERT_TRUE(RtlSaveSnapshot(a.c_str()));
  std::vector<uint8_t> fa = test_read_file(a);
  std::string before = machine_image();
  // Disturb everything the walk carries.
  make_machine(8192);
  // make_machine has just written the same pattern again, so it is these edits that make the
  // machine differ from the file.
  s_snes->hPos = 7;
  s_wram[5] ^= 0xFF;
  s_snes->cart->sram[9] ^= 0xFF;
  s_snes->ppu->vram[100] = 0;
  s_snes->dma->channel[2].mode = 1;
  joypad_set_pad(0, 0);
  s_snes->cpu->e = 1;
  ASSERT_TRUE(RtlLoadSnapshot(a.c_str()));
  EXPECT_EQ(s_snes->cpu->e, 0);
  EXPECT_EQ(machine_image(), before);
  ASSERT_TRUE(RtlSaveSnapshot(b.c_str()));
  // Equal files show that the load brought back every byte a save writes, header included.
  EXPECT_EQ(test_read_file(b), fa);
}

TEST_F(Walk, EveryLayoutFromSixToNineLoads) {
  for (uint32_t v : {6u, 7u, 8u, 9u}) {
    SCOPED_TRACE(v);
    make_machine(8192);
    s_snes->readCount2 = 3;
    joypad_set_pad(3, 0x321);
    std::vector<uint8_t> st = save(v);
    std::string p = path("v.sav");
    ASSERT_TRUE(write_file(p, st, st.size()));
    // Change what each layout carries.
    s_snes->hPos = 11;
    s_wram[77] ^= 0x80;
    s_snes->readCount2 = 9;
    joypad_set_pad(3, 0x7);
    ASSERT_TRUE(RtlLoadSnapshot(p.c_str()));
    EXPECT_EQ(s_snes->hPos, 1000);
    // 77 * 13 is 1001, which is 233 in a byte; the i >> 9 term is 0 this low in RAM.
    EXPECT_EQ(s_wram[77], (uint8_t)(77 * 13));
    // Layout 6 has no latch bytes: they are cleared. From 7 they load.
    EXPECT_EQ(s_snes->readCount2, v >= 7 ? 3 : 0);
    EXPECT_EQ(s_snes->strobeLatch, v >= 7 ? 1 : 0);
    // The joypad block only from layout 8; before, the present state stays.
    EXPECT_EQ(joypad_get_pad(3), v >= 8 ? 0x321 : 0x7);
  }
}

TEST_F(Walk, VersionsFiveAndTenAreRefusedUnchanged) {
  for (uint32_t v : {5u, 10u}) {
    SCOPED_TRACE(v);
    // For 10 a good version 9 body is relabelled, so the version byte alone is wrong. For 5 the
    // body really has layout 5, so its length fits its label.
    std::vector<uint8_t> st = save(v == 10 ? 9 : 5);
    st[4] = (uint8_t)v;
    std::string before = machine_image();
    std::string p = path("old.sav");
    ASSERT_TRUE(write_file(p, st, st.size()));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RtlLoadSnapshot(p.c_str()));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("version " + std::to_string(v) + " not readable"), std::string::npos) << out;
    EXPECT_EQ(machine_image(), before);
  }
}

TEST_F(Walk, VersionFiveLeavesTheBeamUntouched) {
  std::vector<uint8_t> st = save(5);
  // Both values differ from the saved 1000 and 0x0A0, so a walk that loaded the beam would show.
  s_snes->hPos = 33;
  s_snes->vTime = 0x44;
  StateStreamMem m;
  state_stream_mem_init(&m, st.data(), st.size(), false);
  m.pos = 8;
  // The walk is called directly because the snapshot loader refuses version 5.
  walk((StateStream *)&m, 5);
  EXPECT_FALSE(m.error);
  // Loading must use up exactly what saving wrote: 8 + 305433 = 305441 bytes.
  EXPECT_EQ(m.pos, st.size());
  EXPECT_EQ(s_snes->hPos, 33);
  EXPECT_EQ(s_snes->vTime, 0x44);
  // make_machine set this to 5; a layout without latch bytes clears it.
  EXPECT_EQ(s_snes->readCount1, 0);
}

TEST_F(Walk, DifferentPpuHeaderStillLoads) {
  std::vector<uint8_t> st = save(9);
  SnesStateLayout l;
  snes_saveload_layout(s_snes, 9, &l);
  // Only the 8 bytes that open the PPU block change. The VRAM word cleared next must come back
  // from the data behind them.
  memcpy(&st[8 + l.ppu], "XXXXXXXX", 8);
  s_snes->ppu->vram[100] = 0;
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(st.data(), st.size()));
  EXPECT_EQ(s_snes->ppu->vram[100], 0xBEEF);
}

// Each case sets one field of a good state out of range; the load must be
// refused with nothing changed.
TEST_F(Walk, OutOfRangeFieldsAreRefusedWithTheMachineUnchanged) {
  SnesStateLayout l;
  snes_saveload_layout(s_snes, 9, &l);
  std::vector<uint8_t> good = save(9);
  // Inside the audio block the DSP part starts after the first 65576 bytes and is 33664 bytes
  // long; the last 15 bytes follow it.
  size_t dsp = l.apu + 65576;
  // Values are little-endian: {0, 0, 2, 0} is 0x20000, the first address past the 131072 bytes of
  // RAM. DMA channels are 26 bytes apart and DSP voices 86, so 26 * 3 + 16 lies in channel 3.
  struct Case {
    const char *name;
    size_t at;  // offset in the body
    std::vector<uint8_t> bytes;
    bool needs_audio;
  } cases[] = {
      {"DMA mode", l.dma + 26 * 3 + 16, {8}, false},
      {"DMA offIndex", l.dma + 26 * 7 + 24, {4}, false},
      {"DMA flag", l.dma + 26 * 0 + 14, {2}, false},
      {"dmaBusy", l.dma + 214, {0xFF}, false},
      {"hPos", l.beam + 0, {0x54, 0x05}, false},  // 1364
      {"vPos", l.beam + 2, {0x06, 0x01}, false},  // 262
      {"hTime", l.beam + 20, {0x00, 0x02}, false},
      {"vTime", l.beam + 22, {0xFF, 0xFF}, false},
      {"autoJoyBusy", l.beam + 84, {0xFF, 0x7F}, false},
      {"apuDebt NaN", l.beam + 8, {0, 0, 0, 0, 0, 0, 0xF8, 0x7F}, false},
      {"WRAM port", l.wram_port, {0, 0, 2, 0}, false},
      {"BG2HOFS", l.ppu + 8 + 16, {0x00, 0x04}, false},
      {"M7X", l.ppu + 8 + 38, {0x00, 0x20}, false},
      {"fixed colour", l.ppu + 8 + 46, {0x00, 0x80}, false},
      {"CPU flag", l.cpu + 20, {2}, false},
      {"strobe latch", l.latch, {2}, false},
      {"read count", l.latch + 1, {17}, false},
      {"pad connected", l.joypad + 18, {3}, false},
      {"pad word", l.joypad + 2, {0x00, 0x10}, false},
      {"DSP env_state", dsp + 128 + 86 * 5 + 66, {5}, true},
      {"DSP envelope", dsp + 128 + 86 * 0 + 76, {0x00, 0x08}, true},
      {"DSP gain_mode", dsp + 128 + 86 * 7 + 71, {4}, true},
      {"DSP fir_index", dsp + 842, {8}, true},
      {"DSP echo_index", dsp + 840, {0x00, 0x1E}, true},
      {"DSP echo_remain 0", dsp + 838, {0x00, 0x00}, true},
      {"DSP ring fill", dsp + 33652, {0x01, 0x21, 0, 0}, true},
      {"SPC flag", dsp + 33664 + 14, {2}, true},
  };
  std::string before = machine_image();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh copy, so exactly one field is wrong at a time.
    std::vector<uint8_t> st = good;
    memcpy(&st[8 + c.at], c.bytes.data(), c.bytes.size());
    char why[256] = "";
    // The checker gets the body without its header. The same bytes then go through the file and
    // memory loaders, which must refuse them too.
    EXPECT_EQ(snes_saveload_check(s_snes, st.data() + 8, st.size() - 8, 9, why, sizeof why), 0);
    EXPECT_NE(why[0], 0);
    std::string p = path("bad.sav");
    ASSERT_TRUE(write_file(p, st, st.size()));
    EXPECT_FALSE(RtlLoadSnapshot(p.c_str()));
    EXPECT_FALSE(RtlLoadSnapshotFromMemory(st.data(), st.size()));
    EXPECT_EQ(machine_image(), before);
  }
  // The untouched state passes.
  EXPECT_EQ(snes_saveload_check(s_snes, good.data() + 8, good.size() - 8, 9, nullptr, 0), 1);
}

TEST_F(Walk, StateOfACartridgeWithOtherBatteryRamIsRefused) {
  for (uint32_t other : {0u, 2048u, 32768u}) {
    SCOPED_TRACE(other);
    make_machine(other);
    // This state is consistent in itself; only its battery RAM size disagrees with the 8192-byte
    // cartridge loaded next.
    std::vector<uint8_t> st = save(9);
    make_machine(8192);
    std::string before = machine_image();
    std::string p = path("other.sav");
    ASSERT_TRUE(write_file(p, st, st.size()));
    EXPECT_FALSE(RtlLoadSnapshot(p.c_str()));
    EXPECT_EQ(machine_image(), before);
  }
}

// Every cut of a real state is refused without touching the machine; the
// lengths near block boundaries and a spread of others are tried.
TEST_F(Walk, StateCutAtAnyLengthIsRefused) {
  std::vector<uint8_t> st = save(9);
  std::string before = machine_image();
  SnesStateLayout l;
  snes_saveload_layout(s_snes, 9, &l);
  std::vector<size_t> cuts = {0, 1, 4, 7, 8, 9};
  // An offset of 0 cuts exactly between two blocks, where no single field is left half read.
  for (size_t b : {l.apu, l.dma, l.ppu, l.cart, l.beam, l.wram, l.wram_port, l.latch, l.joypad, l.end})
    for (long d : {-1L, 0L, 1L}) cuts.push_back(8 + b + d);
  // Adds 307 more lengths, from 0 to 305082.
  for (size_t n = 0; n < st.size(); n += 997) cuts.push_back(n);
  for (size_t n : cuts) {
    // Cuts around l.end can reach the full length, which would load, or pass it and read beyond
    // the buffer.
    if (n >= st.size()) continue;
    SCOPED_TRACE(n);
    EXPECT_FALSE(RtlLoadSnapshotFromMemory(st.data(), n));
    EXPECT_EQ(machine_image(), before);
  }
  // Every other length is refused as well.
  size_t loaded = 0;
  // Each accepted length would add to the sum. The machine is compared once after the loop, since
  // an image walks all of it again.
  for (size_t n = 0; n < st.size(); n++) loaded += RtlLoadSnapshotFromMemory(st.data(), n);
  EXPECT_EQ(loaded, 0u);
  EXPECT_EQ(machine_image(), before);
  std::string p = path("cut.sav");
  ASSERT_TRUE(write_file(p, st, st.size() - 1));
  EXPECT_FALSE(RtlLoadSnapshot(p.c_str()));
  EXPECT_EQ(machine_image(), before);
}

}  // namespace
