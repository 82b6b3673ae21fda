// DMA and HDMA channels.
//
// General DMA moves one byte per dma_cycle call, with a wait counter that only
// spaces the calls; the whole transfer happens inside the $420B write, which
// charges its cost in master clocks. dma_runToCompletion does the same work
// without the pacing calls. `mode` and `offIndex` come from registers and save
// states, so they are masked wherever they index a table.
#include "machine/dma.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/cart.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "machine/state_stream.h"

// Row is the transfer mode, column the byte's position in the unit. Mode 1 from bAdr $18 writes
// $18, $19, $18, $19.
const uint8_t kDmaBAdrOffsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
    {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};
// No entry exceeds 4, which keeps the column index of kDmaBAdrOffsets in range during a line
// transfer.
const uint8_t kDmaHdmaBytesPerLine[8] = {1, 2, 2, 4, 4, 4, 2, 4};

static DmaVramNotifyFn *s_vram_notify;  // kept for tools; general DMA does not call it
static int s_offmap_warned;

Dma *dma_init(Snes *snes) {
  Dma *dma = (Dma *)calloc(1, sizeof(Dma));
  if (dma) dma->snes = snes;
  return dma;
}

void dma_free(Dma *dma) { free(dma); }

// Sets the registers to all ones, while the memset leaves the running state (active flags,
// offIndex, terminated) at zero so no channel starts by itself. The `snes` pointer is kept.
void dma_reset(Dma *dma) {
  for (int i = 0; i < 8; i++) {
    DmaChannel *c = &dma->channel[i];
    memset(c, 0, sizeof(*c));
    c->bAdr = 0xFF;
    c->aAdr = 0xFFFF;
    c->aBank = 0xFF;
    c->size = 0xFFFF;
    c->indBank = 0xFF;
    c->tableAdr = 0xFFFF;
    c->repCount = 0xFF;
    c->spareByte = 0xFF;
    c->mode = 7;
    c->fixed = c->decrement = c->indirect = c->fromB = c->spareBit = 1;
  }
  dma->hdmaPendingInit = 0;
  dma->dmaWait = 0;
  dma->dmaBusy = 0;
}

void dma_saveload(Dma *dma, StateStream *stream) {
  // The channel records are transferred as they lie in memory, so the layout of DmaChannel is part
  // of the save-state format.
  state_stream_xfer(stream, dma->channel, kDmaSaveBlockSize);
}

uint8_t dma_read(Dma *dma, uint16_t addr) {
  // Address bits 4-6 pick the channel and the low four bits the register: $4325 is register 5 of
  // channel 2.
  const DmaChannel *c = &dma->channel[(addr >> 4) & 7];
  switch (addr & 0xF) {
    case 0x0:
      return (uint8_t)((c->mode & 7) | (c->fixed & 1) << 3 | (c->decrement & 1) << 4 |
                       (c->spareBit & 1) << 5 | (c->indirect & 1) << 6 | (c->fromB & 1) << 7);
    case 0x1: return c->bAdr;
    case 0x2: return (uint8_t)c->aAdr;
    case 0x3: return (uint8_t)(c->aAdr >> 8);
    case 0x4: return c->aBank;
    case 0x5: return (uint8_t)c->size;
    case 0x6: return (uint8_t)(c->size >> 8);
    case 0x7: return c->indBank;
    case 0x8: return (uint8_t)c->tableAdr;
    case 0x9: return (uint8_t)(c->tableAdr >> 8);
    case 0xA: return c->repCount;
    case 0xB:
    case 0xF: return c->spareByte;
    default: return 0;
  }
}

// -1 means the environment has not been read yet. The answer is then cached, so later changes to
// the variable have no effect.
static int s_dma_debug = -1;
// Lines printed of the three register messages (address low, high, bank).
static int s_dma_cfg_lines[3];

static bool dma_debug_on(void) {
  if (s_dma_debug < 0) s_dma_debug = getenv("ZORVANE_DMA_DEBUG") ? 1 : 0;
  return s_dma_debug == 1;
}

