// Rewind ring and filmstrip (see snes_rewind.h).
#include "host/snes_rewind.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/host_main.h"
#include "host/snes_overlay_draw.h"
#include "host/snes_savestate_menu.h"
#include "runtime/common_rtl_state.h"

// Saves a machine snapshot every s_interval frames into a ring of s_depth slots and draws a
// filmstrip for choosing one to return to. Configuration comes first; then the framebuffer note
// keeps a live thumbnail, which the frame note copies into the slot it fills. s_head is the next
// slot to write and s_count the number of entries held, so the snapshot n steps back sits at
// s_head - 1 - n, modulo the depth. While the strip is open both notes do nothing, which keeps the
// selection on the same snapshot. Committing loads it and drops the newer ones.
struct RewindSlot {
  // Allocated when the slot is first used and reused on later laps of the ring.
  uint8_t *buf;
  uint64_t used, cap;
  uint32_t thumb[kThumbW * kThumbH];
  // With valid at 0 the strip draws a plain box and a commit loads nothing.
  int has_thumb, valid;
};

static int s_enabled = 1;
static bool s_configured;
static RewindSlot *s_ring;
static int s_depth = 60, s_interval = 6;
static int s_head, s_count, s_counter;
static size_t s_size;
static uint32_t s_live[kThumbW * kThumbH];
static bool s_live_present;
static bool s_open;
// Steps back from the newest snapshot, which is 0.
static int s_sel;
static uint32_t s_strip[kRewindStripW * kRewindStripH];

void snes_rewind_configure(void) {
  if (s_configured) return;
  s_configured = true;
  const char *v = HostGetenv("REWIND");
  if (v && v[0] == '0') s_enabled = 0;
  s_depth = 60;
  s_interval = 6;
  if ((v = HostGetenv("REWIND_DEPTH"))) {
    // Clamped to 4 to 240, so 2 gives 4 and 500 gives 240. Text without a number parses as 0 and
    // also gives 4.
    long d = strtol(v, NULL, 10);
    s_depth = d < 4 ? 4 : d > 240 ? 240 : (int)d;
  }
  if ((v = HostGetenv("REWIND_INTERVAL"))) {
    long i = strtol(v, NULL, 10);
    s_interval = i <= 0 ? 1 : i > 60 ? 60 : (int)i;
  }
  if (!s_enabled) return;
  s_ring = (RewindSlot *)calloc((size_t)s_depth, sizeof(RewindSlot));
  if (!s_ring) {
    printf("[snes_rewind] could not allocate %d slots; disabled\n", s_depth);
    s_enabled = 0;
    return;
  }
  // The time assumes 60 frames per second: 60 snapshots every 6 frames give 6.0 s.
  printf("[snes_rewind] %d snapshots every %d frames (%.1fs of history)\n", s_depth, s_interval,
         s_depth * s_interval / 60.0);
}

void snes_rewind_shutdown(void) {
  // Uses s_depth as it was when the ring was allocated, so the buffers must be freed before
  // anything changes it.
  if (s_ring)
    for (int i = 0; i < s_depth; i++) free(s_ring[i].buf);
  free(s_ring);
  s_ring = NULL;
  s_head = s_count = s_counter = 0;
  s_size = 0;
  s_live_present = false;
  s_open = false;
  s_sel = 0;
  s_enabled = 1;
  // Lets the next configure call read the environment again.
  s_configured = false;
}

int snes_rewind_enabled(void) { return s_enabled && s_ring; }

void snes_rewind_note_framebuffer(const uint32_t *px, int w, int h) {
  if (!px || w <= 0 || h <= 0 || s_open) return;
  for (int y = 0; y < kThumbH; y++) {
    // Picks the nearest source row and, below, column by integer scaling. The alpha bits are
    // forced on so that thumbnails are opaque.
    const uint32_t *row = px + (size_t)(y * h / kThumbH) * (size_t)w;
    for (int x = 0; x < kThumbW; x++) s_live[y * kThumbW + x] = row[x * w / kThumbW] | 0xFF000000u;
  }
  s_live_present = true;
}

