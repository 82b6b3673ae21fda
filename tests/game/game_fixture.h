// The game layer in process: a synthetic game image (variants built from
// the assembled program), a mods root with fixture packages that target it,
// the mod runtime committed on it, the machine started and the plugins
// activated as the host does, and frames run and drawn the host's way into
// an 800 x 240 frame with the widescreen extra the test asks for.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "game/game_rtl.h"
#include "game/qov_game.h"
#include "game/qov_i18n.h"
#include "host/host_paths.h"
#include "host/sha256.h"
#include "host/snes_ra.h"
#include "machine/cart.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "mods/mod_runtime.h"
#include "runtime/interp_bridge.h"
#include "tests/support/game_boot.h"
#include "tests/support/test_support.h"
#include "tools/qov_synth/qov_image.h"

// Test views into the modules.



void QovCheatFloors(uint16_t *dp, uint16_t *strength, uint16_t *defense, uint16_t *max_hp);
void QovMsu1Playback(int *track, int *volume, int *fading, int *loading);

namespace qovtest {

// The checksum pair of a 512-byte save file, computed here on its own:
// $3652 plus the sum of its 254 words, $3652 XOR them.
inline std::pair<uint16_t, uint16_t> FileSums(const uint8_t *f) {
  unsigned sum = 0x3652, x = 0x3652;
  for (int i = 0; i < 0x1FC; i += 2) {
    unsigned w = f[i] | f[i + 1] << 8;
    sum = (sum + w) & 0xFFFF;
    x ^= w;
  }
  return {(uint16_t)sum, (uint16_t)x};
}

// Stores the checksum pair a good save file holds.
inline void SealFile(uint8_t *f) {
  auto [sum, x] = FileSums(f);
  f[0x1FC] = (uint8_t)sum;
  f[0x1FD] = (uint8_t)(sum >> 8);
  f[0x1FE] = (uint8_t)x;
  f[0x1FF] = (uint8_t)(x >> 8);
}

namespace fs = std::filesystem;
inline const std::string kGameId = "quillaneofvornusa-usa";

inline void WriteFile(const fs::path &p, const std::string &text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}
inline void WriteBytes(const fs::path &p, const std::vector<uint8_t> &b) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write((const char *)b.data(), (std::streamsize)b.size());
}

// The achievements module's blocking reason ("" when not blocked).
inline std::string BlockedReason() {
  char b[128];
  SnesRa_BlockedReason(b, sizeof b);
  return b;
}

inline std::string ReadText(const fs::path &p) {
  std::vector<uint8_t> b = test_read_file(p.string());
  return std::string(b.begin(), b.end());
}

// An MSU-1 track: `seconds` of a sine at `hz`, 44.1 kHz stereo, with or
// without the "MSU1" header (loop point 0).
inline void WriteTrack(const fs::path &p, double hz, double seconds, bool header) {
  std::vector<uint8_t> b;
  if (header) b = {'M', 'S', 'U', '1', 0, 0, 0, 0};
  int n = (int)(44100 * seconds);
  for (int i = 0; i < n; i++) {
    int16_t v = (int16_t)(12000 * __builtin_sin(2 * 3.14159265358979 * hz * i / 44100));
    for (int c = 0; c < 2; c++) b.push_back((uint8_t)v), b.push_back((uint8_t)(v >> 8));
  }
  WriteBytes(p, b);
}

inline std::vector<uint8_t> Program() { return test_read_file(ZORVANE_TEST_ROM_DIR "/qov_synth_prog.sfc"); }

inline std::string Sha256(const std::vector<uint8_t> &b) {
  uint8_t d[32];
  sha256_compute(b.data(), b.size(), d);
  char hex[65];
  sha256_to_hex(d, hex);
  return hex;
}

// A feature of a fixture package, with its plugin, options and resources.
struct Feature {
  std::string id, plugin;
  std::vector<std::pair<std::string, std::string>> options;  // id, default
  std::vector<std::pair<std::string, std::string>> resources;  // id, format
  bool on = true;
};

