// The widescreen camera: how many of the PPU's extra side columns the room
// can fill this frame, the status bar kept at its own width, blanking of the
// columns the scene cannot fill, and the sprite-cull patch that widens the
// game's own object bounds in the loaded ROM.
#include <cstdio>
#include <cstdlib>

#include "game/qov_game.h"
#include "machine/cart.h"
#include "host/host_main.h"
#include "machine/ppu.h"

namespace {

struct CullWord {
  uint32_t offset;
  uint16_t plain;
  uint8_t kind;  // 0 camera operand, 1 plain + m, 2 plain + 2m
};
// In the order the check walks them.
const CullWord kCull[] = {
    {0x3C617, 0x068A, 0}, {0x3C61A, 0x0100, 2}, {0x3C62A, 0x068A, 0}, {0x3C62D, 0x0100, 2},
    {0x3C729, 0x0010, 1}, {0x3C8E5, 0x0110, 2}, {0x3C8EA, 0x000F, 1}, {0x3C9C2, 0x0110, 2},
    {0x3C9C7, 0x000F, 1}, {0x3C7BE, 0x0110, 1},
};

int s_disabled = -1;
int g_cull_margin = 0;
int g_cull_unknown = 0;
// The image the two above describe: another one (a new machine, a replaced
// ROM) starts unpatched and unchecked.
const uint8_t *s_image = nullptr;

uint16_t Patched(const CullWord &w, int m) {
  switch (w.kind) {
    case 0: return (uint16_t)kQovCullCamera;
    case 1: return (uint16_t)(w.plain + m);
    default: return (uint16_t)(w.plain + 2 * m);
  }
}

void WriteRom16(Cart *cart, uint32_t off, uint16_t v) {
  if ((uint64_t)off + 2 > cart->romSize) return;
  cart->rom[off] = (uint8_t)v;
  cart->rom[off + 1] = (uint8_t)(v >> 8);
}

bool RomHoldsPlainWords(const Cart *cart) {
  for (const CullWord &w : kCull) {
    if ((uint64_t)w.offset + 2 > cart->romSize) return false;
    if ((uint16_t)(cart->rom[w.offset] | cart->rom[w.offset + 1] << 8) != w.plain) return false;
  }
  return true;
}

}  // namespace

void QovWidescreenBeforeFrame(void) {
  Ppu *ppu = QovPpu();
  if (!ppu) return;
  if (s_disabled < 0) s_disabled = getenv("QOV_WS_NO_CULL_PATCH") ? 1 : 0;
  int target = (s_disabled == 1 || QovRandomizerActive()) ? 0 : ppu->ws.extraMax;
  Cart *cart = QovCart();
  if (cart && cart->rom != s_image) {
    s_image = cart->rom;
    g_cull_margin = 0;
    g_cull_unknown = 0;
  }
  if (cart && !g_cull_unknown && target != g_cull_margin) {
    if (g_cull_margin == 0 && !RomHoldsPlainWords(cart)) {
      g_cull_unknown = 1;
      return;
    }
    if (target == 0) {
      for (const CullWord &w : kCull) WriteRom16(cart, w.offset, w.plain);
      g_cull_margin = 0;
      return;
    }
    for (const CullWord &w : kCull) WriteRom16(cart, w.offset, Patched(w, target));
    g_cull_margin = target;
  }
  if (g_cull_margin) QovSetRam16(kQovCullCamera, (uint16_t)(QovRam16(kQovCameraX) - g_cull_margin));
}

void QovWidescreenBeginFrame(void) {
  Ppu *ppu = QovPpu();
  if (!ppu) return;
  int ext = ppu->ws.extraMax;
  if (ext <= 0) return;
  int camx = QovRam16(kQovCameraX);
  int hs = ppu->bgHofs[0] & 0x3FF;
  int cam = (camx & 0xFC00) | hs;
  if (cam - camx > 512) cam -= 1024;
  if (camx - cam > 512) cam += 1024;
  int bounds = QovRam16(kQovRoomRight);
  if (bounds < 256) bounds = 256;
  int left, right;
  if ((ppu->bgmode & 7) == 7) {
    left = right = ext;
  } else {
    left = cam < ext ? cam : ext;
    right = bounds - cam - 256;
    if (right > ext) right = ext;
    if (left < 0) left = 0;
    if (right < 0) right = 0;
  }
  PpuSetExtraSideSpace(ppu, left, right, 0);

  const uint16_t *vram = ppu->vramOverride ? ppu->vramOverride : ppu->vram;
  uint32_t map = ((uint32_t)ppu->bgsc[2] * 256u) & 0x7C00u;
  bool hud = (vram[(map + 43) & 0x7FFF] & 0x3FF) == 0x0EF && (vram[(map + 47) & 0x7FFF] & 0x3FF) == 0x01E &&
             (vram[(map + 52) & 0x7FFF] & 0x3FF) == 0x0EF;
  if (hud)
    PpuSetWidescreenHudSplit(ppu, 32, 88, 168);
  else
    PpuSetWidescreenHudSplit(ppu, 0, 0, 0);
  PpuSetWidescreenHudAlwaysVisible(ppu, hud);

  // Only the rows of the host's frame (its height, and what its 800 x 240
  // buffer holds at the PPU's pitch) are blanked, and never past the
  // widened frame's width or the pitch.
  if (ppu->renderBuffer && (left < ext || right < ext) && ppu->renderPitch >= 4) {
    int width = 2 * ext + 256;
    int pitch_px = (int)(ppu->renderPitch / 4);
    if (width > pitch_px) width = pitch_px;
    int rows = g_snes_height >= 1 && g_snes_height <= 240 ? g_snes_height : 224;
    int64_t fit = (int64_t)kQovFrameBufferPixels * 4 / ppu->renderPitch;
    if (rows > fit) rows = (int)fit;
    for (int y = 0; y < rows; y++) {
      uint32_t *row = (uint32_t *)((uint8_t *)ppu->renderBuffer + (size_t)y * ppu->renderPitch);
      if (left < ext)
        for (int x = 0; x < ext - left && x < width; x++) row[x] = 0;
      if (right < ext)
        for (int x = ext + 256 + right; x < width; x++) row[x] = 0;
    }
  }
  if (getenv("QOV_WS_LOG"))
    fprintf(stderr, "[qov_ws] cam=%d wram=%d hs=%d bounds=%d -> L=%d R=%d cur=%d/%d\n", cam, camx, hs, bounds, left,
            right, ppu->ws.extraLeft, ppu->ws.extraRight);
}

int QovCullMargin(void) { return g_cull_margin; }
int QovCullRefused(void) { return g_cull_unknown; }
