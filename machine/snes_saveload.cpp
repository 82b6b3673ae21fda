// The save-state walk and the check of a body before it is loaded.
//
// The walk is a plain concatenation of the components' blocks, no tags or
// lengths between them:
//   Cpu register block 24 | APU 65576, S-DSP 33664, SPC700 15 | DMA 222 |
//   PPU 66664 | cartridge (SRAM, coprocessors) | beam 96 (v > 5) |
//   work RAM 131072 | WRAM port 4 | joypad latches 7 (v >= 7) |
//   joypad state 58 (v > 7)
//
// Loading copies bytes straight into the records, and several of them index
// tables (DMA mode and pattern position, DSP envelope state and FIR slot,
// the WRAM port) or drive the beam (hPos, vPos, H/V IRQ times). A state file
// is outside input, so snes_saveload_check looks at all of them first; the
// runtime loads only a body that passed.
#include "machine/snes_saveload.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "machine/apu.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/dma.h"
#include "machine/joypad.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "machine/state_stream.h"

void snes_saveload(Snes *snes, StateStream *s) {
  int v = snes_saveload_get_version();
  cpu_saveload(snes->cpu, s);
  apu_saveload(snes->apu, s);  // APU, then S-DSP, then SPC700
  dma_saveload(snes->dma, s);
  ppu_saveload(snes->ppu, s);
  cart_saveload(snes->cart, s);
  if (v > 5) snes_beam_saveload(snes, s);
  state_stream_xfer_pages(s, snes->wram, kSnesStateWramSize, snes->wramDirty, &snes->wramSync, "WRAM");
  state_stream_xfer(s, &snes->wramPort, 4);
  if (v >= 7) {
    snes_latch_saveload(snes, s);
    if (v > 7) joypad_saveload(s);
  } else if (!state_stream_saving(s)) {
    // Older layouts carry no latch bytes: start from released latches.
    snes->strobeLatch = 0;
    snes->readCount1 = snes->readCount2 = 0;
    snes->latched1 = snes->latched2 = 0;
  }
  snes->cpu->e = 0;
}

// ---------------------------------------------------------------------------
// Layout

static size_t measure(void (*step)(Snes *, StateStream *), Snes *snes) {
  StateStreamMem m;
  state_stream_mem_init(&m, nullptr, 0, true);
  step(snes, (StateStream *)&m);
  return m.error ? 0 : (size_t)m.pos;
}

static void step_cart(Snes *snes, StateStream *s) { cart_saveload(snes->cart, s); }
static void step_apu(Snes *snes, StateStream *s) { apu_saveload(snes->apu, s); }

// What the sizes of the blocks depend on: the version, the audio unit, the
// cartridge's battery RAM and its chips. The measured layouts are kept by
// that key, so a load does not walk the machine again only to measure it.
struct LayoutKey {
  const Snes *snes;
  const void *apu, *superfx, *cx4, *dsp1, *sa1, *sdd1;
  uint32_t sram_size;
  int version;
  uint8_t type;
};

static bool key_equal(const LayoutKey &a, const LayoutKey &b) {
  return a.snes == b.snes && a.apu == b.apu && a.superfx == b.superfx && a.cx4 == b.cx4 && a.dsp1 == b.dsp1 &&
         a.sa1 == b.sa1 && a.sdd1 == b.sdd1 && a.sram_size == b.sram_size && a.version == b.version &&
         a.type == b.type;
}

static size_t measure_layout(Snes *snes, int version, SnesStateLayout *o);

size_t snes_saveload_layout(Snes *snes, int version, SnesStateLayout *o) {
  if (!snes) return 0;
  static struct {
    bool valid;
    LayoutKey key;
    SnesStateLayout layout;
    size_t total;
  } s_cache[16];
  const Cart *c = snes->cart;
  LayoutKey key = {snes, snes->apu, c->superfx, c->cx4, c->dsp1, c->sa1, c->sdd1, c->sramSize, version, c->type};
  auto &slot = s_cache[(unsigned)version & 15];
  if (!slot.valid || !key_equal(slot.key, key)) {
    slot.total = measure_layout(snes, version, &slot.layout);
    slot.key = key;
    slot.valid = true;
  }
  if (o) *o = slot.layout;
  return slot.total;
}

