// romrun: a headless runner for ROMs.
//
//   romrun [--frames N] [--screenshot FILE.png] [--dump-wram FILE]
//          [--state-trace FILE] [--no-idle-skip] [--wav FILE]
//          [--runahead-check K] [--load-state FILE] [--save-state FILE]
//          [--per-pixel] [--hires-mode7] [--script FILE] [--watch ADDR]...
//          [--residue FILE] ROM
//
// Runs N frames (default 600) through the game's frame driver, drawing every
// frame into an off-screen buffer, with no window and no audio device. The
// last line of standard output is always
//   frames=N fps=F wram_crc32=XXXXXXXX
// (fps: emulated frames per second of wall time). A ROM that cannot be
// loaded ends the run with a non-zero status and the loader's message.
//
// With --wav, each frame's audio is rendered at 48000 Hz through the output
// renderer into a 16-bit stereo WAV file (800 device frames per emulated
// frame; the first frames are silent while the ring fills to the
// renderer's target level, as the desktop host primes its device, so the
// steering ratio stays at 1 and pitches come out exact).
//
// With --runahead-check K, the ROM runs N frames plain and with K hidden
// frames of run-ahead side by side from boot, and the two are compared after
// every real frame (runahead_check.h); the other outputs are not written.
// --script steps the same input script on both sides (without it the input
// is 0 throughout).
//
// --load-state loads a save state (a slot file) before the first frame; a
// refused state ends the run with status 1 after the loader's message.
// --save-state writes one after the last frame. --residue writes the bridge's
// execution residue after it (the bytes a rollback restores besides the
// machine: bus bookings, epochs, the dynamic-value notes).
//
// --script FILE steps an input script (the desktop program's format: press,
// wait, poke, pokefor, forcepoke; loadstate is refused, there are no slots)
// around every frame. --watch ADDR (a hex work-RAM offset, repeatable)
// prints "watch,<frame>,<addr>,<value>" after each frame in which the 16-bit
// word there changed (frame in decimal, address and value as four upper-case
// hex digits).
//
// Options live in one table; adding one is adding a row.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "coproc/coproc.h"
#include "game/game_rtl.h"
#include "host/crc32.h"
#include "host/hires_present.h"
#include "host/util.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_audio.h"
#include "runtime/common_rtl_state.h"
#include "machine/apu.h"
#include "machine/audio_lock.h"
#include "machine/cart.h"
#include "machine/dsp.h"
#include "runtime/cpu_state.h"
#include "runtime/input_script.h"
#include "runtime/interp816.h"
#include "runtime/interp_bridge.h"
#include "runtime/snes_runahead.h"
#include "tools/romrun/runahead_check.h"

