// The program on the synthetic game image with fixture packages: the
// printed lines, screenshots (side columns, the cells the program shows,
// the inventory overlay) and the disk audio driver's output. Each case
// copies the program into a scratch folder beside its own mods root.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>

#include "game_fixture.h"

using namespace qovtest;

namespace {

const std::string kExe = ZORVANE_QOV_EXE;
const std::string kRom = ZORVANE_TEST_ROM_DIR "/qov_synth.sfc";
const std::string kSeed = ZORVANE_TEST_ROM_DIR "/qov_seed.sfc";

struct Outcome {
  int status;
  std::string out;
  bool Has(const std::string &s) const { return out.find(s) != std::string::npos; }
};

struct Program : ::testing::Test {
  fs::path dir = test_temp_dir("qov_program");
  fs::path root = dir / "mods" / "preloaded";
  std::string sha = Sha256(test_read_file(kRom));
  std::string state = "format_version = 1\n";
  bool widescreen = true;
  std::string general;  // lines of config.ini's [General] section
  ~Program() override {
    if (!getenv("QOV_KEEP")) test_remove_tree(dir.string());  // kept for a look when set
  }
  void SetUp() override {
    if (!fs::exists(kExe)) GTEST_SKIP() << "program not built";
  }
  void Package(const std::string &id, const std::vector<Feature> &f) {
    WriteFile(root / "packages" / id / "1.0" / "manifest.toml", Manifest(id, sha, f));
  }
  void Choose(const std::string &pkg, const std::string &feat, const std::string &res, const std::string &path) {
    state += "\n[[resource]]\npackage_id = \"" + pkg + "\"\nfeature_id = \"" + feat + "\"\nid = \"" + res +
             "\"\npath = \"" + path + "\"\n";
  }
  // Runs `frames` frames the README's way (a relative path with a folder),
  // with a screenshot of frame `shot` (0: none) as shot.ppm.
  Outcome Start(int frames, int shot = 0, const std::string &env = "", const std::string &rom = kRom,
                const std::string &options = "") {
    fs::create_directories(dir / "bin");
    fs::copy_file(kExe, dir / "bin" / "myrrak-zoveve", fs::copy_options::overwrite_existing);
    fs::remove_all(dir / "bin" / "mods");
    fs::create_directories(dir / "bin" / "mods");
    if (fs::exists(dir / "mods")) fs::copy(dir / "mods", dir / "bin" / "mods", fs::copy_options::recursive);
    WriteFile(dir / "bin" / "mods" / "preloaded" / "state.toml", state);
    WriteFile(dir / "bin" / "config.ini", "[General]\n" + general + "[Graphics]\nWidescreen = " + (widescreen ? "1" : "0") +
                                              "\n[Sound]\nEnableAudio = 1\nAudioFreq = 44100\n");
    std::string cmd = "cd '" + dir.string() + "' && env -u DISPLAY -u ZORVANE_MSU1 SDL_VIDEODRIVER=offscreen " +
                      "SDL_AUDIO_DRIVER=dummy ASAN_OPTIONS=detect_leaks=0 ZORVANE_RUN_FRAMES=" +
                      std::to_string(frames) + " " +
                      (shot ? "ZORVANE_SCREENSHOT=shot.ppm ZORVANE_SCREENSHOT_FRAME=" + std::to_string(shot) + " " : "") +
                      env + " bin/myrrak-zoveve --no-launcher " + options + " '" + rom + "' > out.txt 2>&1";
    fs::remove(dir / "bin" / "shot.ppm");
    int rc = system(cmd.c_str());
    Outcome r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : 1000 + rc;
    r.out = ReadText(dir / "out.txt");
    return r;
  }
  Picture Shot() { return ReadPpm(dir / "bin" / "shot.ppm"); }  // beside the program
  // Work RAM of --framedump d's dump n (zeros when it is missing).
  std::vector<uint8_t> DumpedWorkRam(int n) {
    std::string num = std::to_string(n);
    std::vector<uint8_t> w =
        test_read_file((dir / "d" / ("frame_" + std::string(6 - num.size(), '0') + num + "_wram.bin")).string());
    return w.size() == 131072 ? w : std::vector<uint8_t>(131072);
  }
};

bool Black(const Picture &p, int x0, int x1) {
  for (int y = 0; y < p.h; y++)
    for (int x = x0; x < x1; x++)
      if (p.At(x, y)) return false;
  return true;
}

// The cells' rows on BG1: row 2 + i, value digits at columns 6-9.
uint64_t CellRegionHash(const Picture &p, int ext, int cell) {
  uint64_t h = 1469598103934665603ull;
  for (int y = (2 + cell) * 8; y < (3 + cell) * 8; y++)
    for (int x = ext + 6 * 8; x < ext + 10 * 8; x++) h = (h ^ p.At(x, y)) * 1099511628211ull;
  return h;
}
int CellIndex(uint16_t cell) {
  auto cells = qovsynth::DefaultCells();
  for (size_t i = 0; i < cells.size(); i++)
    if (cells[i] == cell) return (int)i;
  return -1;
}

TEST_F(Program, EveryPluginIdOfTheGameLayerIsProvided) {
  std::vector<Feature> f;
  for (const char *id : {"qov.run", "qov.hold_advance", "qov.hotswap", "qov.hd", "qov.cheat.hp", "qov.cheat.dp",
                         "qov.cheat.stats", "qov.msu1", "qov.stacking", "qov.equipped", "qov.apocalypse",
                         "qov.randomizer", "qov.ngplus"}) {
    std::string feat = id + 4;
    for (char &c : feat) c = c == '.' ? '_' : c;
    f.push_back({feat, id, {}, {}});
  }
  Package("qov.everything", f);
  Outcome r = Start(3);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(r.Has("The executable does not provide this trusted plugin.")) << r.out;
  EXPECT_FALSE(r.Has("mods: plan rejected")) << r.out;
  EXPECT_TRUE(r.Has("[randomizer] no seed ROM selected\n")) << r.out;
}

TEST_F(Program, WidescreenSidesFollowTheRoom) {
  Outcome r = Start(32, 30, "QOV_WS_LOG=1");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.Has("[qov_ws] cam=0 wram=0 hs=0 bounds=256 -> L=0 R=0 cur=0/0\n")) << r.out;
  Picture edge = Shot();
  ASSERT_EQ(edge.w, 342);
  ASSERT_EQ(edge.h, 224);
  EXPECT_TRUE(Black(edge, 0, 43));
  EXPECT_TRUE(Black(edge, 299, 342));
  EXPECT_FALSE(Black(edge, 43, 299));
  r = Start(92, 90, "QOV_WS_LOG=1");
  EXPECT_TRUE(r.Has("[qov_ws] cam=512 wram=512 hs=512 bounds=2048 -> L=43 R=43 cur=43/43\n")) << r.out;
  Picture mid = Shot();
  ASSERT_EQ(mid.w, 342);
  EXPECT_FALSE(Black(mid, 0, 43));
  EXPECT_FALSE(Black(mid, 299, 342));
  // The cull patch's cells: $1E00 = camera - 43, and the ROM word the
  // program reads back differs from the unpatched picture's.
  widescreen = false;
  r = Start(92, 90, "QOV_WS_LOG=1");
  EXPECT_FALSE(r.Has("[qov_ws]")) << r.out;
  Picture narrow = Shot();
  ASSERT_EQ(narrow.w, 256);
  EXPECT_NE(CellRegionHash(mid, 43, CellIndex(0x1E00)), CellRegionHash(narrow, 0, CellIndex(0x1E00)));
  EXPECT_NE(CellRegionHash(mid, 43, CellIndex(qovsynth::kRomCullCell)),
            CellRegionHash(narrow, 0, CellIndex(qovsynth::kRomCullCell)));
  EXPECT_EQ(CellRegionHash(mid, 43, CellIndex(0x068A)), CellRegionHash(narrow, 0, CellIndex(0x068A)));
}

