// S-DD1 memory controller and decompressor.
//
// The decoder is the published one: an input manager handing out Golomb
// codewords, eight bit generators (one per code number) turning them into
// runs, a probability estimator per context walking the 33-state evolution
// table, the context model over the previous bits of each bit plane, and the
// output logic assembling bytes. A block is always decoded whole.
#include "coproc/sdd1.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/state_stream.h"

namespace {

// run_count_table[2^k + x] is the MPS run length coded by the k-bit suffix
// x after an LPS flag: (2^k - 1) minus x with its k bits reversed.
struct RunCountTable {
  // The slot for k and x is 2^k + x, so one array holds eight tables end to end. Slot 0 belongs to
  // no k and stays at the zero set by the constructor.
  uint8_t v[256];
  constexpr RunCountTable() : v() {
    for (int k = 0; k < 8; k++) {
      for (int x = 0; x < (1 << k); x++) {
        // Builds x with its k bits reversed. For k = 3 and x = 1, bit 0 moves to bit 2 and r = 4,
        // so slot 9 gets 7 - 4 = 3.
        int r = 0;
        for (int b = 0; b < k; b++)
          if (x & (1 << b)) r |= 1 << (k - 1 - b);
        v[(1 << k) + x] = (uint8_t)((1 << k) - 1 - r);
      }
    }
  }
};
constexpr RunCountTable kRunCount;

// -1 means the environment has not been looked at yet. The first query stores 0 or 1, so changing
// the variable later in the run has no effect.
int s_debug = -1;
int s_mmc_map = -1;
// Counts of trace lines already printed, each compared with a fixed limit. They belong to the
// process, not to one chip, and sdd1_reset leaves them alone.
int s_reg_lines, s_snoop_lines, s_cpu_read_lines, s_cpu_block_lines, s_dma_block_lines, s_buf_block_lines,
    s_mmc_lines;

bool debug_on() {
  // Presence alone switches the trace on, so even a value of "0" counts, unlike in mmc_map_on.
  if (s_debug < 0) s_debug = getenv("ZORVANE_SDD1_DEBUG") ? 1 : 0;
  return s_debug != 0;
}

bool mmc_map_on() {
  if (s_mmc_map < 0) {
    const char *e = getenv("ZORVANE_MMC_MAP");
    // Unset, empty or starting with '0' means off.
    s_mmc_map = (e && e[0] && e[0] != '0') ? 1 : 0;
  }
  return s_mmc_map != 0;
}

// The decoder's byte source: a read function over a 24-bit position.
struct Reader {
  // The function and its context let one decoder run over a plain buffer or over banked ROM.
  uint8_t (*read)(const void *ctx, uint32_t position);
  const void *ctx;
  uint32_t position;
};

// There is no bounds check here: the buffer behind ctx must cover every position the decoder asks
// for, including its one byte of lookahead.
uint8_t sdd1_read_from_buf(const void *ctx, uint32_t position) {
  const uint8_t *b = (const uint8_t *)ctx;
  return b[position];
}

uint8_t rom_byte_traced(const Sdd1 *c, uint32_t a24, int32_t off);

// Each stream byte is mapped on its own, so a stream that crosses a 1 MiB boundary carries on in
// whatever region the next bank register selects. An unmapped address yields 0.
uint8_t sdd1_read_from_stream(const void *ctx, uint32_t position) {
  const Sdd1 *c = (const Sdd1 *)ctx;
  uint32_t a24 = position & 0xFFFFFF;
  return rom_byte_traced(c, a24, sdd1_mmc_offset(c, a24));
}

// Both parameters are fixed at compile time so that the per-bit path carries no trace or
// plane-type tests. kPlanes must equal the top two bits of the stream's first byte; decode_traced
// picks the instance that way.
template <bool kTrace, int kPlanes>
struct Decoder {
  // Input manager: the stream is read most significant bit first.
  Reader in;
  // Number of bits of `cur` already used. It lies between 0 and 7 whenever getCodeword is not
  // running.
  uint32_t bitCount;
  // A two-byte window: `cur` is the byte at in.position and `next` the one after it, so a codeword
  // may straddle the two.
  uint8_t cur, next;
  // Bit generators.
  uint8_t mpsCount[8];
  // Set while a 1 is still owed at the end of the current run. Together with mpsCount it tells
  // whether a code number has anything left to give.
  uint8_t lpsInd[8];
  // Probability estimation.
  uint8_t status[32];
  // The bit value each context currently expects; the decoded bit is XORed with it.
  uint8_t mps[32];
  // Context model.
  uint8_t planesInfo, contextInfo, currPlane;
  uint16_t hiMask, loMask;  // the previous bits of a plane that form the context
  uint32_t bitNumber;
  // History of each plane, newest bit in bit 0.
  uint16_t prevBits[8];

