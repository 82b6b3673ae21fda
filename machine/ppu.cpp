// PPU record and its B-bus ports $2100-$213F.
//
// The write-twice registers keep the hardware's latch quirks: the BG scroll
// registers share two "previous byte" latches (the horizontal scroll mixes
// the low three bits of one with the upper bits of the other), the mode-7
// registers share a third, CGDATA and OAMDATA hold the low byte until the
// high byte arrives, and the VRAM read port returns a prefetched word.
// Every memory index is masked, so no port value can reach outside the
// record. The save-state block holds only the 64-byte register head and the
// memories; the latches are rebuilt by the game's next writes.
#include "machine/ppu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/ws_shadow.h"
#include "mods/text_xlate.h"

// The frame counter lives in the runtime; the traces print 0 without it.
extern int snes_frame_counter __attribute__((weak));

// ppu_saveload copies the first 64 bytes of the record as one raw block, so the order and size of
// these fields are part of the save-state format. Moving a field stops the build here instead of
// making existing states load into the wrong registers.
static_assert(offsetof(Ppu, inidisp) == 0);
static_assert(offsetof(Ppu, obsel) == 1);
static_assert(offsetof(Ppu, bgmode) == 4);
static_assert(offsetof(Ppu, bgsc) == 6);
static_assert(offsetof(Ppu, bgnba) == 10);
static_assert(offsetof(Ppu, m7sel) == 12);
static_assert(offsetof(Ppu, setini) == 13);
static_assert(offsetof(Ppu, bgHofs) == 14);
static_assert(offsetof(Ppu, bgVofs) == 22);
static_assert(offsetof(Ppu, m7a) == 30);
static_assert(offsetof(Ppu, m7d) == 36);
static_assert(offsetof(Ppu, m7x) == 38);
static_assert(offsetof(Ppu, m7hofs) == 42);
static_assert(offsetof(Ppu, fixedColor) == 46);
static_assert(offsetof(Ppu, w12sel) == 48);
static_assert(offsetof(Ppu, wh) == 52);
static_assert(offsetof(Ppu, wbglog) == 56);
static_assert(offsetof(Ppu, tm) == 58);
static_assert(offsetof(Ppu, cgadsub) == 62);
static_assert(offsetof(Ppu, cgwsel) == 63);
static_assert(offsetof(Ppu, vramPointer) == 64);
static_assert(offsetof(Ppu, oam) == offsetof(Ppu, cgram) + 512);
static_assert(offsetof(Ppu, highOam) == offsetof(Ppu, oam) + 512);
static_assert(offsetof(Ppu, vram) == offsetof(Ppu, highOam) + 32);
static_assert(sizeof(Ppu) == offsetof(Ppu, vram) + 65536);
static_assert(64 + 512 + 512 + 32 + 65536 == kPpuStateBodySize);
// The rollback residue copies the sprite history as laid out here.
static_assert(offsetof(Ppu, oamHistoryX) == offsetof(Ppu, oamHistoryLine) + 2);
// 258 is the 256 history bytes plus two unfilled ones; the residue functions copy the 256 and
// leave the gap at zero.
static_assert(offsetof(Ppu, oamHistoryWords) == offsetof(Ppu, oamHistoryX) + 258);
static_assert(offsetof(Ppu, oamHistorySeen) == offsetof(Ppu, oamHistoryWords) + 512);
static_assert(offsetof(Ppu, oamMotion) == offsetof(Ppu, oamHistorySeen) + 16);

// True for a variable that is set and not empty, so a value of "0" also switches a trace on.
static int env_on(const char *name) {
  const char *v = getenv(name);
  return v && *v;
}

// -1 means the environment has not been asked yet. The first write to the matching register turns
// it into 0 or 1, and a later change of the variable has no effect.
static int s_bgxsc_trace = -1, s_vmain_trace = -1;

// The symbol is weak, so its address is null when the runtime is not linked in; the address has to
// be tested before the value is read.
static int frame_counter(void) { return &snes_frame_counter ? snes_frame_counter : 0; }

// Returns a zeroed record, or NULL when memory runs out. The VRAM step of 1 and the dirty flags
// are set by ppu_reset, not here.
Ppu *ppu_init(void) {
  Ppu *ppu = (Ppu *)calloc(1, sizeof(Ppu));
  if (!ppu) return NULL;
  ppu->oamHistoryLine = -1;
  return ppu;
}

// Frees the record alone: the render buffers, overlay surfaces and beam counters it points to
// belong to others. NULL is accepted.
void ppu_free(Ppu *ppu) { free(ppu); }

