// Stage timing and the present log.
#include "host/host_profile.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <vector>

#include "host/crc32.h"
#include "host/host_clock.h"
#include "host/host_main.h"
#include "host/host_overlays.h"
#include "host/util.h"

// Collects two independent diagnostics in file-wide state: time spent per stage of a frame, and a
// log of presented pictures. The stage timer takes a clock reading before a stage, adds the
// elapsed time after it and prints totals at the end. The present log converts each picture in
// range to packed RGB, then writes a CSV row, a PPM file or both. Each half reads its environment
// switches once, on first use. The names below are indexed by HostStage and must keep its order.
static const char *const kStageNames[kStageCount] = {"guest",          "raster-capture", "surface-acquire",
                                                     "compose",        "upload-present", "state-trace",
                                                     "game-hook",      "event-pump",     "deadline-wait"};

// Times are in seconds until the report. first, last, t_first and t_last mean something only once
// have_window is set.
static struct {
  bool read, on;
  uint32_t start_frame;
  bool have_window;
  uint32_t first, last;
  double t_first, t_last;
  double total[kStageCount], max[kStageCount];
  uint32_t max_frame[kStageCount], count[kStageCount];
} s_prof;

bool HostProfile_On(void) {
  if (!s_prof.read) {
    s_prof.read = true;
    const char *v = HostGetenv("HOST_PROFILE");
    // Text that is not a number parses as 0 and leaves profiling off.
    s_prof.on = v && strtol(v, NULL, 10) != 0;
    s_prof.start_frame = 1;
    if (const char *f = HostGetenv("HOST_PROFILE_START_FRAME")) s_prof.start_frame = (uint32_t)strtoul(f, NULL, 10);
  }
  return s_prof.on;
}

// Goes through HostProfile_On, which reads the switches. HostProfile_Stage and HostProfile_Report
// only test the stored flag, so they do nothing until one of these two has run.
double HostProfile_Clock(void) { return HostProfile_On() ? snes_host_now() : 0.0; }

void HostProfile_Stage(int stage, double start, uint32_t frame) {
  if (!s_prof.on || stage < 0 || stage >= kStageCount || frame < s_prof.start_frame) return;
  double now = snes_host_now(), d = now - start;
  if (!s_prof.have_window) {
    s_prof.have_window = true;
    s_prof.first = frame;
    // The window opens at the start of the first recorded stage and closes at the end of the
    // latest one, so its length includes the time between stages.
    s_prof.t_first = start;
  }
  s_prof.last = frame;
  s_prof.t_last = now;
  s_prof.total[stage] += d;
  s_prof.count[stage]++;
  // Strictly greater, so on a tie the earliest frame stays on record.
  if (d > s_prof.max[stage]) {
    s_prof.max[stage] = d;
    s_prof.max_frame[stage] = frame;
  }
}

void HostProfile_Report(uint32_t presentations) {
  if (!s_prof.on) return;
  printf("video profile window: first=%u last=%u seconds=%.6f presentations=%u\n", s_prof.first, s_prof.last,
         s_prof.have_window ? s_prof.t_last - s_prof.t_first : 0.0, presentations);
  for (int i = 0; i < kStageCount; i++) {
    uint32_t n = s_prof.count[i];
    printf("video profile: stage=%s count=%u total_ms=%.3f mean_ms=%.3f max_ms=%.3f max_frame=%u\n", kStageNames[i], n,
           s_prof.total[i] * 1000.0, n ? s_prof.total[i] * 1000.0 / n : 0.0, s_prof.max[i] * 1000.0,
           s_prof.max_frame[i]);
  }
}

// ---------------------------------------------------------------------------
// Present log

static struct {
  bool read;
  const char *dir;
  // NULL when no log was asked for, when opening failed, or after a failed write; rows are then
  // skipped while pictures may go on.
  FILE *csv;
  char csv_path[1024];
  long from, to;
  // Counts logged pictures only. The number before the increment is shared by the CSV row and the
  // PPM name.
  uint32_t presents;
  bool failed;
  // Kept between frames so that its storage is reused.
  std::vector<uint8_t> rgb;
} s_log;