TEST_F(Program, NoCullPatchSwitchKeepsTheRom) {
  Outcome r = Start(92, 90, "QOV_WS_NO_CULL_PATCH=1");
  ASSERT_EQ(r.status, 0) << r.out;
  Picture on = Shot();
  widescreen = false;
  Start(92, 90);
  Picture off = Shot();
  ASSERT_EQ(on.w, 342);
  EXPECT_EQ(CellRegionHash(on, 43, CellIndex(qovsynth::kRomCullCell)),
            CellRegionHash(off, 0, CellIndex(qovsynth::kRomCullCell)));
  EXPECT_EQ(CellRegionHash(on, 43, CellIndex(0x1E00)), CellRegionHash(off, 0, CellIndex(0x1E00)));
}

TEST_F(Program, SeedPlaysWithItsOwnPictureAndTheCullPatchOff) {
  Start(32, 30);
  Picture plain = Shot();
  Package("qov.randomizer", {{"randomizer", "qov.randomizer", {}, {{"seed", "file"}}}});
  Choose("qov.randomizer", "randomizer", "seed", kSeed);
  Outcome r = Start(32, 30);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.Has("[randomizer] playing seed " + kSeed + " (2048 KiB), interpreted\n")) << r.out;
  Picture seeded = Shot();
  ASSERT_EQ(seeded.w, 342);
  EXPECT_NE(CellRegionHash(seeded, 43, CellIndex(qovsynth::kTagCell)),
            CellRegionHash(plain, 43, CellIndex(qovsynth::kTagCell)));
  EXPECT_NE(CellRegionHash(seeded, 43, CellIndex(qovsynth::kRomCullCell)),
            CellRegionHash(plain, 43, CellIndex(qovsynth::kRomCullCell)));
  // A 3 MiB file is refused; the picture is the game's own.
  std::vector<uint8_t> big = test_read_file(kRom);
  big.resize(3u << 20, 0xFF);
  WriteBytes(dir / "big.sfc", big);
  state = "format_version = 1\n";
  Choose("qov.randomizer", "randomizer", "seed", (dir / "big.sfc").string());
  r = Start(32, 30);
  EXPECT_TRUE(r.Has("[randomizer] " + (dir / "big.sfc").string() +
                    " is not an Quillane of Vorn (US) randomizer ROM\n"))
      << r.out;
  EXPECT_EQ(CellRegionHash(Shot(), 43, CellIndex(qovsynth::kTagCell)),
            CellRegionHash(plain, 43, CellIndex(qovsynth::kTagCell)));
}

