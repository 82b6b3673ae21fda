// SA-1 record, memory maps, registers, timer, interrupts and clocking.
//
// Every BW-RAM and ROM index is reduced modulo the buffer size, and a
// missing buffer (or a size of 0) reads as the data-bus byte and drops
// writes, so no register value can reach outside the borrowed buffers.
//
// The SA-1's CPU is an Interp816 of its own. The interpreter keeps a few
// process-wide figures (last opcode, current PC, counters) that the main
// CPU's bridge reads right after each of its steps; a sync can run inside
// such a step (a cartridge access syncs first), so sa1_sync puts them back
// as it found them.
//
// Interrupt requests into the SA-1's CPU: the IRQ request follows the line
// (the enabled flags) at every step, so a handler that clears its flag
// through CIC is not entered a second time by a stale request; the NMI
// request is raised on the rising edge of CIE bit 4 with the NMI flag, as a
// line that stays set would re-enter the handler before its first
// instruction.
#include "coproc/sa1.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/cart.h"
#include "machine/state_stream.h"
#include "runtime/interp816.h"

// Models the SA-1 as a second processor that is caught up with the main CPU on demand. sa1_sync
// runs its interpreter to a target clock; the bus callbacks serve memory and registers and add
// wait cycles, and the timer moves after each instruction. The main CPU comes in through
// sa1_cpu_read and sa1_cpu_write, and the two sides signal each other through flags in the
// register block. While the chip is held, syncs merely record the target and settle makes up the
// time later.
static_assert(sizeof(Sa1Regs) == kSa1RegsSize, "the register block is 128 bytes");
// The registers are saved as one raw copy of the struct, and kSa1Rules addresses them by fixed
// offsets. Moving a field would shift what each rule checks, so the layout is pinned here.
static_assert(offsetof(Sa1Regs, crv) == 8 && offsetof(Sa1Regs, scnt_irq_bit) == 14, "register block layout");
static_assert(offsetof(Sa1Regs, snv) == 22 && offsetof(Sa1Regs, tmc_linear) == 26, "register block layout");
static_assert(offsetof(Sa1Regs, hcnt) == 30 && offsetof(Sa1Regs, mmc_mode) == 34, "register block layout");
static_assert(offsetof(Sa1Regs, bmaps) == 42 && offsetof(Sa1Regs, ciwp) == 49, "register block layout");
static_assert(offsetof(Sa1Regs, dcnt_enable) == 50 && offsetof(Sa1Regs, cdma_end) == 56, "register block layout");
static_assert(offsetof(Sa1Regs, sda) == 60 && offsetof(Sa1Regs, dtc) == 68, "register block layout");
static_assert(offsetof(Sa1Regs, brf) == 71 && offsetof(Sa1Regs, mcnt_cumulative) == 87, "register block layout");
static_assert(offsetof(Sa1Regs, ma) == 90 && offsetof(Sa1Regs, mr) == 96, "register block layout");
static_assert(offsetof(Sa1Regs, of) == 104 && offsetof(Sa1Regs, vda) == 108, "register block layout");
static_assert(offsetof(Sa1Regs, sfr_irq) == 112 && offsetof(Sa1Regs, hv_latch) == 118, "register block layout");
// 28 bytes of interpreter, 128 of registers, 2048 of I-RAM and a tail of 34.
static_assert(kSa1StateSize == 2238, "the SA-1 save-state block is 2238 bytes");
static_assert(kInterp816SaveBytes == 28, "the interpreter's block is 28 bytes");

