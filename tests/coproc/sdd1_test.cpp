// The S-DD1: the decoder against a test-side encoder in every bit-plane
// type and context setting, the registers, the memory controller and the
// LoROM window, the DMA path through the machine's general DMA, the CPU
// path through the snooped channel registers, and the save-state block.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "coproc/sdd1.h"
#include "machine/snes_saveload.h"
#include "machine/state_stream.h"
#include "tests/coproc/chip_machine.h"
#include "tests/coproc/sdd1_encoder.h"

namespace {

// ---- decoder round trip ----

std::vector<uint8_t> crafted(int kind, size_t n) {
  std::vector<uint8_t> d(n);
  // The seed depends on the kind alone, so a test that asks twice for one kind and length gets the
  // same bytes.
  std::mt19937 rng(1234 + kind);
  for (size_t i = 0; i < n; i++) {
    switch (kind) {
      case 0: d[i] = 0; break;
      case 1: d[i] = 0xFF; break;
      case 2: d[i] = (uint8_t)rng(); break;
      // Tiles of 32 bytes in a cycle of three. Tile 0 repeats 0x3C, 0x1E, 0x0F, 0x07; tiles 1 and
      // 2 hold sixteen 0x7E and then sixteen 0x81.
      case 3: d[i] = (i / 32) % 3 == 0 ? (uint8_t)(0x3C >> (i & 3)) : (uint8_t)((i & 16) ? 0x81 : 0x7E); break;
      // About one byte in eight is random. The others carry their tile number cut to eight bits,
      // so byte 70 is normally 2 and the numbers start again after 8192 bytes.
      default: d[i] = (rng() % 8 == 0) ? (uint8_t)rng() : (uint8_t)(i >> 5); break;
    }
  }
  return d;
}

// Indexed by the kind passed to crafted(), so the order must follow its switch; "Sparse" is the
// default case.
const char *kKindNames[] = {"Zeros", "Ones", "Noise", "Tiles", "Sparse"};

struct RoundTrip {
  // Both are already shifted to their place in the stream's first byte: type in bits 7-6, context
  // in bits 5-4.
  uint8_t type, context;
  int kind;
  size_t length;
};

class Sdd1RoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(Sdd1RoundTrip, DecoderReturnsTheEncodedDataByteForByte) {
  const RoundTrip &p = GetParam();
  std::vector<uint8_t> data = crafted(p.kind, p.length);
  std::vector<uint8_t> packed = sdd1enc::compress(data, p.type, p.context);
  // Only the upper nibble is the header, so type 0x80 with context 0x30 must give 0xB0. The lower
  // nibble is masked off.
  EXPECT_EQ(packed[0] & 0xF0, p.type | p.context);
  // Filled with 0xEE so that a byte the decoder leaves unwritten shows up as a difference, even in
  // the all-zero block.
  std::vector<uint8_t> out(p.length, 0xEE);
  sdd1_decompress(out.data(), packed.data(), (uint32_t)p.length);
  EXPECT_EQ(out, data);
  // For the 4096-byte zero block the limit is 512 bytes. Without it an encoder that merely stored
  // its input could still pass the comparison above.
  if (p.kind == 0) EXPECT_LT(packed.size(), p.length / 8) << "a constant block compresses";
}

std::vector<RoundTrip> round_trips() {
  std::vector<RoundTrip> v;
  for (uint8_t type : {0x00, 0x40, 0x80, 0xC0})
    for (uint8_t ctx : {0x00, 0x10, 0x20, 0x30})
      for (int kind = 0; kind < 5; kind++) v.push_back({type, ctx, kind, kind == 2 ? 777u : 4096u});
  return v;
}

INSTANTIATE_TEST_SUITE_P(AllTypes, Sdd1RoundTrip, testing::ValuesIn(round_trips()),
                         [](const testing::TestParamInfo<RoundTrip> &i) {
                           // Test names may hold only letters, digits and underscores and must be
                           // unique, hence all three parameters, as in Type40_Context10_Noise.
                           char b[64];
                           snprintf(b, sizeof b, "Type%02X_Context%02X_%s", i.param.type, i.param.context,
                                    kKindNames[i.param.kind]);
                           return std::string(b);
                         });

// A DMA count has 16 bits, so a full 64 KiB block can only be written as 0. The output buffer must
// have the full size, since the decoder fills 65536 bytes for a length of 0.
TEST(Sdd1Decoder, LengthZeroMeans65536) {
  std::vector<uint8_t> data = crafted(4, 65536);
  std::vector<uint8_t> packed = sdd1enc::compress(data, 0xC0, 0x10);
  std::vector<uint8_t> out(65536);
  sdd1_decompress(out.data(), packed.data(), 0);
  EXPECT_EQ(out, data);
}

// The entries for code number k lie at indexes 2^k to 2^(k+1) - 1, and each such slice must be a
// permutation of the runs 0 to 2^k - 1. A repeated run would leave another one impossible to
// decode.
TEST(Sdd1Decoder, RunCountTableCodesEveryRunLengthOncePerCodeNumber) {
  for (int k = 0; k < 8; k++) {
    std::vector<int> seen(1 << k, 0);
    for (int x = 0; x < (1 << k); x++) seen[sdd1_run_count_table[(1 << k) + x]]++;
    for (int r = 0; r < (1 << k); r++) EXPECT_EQ(seen[r], 1) << "code number " << k << " run " << r;
  }
  // Index 2 is code number 1 with suffix 0: 1 - 0 = 1.
  EXPECT_EQ(sdd1_run_count_table[2], 1);
  EXPECT_EQ(sdd1_run_count_table[9], 3);  // suffix 001 reversed is 100: 7 - 4
}

// ---- the chip on its own ----

struct Chip {
  std::vector<uint8_t> rom;
  Sdd1 *c;
  explicit Chip(uint32_t size) : rom(size) {
    for (uint32_t i = 0; i < size; i++) rom[i] = rom_pattern(i);
    // The chip reads this buffer in place: Packed and the DMA tests copy their compressed blocks
    // into it after the chip is created. The vector must therefore not be resized while the chip
    // lives. There is no SRAM.
    c = sdd1_create(rom.data(), size, nullptr, 0);
    sdd1_reset(c);
  }
  ~Chip() { sdd1_destroy(c); }
};

TEST(Sdd1Registers, StoreMaskAndIgnoreTheUpperHalf) {
  Chip k(0x200000);
  EXPECT_EQ(sdd1_read(k.c, 0x4804), 0);
  EXPECT_EQ(sdd1_read(k.c, 0x4807), 3);
  sdd1_write(k.c, 0x4804, 0xFF);
  // Bits 4 to 6 of a bank register are not kept: 0xFF & 0x8F = 0x8F.
  EXPECT_EQ(sdd1_read(k.c, 0x4804), 0x8F);
  sdd1_write(k.c, 0x4800, 0x12);
  sdd1_write(k.c, 0x4801, 0x34);
  // Snapshot of the eight registers after the valid writes. If $4808-$480F mirrored them, the 0x77
  // written there would show in the comparison below, as would a stored write to $4802 or $4803.
  uint8_t before[8];
  for (int i = 0; i < 8; i++) before[i] = sdd1_read(k.c, (uint16_t)(0x4800 + i));
  for (int i = 8; i < 16; i++) sdd1_write(k.c, (uint16_t)(0x4800 + i), 0x77);
  sdd1_write(k.c, 0x4802, 0x55);
  sdd1_write(k.c, 0x4803, 0x55);
  for (int i = 0; i < 8; i++) EXPECT_EQ(sdd1_read(k.c, (uint16_t)(0x4800 + i)), before[i]) << i;
  EXPECT_EQ(sdd1_read(k.c, 0x4802), 0);
  EXPECT_EQ(sdd1_read(k.c, 0x4809), 0);
  EXPECT_EQ(sdd1_read(nullptr, 0x4800), 0);
}

TEST(Sdd1Mmc, BankRegistersPickMegabytesAndImagePastTheEndGivesNothing) {
  Chip k(6 * 1024 * 1024);
  // Each megabyte from $C0 up has its own register, $4804 to $4807, which reset to 0, 1, 2 and 3.
  // The offset is the register's megabyte plus the low 20 address bits, so $F12345 goes through
  // $4807 = 3 and gives 0x312345.
  EXPECT_EQ(sdd1_mmc_offset(k.c, 0xC12345), 0x012345);
  EXPECT_EQ(sdd1_mmc_offset(k.c, 0xF12345), 0x312345);
  sdd1_write(k.c, 0x4806, 0x05);
  EXPECT_EQ(sdd1_mmc_offset(k.c, 0xE00010), 0x500010);
  EXPECT_EQ(sdd1_mmc_read(k.c, 0xE00010), k.rom[0x500010]);
  // Bit 7 takes no part in the bank number; the low nibble does the selecting.
  sdd1_write(k.c, 0x4807, 0x8F);  // 15 MiB in: past the 6 MiB image
  EXPECT_EQ(sdd1_mmc_offset(k.c, 0xF00000), -1);
  EXPECT_EQ(sdd1_mmc_read(k.c, 0xF00000), 0);
  // Megabyte 6 starts at 0x600000, which equals the image size and is thus the first offset
  // refused.
  sdd1_write(k.c, 0x4807, 0x06);
  EXPECT_EQ(sdd1_mmc_offset(k.c, 0xF00000), -1) << "exactly at the end";
  EXPECT_EQ(sdd1_mmc_offset(nullptr, 0xC00000), -1);
}

TEST(Sdd1Mmc, LoRomWindowFoldsBanksWithBitFiveByEitherFlag) {
  Chip k(4 * 1024 * 1024);
  // Plain LoROM: bank times 32 KiB plus the address above $8000, so $21:8010 is offset 0x108010.
  // Bank $A1 gives the same because bit 7 of the bank is dropped.
  EXPECT_EQ(sdd1_lorom_window_offset(k.c, 0x21, 0x8010), 0x21 * 0x8000 + 0x10);
  EXPECT_EQ(sdd1_lorom_window_offset(k.c, 0xA1, 0x8010), 0x21 * 0x8000 + 0x10);
  // Bit 7 of $4805 clears bit 5 of banks $00-$3F, turning $21 into $01 and the offset into 0x8010.
  // Bank $A1 answers to $4807 instead and stays put.
  sdd1_write(k.c, 0x4805, 0x80);  // folds the low banks only
  EXPECT_EQ(sdd1_lorom_window_offset(k.c, 0x21, 0x8010), 0x01 * 0x8000 + 0x10);
  EXPECT_EQ(sdd1_lorom_window_offset(k.c, 0xA1, 0x8010), 0x21 * 0x8000 + 0x10);
  EXPECT_EQ(sdd1_lorom_window_offset(k.c, 0x11, 0x8010), 0x11 * 0x8000 + 0x10) << "bit 5 clear: no fold";
  // Bit 7 is the fold flag; the low nibble keeps the reset value 3, so the megabyte selected for
  // $F0 does not change.
  sdd1_write(k.c, 0x4807, 0x83);  // and now the high banks
  EXPECT_EQ(sdd1_lorom_window_offset(k.c, 0xA1, 0x8010), 0x01 * 0x8000 + 0x10);
  EXPECT_EQ(sdd1_lorom_window_offset(k.c, 0x21, 0x7FFF), -1) << "below $8000";
  EXPECT_EQ(sdd1_lorom_window_offset(k.c, 0x41, 0x8000), -1) << "bank with bit 6";
}

// A chip with a compressed block at ROM offset $10000 ($C1:0000).
struct Packed : Chip {
  // The plain bytes, which the decompressed output is compared with.
  std::vector<uint8_t> data;
  explicit Packed(size_t n, uint8_t type = 0x00) : Chip(0x200000), data(crafted(3, n)) {
    std::vector<uint8_t> p = sdd1enc::compress(data, type, 0x20);
    // The bank registers still have their reset values, so offset 0x10000 appears at $C1:0000.
    memcpy(rom.data() + 0x10000, p.data(), p.size());
  }
};

TEST(Sdd1Dma, ArmedChannelYieldsTheBlockThenClearsItsBit) {
  Packed k(300);
  sdd1_write(k.c, 0x4800, 0x04);
  sdd1_write(k.c, 0x4801, 0x04);
  // The channel's bit has to be set in both registers before this call, since arming is decided
  // here. Channel 2 is bit 2, hence 0x04.
  sdd1_dma_init(k.c, 2, 0xC10000, 300);
  EXPECT_EQ(sdd1_dma_src_addr(k.c, 2), 0xC10000u);
  std::vector<uint8_t> got;
  while (sdd1_dma_active(k.c, 2)) got.push_back(sdd1_dma_get_byte(k.c, 2));
  EXPECT_EQ(got, k.data);
  EXPECT_EQ(sdd1_read(k.c, 0x4801), 0);
  EXPECT_GT(k.c->dma[2].current, 0xC10000u) << "stream address moved past the block";
  // A finished channel yields 0 and does not start the block again.
  EXPECT_EQ(sdd1_dma_get_byte(k.c, 2), 0);
}

TEST(Sdd1Dma, OnlyChannelsEnabledInBothRegistersAreArmed) {
  Packed k(64);
  sdd1_write(k.c, 0x4800, 0x01);  // $4801 left clear
  sdd1_dma_init(k.c, 0, 0xC10000, 64);
  EXPECT_FALSE(sdd1_dma_active(k.c, 0));
  sdd1_write(k.c, 0x4801, 0x01);
  // Both registers now enable channel 0, but 8 and -1 are outside 0 to 7. Such numbers must be
  // ignored by init and read back as inactive, with byte 0 and address 0.
  sdd1_dma_init(k.c, 8, 0xC10000, 64);
  sdd1_dma_init(k.c, -1, 0xC10000, 64);
  EXPECT_FALSE(sdd1_dma_active(k.c, 8));
  EXPECT_EQ(sdd1_dma_get_byte(k.c, 8), 0);
  EXPECT_EQ(sdd1_dma_src_addr(k.c, 8), 0u);
}

TEST(Sdd1Dma, SizeZeroIs65536AndACountAboveReadsZerosPastTheBlock) {
  Chip k(0x200000);
  std::vector<uint8_t> data = crafted(4, 65536);
  for (uint8_t &b : data) b |= 1;  // no zero bytes, so the tail shows
  std::vector<uint8_t> p = sdd1enc::compress(data, 0xC0, 0x00);
  memcpy(k.rom.data() + 0x20000, p.data(), p.size());
  sdd1_write(k.c, 0x4800, 0x80);
  sdd1_write(k.c, 0x4801, 0x80);
  sdd1_dma_init(k.c, 7, 0xC20000, 0);
  size_t n = 0;
  bool same = true;
  while (sdd1_dma_active(k.c, 7)) same &= sdd1_dma_get_byte(k.c, 7) == data[n++];
  EXPECT_EQ(n, 65536u);
  EXPECT_TRUE(same);
  // The end of the first block cleared bit 7 of $4801, so it must be set again or the second init
  // would not arm the channel.
  sdd1_write(k.c, 0x4801, 0x80);
  // The count is 65546: the block supplies 65536 bytes, and the channel stays active for 10 more,
  // which read as 0.
  sdd1_dma_init(k.c, 7, 0xC20000, 65536 + 10);
  for (size_t i = 0; i < 65536; i++) ASSERT_EQ(sdd1_dma_get_byte(k.c, 7), data[i]) << i;
  for (int i = 0; i < 10; i++) EXPECT_EQ(sdd1_dma_get_byte(k.c, 7), 0);
  EXPECT_FALSE(sdd1_dma_active(k.c, 7));
}

TEST(Sdd1CpuPath, OnlyTheSnoopedAddressIsDecompressed) {
  Packed k(40);
  // Bytes for $4312-$4316 of channel 1: source address $C10000, low byte first, then the size 40.
  // The chip learns both by watching these writes, and channel 1 is bit 1 in the enable registers.
  const uint8_t regs[] = {0x00, 0x00, 0xC1, 40, 0};
  for (int i = 0; i < 5; i++) sdd1_dma_channel_write(k.c, (uint16_t)(0x4312 + i), regs[i]);
  sdd1_write(k.c, 0x4800, 0x02);
  sdd1_write(k.c, 0x4801, 0x02);
  uint8_t v = 0;
  EXPECT_FALSE(sdd1_cpu_read(k.c, 0xC10001, &v)) << "one past the snooped address";
  for (int i = 0; i < 40; i++) {
    // The address never changes; each read of it hands out the next byte of the block.
    ASSERT_TRUE(sdd1_cpu_read(k.c, 0xC10000, &v)) << i;
    EXPECT_EQ(v, k.data[i]) << i;
  }
  EXPECT_EQ(sdd1_read(k.c, 0x4801), 0) << "the last byte clears the channel's bit";
  EXPECT_FALSE(sdd1_cpu_read(k.c, 0xC10000, &v));
  EXPECT_EQ(k.c->cpu[1].buffer, nullptr);
}

// The CPU path takes the snooped address whichever of $4800 and $4801 the
// game writes first.
TEST(Sdd1CpuPath, EitherRegisterOrderArmsTheChannel) {
  for (uint16_t first : {0x4800, 0x4801}) {
    SCOPED_TRACE(first == 0x4800 ? "$4800 first" : "$4801 first");
    Packed k(64);
    const uint8_t regs[] = {0x00, 0x00, 0xC1, 64, 0};
    for (int i = 0; i < 5; i++) sdd1_dma_channel_write(k.c, (uint16_t)(0x4302 + i), regs[i]);
    sdd1_write(k.c, first, 0x01);
    // Flipping bit 0 turns $4800 into $4801 and back, so this writes whichever register is still
    // missing.
    sdd1_write(k.c, first ^ 1, 0x01);
    uint8_t v = 0;
    for (int i = 0; i < 64; i++) {
      ASSERT_TRUE(sdd1_cpu_read(k.c, 0xC10000, &v)) << i;
      EXPECT_EQ(v, k.data[i]) << i;
    }
    EXPECT_EQ(sdd1_read(k.c, 0x4801), 0);
  }
}

TEST(Sdd1CpuPath, WritingZeroTo4801ReleasesEveryBuffer) {
  Packed k(64);
  for (int ch : {0, 5}) {
    const uint8_t regs[] = {0x00, 0x00, 0xC1, 64, 0};
    // Channel 5 lies at $4352, since channels are 16 bytes apart. Both channels get the same
    // source, and 0x21 enables bits 0 and 5.
    for (int i = 0; i < 5; i++) sdd1_dma_channel_write(k.c, (uint16_t)(0x4302 + ch * 16 + i), regs[i]);
  }
  sdd1_write(k.c, 0x4800, 0x21);
  sdd1_write(k.c, 0x4801, 0x21);
  uint8_t v;
  // One read leaves channel 0 with a decoded, partly used block, so the write of zero has a buffer
  // to release.
  ASSERT_TRUE(sdd1_cpu_read(k.c, 0xC10000, &v));
  EXPECT_NE(k.c->cpu[0].buffer, nullptr);
  sdd1_write(k.c, 0x4801, 0x00);
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(k.c->cpu[i].buffer, nullptr) << i;
    EXPECT_EQ(k.c->cpu[i].armed, 0) << i;
  }
  EXPECT_FALSE(sdd1_cpu_read(k.c, 0xC10000, &v));
}