void ppu_reset(Ppu *ppu) {
  // Presentation targets belong to the host; a reset keeps them.
  uint32_t *renderBuffer = ppu->renderBuffer;
  uint32_t renderPitch = ppu->renderPitch, renderFlags = ppu->renderFlags;
  uint32_t *hires = ppu->hiresMode7Buffer;
  uint32_t hiresPitch = ppu->hiresMode7Pitch;
  HdLookupFn hd = ppu->hdLookup;
  void *hdCtx = ppu->hdLookupCtx;
  uint32_t *emissive = ppu->hdEmissiveBuffer;
  uint32_t *surfaces[5];
  uint32_t rowBytes[5];
  memcpy(surfaces, ppu->overlaySurfaces, sizeof(surfaces));
  memcpy(rowBytes, ppu->overlayRowBytes, sizeof(rowBytes));
  // These come from PpuLinkMachine. If they were lost here, a counter latch through $2137 after a
  // reset would see position 0,0.
  const uint16_t *beamH = ppu->beamH, *beamV = ppu->beamV;
  const bool *skip = ppu->skipRender;

  // Clears everything, memories and pointers alike. A new host-owned field must be copied out
  // above this line and put back below it, or a reset will drop it.
  memset(ppu, 0, sizeof(Ppu));

  ppu->renderBuffer = renderBuffer;
  ppu->renderPitch = renderPitch;
  ppu->renderFlags = renderFlags;
  ppu->hiresMode7Buffer = hires;
  ppu->hiresMode7Pitch = hiresPitch;
  ppu->hdLookup = hd;
  ppu->hdLookupCtx = hdCtx;
  ppu->hdEmissiveBuffer = emissive;
  memcpy(ppu->overlaySurfaces, surfaces, sizeof(surfaces));
  memcpy(ppu->overlayRowBytes, rowBytes, sizeof(rowBytes));
  ppu->beamH = beamH;
  ppu->beamV = beamV;
  ppu->skipRender = skip;

  // With a step of zero, VRAM port writes would keep hitting the same word until the game wrote
  // $2115.
  ppu->vramIncrement = 1;
  ppu->oamHistoryLine = -1;
  ppu->paletteDirty = true;
  ppu->spriteRowsDirty = true;
}

// Keeps the pointers and not the values: ppu_read follows them at the moment $2137 is read, so the
// counters must outlive the record or be linked again.
void PpuLinkMachine(Ppu *ppu, const uint16_t *hPos, const uint16_t *vPos, const bool *skipRender) {
  ppu->beamH = hPos;
  ppu->beamV = vPos;
  ppu->skipRender = skipRender;
}

void ppu_latchCounters(Ppu *ppu, uint16_t hPos, uint16_t vPos) {
  // Four horizontal clocks make one dot, so hPos 1000 latches as dot 250.
  ppu->hCount = hPos / 4;
  ppu->vCount = vPos;
  // Both flip-flops go back to the low byte, so the next reads of $213C and $213D start a fresh
  // pair.
  ppu->hCountSecond = false;
  ppu->vCountSecond = false;
  ppu->countersLatched = true;
}

// VMAIN bits 2-3 rotate the low address bits so that bitmap-style writes
// land in tile rows.
static inline uint16_t vram_remap(const Ppu *ppu) {
  // Works on a copy: the port address itself stays unrotated, and the steps are added to that.
  // Example for mode 1 with pointer $0021: the low five bits give 1 << 3 = 8, the next three give
  // 1, so the access goes to word $0009.
  uint16_t a = ppu->vramPointer;
  switch (ppu->vramRemapMode) {
    case 1: a = (a & 0xFF00) | ((a & 0x1F) << 3) | ((a >> 5) & 7); break;
    case 2: a = (a & 0xFE00) | ((a & 0x3F) << 3) | ((a >> 6) & 7); break;
    case 3: a = (a & 0xFC00) | ((a & 0x7F) << 3) | ((a >> 7) & 7); break;
    default: break;
  }
  // VRAM has 32768 words, so the top address bit is ignored and $8000 reaches word 0.
  return a & 0x7FFF;
}

static inline void write_hofs(Ppu *ppu, int bg, uint8_t val) {
  // A scroll value arrives low byte first. Writing $23 and then $01 gives $0100 | ($23 & $F8) |
  // ($23 & 7) = $123. After the first write the register holds a mixed value, which the second one
  // replaces.
  ppu->bgHofs[bg] =
      ((val << 8) | (ppu->scrollPrev & 0xF8) | (ppu->scrollPrev2 & 7)) & 0x3FF;
  ppu->scrollPrev = val;
  ppu->scrollPrev2 = val;
}

static inline void write_vofs(Ppu *ppu, int bg, uint8_t val) {
  ppu->bgVofs[bg] = ((val << 8) | ppu->scrollPrev) & 0x3FF;
  // The second latch is left alone, so it still holds the last byte written to a horizontal scroll
  // register; the next horizontal write takes its low three bits from there.
  ppu->scrollPrev = val;
}

