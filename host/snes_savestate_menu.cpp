// The save-state browser and the slot operations (see snes_savestate_menu.h).
#include "host/snes_savestate_menu.h"

#include <SDL3/SDL.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "host/snes_osd.h"
#include "host/snes_overlay_draw.h"
#include "runtime/common_rtl_state.h"

// Runs a modal slot browser and the save, load and thumbnail file work behind it. The frame fed in
// while the browser is closed is shrunk into s_live, and a later save writes that picture beside
// the slot file. Joypad words are compared with s_prev, which poll_open and poll_nav share, so a
// button acts when it goes down; closing copies s_prev to s_guard, which the guest input filter
// then masks out. Drawing is lazy: state changes mark s_dirty or drop s_scanned, and the next
// overlay request rescans or redraws s_panel.
enum : uint32_t {
  kB = 0x1, kSelect = 0x4, kUp = 0x10, kDown = 0x20, kA = 0x100, kX = 0x200, kR = 0x800,
  kSelectR = kSelect | kR,
};

static bool s_open;
static int s_sel;
static uint32_t s_prev;
// Buttons still hidden from the game since the browser closed; a bit leaves once it is seen
// released.
static uint32_t s_guard;
static SnesHoldRepeat s_repeat;
static char s_status[48];
static bool s_dirty = true;
static SaveStateThumbnail s_live;
static bool s_live_present;
static SaveStateThumbnail s_thumbs[kSaveStateSlots];
static bool s_thumb_present[kSaveStateSlots];
// False means s_thumbs may lag behind the files on disk, so the next redraw rereads them.
static bool s_scanned;
static uint32_t s_panel[kSaveMenuW * kSaveMenuH];

// The pixel arrays keep their old contents; clearing the presence flags is enough, because the
// pixels are used only when their flag is set.
void snes_savestate_menu_reset(void) {
  s_open = false;
  s_sel = 0;
  s_prev = s_guard = 0;
  s_repeat.dir = 0;
  s_status[0] = 0;
  s_dirty = true;
  s_live_present = false;
  s_scanned = false;
  memset(s_thumb_present, 0, sizeof(s_thumb_present));
}

// Nearest: row y * height / 112, column x * width / 128, alpha forced.
static void ScaleToThumb(const uint32_t *px, int w, int h, SaveStateThumbnail *t) {
  for (int y = 0; y < kThumbH; y++) {
    // Multiplying before dividing keeps the row below h: with 224 source rows, y = 111 reads row
    // 222.
    const uint32_t *row = px + (size_t)(y * h / kThumbH) * (size_t)w;
    for (int x = 0; x < kThumbW; x++) t->px[y * kThumbW + x] = row[x * w / kThumbW] | 0xFF000000u;
  }
}

void snes_savestate_menu_note_frame(const uint32_t *pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) return;
  ScaleToThumb(pixels, width, height, &s_live);
  s_live_present = true;
}

static bool ValidSlot(int slot) { return slot >= 0 && slot < kSaveStateSlots; }

static void SlotPath(int slot, char *buf, size_t size) { RtlSaveSlotPath(slot, buf, size); }

void snes_savestate_thumb_path(int slot, char *buf, size_t size) {
  char p[512];
  SlotPath(slot, p, sizeof(p));
  size_t n = strlen(p);
  // The 7 is the six characters of ".thumb" plus the terminator, so a 20-character path needs 27
  // bytes. If it does not fit, the result is an empty string, not a cut path that could name
  // another file.
  if (!buf || n + 7 > size) {
    if (buf && size) buf[0] = 0;
    return;
  }
  memcpy(buf, p, n);
  memcpy(buf + n, ".thumb", 7);
}