static size_t measure_layout(Snes *snes, int version, SnesStateLayout *o) {
  int keep = snes_saveload_get_version();
  snes_saveload_set_version(version);
  int v = snes_saveload_get_version();
  size_t cart = measure(step_cart, snes);  // the SuperFX block depends on the version
  size_t apu = measure(step_apu, snes);
  uint8_t e = snes->cpu->e;                // the walk clears it; measuring must not
  size_t total = measure(snes_saveload, snes);
  snes->cpu->e = e;
  snes_saveload_set_version(keep);
  SnesStateLayout l = {};
  size_t p = 0;
  l.cpu = p, p += kSnesStateCpuSize;
  l.apu = p, p += kSnesStateApuSize + kSnesStateDspSize + kSnesStateSpcSize;
  l.apu_size = apu;
  l.dma = p, p += kSnesStateDmaSize;
  l.ppu = p, p += kSnesStatePpuSize;
  l.cart = p, p += cart;
  l.cart_size = cart;
  l.beam = p, p += v > 5 ? kSnesStateBeamSize : 0;
  l.wram = p, p += kSnesStateWramSize;
  l.wram_port = p, p += 4;
  l.latch = p, p += v >= 7 ? kSnesStateLatchSize : 0;
  l.joypad = p, p += v > 7 ? kSnesStateJoypadSize : 0;
  l.end = p;
  *o = l;
  // A component whose block differs from the fixed sizes would shift every
  // offset after it; such a body is not checked field by field.
  return total == p ? total : 0;
}

// ---------------------------------------------------------------------------
// Field checks