inline std::string Manifest(const std::string &id, const std::string &sha, const std::vector<Feature> &features) {
  std::string s = "format_version = 1\nid = \"" + id + "\"\nversion = \"1.0\"\nname = \"" + id +
                  "\"\n\n[[target]]\ngame_id = \"" + kGameId + "\"\nrom_sha256 = \"" + sha + "\"\n";
  for (const Feature &f : features) {
    s += "\n[[feature]]\nid = \"" + f.id + "\"\nname = \"" + f.id + "\"\ndefault_enabled = " + (f.on ? "true" : "false") + "\n";
    if (!f.plugin.empty()) s += "\n[[plugin]]\nfeature = \"" + f.id + "\"\nid = \"" + f.plugin + "\"\n";
    for (auto &[o, d] : f.options)
      s += "\n[[option]]\nfeature = \"" + f.id + "\"\nid = \"" + o + "\"\nlabel = \"" + o +
           "\"\ntype = \"choice\"\ndefault = \"" + d + "\"\n\n[[option.choice]]\nvalue = \"" + d +
           "\"\nlabel = \"" + d + "\"\n";
    for (auto &[r, fmt] : f.resources)
      s += "\n[[resource]]\nfeature = \"" + f.id + "\"\nid = \"" + r + "\"\nlabel = \"" + r + "\"\nformat = \"" +
           fmt + "\"\nrequired = false\n" + (fmt == "folder" ? "identity = \"snes.msu1.pack\"\n" : "");
  }
  return s;
}

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  uint32_t At(int x, int y) const {
    const uint8_t *p = &rgb[3 * ((size_t)y * w + x)];
    return (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
  }
};

inline Picture ReadPpm(const fs::path &p) {
  Picture pic;
  std::vector<uint8_t> b = test_read_file(p.string());
  int maxv = 0, used = 0;
  if (b.empty() || sscanf((const char *)b.data(), "P6 %d %d %d%n", &pic.w, &pic.h, &maxv, &used) != 3) return {};
  pic.rgb.assign(b.begin() + used + 1, b.end());
  if (pic.rgb.size() != (size_t)pic.w * pic.h * 3) return {};
  return pic;
}

// The graphics and enhancements packages with every value the rows write
// among their options' choices (the last option of each takes them).
inline void ChoicePackages(const fs::path &root, const std::string &sha) {
  auto choices = [](std::initializer_list<const char *> values) {
    std::string s;
    for (const char *v : values) s += std::string("\n[[option.choice]]\nvalue = \"") + v + "\"\nlabel = \"" + v + "\"\n";
    return s;
  };
  WriteFile(root / "packages" / "qov.graphics" / "1.0" / "manifest.toml",
            Manifest("qov.graphics", sha, {{"hd", "qov.hd", {{"filter", "sharp"}}, {}, false}}) + choices({"smooth"}));
  WriteFile(root / "packages" / "qov.enhancements" / "1.0" / "manifest.toml",
            Manifest("qov.enhancements", sha,
                     {{"msu1", "", {}, {}, false}, {"hold_advance", "qov.hold_advance", {{"speed", "normal"}}, {}, false}}) +
                choices({"slow", "fast"}));
}

// Switches the running game to Spanish: a Spanish language ROM and the
// text structure beside the program at `exe`, applied between frames with
// the text box closed. The language module starts afresh first.
inline void SwitchToSpanish(const fs::path &exe, const std::vector<uint8_t> &program) {
  zorvane_set_exe_path((exe / "myrrak-zoveve").c_str());
  QovI18nResetForTest();
  qovsynth::Options o = qovsynth::DefaultOptions();
  o.language = 1;
  WriteBytes(exe / "languages" / "es.sfc", qovsynth::BuildImage(program, o));
  WriteFile(exe / "i18n" / "structure.txt", qovsynth::StructureFile(qovsynth::DefaultText(0)));
  ASSERT_EQ(QovI18nSetLanguage("es"), 1);
  uint8_t box = QovRam8(kQovTextBits);
  QovSetRam8(kQovTextBits, 0x00);
  testing::internal::CaptureStderr();
  QovI18nFrame();
  testing::internal::GetCapturedStderr();
  QovSetRam8(kQovTextBits, box);
  ASSERT_STREQ(QovI18nLanguage(), "es");
}