TEST_F(Program, FanPatchShowsThePatchedBytes) {
  Package("qov.apocalypse", {{"apocalypse_vorn", "qov.apocalypse", {}, {{"patch", "file"}}}});
  Start(32, 30);
  Picture plain = Shot();
  std::string patch = std::string("PATCH") + std::string("\x01\xF0\x00\x00\x02\x34\x12", 7) + "EOF";
  WriteFile(dir / "fan.ips", patch);
  Choose("qov.apocalypse", "apocalypse_vorn", "patch", (dir / "fan.ips").string());
  Outcome r = Start(32, 30);
  EXPECT_TRUE(r.Has("[ips] " + (dir / "fan.ips").string() +
                    ": 1 records applied; running the patched code interpreted\n"))
      << r.out;
  EXPECT_NE(CellRegionHash(Shot(), 43, CellIndex(qovsynth::kTagCell)),
            CellRegionHash(plain, 43, CellIndex(qovsynth::kTagCell)));
  WriteFile(dir / "fan.ips", patch.substr(0, patch.size() - 3));
  r = Start(32, 30);
  EXPECT_TRUE(r.Has("[ips] " + (dir / "fan.ips").string() + ": not a usable IPS patch for this ROM\n")) << r.out;
  EXPECT_EQ(CellRegionHash(Shot(), 43, CellIndex(qovsynth::kTagCell)),
            CellRegionHash(plain, 43, CellIndex(qovsynth::kTagCell)));
}

// The packages target the game image by its digest: a copy with one byte
// changed (as a patch tool would leave it) fails the mod commit, and the
// program stops before its first frame.
TEST_F(Program, PatchedCopyOfTheImageFailsTheModCommit) {
  Package("qov.enhancements", {{"stacking", "qov.stacking", {}, {}}, {"equipped", "qov.equipped", {}, {}}});
  std::vector<uint8_t> copy = test_read_file(kRom);
  ASSERT_GT(copy.size(), (size_t)qovsynth::kTagOffset);
  copy[qovsynth::kTagOffset] ^= 0x40;
  WriteBytes(dir / "patched.sfc", copy);
  Outcome r = Start(32, 30, "", (dir / "patched.sfc").string());
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_TRUE(r.Has("mods: plan rejected: The selected ROM does not match this mod catalog target.")) << r.out;
  EXPECT_TRUE(r.Has("Got:\n" + Sha256(copy))) << r.out;
  EXPECT_FALSE(fs::exists(dir / "bin" / "shot.ppm"));
  r = Start(32, 30);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(r.Has("mods: plan rejected")) << r.out;
  EXPECT_EQ(Shot().w, 342);
}

// A named pipe without a writer, chosen as the seed or the fan patch, is
// refused at once instead of holding the start-up in its open (the kill
// after a minute only ends a run that hangs).
TEST_F(Program, NamedPipesAreRefusedWithoutWaiting) {
  fs::path pipe = dir / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  Package("qov.randomizer", {{"randomizer", "qov.randomizer", {}, {{"seed", "file"}}}});
  Choose("qov.randomizer", "randomizer", "seed", pipe.string());
  Outcome r = Start(3, 0, "timeout -s KILL 60");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.Has("[randomizer] " + pipe.string() + " is not an Quillane of Vorn (US) randomizer ROM\n")) << r.out;
  fs::remove_all(dir / "mods");
  state = "format_version = 1\n";
  Package("qov.apocalypse", {{"apocalypse_vorn", "qov.apocalypse", {}, {{"patch", "file"}}}});
  Choose("qov.apocalypse", "apocalypse_vorn", "patch", pipe.string());
  r = Start(3, 0, "timeout -s KILL 60");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.Has("[ips] " + pipe.string() + ": not a usable IPS patch for this ROM\n")) << r.out;
}