namespace {

enum Width : uint8_t { U8, U16, U32 };

struct FieldRule {
  uint32_t offset;
  Width width;
  uint32_t max;
  const char *name;
};

uint32_t get(const uint8_t *p, Width w) {
  switch (w) {
    case U8: return p[0];
    case U16: return p[0] | p[1] << 8;
    default: return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
  }
}

const FieldRule kCpuRules[] = {
    {14, U8, 1, "c"}, {15, U8, 1, "z"}, {16, U8, 1, "v"},  {17, U8, 1, "n"}, {18, U8, 1, "i"},
    {19, U8, 1, "d"}, {20, U8, 1, "xf"}, {21, U8, 1, "mf"}, {22, U8, 1, "e"},
};

const FieldRule kApuRules[] = {{65536, U8, 1, "ipl_rom_visible"}};

const FieldRule kDspVoiceRules[] = {
    {0, U16, 0x3FFF, "pitch"},        {4, U8, 1, "pitch_mod"},         {54, U8, 1, "use_noise"},
    {56, U16, 2048, "attack period"}, {58, U16, 2048, "decay period"}, {60, U16, 2048, "sustain period"},
    {62, U16, 2048, "gain period"},   {66, U8, 4, "env_state"},        {68, U16, 2048, "sustain_level"},
    {70, U8, 1, "use_gain"},          {71, U8, 3, "gain_mode"},        {72, U8, 1, "direct_gain"},
    {76, U16, 2047, "envelope"},      {78, U8, 1, "key_on"},           {79, U8, 1, "key_off"},
    {84, U8, 1, "echo_enable"},
};

const FieldRule kDspRules[] = {
    {818, U8, 1, "even_sample"},     {819, U8, 1, "mute"},           {820, U8, 1, "soft_reset"},
    {826, U16, 2048, "noise_period"}, {830, U8, 1, "echo_writes"},   {836, U16, 7680, "echo_delay"},
    {838, U16, 7680, "echo_remain"},  {840, U16, 7679, "echo_index"}, {842, U8, 7, "fir_index"},
};

// a, x, y, sp, pc (2), then one byte per flag.
const FieldRule kSpcRules[] = {
    {6, U8, 1, "c"},  {7, U8, 1, "z"},  {8, U8, 1, "v"},  {9, U8, 1, "n"},        {10, U8, 1, "i"},
    {11, U8, 1, "h"}, {12, U8, 1, "p"}, {13, U8, 1, "b"}, {14, U8, 1, "stopped"},
};

const FieldRule kDmaChannelRules[] = {
    {14, U8, 1, "dmaActive"}, {15, U8, 1, "hdmaActive"}, {16, U8, 7, "mode"},        {17, U8, 1, "fixed"},
    {18, U8, 1, "decrement"}, {19, U8, 1, "indirect"},   {20, U8, 1, "fromB"},       {21, U8, 1, "spareBit"},
    {22, U8, 1, "doTransfer"}, {23, U8, 1, "terminated"}, {24, U8, 3, "offIndex"},
};

const FieldRule kDmaRules[] = {{214, U8, 1, "dmaBusy"}};

// Offsets within the PPU block: the 8-byte header, then the register head.
const FieldRule kPpuRules[] = {
    {8 + 14, U16, 0x3FF, "BG1HOFS"}, {8 + 16, U16, 0x3FF, "BG2HOFS"}, {8 + 18, U16, 0x3FF, "BG3HOFS"},
    {8 + 20, U16, 0x3FF, "BG4HOFS"}, {8 + 22, U16, 0x3FF, "BG1VOFS"}, {8 + 24, U16, 0x3FF, "BG2VOFS"},
    {8 + 26, U16, 0x3FF, "BG3VOFS"}, {8 + 28, U16, 0x3FF, "BG4VOFS"}, {8 + 38, U16, 0x1FFF, "M7X"},
    {8 + 40, U16, 0x1FFF, "M7Y"},    {8 + 42, U16, 0x1FFF, "M7HOFS"}, {8 + 44, U16, 0x1FFF, "M7VOFS"},
    {8 + 46, U16, 0x7FFF, "fixed colour"},
};

const FieldRule kBeamRules[] = {
    {0, U16, 1363, "hPos"},         {2, U16, 261, "vPos"},         {16, U8, 1, "hIrqEnabled"},
    {17, U8, 1, "vIrqEnabled"},     {18, U8, 1, "nmiEnabled"},     {20, U16, 0x1FF, "hTime"},
    {22, U16, 0x1FF, "vTime"},      {24, U8, 1, "nmiFlag"},        {25, U8, 1, "irqFlag"},
    {38, U8, 1, "irqThisFrame"},    {80, U8, 1, "inVblank"},       {81, U8, 1, "beamHdmaOff"},
    {82, U8, 1, "autoJoyEnabled"},  {84, U16, 4224, "autoJoyBusy"}, {86, U8, 1, "ppuLatch"},
};

const FieldRule kWramPortRules[] = {{0, U32, 0x1FFFF, "WRAM port address"}};

const FieldRule kLatchRules[] = {{0, U8, 1, "strobeLatch"}, {1, U8, 16, "readCount1"}, {2, U8, 16, "readCount2"}};

const FieldRule kJoypadRules[] = {
    {0, U16, 0xFFF, "pad 0"},      {2, U16, 0xFFF, "pad 1"},      {4, U16, 0xFFF, "pad 2"},
    {6, U16, 0xFFF, "pad 3"},      {8, U16, 0xFFF, "pad 4"},      {10, U16, 0xFFF, "pad 5"},
    {12, U16, 0xFFF, "pad 6"},     {14, U16, 0xFFF, "pad 7"},     {16, U8, 1, "connected 0"},
    {17, U8, 1, "connected 1"},    {18, U8, 1, "connected 2"},    {19, U8, 1, "connected 3"},
    {20, U8, 1, "connected 4"},    {21, U8, 1, "connected 5"},    {22, U8, 1, "connected 6"},
    {23, U8, 1, "connected 7"},    {24, U8, 1, "multitap 1"},     {25, U8, 1, "multitap 2"},
    {26, U8, 1, "iobit6"},         {27, U8, 1, "iobit7"},         {56, U8, 1, "autoValid"},
};

struct Checker {
  const uint8_t *body;
  size_t len;
  char *why;
  size_t why_size;
  bool ok = true;