namespace {

struct Options {
  long frames = 600;
  const char *screenshot = nullptr;
  const char *dump_wram = nullptr;
  const char *state_trace = nullptr;
  const char *picture_trace = nullptr;
  bool no_idle_skip = false;
  const char *wav = nullptr;
  int runahead_check = -1;
  const char *load_state = nullptr;
  const char *save_state = nullptr;
  const char *residue = nullptr;
  bool per_pixel = false;
  bool hires_mode7 = false;
  const char *script = nullptr;
  std::vector<uint32_t> watch;
  const char *rom = nullptr;
};

typedef bool OptionApply(Options *o, const char *value);

struct OptionSpec {
  const char *name;
  const char *value_name;  // null: a switch without a value
  OptionApply *apply;
  const char *help;
};

bool opt_frames(Options *o, const char *v) {
  char *end;
  errno = 0;
  long n = strtol(v, &end, 10);
  if (errno || *end || n < 0) return false;
  o->frames = n;
  return true;
}
bool opt_screenshot(Options *o, const char *v) { return (o->screenshot = v) != nullptr; }
bool opt_dump_wram(Options *o, const char *v) { return (o->dump_wram = v) != nullptr; }
bool opt_state_trace(Options *o, const char *v) { return (o->state_trace = v) != nullptr; }
bool opt_picture_trace(Options *o, const char *v) { return (o->picture_trace = v) != nullptr; }
bool opt_no_idle_skip(Options *o, const char *) { return o->no_idle_skip = true; }
bool opt_wav(Options *o, const char *v) { return (o->wav = v) != nullptr; }
bool opt_runahead_check(Options *o, const char *v) {
  char *end;
  errno = 0;
  long n = strtol(v, &end, 10);
  if (errno || *end || n < 0 || n > kSnesRunaheadMaxFrames) return false;
  o->runahead_check = (int)n;
  return true;
}
bool opt_load_state(Options *o, const char *v) { return (o->load_state = v) != nullptr; }
bool opt_save_state(Options *o, const char *v) { return (o->save_state = v) != nullptr; }
bool opt_residue(Options *o, const char *v) { return (o->residue = v) != nullptr; }
bool opt_per_pixel(Options *o, const char *) { return o->per_pixel = true; }
bool opt_hires_mode7(Options *o, const char *) { return o->hires_mode7 = true; }
bool opt_script(Options *o, const char *v) { return (o->script = v) != nullptr; }
// A word of work RAM: offsets 0 to 1FFFE.
bool opt_watch(Options *o, const char *v) {
  char *end;
  errno = 0;
  unsigned long a = strtoul(v, &end, 16);
  if (errno || *end || !*v || v[0] == '-' || a > 0x1FFFE) return false;
  // The same word named twice is watched once.
  for (uint32_t w : o->watch)
    if (w == a) return true;
  o->watch.push_back((uint32_t)a);
  return true;
}

const OptionSpec kOptions[] = {
    {"--frames", "N", opt_frames, "frames to run (default 600)"},
    {"--screenshot", "FILE.png", opt_screenshot, "write the last frame's picture (256x224; see --hires-mode7)"},
    {"--dump-wram", "FILE", opt_dump_wram, "write the 128 KiB work RAM at the end"},
    {"--state-trace", "FILE", opt_state_trace, "write one state line per frame"},
    {"--picture-trace", "FILE", opt_picture_trace, "write the CRC-32 of every frame's picture, one line a frame"},
    {"--no-idle-skip", nullptr, opt_no_idle_skip, "run idle loops to the frame deadline"},
    {"--wav", "FILE", opt_wav, "write the frames' audio at 48000 Hz as a WAV file"},
    {"--runahead-check", "K", opt_runahead_check, "compare the plain run with run-ahead K (0-4) frame by frame"},
    {"--load-state", "FILE", opt_load_state, "load a save state before the first frame"},
    {"--save-state", "FILE", opt_save_state, "write a save state after the last frame"},
    {"--residue", "FILE", opt_residue, "write the bridge's execution residue after the last frame"},
    {"--per-pixel", nullptr, opt_per_pixel, "draw with the per-pixel renderer instead of the line buffers"},
    {"--hires-mode7", nullptr, opt_hires_mode7,
     "draw mode 7 at four times: the screenshot is 1024x896 when the last frame shows mode 7"},
    {"--script", "FILE", opt_script, "step an input script around every frame"},
    {"--watch", "ADDR", opt_watch, "print a line when the work-RAM word at ADDR (hex) changes"},
};

void usage(void) {
  fprintf(stderr, "usage: romrun");
  for (const OptionSpec &s : kOptions) fprintf(stderr, s.value_name ? " [%s %s]" : " [%s]", s.name, s.value_name);
  fprintf(stderr, " ROM\n");
  for (const OptionSpec &s : kOptions) fprintf(stderr, "  %-17s %s\n", s.name, s.help);
}

bool parse(int argc, char **argv, Options *o) {
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (a[0] != '-' || !a[1]) {
      if (o->rom) {
        fprintf(stderr, "[romrun] more than one ROM given: %s\n", a);
        return false;
      }
      o->rom = a;
      continue;
    }
    const OptionSpec *spec = nullptr;
    for (const OptionSpec &s : kOptions)
      if (!strcmp(a, s.name)) spec = &s;
    if (!spec) {
      fprintf(stderr, "[romrun] unknown option %s\n", a);
      return false;
    }
    const char *value = nullptr;
    if (spec->value_name) {
      if (i + 1 >= argc) {
        fprintf(stderr, "[romrun] %s needs %s\n", a, spec->value_name);
        return false;
      }
      value = argv[++i];
    }
    if (!spec->apply(o, value)) {
      fprintf(stderr, "[romrun] bad value for %s: %s\n", a, value ? value : "");
      return false;
    }
  }
  if (!o->rom) {
    fprintf(stderr, "[romrun] no ROM given\n");
    return false;
  }
  return true;
}

