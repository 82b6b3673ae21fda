// Whole-program benchmark: the desktop host with rendering (SDL renderer,
// offscreen video unless a display is set) and audio (dummy driver) on,
// on a test ROM.
//   unpaced: DisableFrameDelay = 1, emulated frames per second, through
//            the SDL renderer and through SDL's software renderer;
//   paced:   frame-to-frame time p50 / p99 and its distance from 16.64 ms.
// Each mode runs in a child process of its own (the host owns process-wide
// state such as SDL and the configuration).
//   bench_host [rom] [frames]
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/game_rtl.h"
#include "host/host_main.h"
#include "runtime/common_rtl.h"

static std::vector<double> s_times;

static void AfterFrame(const HostFrameReport *r) { s_times.push_back(r->seconds_since_start); }

static const RtlGameInfo kInfo = GameRtlInfo("bench");

static double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = (size_t)std::min<double>(v.size() - 1, floor(p * (double)(v.size() - 1) + 0.5));
  return v[i];
}

static int Child(bool paced, const char *output, const char *rom, int frames) {
  char dir[] = "/tmp/zorvane_bench_host_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string cfg = std::string(dir) + "/config.ini";
  FILE *f = fopen(cfg.c_str(), "w");
  if (!f) return 1;
  fprintf(f, "[General]\nDisableFrameDelay = %d\n[Graphics]\nOutputMethod = %s\n[Sound]\nEnableAudio = 1\nAudioFreq = 48000\n",
          paced ? 0 : 1, output);
  fclose(f);
  if (chdir(dir) != 0) return 1;
  if (!getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIO_DRIVER", "dummy", 0);
  setenv("ZORVANE_RUN_FRAMES", std::to_string(frames).c_str(), 1);
  GameHost host = {};
  host.display_name = "bench";
  host.window_title = "bench";
  host.game_info = &kInfo;
  host.widescreen = 1;
  host.after_run_frame = AfterFrame;
  s_times.reserve((size_t)frames);
  std::string romarg = rom;
  char *argv[] = {(char *)"bench_host", (char *)"--config", cfg.data(), (char *)"--no-launcher", romarg.data(), NULL};
  // The host's own messages go to a log in the scratch folder.
  if (!freopen("host.log", "w", stderr)) return 1;
  FILE *out = fdopen(dup(1), "w");
  if (!freopen("host.log", "a", stdout)) return 1;
  int rc = zorvane_desktop_main(&host, 5, argv);
  if (rc != 0 || s_times.size() < 2) {
    fprintf(out, "host exited with %d after %zu frames (log in %s/host.log)\n", rc, s_times.size(), dir);
    return 1;
  }
  // Skip the first frames (start-up, audio device warm-up).
  size_t skip = s_times.size() > 120 ? 60 : 0;
  std::vector<double> dt;
  for (size_t i = skip + 1; i < s_times.size(); i++) dt.push_back((s_times[i] - s_times[i - 1]) * 1000.0);
  double span = s_times.back() - s_times[skip];
  if (!paced) {
    fprintf(out, "unpaced (%s): %zu frames in %.3f s = %.1f frames/s (mean %.3f ms/frame)\n", output, dt.size(), span,
            (double)dt.size() / span, span * 1000.0 / (double)dt.size());
  } else {
    std::vector<double> dev;
    for (double d : dt) dev.push_back(fabs(d - 16.64));
    fprintf(out, "paced (%s): frame time p50 %.3f ms, p99 %.3f ms; |frame time - 16.64 ms| p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", output,
            Percentile(dt, 0.5), Percentile(dt, 0.99), Percentile(dev, 0.5), Percentile(dev, 0.99),
            Percentile(dev, 1.0));
  }
  fflush(out);
  std::string rm = std::string("rm -rf '") + dir + "'";
  (void)!system(rm.c_str());
  return 0;
}

int main(int argc, char **argv) {
  if (argc >= 6 && !strcmp(argv[1], "--child")) return Child(!strcmp(argv[2], "paced"), argv[3], argv[4], atoi(argv[5]));
  std::string rom = argc > 1 ? argv[1] : ZORVANE_SHARED_TESTROMS "/PPU/Mode7/StarWars/StarWars.sfc";
  int frames = argc > 2 ? atoi(argv[2]) : 1200;
  if (access(rom.c_str(), R_OK) != 0) {
    fprintf(stderr, "bench_host: ROM %s not found (pass a ROM path)\n", rom.c_str());
    return 1;
  }
  printf("bench_host: %s, %d frames per mode\n", rom.c_str(), frames);
  fflush(stdout);
  int status = 0;
  // The SDL renderer (hardware or Mesa GL behind SDL) and SDL's software
  // renderer, which shows the cost of the program without the GL stack.
  const char *runs[][2] = {{"unpaced", "SDL"}, {"unpaced", "SDL-Software"}, {"paced", "SDL"}};
  for (auto &r : runs) {
    std::string cmd = "'" + std::string(argv[0]) + "' --child " + r[0] + " " + r[1] + " '" + rom + "' " +
                      std::to_string(strcmp(r[0], "paced") ? frames * 4 : frames);
    status |= system(cmd.c_str());
  }
  return status ? 1 : 0;
}