  void start(const Reader &r) {
    in = r;
    cur = in.read(in.ctx, in.position);
    next = in.read(in.ctx, (in.position + 1) & 0xFFFFFF);
    // The first byte opens with a four-bit header: two bits of plane type, then two choosing the
    // context masks. With 0x50 the type is 0x40 and the masks are entry 1, 0x0180 and 1.
    planesInfo = cur & 0xC0;
    contextInfo = cur & 0x30;
    static const uint16_t kHi[4] = {0x01C0, 0x0180, 0x00C0, 0x0180}, kLo[4] = {1, 1, 1, 3};
    hiMask = kHi[contextInfo >> 4];
    loMask = kLo[contextInfo >> 4];
    // The header used up the four high bits of the first byte, so codewords begin at its fifth
    // bit.
    bitCount = 4;
    memset(mpsCount, 0, sizeof mpsCount);
    memset(lpsInd, 0, sizeof lpsInd);
    memset(status, 0, sizeof status);
    memset(mps, 0, sizeof mps);
    memset(prevBits, 0, sizeof prevBits);
    bitNumber = 0;
    // cmGetBit changes the plane before using it, so this start value is picked to make the first
    // bit land in plane 0. For type 0x40, 7 ^ 1 = 6 and (6 + 2) & 7 = 0; for 0x80, 3 ^ 1 = 2 and 2
    // ^ 2 = 0.
    currPlane = planesInfo == 0x00 ? 1 : planesInfo == 0x40 ? 7 : planesInfo == 0x80 ? 3 : 0;
  }

  void advance() {
    // Positions wrap at 24 bits, both here and for the lookahead byte.
    in.position = (in.position + 1) & 0xFFFFFF;
    cur = next;
    next = in.read(in.ctx, (in.position + 1) & 0xFFFFFF);
  }

  // The next 1 + codeLen bits when the first is set, else the first only;
  // returned left-aligned in a byte.
  uint8_t getCodeword(unsigned codeLen) {
    uint8_t codeword = (uint8_t)(cur << bitCount);
    unsigned was = bitCount;
    bitCount++;
    if (codeword & 0x80) {
      // bitCount has already been raised, so the shift is 8 minus its old value. If four bits were
      // used, next >> 4 fills the four low bits left empty by the shift of `cur`.
      codeword = (uint8_t)(codeword | next >> (9 - bitCount));
      bitCount += codeLen;
      if (kTrace)
        fprintf(stderr, "[SDD1_GCR] byte0=%02X byte1=%02X bit_count=%u code_len=%u codeword=%02X ESCAPE\n", cur,
                next, was, codeLen, codeword);
    } else if (kTrace) {
      fprintf(stderr, "[SDD1_GCR] byte0=%02X bit_count=%u code_len=%u codeword=%02X\n", cur, was, codeLen,
              codeword);
    }
    // The largest count is 7 + 1 + 7 = 15, so a codeword crosses at most one byte boundary and a
    // single advance is enough.
    if (bitCount & 8) {
      advance();
      bitCount &= 7;
    }
    return codeword;
  }

  void getRunCount(unsigned codeNum) {
    uint8_t codeword = getCodeword(codeNum);
    if (codeword & 0x80) {
      lpsInd[codeNum] = 1;
      // For 0 to 7, codeNum ^ 7 equals 7 - codeNum. The shift keeps the leading 1 and the codeNum
      // bits after it, which is the 2^k + x index. With codeNum 2 and codeword 110xxxxx the index
      // is 6, and the table gives two zeros before the 1.
      unsigned idx = codeword >> (codeNum ^ 7);
      mpsCount[codeNum] = kRunCount.v[idx];
      if (kTrace)
        fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=1 MPScount=%u (table_idx=%u)\n", codeNum,
                codeword, mpsCount[codeNum], idx);
    } else {
      // A clear first bit stands for a full run of 2^codeNum expected bits with no 1 at its end.
      // The largest, 128, still fits the byte.
      mpsCount[codeNum] = (uint8_t)(1u << codeNum);
      if (kTrace)
        fprintf(stderr, "[SDD1_GRC] code_num=%u codeword=%02X -> LPSind=0 MPScount=%u\n", codeNum, codeword,
                mpsCount[codeNum]);
    }
  }