TEST_F(Program, InventoryOverlayDrawsTheCountAndTheGoldenFrame) {
  Package("qov.enhancements", {{"stacking", "qov.stacking", {}, {}}, {"equipped", "qov.equipped", {}, {}}});
  Outcome r = Start(252, 250);
  ASSERT_EQ(r.status, 0) << r.out;
  Picture p = Shot();
  ASSERT_EQ(p.w, 342);
  int x, y, gold = 0, grey = 0, elsewhere = 0;
  qovsynth::SlotPosition(0, &x, &y);
  // The frame's top line and left column (the count's digits may cover a
  // few pixels of the right column and the bottom line).
  for (int xx = x - 10; xx <= x + 9; xx++) gold += p.At(43 + xx, y - 13) == 0xF8D050;
  for (int yy = y - 12; yy <= y + 2; yy++) gold += p.At(43 + x - 10, yy) == 0xF8D050;
  EXPECT_EQ(gold, 20 + 15);
  for (int yy = y - 5; yy <= y + 2; yy++)
    for (int xx = x + 6; xx <= x + 13; xx++) grey += p.At(43 + xx, yy) == 0xF8F8F8;
  EXPECT_GT(grey, 4);
  // Around slot 1 (emptied) and slot 2 (not equipped): no gold.
  for (int s = 1; s <= 2; s++) {
    int sx, sy;
    qovsynth::SlotPosition(s, &sx, &sy);
    for (int yy = sy - 13; yy <= sy + 2; yy++)
      for (int xx = sx - 10; xx <= sx + 9; xx++) elsewhere += p.At(43 + xx, yy) == 0xF8D050;
  }
  EXPECT_EQ(elsewhere, 0);
}

// Hold-to-advance by the program's --script: A held for 70 frames with a
// text box open. Frame dumps (dump n = frame n + 1) show the pad word the
// game read and its frame counter; the filter saw the counter of the frame
// before.
TEST_F(Program, ScriptedHeldAIsReleasedEveryEighthFrame) {
  Package("qov.enhancements", {{"hold_advance", "qov.hold_advance", {{"speed", "fast"}}, {}}});
  WriteFile(dir / "s.txt", "wait 5\npress a 70\n");
  for (bool on : {true, false}) {
    if (!on) fs::remove_all(dir / "mods");
    fs::remove_all(dir / "d");
    Outcome r = Start(80, 0, "ZORVANE_FRAMEDUMP_START=0 ZORVANE_FRAMEDUMP_END=0x50", kRom,
                      "--script s.txt --framedump d");
    ASSERT_EQ(r.status, 0) << r.out;
    auto wram = [&](int n) { return DumpedWorkRam(n); };
    int released = 0;
    for (int n = 8; n < 74; n++) {
      std::vector<uint8_t> before = wram(n - 1), now = wram(n);
      bool held = (now[qovsynth::kPadCell] & 0x80) != 0;
      bool want = !on || before[0x36] % 8 != 0;
      EXPECT_EQ(held, want) << (on ? "on" : "off") << " dump " << n << " counter " << (int)before[0x36];
      released += !held;
    }
    std::vector<uint8_t> last = wram(79);
    int presses = last[qovsynth::kPressCell] | last[qovsynth::kPressCell + 1] << 8;
    EXPECT_EQ(presses, on ? 1 + released : 1);
    if (on) EXPECT_GE(released, 8);
  }
}

// Run and hot-swap by the program's --script. The frame dumps after the
// presses show what the plugins wrote; without the package nothing is.
TEST_F(Program, ScriptedRunAndHotSwapReachTheGame) {
  Package("qov.enhancements", {{"run", "qov.run", {{"button", "X"}}, {}}, {"hotswap", "qov.hotswap", {{"modifier", "Y"}}, {}}});
  WriteFile(dir / "s.txt", "wait 8\npress x+right+down 4\nwait 3\npoke 0AB7 09\npress y 3\npress y+r 3\nwait 5\n");
  for (bool on : {true, false}) {
    if (!on) fs::remove_all(dir / "mods");
    fs::remove_all(dir / "d");
    Outcome r = Start(31, 0, "ZORVANE_FRAMEDUMP_START=0 ZORVANE_FRAMEDUMP_END=0x20", kRom, "--script s.txt --framedump d");
    ASSERT_EQ(r.status, 0) << r.out;
    auto wram = [&](int n) { return DumpedWorkRam(n); };
    auto word = [](const std::vector<uint8_t> &w, uint32_t a) { return w[a] | w[a + 1] << 8; };
    std::vector<uint8_t> before = wram(7), ran = wram(12), last = wram(29);
    const char *how = on ? "on" : "off";
    EXPECT_EQ(word(ran, kQovSpeedX), on ? 3 : word(before, kQovSpeedX)) << how;
    EXPECT_EQ(word(ran, kQovSpeedY), word(before, kQovSpeedY)) << how;
    EXPECT_EQ(last[kQovInventory + 3], 9);
    EXPECT_EQ(word(last, kQovSelected), on ? 3 : word(before, kQovSelected)) << how;
    EXPECT_EQ(word(last, kQovEquipped), on ? 9 : word(before, kQovEquipped)) << how;
    EXPECT_EQ(last[kQovSwapNote], on ? 0x10 : before[kQovSwapNote]) << how;
  }
}