TEST(Sdd1Tools, BufferAndRomDecompressionAgree) {
  Packed k(500, 0x80);
  std::vector<uint8_t> a(500), b(500);
  // The count returned is the smaller of length and capacity: min(500, 600) here and min(700, 500)
  // in the next call. The second case matters most, as the buffer holds just 500 bytes.
  EXPECT_EQ(sdd1_decompress_to_buf(k.c, 0xC10000, 500, a.data(), 600), 500u);
  EXPECT_EQ(sdd1_test_decompress(k.c, 0xC10000, 700, b.data(), 500), 500u);
  EXPECT_EQ(a, k.data);
  EXPECT_EQ(b, k.data);
  // Selects megabyte 15 of a 2 MiB image, so there is no source and nothing is written.
  sdd1_write(k.c, 0x4807, 0x0F);
  EXPECT_EQ(sdd1_test_decompress(k.c, 0xF00000, 10, b.data(), 10), 0u) << "source outside the ROM";
  EXPECT_EQ(sdd1_decompress_to_buf(nullptr, 0xC10000, 10, b.data(), 10), 0u);
}

// ---- through the machine ----

RomSpec sdd1_spec() {
  RomSpec s;
  s.size = 0x200000;
  s.headerPos = 0x7FC0;
  s.map = 0x32;
  s.chip = 0x43;
  s.maker = 0x33;
  // ROM size as a power of two in KiB: 2^11 = 2048 KiB, which matches the image size above.
  s.romCode = 0x0B;
  s.sramCode = 0x03;
  s.title = "SDD1 TEST CART       ";
  return s;
}