void dma_write(Dma *dma, uint16_t addr, uint8_t value) {
  // The tap gets the raw write as well as the channel record below, so the chip can follow the
  // registers itself.
  if (const CartDmaTap *tap = dma->snes ? cart_dma_tap(dma->snes->cart) : nullptr)
    tap->channel_write(dma->snes->cart->chip, addr, value);
  const int ch = (addr >> 4) & 7;
  DmaChannel *c = &dma->channel[ch];
  const uint8_t oldBank = c->aBank;
  switch (addr & 0xF) {
    case 0x0:
      c->mode = value & 7;
      c->fixed = (value >> 3) & 1;
      c->decrement = (value >> 4) & 1;
      c->spareBit = (value >> 5) & 1;
      c->indirect = (value >> 6) & 1;
      c->fromB = (value >> 7) & 1;
      break;
    case 0x1: c->bAdr = value; break;
    case 0x2: c->aAdr = (uint16_t)((c->aAdr & 0xFF00) | value); break;
    case 0x3: c->aAdr = (uint16_t)((c->aAdr & 0x00FF) | value << 8); break;
    case 0x4: c->aBank = value; break;
    case 0x5: c->size = (uint16_t)((c->size & 0xFF00) | value); break;
    case 0x6: c->size = (uint16_t)((c->size & 0x00FF) | value << 8); break;
    case 0x7: c->indBank = value; break;
    case 0x8: c->tableAdr = (uint16_t)((c->tableAdr & 0xFF00) | value); break;
    case 0x9: c->tableAdr = (uint16_t)((c->tableAdr & 0x00FF) | value << 8); break;
    case 0xA: c->repCount = value; break;
    case 0xB:
    case 0xF: c->spareByte = value; break;
    default: break;
  }
  const int reg = addr & 0xF;
  // Each of the three address registers has its own limit of 40 lines, so one busy register cannot
  // use up the output of the others.
  if (reg >= 2 && reg <= 4 && dma_debug_on() && s_dma_cfg_lines[reg - 2] < 40) {
    s_dma_cfg_lines[reg - 2]++;
    if (reg == 4)
      fprintf(stderr, "[DMA_CFG] ch%d $43%01X(bank)=$%02X (was $%02X) src=$%02X:%04X\n", ch,
              addr & 0xFF, value, oldBank, c->aBank, c->aAdr);
    else
      fprintf(stderr, "[DMA_CFG] ch%d $43%01X(%s)=$%02X -> aAdr=$%04X\n", ch, addr & 0xFF,
              reg == 2 ? "aAdr_lo" : "aAdr_hi", value, c->aAdr);
  }
}

static int s_dma_cgram_lines;

// One byte from the A bus to the B bus. The traced form is chosen once per
// transfer, never per byte.
template <bool kTrace>
static inline void dma_transferByte(Dma *dma, int ch, uint32_t aAddr, uint8_t bAddr) {
  Snes *snes = dma->snes;
  // While the chip reports the channel active, its decompressed byte replaces the bus read
  // altogether. The caller still advances aAdr and counts the byte.
  const CartDmaTap *tap = cart_dma_tap(snes->cart);
  const uint8_t v = tap && tap->dma_active(snes->cart->chip, ch) ? tap->dma_get_byte(snes->cart->chip, ch)
                                                                  : snes_read(snes, aAddr);
  if (kTrace && (bAddr == 0x21 || bAddr == 0x22) && s_dma_cgram_lines < 30) {
    s_dma_cgram_lines++;
    fprintf(stderr, "[DMA_CGRAM] ch%d bAdr=$%02X val=$%02X src=%02X:%04X fullAddr=%06X\n", ch, bAddr, v,
            (aAddr >> 16) & 0xFF, aAddr & 0xFFFF, aAddr & 0xFFFFFF);
  }
  snes_writeBBus(snes, bAddr, v);
}

// VMAIN as last written, rebuilt from the PPU's decoded fields.
static unsigned ppu_vmain(const Ppu *ppu) {
  unsigned inc = ppu->vramIncrement == 1 ? 0 : ppu->vramIncrement == 32 ? 1 : 2;
  return (ppu->vramIncrementOnHigh ? 0x80u : 0u) | (unsigned)(ppu->vramRemapMode & 3) << 2 | inc;
}