// Has the same effect on memory and address as writing $2118 and then $2119. When the address
// steps after the high byte, both halves share one word, so it is stored at once and the hooks run
// once instead of twice.
void ppu_writeVramWord(Ppu *ppu, uint16_t word) {
  if (!ppu->vramIncrementOnHigh) {
    // The address steps after the low byte: two words each take one byte.
    ppu_write(ppu, 0x18, (uint8_t)word);
    ppu_write(ppu, 0x19, (uint8_t)(word >> 8));
    return;
  }
  uint16_t a = vram_remap(ppu);
  ppu->vram[a] = word;
  // The dirty mark and both hooks follow the store and take the remapped word address, not the
  // port address. The two byte ports keep the same order.
  PpuMarkVram(ppu, a);
  snes_text_xlate_on_vram_write_c(a);
  WsShadowOnVramWrite(a, word);
  ppu->vramPointer += ppu->vramIncrement;
}

void ppu_write(Ppu *ppu, uint8_t adr, uint8_t val) {
  switch (adr) {
    case 0x00: ppu->inidisp = val; break;
    case 0x01:
      ppu->obsel = val;
      ppu->spriteRowsDirty = true;
      break;
    case 0x02:
      // The written value is kept apart from the running address because ppu_handleVblank reloads
      // from it. Writing either address port also restarts at the low byte.
      ppu->oamaddl = val;
      ppu->oamAdr = val;
      ppu->oamInHigh = ppu->oamaddh & 1;
      ppu->oamSecondWrite = false;
      break;
    case 0x03:
      ppu->oamaddh = val;
      ppu->oamInHigh = val & 1;
      ppu->oamAdr = ppu->oamaddl;
      ppu->oamSecondWrite = false;
      break;
    case 0x04:
      if (ppu->oamInHigh) {
        // The high table has 32 bytes, and the address wraps within it: address $13 with the
        // second byte gives ($26 & $1E) | 1 = 7. Bytes are stored at once here, without the
        // low-byte buffer.
        ppu->highOam[((ppu->oamAdr * 2) & 0x1E) | ppu->oamSecondWrite] = val;
        ppu->spriteRowsDirty = true;
        if (ppu->oamSecondWrite) {
          ppu->oamAdr++;
          if (ppu->oamAdr == 0) ppu->oamInHigh = false;
        }
      } else if (!ppu->oamSecondWrite) {
        ppu->oamBuffer = val;
      } else {
        ppu->oam[ppu->oamAdr] = (uint16_t)(val << 8 | ppu->oamBuffer);
        ppu->spriteRowsDirty = true;
        ppu->oamAdr++;
        // The address is eight bits wide, so reaching 0 means that word 255 was just written;
        // access then runs on into the high table.
        if (ppu->oamAdr == 0) ppu->oamInHigh = true;
      }
      ppu->oamSecondWrite = !ppu->oamSecondWrite;
      break;
    case 0x05: ppu->bgmode = val; break;
    case 0x06:
      ppu->mosaic = val;
      ppu->mosaicRestart = 0;
      break;
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A:
      ppu->bgsc[adr - 0x07] = val;
      if (s_bgxsc_trace < 0) s_bgxsc_trace = env_on("ZORVANE_BGXSC_TRACE");
      if (s_bgxsc_trace) fprintf(stderr, "[bgxsc] f=%d reg=%d val=%02X\n", frame_counter(), adr, val);
      break;
    case 0x0B: ppu->bgnba[0] = val; break;
    case 0x0C: ppu->bgnba[1] = val; break;
    case 0x0D:
      // This port feeds two registers through separate latches: the 13-bit mode-7 offset through
      // the mode-7 latch and the 10-bit BG1 scroll through the scroll latches. Both must be
      // updated on each write, whatever the current mode.
      ppu->m7hofs = ((val << 8) | ppu->m7Prev) & 0x1FFF;
      ppu->m7Prev = val;
      write_hofs(ppu, 0, val);
      break;
    case 0x0E:
      ppu->m7vofs = ((val << 8) | ppu->m7Prev) & 0x1FFF;
      ppu->m7Prev = val;
      write_vofs(ppu, 0, val);
      break;
    case 0x0F: write_hofs(ppu, 1, val); break;
    case 0x10: write_vofs(ppu, 1, val); break;
    case 0x11: write_hofs(ppu, 2, val); break;
    case 0x12: write_vofs(ppu, 2, val); break;
    case 0x13: write_hofs(ppu, 3, val); break;
    case 0x14: write_vofs(ppu, 3, val); break;
    case 0x15: {
      static const uint16_t kInc[4] = {1, 32, 128, 128};
      ppu->vramIncrement = kInc[val & 3];
      ppu->vramRemapMode = (val >> 2) & 3;
      // Selects which half of a word access moves the address: set for $2119 and $213A, clear for
      // $2118 and $2139.
      ppu->vramIncrementOnHigh = (val & 0x80) != 0;
      if (s_vmain_trace < 0) s_vmain_trace = env_on("ZORVANE_VMAIN_TRACE");
      if (s_vmain_trace) fprintf(stderr, "[vmain] f=%d val=%02X\n", frame_counter(), val);
      break;
    }
    case 0x16:
      ppu->vramPointer = (ppu->vramPointer & 0xFF00) | val;
      // Either address byte refills the read buffer without stepping, so the first port read
      // returns the word at the new address.
      ppu->vramReadBuffer = ppu->vram[vram_remap(ppu)];
      break;
    case 0x17:
      ppu->vramPointer = (uint16_t)((ppu->vramPointer & 0x00FF) | (val << 8));
      ppu->vramReadBuffer = ppu->vram[vram_remap(ppu)];
      break;
    case 0x18: {
      uint16_t a = vram_remap(ppu);
      ppu->vram[a] = (ppu->vram[a] & 0xFF00) | val;
      PpuMarkVram(ppu, a);
      snes_text_xlate_on_vram_write_c(a);
      WsShadowOnVramWrite(a, ppu->vram[a]);
      if (!ppu->vramIncrementOnHigh) ppu->vramPointer += ppu->vramIncrement;
      break;
    }
    case 0x19: {
      uint16_t a = vram_remap(ppu);
      ppu->vram[a] = (uint16_t)((ppu->vram[a] & 0x00FF) | (val << 8));
      PpuMarkVram(ppu, a);
      snes_text_xlate_on_vram_write_c(a);
      WsShadowOnVramWrite(a, ppu->vram[a]);
      if (ppu->vramIncrementOnHigh) ppu->vramPointer += ppu->vramIncrement;
      break;
    }
    case 0x1A: ppu->m7sel = val; break;
    case 0x1B:
    case 0x1C:
    case 0x1D:
    case 0x1E: {
      // The previous byte becomes the low half and the new one the high half, read as signed: $00
      // then $01 gives $0100, which is 1.0 in the 8.8 matrix format.
      int16_t v = (int16_t)(uint16_t)((val << 8) | ppu->m7Prev);
      if (adr == 0x1B) ppu->m7a = v;
      else if (adr == 0x1C) ppu->m7b = v;
      else if (adr == 0x1D) ppu->m7c = v;
      else ppu->m7d = v;
      ppu->m7Prev = val;
      break;
    }
    case 0x1F:
      ppu->m7x = ((val << 8) | ppu->m7Prev) & 0x1FFF;
      ppu->m7Prev = val;
      break;
    case 0x20:
      ppu->m7y = ((val << 8) | ppu->m7Prev) & 0x1FFF;
      ppu->m7Prev = val;
      break;
    case 0x21:
      ppu->cgramPointer = val;
      ppu->cgramSecondWrite = false;
      break;
    case 0x22:
      if (!ppu->cgramSecondWrite) {
        ppu->cgramBuffer = val;
      } else {
        uint8_t i = ppu->cgramPointer;
        ppu->cgram[i] = (uint16_t)(val << 8 | ppu->cgramBuffer);
        // One bit for each of the 256 colours, in 64-bit words: entry 130 is bit 2 of word 2.
        ppu->paletteDirtyEntries[i >> 6] |= 1ull << (i & 63);
        ppu->cgramPointer++;
      }
      ppu->cgramSecondWrite = !ppu->cgramSecondWrite;
      break;
    case 0x23: ppu->w12sel = val; break;
    case 0x24: ppu->w34sel = val; break;
    case 0x25: ppu->wobjsel = val; break;
    case 0x26:
    case 0x27:
    case 0x28:
    case 0x29: ppu->wh[adr - 0x26] = val; break;
    case 0x2A: ppu->wbglog = val; break;
    case 0x2B: ppu->wobjlog = val; break;
    case 0x2C: ppu->tm = val; break;
    case 0x2D: ppu->ts = val; break;
    case 0x2E: ppu->tmw = val; break;
    case 0x2F: ppu->tsw = val; break;
    case 0x30: ppu->cgwsel = val; break;
    case 0x31: ppu->cgadsub = val; break;
    case 0x32: {
      // Bits 5, 6 and 7 choose which of red, green and blue take the five-bit level; the others
      // keep theirs. $3F sets red to 31, and $E0 clears all three.
      uint16_t c = ppu->fixedColor, v = val & 0x1F;
      if (val & 0x20) c = (c & ~0x001F) | v;
      if (val & 0x40) c = (c & ~0x03E0) | (v << 5);
      if (val & 0x80) c = (c & ~0x7C00) | (v << 10);
      ppu->fixedColor = c;
      break;
    }
    case 0x33:
      ppu->setini = val;
      ppu->spriteRowsDirty = true;
      break;
    default: break;
  }
}