namespace {

// Counts are in clocks, four to one step of the H compare value, so a line of 1364 has 341 steps.
// kLinearLines must stay a power of two, as sa1_timer_tick wraps with a mask.
enum {
  kHvLineClocks = 1364,
  kHvLines = 262,
  kLinearLineClocks = 2048,
  kLinearLines = 512,
};

// Bit 6 clear means banks $00-$3F and $80-$BF, the ones that carry registers and I-RAM in their
// lower half.
inline bool low_bank(uint8_t bank) { return !(bank & 0x40); }

// The comparison spares the division in the common case. size must not be 0; callers test for that
// first.
inline uint32_t wrap(uint32_t off, uint32_t size) { return off < size ? off : off % size; }

// ROM byte at a linear offset; the data-bus byte without a ROM.
inline uint8_t rom_byte(Sa1 *c, uint32_t off) {
  if (!c->rom || !c->romSize) return c->dataBus;
  return c->rom[wrap(off, c->romSize)];
}

// Either enable bit opens the whole RAM. With both clear, the first 256 << bwpa bytes are
// protected: 0 protects 256 bytes, and from 10 up the limit reaches $40000, so everything is.
inline bool bw_writable(const Sa1 *c, uint32_t offset) {
  return c->r.sbwe || c->r.cbwe || (offset & 0x3FFFF) >= (256u << c->r.bwpa);
}

// Bitmap view: pixel `index` of BW-RAM at BBF's depth.
uint8_t bitmap_read(Sa1 *c, uint32_t index) {
  uint8_t v;
  if (c->r.bbf) {
    v = (uint8_t)((sa1_bwram_read(c, index >> 2) >> ((index & 3) * 2)) & 3);
  } else {
    v = (uint8_t)((sa1_bwram_read(c, index >> 1) >> ((index & 1) * 4)) & 15);
  }
  return v;
}

void bitmap_write(Sa1 *c, uint32_t index, uint8_t value) {
  uint32_t byte = c->r.bbf ? index >> 2 : index >> 1;
  // Protection applies to the byte that holds the pixel, so the index is converted before the
  // test.
  if (!c->bwram || !c->bwramSize || !bw_writable(c, byte)) return;
  uint8_t *p = &c->bwram[wrap(byte, c->bwramSize)];
  if (c->r.bbf) {
    int s = (int)(index & 3) * 2;
    *p = (uint8_t)((*p & ~(3 << s)) | (value & 3) << s);
  } else {
    int s = (int)(index & 1) * 4;
    *p = (uint8_t)((*p & ~(15 << s)) | (value & 15) << s);
  }
}

// The ROM offset of $8000-$FFFF in a low bank, through CXB..FXB.
inline uint32_t low_rom_offset(const Sa1 *c, uint8_t bank, uint16_t addr) {
  // Bank bits 5 and 7 form the region: $00-$1F is 0, $20-$3F is 1, $80-$9F is 2 and $A0-$BF is 3.
  int region = ((bank >> 5) & 1) | ((bank >> 6) & 2);
  uint32_t lin = (bank >= 0x80 ? 0x200000u : 0u) + (uint32_t)(bank & 0x3F) * 0x8000 + (addr & 0x7FFF);
  if (!c->r.mmc_mode[region]) return lin;
  // The selected megabyte replaces the upper bits and the place within it is kept. Bank $21 at
  // $8000 is linear $108000; with bank register 5 it becomes $508000.
  return ((uint32_t)c->r.mmc_bank[region] << 20 | (lin & 0xFFFFF)) & 0x7FFFFF;
}

// The ROM offset of banks $C0-$FF.
inline uint32_t high_rom_offset(const Sa1 *c, uint8_t bank, uint16_t addr) {
  // Sixteen banks make one region of 1 MB, so $D2 is region 1 with $20000 added. The mode bit has
  // no effect here, unlike in the low banks.
  int region = (bank - 0xC0) >> 4;
  return (((uint32_t)c->r.mmc_bank[region] << 20) + ((uint32_t)((bank - 0xC0) & 15) << 16) + addr) & 0x7FFFFF;
}

// One bit guards 256 bytes. The page comes from address bits 8-10, so $0400 and $3400 share bit 4.
inline bool iram_writable(uint8_t protect, uint16_t addr) { return (protect >> ((addr >> 8) & 7)) & 1; }

// The S-CPU's bus address lies in ROM: the SA-1 waits for the shared bus.
inline bool cpu_on_rom(const Sa1 *c) {
  // The first test matches the upper half of the low banks, the second banks $C0-$FF.
  uint32_t a = c->cpuBusAddress;
  return (a & 0x408000) == 0x008000 || (a >> 16) >= 0xC0;
}

uint8_t sfr(const Sa1 *c) {
  return (uint8_t)(c->r.sfr_irq << 7 | c->r.scnt_siv << 6 | c->r.sfr_dma << 5 | c->r.scnt_snv << 4 | c->r.cmeg);
}

uint8_t cfr(const Sa1 *c) {
  return (uint8_t)(c->r.cfr_irq << 7 | c->r.cfr_timer << 6 | c->r.cfr_dma << 5 | c->r.cfr_nmi << 4 | c->r.smeg);
}

// The caller must work out `was` from the same two bits before it changes them. Another request
// needs the pair to drop first, through CIE or a clear in CIC.
void raise_nmi_edge(Sa1 *c, bool was) {
  bool now = c->r.cie_nmi && c->r.cfr_nmi;
  if (now && !was) c->cpu->nmi_wanted = 1;
}

void restart(Sa1 *c) {
  // The reset comes first because the lines after it replace the start address with CRV and force
  // bank 0. Clearing ciwp write-protects all I-RAM from the SA-1 until its program opens it.
  interp816_reset(c->cpu);
  c->cpu->pc = c->r.crv;
  c->cpu->pb = 0;
  c->cpu->db = 0;
  c->cpu->waiting = 0;
  c->cpu->stopped = 0;
  c->r.ciwp = 0;
}

// Registers both sides write: CDMA, SDA, DDA.
void shared_write(Sa1 *c, uint16_t addr, uint8_t v) {
  Sa1Regs &r = c->r;
  switch (addr) {
    case 0x2231: {
      r.cdma_end = v >> 7;
      uint8_t size = (v >> 2) & 7;
      // Codes past the last valid one are clamped, so the stored values stay within the limits
      // that sa1_check_state demands.
      r.cdma_size = size > 5 ? 5 : size;
      uint8_t depth = v & 3;
      r.cdma_depth = depth == 3 ? 2 : depth;
      if (r.cdma_end) c->conv1Active = 0;
      break;
    }
    case 0x2232: r.sda = (r.sda & 0xFFFF00) | v; break;
    case 0x2233: r.sda = (r.sda & 0xFF00FF) | (uint32_t)v << 8; break;
    case 0x2234: r.sda = (r.sda & 0x00FFFF) | (uint32_t)v << 16; break;
    case 0x2235: r.dda = (r.dda & 0xFFFF00) | v; break;
    case 0x2236:
      r.dda = (r.dda & 0xFF00FF) | (uint32_t)v << 8;
      // This write can start a transfer, so source, length and control must be set before it. With
      // dcnt_dest clear, two address bytes are enough to start.
      if (r.dcnt_enable) {
        if (r.dcnt_conv && r.dcnt_type) {
          // Nothing is copied at this point. The flag makes later S-CPU reads of BW-RAM go through
          // sa1_conv1_read until CDMA's end bit is written.
          c->conv1Active = 1;
          r.sfr_dma = 1;
        } else if (!r.dcnt_conv && !r.dcnt_dest) {
          sa1_dma_run(c);
        }
      }
      break;
    case 0x2237:
      r.dda = (r.dda & 0x00FFFF) | (uint32_t)v << 16;
      // With dcnt_dest set, the start waits for the third address byte.
      if (r.dcnt_enable && !r.dcnt_conv && r.dcnt_dest) sa1_dma_run(c);
      break;
    default: break;
  }
}

void scpu_reg_write(Sa1 *c, uint16_t addr, uint8_t v) {
  Sa1Regs &r = c->r;
  switch (addr) {
    case 0x2200: {
      // Taken before the flag can change, so raise_nmi_edge can tell a new edge from a line that
      // was already up.
      bool nmi_was = r.cie_nmi && r.cfr_nmi;
      r.cpu_irq_bit = v >> 7;
      // Writing 0 does not take the request back; the flag falls when the SA-1 clears it through
      // $220B.
      if (r.cpu_irq_bit) r.cfr_irq = 1;
      r.rdyb = (v >> 6) & 1;
      uint8_t resb = (v >> 5) & 1;
      r.cpu_nmi_bit = (v >> 4) & 1;
      if (r.cpu_nmi_bit) r.cfr_nmi = 1;
      r.smeg = v & 15;
      // Only the change from held to released restarts the CPU, so CRV must be written beforehand.
      // A request from this same write is raised afterwards and reaches the restarted CPU.
      if (r.resb && !resb) restart(c);
      r.resb = resb;
      raise_nmi_edge(c, nmi_was);
      break;
    }
    case 0x2201: r.sie_irq = v >> 7; r.sie_dma = (v >> 5) & 1; break;
    case 0x2202:
      // Ones clear and zeros leave alone, so a handler can acknowledge one source without losing
      // the other.
      if (v & 0x80) r.sfr_irq = 0;
      if (v & 0x20) r.sfr_dma = 0;
      break;
    case 0x2203: r.crv = (uint16_t)((r.crv & 0xFF00) | v); break;
    case 0x2204: r.crv = (uint16_t)((r.crv & 0x00FF) | v << 8); break;
    case 0x2205: r.cnv = (uint16_t)((r.cnv & 0xFF00) | v); break;
    case 0x2206: r.cnv = (uint16_t)((r.cnv & 0x00FF) | v << 8); break;
    case 0x2207: r.civ = (uint16_t)((r.civ & 0xFF00) | v); break;
    case 0x2208: r.civ = (uint16_t)((r.civ & 0x00FF) | v << 8); break;
    case 0x2220: case 0x2221: case 0x2222: case 0x2223:
      r.mmc_mode[addr - 0x2220] = v >> 7;
      r.mmc_bank[addr - 0x2220] = v & 7;
      // The ROM layout has changed, so pointers obtained earlier from sa1_cpu_memory_ptr may now
      // be stale; the new generation marks that.
      g_cart_map_generation++;
      break;
    case 0x2224: r.bmaps = v & 0x1F; g_cart_map_generation++; break;
    case 0x2226: r.sbwe = v >> 7; break;
    case 0x2228: r.bwpa = v & 15; break;
    case 0x2229: r.siwp = v; break;
    default:
      if (addr >= 0x2231 && addr <= 0x2237) shared_write(c, addr, v);
      break;
  }
}

void sa1_reg_write(Sa1 *c, uint16_t addr, uint8_t v) {
  Sa1Regs &r = c->r;
  switch (addr) {
    case 0x2209: {
      uint8_t siv = (v >> 6) & 1, snv = (v >> 4) & 1;
      // Compared before the new bits are stored. While a switch is on, sa1_cpu_memory_ptr gives no
      // pointer for those vector bytes, so a change alters the map.
      if (siv != r.scnt_siv || snv != r.scnt_snv) g_cart_map_generation++;  // vector pointers change
      r.scnt_irq_bit = v >> 7;
      if (r.scnt_irq_bit) r.sfr_irq = 1;
      r.scnt_siv = siv;
      r.scnt_snv = snv;
      r.cmeg = v & 15;
      break;
    }
    case 0x220A: {
      // Enabling the NMI while its flag is already set counts as an edge too.
      bool nmi_was = r.cie_nmi && r.cfr_nmi;
      r.cie_irq = v >> 7;
      r.cie_timer = (v >> 6) & 1;
      r.cie_dma = (v >> 5) & 1;
      r.cie_nmi = (v >> 4) & 1;
      raise_nmi_edge(c, nmi_was);
      break;
    }
    case 0x220B:
      if (v & 0x80) r.cfr_irq = 0;
      if (v & 0x40) r.cfr_timer = 0;
      if (v & 0x20) r.cfr_dma = 0;
      if (v & 0x10) r.cfr_nmi = 0;
      break;
    case 0x220C: r.snv = (uint16_t)((r.snv & 0xFF00) | v); break;
    case 0x220D: r.snv = (uint16_t)((r.snv & 0x00FF) | v << 8); break;
    case 0x220E: r.siv = (uint16_t)((r.siv & 0xFF00) | v); break;
    case 0x220F: r.siv = (uint16_t)((r.siv & 0x00FF) | v << 8); break;
    case 0x2210: r.tmc_linear = v >> 7; r.ven = (v >> 1) & 1; r.hen = v & 1; break;
    case 0x2211: c->hCounter = 0; c->vCounter = 0; break;
    case 0x2212: r.hcnt = (uint16_t)((r.hcnt & 0xFF00) | v); break;
    case 0x2213: r.hcnt = (uint16_t)((r.hcnt & 0x00FF) | v << 8); break;
    case 0x2214: r.vcnt = (uint16_t)((r.vcnt & 0xFF00) | v); break;
    case 0x2215: r.vcnt = (uint16_t)((r.vcnt & 0x00FF) | v << 8); break;
    case 0x2225: r.bmap_bitmap = v >> 7; r.bmap_bank = v & 0x7F; break;
    case 0x2227: r.cbwe = v >> 7; break;
    case 0x222A: r.ciwp = v; break;
    case 0x2230:
      r.dcnt_enable = v >> 7;
      r.dcnt_priority = (v >> 6) & 1;
      r.dcnt_conv = (v >> 5) & 1;
      r.dcnt_type = (v >> 4) & 1;
      r.dcnt_dest = (v >> 2) & 1;
      r.dcnt_src = v & 3;
      if (!r.dcnt_enable) c->brfRow = 0;
      break;
    case 0x2238: r.dtc = (uint16_t)((r.dtc & 0xFF00) | v); break;
    case 0x2239: r.dtc = (uint16_t)((r.dtc & 0x00FF) | v << 8); break;
    case 0x223F: r.bbf = v >> 7; break;
    case 0x2250:
      r.mcnt_divide = v & 1;
      r.mcnt_cumulative = (v >> 1) & 1;
      // Selecting the cumulative mode starts a new sum.
      if (r.mcnt_cumulative) r.mr = 0;
      break;
    case 0x2251: r.ma = (int16_t)(uint16_t)(((uint16_t)r.ma & 0xFF00) | v); break;
    case 0x2252: r.ma = (int16_t)(uint16_t)(((uint16_t)r.ma & 0x00FF) | v << 8); break;
    case 0x2253: r.mb = (uint16_t)((r.mb & 0xFF00) | v); break;
    case 0x2254:
      r.mb = (uint16_t)((r.mb & 0x00FF) | v << 8);
      // The high byte of MB triggers the operation, so MA and the low byte must be written first.
      sa1_arith_run(c);
      break;
    case 0x2258:
      // A width field of 0 means 16. In manual mode this write consumes the bits itself; in
      // automatic mode the read of $230D does.
      r.vbd_width = (v & 15) ? (v & 15) : 16;
      r.vbd_auto = v >> 7;
      if (!r.vbd_auto) sa1_bits_advance(c, r.vbd_width);
      break;
    case 0x2259: r.vda = (r.vda & 0xFFFF00) | v; break;
    case 0x225A: r.vda = (r.vda & 0xFF00FF) | (uint32_t)v << 8; break;
    // The highest address byte also restarts the bit position, so it should be written last.
    case 0x225B: r.vda = (r.vda & 0x00FFFF) | (uint32_t)v << 16; r.bit_offset = 0; break;
    default:
      if (addr >= 0x2231 && addr <= 0x2237) {
        shared_write(c, addr, v);
      } else if (addr >= 0x2240 && addr <= 0x224F) {
        r.brf[addr - 0x2240] = v;
        // Registers 7 and 15 each complete a group of eight pixels, which is then converted if
        // type 2 is on.
        if ((addr == 0x2247 || addr == 0x224F) && r.dcnt_enable && r.dcnt_conv && !r.dcnt_type) sa1_conv2_row(c);
      }
      break;
  }
}

uint8_t sa1_reg_read(Sa1 *c, uint16_t addr) {
  Sa1Regs &r = c->r;
  switch (addr) {
    case 0x2301: return cfr(c);
    case 0x2302: {
      // Reading $2302 freezes both counters, so the bytes read from $2303-$2305 belong to the same
      // moment. The H count is reported in units of four clocks.
      uint16_t h = (uint16_t)(c->hCounter >> 2);
      r.hv_latch[0] = (uint8_t)h;
      r.hv_latch[1] = (uint8_t)(h >> 8);
      r.hv_latch[2] = (uint8_t)c->vCounter;
      r.hv_latch[3] = (uint8_t)(c->vCounter >> 8);
      return r.hv_latch[0];
    }
    case 0x2303: return r.hv_latch[1];
    case 0x2304: return r.hv_latch[2];
    case 0x2305: return r.hv_latch[3];
    case 0x2306: case 0x2307: case 0x2308: case 0x2309: case 0x230A:
      // The result is given low byte first, five bytes in all.
      return (uint8_t)(r.mr >> (8 * (addr - 0x2306)));
    case 0x230B: return (uint8_t)(r.of << 7);
    case 0x230C: return (uint8_t)sa1_bits_window(c);
    case 0x230D: {
      // The byte is fetched before the window moves. $230C does not advance, so the low half must
      // be read first.
      uint8_t v = (uint8_t)(sa1_bits_window(c) >> 8);
      if (r.vbd_auto) sa1_bits_advance(c, r.vbd_width);
      return v;
    }
    default: return 0xFF;
  }
}

// Whether the timer position just reached matches the compare values.
inline bool timer_match(const Sa1 *c) {
  const Sa1Regs &r = c->r;
  // hcnt counts in fours: 100 matches clock 400. With only H enabled the match repeats on every
  // line; with only V it falls on the first clock of the line.
  if (r.hen && r.ven) return c->hCounter == (uint32_t)r.hcnt * 4 && c->vCounter == r.vcnt;
  if (r.hen) return c->hCounter == (uint32_t)r.hcnt * 4;
  if (r.ven) return c->hCounter == 0 && c->vCounter == r.vcnt;
  return false;
}

}  // namespace