struct Sdd1Machine : ChipMachine {
  std::vector<uint8_t> img, data;
  explicit Sdd1Machine(size_t n = 2048) {
    img = make_rom(sdd1_spec());
    data = crafted(3, n);
    std::vector<uint8_t> p = sdd1enc::compress(data, 0x40, 0x30);
    // Reached at $C0:8000 once $4804 is 1: 0x100000 + 0x8000. With the reset value 0 that address
    // would read offset 0x8000 instead.
    memcpy(img.data() + 0x108000, p.data(), p.size());
    EXPECT_TRUE(load_quietly(img));
    // The image's second megabyte through bank register $4804.
    snes_write(snes, 0x004804, 0x01);
  }
  // Channel 3 set up for the CPU path (64 bytes at $C0:8000), not started,
  // and enabled in both registers.
  void arm_cpu_path() {
    // These go to $4332-$4336, which are channel 3's source and size. $420B is not written, so the
    // DMA itself does not run.
    const uint8_t regs[] = {0x00, 0x80, 0xC0, 64, 0};
    for (int i = 0; i < 5; i++) snes_write(snes, (uint32_t)(0x004332 + i), regs[i]);
    snes_write(snes, 0x004800, 0x08);
    snes_write(snes, 0x004801, 0x08);
  }
  // General DMA of `size` bytes from $C0:8000 into work RAM at $7E:2000.
  void dma_to_wram(int ch, uint16_t size) {
    snes_write(snes, 0x002181, 0x00);
    snes_write(snes, 0x002182, 0x20);
    snes_write(snes, 0x002183, 0x00);
    uint16_t base = (uint16_t)(0x4300 + ch * 16);
    // Mode 0 moves one byte at a time from the A bus to one B-bus register with a rising source
    // address; 0x80 below names $2180, the work RAM port.
    snes_write(snes, base + 0, 0x00);
    snes_write(snes, base + 1, 0x80);
    snes_write(snes, base + 2, 0x00);
    snes_write(snes, base + 3, 0x80);
    snes_write(snes, base + 4, 0xC0);
    snes_write(snes, base + 5, (uint8_t)size);
    snes_write(snes, base + 6, (uint8_t)(size >> 8));
    // Starts the transfer at once, so it must come after the address and count writes.
    snes_write(snes, 0x00420B, (uint8_t)(1 << ch));
  }
};

