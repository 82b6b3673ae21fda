// The PPU line renderer (being built up): frame start and forced blank.
#include <cstring>

#include "machine/ppu.h"

void PpuHiresFlush(Ppu *ppu) { (void)ppu; }

void ppu_runLine(Ppu *ppu, int line) {
  if (line == 0) {
    ppu->fieldFlag = !ppu->fieldFlag;
    ppu->mosaicRestart = 1;
    ppu->timeOver = ppu->rangeOver = false;
    return;
  }
  if (ppu->skipRender && *ppu->skipRender) return;
  if (!ppu->renderBuffer || line > 239) return;
  int width = 256 + 2 * ppu->ws.extraMax;
  uint32_t *row = (uint32_t *)((uint8_t *)ppu->renderBuffer + (size_t)(line - 1) * ppu->renderPitch);
  memset(row, 0, width * 4);
}