  __attribute__((always_inline)) unsigned bgGetBit(unsigned codeNum, bool *endOfRun) {
    // A new codeword is read only when the run is used up. Runs belong to the code number, so
    // contexts whose states share a number draw from the same run.
    bool fetch = !(mpsCount[codeNum] || lpsInd[codeNum]);
    if (kTrace)
      fprintf(stderr, "[SDD1_BG_PRE] code_num=%u MPScount(BEFORE)=%u LPSind(BEFORE)=%u will_call_getRunCount=%u\n",
              codeNum, mpsCount[codeNum], lpsInd[codeNum], fetch ? 1u : 0u);
    if (fetch) getRunCount(codeNum);
    unsigned bit;
    // Zeros go out first, the closing 1 last. When the count is 0 here the owed 1 must be set,
    // because a fetch leaves at least one of the two nonzero.
    if (mpsCount[codeNum]) {
      bit = 0;
      mpsCount[codeNum]--;
    } else {
      bit = 1;
      lpsInd[codeNum] = 0;
    }
    *endOfRun = !(mpsCount[codeNum] || lpsInd[codeNum]);
    if (kTrace)
      fprintf(stderr, "[SDD1_BG] code_num=%u MPScount=%u LPSind=%u -> bit=%u endOfRun=%u\n", codeNum,
              mpsCount[codeNum], lpsInd[codeNum], bit, *endOfRun ? 1u : 0u);
    return bit;
  }

  __attribute__((always_inline)) unsigned pemGetBit(unsigned context) {
    unsigned currStatus = status[context];
    // Taken before the table walk: the flip below applies to later bits, while this one is still
    // XORed with the old value.
    unsigned currentMps = mps[context];
    const Sdd1Evolution &st = sdd1_evolution_table[currStatus];
    bool endOfRun;
    unsigned bit = bgGetBit(st.codeNum, &endOfRun);
    // The state moves only for the context that takes the last bit of a run; bits inside a run
    // leave the estimate as it is.
    if (endOfRun) {
      if (bit) {
        // The expected bit flips only in states 0 and 1, and only when the run ended in a 1.
        if (!(currStatus & 0xFE)) mps[context] ^= 1;
        status[context] = st.nextIfLps;
      } else {
        status[context] = st.nextIfMps;
      }
    }
    if (kTrace)
      fprintf(stderr, "[SDD1_PEM] context=%u currStatus=%u code_num=%u currentMPS=%u bit=%u endOfRun=%u\n", context,
              currStatus, st.codeNum, currentMps, bit, endOfRun ? 1u : 0u);
    return bit ^ currentMps;
  }

  __attribute__((always_inline)) unsigned cmGetBit() {
    if (kPlanes == 0x00) {
      currPlane ^= 1;
    } else if (kPlanes == 0x40) {
      currPlane ^= 1;
      // Every 128 bits, which is 16 output bytes, the plane pair moves on. At bit 128 the toggle
      // gives 0 and the addition gives 2, so planes 2 and 3 follow 0 and 1.
      if (!(bitNumber & 0x7F)) currPlane = (uint8_t)((currPlane + 2) & 7);
    } else if (kPlanes == 0x80) {
      currPlane ^= 1;
      // Switches between planes 0/1 and 2/3 every 128 bits.
      if (!(bitNumber & 0x7F)) currPlane ^= 2;
    } else {
      currPlane = bitNumber & 7;
    }
    uint16_t &bits = prevBits[currPlane];
    // Five bits: the plane's parity in bit 4, older history bits moved down by 5, and the newest
    // one or two bits at the bottom. The masks keep these fields apart, and the result stays below
    // 32, the size of status and mps.
    unsigned context = (currPlane & 1u) << 4 | (unsigned)((bits & hiMask) >> 5) | (unsigned)(bits & loMask);
    unsigned bit = pemGetBit(context);
    if (kTrace)
      fprintf(stderr,
              "[SDD1_CM] bitplane_type=%02X contextBitsInfo=%02X bit_number=%u currBitplane=%u currContext=%u -> "
              "bit=%u\n",
              planesInfo, contextInfo, bitNumber, currPlane, context, bit);
    // The history is updated after decoding, since the context may use only bits that came before
    // this one.
    bits = (uint16_t)(bits << 1 | bit);
    bitNumber++;
    return bit;
  }

