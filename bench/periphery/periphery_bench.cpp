// Host periphery figures:
//   - the session log's terminal mirror: latency from a write to its copy
//     on the terminal (p50, p99 over 2000 lines written 1 ms apart), and the
//     throughput for 100 MB of output;
//   - time to write last_run_report.json;
//   - the per-present cost of the stage timer with profiling off and on,
//     and of the present log (CSV line, CSV line and picture) at 256x224;
//   - a whole present through DrawPpuFrameWithPerf at 256x224 (a game
//     present hook copying the frame, a renderer that keeps the target in
//     memory) with profiling off, on, and with the present log;
//   - the flash limiter per frame at 256x224 and 800x240.
//   bench_periphery [megabytes for the throughput run, default 100]
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/flash_guard.h"
#include "host/host_logs.h"
#include "host/host_main.h"
#include "host/host_paths.h"
#include "host/host_profile.h"
#include "host/renderer_funcs.h"
#include "host/sdl_renderer.h"
#include "runtime/post_mortem.h"

static double now_s() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

static std::string TempDir() {
  char tmpl[] = "/tmp/zorvane_bench_XXXXXX";
  return mkdtemp(tmpl) ? tmpl : "/tmp";
}

// The child starts the session log with its terminal on a pipe and writes
// time-stamped lines, then `megabytes` of filler; the parent reads the pipe.
static void MirrorFigures(int megabytes) {
  std::string dir = TempDir();
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 2);
    close(fds[1]);
    if (chdir(dir.c_str()) != 0) _exit(1);
    zorvane_set_exe_path((dir + "/bench").c_str());
    HostLogs_Init("bench", "bench");
    for (int i = 0; i < 2000; i++) {
      fprintf(stderr, "L %.9f\n", now_s());
      usleep(1000);
    }
    fprintf(stderr, "T %.9f\n", now_s());
    static char line[1024];
    memset(line, 'x', sizeof(line) - 1);
    line[sizeof(line) - 1] = '\n';
    for (long i = 0; i < (long)megabytes * 1024; i++) fwrite(line, 1, sizeof(line), stderr);
    exit(0);  // the exit step drains the mirror
  }
  close(fds[1]);
  std::vector<double> lat;
  std::string pending;
  double t_start = 0, t_end = 0;
  long long bytes = 0;
  static char buf[1 << 16];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof(buf));
    if (n <= 0) break;
    double t = now_s();
    bytes += n;
    if (t_start == 0) {
      pending.append(buf, (size_t)n);
      size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        std::string l = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (l.rfind("L ", 0) == 0) lat.push_back(t - atof(l.c_str() + 2));
        if (l.rfind("T ", 0) == 0) {
          t_start = atof(l.c_str() + 2);
          break;
        }
      }
    }
    t_end = t;
  }
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  std::sort(lat.begin(), lat.end());
  if (!lat.empty())
    printf("log mirror latency: p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu lines)\n", lat[lat.size() / 2] * 1e3,
           lat[lat.size() * 99 / 100] * 1e3, lat.back() * 1e3, lat.size());
  if (t_end > t_start && t_start > 0)
    printf("log mirror throughput: %d MB in %.2f s (%.0f MB/s)\n", megabytes, t_end - t_start,
           (double)bytes / 1048576.0 / (t_end - t_start));
  (void)!system(("rm -rf '" + dir + "'").c_str());
}

static void ReportFigure() {
  std::string dir = TempDir();
  char cwd[1024];
  if (!getcwd(cwd, sizeof(cwd)) || chdir(dir.c_str()) != 0) return;
  double best = 1e30;
  for (int i = 0; i < 20; i++) {
    double t0 = now_s();
    zoveve_post_mortem_dump("atexit", nullptr);
    best = std::min(best, now_s() - t0);
  }
  printf("report write: %.3f ms (best of 20)\n", best * 1e3);
  if (chdir(cwd) != 0) return;
  (void)!system(("rm -rf '" + dir + "'").c_str());
}

// The three stage timers of one present.
static double StageTimerNs(int presents) {
  double t0 = now_s();
  for (int i = 0; i < presents; i++) {
    double t = HostProfile_Clock();
    HostProfile_Stage(kStageSurfaceAcquire, t, 1);
    t = HostProfile_Clock();
    HostProfile_Stage(kStageCompose, t, 1);
    t = HostProfile_Clock();
    HostProfile_Stage(kStageUploadPresent, t, 1);
  }
  return (now_s() - t0) / presents * 1e9;
}

static void PresentFigures(bool profile_on) {
  // HostProfile_On reads the switch once: this run's setting is fixed.
  printf("stage timer per present, profiling %s: %.1f ns\n", profile_on ? "on" : "off", StageTimerNs(1000000));
}

static void PresentLogFigure(bool pictures) {
  std::string dir = TempDir();
  setenv(pictures ? "ZORVANE_SCREENSHOT_DIR" : "ZORVANE_PRESENT_LOG",
         pictures ? dir.c_str() : (dir + "/presents.csv").c_str(), 1);
  std::vector<uint32_t> px(256 * 224);
  uint32_t seed = 3;
  for (auto &p : px) p = (seed = seed * 1103515245u + 12345u) | 0xFF000000u;
  int n = pictures ? 200 : 2000;
  double t0 = now_s();
  for (int i = 0; i < n; i++) PresentLog_Frame((const uint8_t *)px.data(), 256 * 4, 256, 224, (uint32_t)i, 1.0);
  double per = (now_s() - t0) / n;
  PresentLog_Close();
  printf("present log per present at 256x224 (%s): %.1f us\n", pictures ? "CSV line and picture" : "CSV line", per * 1e6);
  (void)!system(("rm -rf '" + dir + "'").c_str());
}