int snes_savestate_slot_exists(int slot) {
  if (!ValidSlot(slot)) return 0;
  char p[512];
  SlotPath(slot, p, sizeof(p));
  struct stat st;
  // A zero-length file counts as an empty slot, the same test the label uses.
  return stat(p, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// The top byte is widened to unsigned before its shift, since 0x80 or more would otherwise land in
// the sign bit of an int. Bytes 80 00 00 00 give 128.
static uint32_t Le32(const uint8_t *b) { return b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24; }

int snes_savestate_slot_thumb(int slot, uint32_t *out) {
  if (!ValidSlot(slot) || !out) return 0;
  char p[512];
  snes_savestate_thumb_path(slot, p, sizeof(p));
  // Opened without blocking and read only as a regular file: a FIFO or a
  // folder planted at the name shows the empty box instead of stalling.
  int fd = open(p, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return 0;
  struct stat st;
  FILE *f = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "rb") : NULL;
  // Until fdopen succeeds the descriptor belongs to this function and must be closed here;
  // afterwards fclose releases both.
  if (!f) {
    close(fd);
    return 0;
  }
  uint8_t head[12];
  bool ok = fread(head, 1, 12, f) == 12 && memcmp(head, "STHB", 4) == 0 && Le32(head + 4) == kThumbW &&
            Le32(head + 8) == kThumbH;
  std::vector<uint8_t> body;
  if (ok) {
    body.resize((size_t)kThumbW * kThumbH * 4);
    ok = fread(body.data(), 1, body.size(), f) == body.size();
  }
  fclose(f);
  // The caller's buffer is written only past this point, so a short or mismatched file leaves it
  // untouched.
  if (!ok) return 0;
  // Thumbnails are opaque, whatever alpha the file holds.
  for (int i = 0; i < kThumbW * kThumbH; i++) out[i] = Le32(&body[(size_t)i * 4]) | 0xFF000000u;
  return 1;
}

void snes_savestate_slot_label(int slot, char *buf, size_t size) {
  if (!buf || !size) return;
  char p[512];
  struct stat st;
  if (ValidSlot(slot)) SlotPath(slot, p, sizeof(p));
  // The slot is tested again before stat because p stays uninitialised for an invalid slot; the
  // short circuit keeps it from being read.
  if (!ValidSlot(slot) || stat(p, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    snprintf(buf, size, "NEW SLOT");
    return;
  }
  struct tm tm;
  time_t t = st.st_mtime;
  // strftime returns 0 when the text and its terminator do not fit. A four-digit year makes 16
  // characters, so a buffer under 17 bytes falls back to the other label.
  if (!localtime_r(&t, &tm) || !strftime(buf, size, "%Y-%m-%d %H:%M", &tm)) snprintf(buf, size, "NEW SLOT");
}

// Rereads every slot's thumbnail from disk. A failed read leaves old pixels in s_thumbs, but its
// flag turns false and the placeholder box is drawn instead.
static void Rescan(void) {
  for (int i = 0; i < kSaveStateSlots; i++) s_thumb_present[i] = snes_savestate_slot_thumb(i, s_thumbs[i].px) != 0;
  s_scanned = true;
  s_dirty = true;
}

// The live thumbnail beside a slot just saved, written whole through a
// temporary file; without one, a thumbnail left from an earlier save is
// removed so the browser never shows a picture of another moment.
static void WriteThumb(int slot) {
  char p[512];
  snes_savestate_thumb_path(slot, p, sizeof(p));
  if (!s_live_present) {
    unlink(p);
    return;
  }
  std::vector<uint8_t> b(kThumbFileSize);
  memcpy(b.data(), "STHB", 4);
  const uint32_t head[2] = {kThumbW, kThumbH};
  // Bytes are stored by shifting, so the layout does not depend on the host's byte order: width
  // 128 becomes 80 00 00 00, and a pixel 0xFF102030 becomes 30 20 10 FF.
  for (int k = 0; k < 2; k++)
    for (int i = 0; i < 4; i++) b[4 + k * 4 + i] = (uint8_t)(head[k] >> (8 * i));
  for (int j = 0; j < kThumbW * kThumbH; j++)
    for (int i = 0; i < 4; i++) b[12 + (size_t)j * 4 + i] = (uint8_t)(s_live.px[j] >> (8 * i));
  char why[256];
  // A thumbnail that cannot be written leaves none: the stale one would
  // show another moment.
  if (!RtlWriteFileAtomic(p, b.data(), b.size(), why, sizeof(why))) {
    fprintf(stderr, "[savestate] thumbnail not written: %s\n", why);
    unlink(p);
  }
}

int snes_savestate_save_slot(int slot) {
  if (!ValidSlot(slot)) return 0;
  RtlEnsureSaveDir();
  char p[512];
  SlotPath(slot, p, sizeof(p));
  if (const RtlStateHooks *h = RtlStateGetHooks(); h->breadcrumb) h->breadcrumb("save", p);
  // The thumbnail is touched only after the snapshot succeeded; a failed save leaves the previous
  // picture in place.
  if (!RtlSaveSnapshot(p)) return 0;
  WriteThumb(slot);
  s_scanned = false;
  Rescan();
  snes_osd_push_slot_saved(slot);
  return 1;
}

// Unlike a save made here, this only marks the scan as stale; the twelve files are reread when the
// browser is next drawn.
void snes_savestate_slot_saved_elsewhere(int slot) {
  if (!ValidSlot(slot)) return;
  WriteThumb(slot);
  s_scanned = false;
}

// Returns 0 both for an empty slot and for a failed load, and only the empty one gets an on-screen
// message here.
int snes_savestate_load_slot(int slot) {
  if (!ValidSlot(slot)) return 0;
  if (!snes_savestate_slot_exists(slot)) {
    snes_osd_push_slot_empty(slot);
    return 0;
  }
  char p[512];
  SlotPath(slot, p, sizeof(p));
  if (const RtlStateHooks *h = RtlStateGetHooks(); h->breadcrumb) h->breadcrumb("load", p);
  if (!RtlLoadSnapshot(p)) return 0;
  snes_osd_push_slot_loaded(slot);
  return 1;
}

static void StopRepeat(void) { s_repeat.dir = 0; }

// The selection is kept, so the browser reopens on the slot last used. Dropping s_scanned picks up
// files changed while it was closed.
static void Open(void) {
  s_open = true;
  s_status[0] = 0;
  s_scanned = false;
  StopRepeat();
  s_dirty = true;
}

void snes_savestate_menu_close(void) {
  s_status[0] = 0;
  s_open = false;
  StopRepeat();
  // Relies on s_prev already holding the current input, which poll_nav stores before it can close.
  // Leaving with B puts 0x1 in the guard, so the game does not see that press.
  s_guard = s_prev;
  s_dirty = true;
}

int snes_savestate_menu_is_open(void) { return s_open; }
int snes_savestate_menu_selected(void) { return s_sel; }
const char *snes_savestate_menu_status(void) { return s_status; }

// Opens on the step from not both to both held: 0x4 then 0x804 opens, another 0x804 does not.
// s_prev is updated even when nothing opens, so order matters to callers: while closed, running
// poll_nav first with the same input hides the step, and while open, running this first hides new
// presses from poll_nav.
int snes_savestate_menu_poll_open(uint32_t input) {
  bool both = (input & kSelectR) == kSelectR, before = (s_prev & kSelectR) == kSelectR;
  s_prev = input;
  if (s_open || !both || before) return 0;
  Open();
  return 1;
}

uint32_t snes_savestate_menu_filter_guest_input(uint32_t input) {
  // With guard 0x1, input 0x101 passes as 0x100; input 0 then empties the guard and the next 0x1
  // passes. This needs a call for every input word, or a release between calls goes unnoticed.
  s_guard &= input;
  return input & ~s_guard;
}

static void Move(int d) {
  // Adding the slot count keeps the remainder from going negative: 0 - 1 + 12 gives 11, and 11 + 1
  // + 12 wraps to 0.
  s_sel = (s_sel + d + kSaveStateSlots) % kSaveStateSlots;
  s_status[0] = 0;
  s_dirty = true;
}

void snes_savestate_menu_poll_nav(uint32_t input, uint32_t now) {
  if (!s_open) {
    s_prev = input;
    return;
  }
  uint32_t pressed = input & ~s_prev;
  s_prev = input;
  // One button of the chord must be new and both must be down, so the chord that opened the
  // browser does not close it while still held.
  if ((pressed & kSelectR) && (input & kSelectR) == kSelectR) {
    snes_savestate_menu_close();
    return;
  }
  if (pressed & kB) {
    snes_savestate_menu_close();
    return;
  }
  if (pressed & kA) {
    int n = s_sel + 1;
    // Tested before loading because the load's 0 cannot tell an empty slot from a failed one, and
    // the status line should.
    if (!snes_savestate_slot_exists(s_sel)) {
      snprintf(s_status, sizeof(s_status), "SLOT %02d IS EMPTY", n);
      snes_osd_push_slot_empty(s_sel);
    } else if (snes_savestate_load_slot(s_sel)) {
      // Closing here also guards the A button, so the restored game does not receive the press
      // that chose the slot.
      snes_savestate_menu_close();
      return;
    } else {
      snprintf(s_status, sizeof(s_status), "LOAD FAILED: SLOT %02d", n);
    }
    s_dirty = true;
    return;
  }
  if (pressed & kX) {
    int n = s_sel + 1;
    if (snes_savestate_save_slot(s_sel))
      snprintf(s_status, sizeof(s_status), "SAVED SLOT %02d", n);
    else
      snprintf(s_status, sizeof(s_status), "SAVE FAILED: SLOT %02d", n);
    s_dirty = true;
    return;
  }
  // Held bits are passed, not new presses, so that a hold can repeat. Down wins when both are
  // held.
  int dir = (input & kDown) ? 1 : (input & kUp) ? -1 : 0;
  if (snes_hold_repeat_step(&s_repeat, dir, false, now)) Move(dir);
}

void snes_savestate_menu_handle_key(int32_t key, int repeat) {
  if (!s_open || repeat) return;
  int slot = -1;
  switch (key) {
    case SDLK_ESCAPE:
    case SDLK_BACKSPACE: snes_savestate_menu_close(); return;
    case SDLK_0: slot = 9; break;
    case SDLK_MINUS: slot = 10; break;
    case SDLK_EQUALS: slot = 11; break;
    default:
      // These key codes are consecutive character codes, so the 4 key gives index 3.
      if (key >= (int32_t)SDLK_1 && key <= (int32_t)SDLK_9) slot = key - (int32_t)SDLK_1;
      break;
  }
  if (slot < 0) return;
  s_sel = slot;
  s_status[0] = 0;
  s_dirty = true;
}

static void Text(int x, int y, const char *t, uint32_t c, int scale = 1) {
  snes_ovl_draw_text(s_panel, kSaveMenuW, kSaveMenuH, x, y, t, c, scale);
}
static void Rect(int x, int y, int w, int h, uint32_t c) { snes_ovl_fill_rect(s_panel, kSaveMenuW, kSaveMenuH, x, y, w, h, c); }
static void Stroke(int x, int y, int w, int h, uint32_t c) {
  snes_ovl_stroke_rect(s_panel, kSaveMenuW, kSaveMenuH, x, y, w, h, c);
}

// Shrinks 128 x 112 to 116 x 100 by nearest pixel; the last row reads source row 110. It writes
// without clipping, so the box must lie wholly inside the panel.
static void DrawThumb(int x, int y, const SaveStateThumbnail &t) {
  for (int j = 0; j < 100; j++) {
    uint32_t *row = s_panel + (size_t)(y + j) * kSaveMenuW + x;
    const uint32_t *src = t.px + (size_t)(j * kThumbH / 100) * kThumbW;
    for (int i = 0; i < 116; i++) row[i] = src[i * kThumbW / 116];
  }
}

static void Redraw(void) {
  if (!s_scanned) Rescan();
  Rect(0, 0, kSaveMenuW, kSaveMenuH, 0xFF0F1118);
  Rect(0, 0, 512, 40, 0xFF171B25);
  Text(20, 12, "SAVE STATES", 0xFFFFD24D, 2);
  Text(384, 16, "SELECT+R MENU", 0xFFB8BDC8);
  int first = s_sel - 1;
  // Keeps the selection in the middle row except at the ends: slot index 5 shows 4 to 6, while
  // index 11 would start at 10 and is held at 9 to show 9 to 11.
  first = first < 0 ? 0 : first > 9 ? 9 : first;
  char t[64];
  snprintf(t, sizeof(t), "%02d-%02d / %02d", first + 1, first + 3, kSaveStateSlots);
  Text(20, 42, t, 0xFF7F8796);
  for (int r = 0; r < 3; r++) {
    int slot = first + r, y = 52 + 112 * r;
    bool sel = slot == s_sel;
    Rect(20, y, 472, 106, sel ? 0xFF2B2830 : 0xFF191D27);
    Stroke(20, y, 472, 106, sel ? 0xFFFFD24D : 0xFF303746);
    snprintf(t, sizeof(t), "SLOT %02d", slot + 1);
    Text(32, y + 14, t, sel ? 0xFFFFD24D : 0xFFE2E5EB);
    if (s_thumb_present[slot]) {
      DrawThumb(108, y + 3, s_thumbs[slot]);
    } else {
      Rect(108, y + 3, 116, 100, 0xFF242A35);
      // A state file can exist without a readable thumbnail, so the box asks for the state file
      // itself.
      bool saved = snes_savestate_slot_exists(slot);
      Text(142, y + 46, saved ? "SAVED" : "NEW", saved ? 0xFF9AA3B2 : 0xFF707887);
    }
    Stroke(108, y + 3, 116, 100, 0xFF3A4352);
    snes_savestate_slot_label(slot, t, sizeof(t));
    Text(242, y + 42, t, sel ? 0xFFFFFFFF : 0xFFB2B8C2);
    if (sel) Text(420, y + 84, "SELECT", 0xFFFFD24D);
  }
  Rect(0, 388, 512, 60, 0xFF171B25);
  static const struct {
    char letter;
    uint32_t colour;
    int x;
    const char *word;
  } kButtons[] = {{'A', 0xFF6BE06B, 20, "LOAD"}, {'X', 0xFF5FA8FF, 116, "SAVE"}, {'B', 0xFFFF6B6B, 212, "BACK"}};
  for (auto &b : kButtons) {
    snes_ovl_draw_button(s_panel, kSaveMenuW, kSaveMenuH, b.x, 398, b.letter, b.colour);
    Text(b.x + 24, 402, b.word, 0xFFE2E5EB);
  }
  Text(316, 402, "UP DOWN SLOT", 0xFF7F8796);
  Text(20, 422, "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  1-9 JUMP", 0xFFB8BDC8);
  Text(20, 436, s_status, 0xFFFFD24D);
  // Cleared last, because the rescan at the top sets it again.
  s_dirty = false;
}

int snes_savestate_menu_overlay_image(const uint32_t **pixels, int *width, int *height) {
  if (!s_open) {
    if (pixels) *pixels = NULL;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
  }
  // The s_scanned test catches slots saved elsewhere, which do not set s_dirty.
  if (s_dirty || !s_scanned) Redraw();
  if (pixels) *pixels = s_panel;
  if (width) *width = kSaveMenuW;
  if (height) *height = kSaveMenuH;
  return 1;
}
