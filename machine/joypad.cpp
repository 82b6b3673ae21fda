// Joypads, serial ports and multitap.
//
// Slot mapping: without a multitap, port 1 reads slot 0 and port 2 slot 1. A
// multitap on port 1 serves slots 0-3 (first data line slot 0 or 2, second
// line slot 1 or 3, chosen by $4201 bit 6); one on port 2 serves the four
// slots after port 1's (bit 7 chooses). With a multitap on port 1 only,
// port 2 reads slot 4.
#include "machine/joypad.h"

#include <cstring>

#include "machine/snes.h"
#include "machine/state_stream.h"

// Turns pad words into the bits a program reads from the two controller ports, either one serial
// bit at a time or as words gathered by the automatic read. All state sits in this one block,
// apart from the strobe level, read counts and pad words kept in Snes. A strobe write or an
// automatic read latches the pads and rewinds the serial counters; port reads then shift bits out
// of that latched copy. Port and select line together choose the slot through port_slot.
static JoypadState g_jp;

// One multitap gives five slots: its own four plus the plain port's one. Flags are only set here,
// so slots from n up keep what they had.
static void mark_connected(void) {
  int n = g_jp.multitap[0] && g_jp.multitap[1] ? 8 : (g_jp.multitap[0] || g_jp.multitap[1]) ? 5 : 2;
  for (int i = 0; i < n; i++) g_jp.connected[i] = 1;
}

// The multitap settings survive the reset; everything else is cleared, including both select
// lines.
void joypad_reset_state(void) {
  uint8_t mt0 = g_jp.multitap[0], mt1 = g_jp.multitap[1];
  memset(&g_jp, 0, sizeof(g_jp));
  g_jp.multitap[0] = mt0;
  g_jp.multitap[1] = mt1;
  mark_connected();
}

void joypad_set_pad(int slot, uint16_t word) {
  if (slot >= 0 && slot < 8) g_jp.pads[slot] = word & 0xFFF;
}

uint16_t joypad_get_pad(int slot) { return slot >= 0 && slot < 8 ? g_jp.pads[slot] : 0; }

void joypad_set_connected(int slot, bool on) {
  if (slot >= 0 && slot < 8) g_jp.connected[slot] = on ? 1 : 0;
}

int joypad_get_connected(int slot) { return slot >= 0 && slot < 8 ? g_jp.connected[slot] : 0; }

void joypad_set_multitap(int port, bool on) {
  if (port < 0 || port > 1) return;
  uint8_t v = on ? 1 : 0;
  // Setting the same value again must not reach mark_connected, which would turn explicitly
  // disconnected slots back on.
  if (g_jp.multitap[port] == v) return;
  g_jp.multitap[port] = v;
  mark_connected();
}

int joypad_get_multitap(int port) { return port >= 0 && port <= 1 ? g_jp.multitap[port] : 0; }

int joypad_player_count(void) {
  if (g_jp.multitap[0] && g_jp.multitap[1]) return 8;
  if (g_jp.multitap[0] || g_jp.multitap[1]) return 5;
  return 2;
}

static inline bool any_multitap(void) { return g_jp.multitap[0] || g_jp.multitap[1]; }

// The slot on a data line of a port (line 0 = first, 1 = second), given the
// select line for a multitap port.
static int port_slot(int port, int line, bool selectHigh) {
  if (port == 0) {
    if (!g_jp.multitap[0]) return 0;
    return (selectHigh ? 0 : 2) + line;
  }
  if (!g_jp.multitap[1]) return g_jp.multitap[0] ? 4 : 1;
  int base = g_jp.multitap[0] ? 4 : 1;
  return base + (selectHigh ? 0 : 2) + line;
}

static inline bool select_high(int port) { return (port == 0 ? g_jp.iobit6 : g_jp.iobit7) != 0; }

static void joypad_latch(Snes *snes) {
  // Without a multitap the words in Snes are the source and overwrite slots 0 and 1; otherwise the
  // slots keep what joypad_set_pad stored.
  if (!any_multitap()) {
    g_jp.pads[0] = snes->pad1 & 0xFFF;
    g_jp.pads[1] = snes->pad2 & 0xFFF;
  }
  memcpy(g_jp.latched, g_jp.pads, sizeof(g_jp.latched));
  memset(g_jp.serialCount, 0, sizeof(g_jp.serialCount));
  snes->latched1 = g_jp.pads[0];
  snes->latched2 = g_jp.pads[1];
  snes->readCount1 = snes->readCount2 = 0;
}

void joypad_write_strobe(Snes *snes, uint8_t value) {
  // Tests the old strobe level before storing the new one, so the 1-to-0 write latches once more
  // and the reads that follow see the pads as of that moment.
  if ((value & 1) || snes->strobeLatch) joypad_latch(snes);
  snes->strobeLatch = value & 1;
}