static int s_vram_trace = -1;
static unsigned s_vram_trace_lo, s_vram_trace_hi;
static int s_dma_ch_lines;

static void dma_start_traces(Dma *dma, uint8_t v) {
  Snes *snes = dma->snes;
  const Ppu *ppu = snes->ppu;
  if (s_vram_trace < 0) {
    const char *e = getenv("ZORVANE_VRAM_DMA_TRACE");
    // The variable must hold two hex numbers such as 4000-5FFF. Both ends are inclusive, and
    // anything that does not parse leaves the trace off.
    s_vram_trace = (e && sscanf(e, "%x-%x", &s_vram_trace_lo, &s_vram_trace_hi) == 2) ? 1 : 0;
  }
  // Tests the VRAM pointer as it stands before the transfer, so one that starts below the range
  // and runs into it is not reported.
  if (s_vram_trace && ppu && ppu->vramPointer >= s_vram_trace_lo && ppu->vramPointer <= s_vram_trace_hi) {
    const SnesRuntimeHooks *hk = snes_runtime_hooks();
    for (int i = 0; i < 8; i++) {
      const DmaChannel *c = &dma->channel[i];
      if (!(v & (1 << i)) || c->fromB || (c->bAdr != 0x18 && c->bAdr != 0x19)) continue;
      fprintf(stderr, "[vram_dma] f=%d ch=%d vmadd=%04X src=%02X:%04X size=%u vmain=%u nmien=%d fblank=%d vc=%d\n",
              hk->frame_counter ? hk->frame_counter() : 0, i, ppu->vramPointer, c->aBank, c->aAdr,
              c->size ? c->size : 65536u, ppu_vmain(ppu), snes->nmiEnabled, (ppu->inidisp >> 7) & 1,
              snes->vPos);
    }
  }
  if (dma_debug_on()) {
    for (int i = 0; i < 8 && s_dma_ch_lines < 50; i++) {
      const DmaChannel *c = &dma->channel[i];
      if (!(v & (1 << i))) continue;
      if (c->bAdr != 0x18 && c->bAdr != 0x19 && c->bAdr != 0x21 && c->bAdr != 0x22) continue;
      s_dma_ch_lines++;
      fprintf(stderr, "[DMA_CH%d] mode=%d bAdr=$%02X src=%02X:%04X size=$%04X vmadd=$%04X fixed=%d dec=%d fromB=%d\n",
              i, c->mode & 7, c->bAdr, c->aBank, c->aAdr, c->size, ppu ? ppu->vramPointer : 0, c->fixed,
              c->decrement, c->fromB);
    }
  }
}

static void warn_offmap_source(Dma *dma, uint8_t v) {
  const Cart *cart = dma->snes->cart;
  // Prints at most one warning per run of the program and changes nothing: the transfer goes ahead
  // either way.
  if (s_offmap_warned || !cart || (cart->type != kCartLoRom && cart->type != kCartDsp1LoRom)) return;
  for (int i = 0; i < 8; i++) {
    const DmaChannel *c = &dma->channel[i];
    if (!(v & (1 << i)) || c->fromB) continue;
    if (c->aBank >= 0x80 && c->aAdr < 0x8000) {
      s_offmap_warned = 1;
      fprintf(stderr,
              "[dma] channel %d armed from $%02X:%04X, which is not ROM on this cartridge (%u "
              "bytes to $21%02X)\n",
              i, c->aBank, c->aAdr, c->size ? c->size : 65536u, c->bAdr);
      return;
    }
  }
}

static int s_sdd1_arm_lines;