// The left channel of a 44.1 kHz stereo recording in windows of 0.1 s: each
// window's rough frequency from its zero crossings, or 0 where it is
// (nearly) silent. The silence the device plays when the program falls
// behind it (runs of frames that are exactly zero) is left out first, so a
// song stays whole however often that happens.
std::vector<double> WindowPitches(const std::vector<uint8_t> &raw) {
  const size_t window = 4410, kGap = 32;
  std::vector<int16_t> left;
  size_t zeros = 0;
  for (size_t i = 0; i + 4 <= raw.size(); i += 4) {
    int16_t l = (int16_t)(raw[i] | raw[i + 1] << 8), r = (int16_t)(raw[i + 2] | raw[i + 3] << 8);
    left.push_back(l);
    zeros = l == 0 && r == 0 ? zeros + 1 : 0;
    if (zeros == kGap) left.resize(left.size() - kGap);
    else if (zeros > kGap) left.pop_back();
  }
  std::vector<double> pitches;
  for (size_t at = 0; at + window <= left.size(); at += window) {
    int crossings = 0;
    double power = 0;
    for (size_t i = at; i < at + window; i++) {
      power += (double)left[i] * left[i];
      if (i > at && (left[i - 1] < 0) != (left[i] < 0)) crossings++;
    }
    bool heard = std::sqrt(power / window) > 1000;
    pitches.push_back(heard ? crossings / 2.0 / 0.1 : 0);
  }
  return pitches;
}

// Song 5 (track 9, 1000 Hz) from frame 17 until the fade from frame 100,
// then song 3 (track 7, 600 Hz) from frame 147 until the stop at 180. The
// device takes its blocks at its own pace: where the paced frames fall
// behind it (a loaded machine), it plays silence, which moves the songs later
// in the recording and cuts them up. So the songs are looked for by their
// pitch with that silence left out, not at fixed times: each heard long
// enough, song 5 wholly before song 3.
TEST_F(Program, Msu1TracksAreHeardThroughTheDiskAudioDriver) {
  Package("qov.music", {{"msu1", "qov.msu1", {}, {{"pack", "folder"}}}});
  fs::path pack = dir / "pack";
  WriteTrack(pack / "qov-9.pcm", 1000, 3, true);
  WriteTrack(pack / "qov-7.pcm", 600, 3, false);
  Choose("qov.music", "msu1", "pack", pack.string());
  fs::path raw = dir / "audio.raw";
  Outcome r = Start(190, 0, "SDL_AUDIO_DRIVER=disk SDL_AUDIO_DISK_OUTPUT_FILE='" + raw.string() + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.Has("[msu1] 2 songs on MSU-1 (3 references)\n")) << r.out;
  EXPECT_TRUE(r.Has("[msu1] song 05 -> track 9 (loop)\n")) << r.out;
  EXPECT_TRUE(r.Has("[msu1] stop track 9\n")) << r.out;  // the end of the fade
  EXPECT_TRUE(r.Has("[msu1] song 03 -> track 7 (loop)\n")) << r.out;
  EXPECT_TRUE(r.Has("[msu1] stop track 7\n")) << r.out;
  std::vector<uint8_t> audio = test_read_file(raw.string());
  ASSERT_GT(audio.size(), 3u * 44100 * 4) << r.out;
  std::vector<double> pitches = WindowPitches(audio);
  std::string seen;
  int song5 = 0, song3 = 0, last5 = -1, first3 = -1;
  for (int i = 0; i < (int)pitches.size(); i++) {
    double hz = pitches[i];
    seen += std::to_string((int)hz) + " ";
    if (std::fabs(hz - 1000) <= 30) {
      song5++;
      last5 = i;
    } else if (std::fabs(hz - 600) <= 30) {
      song3++;
      if (first3 < 0) first3 = i;
    }
  }
  // Song 5 plays 83 frames (1.4 s) before its fade, song 3 33 frames
  // (0.55 s): whole windows of each, a window that straddles a start or an
  // end aside.
  EXPECT_GE(song5, 9) << seen;
  EXPECT_GE(song3, 3) << seen;
  EXPECT_LT(last5, first3) << seen;
}

// New Game+ through the host's prompt loop: save file 1 in battery RAM,
// PROMPT_ANSWER answering every prompt, work RAM of the HP losses from
// frame dumps (the dumps of the last run through those frames stay).
struct NewGamePlusRun : Program {
  std::vector<uint8_t> sram = std::vector<uint8_t>(8192);
  void SetUp() override {
    Program::SetUp();
    widescreen = false;
    general = "DisableFrameDelay = 1\n";
    Package("qov.ngplus", {{"ngplus", "qov.ngplus", {}, {}}});
    for (int i = 0; i < 512; i++) sram[512 + i] = (uint8_t)(i * 5 + 1);
    sram[512 + 0x154] = 0x00;
    sram[512 + 0x155] = 0x00;
    SealFile(sram.data() + 512);
    WriteBytes(dir / "bin" / "saves" / "save.srm", sram);
  }
  std::vector<uint8_t> Sram() { return test_read_file((dir / "bin" / "saves" / "save.srm").string()); }
  // The HP word of dumps first..last, each value once in the order seen.
  std::vector<int> HpSeen(int first, int last) {
    std::vector<int> v;
    for (int n = first; n <= last; n++) {
      std::vector<uint8_t> w = DumpedWorkRam(n);
      int hp = w[0x0ACE] | w[0x0ACF] << 8;
      if (v.empty() || v.back() != hp) v.push_back(hp);
    }
    return v;
  }
};