uint8_t ppu_read(Ppu *ppu, uint8_t adr) {
  switch (adr) {
    case 0x34:
    case 0x35:
    case 0x36: {
      // Signed 16-bit M7A times the signed last byte written to $211C. With M7A = $0100 and byte
      // $FF the product is -256, and the three ports return $00, $FF, $FF.
      int32_t product = (int32_t)ppu->m7a * (int8_t)(ppu->m7b >> 8);
      return (uint8_t)(product >> (8 * (adr - 0x34)));
    }
    case 0x37:
      // The read matters for its side effect; an unlinked counter latches as 0.
      ppu_latchCounters(ppu, ppu->beamH ? *ppu->beamH : 0, ppu->beamV ? *ppu->beamV : 0);
      return 0;
    case 0x38: {
      uint8_t r;
      if (ppu->oamInHigh) {
        // Reads use the same address and byte flip-flop as $2104, so mixing reads and writes moves
        // both along.
        r = ppu->highOam[((ppu->oamAdr * 2) & 0x1E) | ppu->oamSecondWrite];
        if (ppu->oamSecondWrite) {
          ppu->oamAdr++;
          if (ppu->oamAdr == 0) ppu->oamInHigh = false;
        }
      } else if (!ppu->oamSecondWrite) {
        r = ppu->oam[ppu->oamAdr] & 0xFF;
      } else {
        r = ppu->oam[ppu->oamAdr] >> 8;
        ppu->oamAdr++;
        if (ppu->oamAdr == 0) ppu->oamInHigh = true;
      }
      ppu->oamSecondWrite = !ppu->oamSecondWrite;
      return r;
    }
    case 0x39: {
      uint8_t r = ppu->vramReadBuffer & 0xFF;
      if (!ppu->vramIncrementOnHigh) {
        // The buffer is refilled before the address steps, so the first word comes twice. After
        // setting address $0100 with step 1, successive word reads return $0100, $0100 and $0101.
        ppu->vramReadBuffer = ppu->vram[vram_remap(ppu)];
        ppu->vramPointer += ppu->vramIncrement;
      }
      return r;
    }
    case 0x3A: {
      uint8_t r = ppu->vramReadBuffer >> 8;
      if (ppu->vramIncrementOnHigh) {
        ppu->vramReadBuffer = ppu->vram[vram_remap(ppu)];
        ppu->vramPointer += ppu->vramIncrement;
      }
      return r;
    }
    case 0x3B: {
      uint8_t r;
      if (!ppu->cgramSecondWrite) {
        r = ppu->cgram[ppu->cgramPointer] & 0xFF;
      } else {
        // Colours have 15 bits. The top bit is stored as written but masked on reading.
        r = (ppu->cgram[ppu->cgramPointer] >> 8) & 0x7F;
        ppu->cgramPointer++;
      }
      ppu->cgramSecondWrite = !ppu->cgramSecondWrite;
      return r;
    }
    case 0x3C: {
      // The nine-bit counter comes out in two reads: 300 gives $2C and then 1.
      uint8_t r = ppu->hCountSecond ? (ppu->hCount >> 8) & 1 : ppu->hCount & 0xFF;
      ppu->hCountSecond = !ppu->hCountSecond;
      return r;
    }
    case 0x3D: {
      uint8_t r = ppu->vCountSecond ? (ppu->vCount >> 8) & 1 : ppu->vCount & 0xFF;
      ppu->vCountSecond = !ppu->vCountSecond;
      return r;
    }
    case 0x3E: return (uint8_t)(ppu->timeOver << 7 | ppu->rangeOver << 6 | 1);
    case 0x3F: {
      // The result must be built before the latched flag is cleared below. The read also returns
      // both counter ports to their low byte.
      uint8_t r = (uint8_t)(ppu->fieldFlag << 7 | ppu->countersLatched << 6 | 3);
      ppu->countersLatched = false;
      ppu->hCountSecond = false;
      ppu->vCountSecond = false;
      return r;
    }
    default: return 0;
  }
}

