// Cost of one shown frame with run-ahead of 1 to 4 frames against a plain
// frame, on the project's input-reacting test ROM run by the real runtime
// (RtlRunFrame with the game frame driver: a frame of CPU work on WRAM and
// the audio unit's share; one picture drawn per shown frame and one more for
// the real frame under run-ahead, as the host does). Also counts the
// allocations made once the run-ahead block exists, and the residue's size.
// Each figure comes as wall time and as the thread's CPU time; on a loaded
// machine the CPU time is the steadier one.
//
// Three inputs: held (the same word every frame), a new word every 8 frames,
// and a new word every frame. Run-ahead keeps its hidden frames for the next
// pass when the input stays, so the first is its best case and the last its
// worst. After every shown frame the output ring is drained, as the host's
// audio device consumes the samples.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/state/bench_common.h"
#include "game/game_rtl.h"
#include "host/util.h"
#include "machine/apu.h"
#include "machine/audio_lock.h"
#include "machine/dsp.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "runtime/common_rtl.h"
#include "runtime/snes_runahead.h"

static const RtlGameInfo kGame = GameRtlInfo("stateinput");
static uint32_t s_pixels[256 * 240];

static void draw_lines() {
  PpuBeginDrawing(g_ppu, s_pixels, 256 * 4, 1);
  GameDrawPpuFrame();
}
static void rig_run_frame(uint32_t input) { RtlRunFrame(input | 1u << 30); }

static void capture(void *, int) { draw_lines(); }

static void drain_audio() {
  Dsp *dsp = g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr;
  if (!dsp) return;
  RtlApuLock();
  dsp_advance(dsp, dsp_available(dsp));
  RtlApuUnlock();
}

static double cpu_us() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

int main(int argc, char **argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 600;
  // A second argument picks one input by its frames per word (0 held, 8, 1).
  int only = argc > 2 ? atoi(argv[2]) : -1;
  size_t len = 0;
  uint8_t *rom = ReadWholeFile(ZORVANE_TEST_ROM_DIR "/state_input.sfc", &len);
  RtlRegisterGame(&kGame);
  if (!rom || !SnesInit(rom, (int32_t)len)) {
    fprintf(stderr, "[runahead_bench] state_input.sfc did not load\n");
    return 1;
  }
  free(rom);
  GameSessionReset();
  snes_runahead_set_capture(capture, nullptr);
  for (int i = 0; i < 60; i++) rig_run_frame((uint32_t)i);  // warm up
  fprintf(stderr, "[runahead_bench] %d frames per configuration and round\n", frames);

  // Frames of each configuration in interleaved rounds; the fastest round
  // counts, so other load on the machine does not skew the ratios.
  struct Input {
    const char *name;
    int every;  // frames per input word; 0: held
  };
  const Input kInputs[] = {{"input held", 0}, {"input every 8 frames", 8}, {"input every frame", 1}};
  const int kRounds = 7;
  int rc = 0;
  long total = 0;
  uint32_t word = 0;
  for (const Input &in : kInputs) {
    if (only >= 0 && in.every != only) continue;
    double best[5], best_cpu[5];
    long allocs[5] = {};
    uint64_t kept[5] = {}, passes[5] = {};
    for (double &b : best) b = 1e30;
    for (double &b : best_cpu) b = 1e30;
    for (int round = 0; round < kRounds; round++) {
      for (int k = 0; k <= 4; k++) {
        snes_runahead_set_frames(k);
        if (k) snes_runahead_run_frame(word);  // sizes the blocks once
        SnesRunaheadStats s0 = snes_runahead_stats();
        long a0 = s_allocs;
        double t0 = now_us(), c0 = cpu_us();
        for (int i = 0; i < frames; i++) {
          if (in.every && i % in.every == 0) word++;
          uint32_t input = word & 0xFFF;
          if (!snes_runahead_run_frame(input | 1u << 30)) {
            rig_run_frame(input);
            draw_lines();
          }
          drain_audio();
        }
        double per = (now_us() - t0) / frames, per_cpu = (cpu_us() - c0) / frames;
        SnesRunaheadStats s1 = snes_runahead_stats();
        kept[k] += s1.kept_frames - s0.kept_frames;
        passes[k] += s1.full_passes - s0.full_passes + s1.kept_frames - s0.kept_frames;
        if (round) allocs[k] += s_allocs - a0;
        if (per < best[k]) best[k] = per;
        if (per_cpu < best_cpu[k]) best_cpu[k] = per_cpu;
        if (snes_runahead_frames() != k) rc = 1;
      }
    }
    snes_runahead_set_frames(0);
    printf("[runahead_bench] %s: plain frame: %.1f us (CPU time %.1f us)\n", in.name, best[0], best_cpu[0]);
    for (int k = 1; k <= 4; k++)
      printf("[runahead_bench] %s: run-ahead %d: %.1f us per shown frame, %.2fx plain (CPU time %.1f us, %.2fx); "
             "kept frame shown in %.0f%% of passes\n",
             in.name, k, best[k], best[k] / best[0], best_cpu[k], best_cpu[k] / best_cpu[0],
             passes[k] ? 100.0 * (double)kept[k] / (double)passes[k] : 0.0);
    for (long a : allocs) total += a;
  }
  printf("[runahead_bench] allocations after the first round: %ld\n", total);
  printf("[runahead_bench] execution residue: %d bytes; rollback block bound: %zu bytes\n", (int)kRtlResidueSize,
         RtlRollbackSnapshotBound());
  snes_runahead_shutdown();
  return rc;
}