size_t Count(const std::string &s, const std::string &what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
  return n;
}

TEST_F(NewGamePlusRun, YesMarksTheFileRestartsAndStartsNewGamePlus) {
  // Run 1 ends at its final screen's button (frame 760); run 2 goes up to
  // its frame ~600, past the file screen and the HP losses.
  Outcome r = Start(1360, 0, "ZORVANE_PROMPT_ANSWER=yes ZORVANE_FRAMEDUMP_START=398 ZORVANE_FRAMEDUMP_END=420", kRom,
                    "--framedump d");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Count(r.out, "[ngplus] save file 1 marked as finished\n"), 1u) << r.out;
  EXPECT_EQ(Count(r.out, "[ngplus] New Game Plus #1\n"), 1u) << r.out;
  EXPECT_LT(r.out.find("marked as finished"), r.out.find("New Game Plus #1"));
  // Run 2 (the dumps of these frames are its own): the file screen read
  // the finished bit from battery RAM, New Game+ cleared it and counts 1,
  // and every HP loss is doubled (100 -> 90 costs 20, 80 -> 50 costs 60).
  std::vector<uint8_t> early = DumpedWorkRam(398), late = DumpedWorkRam(420);
  EXPECT_EQ(early[0x0B54], 0x00);
  EXPECT_EQ(late[0x0B54], 0x01);
  EXPECT_EQ(late[0x0AC4] | late[0x0AC5] << 8, 0xFFFF);
  std::vector<int> hp = HpSeen(398, 420);
  EXPECT_EQ(hp, (std::vector<int>{5, 100, 90, 80, 50, 20, 0, 40})) << testing::PrintToString(hp);
  // Battery RAM at exit: the finished bit and the file's checksum pair.
  std::vector<uint8_t> s = Sram();
  ASSERT_EQ(s.size(), 8192u);
  const uint8_t *f = s.data() + 512;
  EXPECT_EQ(f[0x154], 0x80);
  auto [sum, x] = FileSums(f);
  EXPECT_EQ(f[0x1FC] | f[0x1FD] << 8, (int)sum);
  EXPECT_EQ(f[0x1FE] | f[0x1FF] << 8, (int)x);
  for (int i = 0; i < 8192; i++)
    if (i < 512 + 0x154 || (i > 512 + 0x154 && i < 512 + 0x1FC) || i >= 1024) {
      ASSERT_EQ(s[i], sram[i]) << i;
    }
}

// A damaged file 1 (its checksum wrong before the mark) is left as it is, and
// a battery file the host keeps is not called marked.
TEST_F(NewGamePlusRun, DamagedOrKeptBatteryFileIsNotCalledMarked) {
  sram[512 + 0x20] ^= 0x40;
  WriteBytes(dir / "bin" / "saves" / "save.srm", sram);
  Outcome r = Start(1360, 0, "ZORVANE_PROMPT_ANSWER=yes");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.Has("[ngplus] save file 1 is damaged (its checksum is wrong): it is not marked and left unchanged\n"))
      << r.out;
  EXPECT_FALSE(r.Has("marked as finished")) << r.out;
  EXPECT_EQ(Sram(), sram);
  // A battery file one byte too long: the game gets all of it, but the
  // host keeps the file, so the mark lives in this session only.
  sram[512 + 0x20] ^= 0x40;
  std::vector<uint8_t> longer = sram;
  longer.push_back(0x5A);
  WriteBytes(dir / "bin" / "saves" / "save.srm", longer);
  r = Start(1360, 0, "ZORVANE_PROMPT_ANSWER=yes");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.Has("[ngplus] save file 1 marked as finished for this session only: the battery file is kept\n"))
      << r.out;
  EXPECT_FALSE(r.Has("[ngplus] save file 1 marked as finished\n")) << r.out;
  EXPECT_EQ(Sram(), longer);
}

TEST_F(NewGamePlusRun, NoStillRestartsAndLeavesTheFile) {
  Outcome r = Start(1300, 0, "ZORVANE_PROMPT_ANSWER=no ZORVANE_FRAMEDUMP_START=700 ZORVANE_FRAMEDUMP_END=800", kRom,
                    "--framedump d");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(r.Has("[ngplus]")) << r.out;
  // The final screen's button (frame 760) brought the prompt; the game
  // started again from its reset vector right after it, so no frame of the
  // first run came after it, and the second run never got this far.
  EXPECT_TRUE(fs::exists(dir / "d" / "frame_000700_wram.bin"));
  EXPECT_TRUE(fs::exists(dir / "d" / "frame_000758_wram.bin"));
  EXPECT_FALSE(fs::exists(dir / "d" / "frame_000765_wram.bin"));
  EXPECT_FALSE(fs::exists(dir / "d" / "frame_000800_wram.bin"));
  EXPECT_EQ(Sram(), sram);
}