TEST(Sdd1Board, HeaderSelectsTheChipAndTheBusReachesItsRegisters) {
  Sdd1Machine m;
  Cart *c = m.snes->cart;
  ASSERT_EQ(c->type, kCartSdd1);
  ASSERT_NE(c->sdd1, nullptr);
  EXPECT_EQ(snes_read(m.snes, 0x004804), 0x01);
  // The registers also answer in bank $80; 1 is the reset value of $4805.
  EXPECT_EQ(snes_read(m.snes, 0x804805), 0x01);
  EXPECT_EQ(snes_read(m.snes, 0xC00010), m.img[0x100010]);
  EXPECT_EQ(cart_getRomPtr(c, 0xC0, 0x0010), c->rom + 0x100010);
  EXPECT_EQ(snes_read(m.snes, 0x018000), m.img[0x8000]);
  // Bank $70 reaches the cartridge's SRAM from offset 0, apart from the bank registers.
  snes_write(m.snes, 0x700010, 0x5A);
  EXPECT_EQ(c->sram[0x10], 0x5A);
}

TEST(Sdd1Board, GeneralDmaFromTheHighBanksDecompresses) {
  Sdd1Machine m;
  snes_write(m.snes, 0x004800, 0x01);
  snes_write(m.snes, 0x004801, 0x01);
  m.dma_to_wram(0, 2048);
  EXPECT_EQ(0, memcmp(m.snes->wram + 0x2000, m.data.data(), 2048));
  EXPECT_EQ(snes_read(m.snes, 0x004801), 0x00);
}

