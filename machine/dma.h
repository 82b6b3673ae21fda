// The eight DMA/HDMA channels of $4300-$437F. General DMA runs to completion
// inside the $420B write; HDMA is stepped by the beam at the start of hblank of
// every display line and set up at frame start, until the runtime's own HDMA
// walker takes over.
#pragma once
#include <cstddef>
#include <cstdint>

struct Snes;
struct StateStream;

struct DmaChannel {
  uint8_t bAdr;        // $43x1
  uint8_t reserved0;
  uint16_t aAdr;       // $43x2/$43x3
  uint8_t aBank;       // $43x4
  uint8_t reserved1;
  uint16_t size;       // $43x5/$43x6: DMA byte count, HDMA indirect address
  uint8_t indBank;     // $43x7
  uint8_t reserved2;
  uint16_t tableAdr;   // $43x8/$43x9
  uint8_t repCount;    // $43xA
  uint8_t spareByte;   // $43xB and $43xF
  uint8_t dmaActive;
  uint8_t hdmaActive;
  uint8_t mode;        // 0-7 (masked wherever it indexes a table)
  uint8_t fixed;
  uint8_t decrement;
  uint8_t indirect;
  uint8_t fromB;
  uint8_t spareBit;
  uint8_t doTransfer;
  uint8_t terminated;
  uint8_t offIndex;    // 0-3 (masked wherever it indexes a table)
  uint8_t reserved3;
};
static_assert(sizeof(DmaChannel) == 26, "DMA channel record is 26 bytes");
static_assert(offsetof(DmaChannel, mode) == 16 && offsetof(DmaChannel, offIndex) == 24,
              "DMA channel offsets are part of the save-state layout");

struct Dma {
  Snes *snes;
  uint8_t hdmaPendingInit;  // bit i: channel i loads its first entry on its next line
  uint8_t reserved0;
  DmaChannel channel[8];
  uint8_t reserved1[2];
  uint32_t dmaWait;
  uint8_t dmaBusy;
  uint8_t reserved2[7];
};
enum { kDmaSaveBlockSize = 222 };
static_assert(sizeof(Dma) - offsetof(Dma, channel) == kDmaSaveBlockSize, "DMA block is 222 bytes");

extern const uint8_t kDmaBAdrOffsets[8][4];
extern const uint8_t kDmaHdmaBytesPerLine[8];

Dma *dma_init(Snes *snes);
void dma_free(Dma *dma);
void dma_reset(Dma *dma);
void dma_saveload(Dma *dma, StateStream *stream);

// $43x0-$43xF (channel = bits 4-6).
uint8_t dma_read(Dma *dma, uint16_t addr);
void dma_write(Dma *dma, uint16_t addr, uint8_t value);

// hdma false: start general DMA on the channels of `value`; true: arm HDMA.
void dma_startDma(Dma *dma, uint8_t value, bool hdma);
// One step of general DMA: at most one byte. Nonzero while busy.
int dma_cycle(Dma *dma);
// Runs a started general DMA to its end; the same result as calling
// dma_cycle until it returns 0, without the pacing calls.
void dma_runToCompletion(Dma *dma);
void dma_initHdma(Dma *dma);
void dma_doHdma(Dma *dma);

uint8_t dma_hdma_pending_init_get(const Dma *dma);
void dma_hdma_pending_init_set(Dma *dma, uint8_t bits);

// Not used by the program but part of the unit's interface.
typedef void DmaVramNotifyFn(uint16_t vramAddr, uint32_t bytes);
void dma_set_vram_notify_hook(DmaVramNotifyFn *fn);
uint32_t dma_hdmaMasterEstimate(const Dma *dma);
// dma_cycle that also reports the master clocks the call stood for.
int dma_doDma(Dma *dma, uint32_t *step);
// Runs the first line's transfers of every HDMA channel, then restores the
// channel registers as they were (the B-bus writes stay).
void dma_primeHdmaFirstLine(Dma *dma);
int dma_source_is_offmap(const Dma *dma, uint8_t bank, uint16_t addr);