static void settle(Sa1 *c);

// ---------------------------------------------------------------------------
// Shared memory helpers.

uint8_t sa1_bwram_read(Sa1 *c, uint32_t offset) {
  if (!c->bwram || !c->bwramSize) return c->dataBus;
  return c->bwram[wrap(offset, c->bwramSize)];
}

void sa1_bwram_write_protected(Sa1 *c, uint32_t offset, uint8_t value) {
  if (!c->bwram || !c->bwramSize || !bw_writable(c, offset)) return;
  c->bwram[wrap(offset, c->bwramSize)] = value;
}

uint8_t sa1_rom_read(Sa1 *c, uint8_t bank, uint16_t addr, bool vectors) {
  const Sa1Regs &r = c->r;
  // The replacement holds for banks $00 and $80 alone, and only while the matching SCNT switch is
  // on. Even addresses give the low byte, odd ones the high byte.
  if (vectors && (bank == 0x00 || bank == 0x80)) {
    if ((addr == 0xFFEA || addr == 0xFFEB) && r.scnt_snv) return (uint8_t)(r.snv >> ((addr & 1) * 8));
    if ((addr == 0xFFEE || addr == 0xFFEF) && r.scnt_siv) return (uint8_t)(r.siv >> ((addr & 1) * 8));
  }
  if (low_bank(bank) && addr >= 0x8000) return rom_byte(c, low_rom_offset(c, bank, addr));
  if (bank >= 0xC0) return rom_byte(c, high_rom_offset(c, bank, addr));
  return c->dataBus;
}

