// Four-times present figures:
//  1. HiresPresentFill alone, ms per 256x224 and 384x224 picture, with every
//     row carrying four-times pixels and with none (pure 4 x 4 repeats).
//  2. The program on the public mode-7 ROM (StarWars, mode 7 on every
//     measured frame), unpaced, its per-stage profile read back: ms per
//     present (surface, compose, upload and present) with the SDL renderer
//     and with OpenGL, with EnhancedMode7 on (1024x896) and off (256x224).
//     Needs a display for OpenGL (Mesa's llvmpipe under Xvfb); without one
//     only the SDL renderer is measured, on the offscreen driver.
//
//   bench_hires_present [frames]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/hires_present.h"

namespace {

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void FillFigures() {
  std::vector<uint32_t> frame(384 * 224), hires(kHiresPixels), target((size_t)1536 * 896);
  for (size_t i = 0; i < frame.size(); i++) frame[i] = (uint32_t)(i * 2654435761u) & 0xFFFFFF;
  for (size_t i = 0; i < hires.size(); i++) hires[i] = (uint32_t)(i * 40503u) & 0xFFFFFF;
  uint8_t all[240], none[240] = {};
  memset(all, 1, sizeof(all));
  for (int w : {256, 384}) {
    for (const uint8_t *flags : {(const uint8_t *)all, (const uint8_t *)none}) {
      HiresPresentSource s = {frame.data(), w, frame.data(), w, hires.data(), flags, w, 224};
      double best = 1e9;
      for (int rep = 0; rep < 7; rep++) {
        double t0 = NowMs();
        for (int i = 0; i < 20; i++) HiresPresentFill((uint8_t *)target.data(), 4 * w * 4, s);
        best = std::min(best, (NowMs() - t0) / 20);
      }
      printf("layout %dx224 -> %dx896, %s: %.3f ms\n", w, 4 * w, flags == all ? "every row four-times" : "4x4 repeats",
             best);
    }
  }
}

struct Stages {
  double surface = 0, compose = 0, present = 0;
  unsigned count = 0;
  int width = 0, height = 0;
};

// Runs the program in a scratch folder and reads its profile lines.
bool RunProgram(const std::string &driver, const std::string &method, int enhanced, int frames, Stages *st) {
  char tmpl[] = "/tmp/zorvane_hires_bench_XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  std::string dir = tmpl;
  std::string cfg = "[General]\nDisableFrameDelay = 1\n[Graphics]\nNewRenderer = 1\nVSync = 0\nOutputMethod = " +
                    method + "\nEnhancedMode7 = " + std::to_string(enhanced) + "\n[Sound]\nEnableAudio = 0\n";
  std::string cmd = "mkdir -p '" + dir + "/bin' && cp '" ZORVANE_BINARY_DIR "/bin/myrrak-zoveve' '" + dir +
                    "/bin/' && printf '%s' '" + cfg + "' > '" + dir + "/bin/config.ini'";
  if (system(cmd.c_str()) != 0) return false;
  std::string run = "cd '" + dir + "' && " + (driver == "offscreen" ? "env -u DISPLAY " : "env ") +
                    "SDL_VIDEODRIVER=" + driver + " SDL_AUDIO_DRIVER=dummy ZORVANE_HOST_PROFILE=1 " +
                    "ZORVANE_HOST_PROFILE_START_FRAME=200 ZORVANE_RUN_FRAMES=" + std::to_string(frames) +
                    " ZORVANE_SCREENSHOT=s.ppm ZORVANE_SCREENSHOT_FRAME=" + std::to_string(frames) +
                    " bin/myrrak-zoveve --no-launcher '" ZORVANE_SHARED_TESTROMS
                    "/PPU/Mode7/StarWars/StarWars.sfc' 2>&1";
  FILE *p = popen(run.c_str(), "r");
  if (!p) return false;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    char stage[64];
    unsigned n = 0;
    double total = 0, mean = 0;
    if (sscanf(line, "video profile: stage=%63s count=%u total_ms=%lf mean_ms=%lf", stage, &n, &total, &mean) == 4) {
      if (!strcmp(stage, "surface-acquire")) st->surface = mean;
      if (!strcmp(stage, "compose")) st->compose = mean, st->count = n;
      if (!strcmp(stage, "upload-present")) st->present = mean;
    }
  }
  int rc = pclose(p);
  FILE *f = fopen((dir + "/bin/s.ppm").c_str(), "rb");
  if (f) {
    if (fscanf(f, "P6 %d %d", &st->width, &st->height) != 2) st->width = st->height = 0;
    fclose(f);
  }
  (void)!system(("rm -rf '" + dir + "'").c_str());
  return rc == 0 && st->count > 0;
}

}  // namespace

int main(int argc, char **argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 800;
  if (frames < 260) frames = 260;
  FillFigures();
  struct stat sb;
  if (stat(ZORVANE_SHARED_TESTROMS "/PPU/Mode7/StarWars/StarWars.sfc", &sb) != 0) {
    printf("public test ROMs not found: program figures not measured\n");
    return 0;
  }
  const bool display = getenv("DISPLAY") && *getenv("DISPLAY");
  struct Case {
    const char *driver, *method, *name;
  };
  std::vector<Case> cases;
  cases.push_back({display ? "x11" : "offscreen", "SDL", "SDL renderer"});
  if (display) cases.push_back({"x11", "OpenGL", "OpenGL"});
  for (const Case &c : cases) {
    for (int enhanced : {1, 0}) {
      Stages st;
      if (!RunProgram(c.driver, c.method, enhanced, frames, &st)) {
        printf("%s: the program did not run\n", c.name);
        continue;
      }
      printf("%s (%s), %dx%d: %.3f ms per present (surface %.3f, compose %.3f, upload and present %.3f) over %u "
             "presents\n",
             c.name, c.driver, st.width, st.height, st.surface + st.compose + st.present, st.surface, st.compose,
             st.present, st.count);
    }
  }
  return 0;
}