struct World {
  fs::path dir = test_temp_dir("qov_game");
  fs::path root = dir / "mods" / "preloaded";
  fs::path rom_path = dir / "game.sfc";
  std::vector<uint8_t> program = Program();
  std::vector<uint8_t> image;
  std::string sha;
  std::vector<uint32_t> frame = std::vector<uint32_t>(kQovFrameBufferPixels);
  int ext = 43;
  std::string state = "format_version = 1\n";
  RtlGameInfo info = GameRtlInfo("qov_game_test");

  ~World() { test_remove_tree(dir.string()); }

  void Build(const qovsynth::Options &o = qovsynth::DefaultOptions()) {
    image = qovsynth::BuildImage(program, o);
    ASSERT_FALSE(image.empty());
    WriteBytes(rom_path, image);
    sha = Sha256(image);
  }
  // After a test edited `image`: its checksum, digest and file again.
  void Reimage() {
    qovsynth::FixChecksum(image);
    sha = Sha256(image);
    WriteBytes(rom_path, image);
  }
  void Package(const std::string &id, const std::vector<Feature> &features) {
    WriteFile(root / "packages" / id / "1.0" / "manifest.toml", Manifest(id, sha, features));
  }
  // A chosen resource or option value in state.toml.
  void Choose(const std::string &pkg, const std::string &feat, const std::string &res, const std::string &path) {
    state += "\n[[resource]]\npackage_id = \"" + pkg + "\"\nfeature_id = \"" + feat + "\"\nid = \"" + res +
             "\"\npath = \"" + path + "\"\n";
  }
  void Value(const std::string &pkg, const std::string &feat, const std::string &opt, const std::string &v) {
    state += "\n[[feature]]\npackage_id = \"" + pkg + "\"\nid = \"" + feat + "\"\nenabled = true\n[feature.values]\n" +
             opt + " = \"" + v + "\"\n";
  }
  // Initialises and commits the mod runtime, boots and activates. Captures
  // what the plugins print.
  std::string Start() {
    WriteFile(root / "state.toml", state);
    EXPECT_EQ(snes_mod_runtime_initialize_c(root.c_str(), kGameId.c_str(), sha.c_str()), 1)
        << snes_mod_runtime_last_error_c();
    EXPECT_EQ(snes_mod_runtime_commit_c(rom_path.c_str()), 1) << snes_mod_runtime_last_error_c();
    Snes *s = test_game_boot(&info, image);
    EXPECT_NE(s, nullptr);
    interp_bridge_set_interpret_all(0);  // the switch outlives a machine
    testing::internal::CaptureStderr();
    snes_mod_runtime_activate_plugins_c();
    return testing::internal::GetCapturedStderr();
  }
  // One frame the host's way.
  void Frame(uint32_t input = 0) {
    QovBeforeRunFrame();
    RtlRunFrame(input);
    PpuBeginDrawing(g_snes->ppu, frame.data(), (size_t)(256 + 2 * ext) * 4, kPpuRenderNew);
    PpuSetExtraSpace(g_snes->ppu, ext);
    QovBeginSimFrame(0);
    GameDrawPpuFrame();
    QovEndSimFrame(frame.data(), 0);
  }
  // Runs until the program's frame count ($0102) reaches n.
  void RunTo(int n, uint32_t input = 0) {
    for (int i = 0; i < 2000 && QovRam16(0x0102) < n; i++) Frame(input);
    ASSERT_GE(QovRam16(0x0102), n);
  }
  uint32_t Pixel(int x, int y) const { return frame[(size_t)y * (256 + 2 * ext) + x] & 0xFFFFFF; }
  const uint8_t *Rom() const { return g_snes->cart->rom; }
  uint16_t Rom16(uint32_t off) const { return (uint16_t)(Rom()[off] | Rom()[off + 1] << 8); }
};

}  // namespace qovtest