void snes_rewind_note_frame(void) {
  if (!s_enabled || !s_configured || !s_ring || s_open) return;
  // With an interval of 6, every sixth call saves.
  if (++s_counter < s_interval) return;
  s_counter = 0;
  if (!s_size) {
    // The snapshot size is not known yet, so a first one goes into a 2 MiB scratch buffer to
    // measure it. If that fails, s_size stays 0 and the next interval tries again.
    const size_t scratch_size = 0x200000;
    void *scratch = malloc(scratch_size);
    size_t n = scratch ? RtlSaveSnapshotToMemory(scratch, scratch_size) : 0;
    free(scratch);
    if (!n) return;
    s_size = n;
    printf("[snes_rewind] snapshot is %zu bytes; ring is %.1f MB\n", s_size, s_depth * (double)s_size / 1048576.0);
  }
  RewindSlot *slot = &s_ring[s_head];
  if (!slot->buf) {
    // Leaves room for later snapshots to be larger: 400000 bytes give 400000 + 50000 + 4096 =
    // 454096.
    uint64_t cap = s_size + s_size / 8 + 4096;
    slot->buf = (uint8_t *)malloc(cap);
    if (!slot->buf) {
      slot->valid = 0;
      return;
    }
    slot->cap = cap;
  }
  size_t n = RtlSaveSnapshotToMemory(slot->buf, slot->cap);
  if (!n) {
    // s_head does not move on, so the next attempt uses the same slot.
    slot->valid = 0;
    return;
  }
  slot->used = n;
  slot->valid = 1;
  slot->has_thumb = s_live_present;
  if (s_live_present) memcpy(slot->thumb, s_live, sizeof(s_live));
  // Once the ring is full, s_head points at the oldest snapshot, which the next save overwrites.
  s_head = (s_head + 1) % s_depth;
  if (s_count < s_depth) s_count++;
}

int snes_rewind_open(void) {
  if (!snes_rewind_enabled() || s_count < 2) return 0;
  s_open = true;
  s_sel = 0;
  return 1;
}

int snes_rewind_is_open(void) { return s_open; }
void snes_rewind_close(void) {
  s_open = false;
  s_sel = 0;
}

int snes_rewind_step(int direction) {
  if (!s_open) return s_sel;
  // A negative direction goes further back in time; the result is held within 0 to s_count - 1.
  s_sel += direction < 0 ? 1 : -1;
  if (s_sel > s_count - 1) s_sel = s_count - 1;
  if (s_sel < 0) s_sel = 0;
  return s_sel;
}

float snes_rewind_selected_seconds(void) { return (float)s_sel * (float)s_interval / 60.0f; }

void snes_rewind_time_text(char *buf, size_t size) {
  int tenths_total = s_sel * s_interval;  // in 1/60 s
  int secs = tenths_total / 60;
  int tenths = (int)lround((tenths_total % 60) / 6.0);
  // Rounding can reach ten tenths, which carries over. 17 steps of 7 frames are 119 sixtieths: 1 s
  // and 59 / 6 = 9.8, rounded to 10, so the text is "-2.0S".
  if (tenths >= 10) {
    secs++;
    tenths = 0;
  }
  snprintf(buf, size, "-%d.%dS", secs, tenths);
}

void snes_rewind_commit(void) {
  int sel = s_sel;
  if (sel < 0 || sel >= s_count || !s_ring) {
    snes_rewind_close();
    return;
  }
  // The remainder of a negative number is negative in C++, so the depth is added: with s_head 0,
  // sel 0 and depth 60, -1 becomes 59.
  int idx = ((s_head - 1 - sel) % s_depth + s_depth) % s_depth;
  // Closing sets s_sel to 0, so the code below works with the copy in sel.
  snes_rewind_close();
  RewindSlot *slot = &s_ring[idx];
  if (!slot->valid) return;
  if (!RtlLoadSnapshotFromMemory(slot->buf, (size_t)slot->used)) {
    printf("[snes_rewind] snapshot %d refused; staying put\n", sel);
    return;
  }
  // The loaded snapshot becomes the newest. With s_head 10, s_count 10 and sel 3, slot 6 is loaded
  // and both become 7, so the next save goes into slot 7. A refused snapshot leaves the ring
  // unchanged.
  s_count -= sel;
  s_head = ((s_head - sel) % s_depth + s_depth) % s_depth;
  s_sel = 0;
  s_counter = 0;
  printf("[snes_rewind] went back %d snapshots (%d frames)\n", sel, sel * s_interval);
}