void ppu_saveload(Ppu *ppu, StateStream *stream) {
  // "PPU0" and the length of what follows; read back and not checked.
  uint8_t header[kPpuStateHeaderSize] = {'P', 'P', 'U', '0', kPpuStateBodySize & 0xFF,
                                         (kPpuStateBodySize >> 8) & 0xFF,
                                         (kPpuStateBodySize >> 16) & 0xFF, 0};
  state_stream_xfer(stream, header, sizeof(header));
  // The order and sizes of these transfers are the state format; loading runs the same sequence as
  // saving.
  state_stream_xfer(stream, ppu, 64);
  state_stream_xfer(stream, ppu->cgram, sizeof(ppu->cgram));
  state_stream_xfer(stream, ppu->oam, sizeof(ppu->oam));
  state_stream_xfer(stream, ppu->highOam, sizeof(ppu->highOam));
  state_stream_xfer_pages(stream, ppu->vram, sizeof(ppu->vram), ppu->vramDirty, &ppu->vramSync, "VRAM");
  // A load replaces palette and sprite memory without going through the ports that set these
  // marks. They are set after a save too, as the function does not tell the two apart.
  ppu->paletteDirty = true;
  ppu->spriteRowsDirty = true;
}

void PpuResetWidescreenOamHistory(Ppu *ppu) {
  ppu->oamHistoryLine = -1;
  memset(ppu->oamHistoryX, 0, sizeof(ppu->oamHistoryX));
  memset(ppu->oamHistoryWords, 0, sizeof(ppu->oamHistoryWords));
  memset(ppu->oamHistorySeen, 0, sizeof(ppu->oamHistorySeen));
  memset(ppu->oamMotion, 0, sizeof(ppu->oamMotion));
}