// Far above any cartridge; the loader refuses what it cannot map.
constexpr size_t kRomFileLimit = 64u << 20;

// Reads a regular file only: a FIFO or a device would block or never end.
bool read_file(const char *path, std::vector<uint8_t> *out) {
  char why[128] = "";
  size_t len = 0;
  uint8_t *data = ReadRegularFile(path, kRomFileLimit, &len, why, sizeof why);
  if (!data) {
    fprintf(stderr, "[romrun] cannot open %s: %s\n", path, why);
    return false;
  }
  out->assign(data, data + len);
  free(data);
  return true;
}

bool write_file(const char *path, const void *data, size_t size) {
  FILE *f = fopen(path, "wb");
  if (!f) {
    fprintf(stderr, "[romrun] cannot create %s: %s\n", path, strerror(errno));
    return false;
  }
  bool ok = fwrite(data, 1, size, f) == size;
  ok = (fclose(f) == 0) && ok;
  if (!ok) fprintf(stderr, "[romrun] cannot write %s\n", path);
  return ok;
}

const RtlGameInfo kRomrunGame = GameRtlInfo("romrun");

// The ROM image and options of the run, for the check's boot.
std::vector<uint8_t> s_rom;
Options s_opts;

bool boot_machine(void) {
  RtlRegisterGame(&kRomrunGame);
  cart_set_rom_path(s_opts.rom);
  if (!SnesInit(s_rom.data(), (int32_t)s_rom.size())) {
    fprintf(stderr, "[romrun] %s: the ROM was not accepted\n", s_opts.rom);
    return false;
  }
  if (s_opts.no_idle_skip) interp_bridge_set_idle_detection(0);
  return true;
}

enum { kFrameW = 256, kFrameH = 224 };
uint32_t s_frame[kFrameW * kFrameH];

bool write_png(const char *path, const uint32_t *pixels, int w, int h) {
  std::vector<uint8_t> rgb((size_t)w * h * 3);
  for (size_t i = 0; i < (size_t)w * h; i++) {
    uint32_t p = pixels[i];
    rgb[i * 3 + 0] = (uint8_t)(p >> 16);
    rgb[i * 3 + 1] = (uint8_t)(p >> 8);
    rgb[i * 3 + 2] = (uint8_t)p;
  }
  if (!stbi_write_png(path, w, h, 3, rgb.data(), w * 3)) {
    fprintf(stderr, "[romrun] cannot write %s\n", path);
    return false;
  }
  return true;
}

// The --wav output: a WAV header with the sizes filled in at the end.
struct WavOut {
  FILE *f = nullptr;
  uint32_t frames = 0;
  bool ok = true;
  enum { kRate = 48000, kBlock = 800 };  // 534 source frames at 32040 Hz
  std::vector<int16_t> block = std::vector<int16_t>(2 * kBlock);