// On an S-DD1 board every enabled A-to-B channel reading banks $C0-$FF
// arms the chip's decompressor; the chip takes the ones it has enabled.
static void arm_decompression(Dma *dma, uint8_t v) {
  Cart *cart = dma->snes ? dma->snes->cart : nullptr;
  const CartDmaTap *tap = cart_dma_tap(cart);
  if (!tap) return;
  for (int i = 0; i < 8; i++) {
    const DmaChannel *c = &dma->channel[i];
    if (!(v & (1 << i)) || c->fromB) continue;
    if (dma_debug_on() && s_sdd1_arm_lines < 20) {
      s_sdd1_arm_lines++;
      fprintf(stderr, "[DMA_SDD1_ARM] ch%d mode=%d bAdr=$%02X src=%02X:%04X size=$%04X r4800=$%02X r4801=$%02X\n", i,
              c->mode & 7, c->bAdr, c->aBank, c->aAdr, c->size, cart_read(cart, 0, 0x4800),
              cart_read(cart, 0, 0x4801));
    }
    // The bank goes above the 16-bit address: bank $C1 with aAdr $2345 becomes $C12345.
    if (c->aBank >= 0xC0) tap->dma_init(cart->chip, i, (uint32_t)c->aBank << 16 | c->aAdr, c->size);
  }
}

void dma_startDma(Dma *dma, uint8_t value, bool hdma) {
  if (hdma) {
    for (int i = 0; i < 8; i++) {
      DmaChannel *c = &dma->channel[i];
      const uint8_t bit = (uint8_t)(1 << i);
      if (value & bit) {
        // Only a channel going from off to on is queued for a table load; one already running
        // keeps its place. This must be tested before hdmaActive is overwritten below.
        if (!c->hdmaActive) dma->hdmaPendingInit |= bit;
      } else {
        dma->hdmaPendingInit &= (uint8_t)~bit;
      }
      c->hdmaActive = (value & bit) ? 1 : 0;
    }
    return;
  }
  warn_offmap_source(dma, value);
  if (value) dma_start_traces(dma, value);
  // Arming has to come before the first byte moves, because dma_transferByte asks the chip on
  // every byte whether the channel is active.
  if (value) arm_decompression(dma, value);
  for (int i = 0; i < 8; i++) {
    DmaChannel *c = &dma->channel[i];
    // Every channel is rewritten, so a clear bit also cancels a transfer still in progress.
    c->dmaActive = (value >> i) & 1;
  }
  dma->dmaBusy = value != 0;
  if (value) dma->dmaWait += 16;
}

// Moves one byte of channel c; returns 1 when the channel finished.
template <bool kTrace>
static inline int dma_step_channel(Dma *dma, DmaChannel *c) {
  // The sum wraps within the 256 B-bus addresses. offIndex steps 0-3 in every mode, which works
  // because the shorter patterns repeat within their table row.
  const uint8_t bAddr = (uint8_t)(c->bAdr + kDmaBAdrOffsets[c->mode & 7][c->offIndex & 3]);
  c->offIndex = (uint8_t)((c->offIndex + 1) & 3);
  const uint32_t aAddr = (uint32_t)c->aBank << 16 | c->aAdr;
  if (c->fromB) snes_write(dma->snes, aAddr, snes_readBBus(dma->snes, bAddr));
  else dma_transferByte<kTrace>(dma, (int)(c - dma->channel), aAddr, bAddr);
  dma->dmaWait += 6;
  // The address wraps inside its bank, from $FFFF to $0000; aBank never changes during a transfer.
  if (!c->fixed) c->aAdr = (uint16_t)(c->decrement ? c->aAdr - 1 : c->aAdr + 1);
  // Decremented before the test, so a size of 0 wraps to $FFFF and moves 65536 bytes, while a size
  // of 1 finishes at once.
  c->size = (uint16_t)(c->size - 1);
  if (c->size == 0) {
    c->offIndex = 0;
    c->dmaActive = 0;
    dma->dmaWait += 8;
    return 1;
  }
  return 0;
}