// ---- the companion screen and the settings section through the program ----

struct CompanionRun : Program {
  void SetUp() override {
    Program::SetUp();
    widescreen = false;
    general = "DisableFrameDelay = 1\n";
  }
  Picture Companion() { return ReadPpm(dir / "bin" / "companion.ppm"); }  // where the program runs
  // A canvas pixel of the doubled 512 x 448 picture.
  static uint32_t C(const Picture &p, int cx, int cy) { return p.At(2 * cx, 2 * cy); }
};

TEST_F(CompanionRun, TestHookWritesEveryPage) {
  struct Case {
    const char *page;
    int shown, stat;
  } cases[] = {{"0", 0, 0}, {"1", 1, 1}, {"2", 2, 0}, {"3", 3, 0}, {"6", 2, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.page);
    fs::remove(dir / "bin" / "companion.ppm");
    Outcome r = Start(305, 0, std::string("QOV_COMPANION_TEST=300 QOV_COMPANION_PAGE=") + c.page);
    ASSERT_EQ(r.status, 0) << r.out;
    std::string line = "[companion] test page " + std::to_string(c.shown) + " written (inv=1 stat=" +
                       std::to_string(c.stat) + ")\n";
    EXPECT_EQ(Count(r.out, "[companion] test page"), 1u) << r.out;
    EXPECT_TRUE(r.Has(line)) << r.out;
    Picture p = Companion();
    ASSERT_EQ(p.w, 512);
    ASSERT_EQ(p.h, 448);
    fs::copy_file(dir / "bin" / "companion.ppm", dir / (std::string("page") + c.page + ".ppm"),
                  fs::copy_options::overwrite_existing);
    // The page list: its triangle on the page shown, nothing on the others.
    for (int i = 0; i < 4; i++) EXPECT_EQ(C(p, 14, 160 + 12 * i) == 0xFFE890, i == c.shown) << i;
    if (c.shown == 1) {
      // The status screen's backdrop, red with green for the Downs seen
      // and blue for the frames it has shown.
      uint32_t bg = C(p, 200, 100);
      EXPECT_EQ(bg >> 19, 31u) << std::hex << bg;
      EXPECT_EQ((bg >> 11) & 31, 24u) << std::hex << bg;  // the capture's three Downs
      // The table's A at its frame index 42; the picture is frame 57 (index 56).
      const unsigned kA = 42, kPicture = 56;
      EXPECT_EQ((bg >> 3) & 31, kPicture - kA + 1) << std::hex << bg;
      continue;
    }
    // The page list's window is cut from the game's message window: its
    // edges all of the window's colour, its inside black.
    uint32_t edge = C(p, 9, 153);
    EXPECT_NE(edge, 0u);
    EXPECT_NE(edge, 0x9C9CBDu);  // not a plain box
    EXPECT_EQ(C(p, 80, 153), edge);
    EXPECT_EQ(C(p, 9, 200), edge);
    EXPECT_EQ(C(p, 40, 181), 0u);
    if (c.shown == 0) {
      // Slot 1 is the cursor's and the equipped one ($0AC4 = 1), at the
      // ROM table's position (164, 72).
      int sx = 164, sy = 72;
      EXPECT_EQ(C(p, sx - 11, sy - 14), 0xFFE890u);
      EXPECT_EQ(C(p, sx - 12, sy - 15), 0x3952B5u);
      EXPECT_EQ(C(p, sx - 10, sy - 13), 0xF8D050u);
      EXPECT_EQ(C(p, sx + 9, sy + 2), 0xF8D050u);
      EXPECT_NE(C(p, 136 - 10, 72 - 13), 0xF8D050u);  // slot 0 is not equipped
    }
  }
}

TEST_F(CompanionRun, SceneWithoutTheMenuGivesPlainPages) {
  // Before the inventory page was ever shown, with the text box closed and
  // the menu not opening on Select.
  Outcome r = Start(qovsynth::kSceneNoMenu + 10, 0, "QOV_COMPANION_TEST=" + std::to_string(qovsynth::kSceneNoMenu + 5));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.Has("[companion] test page 0 written (inv=0 stat=0)\n")) << r.out;
  // The capture ran its 120 frames ahead and failed.
  EXPECT_TRUE(r.Has("[capture] failed: 121 frames")) << r.out;
  Picture p = Companion();
  ASSERT_EQ(p.w, 512);
  EXPECT_EQ(C(p, 0, 0), 0x001060u);
  EXPECT_EQ(C(p, 8, 151), 0x9C9CBDu);
  EXPECT_EQ(C(p, 10, 153), 0x3952B5u);
  EXPECT_EQ(C(p, 14, 160), 0xFFE890u);
}

