// romrun --runahead-check K: the plain run and the run with K hidden frames,
// side by side from boot, compared after every real frame.
//
// The plain run lives in a child process forked before the machine is made,
// so both start from the same boot. After each frame each side takes a
// rollback block (machine snapshot, game extra, residue), blanks what may
// differ without meaning anything (the output ring outside its window, the
// residue's RAM pointer), draws nothing more, and the child sends its block
// and its frame's picture through a pipe. Then each side drains its output
// ring, as an audio device would consume the frame's samples, so the next
// block's ring window holds exactly the next frame's samples.
//
// With run-ahead the real frame is not drawn; the picture shown after real
// frame f is that of frame f + K, so it is held until the plain run's frame
// f + K arrives. The plain run goes K frames past the last real frame for
// the last pictures shown.
//
// With a script both sides step it around every frame. The picture shown
// after real frame f is a prediction made with f's input on the machine
// after f: it is compared only when frames f + 1 to f + K kept that input
// and the script wrote nothing into work RAM after f's input was taken.
#include "tools/romrun/runahead_check.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/apu.h"
#include "machine/audio_lock.h"
#include "machine/dsp.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "machine/snes_saveload.h"
#include "machine/state_stream.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_audio.h"
#include "runtime/common_rtl_state.h"
#include "runtime/input_script.h"
#include "runtime/snes_runahead.h"