  void fail(const char *block, int index, const char *name, uint32_t value, uint32_t max, size_t at) {
    if (!ok) return;
    ok = false;
    if (!why || !why_size) return;
    if (index >= 0)
      snprintf(why, why_size, "%s %d %s is %u, above %u (byte %zu of the body)", block, index, name, value, max, at);
    else
      snprintf(why, why_size, "%s %s is %u, above %u (byte %zu of the body)", block, name, value, max, at);
  }

  template <size_t N>
  void rules(const char *block, int index, size_t base, const FieldRule (&r)[N]) {
    for (const FieldRule &f : r) {
      size_t at = base + f.offset;
      size_t w = f.width == U8 ? 1 : f.width == U16 ? 2 : 4;
      if (at + w > len) {
        fail(block, index, f.name, 0, 0, at);
        return;
      }
      uint32_t v = get(body + at, f.width);
      if (v > f.max) fail(block, index, f.name, v, f.max, at);
    }
  }
};

}  // namespace

int snes_saveload_check(Snes *snes, const uint8_t *body, size_t len, int version, char *why, size_t why_size) {
  SnesStateLayout l;
  size_t want = snes_saveload_layout(snes, version, &l);
  if (want == 0) {
    if (why && why_size) snprintf(why, why_size, "the machine's blocks do not have their fixed sizes");
    return 0;
  }
  if (!body || len != want) {
    if (why && why_size) snprintf(why, why_size, "body of %zu bytes, a version-%d body is %zu", len, version, want);
    return 0;
  }
  int v = version == 0 ? 7 : version;
  Checker c{body, len, why, why_size};
  c.rules("CPU", -1, l.cpu, kCpuRules);
  {
    c.rules("APU", -1, l.apu, kApuRules);
    size_t dsp = l.apu + kSnesStateApuSize;
    for (int i = 0; i < 8; i++) c.rules("DSP voice", i, dsp + 128 + 86 * (size_t)i, kDspVoiceRules);
    c.rules("DSP", -1, dsp, kDspRules);
    if (c.ok && (get(body + dsp + 836, U16) == 0 || get(body + dsp + 838, U16) == 0)) {
      // The echo position wraps when the count of frames left reaches 1.
      c.ok = false;
      if (why && why_size) snprintf(why, why_size, "DSP echo_delay or echo_remain is 0");
    }
    if (c.ok) {
      // The output ring never holds more than its 8192 frames.
      uint32_t wr = get(body + dsp + 33652, U32), rd = get(body + dsp + 33656, U32);
      if (wr - rd > 8192) c.fail("DSP", -1, "output ring fill", wr - rd, 8192, dsp + 33652);
    }
    size_t spc = dsp + kSnesStateDspSize;
    c.rules("SPC700", -1, spc, kSpcRules);
  }
  for (int i = 0; i < 8; i++) c.rules("DMA channel", i, l.dma + 26 * (size_t)i, kDmaChannelRules);
  c.rules("DMA", -1, l.dma, kDmaRules);
  c.rules("PPU", -1, l.ppu, kPpuRules);
  if (v > 5) {
    c.rules("beam", -1, l.beam, kBeamRules);
    double debt;
    memcpy(&debt, body + l.beam + 8, sizeof debt);
    if (c.ok && !std::isfinite(debt)) {
      c.ok = false;
      if (why && why_size) snprintf(why, why_size, "beam apuDebt is not a finite number");
    }
  }
  if (c.ok && !cart_check_state(snes->cart, body + l.cart, l.cart_size, why, why_size)) c.ok = false;
  c.rules("machine", -1, l.wram_port, kWramPortRules);
  if (v >= 7) c.rules("joypad latch", -1, l.latch, kLatchRules);
  if (v > 7) c.rules("joypad", -1, l.joypad, kJoypadRules);
  return c.ok ? 1 : 0;
}