void joypad_write_iobit(Snes *snes, uint8_t value) {
  (void)snes;
  g_jp.iobit7 = (value >> 7) & 1;
  g_jp.iobit6 = (value >> 6) & 1;
}

uint8_t joypad_read_iobit(void) { return (uint8_t)(g_jp.iobit7 << 7 | g_jp.iobit6 << 6); }

static inline void bump_read_count(Snes *snes, int port) {
  uint8_t *rc = port == 0 ? &snes->readCount1 : &snes->readCount2;
  if (*rc < 16) (*rc)++;
}

static inline void bump_serial(uint8_t *count) {
  // Stops at 255, since wrapping to 0 would start sending the button bits again.
  if (*count < 255) (*count)++;
}

uint8_t joypad_read_port(Snes *snes, int port) {
  port &= 1;
  if (!g_jp.multitap[port]) {
    // While the strobe is high, reads return the current bit 0 and advance no counter.
    if (snes->strobeLatch) {
      if (any_multitap()) return (uint8_t)(g_jp.pads[port == 0 ? 0 : port_slot(1, 0, true)] & 1);
      return (uint8_t)((port == 0 ? snes->pad1 : snes->pad2) & 1);
    }
    uint8_t *count = &g_jp.serialCount[port * 2];
    uint8_t n = *count;
    uint8_t v;
    if (n < 16) {
      v = (uint8_t)((g_jp.latched[port_slot(port, 0, true)] >> n) & 1);
      *count = (uint8_t)(n + 1);
    } else {
      v = 1;
      bump_serial(count);
    }
    bump_read_count(snes, port);
    return v;
  }
  if (snes->strobeLatch) return 2;
  const bool sel = select_high(port);
  const int line = sel ? 0 : 1;
  const int s0 = port_slot(port, 0, sel), s1 = port_slot(port, 1, sel);
  // Each select level has its own counter, so switching the select line partway through resumes
  // the other pair where it stopped.
  uint8_t *count = &g_jp.serialCount[port * 2 + line];
  uint8_t n = *count;
  uint8_t v;
  if (n < 16) {
    v = (uint8_t)(((g_jp.latched[s0] >> n) & 1) | ((g_jp.latched[s1] >> n) & 1) << 1);
    *count = (uint8_t)(n + 1);
  } else if (n == 16) {
    // The read after the 16 data bits reports which of the two slots are connected; later reads
    // return 3.
    v = (uint8_t)((g_jp.connected[s0] ? 1 : 0) | (g_jp.connected[s1] ? 2 : 0));
    *count = 17;
  } else {
    v = 3;
    bump_serial(count);
  }
  bump_read_count(snes, port);
  return v;
}

uint8_t joypad_read_serial(Snes *snes, int port) { return joypad_read_port(snes, port); }

void joypad_auto_read(Snes *snes) {
  joypad_latch(snes);
  for (int port = 0; port < 2; port++) {
    const bool sel = select_high(port);
    const int line = (g_jp.multitap[port] && !sel) ? 1 : 0;
    g_jp.autoWords[port] = SwapInputBits(g_jp.pads[port_slot(port, 0, sel)]);
    g_jp.autoWords[2 + port] = g_jp.multitap[port] ? SwapInputBits(g_jp.pads[port_slot(port, 1, sel)]) : 0;
    // Counts as 16 bits already read, so the next serial read on this line continues past the
    // buttons. The multitap's other line stays at 0 from the latch.
    g_jp.serialCount[port * 2 + line] = 16;
  }
  snes->readCount1 = snes->readCount2 = 16;
  g_jp.autoValid = 1;
}

uint8_t joypad_auto_read_reg_addr(Snes *snes, uint16_t addr) {
  // For example, $421B gives 3 >> 1 = index 1, high byte.
  const int idx = (addr - 0x4218) >> 1 & 3;
  const int high = addr & 1;
  uint16_t w;
  if (any_multitap()) {
    // With a multitap, the words come from the last automatic read, or 0 before the first; without
    // one, they follow the current pad words.
    w = g_jp.autoValid ? g_jp.autoWords[idx] : 0;
  } else if (idx == 0) {
    w = SwapInputBits(snes->pad1);
  } else if (idx == 1) {
    w = SwapInputBits(snes->pad2);
  } else {
    w = 0;
  }
  return high ? (uint8_t)(w >> 8) : (uint8_t)w;
}

uint8_t joypad_auto_read_reg(uint16_t word, int high) {
  uint16_t w = SwapInputBits(word);
  return high ? (uint8_t)(w >> 8) : (uint8_t)w;
}

uint16_t joypad_auto_read_word(uint16_t word) { return SwapInputBits(word); }

void joypad_saveload(StateStream *stream) {
  // The block is transferred as raw bytes, so its field layout is the saved format.
  if (stream) state_stream_xfer(stream, &g_jp, sizeof(g_jp));
}

const void *joypad_state_blob(size_t *size) {
  if (size) *size = sizeof(g_jp);
  return &g_jp;
}