static void PresentLogOpen(void) {
  s_log.read = true;
  s_log.dir = HostGetenv("SCREENSHOT_DIR");
  const char *log = HostGetenv("PRESENT_LOG");
  s_log.from = 0;
  // A negative end means no upper limit.
  s_log.to = -1;
  if (const char *f = HostGetenv("SCREENSHOT_FROM")) s_log.from = strtol(f, NULL, 10);
  if (const char *t = HostGetenv("SCREENSHOT_TO")) s_log.to = strtol(t, NULL, 10);
  if (!s_log.dir && !log) return;
  char path[1024];
  if (s_log.dir) {
    if (mkdir(s_log.dir, 0755) != 0 && errno != EEXIST)
      fprintf(stderr, "present log: cannot create %s: %s\n", s_log.dir, strerror(errno));
    // With only a directory given, the CSV goes inside it; with only a log path, no pictures are
    // written.
    if (!log) {
      snprintf(path, sizeof(path), "%s/presents.csv", s_log.dir);
      log = path;
    }
  }
  s_log.csv = OpenOutputFile(log, false);
  if (!s_log.csv) {
    fprintf(stderr, "present log: cannot create %s\n", log);
    return;
  }
  // Kept because path is local, and a later failure must remove the file by name.
  snprintf(s_log.csv_path, sizeof(s_log.csv_path), "%s", log);
  fputs("present,frame,alpha,crc32,luma\n", s_log.csv);
}

// A write that fails (a full disk) is said once, with the partial file
// removed.
static void PresentLogFailed(const char *path, bool removed) {
  if (s_log.failed) return;
  s_log.failed = true;
  fprintf(stderr, "present log: cannot write %s%s\n", path, removed ? " (the partial file was removed)" : "");
}

static void CsvRow(uint32_t n, uint32_t frame, double alpha, uint32_t crc, double mean) {
  fprintf(s_log.csv, "%u,%u,%.4f,%08x,%.3f\n", n, frame, alpha, crc, mean);
  // Each row reaches the file now, so a failure is seen at its row.
  if (fflush(s_log.csv) == 0 && !ferror(s_log.csv)) return;
  fclose(s_log.csv);
  // Cleared so that later frames and PresentLog_Close do not touch the closed stream.
  s_log.csv = NULL;
  remove(s_log.csv_path);
  PresentLogFailed(s_log.csv_path, true);
}

void PresentLog_Frame(const uint8_t *pixels, int pitch, int width, int height, uint32_t frame, double alpha) {
  if (!s_log.read) PresentLogOpen();
  if (!s_log.csv && !s_log.dir) return;
  if ((long)frame < s_log.from || (s_log.to >= 0 && (long)frame > s_log.to)) return;
  uint32_t n = s_log.presents++;
  size_t row = (size_t)width * 3;
  s_log.rgb.resize(row * (size_t)height);
  uint64_t sum = 0;
  for (int y = 0; y < height; y++) {
    // pitch is in bytes, so the row is found before the cast to pixels.
    const uint32_t *src = (const uint32_t *)(pixels + (size_t)y * (size_t)pitch);
    uint8_t *dst = s_log.rgb.data() + row * (size_t)y;
    for (int x = 0; x < width; x++) {
      // 0xFF204060 becomes the bytes 32, 64, 96 and adds 192 to the sum; alpha is dropped.
      dst[x * 3 + 0] = (uint8_t)(src[x] >> 16);
      dst[x * 3 + 1] = (uint8_t)(src[x] >> 8);
      dst[x * 3 + 2] = (uint8_t)src[x];
      sum += dst[x * 3 + 0] + dst[x * 3 + 1] + dst[x * 3 + 2];
    }
  }
  // A plain average over all three channels, from 0 to 255, without luma weights; the pixel above
  // alone would give 64.
  double mean = s_log.rgb.empty() ? 0.0 : (double)sum / (double)s_log.rgb.size();
  if (s_log.csv) CsvRow(n, frame, alpha, crc32_compute(s_log.rgb.data(), s_log.rgb.size()), mean);
  if (s_log.dir) {
    char path[1024];
    snprintf(path, sizeof(path), "%s/present_%06u.ppm", s_log.dir, n);
    // WritePpm removes a picture it could not write whole.
    if (!WritePpm(path, pixels, pitch, width, height, frame, false)) PresentLogFailed(path, true);
  }
}

void PresentLog_Close(void) {
  // fclose can still report a write error, so its result decides whether the file is kept.
  if (s_log.csv && fclose(s_log.csv) != 0) {
    remove(s_log.csv_path);
    PresentLogFailed(s_log.csv_path, true);
  }
  s_log.csv = NULL;
}