namespace {

enum { kW = 256, kH = 224, kPixels = kW * kH, kMaxReport = 24 };

struct Sample {
  std::vector<uint8_t> block;
  std::vector<uint32_t> picture = std::vector<uint32_t>(kPixels);
  // The frame's input, and whether the script wrote work RAM before or
  // after it (a poke that changed a byte).
  uint32_t input = 0;
  uint8_t poked_before = 0, poked_after = 0;
};

bool take_sample(Sample *s, const uint32_t *picture) {
  s->block.resize(RtlRollbackSnapshotBound());
  size_t n = RtlRollbackSaveToMemory(s->block.data(), s->block.size());
  if (!n) return false;
  s->block.resize(n);
  rtl_rb_block_blank_noise(s->block.data(), n);
  memcpy(s->picture.data(), picture, kPixels * 4);
  // The frame's samples are consumed, as the host's audio device would.
  Dsp *dsp = g_snes->apu ? g_snes->apu->dsp : nullptr;
  if (dsp) {
    RtlApuLock();
    dsp_advance(dsp, dsp_available(dsp));
    RtlApuUnlock();
  }
  return true;
}

bool write_all(int fd, const void *p, size_t n) {
  const uint8_t *b = (const uint8_t *)p;
  while (n) {
    ssize_t w = write(fd, b, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    b += w, n -= (size_t)w;
  }
  return true;
}

bool read_all(int fd, void *p, size_t n) {
  uint8_t *b = (uint8_t *)p;
  while (n) {
    ssize_t r = read(fd, b, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    b += r, n -= (size_t)r;
  }
  return true;
}

bool send_sample(int fd, const Sample &s) {
  uint64_t n = s.block.size();
  uint8_t poked[2] = {s.poked_before, s.poked_after};
  return write_all(fd, &n, 8) && write_all(fd, s.block.data(), n) && write_all(fd, s.picture.data(), kPixels * 4) &&
         write_all(fd, &s.input, 4) && write_all(fd, poked, 2);
}

bool receive_sample(int fd, Sample *s) {
  uint64_t n = 0;
  if (!read_all(fd, &n, 8) || n > (64u << 20)) return false;
  s->block.resize(n);
  uint8_t poked[2];
  if (!read_all(fd, s->block.data(), n) || !read_all(fd, s->picture.data(), kPixels * 4) ||
      !read_all(fd, &s->input, 4) || !read_all(fd, poked, 2))
    return false;
  s->poked_before = poked[0];
  s->poked_after = poked[1];
  return true;
}

// What the plain run's frames got: the picture shown after real frame f is
// compared with the plain run's frame f + K only when frames f + 1 to f + K
// had f's input and no script write came after frame f's input was taken
// (the hidden frames assumed both).
struct FrameInput {
  uint32_t input;
  bool poked_before, poked_after;
};

bool predictable(const std::vector<FrameInput> &in, long after, int k) {
  for (int i = 0; i < k; i++)
    if (in[after + i].poked_after || in[after + i + 1].poked_before || in[after + i + 1].input != in[after].input)
      return false;
  return true;
}

// Name of the part of a rollback block that holds byte `at`, with the
// offset inside that part.
struct BlockMap {
  SnesStateLayout l{};
  size_t body = 0, snap = 0, extra = 0, len = 0;

  explicit BlockMap(const std::vector<uint8_t> &b) : len(b.size()) {
    body = snes_saveload_layout(g_snes, kRtlStateVersion, &l);
    uint32_t e = 0;
    if (len >= (size_t)kRtlRollbackTail) memcpy(&e, b.data() + len - kRtlRollbackTail, 4);
    extra = e;
    snap = len - kRtlRollbackTail - extra;
  }

  void name(size_t at, char *out, size_t size) const {
    size_t h = kRtlStateHeaderSize;
    struct Part {
      size_t at, size;
      const char *name;
    };
    const Part parts[] = {
        {0, h, "snapshot header"},
        {h + l.cpu, kSnesStateCpuSize, "cpu"},
        {h + l.apu, kSnesStateApuSize, "apu"},
        {h + l.apu + kSnesStateApuSize, kSnesStateDspSize, "dsp"},
        {h + l.apu + kSnesStateApuSize + kSnesStateDspSize, kSnesStateSpcSize, "spc"},
        {h + l.dma, kSnesStateDmaSize, "dma"},
        {h + l.ppu, kSnesStatePpuSize, "ppu"},
        {h + l.cart, l.cart_size, "cart"},
        {h + l.beam, l.wram - l.beam, "beam"},
        {h + l.wram, kSnesStateWramSize, "wram"},
        {h + l.wram_port, 4, "wram port"},
        {h + l.latch, l.joypad - l.latch, "joypad latch"},
        {h + l.joypad, l.end - l.joypad, "joypad"},
        {h + l.end, snap - h - l.end, "game block"},
        {snap, extra, "game extra"},
        {snap + extra, 4, "extra length"},
    };
    if (body) {
      for (const Part &p : parts) {
        if (p.size && at >= p.at && at < p.at + p.size) {
          snprintf(out, size, "%s+0x%zX", p.name, at - p.at);
          return;
        }
      }
    }
    size_t residue = len - kRtlResidueSize;
    if (at >= residue) {
      size_t start = 0;
      const char *f = rtl_rb_residue_field(at - residue, &start);
      snprintf(out, size, "residue+0x%04zX (%s+0x%zX)", at - residue, f, at - residue - start);
      return;
    }
    snprintf(out, size, "snapshot+0x%zX", at);
  }
};

// Prints the differing byte runs of the two blocks; returns true when they
// differ.
bool report(long frame, const Sample &plain, const Sample &ahead) {
  bool differ = false;
  if (plain.block.size() != ahead.block.size()) {
    printf("frame %ld: rollback block is %zu bytes plain, %zu with run-ahead\n", frame, plain.block.size(),
           ahead.block.size());
    return true;
  }
  BlockMap map(plain.block);
  int shown = 0;
  size_t runs = 0, bytes = 0;
  const uint8_t *a = plain.block.data(), *b = ahead.block.data();
  for (size_t i = 0; i < plain.block.size();) {
    if (a[i] == b[i]) {
      i++;
      continue;
    }
    size_t j = i;
    while (j < plain.block.size() && a[j] != b[j] && j - i < 16) j++;
    runs++, bytes += j - i;
    if (shown++ < kMaxReport) {
      char where[96];
      map.name(i, where, sizeof where);
      printf("frame %ld: block byte 0x%zX %s:", frame, i, where);
      for (size_t k = i; k < j; k++) printf(" %02X/%02X", a[k], b[k]);
      printf("  (plain/run-ahead)\n");
    }
    i = j;
  }
  if (runs) {
    differ = true;
    printf("frame %ld: %zu differing byte(s) in %zu run(s) of the rollback block\n", frame, bytes, runs);
  }
  return differ;
}

// The plain run's picture of `frame` against the one shown after real frame
// `after`; true when they differ.
bool report_picture(long frame, long after, const std::vector<uint32_t> &plain, const std::vector<uint32_t> &shown) {
  size_t px = 0;
  for (int i = 0; i < kPixels; i++) px += plain[i] != shown[i];
  if (!px) return false;
  if (frame == after) printf("frame %ld: %zu of %d pixels of the frame's picture differ\n", frame, px, kPixels);
  else
    printf("frame %ld: %zu of %d pixels of its picture, shown after real frame %ld, differ\n", frame, px, kPixels,
           after);
  return true;
}

uint32_t s_shown[kPixels];

void capture(void *ctx, int phase) {
  uint32_t *real = (uint32_t *)ctx;
  PpuBeginDrawing(g_ppu, phase == 0 ? real : s_shown, kW * 4, kPpuRenderNew);
  g_rtl_game_info->draw_ppu_frame();
}

}  // namespace

int romrun_runahead_check(const RomrunCheck &c) {
  fflush(stdout);
  fflush(stderr);
  int fds[2];
  if (pipe(fds) != 0) {
    fprintf(stderr, "[romrun] cannot make a pipe: %s\n", strerror(errno));
    return 1;
  }
  pid_t child = fork();
  if (child < 0) {
    fprintf(stderr, "[romrun] cannot fork: %s\n", strerror(errno));
    return 1;
  }
  bool plain = child == 0;
  std::vector<uint32_t> real(kPixels);
  if (plain) {
    close(fds[0]);
    signal(SIGPIPE, SIG_DFL);
    // The parent boots the same ROM and says everything once; the plain
    // run's own messages would only repeat it.
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
      close(null);
    }
  } else {
    close(fds[1]);
    signal(SIGPIPE, SIG_IGN);
  }
  if (!c.boot()) {
    if (plain) _exit(1);
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return 1;
  }
  RtlEnableExtendedFrameTiming();
  if (!plain) {
    snes_runahead_set_capture(capture, real.data());
    snes_runahead_set_frames(c.k);
    // Each copy of only the marked pages is checked against a whole copy.
    state_stream_check_pages(true);
  }
  // ROMRUN_CHECK_POKE=FRAME:ADDR (hex work-RAM address) flips one work-RAM
  // byte of the run-ahead side after that real frame: a divergence on
  // purpose, to see the check find it.
  long poke_frame = -1;
  unsigned long poke_addr = 0;
  if (const char *p = getenv("ROMRUN_CHECK_POKE")) {
    char *end = nullptr;
    poke_frame = strtol(p, &end, 10);
    if (end == p || *end != ':' || poke_frame < 0) poke_frame = -1;
    else poke_addr = strtoul(end + 1, nullptr, 16) & 0x1FFFF;
  }
  Sample mine, theirs;
  // The pictures shown after the last K + 1 real frames.
  std::vector<std::vector<uint32_t>> shown(c.k + 1, std::vector<uint32_t>(kPixels));
  long first = -1;
  bool broken = false;
  const long plain_frames = c.frames + c.k;
  std::vector<FrameInput> inputs;
  std::vector<uint8_t> before(c.script ? kRtlWramSize : 0);
  // The script's step, and whether it changed work RAM.
  auto step = [&](bool after_frame, uint32_t *input) {
    if (!c.script) return false;
    memcpy(before.data(), g_ram, kRtlWramSize);
    if (after_frame)
      ScriptAfterFrame(c.script, g_ram);
    else
      *input = ScriptBeforeFrame(c.script, g_ram, nullptr);
    return memcmp(before.data(), g_ram, kRtlWramSize) != 0;
  };
  for (long f = 0; f < (plain ? plain_frames : c.frames); f++) {
    uint32_t input = 0;
    mine.poked_before = step(false, &input);
    mine.input = input;
    bool ahead = !plain && snes_runahead_run_frame(input);
    if (!ahead) {
      RtlRunFrame(input);
      capture(real.data(), 0);
    }
    mine.poked_after = step(true, nullptr);
    if (!plain && f == poke_frame) {
      g_snes->wram[poke_addr] ^= 0xFF;
      snes_mark_wram(g_snes, (uint32_t)poke_addr);
    }
    if (!take_sample(&mine, ahead ? s_shown : real.data())) {
      fprintf(stderr, "[romrun] frame %ld: no rollback block could be taken\n", f);
      broken = true;
      break;
    }
    if (plain) {
      if (!send_sample(fds[1], mine)) _exit(1);
      continue;
    }
    shown[f % (c.k + 1)] = mine.picture;
    if (snes_runahead_frames() != c.k) {
      fprintf(stderr, "[romrun] frame %ld: run-ahead switched itself off\n", f);
      broken = true;
      break;
    }
    if (!receive_sample(fds[0], &theirs)) {
      fprintf(stderr, "[romrun] frame %ld: the plain run stopped\n", f);
      broken = true;
      break;
    }
    inputs.push_back({theirs.input, theirs.poked_before != 0, theirs.poked_after != 0});
    bool differ = report(f, theirs, mine);
    if (theirs.input != mine.input || theirs.poked_before != mine.poked_before || theirs.poked_after != mine.poked_after) {
      printf("frame %ld: the script gave the two runs different inputs or writes\n", f);
      differ = true;
    }
    if (f >= c.k && predictable(inputs, f - c.k, c.k) &&
        report_picture(f, f - c.k, theirs.picture, shown[(f - c.k) % (c.k + 1)]))
      differ = true;
    if (differ) {
      first = f;
      break;
    }
  }
  // The pictures shown after the last K real frames.
  for (long g = c.frames; !plain && !broken && first < 0 && g < plain_frames; g++) {
    if (!receive_sample(fds[0], &theirs)) {
      fprintf(stderr, "[romrun] frame %ld: the plain run stopped\n", g);
      broken = true;
      break;
    }
    inputs.push_back({theirs.input, theirs.poked_before != 0, theirs.poked_after != 0});
    long after = g - c.k;
    if (after >= 0 && predictable(inputs, after, c.k) &&
        report_picture(g, after, theirs.picture, shown[after % (c.k + 1)]))
      first = g;
  }
  PpuBeginDrawing(g_ppu, nullptr, 0, kPpuRenderNew);
  if (plain) {
    close(fds[1]);
    _exit(broken ? 1 : 0);
  }
  close(fds[0]);  // a child still sending ends on the broken pipe
  int status = 0;
  waitpid(child, &status, 0);
  SnesRunaheadStats st = snes_runahead_stats();
  fprintf(stderr, "[romrun] run-ahead passes: %llu whole, %llu showing a kept hidden frame as the real one\n",
          (unsigned long long)st.full_passes, (unsigned long long)st.kept_frames);
  uint64_t copied = 0, skipped = 0, unmarked = state_stream_page_mismatches();
  state_stream_page_counts(&copied, &skipped);
  state_stream_check_pages(false);
  fprintf(stderr, "[romrun] snapshot pages: %llu copied, %llu left as they were, %llu changed without a mark\n",
          (unsigned long long)copied, (unsigned long long)skipped, (unsigned long long)unmarked);
  if (unmarked) broken = true;
  snes_runahead_set_capture(nullptr, nullptr);
  snes_runahead_set_frames(0);
  snes_runahead_shutdown();
  if (broken) return 1;
  if (first < 0) printf("runahead-check k=%d frames=%ld first_difference=none\n", c.k, c.frames);
  else printf("runahead-check k=%d frames=%ld first_difference=%ld\n", c.k, c.frames, first);
  return first < 0 ? 0 : 3;
}