// ---------------------------------------------------------------------------
// Life cycle.

Sa1 *sa1_create(uint8_t *rom, uint32_t romSize, uint8_t *bwram, uint32_t bwramSize) {
  Sa1 *c = (Sa1 *)calloc(1, sizeof(Sa1));
  if (!c) return nullptr;
  c->rom = rom;
  // A missing buffer also loses its size. The buffers stay the caller's; sa1_destroy does not free
  // them.
  c->romSize = rom ? romSize : 0;
  c->bwram = bwram;
  c->bwramSize = bwram ? bwramSize : 0;
  // Must precede sa1_reset, which uses the CPU.
  c->cpu = interp816_init(c, sa1_bus_read, sa1_bus_write);
  if (!c->cpu) {
    free(c);
    return nullptr;
  }
  interp816_set_brk_hook_enabled(c->cpu, 0);
  sa1_reset(c);
  return c;
}

void sa1_destroy(Sa1 *c) {
  if (!c) return;
  interp816_free(c->cpu);
  free(c);
}

void sa1_reset(Sa1 *c) {
  if (!c) return;
  memset(&c->r, 0, sizeof(c->r));
  memset(c->iram, 0, sizeof(c->iram));
  c->clock = 0;
  c->instructions = 0;
  c->hCounter = 0;
  c->vCounter = 0;
  c->brfRow = 0;
  c->conv1Active = 0;
  c->waitCycles = 0;
  c->cpuBusAddress = 0;
  c->heldTarget = 0;
  c->vectorSource = kSa1VectorNone;
  interp816_reset(c->cpu);
  interp816_set_brk_hook_enabled(c->cpu, 0);
  // The reset's vector fetch drove the bus; the chip starts from a floating one.
  c->dataBus = 0xFF;
  // The chip starts held, and runs once the S-CPU clears bit 5 of $2200. The banks map straight
  // through and the protected area covers all BW-RAM.
  c->r.resb = 1;
  for (int i = 0; i < 4; i++) c->r.mmc_bank[i] = (uint8_t)i;
  c->r.bwpa = 15;
  c->r.vbd_width = 16;
  g_cart_map_generation++;
}