TEST(Sdd1Board, ChannelEnabledOnlyIn4800CopiesTheRawRom) {
  Sdd1Machine m;
  // $4801 stays clear, so the same DMA delivers the compressed bytes as they lie in the image.
  snes_write(m.snes, 0x004800, 0x01);
  m.dma_to_wram(0, 256);
  EXPECT_EQ(0, memcmp(m.snes->wram + 0x2000, m.img.data() + 0x108000, 256));
}

TEST(Sdd1Board, CpuPathReadsTheSnoopedAddressThenTheMmc) {
  Sdd1Machine m(64);
  // The game sets a channel up without starting it and reads through the CPU.
  m.arm_cpu_path();
  // This read must not use up a byte of the block: the loop after it still starts at data[0].
  EXPECT_EQ(snes_read(m.snes, 0xC08001), m.img[0x108001]) << "one past: the MMC";
  for (int i = 0; i < 64; i++) ASSERT_EQ(snes_read(m.snes, 0xC08000), m.data[i]) << i;
  EXPECT_EQ(snes_read(m.snes, 0xC08000), m.img[0x108000]) << "block done: the MMC again";
}

TEST(Sdd1Board, StateRoundTripsAndALoadDisarmsTheCpuPath) {
  Sdd1Machine m(64);
  snes_write(m.snes, 0x004800, 0x01);
  snes_write(m.snes, 0x004801, 0x01);
  m.dma_to_wram(0, 64);  // a finished DMA block: its flags are in the state
  ASSERT_EQ(m.snes->cart->sdd1->dma[0].decompressed, 1);
  m.arm_cpu_path();
  // Differs from the reset value 2, so finding it after the load shows that the state carried it.
  snes_write(m.snes, 0x004806, 0x83);
  ASSERT_EQ(snes_read(m.snes, 0xC08000), m.data[0]);
  std::vector<uint8_t> a = save_body(m.snes);
  // Moves the CPU path on after the save, so the load meets a block in use with two bytes already
  // taken.
  ASSERT_EQ(snes_read(m.snes, 0xC08000), m.data[1]);
  StateStreamMem in;
  state_stream_mem_init(&in, a.data(), a.size(), false);
  snes_saveload(m.snes, (StateStream *)&in);
  EXPECT_EQ(save_body(m.snes), a) << "the state round trips exactly";
  EXPECT_EQ(m.snes->cart->sdd1->dma[0].buffer, nullptr) << "the DMA block decoded before the load is gone";
  EXPECT_EQ(snes_read(m.snes, 0x004806), 0x83);
  // The half-read block is gone: no stale byte from before the load.
  EXPECT_EQ(m.snes->cart->sdd1->cpu[3].buffer, nullptr);
  EXPECT_EQ(snes_read(m.snes, 0xC08000), m.img[0x108000]);
}