  static void le32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8), p[2] = (uint8_t)(v >> 16), p[3] = (uint8_t)(v >> 24);
  }
  static void header(uint8_t h[44], uint32_t data) {
    memcpy(h, "RIFF", 4), le32(h + 4, 36 + data), memcpy(h + 8, "WAVEfmt ", 8), le32(h + 16, 16);
    h[20] = 1, h[21] = 0, h[22] = 2, h[23] = 0;  // PCM, 2 channels
    le32(h + 24, kRate), le32(h + 28, kRate * 4);
    h[32] = 4, h[33] = 0, h[34] = 16, h[35] = 0;
    memcpy(h + 36, "data", 4), le32(h + 40, data);
  }
  bool open(const char *path) {
    f = fopen(path, "wb");
    if (!f) {
      fprintf(stderr, "[romrun] cannot create %s: %s\n", path, strerror(errno));
      return false;
    }
    uint8_t h[44];
    header(h, 0);
    ok = fwrite(h, 1, 44, f) == 44;
    RtlSetAudioOutputRate(kRate);
    RtlRenderAudioResetState();
    return true;
  }
  // After each frame: silence until the ring holds the renderer's target
  // fill (trimmed to it once, dropping under 534 frames at the very start),
  // then one rendered block.
  bool primed = false;
  void frame() {
    Dsp *dsp = g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr;
    if (!primed && dsp && dsp_available(dsp) >= 2136) {
      RtlApuLock();
      dsp_trimSamples(dsp, 2136);
      RtlApuUnlock();
      primed = true;
    }
    if (primed) RtlRenderAudio(block.data(), kBlock, 2);
    else std::fill(block.begin(), block.end(), 0);
    // Samples go out little-endian whatever the host order is.
    std::vector<uint8_t> bytes(block.size() * 2);
    for (size_t i = 0; i < block.size(); i++)
      bytes[2 * i] = (uint8_t)block[i], bytes[2 * i + 1] = (uint8_t)((uint16_t)block[i] >> 8);
    ok = ok && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    frames += kBlock;
  }
  bool close(const char *path) {
    uint8_t h[44];
    header(h, frames * 4);
    ok = ok && fseek(f, 0, SEEK_SET) == 0 && fwrite(h, 1, 44, f) == 44;
    ok = (fclose(f) == 0) && ok;
    if (!ok) fprintf(stderr, "[romrun] cannot write %s\n", path);
    else fprintf(stderr, "[romrun] wrote %u frames of 48000 Hz audio to %s\n", frames, path);
    return ok;
  }
};

}  // namespace