// Residue layout: 0 the OAM latches, 4 oamHistoryLine, 6 oamHistoryX (256),
// 262 two unfilled bytes, 264 oamHistoryWords (512), 776 seen + motion
// (144); from 920 the port latches: 920 vramPointer, 922 vramIncrement,
// 924 vramReadBuffer, 926 VMAIN high-byte flag, 927 remap mode,
// 928 cgramPointer, 929 CGRAM second write, 930 CGRAM buffer, 931 scroll
// latch, 932 scroll latch 2, 933 mode-7 latch, 934 mosaic restart,
// 935 time over, 936 range over, 937 field, 938 overscan, 939 interlace,
// 940 hCount, 942 vCount, 944 H flip-flop, 945 V flip-flop, 946 counters
// latched; the rest zero.
enum { kResLatches = 920 };

// Collects what ppu_saveload leaves out, so a rollback can resume in the middle of a port
// sequence. The layout must match ppu_rb_residue_set byte for byte.
void ppu_rb_residue_get(const Ppu *ppu, PpuRollbackResidue *res) {
  if (!ppu || !res) return;
  uint8_t *b = res->bytes;
  // Gives the gap and the unused tail a fixed value, so equal PPU states yield equal residues.
  memset(b, 0, sizeof(res->bytes));
  b[0] = ppu->oamAdr;
  b[1] = ppu->oamInHigh;
  b[2] = ppu->oamSecondWrite;
  b[3] = ppu->oamBuffer;
  memcpy(b + 4, &ppu->oamHistoryLine, 2);
  memcpy(b + 6, ppu->oamHistoryX, 256);
  memcpy(b + 264, ppu->oamHistoryWords, 512);
  memcpy(b + 776, ppu->oamHistorySeen, 16);
  memcpy(b + 792, ppu->oamMotion, 128);
  uint8_t *l = b + kResLatches;
  memcpy(l + 0, &ppu->vramPointer, 2);
  memcpy(l + 2, &ppu->vramIncrement, 2);
  memcpy(l + 4, &ppu->vramReadBuffer, 2);
  l[6] = ppu->vramIncrementOnHigh;
  l[7] = ppu->vramRemapMode;
  l[8] = ppu->cgramPointer;
  l[9] = ppu->cgramSecondWrite;
  l[10] = ppu->cgramBuffer;
  l[11] = ppu->scrollPrev;
  l[12] = ppu->scrollPrev2;
  l[13] = ppu->m7Prev;
  l[14] = ppu->mosaicRestart;
  l[15] = ppu->timeOver;
  l[16] = ppu->rangeOver;
  l[17] = ppu->fieldFlag;
  l[18] = ppu->overscan;
  l[19] = ppu->interlace;
  memcpy(l + 20, &ppu->hCount, 2);
  memcpy(l + 22, &ppu->vCount, 2);
  l[24] = ppu->hCountSecond;
  l[25] = ppu->vCountSecond;
  l[26] = ppu->countersLatched;
}