TEST(Sdd1Board, DamagedChipBlocksAreRefused) {
  Sdd1Machine m;
  // All zeros is a valid block, which gives each damaged copy below a good starting point.
  std::vector<uint8_t> block(kSdd1StateSize, 0);
  char why[160] = "";
  EXPECT_EQ(sdd1_check_state(block.data(), block.size(), why, sizeof why), 1) << why;
  struct Damage {
    size_t at;
    uint8_t value;
    const char *what;
  } cases[] = {{2, 0x10, "bank register"}, {6, 2, "active flag"},   {6 + 13, 5, "decompressed flag"},
               {6 + 4, 1, "source address"}, {6 + 14 + 8, 1, "stream address"}};
  for (const Damage &d : cases) {
    std::vector<uint8_t> b = block;
    b[d.at] = d.value;
    EXPECT_EQ(sdd1_check_state(b.data(), b.size(), why, sizeof why), 0) << d.what;
    EXPECT_NE(strstr(why, "S-DD1"), nullptr) << why;
  }
  EXPECT_EQ(sdd1_check_state(block.data(), block.size() - 1, why, sizeof why), 0);
  // Through the cartridge: SRAM first, then the chip block.
  std::vector<uint8_t> cartBlock(m.snes->cart->sramSize + kSdd1StateSize, 0);
  EXPECT_EQ(cart_check_state(m.snes->cart, cartBlock.data(), cartBlock.size(), why, sizeof why), 1) << why;
  // The first channel's active flag again, now behind the SRAM bytes, so the cartridge's check
  // must pass the right part on to the chip's.
  cartBlock[m.snes->cart->sramSize + 6] = 9;
  EXPECT_EQ(cart_check_state(m.snes->cart, cartBlock.data(), cartBlock.size(), why, sizeof why), 0);
}

}  // namespace