  // sdd1_ol_launch: the whole block.
  void run(uint8_t *out, uint32_t length) {
    if (kPlanes == 0xC0) {
      for (uint32_t i = 0; i < length; i++) {
        uint8_t v = 0;
        // In this type the plane number is the bit's place within the byte, so bytes fill from bit
        // 0 upwards.
        for (unsigned m = 1; m < 0x100; m <<= 1)
          if (cmGetBit()) v |= (uint8_t)m;
        out[i] = v;
      }
      return;
    }
    for (uint32_t i = 0; i < length; i += 2) {
      uint8_t a = 0, b = 0;
      // Calls alternate between the two planes of a pair, so the bits of two output bytes arrive
      // interleaved, highest bit first. The even plane goes to the first byte.
      for (unsigned m = 0x80; m; m >>= 1) {
        if (cmGetBit()) a |= (uint8_t)m;
        if (cmGetBit()) b |= (uint8_t)m;
      }
      out[i] = a;
      // With an odd length the last pair is still decoded in full, but its second byte is dropped
      // so that nothing is written past the end.
      if (i + 1 < length) out[i + 1] = b;
    }
  }

  // The address after the last compressed byte the block used.
  uint32_t end() const { return (in.position + (bitCount ? 1 : 0)) & 0xFFFFFF; }
};

// Decodes `length` bytes from the reader; returns the stream address after
// the block.
template <bool kTrace, int kPlanes>
uint32_t decode_as(const Reader &r, uint8_t *out, uint32_t length) {
  Decoder<kTrace, kPlanes> d;
  d.start(r);
  d.run(out, length);
  return d.end();
}

template <bool kTrace>
uint32_t decode_traced(const Reader &r, uint8_t *out, uint32_t length) {
  // Peeks at the header byte to choose the decoder instance. start() reads the same byte again, so
  // the reader must give the same answer twice.
  switch (r.read(r.ctx, r.position) & 0xC0) {
    case 0x00: return decode_as<kTrace, 0x00>(r, out, length);
    case 0x40: return decode_as<kTrace, 0x40>(r, out, length);
    case 0x80: return decode_as<kTrace, 0x80>(r, out, length);
    default: return decode_as<kTrace, 0xC0>(r, out, length);
  }
}

uint32_t decode(const Reader &r, uint8_t *out, uint32_t length) {
  return debug_on() ? decode_traced<true>(r, out, length) : decode_traced<false>(r, out, length);
}

void dump16(const uint8_t *p, uint32_t n) {
  for (uint32_t i = 0; i < n && i < 16; i++) fprintf(stderr, "%02X ", p[i]);
  fputc('\n', stderr);
}

uint8_t rom_byte_traced(const Sdd1 *c, uint32_t a24, int32_t off) {
  // A negative offset marks an unmapped address. Other offsets are used unchecked and must come
  // from sdd1_mmc_offset, which keeps them below romSize.
  uint8_t v = off >= 0 ? c->rom[off] : 0;
  if (debug_on() && s_mmc_lines < 50) {
    s_mmc_lines++;
    fprintf(stderr,
            "[SDD1_MMC_READ] addr24=%06X -> linear_off=%06X rom_size=%u byte=%02X (r4804=%02X r4805=%02X r4806=%02X "
            "r4807=%02X)\n",
            a24, (unsigned)(off >= 0 ? off : 0), c->romSize, off >= 0 ? v : 0xFF, c->bank[0], c->bank[1], c->bank[2],
            c->bank[3]);
  }
  return v;
}

// Frees the block and clears its bookkeeping but leaves active, remaining and decompressed to the
// caller.
void release_dma_buffer(Sdd1DmaChannel *d) {
  free(d->buffer);
  d->buffer = nullptr;
  d->bufferSize = 0;
  d->position = 0;
}

void release_cpu_buffer(Sdd1CpuChannel *p) {
  free(p->buffer);
  p->buffer = nullptr;
  p->bufferSize = 0;
  p->position = 0;
}