void ppu_rb_residue_set(Ppu *ppu, const PpuRollbackResidue *res) {
  if (!ppu || !res) return;
  const uint8_t *b = res->bytes;
  ppu->oamAdr = b[0];
  // Any nonzero byte becomes exactly 1. That matters for the second-write flag, which is ORed into
  // the high-table index as its lowest bit.
  ppu->oamInHigh = b[1] != 0;
  ppu->oamSecondWrite = b[2] != 0;
  ppu->oamBuffer = b[3];
  memcpy(&ppu->oamHistoryLine, b + 4, 2);
  memcpy(ppu->oamHistoryX, b + 6, 256);
  memcpy(ppu->oamHistoryWords, b + 264, 512);
  memcpy(ppu->oamHistorySeen, b + 776, 16);
  memcpy(ppu->oamMotion, b + 792, 128);
  const uint8_t *l = b + kResLatches;
  memcpy(&ppu->vramPointer, l + 0, 2);
  memcpy(&ppu->vramIncrement, l + 2, 2);
  memcpy(&ppu->vramReadBuffer, l + 4, 2);
  ppu->vramIncrementOnHigh = l[6] != 0;
  ppu->vramRemapMode = l[7] & 3;
  ppu->cgramPointer = l[8];
  ppu->cgramSecondWrite = l[9] != 0;
  ppu->cgramBuffer = l[10];
  ppu->scrollPrev = l[11];
  ppu->scrollPrev2 = l[12];
  ppu->m7Prev = l[13];
  ppu->mosaicRestart = l[14];
  ppu->timeOver = l[15] != 0;
  ppu->rangeOver = l[16] != 0;
  ppu->fieldFlag = l[17] != 0;
  ppu->overscan = l[18] != 0;
  ppu->interlace = l[19] != 0;
  memcpy(&ppu->hCount, l + 20, 2);
  memcpy(&ppu->vCount, l + 22, 2);
  ppu->hCountSecond = l[24] != 0;
  ppu->vCountSecond = l[25] != 0;
  ppu->countersLatched = l[26] != 0;
}

void ppu_advanceField(Ppu *ppu) {
  if (ppu) ppu->fieldFlag = !ppu->fieldFlag;
}

bool ppu_checkOverscan(Ppu *ppu) {
  // The bit is sampled when this is called, so a write to $2133 changes the overscan flag only at
  // the next call.
  ppu->overscan = (ppu->setini & 4) != 0;
  return ppu->overscan;
}

bool ppu_handleVblank(Ppu *ppu) {
  // During forced blank the OAM address is left where the game put it. Otherwise it returns to the
  // value last written to $2102 and $2103, starting at a low byte.
  if (!(ppu->inidisp & 0x80)) {
    ppu->oamAdr = ppu->oamaddl;
    ppu->oamInHigh = ppu->oamaddh & 1;
    ppu->oamSecondWrite = false;
  }
  ppu->interlace = (ppu->setini & 1) != 0;
  return ppu->interlace;
}

// ---------------------------------------------------------------------------
// Raster recorder: records the writes to a few registers made during the
// visible lines so that a frame can be replayed. Nothing arms it here.

struct RasterEntry {
  uint16_t line;
  uint16_t reg;
  uint8_t val;
};

// The state at the top of the replayed frame. It carries its own scroll latches so that writes
// outside the visible lines can be merged without touching the live PPU.
struct RasterBase {
  uint8_t inidisp, tm, tmw, cgadsub, hdmaen;
  uint16_t bg1h, bg1v;
  uint8_t scrollPrev, scrollPrev2;
};

static struct {
  // While zero, recording, render begin and line replay do nothing.
  int armed;
  int count;
  int next;  // replay position
  RasterBase base;
  RasterEntry entries[256];
  // Raised when replay has a new HDMA enable value for the caller, lowered when
  // ppu_rasterTakeHdmaen hands it over.
  int hdmaenPending;
  uint8_t hdmaen;
} s_raster;

// Takes full CPU addresses, because $420C is not a PPU port and could not be told apart by its low
// byte.
static int raster_tracked(uint16_t reg) {
  switch (reg) {
    case 0x2100: case 0x210D: case 0x210E: case 0x212C: case 0x212E: case 0x2131: case 0x420C:
      return 1;
    default: return 0;
  }
}

// Takes the live registers as the base and empties the list. The HDMA enable value is passed in,
// since the PPU record does not hold it.
void ppu_rasterBegin(Ppu *ppu, uint8_t lastHdmaen) {
  RasterBase *b = &s_raster.base;
  b->inidisp = ppu->inidisp;
  b->bg1h = ppu->bgHofs[0];
  b->bg1v = ppu->bgVofs[0];
  b->tm = ppu->tm;
  b->tmw = ppu->tmw;
  b->cgadsub = ppu->cgadsub;
  b->hdmaen = lastHdmaen;
  b->scrollPrev = ppu->scrollPrev;
  b->scrollPrev2 = ppu->scrollPrev2;
  s_raster.count = 0;
  s_raster.next = 0;
  s_raster.hdmaenPending = 0;
  s_raster.armed = 1;
}