static void Rect(int x, int y, int w, int h, uint32_t c) {
  snes_ovl_fill_rect(s_strip, kRewindStripW, kRewindStripH, x, y, w, h, c);
}

static void DrawStrip(void) {
  const int W = kRewindStripW, H = kRewindStripH;
  Rect(0, 0, W, H, 0xE0101014);
  snes_ovl_draw_text(s_strip, W, H, 12, 10, "REWIND", 0xFFFFD24D, 2);
  char t[32];
  snes_rewind_time_text(t, sizeof(t));
  // Characters are 16 pixels wide at scale 2, so the text ends at x = 500.
  snes_ovl_draw_text(s_strip, W, H, 500 - 16 * snes_ovl_text_len(t), 10, t, 0xFFE2E5EB, 2);
  // Timeline: the newest snapshot at the right end.
  Rect(2, 36, 498, 4, 0xFF303030);
  // Selection 0 puts the marker at 488 and the oldest at 0, which the clamp moves to 2. The test
  // for s_count avoids a division by zero.
  int mx = s_count > 1 ? 488 - s_sel * 488 / (s_count - 1) : 488;
  mx = mx < 2 ? 2 : mx > 500 ? 500 : mx;
  Rect(mx - 2, 32, 4, 12, 0xFFE0E0E0);
  // Six thumbnails, older to the left.
  int first = s_sel - 3 < s_count - 6 ? s_sel - 3 : s_count - 6;
  if (first < 0) first = 0;
  for (int k = 0; k < 6; k++) {
    int back = first + 5 - k;  // distance back shown in column k
    int x = 20 + k * 80, y = 56;
    // With fewer than six snapshots the left columns stay empty.
    if (back >= s_count) continue;
    const RewindSlot &slot = s_ring[((s_head - 1 - back) % s_depth + s_depth) % s_depth];
    if (slot.valid && slot.has_thumb) {
      for (int j = 0; j < 63; j++) {
        uint32_t *row = s_strip + (size_t)(y + j) * W + x;
        const uint32_t *src = slot.thumb + (size_t)(j * kThumbH / 63) * kThumbW;
        for (int i = 0; i < 72; i++) row[i] = src[i * kThumbW / 72];
      }
    } else {
      Rect(x, y, 72, 63, 0xFF242A35);
    }
    bool sel = back == s_sel;
    snes_ovl_stroke_rect(s_strip, W, H, x - 1, y - 1, 74, 65, sel ? 0xFFFFD24D : 0xFF3A4352);
    // A second frame one pixel further out makes the selected border thicker.
    if (sel) snes_ovl_stroke_rect(s_strip, W, H, x - 2, y - 2, 76, 67, 0xFFFFD24D);
  }
  Rect(0, 132, 512, 44, 0xFF171B25);
  snes_ovl_draw_button(s_strip, W, H, 12, 145, 'A', 0xFF6BE06B);
  snes_ovl_draw_text(s_strip, W, H, 36, 150, "SELECT", 0xFFE2E5EB, 1);
  snes_ovl_draw_button(s_strip, W, H, 120, 145, 'B', 0xFFFF6B6B);
  snes_ovl_draw_text(s_strip, W, H, 144, 150, "BACK", 0xFFE2E5EB, 1);
}

int snes_rewind_overlay_image(const uint32_t **pixels, int *width, int *height) {
  bool on = s_open && s_ring;
  // Redrawn on every call while open. The caller gets a pointer to the static strip, whose
  // contents change with the next call.
  if (on) DrawStrip();
  if (pixels) *pixels = on ? s_strip : NULL;
  if (width) *width = on ? kRewindStripW : 0;
  if (height) *height = on ? kRewindStripH : 0;
  return on;
}

int snes_rewind_count(void) { return s_count; }
int snes_rewind_depth(void) { return s_depth; }
int snes_rewind_interval(void) { return s_interval; }
int snes_rewind_head(void) { return s_head; }
int snes_rewind_selection(void) { return s_sel; }
size_t snes_rewind_snapshot_size(void) { return s_size; }