// Each call either counts the wait down by 2, moves one byte or ends the transfer. One byte
// started from idle takes 8 calls for the wait of 16, 1 for the byte, 7 for the 6 + 8 it adds and
// 1 that clears dmaBusy. All 17 return 1, and the next returns 0.
int dma_cycle(Dma *dma) {
  if (!dma->dmaBusy) return 0;
  if (dma->dmaWait) {
    // A loaded state may hold an odd count: never wrap below zero.
    dma->dmaWait = dma->dmaWait > 2 ? dma->dmaWait - 2 : 0;
    return 1;
  }
  // The lowest active channel is always chosen, so it finishes before a higher one moves its first
  // byte.
  for (int i = 0; i < 8; i++) {
    DmaChannel *c = &dma->channel[i];
    if (c->dmaActive) {
      if (dma_debug_on()) dma_step_channel<true>(dma, c);
      else dma_step_channel<false>(dma, c);
      return 1;
    }
  }
  dma->dmaBusy = 0;
  return 1;
}

template <bool kTrace>
static void dma_run_all(Dma *dma) {
  for (int i = 0; i < 8; i++) {
    DmaChannel *c = &dma->channel[i];
    // The step function clears dmaActive with the last byte. The first condition also skips
    // channels that were never enabled.
    while (c->dmaActive && !dma_step_channel<kTrace>(dma, c)) {
    }
  }
}

void dma_runToCompletion(Dma *dma) {
  if (!dma->dmaBusy) return;
  if (dma_debug_on()) dma_run_all<true>(dma);
  else dma_run_all<false>(dma);
  // The steps above still added to the wait counter. Without clearing it, the leftover would delay
  // the next transfer run through dma_cycle.
  dma->dmaWait = 0;
  dma->dmaBusy = 0;
}

int dma_doDma(Dma *dma, uint32_t *step) {
  // The earlier form of dma_cycle: also reports the master clocks the call
  // stands for (2 per pacing call, as dma_cycle counts them down).
  const uint32_t wait = dma->dmaWait;
  // The wait has to be sampled before this call, which changes it. A call that moves a byte or
  // ends the transfer reports 0 clocks.
  int busy = dma_cycle(dma);
  if (step) *step = wait ? 2u : 0u;
  return busy;
}

// Reads the next table entry: a count byte and, for indirect channels, a two-byte data address.
// Bytes $85 $00 $90 give repCount $85 and address $9000 and advance tableAdr by 3. A count of 0
// ends the table, and no address is read after it.
static void hdma_load_entry(Dma *dma, DmaChannel *c) {
  Snes *snes = dma->snes;
  const uint32_t bank = (uint32_t)c->aBank << 16;
  c->repCount = snes_read(snes, bank | c->tableAdr);
  c->tableAdr++;
  c->terminated = c->repCount == 0;
  if (c->indirect && c->repCount) {
    uint8_t lo = snes_read(snes, bank | c->tableAdr);
    c->tableAdr++;
    uint8_t hi = snes_read(snes, bank | c->tableAdr);
    c->tableAdr++;
    // `size` doubles as the indirect data address, so running HDMA on a channel destroys its
    // general DMA byte count.
    c->size = (uint16_t)(lo | hi << 8);
  }
  // The first line of an entry transfers whatever bit 7 of the count says; dma_doHdma applies that
  // bit from the second line on.
  c->doTransfer = !c->terminated;
}

void dma_initHdma(Dma *dma) {
  for (int i = 0; i < 8; i++) {
    DmaChannel *c = &dma->channel[i];
    if (!c->hdmaActive) continue;
    // The table is loaded right here, so the pending bit must go; otherwise dma_doHdma would load
    // it again and skip a line.
    dma->hdmaPendingInit &= (uint8_t)~(1 << i);
    c->tableAdr = c->aAdr;
    hdma_load_entry(dma, c);
    c->offIndex = 0;
  }
}

template <bool kTrace>
static void hdma_line_transfer(Dma *dma, int ch, DmaChannel *c) {
  const int mode = c->mode & 7;
  const int n = kDmaHdmaBytesPerLine[mode];
  for (int j = 0; j < n; j++) {
    const uint8_t bAddr = (uint8_t)(c->bAdr + kDmaBAdrOffsets[mode][j]);
    // Indirect data comes from indBank and the address held in `size`, while direct data follows
    // the count byte in the table itself, so tableAdr moves past it.
    if (c->indirect) {
      dma_transferByte<kTrace>(dma, ch, (uint32_t)c->indBank << 16 | c->size, bAddr);
      c->size++;
    } else {
      dma_transferByte<kTrace>(dma, ch, (uint32_t)c->aBank << 16 | c->tableAdr, bAddr);
      c->tableAdr++;
    }
  }
}