void ppu_rasterRecord(Ppu *ppu, uint16_t adr, int line, uint8_t val) {
  (void)ppu;
  if (!s_raster.armed || !raster_tracked(adr)) return;
  if (line >= 1 && line <= 224) {
    if (s_raster.count < 256) s_raster.entries[s_raster.count++] = {(uint16_t)line, adr, val};
    return;
  }
  RasterBase *b = &s_raster.base;
  switch (adr) {
    case 0x2100: b->inidisp = val; break;
    case 0x210D:
      // Same arithmetic as write_hofs, on the base's latches.
      b->bg1h = ((val << 8) | (b->scrollPrev & 0xF8) | (b->scrollPrev2 & 7)) & 0x3FF;
      b->scrollPrev = b->scrollPrev2 = val;
      break;
    case 0x210E:
      b->bg1v = ((val << 8) | b->scrollPrev) & 0x3FF;
      b->scrollPrev = val;
      break;
    case 0x212C: b->tm = val; break;
    case 0x212E: b->tmw = val; break;
    case 0x2131: b->cgadsub = val; break;
    case 0x420C: b->hdmaen = val; break;
  }
}

// Overwrites the live registers with the base before the first line is replayed. The scroll
// latches come back too, because a recorded $210D or $210E byte is combined with the byte before
// it.
void ppu_rasterRenderBegin(Ppu *ppu) {
  if (!s_raster.armed) return;
  const RasterBase *b = &s_raster.base;
  ppu->inidisp = b->inidisp;
  ppu->bgHofs[0] = b->bg1h;
  ppu->bgVofs[0] = b->bg1v;
  ppu->tm = b->tm;
  ppu->tmw = b->tmw;
  ppu->cgadsub = b->cgadsub;
  ppu->scrollPrev = b->scrollPrev;
  ppu->scrollPrev2 = b->scrollPrev2;
  s_raster.next = 0;
  s_raster.hdmaen = b->hdmaen;
  // Makes the base HDMA enable value the first one the caller takes.
  s_raster.hdmaenPending = 1;
}

void ppu_rasterApplyLine(Ppu *ppu, int line) {
  if (!s_raster.armed) return;
  while (s_raster.next < s_raster.count && s_raster.entries[s_raster.next].line <= line) {
    const RasterEntry *e = &s_raster.entries[s_raster.next++];
    if (e->reg == 0x420C) {
      // Handed to the caller instead of ppu_write. If several fall due in one call, the last value
      // wins.
      s_raster.hdmaen = e->val;
      s_raster.hdmaenPending = 1;
    } else {
      // Going through ppu_write gives replayed scroll bytes the same latch behaviour as the
      // original writes.
      ppu_write(ppu, e->reg & 0xFF, e->val);
    }
  }
}

// Returns 1 once for each raised value and 0 until the next. A null pointer still consumes it.
int ppu_rasterTakeHdmaen(uint8_t *val) {
  if (!s_raster.hdmaenPending) return 0;
  s_raster.hdmaenPending = 0;
  if (val) *val = s_raster.hdmaen;
  return 1;
}

// Writes JSON and returns its length without the terminator. The count field gives the number
// recorded, even if fewer entries fit in the buffer.
int ppu_rasterDebugDump(char *buf, size_t size) {
  if (!buf || size == 0) return 0;
  const RasterBase *b = &s_raster.base;
  int n = snprintf(buf, size,
                   "{\"count\":%d,\"armed\":%d,\"base\":{\"inidisp\":\"0x%02X\",\"tm\":\"0x%02X\","
                   "\"tmw\":\"0x%02X\",\"cgadsub\":\"0x%02X\",\"bg1h\":%u,\"bg1v\":%u},\"entries\":[",
                   s_raster.count, s_raster.armed, b->inidisp, b->tm, b->tmw, b->cgadsub, b->bg1h,
                   b->bg1v);
  // snprintf reports the length it wanted, so a cut-off header is returned as the size - 1
  // characters actually stored.
  if (n < 0 || (size_t)n >= size) return (int)(size - 1);
  size_t pos = (size_t)n;
  for (int i = 0; i < s_raster.count; i++) {
    // An entry takes at most 34 characters, so a reserve of 64 leaves room for the closing
    // brackets after the last one.
    if (pos + 64 >= size) break;
    const RasterEntry *e = &s_raster.entries[i];
    n = snprintf(buf + pos, size - pos, "%s{\"l\":%u,\"r\":\"0x%04X\",\"v\":\"0x%02X\"}",
                 i ? "," : "", e->line, e->reg, e->val);
    if (n < 0 || pos + (size_t)n >= size) break;
    pos += (size_t)n;
  }
  if (pos + 3 <= size) {
    // Three bytes include the terminator, but the position moves by two so that the length leaves
    // it out.
    memcpy(buf + pos, "]}", 3);
    pos += 2;
  }
  return (int)pos;
}