void sa1_set_cpu_bus_address(Sa1 *c, uint32_t addr24) {
  if (c) c->cpuBusAddress = addr24 & 0xFFFFFF;
}

uint64_t sa1_instructions_executed(const Sa1 *c) { return c ? c->instructions : 0; }
uint64_t sa1_master_clock(Sa1 *c) {
  if (!c) return 0;
  // A held chip's clock lags until the recorded target is applied.
  settle(c);
  return c->clock;
}

// ---------------------------------------------------------------------------
// Timer.

void sa1_timer_tick(Sa1 *c) {
  c->hCounter++;
  if (!c->r.tmc_linear) {
    if (c->hCounter >= kHvLineClocks) {
      c->hCounter = 0;
      if (++c->vCounter >= kHvLines) c->vCounter = 0;
    }
  } else if (c->hCounter >= kLinearLineClocks) {
    c->hCounter = 0;
    c->vCounter = (uint16_t)((c->vCounter + 1) & (kLinearLines - 1));
  }
  // Tested after the move, so the position left behind does not count and the one reached does.
  if (timer_match(c)) c->r.cfr_timer = 1;
}

// The positions a run of ticks visits are p + 1 .. p + n on a circle of one
// frame (H/V) or 2048 x 512 clocks (linear); the flag is set when one of
// them matches, which is a distance test, not a walk.
void sa1_timer_advance(Sa1 *c, uint64_t ticks) {
  // With no ticks no position is visited, so a compare value equal to the current place must not
  // set the flag.
  if (!ticks) return;
  const Sa1Regs &r = c->r;
  const uint32_t lw = r.tmc_linear ? kLinearLineClocks : kHvLineClocks;
  const uint32_t lines = r.tmc_linear ? kLinearLines : kHvLines;
  // Counters beyond the line or frame (after a mode change) come back in
  // range within two lines; take those ticks one by one.
  while (c->hCounter >= lw || c->vCounter >= lines) {
    sa1_timer_tick(c);
    if (--ticks == 0) return;
  }
  // Within the line (the common short step): no division.
  if (c->hCounter + ticks < lw) {
    const uint32_t h0 = (uint32_t)r.hcnt * 4;
    // The run visits the clocks after hCounter up to hCounter + ticks. Clock 0 is not among them,
    // so a V-only compare cannot match on this path.
    if (r.hen && h0 > c->hCounter && h0 <= c->hCounter + ticks && (!r.ven || c->vCounter == r.vcnt))
      c->r.cfr_timer = 1;
    c->hCounter += (uint32_t)ticks;
    return;
  }
  const uint64_t period = (uint64_t)lw * lines;
  const uint64_t p = (uint64_t)c->vCounter * lw + c->hCounter;
  bool hit = false;
  if (r.hen && r.ven) {
    // A compare value outside the line or frame is not reached by any tick and would give a false
    // hit after the modulo.
    if ((uint32_t)r.hcnt * 4 < lw && r.vcnt < lines) {
      uint64_t t = (uint64_t)r.vcnt * lw + (uint64_t)r.hcnt * 4;
      // Steps from the first visited position to the target. In H/V mode with vcnt 1 and hcnt 100
      // the target is 1764; from p = 1363 the distance is 400, so 401 ticks are needed to hit it.
      hit = (t + period - (p + 1) % period) % period < ticks;
    }
  } else if (r.hen) {
    if ((uint32_t)r.hcnt * 4 < lw) {
      uint64_t h0 = (uint64_t)r.hcnt * 4;
      // With H alone the circle is one line, so a run of a whole line or more is bound to hit.
      hit = (h0 + lw - (c->hCounter + 1) % lw) % lw < ticks;
    }
  } else if (r.ven) {
    if (r.vcnt < lines) {
      uint64_t t = (uint64_t)r.vcnt * lw;
      hit = (t + period - (p + 1) % period) % period < ticks;
    }
  }
  if (hit) c->r.cfr_timer = 1;
  // The flag was decided from the old position, so the counters are moved only now.
  uint64_t q = (p + ticks) % period;
  c->vCounter = (uint16_t)(q / lw);
  c->hCounter = (uint32_t)(q % lw);
}

// ---------------------------------------------------------------------------
// Clocking.

// A held chip: the clock moves in steps of 2 up to the latest target, the
// timer with it. The same result as stepping at every sync.
static void settle(Sa1 *c) {
  if (c->heldTarget > c->clock) {
    // Rounded up to whole steps: from clock 0 to a target of 101 takes 51 steps and ends at 102.
    uint64_t n = (c->heldTarget - c->clock + 1) / 2;
    c->clock += 2 * n;
    sa1_timer_advance(c, 2 * n);
  }
  // Cleared even when nothing moved, so a target is not applied twice.
  c->heldTarget = 0;
}

int sa1_held(const Sa1 *c) { return c && (c->r.rdyb || c->r.resb) ? 1 : 0; }

