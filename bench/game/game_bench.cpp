// Game layer benchmark on the synthetic game image:
//   - µs per frame of QovBeforeRunFrame + QovBeginSimFrame (widescreen on,
//     camera at a room's left edge, so both sides are blanked);
//   - MSU-1 activation (ROM rewrite, scan, copies) with a pack of 6 tracks;
//   - checking and applying an IPS patch of 16 MiB - 1 bytes to 4 MiB;
//   - the program's unpaced frames per second with every feature on against
//     none (child processes with DisableFrameDelay = 1).
//   bench_game [frames]
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/game_rtl.h"
#include "game/qov_companion.h"
#include "game/qov_game.h"
#include "host/snes_savestate_menu.h"
#include "host/sha256.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "mods/mod_runtime.h"
#include "tools/qov_synth/qov_image.h"

namespace fs = std::filesystem;

// CLOCK_MONOTONIC is not moved by changes to the wall clock, so two readings can be subtracted. A
// single value has no meaning of its own.
static double now_s(void) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// A file that cannot be opened gives an empty vector, not an error. main counts on this: a missing
// image reads as different from the one it builds.
static std::vector<uint8_t> ReadFile(const std::string &p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
// Makes the parent folders first, so callers can name deep paths in a fresh scratch folder. Binary
// mode and the string's own length keep zero bytes, which the tracks and patches contain.
static void WriteFile(const fs::path &p, const std::string &s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}
// 32 digest bytes make 64 hex digits, plus one byte for the terminator.
static std::string Sha(const std::vector<uint8_t> &b) {
  uint8_t d[32];
  char hex[65];
  sha256_compute(b.data(), b.size(), d);
  sha256_to_hex(d, hex);
  return hex;
}

// The top-level keys must come before the first table header, because TOML assigns every later key
// to the table above it. `features` can therefore only be appended at the end, and must start with
// a header of its own. The hash ties the package to the image being measured.
static std::string Manifest(const std::string &id, const std::string &sha, const std::string &features) {
  return "format_version = 1\nid = \"" + id + "\"\nversion = \"1.0\"\nname = \"" + id +
         "\"\n\n[[target]]\ngame_id = \"quillaneofvornusa-usa\"\nrom_sha256 = \"" + sha + "\"\n" + features;
}
// `extra` lands after the plugin table, so it too must open with its own table header, as the text
// from PackResource does.
static std::string Feature(const std::string &id, const std::string &plugin, const std::string &extra = "") {
  return "\n[[feature]]\nid = \"" + id + "\"\nname = \"" + id + "\"\ndefault_enabled = true\n\n[[plugin]]\nfeature = \"" +
         id + "\"\nid = \"" + plugin + "\"\n" + extra;
}
// Only a "folder" resource gets the identity key; a "file" resource is written without one.
static std::string PackResource(const std::string &feature, const std::string &id, const std::string &format) {
  return "\n[[resource]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id + "\"\nformat = \"" +
         format + "\"\nrequired = false\n" + (format == "folder" ? "identity = \"snes.msu1.pack\"\n" : "");
}

// Writes one second of stereo sound: an 8-byte header, then 44100 frames of two 16-bit samples, 8
// + 44100 * 4 = 176408 bytes in all.
static void Track(const fs::path &p, double hz) {
  std::string b = "MSU1";
  b.append(4, '\0');
  for (int i = 0; i < 44100; i++) {
    int16_t v = (int16_t)(8000 * __builtin_sin(6.2831853 * hz * i / 44100));
    // The same sample goes to both channels, low byte first.
    for (int c = 0; c < 2; c++) b += (char)v, b += (char)(v >> 8);
  }
  WriteFile(p, b);
}

// A mods root with every feature of the game layer on (the music from
// `pack`, the fan patch from `patch`); the state file chooses both.
static void EveryFeature(const fs::path &root, const std::string &sha, const fs::path &pack, const fs::path &patch) {
  WriteFile(root / "packages/qov.enhancements/1.0/manifest.toml",
            Manifest("qov.enhancements", sha,
                     Feature("run", "qov.run") + Feature("hold_advance", "qov.hold_advance") +
                         Feature("hotswap", "qov.hotswap") + Feature("stacking", "qov.stacking") +
                         Feature("equipped", "qov.equipped")));
  WriteFile(root / "packages/qov.graphics/1.0/manifest.toml", Manifest("qov.graphics", sha, Feature("hd", "qov.hd")));
  WriteFile(root / "packages/qov.cheats/1.0/manifest.toml",
            Manifest("qov.cheats", sha,
                     Feature("infinite_hp", "qov.cheat.hp") + Feature("dp", "qov.cheat.dp") +
                         Feature("stats", "qov.cheat.stats")));
  WriteFile(root / "packages/qov.music/1.0/manifest.toml",
            Manifest("qov.music", sha, Feature("msu1", "qov.msu1", PackResource("msu1", "pack", "folder"))));
  WriteFile(root / "packages/qov.apocalypse/1.0/manifest.toml",
            Manifest("qov.apocalypse", sha,
                     Feature("apocalypse_vorn", "qov.apocalypse", PackResource("apocalypse_vorn", "patch", "file"))));
  // This file only says where the pack and the patch are. The features themselves are on through
  // default_enabled in the manifests.
  WriteFile(root / "state.toml", "format_version = 1\n\n[[resource]]\npackage_id = \"qov.music\"\nfeature_id = "
                                 "\"msu1\"\nid = \"pack\"\npath = \"" + pack.string() +
                                     "\"\n\n[[resource]]\npackage_id = \"qov.apocalypse\"\nfeature_id = "
                                     "\"apocalypse_vorn\"\nid = \"patch\"\npath = \"" + patch.string() + "\"\n");
}

// Builds the largest patch of full-size records that stays within 0xFFFFFF bytes. Each record
// takes 3 + 2 + 65535 = 65540 bytes and the loop keeps 3 bytes free for the end mark, so 255
// records fit: 5 + 255 * 65540 + 3 = 16712708 bytes.
static std::string Ips16MiB(void) {
  std::string p = "PATCH";
  const uint32_t rom = 4u << 20;
  uint32_t off = 0;
  while (p.size() + 5 + 0xFFFF + 3 <= 0xFFFFFF) {
    // The modulus keeps each record inside the 4 MiB target: the highest possible offset is
    // 4128768, and 65535 bytes from there end at 4194303. Record 64 (from 0) would start at
    // 4194240 and wraps to 65471, overwriting earlier data. The offsets also stay below 0x454F46,
    // which as bytes spells "EOF" and would read as the end mark.
    uint32_t o = off % (rom - 0xFFFF);
    // IPS numbers are big-endian: a 24-bit offset, then a 16-bit length, here the maximum 0xFFFF.
    p += (char)(o >> 16), p += (char)(o >> 8), p += (char)o, p += '\xFF', p += '\xFF';
    p.append(0xFFFF, (char)(off >> 16));
    off += 0xFFFF;
  }
  return p + "EOF";
}

// Runs the program in its own folder under `dir` and returns simulated frames per second, or -1 if
// the child fails or prints no usable totals line. The rate comes from the child's own count and
// seconds, not from a clock here.
static double ProgramFps(const fs::path &dir, const std::string &rom, int frames, bool widescreen) {
  fs::create_directories(dir / "bin");
  fs::copy_file(ZORVANE_QOV_EXE, dir / "bin/myrrak-zoveve", fs::copy_options::overwrite_existing);
  WriteFile(dir / "bin/config.ini", std::string("[General]\nDisableFrameDelay = 1\n[Graphics]\nNewRenderer = 1\nWidescreen = ") +
                                        (widescreen ? "1" : "0") + "\n[Sound]\nEnableAudio = 1\n");
  std::string cmd = "cd '" + dir.string() + "' && env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIO_DRIVER=dummy "
                    "QOV_MSU_QUIET=1 ZORVANE_RUN_FRAMES=" + std::to_string(frames) +
                    " bin/myrrak-zoveve --no-launcher '" + rom + "' > out.txt 2>&1";
  if (system(cmd.c_str()) != 0) return -1;
  std::ifstream in(dir / "out.txt");
  std::string line;
  while (std::getline(in, line)) {
    size_t at = line.find("video totals: simulations=");
    if (at == std::string::npos) continue;
    unsigned sims = 0;
    double secs = 0;
    const char *s = line.c_str() + at;
    // %*u skips the presentations without counting as a conversion, so 2 is a full match. For
    // example, simulations=1200 and seconds=2.0 give 600.
    if (sscanf(s, "video totals: simulations=%u presentations=%*u seconds=%lf", &sims, &secs) == 2 && secs > 0)
      return sims / secs;
  }
  return -1;
}

// Commits the plan of `root`, starts the machine and times the activation.
static double Activate(const fs::path &root, const std::string &sha, const std::string &rom_path,
                       const std::vector<uint8_t> &image) {
  // Static, so the record whose address is registered below outlives this call.
  static const RtlGameInfo info = GameRtlInfo("bench_game");
  if (!snes_mod_runtime_initialize_c(root.c_str(), "quillaneofvornusa-usa", sha.c_str()) ||
      !snes_mod_runtime_commit_c(rom_path.c_str()))
    return -1;
  RtlRegisterGame(&info);
  GameSessionReset();
  if (!SnesInit(image.data(), (int32_t)image.size())) return -1;
  // The commit, session reset and machine start are done by now, so only the plugin activation is
  // timed.
  double t0 = now_s();
  snes_mod_runtime_activate_plugins_c();
  return now_s() - t0;
}

int main(int argc, char **argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 1200;
  std::vector<uint8_t> program = ReadFile(ZORVANE_TEST_ROM_DIR "/qov_synth_prog.sfc");
  std::vector<uint8_t> image = qovsynth::BuildImage(program, qovsynth::DefaultOptions());
  const std::string rom_path = ZORVANE_TEST_ROM_DIR "/qov_synth.sfc";
  // The in-process parts use the image in memory while the child processes load the file, so both
  // must be the same bytes. The empty check matters because an empty image would equal a missing
  // file.
  if (image.empty() || ReadFile(rom_path) != image) {
    fprintf(stderr, "bench_game: the synthetic image is missing or stale\n");
    return 1;
  }
  fs::path dir = fs::temp_directory_path() / ("bench_game_" + std::to_string(getpid()));
  fs::remove_all(dir);
  std::string sha = Sha(image);
  fs::path pack = dir / "pack", patch = dir / "fan.ips";
  for (int t : {1, 6, 7, 9, 11, 13}) Track(pack / ("qov-" + std::to_string(t) + ".pcm"), 100.0 * t);
  // The explicit length 12 is needed because the literal holds a zero byte that would otherwise
  // end it. The single record writes two bytes, 12 34, at offset 0x01F020.
  WriteFile(patch, std::string("PATCH\x01\xF0\x20\x00\x02\x12\x34", 12) + "EOF");
  fs::path root = dir / "mods/preloaded";
  EveryFeature(root, sha, pack, patch);

  // In process: MSU-1 alone, then every feature; the commit names the
  // MSU-1 pack before the game record starts the unit.
  fs::path music = dir / "music/mods/preloaded";
  fs::create_directories(music / "packages");
  fs::copy(root / "packages/qov.music", music / "packages/qov.music", fs::copy_options::recursive);
  fs::copy_file(root / "state.toml", music / "state.toml");
  double msu = Activate(music, sha, rom_path, image);
  // This second start comes last on purpose of order: the hook and companion measurements below
  // run on the machine it leaves behind, with every feature on.
  double every = Activate(root, sha, rom_path, image);
  if (msu < 0 || every < 0) {
    fprintf(stderr, "bench_game: cannot start: %s\n", snes_mod_runtime_last_error_c());
    return 1;
  }
  printf("MSU-1 activation (ROM rewrite, scan, silent copies; 7 songs): %.1f us\n", msu * 1e6);
  printf("activation of every feature (with the fan patch): %.1f us\n", every * 1e6);

  static uint32_t buffer[kQovFrameBufferPixels];
  Ppu *ppu = g_snes->ppu;
  for (int i = 0; i < 5; i++) RtlRunFrame(0);
  PpuBeginDrawing(ppu, buffer, 342 * 4, kPpuRenderNew);
  // 43 extra columns on each side make 256 + 2 * 43 = 342, the width used for the pitch above.
  PpuSetExtraSpace(ppu, 43);
  QovSetRam16(kQovCameraX, 0);
  // A room from 0 to 0x100 is just as wide as the normal 256-pixel picture, so nothing of it lies
  // in either side area.
  QovSetRam16(kQovRoomRight, 0x100);
  const int calls = 20000;
  double t0 = now_s();
  for (int i = 0; i < calls; i++) {
    QovBeforeRunFrame();
    QovBeginSimFrame((uint32_t)i);
  }
  double hooks = (now_s() - t0) / calls;
  printf("QovBeforeRunFrame + QovBeginSimFrame (both sides blanked, 342 x 224): %.2f us per frame\n", hooks * 1e6);

  std::string ips = Ips16MiB();
  std::vector<uint8_t> big(4u << 20, 0);
  t0 = now_s();
  long records = QovIpsApply((const uint8_t *)ips.data(), ips.size(), big.data(), big.size());
  double apply = now_s() - t0;
  printf("IPS check and apply, %zu bytes, %ld records, into 4 MiB: %.1f ms\n", ips.size(), records, apply * 1e3);

  // The companion screen's composition, modal and live, per page; the
  // Saves page reads three slot thumbnails from the saves folder each time.
  {
    // The working folder is process-wide. It moves to the scratch folder for the saves and must be
    // put back before the folder is removed.
    fs::path here = fs::current_path();
    fs::create_directories(dir / "companion/saves");
    fs::current_path(dir / "companion");
    for (int slot = 0; slot < 3; slot++) {
      char path[512];
      snes_savestate_thumb_path(slot, path, sizeof path);
      // A thumbnail is the tag, width and height as 32-bit values in the machine's byte order,
      // then 128 * 112 four-byte pixels: 57356 bytes.
      std::string t = "STHB";
      for (uint32_t v : {128u, 112u}) t += std::string((const char *)&v, 4);
      for (int i = 0; i < 128 * 112; i++) t += std::string("\x40\x80\xC0\xFF", 4);
      WriteFile(path, t);
    }
    QovSetRam16(kQovInPlay, 1);
    QovSetRam8(kQovTextBits, 0x20);  // a text box: no capture while turning pages
    const uint32_t *px;
    int w, h;
    QovCompanionLive(&px, &w, &h);  // the live panel was asked for
    // Without pictures (plain boxes, the font read from VRAM for each
    // glyph), then over captured pictures with the font grabbed.
    for (int pictures = 0; pictures < 2; pictures++)
      for (int page = 0; page < 4; page++) {
        for (int live = 0; live < 2; live++) {
          // Each case starts from a reset, so an opened screen or pictures from the case before do
          // not carry over.
          QovCompanionResetForTest(page, 1, 1);
          if (!live) QovCompanionOpen();
          if (pictures) QovCompanionPicturesForTest(256);
          const int n = 2000;
          t0 = now_s();
          for (int i = 0; i < n; i++) live ? QovCompanionLive(&px, &w, &h) : QovCompanionImage(&px, &w, &h);
          printf("companion Compose, page %d, %s, %s: %.1f us\n", page, live ? "live 256x224" : "modal 512x448",
                 pictures ? "over captured pictures, grabbed font" : "no pictures, font from VRAM",
                 (now_s() - t0) / n * 1e6);
        }
      }
    fs::current_path(here);
  }

  // The captures as the program makes them: at opening (inventory, then
  // status; pages 0 and 1 of the test hook), and in the background while the
  // live panel is beside the game (no test hook: every capture line is a
  // background retry).
  for (const char *page : {"0", "1", "live"}) {
    bool live = page[0] == 'l';
    fs::path d = dir / (std::string("capture") + page);
    fs::create_directories(d / "bin");
    fs::copy_file(ZORVANE_QOV_EXE, d / "bin/myrrak-zoveve", fs::copy_options::overwrite_existing);
    WriteFile(d / "bin/config.ini", std::string("[General]\nDisableFrameDelay = 1\n") +
                                        (live ? "CompanionLayout = dual\n" : "") + "[Graphics]\nWidescreen = 0\n");
    std::string cmd = "cd '" + d.string() + "' && env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIO_DRIVER=dummy " +
                      (live ? std::string("ZORVANE_RUN_FRAMES=600")
                            : "ZORVANE_RUN_FRAMES=305 QOV_COMPANION_TEST=300 QOV_COMPANION_PAGE=" + std::string(page)) +
                      " bin/myrrak-zoveve --no-launcher '" + rom_path + "' > out.txt 2>&1";
    // A failed child only leaves its lines out; the exit status does not depend on it.
    if (system(cmd.c_str()) != 0) continue;
    std::ifstream in(d / "out.txt");
    std::string line;
    int k = 0;
    while (std::getline(in, line)) {
      // rfind with position 0 tests for a prefix. The prefix is 10 characters long, hence the + 10
      // when printing.
      if (line.rfind("[capture] ", 0) != 0) continue;
      if (live)
        printf("companion capture in the background (live panel), attempt %d: %s\n", ++k, line.c_str() + 10);
      else
        printf("companion capture at opening (page %s), %s: %s\n", page, k++ ? "status" : "inventory",
               line.c_str() + 10);
    }
  }

  // This folder gets no mods folder, which is what makes it the run without features.
  double none = ProgramFps(dir / "plain", rom_path, frames, false);
  fs::create_directories(dir / "all/bin/mods");
  // The copied state file still names the pack and patch under `dir`, so those must stay in place
  // until this run ends.
  fs::copy(dir / "mods", dir / "all/bin/mods", fs::copy_options::recursive);
  double all = ProgramFps(dir / "all", rom_path, frames, true);
  printf("program, unpaced, %d frames: no feature %.0f fps; every feature and widescreen %.0f fps\n", frames, none,
         all);
  if (!getenv("BENCH_GAME_KEEP")) fs::remove_all(dir);
  // ProgramFps reports failure as -1, so the comparisons with zero turn a failed run into exit
  // status 1.
  return none > 0 && all > 0 && records > 0 ? 0 : 1;
}