// A renderer whose target is memory, and a game whose present hook copies
// its own frame: what DrawPpuFrameWithPerf adds around them is measured.
static uint32_t s_target[256 * 224], s_source[256 * 224];
static void MemBegin(int, int, uint8_t **px, int *pitch) {
  *px = (uint8_t *)s_target;
  *pitch = 256 * 4;
}
static void MemEnd(void) {}
static int CopyPresent(uint32_t *target, int pitch, const uint32_t *, int w, int h, double) {
  for (int y = 0; y < h; y++) memcpy((uint8_t *)target + (size_t)y * pitch, s_source + (size_t)y * w, (size_t)w * 4);
  return 1;
}

static void DrawPresentFigure(const char *what) {
  static GameHost game{};
  game.present = CopyPresent;
  g_game = &game;
  g_snes_width = 256;
  g_snes_height = 224;
  g_renderer_funcs.BeginDraw = MemBegin;
  g_renderer_funcs.EndDraw = MemEnd;
  uint32_t seed = 5;
  for (auto &p : s_source) p = (seed = seed * 1103515245u + 12345u) | 0xFF000000u;
  int n = strstr(what, "picture") ? 200 : 5000;
  // Frames from 1 on: the profile counts from its start frame 1.
  for (int i = 0; i < 10; i++) {
    g_present_frame = 1 + (uint32_t)i;
    DrawPpuFrameWithPerf(true);  // warm up
  }
  double t0 = now_s();
  for (int i = 0; i < n; i++) {
    g_present_frame = 11 + (uint32_t)i;
    DrawPpuFrameWithPerf(true);
  }
  double per = (now_s() - t0) / n;
  PresentLog_Close();
  printf("DrawPpuFrameWithPerf per present at 256x224, %s: %.1f us\n", what, per * 1e6);
}

static void FlashFigures() {
  const int sizes[2][2] = {{256, 224}, {800, 240}};
  for (auto &sz : sizes) {
    int w = sz[0], h = sz[1];
    std::vector<uint32_t> a((size_t)w * h), white((size_t)w * h, 0xFFFFFFFFu), frame((size_t)w * h);
    uint32_t seed = 7;
    for (auto &p : a) p = (seed = seed * 1103515245u + 12345u) & 0xFF3F3F3Fu;
    for (int flashing = 0; flashing < 2; flashing++) {
      ZoveveFlashGuard *g = zoveve_flash_guard_create();
      double total = 0;
      int frames = 300;
      unsigned blended = 0;
      for (int f = 0; f < frames; f++) {
        frame = flashing && (f & 1) ? white : a;  // refilled outside the timed call
        double t0 = now_s();
        blended += (unsigned)zoveve_flash_guard_apply(g, frame.data(), w, h, w * 4);
        total += now_s() - t0;
      }
      zoveve_flash_guard_destroy(g);
      printf("flash limiter %dx%d %s: %.1f us/frame (%u of %d blended)\n", w, h, flashing ? "flashing" : "steady",
             total / frames * 1e6, blended, frames);
    }
  }
}

int main(int argc, char **argv) {
  int mb = argc > 1 ? atoi(argv[1]) : 100;
  if (mb < 1) mb = 1;
  MirrorFigures(mb);
  ReportFigure();
  // Profiling off and on: a child each, since the switch is read once.
  for (int on = 0; on < 2; on++) {
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
      if (on)
        setenv("ZORVANE_HOST_PROFILE", "1", 1);
      else
        unsetenv("ZORVANE_HOST_PROFILE");
      PresentFigures(on != 0);
      fflush(stdout);
      _exit(0);
    }
    waitpid(pid, nullptr, 0);
  }
  // The present log reads its switches once too.
  for (int pictures = 0; pictures < 2; pictures++) {
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
      PresentLogFigure(pictures != 0);
      fflush(stdout);
      _exit(0);
    }
    waitpid(pid, nullptr, 0);
  }
  // Whole presents: a child each, as the switches are read once.
  std::string dir = TempDir();
  const struct {
    const char *what, *profile, *log_dir;
  } kPresents[] = {{"profiling off", nullptr, nullptr},
                   {"profiling on", "1", nullptr},
                   {"profiling off, present log with CSV line and picture", nullptr, dir.c_str()}};
  for (auto &p : kPresents) {
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
      if (p.profile)
        setenv("ZORVANE_HOST_PROFILE", p.profile, 1);
      else
        unsetenv("ZORVANE_HOST_PROFILE");
      if (p.log_dir)
        setenv("ZORVANE_SCREENSHOT_DIR", p.log_dir, 1);
      else
        unsetenv("ZORVANE_SCREENSHOT_DIR");
      unsetenv("ZORVANE_PRESENT_LOG");
      DrawPresentFigure(p.what);
      fflush(stdout);
      _exit(0);
    }
    waitpid(pid, nullptr, 0);
  }
  (void)!system(("rm -rf '" + dir + "'").c_str());
  FlashFigures();
  return 0;
}