void sa1_sync(Sa1 *c, uint64_t target) {
  if (!c) return;
  if (c->r.rdyb || c->r.resb) {
    // The highest target wins, so an earlier one arriving late does not pull the time back.
    if (target > c->heldTarget) c->heldTarget = target;
    return;
  }
  // The last instruction of a sync may run past its target; the overshoot is kept and shortens the
  // next run.
  if (c->clock >= target) return;
  // The main CPU's step may be in progress around this sync.
  const uint32_t keep_pc = g_interp816_cur_pc;
  const uint8_t keep_op = g_interp816_last_opcode;
  const uint64_t keep_run = s_interp816_opcodes_run;
  const uint64_t keep_insns = s_interp816_insns;
  const uint64_t keep_cycles = s_interp816_cycles;
  Interp816 *cpu = c->cpu;
  const Sa1Regs &r = c->r;
  while (c->clock < target) {
    bool irq = (r.cie_timer && r.cfr_timer) || (r.cie_dma && r.cfr_dma) || (r.cie_irq && r.cfr_irq);
    cpu->irq_wanted = irq ? 1 : 0;
    // The NMI goes first. The bus read needs this during the step to answer the vector fetch from
    // CNV or CIV instead of ROM.
    c->vectorSource = cpu->nmi_wanted ? kSa1VectorNmi : irq ? kSa1VectorIrq : kSa1VectorNone;
    c->waitCycles = 0;
    int cycles = interp816_runOpcode(cpu);
    // At least one cycle passes per step, so the loop ends even if the interpreter reports none.
    if (cycles < 1) cycles = 1;
    // One SA-1 cycle is two clocks, and the bus callbacks have counted the waits during the step:
    // 3 cycles and 1 wait advance the clock by 8.
    uint64_t adv = 2 * ((uint64_t)cycles + c->waitCycles);
    c->clock += adv;
    sa1_timer_advance(c, adv);
    c->instructions++;
    c->vectorSource = kSa1VectorNone;
  }
  g_interp816_cur_pc = keep_pc;
  g_interp816_last_opcode = keep_op;
  s_interp816_opcodes_run = keep_run;
  s_interp816_insns = keep_insns;
  s_interp816_cycles = keep_cycles;
}

// ---------------------------------------------------------------------------
// The S-CPU side.

uint8_t sa1_cpu_read(Sa1 *c, uint8_t bank, uint16_t addr, uint8_t openBus) {
  if (!c) return openBus;
  settle(c);
  // Set before the access because reads of absent memory fall back to this byte.
  c->dataBus = openBus;
  uint8_t v;
  if (low_bank(bank) && addr >= 0x2200 && addr <= 0x23FF) {
    // $2300 is the only register in this range that answers the S-CPU.
    v = addr == 0x2300 ? sfr(c) : openBus;
  } else if (low_bank(bank) && addr >= 0x3000 && addr <= 0x37FF) {
    v = c->iram[addr & 0x7FF];
  } else if (low_bank(bank) && addr >= 0x6000 && addr <= 0x7FFF) {
    // BMAPS selects a block of 8 KB: block 3 at $6010 reads offset $6010, and block 4 reads $8010.
    uint32_t f = (uint32_t)c->r.bmaps * 0x2000 + (addr & 0x1FFF);
    v = c->conv1Active ? sa1_conv1_read(c, f) : sa1_bwram_read(c, f);
  } else if (bank >= 0x40 && bank <= 0x4F) {
    uint32_t f = (uint32_t)(bank & 15) << 16 | addr;
    v = c->conv1Active ? sa1_conv1_read(c, f) : sa1_bwram_read(c, f);
  } else {
    v = sa1_rom_read(c, bank, addr, true);
  }
  c->dataBus = v;
  return v;
}

void sa1_cpu_write(Sa1 *c, uint8_t bank, uint16_t addr, uint8_t value) {
  if (!c) return;
  // Time spent held must be applied under the old settings, before this write can release the chip
  // or change its registers.
  settle(c);
  c->dataBus = value;
  if (low_bank(bank) && addr >= 0x2200 && addr <= 0x23FF) {
    scpu_reg_write(c, addr, value);
  } else if (low_bank(bank) && addr >= 0x3000 && addr <= 0x37FF) {
    if (iram_writable(c->r.siwp, addr)) c->iram[addr & 0x7FF] = value;
  } else if (low_bank(bank) && addr >= 0x6000 && addr <= 0x7FFF) {
    sa1_bwram_write_protected(c, (uint32_t)c->r.bmaps * 0x2000 + (addr & 0x1FFF), value);
  } else if (bank >= 0x40 && bank <= 0x4F) {
    sa1_bwram_write_protected(c, (uint32_t)(bank & 15) << 16 | addr, value);
  }
}

uint8_t *sa1_cpu_memory_ptr(Sa1 *c, uint8_t bank, uint16_t addr) {
  // Gives direct access where a read is a plain fetch, and null where a register, a conversion or
  // a replaced vector must produce the byte. The pointer carries no write protection, so stores
  // belong in sa1_cpu_write.
  if (!c) return nullptr;
  const Sa1Regs &r = c->r;
  if (low_bank(bank) && addr >= 0x3000 && addr <= 0x37FF) return &c->iram[addr & 0x7FF];
  bool bw = (low_bank(bank) && addr >= 0x6000 && addr <= 0x7FFF) || (bank >= 0x40 && bank <= 0x4F);
  if (bw) {
    if (!c->bwram || !c->bwramSize || c->conv1Active) return nullptr;
    uint32_t f = low_bank(bank) ? (uint32_t)r.bmaps * 0x2000 + (addr & 0x1FFF) : (uint32_t)(bank & 15) << 16 | addr;
    return &c->bwram[wrap(f, c->bwramSize)];
  }
  if (!c->rom || !c->romSize) return nullptr;
  if (bank == 0x00 || bank == 0x80) {
    if ((addr == 0xFFEA || addr == 0xFFEB) && r.scnt_snv) return nullptr;
    if ((addr == 0xFFEE || addr == 0xFFEF) && r.scnt_siv) return nullptr;
  }
  if (low_bank(bank) && addr >= 0x8000) return &c->rom[wrap(low_rom_offset(c, bank, addr), c->romSize)];
  if (bank >= 0xC0) return &c->rom[wrap(high_rom_offset(c, bank, addr), c->romSize)];
  return nullptr;
}

int sa1_cpu_irq_pending(const Sa1 *c) {
  if (!c) return 0;
  // A level, not an event: it stays up until the S-CPU clears the flag through $2202 or disables
  // it.
  return (c->r.sie_irq && c->r.sfr_irq) || (c->r.sie_dma && c->r.sfr_dma);
}

// ---------------------------------------------------------------------------
// The SA-1's own bus.