int main(int argc, char **argv) {
  Options o;
  if (!parse(argc, argv, &o)) {
    usage();
    return 2;
  }
  std::vector<uint8_t> rom;
  if (!read_file(o.rom, &rom)) return 1;
  if (rom.empty()) {
    fprintf(stderr, "[romrun] %s is empty\n", o.rom);
    return 1;
  }
  coproc_install();
  if (o.runahead_check >= 0) {
    s_rom = rom;
    s_opts = o;
    InputScript script;
    if (o.script && !LoadScript(&script, o.script)) return 1;
    return romrun_runahead_check(RomrunCheck{o.runahead_check, o.frames, boot_machine, o.script ? &script : nullptr});
  }
  FILE *trace = nullptr;
  if (o.state_trace) {
    trace = fopen(o.state_trace, "w");
    if (!trace) {
      fprintf(stderr, "[romrun] cannot create %s: %s\n", o.state_trace, strerror(errno));
      return 1;
    }
  }
  FILE *pictures = nullptr;
  if (o.picture_trace) {
    pictures = fopen(o.picture_trace, "w");
    if (!pictures) {
      fprintf(stderr, "[romrun] cannot create %s: %s\n", o.picture_trace, strerror(errno));
      if (trace) fclose(trace);
      return 1;
    }
  }
  RtlRegisterGame(&kRomrunGame);
  cart_set_rom_path(o.rom);
  if (!SnesInit(rom.data(), (int32_t)rom.size())) {
    fprintf(stderr, "[romrun] %s: the ROM was not accepted\n", o.rom);
    if (trace) fclose(trace);
    if (pictures) fclose(pictures);
    return 1;
  }
  if (o.no_idle_skip) interp_bridge_set_idle_detection(0);
  if (o.load_state && !RtlLoadSnapshot(o.load_state)) {
    fflush(stdout);
    fprintf(stderr, "[romrun] %s: the save state was refused\n", o.load_state);
    if (trace) fclose(trace);
    if (pictures) fclose(pictures);
    return 1;
  }
  InputScript script;
  if (o.script && !LoadScript(&script, o.script)) {
    if (trace) fclose(trace);
    if (pictures) fclose(pictures);
    return 1;
  }
  std::vector<uint16_t> watched;
  for (uint32_t a : o.watch) watched.push_back((uint16_t)(g_ram[a] | g_ram[a + 1] << 8));
  WavOut wav;
  if (o.wav && !wav.open(o.wav)) {
    if (trace) fclose(trace);
    if (pictures) fclose(pictures);
    return 1;
  }

  // Four-times mode 7: the PPU's rows at four times, laid out with the 1x
  // frame as the desktop program presents them (without its overlays).
  std::vector<uint32_t> hires;
  uint32_t draw_flags = o.per_pixel ? 0u : (uint32_t)kPpuRenderNew;
  if (o.hires_mode7) {
    hires.assign(kHiresPixels, 0);
    draw_flags |= kPpuRenderHiresM7;
  }

  uint64_t insns0 = interp816_insns_total();
  uint64_t t0 = zorvane_host_now_ns();
  for (long f = 0; f < o.frames; f++) {
    uint32_t input = o.script ? ScriptBeforeFrame(&script, g_ram, nullptr) : 0;
    RtlRunFrame(input);
    if (o.script) ScriptAfterFrame(&script, g_ram);
    for (size_t w = 0; w < o.watch.size(); w++) {
      uint32_t a = o.watch[w];
      uint16_t v = (uint16_t)(g_ram[a] | g_ram[a + 1] << 8);
      if (v == watched[w]) continue;
      watched[w] = v;
      printf("watch,%u,%04X,%04X\n", (unsigned)snes_frame_counter, a, v);
    }
    if (o.wav) wav.frame();
    if (o.hires_mode7) PpuSetHiresMode7Buffer(g_ppu, hires.data(), kHiresPitch);
    PpuBeginDrawing(g_ppu, s_frame, kFrameW * 4, draw_flags);  // row r holds line r + 1
    g_rtl_game_info->draw_ppu_frame();
    if (pictures)
      fprintf(pictures, "%u %08X\n", (unsigned)snes_frame_counter,
              crc32_compute(s_frame, (size_t)kFrameW * kFrameH * 4));
    if (trace) {
      char line[96];
      StateTraceLine(line, sizeof(line), (uint32_t)snes_frame_counter, crc32_compute(g_ram, sizeof(g_ram)));
      fputs(line, trace);
    }
  }
  std::vector<uint32_t> shot4;
  if (o.hires_mode7) {
    PpuHiresFlush(g_ppu);
    if (PpuFrameHasHiresMode7(g_ppu, kFrameH)) {
      shot4.assign((size_t)16 * kFrameW * kFrameH, 0);
      HiresPresentSource src = {s_frame, kFrameW, s_frame, kFrameW, hires.data(), g_ppu->hiresLineFlags,
                                kFrameW, kFrameH};
      HiresPresentFill((uint8_t *)shot4.data(), 4 * kFrameW * 4, src);
    }
    PpuSetHiresMode7Buffer(g_ppu, nullptr, 0);
  }
  uint64_t t1 = zorvane_host_now_ns();
  uint64_t insns = interp816_insns_total() - insns0;
  PpuBeginDrawing(g_ppu, nullptr, 0, kPpuRenderNew);

  int rc = 0;
  if (trace && fclose(trace) != 0) {
    fprintf(stderr, "[romrun] cannot write %s\n", o.state_trace);
    rc = 1;
  }
  if (pictures && fclose(pictures) != 0) {
    fprintf(stderr, "[romrun] cannot write %s\n", o.picture_trace);
    rc = 1;
  }
  if (o.dump_wram && !write_file(o.dump_wram, g_ram, sizeof(g_ram))) rc = 1;
  if (o.screenshot) {
    bool ok = shot4.empty() ? write_png(o.screenshot, s_frame, kFrameW, kFrameH)
                            : write_png(o.screenshot, shot4.data(), 4 * kFrameW, 4 * kFrameH);
    if (!ok) rc = 1;
  }
  if (o.wav && !wav.close(o.wav)) rc = 1;
  if (o.save_state && !RtlSaveSnapshot(o.save_state)) rc = 1;
  if (o.residue) {
    std::vector<uint8_t> residue(interp_bridge_rb_state_size());
    interp_bridge_rb_state_save(residue.data());
    if (!write_file(o.residue, residue.data(), residue.size())) rc = 1;
  }
  double secs = (double)(t1 - t0) / 1e9;
  double fps = secs > 0 ? (double)o.frames / secs : 0.0;
  fprintf(stderr, "[romrun] %llu instructions in %.3f s (%.1f M/s)\n", (unsigned long long)insns, secs,
          secs > 0 ? (double)insns / secs / 1e6 : 0.0);
  printf("frames=%ld fps=%.1f wram_crc32=%08X\n", o.frames, fps, crc32_compute(g_ram, sizeof(g_ram)));
  return rc;
}