// Arms the CPU-path record of every channel set in both $4800 and $4801
// (an armed record keeps its buffer); with `disarm` the other records are
// disarmed and their buffers released.
void arm_cpu_records(Sdd1 *c, bool disarm) {
  uint8_t on = c->r4800 & c->r4801;
  for (int i = 0; i < 8; i++) {
    Sdd1CpuChannel *p = &c->cpu[i];
    if (on & (1 << i)) {
      p->armed = 1;
    } else if (disarm && p->armed) {
      p->armed = 0;
      release_cpu_buffer(p);
    }
  }
}

}  // namespace

const uint8_t sdd1_run_count_table[256] = {
#define R(i) kRunCount.v[i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192),
#undef R64
#undef R8
#undef R
};

// Columns are code number, next state after a run without a 1, and next state after a run ending
// in 1. State 0 leads to 25, and 25 to 32 form a quick climb; the first 1 there drops into states
// 1 to 24, which no row leaves again.
const Sdd1Evolution sdd1_evolution_table[33] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
    {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
    {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
    {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
    {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
};

// The ROM is borrowed: it must outlive the chip, and sdd1_destroy does not free it. The identity
// bank mapping is set by sdd1_reset, not here.
Sdd1 *sdd1_create(const uint8_t *rom, uint32_t romSize, uint8_t *, uint32_t) {
  Sdd1 *c = (Sdd1 *)calloc(1, sizeof(Sdd1));
  if (!c) return nullptr;
  c->rom = rom;
  c->romSize = rom ? romSize : 0;
  return c;
}

void sdd1_destroy(Sdd1 *c) {
  if (!c) return;
  for (int i = 0; i < 8; i++) {
    release_dma_buffer(&c->dma[i]);
    release_cpu_buffer(&c->cpu[i]);
  }
  free(c);
}

void sdd1_reset(Sdd1 *c) {
  if (!c) return;
  c->r4800 = c->r4801 = 0;
  for (int i = 0; i < 4; i++) c->bank[i] = (uint8_t)i;
  for (int i = 0; i < 8; i++) {
    // The buffers have to go before the memset below, which would otherwise wipe the last pointers
    // to them.
    release_dma_buffer(&c->dma[i]);
    release_cpu_buffer(&c->cpu[i]);
    memset(&c->dma[i], 0, sizeof c->dma[i]);
    memset(&c->cpu[i], 0, sizeof c->cpu[i]);
  }
}

// Nothing runs on a clock: blocks are decoded inside the read calls.
void sdd1_sync(Sdd1 *, uint64_t) {}

uint8_t sdd1_read(Sdd1 *c, uint16_t address) {
  // Registers respond when address bit 3 is clear, and only the low four bits pick one.
  if (!c || (address & 8)) return 0;
  switch (address & 0xF) {
    case 0: return c->r4800;
    case 1: return c->r4801;
    case 4:
    case 5:
    case 6:
    case 7: return c->bank[(address & 0xF) - 4];
    default: return 0;
  }
}

void sdd1_write(Sdd1 *c, uint16_t address, uint8_t value) {
  if (!c || (address & 8)) return;
  unsigned reg = address & 0xF;
  if ((reg == 0 || reg == 1) && debug_on() && s_reg_lines < 30) {
    s_reg_lines++;
    fprintf(stderr, "[SDD1_WRITE] $480%d=$%02X (raw=$%04X)\n", reg, value, address);
  }
  switch (reg) {
    case 0:
      // A channel set in both registers takes CPU reads whichever of the
      // two was written last; only $4801 disarms.
      c->r4800 = value;
      arm_cpu_records(c, false);
      break;
    case 1:
      c->r4801 = value;
      arm_cpu_records(c, true);
      break;
    case 4:
    case 5:
    case 6:
    // Keeps the 1 MiB region number in the low four bits and the fold flag in bit 7.
    // sdd1_check_state refuses a saved bank with other bits set.
    case 7: c->bank[reg - 4] = value & 0x8F; break;
    default: break;
  }
}

int32_t sdd1_mmc_offset(const Sdd1 *c, uint32_t address24) {
  if (!c || !c->rom || !c->romSize) return -1;
  address24 &= 0xFFFFFF;
  // Address bits 20 and 21 choose the bank register. With bank[1] = 5, $D23456 gives offset
  // 0x523456. Bits 22 and 23 are ignored, so the caller decides which banks come here.
  uint32_t off = (uint32_t)(c->bank[(address24 >> 20) & 3] & 0x0F) << 20 | (address24 & 0xFFFFF);
  // An offset past the ROM is reported as unmapped, not mirrored.
  int32_t result = off < c->romSize ? (int32_t)off : -1;
  if (mmc_map_on()) {
    uint32_t page = address24 & 0xFFF000;
    if (page == 0xC20000 || page == 0xC2D000 || page == 0xCA6000)
      fprintf(stderr, "[MMC_MAP] addr24=%06X off=%06X p4=%02X p5=%02X p6=%02X p7=%02X\n", address24, off, c->bank[0],
              c->bank[1], c->bank[2], c->bank[3]);
  }
  return result;
}

uint8_t sdd1_mmc_read(const Sdd1 *c, uint32_t address24) {
  if (!c || !c->rom) return 0;
  return rom_byte_traced(c, address24 & 0xFFFFFF, sdd1_mmc_offset(c, address24));
}

int32_t sdd1_lorom_window_offset(const Sdd1 *c, uint8_t bank, uint16_t address) {
  if (!c || !c->rom || address < 0x8000 || (bank & 0x40)) return -1;
  uint32_t b = bank & 0x7F;
  // Banks below $80 take their fold flag from $4805, the others from $4807. With folding, bank $A1
  // at $8000 gives offset 0x8000, the same as bank $81; without it, 0x108000.
  bool fold = (bank & 0x80) ? (c->bank[3] & 0x80) : (c->bank[1] & 0x80);
  if ((bank & 0x20) && fold) b = bank & 0x1F;
  uint32_t off = b * 0x8000u + (address & 0x7FFF);
  return off < c->romSize ? (int32_t)off : -1;
}

void sdd1_dma_channel_write(Sdd1 *c, uint16_t address, uint8_t value) {
  if (!c || address < 0x4300 || address > 0x437F) return;
  int ch = (address >> 4) & 7;
  Sdd1CpuChannel *p = &c->cpu[ch];
  unsigned reg = address & 0xF;
  if (reg >= 2 && reg <= 6 && debug_on() && s_snoop_lines < 30) {
    s_snoop_lines++;
    fprintf(stderr, "[SDD1_CH_WRITE] ch%d $%04X=$%02X\n", ch, address, value);
  }
  switch (reg) {
    // The CPU writes one byte at a time, so each case replaces its own byte and keeps the rest.
    case 2: p->source = (p->source & 0xFFFF00) | value; break;
    case 3: p->source = (p->source & 0xFF00FF) | (uint32_t)value << 8; break;
    case 4: p->source = (p->source & 0x00FFFF) | (uint32_t)value << 16; break;
    case 5: p->size = (uint16_t)((p->size & 0xFF00) | value); break;
    case 6: p->size = (uint16_t)((p->size & 0x00FF) | value << 8); break;
    default: break;
  }
}

void sdd1_dma_init(Sdd1 *c, int channel, uint32_t source24, uint32_t size) {
  if (!c || channel < 0 || channel > 7 || !c->rom) return;
  // Both enable registers must have the channel's bit; otherwise the call changes nothing and the
  // transfer sees plain ROM.
  if (!((c->r4800 & c->r4801) & (1 << channel))) return;
  Sdd1DmaChannel *d = &c->dma[channel];
  release_dma_buffer(d);
  d->active = 1;
  d->source = d->current = source24 & 0xFFFFFF;
  // A size of 0 stands for 65536.
  d->remaining = size ? size : 65536;
  d->decompressed = 0;
}

int sdd1_dma_active(const Sdd1 *c, int channel) {
  if (!c || channel < 0 || channel > 7) return 0;
  return c->dma[channel].active && c->dma[channel].remaining != 0;
}

uint8_t sdd1_dma_get_byte(Sdd1 *c, int channel) {
  if (!c || channel < 0 || channel > 7) return 0;
  Sdd1DmaChannel *d = &c->dma[channel];
  if (!d->active || !d->remaining) return 0;
  // The whole block is decoded on the first byte asked for, so later calls merely copy out of the
  // buffer.
  if (!d->decompressed) {
    uint32_t length = d->remaining < 65536 ? d->remaining : 65536;
    uint8_t *buf = (uint8_t *)calloc(1, length);
    if (!buf) {
      // Without memory the channel is shut down and its $4801 bit cleared, just as at a normal
      // end.
      d->active = 0;
      c->r4801 &= (uint8_t) ~(1 << channel);
      return 0;
    }
    Reader r = {sdd1_read_from_stream, c, d->source};
    uint32_t end = decode(r, buf, length);
    release_dma_buffer(d);
    d->buffer = buf;
    d->bufferSize = length;
    d->position = 0;
    d->decompressed = 1;
    d->current = end;
    if (debug_on() && s_dma_block_lines < 10) {
      s_dma_block_lines++;
      fprintf(stderr, "[SDD1_DECOMP] ch%d src=%06X size=%u decomp=%u first16: ", channel, d->source, d->remaining,
              length);
      dump16(buf, length);
    }
  }
  // Yields 0 past the decoded block, and also when a loaded state says decoded but has no buffer.
  uint8_t v = d->position < d->bufferSize && d->buffer ? d->buffer[d->position] : 0;
  if (d->position < d->bufferSize) d->position++;
  // The last byte disarms the channel, so another transfer needs a new $4801 write and
  // sdd1_dma_init.
  if (--d->remaining == 0) {
    d->active = 0;
    c->r4801 &= (uint8_t) ~(1 << channel);
  }
  return v;
}

bool sdd1_cpu_read(Sdd1 *c, uint32_t address24, uint8_t *byte) {
  if (!c || !byte) return false;
  address24 &= 0xFFFFFF;
  uint8_t on = c->r4800 & c->r4801;
  if (debug_on() && s_cpu_read_lines < 20) {
    s_cpu_read_lines++;
    fprintf(stderr, "[SDD1_CPU_READ] addr=%06X en=$%02X r4800=$%02X r4801=$%02X\n", address24, on, c->r4800,
            c->r4801);
  }
  if (!on || !c->rom) return false;
  for (int i = 0; i < 8; i++) {
    Sdd1CpuChannel *p = &c->cpu[i];
    // The address must equal the snooped source exactly. That source does not move, so repeated
    // reads of one address return successive bytes of the block. The lowest matching channel wins.
    if (!(on & (1 << i)) || !p->armed || p->source != address24) continue;
    if (!p->buffer) {
      uint32_t length = p->size ? p->size : 65536;
      uint8_t *buf = (uint8_t *)calloc(1, length);
      if (!buf) return false;
      Reader r = {sdd1_read_from_stream, c, p->source};
      decode(r, buf, length);
      p->buffer = buf;
      p->bufferSize = length;
      p->position = 0;
      p->armed = 1;
      if (debug_on() && s_cpu_block_lines < 10) {
        s_cpu_block_lines++;
        fprintf(stderr, "[SDD1_CPU_DECOMP] ch%d addr=%06X size=%u first16: ", i, p->source, length);
        dump16(buf, length);
      }
    }
    *byte = p->buffer[p->position++];
    // After the last byte the record and its $4801 bit are cleared, and reads of that address go
    // back to the caller's normal path.
    if (p->position >= p->bufferSize) {
      release_cpu_buffer(p);
      p->armed = 0;
      c->r4801 &= (uint8_t) ~(1 << i);
    }
    return true;
  }
  return false;
}

namespace {
// The saved block, in stream order.
struct SavedChannel {
  uint8_t active;
  uint32_t source, current, remaining;
  uint8_t decompressed;
};

uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
}  // namespace

void sdd1_saveload(Sdd1 *c, StateStream *s) {
  if (!c || !s) return;
  uint8_t regs[6] = {c->r4800, c->r4801, c->bank[0], c->bank[1], c->bank[2], c->bank[3]};
  state_stream_xfer(s, regs, 6);
  bool saving = state_stream_saving(s);
  SavedChannel ch[8];
  for (int i = 0; i < 8; i++) {
    // Fields are transferred one by one, so a channel takes 14 bytes and struct padding stays out
    // of the state.
    ch[i] = {c->dma[i].active, c->dma[i].source, c->dma[i].current, c->dma[i].remaining, c->dma[i].decompressed};
    state_stream_xfer(s, &ch[i].active, 1);
    state_stream_xfer(s, &ch[i].source, 4);
    state_stream_xfer(s, &ch[i].current, 4);
    state_stream_xfer(s, &ch[i].remaining, 4);
    state_stream_xfer(s, &ch[i].decompressed, 1);
  }
  // The local copies have been written out by now; from here on they hold loaded values.
  if (saving) return;
  c->r4800 = regs[0];
  c->r4801 = regs[1];
  for (int i = 0; i < 4; i++) c->bank[i] = regs[2 + i] & 0x8F;
  for (int i = 0; i < 8; i++) {
    // The buffers are not in the state: a block decoded at another moment
    // must never be served, so every DMA-path buffer goes (a channel whose
    // block was decoded then yields zeros for any count left; one not yet
    // decoded decodes on its next byte). The CPU-path records are not in
    // the state either and are disarmed.
    Sdd1DmaChannel *d = &c->dma[i];
    release_dma_buffer(d);
    d->active = ch[i].active ? 1 : 0;
    d->source = ch[i].source & 0xFFFFFF;
    d->current = ch[i].current & 0xFFFFFF;
    d->remaining = ch[i].remaining;
    d->decompressed = ch[i].decompressed ? 1 : 0;
    release_cpu_buffer(&c->cpu[i]);
    c->cpu[i].armed = 0;
  }
}

static_assert(6 + 8 * (1 + 4 + 4 + 4 + 1) == kSdd1StateSize, "S-DD1 state block size");

int sdd1_check_state(const uint8_t *b, size_t size, char *why, size_t whySize) {
  if (!b || size != kSdd1StateSize) {
    if (why && whySize) snprintf(why, whySize, "S-DD1 block of %zu bytes, expected %d", size, (int)kSdd1StateSize);
    return 0;
  }
  for (int i = 0; i < 4; i++) {
    if (b[2 + i] & 0x70) {
      if (why && whySize) snprintf(why, whySize, "S-DD1 bank register $480%d is $%02X", 4 + i, b[2 + i]);
      return 0;
    }
  }
  for (int i = 0; i < 8; i++) {
    // Offsets within a channel are active 0, source 1, current 5, remaining 9 and decompressed 13.
    // The remaining count is not checked, since sdd1_dma_get_byte gives zeros beyond its block.
    const uint8_t *p = b + 6 + i * 14;
    uint32_t source = le32(p + 1), current = le32(p + 5);
    const char *bad = nullptr;
    if (p[0] > 1) bad = "active flag";
    else if (p[13] > 1) bad = "decompressed flag";
    else if (source > 0xFFFFFF) bad = "source address";
    else if (current > 0xFFFFFF) bad = "stream address";
    if (bad) {
      if (why && whySize) snprintf(why, whySize, "S-DD1 channel %d %s is out of range", i, bad);
      return 0;
    }
  }
  return 1;
}

uint32_t sdd1_dma_src_addr(const Sdd1 *c, int channel) {
  if (!c || channel < 0 || channel > 7) return 0;
  return c->dma[channel].source;
}

void sdd1_decompress(uint8_t *out, const uint8_t *in, uint32_t length) {
  if (!out || !in) return;
  if (!length) length = 65536;
  Reader r = {sdd1_read_from_buf, in, 0};
  decode(r, out, length);
  if (debug_on() && s_buf_block_lines < 10) {
    s_buf_block_lines++;
    fprintf(stderr, "[SDD1_DECOMP_TEST] len=%d first16: ", (int)length);
    dump16(out, length);
  }
}

uint32_t sdd1_decompress_to_buf(Sdd1 *c, uint32_t source24, uint32_t maxLength, uint8_t *out, uint32_t outLength) {
  if (!c || !out || !c->rom || !maxLength || !outLength) return 0;
  uint32_t n = maxLength < outLength ? maxLength : outLength;
  uint32_t len = n > 65535 ? 65535 : n;
  Reader r = {sdd1_read_from_stream, c, source24 & 0xFFFFFF};
  decode(r, out, len);
  return n;
}

uint32_t sdd1_test_decompress(Sdd1 *c, uint32_t source24, uint32_t maxLength, uint8_t *out, uint32_t outLength) {
  if (!c || !out || !c->rom || !maxLength || !outLength) return 0;
  int32_t off = sdd1_mmc_offset(c, source24);
  if (off < 0) return 0;
  uint32_t n = maxLength < outLength ? maxLength : outLength;
  uint32_t copy = n + 255;
  uint8_t *scratch = (uint8_t *)calloc(1, copy + 2);
  if (!scratch) return 0;
  // Copies straight on from the first mapped offset, whereas sdd1_decompress_to_buf maps each byte
  // through the bank registers. The zeroed scratch stands in for bytes past the ROM.
  for (uint32_t i = 0; i < copy && (uint32_t)off + i < c->romSize; i++) scratch[i] = c->rom[off + i];
  uint32_t len = n > 65535 ? 65535 : n;
  Reader r = {sdd1_read_from_buf, scratch, 0};
  decode(r, out, len);
  free(scratch);
  return n;
}