uint8_t sa1_bus_read(void *user, uint32_t a) {
  Sa1 *c = (Sa1 *)user;
  uint8_t bank = (uint8_t)(a >> 16);
  uint16_t addr = (uint16_t)a;
  uint8_t v;
  // Most reads are code and data in ROM: straight there, unless the
  // address is one of the replaceable vectors of banks $00 and $80.
  if (low_bank(bank) && addr >= 0x8000 && (addr < 0xFFEA || (bank & 0x7F) != 0)) {
    // ROM costs an extra cycle while the S-CPU's own address is in ROM too.
    if (cpu_on_rom(c)) c->waitCycles++;
    v = rom_byte(c, low_rom_offset(c, bank, addr));
    c->dataBus = v;
    return v;
  }
  // Covers the NMI and IRQ vectors of both native and emulation mode. vectorSource is set only
  // during a step with a request, so at other times these addresses read as usual.
  if (bank == 0 && c->vectorSource &&
      (addr == 0xFFEA || addr == 0xFFEB || addr == 0xFFEE || addr == 0xFFEF || addr == 0xFFFA || addr == 0xFFFB ||
       addr == 0xFFFE || addr == 0xFFFF)) {
    uint16_t vec = c->vectorSource == kSa1VectorNmi ? c->r.cnv : c->r.civ;
    v = (uint8_t)(vec >> ((addr & 1) * 8));
  } else if (low_bank(bank) && (addr < 0x0800 || (addr >= 0x3000 && addr <= 0x37FF))) {
    // The same 2 KB appears at $0000 and at $3000.
    v = c->iram[addr & 0x7FF];
  } else if (low_bank(bank) && addr >= 0x2200 && addr <= 0x23FF) {
    v = sa1_reg_read(c, addr);
  } else if (low_bank(bank) && addr >= 0x6000 && addr <= 0x7FFF) {
    // BW-RAM costs its extra cycle whatever the S-CPU is doing.
    c->waitCycles++;
    uint32_t f = (uint32_t)c->r.bmap_bank * 0x2000 + (addr & 0x1FFF);
    // In bitmap mode the address counts pixels, not bytes, so the 8 KB window covers 2 or 4 KB of
    // RAM.
    v = c->r.bmap_bitmap ? bitmap_read(c, f) : sa1_bwram_read(c, f);
  } else if (bank >= 0x40 && bank <= 0x5F) {
    c->waitCycles++;
    v = sa1_bwram_read(c, a - 0x400000);
  } else if (bank >= 0x60 && bank <= 0x6F) {
    c->waitCycles++;
    v = bitmap_read(c, a - 0x600000);
  } else {
    if (cpu_on_rom(c)) c->waitCycles++;
    v = sa1_rom_read(c, bank, addr, true);
  }
  c->dataBus = v;
  return v;
}

void sa1_bus_write(void *user, uint32_t a, uint8_t value) {
  Sa1 *c = (Sa1 *)user;
  uint8_t bank = (uint8_t)(a >> 16);
  uint16_t addr = (uint16_t)a;
  c->dataBus = value;
  if (low_bank(bank) && (addr < 0x0800 || (addr >= 0x3000 && addr <= 0x37FF))) {
    if (iram_writable(c->r.ciwp, addr)) c->iram[addr & 0x7FF] = value;
  } else if (low_bank(bank) && addr >= 0x2200 && addr <= 0x23FF) {
    sa1_reg_write(c, addr, value);
  } else if (low_bank(bank) && addr >= 0x6000 && addr <= 0x7FFF) {
    c->waitCycles++;
    uint32_t f = (uint32_t)c->r.bmap_bank * 0x2000 + (addr & 0x1FFF);
    if (c->r.bmap_bitmap) bitmap_write(c, f, value);
    else sa1_bwram_write_protected(c, f, value);
  } else if (bank >= 0x40 && bank <= 0x5F) {
    c->waitCycles++;
    sa1_bwram_write_protected(c, a - 0x400000, value);
  } else if (bank >= 0x60 && bank <= 0x6F) {
    c->waitCycles++;
    bitmap_write(c, a - 0x600000, value);
  } else if (cpu_on_rom(c)) {
    c->waitCycles++;  // a write to ROM still waits for the shared bus
  }
}

// ---------------------------------------------------------------------------
// Save state.

void sa1_saveload(Sa1 *c, StateStream *s) {
  if (!c || !s) return;
  // heldTarget is not part of the block, so the pending time is applied first. The order of the
  // transfers below fixes the offsets in kSa1Rules.
  settle(c);
  interp816_saveload(c->cpu, s);
  state_stream_xfer(s, &c->r, sizeof(c->r));
  state_stream_xfer(s, c->iram, sizeof(c->iram));
  state_stream_xfer(s, &c->clock, 8);
  state_stream_xfer(s, &c->instructions, 8);
  state_stream_xfer(s, &c->hCounter, 4);
  state_stream_xfer(s, &c->vCounter, 2);
  state_stream_xfer(s, &c->brfRow, 1);
  state_stream_xfer(s, &c->conv1Active, 1);
  state_stream_xfer(s, &c->dataBus, 1);
  state_stream_xfer(s, &c->vectorSource, 1);
  state_stream_xfer(s, &c->waitCycles, 4);
  state_stream_xfer(s, &c->cpuBusAddress, 4);
  if (!state_stream_saving(s)) {
    // A checked block passes unchanged; keep the indexes in range anyway.
    c->cpu->brk_hook = 0;
    c->brfRow &= 15;
    c->r.bwpa &= 15;
    c->r.bmaps &= 0x1F;
    c->r.bmap_bank &= 0x7F;
    for (int i = 0; i < 4; i++) c->r.mmc_bank[i] &= 7;
    // Not a mask like its neighbours, because 16 is valid and 0 is not.
    if (c->r.vbd_width < 1 || c->r.vbd_width > 16) c->r.vbd_width = 16;
    c->r.bit_offset &= 7;
    if (c->r.cdma_size > 5) c->r.cdma_size = 5;
    if (c->r.cdma_depth > 2) c->r.cdma_depth = 2;
    c->hCounter &= 2047;
    c->vCounter &= 511;
    c->cpuBusAddress &= 0xFFFFFF;
    c->r.sda &= 0xFFFFFF;
    c->r.dda &= 0xFFFFFF;
    c->r.vda &= 0xFFFFFF;
    g_cart_map_generation++;
  }
}