TEST_F(CompanionRun, TestHookValues) {
  struct Case {
    const char *value;
    bool fires;
    const char *says;
  } cases[] = {{"0x10", true, ""},  // hexadecimal: frame 16, written once the text box closes (100)
               {"0450", true, ""},  // octal: frame 296
               {"-5", false, ""},
               {"soon", false, "[companion] QOV_COMPANION_TEST is not a frame number: soon\n"},
               {"300x", false, "[companion] QOV_COMPANION_TEST is not a frame number: 300x\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    fs::remove(dir / "bin" / "companion.ppm");
    Outcome r = Start(305, 0, std::string("QOV_COMPANION_TEST=") + c.value + " QOV_COMPANION_PAGE=-1");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Count(r.out, "[companion] test page"), c.fires ? 1u : 0u) << r.out;
    EXPECT_EQ(fs::exists(dir / "bin" / "companion.ppm"), c.fires);
    if (*c.says) EXPECT_TRUE(r.Has(c.says)) << r.out;
  }
}

TEST_F(CompanionRun, PictureIsNotWrittenThroughALink) {
  WriteFile(dir / "elsewhere.txt", "keep\n");
  fs::create_directories(dir / "bin");
  fs::create_symlink(dir / "elsewhere.txt", dir / "bin" / "companion.ppm");
  Outcome r = Start(305, 0, "QOV_COMPANION_TEST=300");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.Has("[companion] test page 0 not written: cannot write companion.ppm (inv=1 stat=0)\n")) << r.out;
  EXPECT_FALSE(r.Has("test page 0 written")) << r.out;
  EXPECT_EQ(ReadText(dir / "elsewhere.txt"), "keep\n");
}

TEST_F(CompanionRun, ModalScreenEquipsSavesAndLoads) {
  // Items: Right to slot 2 (item 3), A equips it; R twice (E) to Saves;
  // X X saves slot 1 and stays open; A A loads it and closes the screen
  // (a B after it would close a screen left open).
  Outcome r = Start(330, 0,
                    "ZORVANE_COMPANION_OPEN_AT=305 ZORVANE_COMPANION_SCRIPT=R,A,E,E,X,X,A,A,B,B "
                    "ZORVANE_OVERLAY_DUMP=open.ppm ZORVANE_FRAMEDUMP_START=325 ZORVANE_FRAMEDUMP_END=325",
                    kRom, "--framedump d");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.Has("companion screen")) << r.out;
  Picture open = ReadPpm(dir / "bin" / "open.ppm");
  if (!open.w) open = ReadPpm(dir / "open.ppm");
  ASSERT_EQ(open.w, 512) << r.out;
  // The slot file the save wrote, and the game went on after the load.
  EXPECT_TRUE(fs::exists(dir / "bin" / "saves" / "save0.sav")) << r.out;
  EXPECT_TRUE(fs::exists(dir / "bin" / "saves" / "save0.sav.thumb")) << r.out;
  std::vector<uint8_t> w = DumpedWorkRam(325);
  EXPECT_EQ(w[0x0AC6], 3);
  EXPECT_EQ(w[0x0AC4], 2);
}

TEST_F(CompanionRun, LivePanelBesideTheGame) {
  general += "CompanionLayout = dual\n";
  Outcome r = Start(322, 320);
  ASSERT_EQ(r.status, 0) << r.out;
  Picture p = Shot();
  ASSERT_EQ(p.w, 512) << r.out;
  ASSERT_EQ(p.h, 224);
  // The panel's page list on the right half, the game on the left.
  EXPECT_EQ(p.At(256 + 14, 160), 0xFFE890u);
  EXPECT_NE(p.At(14, 160), 0xFFE890u);
}

TEST_F(CompanionRun, SettingsRowsChangeTheModState) {
  ChoicePackages(root, sha);
  // Six Downs to HD SCALING, Right twice (smooth), Down, Right three times
  // (hold to advance: fast), then B.
  Outcome r = Start(330, 0, "ZORVANE_SETTINGS_OPEN_AT=300 ZORVANE_SETTINGS_SCRIPT=D,D,D,D,D,D,R,R,D,D,R,R,R,B "
                            "ZORVANE_OVERLAY_DUMP=settings.ppm");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.Has("settings menu")) << r.out;
  std::string st = ReadText(dir / "bin" / "mods" / "preloaded" / "state.toml");
  size_t hd = st.find("id = \"hd\"");
  ASSERT_NE(hd, std::string::npos) << st;
  EXPECT_NE(st.find("filter = \"smooth\"", hd), std::string::npos) << st;
  size_t adv = st.find("id = \"hold_advance\"");
  ASSERT_NE(adv, std::string::npos) << st;
  EXPECT_NE(st.find("speed = \"fast\"", adv), std::string::npos) << st;
}

}  // namespace