// Performs the first line's B-bus writes ahead of time, then puts the channel records back. The
// table position, counts and `size` are as before, so the regular HDMA run still starts from the
// beginning.
void dma_primeHdmaFirstLine(Dma *dma) {
  DmaChannel saved[8];
  memcpy(saved, dma->channel, sizeof(saved));
  // Kept apart from the copy above because the pending bits are not part of the channel records.
  const uint8_t pending = dma->hdmaPendingInit;
  for (int i = 0; i < 8; i++) {
    DmaChannel *c = &dma->channel[i];
    if (!c->hdmaActive) continue;
    c->tableAdr = c->aAdr;
    hdma_load_entry(dma, c);
    if (c->doTransfer) hdma_line_transfer<false>(dma, i, c);
  }
  memcpy(dma->channel, saved, sizeof(saved));
  dma->hdmaPendingInit = pending;
}

void dma_doHdma(Dma *dma) {
  const bool trace = dma_debug_on();
  for (int i = 0; i < 8; i++) {
    DmaChannel *c = &dma->channel[i];
    if (!c->hdmaActive) continue;
    const uint8_t bit = (uint8_t)(1 << i);
    // A channel switched on since the last call only loads its first entry here; its first
    // transfer comes with the next call.
    if (dma->hdmaPendingInit & bit) {
      dma->hdmaPendingInit &= (uint8_t)~bit;
      c->tableAdr = c->aAdr;
      hdma_load_entry(dma, c);
      c->offIndex = 0;
      continue;
    }
    if (c->terminated) continue;
    if (c->doTransfer) {
      if (trace) hdma_line_transfer<true>(dma, i, c);
      else hdma_line_transfer<false>(dma, i, c);
    }
    // Count $03 transfers on the first line only and then idles for two, since $02 has bit 7
    // clear. Count $83 transfers on all three, passing $82 and $81 before $80 ends the entry.
    // Count $80 drops to $7F, so it transfers once and lasts 128 lines.
    c->repCount--;
    c->doTransfer = (c->repCount & 0x80) ? 1 : 0;
    // Must follow the doTransfer update, because loading an entry sets that flag again for the new
    // entry's first line.
    if ((c->repCount & 0x7F) == 0) hdma_load_entry(dma, c);
  }
}

uint8_t dma_hdma_pending_init_get(const Dma *dma) { return dma ? dma->hdmaPendingInit : 0; }

void dma_hdma_pending_init_set(Dma *dma, uint8_t bits) {
  if (dma) dma->hdmaPendingInit = bits;
}

void dma_set_vram_notify_hook(DmaVramNotifyFn *fn) { s_vram_notify = fn; }

// Charges each enabled channel 8 clocks per byte, 8 overhead and 16 more if indirect, for all 224
// lines even if its table ends early. One direct channel in mode 1 costs 24 a line, so 24 * 224 +
// 4160 = 9536.
uint32_t dma_hdmaMasterEstimate(const Dma *dma) {
  uint32_t perLine = 0;
  bool any = false;
  for (int i = 0; i < 8; i++) {
    const DmaChannel *c = &dma->channel[i];
    if (!c->hdmaActive) continue;
    any = true;
    perLine += 8u * kDmaHdmaBytesPerLine[c->mode & 7] + 8u + (c->indirect ? 16u : 0u);
  }
  return any ? perLine * 224 + 4160 : 0;
}

// Applies the same address rule as warn_offmap_source, so the two must change together. It tests
// only the given address, not a whole transfer, and returns 0 for other board types.
int dma_source_is_offmap(const Dma *dma, uint8_t bank, uint16_t addr) {
  const Cart *cart = dma->snes ? dma->snes->cart : nullptr;
  if (!cart || (cart->type != kCartLoRom && cart->type != kCartDsp1LoRom)) return 0;
  return bank >= 0x80 && addr < 0x8000;
}