namespace {

// max is inclusive, and offset counts from the start of the whole block.
struct Sa1Rule {
  uint16_t offset;
  uint8_t width;  // bytes
  uint32_t max;
  const char *name;
};

// Offsets within the block: the interpreter's 28 bytes, the registers at
// 28, I-RAM at 156, the tail at 2204.
constexpr uint16_t kR = 28, kT = 28 + kSa1RegsSize + kSa1IramSize;

// Lists only fields narrower than their storage; CRV, for example, may hold any 16-bit value and
// has no row. Offsets past kT follow the transfer order in sa1_saveload, so both must change
// together.
const Sa1Rule kSa1Rules[] = {
    {14, 1, 1, "CPU c"}, {15, 1, 1, "CPU z"}, {16, 1, 1, "CPU v"}, {17, 1, 1, "CPU n"}, {18, 1, 1, "CPU i"},
    {19, 1, 1, "CPU d"}, {20, 1, 1, "CPU xf"}, {21, 1, 1, "CPU mf"}, {22, 1, 1, "CPU e"},
    {23, 1, 1, "CPU irq request"}, {24, 1, 1, "CPU nmi request"}, {25, 1, 1, "CPU waiting"},
    {26, 1, 1, "CPU stopped"}, {27, 1, 1, "CPU brk hook"},
    {kR + 0, 1, 1, "CCNT bit 7"}, {kR + 1, 1, 1, "RDYB"}, {kR + 2, 1, 1, "RESB"}, {kR + 3, 1, 1, "CCNT bit 4"},
    {kR + 4, 1, 15, "SMEG"}, {kR + 5, 1, 1, "SIE bit 7"}, {kR + 6, 1, 1, "SIE bit 5"},
    {kR + 14, 1, 1, "SCNT bit 7"}, {kR + 15, 1, 1, "SCNT bit 6"}, {kR + 16, 1, 1, "SCNT bit 4"},
    {kR + 17, 1, 15, "CMEG"}, {kR + 18, 1, 1, "CIE bit 7"}, {kR + 19, 1, 1, "CIE bit 6"},
    {kR + 20, 1, 1, "CIE bit 5"}, {kR + 21, 1, 1, "CIE bit 4"}, {kR + 26, 1, 1, "TMC bit 7"},
    {kR + 27, 1, 1, "VEN"}, {kR + 28, 1, 1, "HEN"},
    {kR + 34, 1, 1, "CXB mode"}, {kR + 35, 1, 1, "DXB mode"}, {kR + 36, 1, 1, "EXB mode"},
    {kR + 37, 1, 1, "FXB mode"}, {kR + 38, 1, 7, "CXB bank"}, {kR + 39, 1, 7, "DXB bank"},
    {kR + 40, 1, 7, "EXB bank"}, {kR + 41, 1, 7, "FXB bank"}, {kR + 42, 1, 31, "BMAPS"},
    {kR + 43, 1, 1, "BMAP bit 7"}, {kR + 44, 1, 127, "BMAP bank"}, {kR + 45, 1, 1, "SBWE"},
    {kR + 46, 1, 1, "CBWE"}, {kR + 47, 1, 15, "BWPA"},
    {kR + 50, 1, 1, "DCNT enable"}, {kR + 51, 1, 1, "DCNT priority"}, {kR + 52, 1, 1, "DCNT conversion"},
    {kR + 53, 1, 1, "DCNT type"}, {kR + 54, 1, 1, "DCNT destination"}, {kR + 55, 1, 3, "DCNT source"},
    {kR + 56, 1, 1, "CDMA end"}, {kR + 57, 1, 5, "CDMA width code"}, {kR + 58, 1, 2, "CDMA depth"},
    {kR + 60, 4, 0xFFFFFF, "SDA"}, {kR + 64, 4, 0xFFFFFF, "DDA"}, {kR + 70, 1, 1, "BBF"},
    {kR + 87, 1, 1, "MCNT bit 1"}, {kR + 88, 1, 1, "MCNT bit 0"}, {kR + 104, 1, 1, "OF"},
    {kR + 105, 1, 1, "VBD bit 7"}, {kR + 107, 1, 7, "bit offset"}, {kR + 108, 4, 0xFFFFFF, "VDA"},
    {kR + 112, 1, 1, "SFR IRQ flag"}, {kR + 113, 1, 1, "conversion DMA flag"}, {kR + 114, 1, 1, "CFR IRQ flag"},
    {kR + 115, 1, 1, "timer flag"}, {kR + 116, 1, 1, "DMA flag"}, {kR + 117, 1, 1, "NMI flag"},
    {kT + 16, 4, 2047, "H counter"}, {kT + 20, 2, 511, "V counter"}, {kT + 22, 1, 15, "bitmap row"},
    {kT + 23, 1, 1, "conversion type 1 active"}, {kT + 25, 1, 2, "vector source"},
    {kT + 30, 4, 0xFFFFFF, "S-CPU bus address"},
};

uint32_t get_le(const uint8_t *p, int width) {
  uint32_t v = 0;
  // Goes from the last byte down, so bytes $34 $12 give $1234 whatever their alignment.
  for (int i = width - 1; i >= 0; i--) v = v << 8 | p[i];
  return v;
}

}  // namespace

int sa1_check_state(const uint8_t *b, size_t size, char *why, size_t whySize) {
  // An exact size is required, as every offset below relies on it.
  if (!b || size != kSa1StateSize) {
    if (why && whySize) snprintf(why, whySize, "SA-1 block of %zu bytes, expected %d", size, (int)kSa1StateSize);
    return 0;
  }
  for (const Sa1Rule &rule : kSa1Rules) {
    uint32_t v = get_le(b + rule.offset, rule.width);
    // Stops at the first bad field and names it; the block itself is not changed.
    if (v > rule.max) {
      if (why && whySize)
        snprintf(why, whySize, "SA-1 %s is %u, above %u (byte %u of the block)", rule.name, v, rule.max,
                 (unsigned)rule.offset);
      return 0;
    }
  }
  // Checked apart from the table because the rules hold no lower bound, and a width of 0 must be
  // refused.
  uint8_t width = b[kR + 106];
  if (width < 1 || width > 16) {
    if (why && whySize) snprintf(why, whySize, "SA-1 bit reader width is %u, not 1-16", width);
    return 0;
  }
  return 1;
}
