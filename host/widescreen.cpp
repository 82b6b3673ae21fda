// Widescreen present and BMP frame dumps. The dump switches are read once,
// on the first present: ZORVANE_FRAME_BMP (+ _FRAME) for a single file,
// ZORVANE_FRAME_BMP_DIR (+ _START, _END, _STEP) for a series.
#include "host/widescreen.h"
#include "host/util.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/common_rtl.h"

// Copies a finished frame row by row into the presenter's buffer, then hands the same pixels to
// the dump logic. One static record holds the dump settings and progress: the first present fills
// it from the environment, and a reset zeroes it so that the next present reads the environment
// again. The single-file dump and the numbered series work independently, and both end in the same
// BMP writer.
static struct {
  bool read;
  const char *file;
  long target;  // -1 none
  bool target_done;
  const char *dir;
  long next;  // -1 while no directory
  long last, step;
  long presents;
} s_dump;

void RtlWidescreenDumpReset(void) { memset(&s_dump, 0, sizeof(s_dump)); }

static void Put16(uint8_t *p, uint32_t v) { p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8); }
static void Put32(uint8_t *p, uint32_t v) { Put16(p, v), Put16(p + 2, v >> 16); }

int RtlWriteFrameBmp(const char *path, const uint32_t *src, int width, int height) {
  FILE *f = OpenOutputFile(path, false);  // never through a link
  if (!f) return 0;
  uint32_t bytes = (uint32_t)width * (uint32_t)height * 4;
  uint8_t h[54] = {'B', 'M'};
  Put32(h + 2, 54 + bytes);
  Put32(h + 10, 54);
  Put32(h + 14, 40);
  Put32(h + 18, (uint32_t)width);
  // A negative height marks a top-down bitmap, so the rows can go out in source order: 224 rows
  // are stored as -224, or 0xFFFFFF20.
  Put32(h + 22, (uint32_t)-height);
  Put16(h + 26, 1);
  Put16(h + 28, 32);
  Put32(h + 34, bytes);
  bool ok = fwrite(h, 1, 54, f) == 54 && fwrite(src, 1, bytes, f) == bytes;
  // fclose stands first so that the file is closed even after a short write; a failed final flush
  // also makes the result 0.
  ok = fclose(f) == 0 && ok;
  return ok;
}

static long EnvLong(const char *name, long def) {
  const char *v = getenv(name);
  return (v && *v) ? strtol(v, NULL, 10) : def;
}

static void ReadDumpSettings(void) {
  s_dump.read = true;
  s_dump.file = getenv("ZORVANE_FRAME_BMP");
  if (s_dump.file && !*s_dump.file) s_dump.file = NULL;
  s_dump.target = EnvLong("ZORVANE_FRAME_BMP_FRAME", -1);
  s_dump.dir = getenv("ZORVANE_FRAME_BMP_DIR");
  s_dump.next = -1;
  if (s_dump.dir && *s_dump.dir) {
    s_dump.next = EnvLong("ZORVANE_FRAME_BMP_START", 0);
    s_dump.last = EnvLong("ZORVANE_FRAME_BMP_END", 2147483647);
    s_dump.step = EnvLong("ZORVANE_FRAME_BMP_STEP", 60);
    if (s_dump.step < 1) s_dump.step = 60;
  } else {
    s_dump.dir = NULL;
  }
}

static void RunDumps(const uint32_t *src, int width, int height) {
  if (!s_dump.read) ReadDumpSettings();
  long frame = snes_frame_counter;
  if (s_dump.file) {
    if (s_dump.target < 0) {
      if (++s_dump.presents % 60 == 0) RtlWriteFrameBmp(s_dump.file, src, width, height);
    } else if (!s_dump.target_done && frame >= s_dump.target) {
      RtlWriteFrameBmp(s_dump.file, src, width, height);
      s_dump.target_done = true;
    }
  }
  if (s_dump.dir && s_dump.next >= 0 && s_dump.next <= frame) {
    // Catches up when the counter has jumped: with next 0, step 60 and frame 130 it writes files
    // 0, 60 and 120 from the same pixels and leaves next at 180.
    while (s_dump.next <= s_dump.last && s_dump.next <= frame) {
      char path[512];
      snprintf(path, sizeof(path), "%s/frame_%06ld.bmp", s_dump.dir, s_dump.next);
      RtlWriteFrameBmp(path, src, width, height);
      s_dump.next += s_dump.step;
    }
  }
}

void RtlWidescreenPresent(uint32_t *dst, int dst_pitch, const uint32_t *src, int width, int height) {
  if (height <= 0 || width <= 0 || !dst || !src) return;
  // dst_pitch counts bytes, while the source rows are packed at width pixels of four bytes.
  for (int y = 0; y < height; y++)
    memcpy((uint8_t *)dst + (size_t)y * (size_t)dst_pitch, src + (size_t)y * (size_t)width, (size_t)width * 4);
  RunDumps(src, width, height);
}
