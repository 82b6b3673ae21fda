// romrun from the outside: its last line, its files, its refusals and the
// bad-bank trap's exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <stb_image.h>

#include "romrun_run.h"

namespace {

TEST(Romrun, LastLineReportsFramesSpeedAndWorkRamChecksum) {
  std::string wram = temp_path("romrun_wram.bin");
  std::string trace = temp_path("romrun_trace.csv");
  RunResult r = run(romrun() + " --frames 30 --dump-wram " + wram + " --state-trace " + trace + " " + rom("runtime_nmi"));
  ASSERT_EQ(r.status, 0) << r.out;
  std::string line = last_line(r.out);
  unsigned frames = 0, crc = 0;
  double fps = 0;
  ASSERT_EQ(sscanf(line.c_str(), "frames=%u fps=%lf wram_crc32=%8X", &frames, &fps, &crc), 3) << line;
  EXPECT_EQ(frames, 30u);
  EXPECT_GT(fps, 0.0);
  FILE *f = fopen(wram.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> bytes(200000);
  size_t n = fread(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  EXPECT_EQ(n, 131072u);
  EXPECT_EQ(bytes[0], 29) << "the NMI counter of the ROM";
  f = fopen(trace.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char row[256];
  int rows = 0;
  unsigned fr = 0, rcrc = 0;
  while (fgets(row, sizeof(row), f)) {
    unsigned a, x, y, s, d, db, pb, p;
    ASSERT_EQ(sscanf(row, "%u,%8x,%4x,%4x,%4x,%4x,%4x,%2x,%2x,%2x", &fr, &rcrc, &a, &x, &y, &s, &d, &db, &pb, &p), 10)
        << row;
    rows++;
  }
  fclose(f);
  EXPECT_EQ(rows, 30);
  EXPECT_EQ(fr, 30u);
  EXPECT_EQ(rcrc, crc) << "the last trace line and the report agree";
}

TEST(Romrun, RefusesWhatItCannotRun) {
  const struct {
    const char *name;
    std::string args;
    int status;
    const char *message;
  } cases[] = {
      {"missing file", " /nonexistent/rom.sfc", 1, "cannot open"},
      {"no ROM", " --frames 3", 2, "no ROM given"},
      {"bad frame count", " --frames x " + rom("runtime_nmi"), 2, "bad value for --frames"},
      {"unknown option", " --bogus " + rom("runtime_nmi"), 2, "unknown option"},
      {"run-ahead above 4", " --runahead-check 5 " + rom("runtime_nmi"), 2, "bad value for --runahead-check"},
  };
  for (const auto &k : cases) {
    RunResult r = run(romrun() + k.args);
    EXPECT_EQ(r.status, k.status) << k.name << ": " << r.out;
    EXPECT_NE(r.out.find(k.message), std::string::npos) << k.name << ": " << r.out;
  }
  // A FIFO or a device as the ROM: refused at once (timeout's status 124
  // would show a read that waits for a writer or never ends).
  std::string fifo = temp_path("romrun_fifo.sfc");
  remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string &special : {fifo, std::string("/dev/zero")}) {
    RunResult r = run("timeout 10 " + romrun() + " --frames 3 " + special);
    EXPECT_EQ(r.status, 1) << special << ": " << r.out;
    EXPECT_NE(r.out.find("not a regular file"), std::string::npos) << special << ": " << r.out;
  }
  remove(fifo.c_str());
  // A file the loader rejects: its message, then a non-zero status.
  std::string junk = temp_path("romrun_junk.sfc");
  FILE *f = fopen(junk.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("not a cartridge", f);
  fclose(f);
  RunResult r = run(romrun() + " " + junk);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("not accepted"), std::string::npos) << r.out;
  // The check boots it in two processes and says so once.
  r = run(romrun() + " --runahead-check 2 --frames 5 " + junk);
  EXPECT_NE(r.status, 0);
  size_t at = r.out.find("not accepted");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("not accepted", at + 1), std::string::npos) << r.out;
}

std::vector<uint8_t> read_bytes(const std::string &path) {
  std::vector<uint8_t> v;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return v;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) v.insert(v.end(), buf, buf + n);
  fclose(f);
  return v;
}

void write_bytes(const std::string &path, const std::vector<uint8_t> &v) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fwrite(v.data(), 1, v.size(), f), v.size());
  fclose(f);
}

TEST(Romrun, SaveStateTakesTheRunOnWhereItStopped) {
  std::string state = temp_path("romrun_frame30.sav");
  remove(state.c_str());
  RunResult first = run(romrun() + " --frames 30 --save-state " + state + " " + rom("audio_tone"));
  ASSERT_EQ(first.status, 0) << first.out;
  RunResult resumed = run(romrun() + " --frames 30 --load-state " + state + " " + rom("audio_tone"));
  ASSERT_EQ(resumed.status, 0) << resumed.out;
  RunResult straight = run(romrun() + " --frames 60 " + rom("audio_tone"));
  ASSERT_EQ(straight.status, 0) << straight.out;
  std::string a = last_line(resumed.out), b = last_line(straight.out);
  EXPECT_EQ(a.substr(a.find("wram_crc32")), b.substr(b.find("wram_crc32")));
}

// A state that is a FIFO, a device or a folder: refused at once with the
// reason, and the run does not start.
TEST(Romrun, RefusesSpecialFilesAsStates) {
  std::string fifo = temp_path("romrun_fifo.sav");
  std::string folder = temp_path("romrun_folder.sav");
  remove(fifo.c_str());
  rmdir(folder.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const struct {
    std::string path;
    const char *reason;
  } cases[] = {{fifo, "not a regular file"}, {"/dev/zero", "not a regular file"}, {folder, "a folder, not a file"}};
  for (const auto &c : cases) {
    RunResult r = run("timeout 10 " + romrun() + " --frames 5 --load-state " + c.path + " " + rom("runtime_nmi"));
    EXPECT_EQ(r.status, 1) << c.path << ": " << r.out;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << c.path << ": " << r.out;
    EXPECT_NE(r.out.find("the save state was refused"), std::string::npos) << c.path << ": " << r.out;
  }
  remove(fifo.c_str());
  rmdir(folder.c_str());
}

// Damaged or foreign states: each is refused with the loader's reason, the
// run stops before its first frame (no state is written) and the file is
// left as it was.
TEST(Romrun, RefusesDamagedStatesAndKeepsTheirFiles) {
  std::string good = temp_path("romrun_good.sav");
  ASSERT_EQ(run(romrun() + " --frames 5 --save-state " + good + " " + rom("runtime_nmi")).status, 0);
  std::vector<uint8_t> state = read_bytes(good);
  ASSERT_GT(state.size(), 1000u);
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    const char *reason;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, "shorter than the header"});
  cases.push_back({"cut short", std::vector<uint8_t>(state.begin(), state.begin() + 1000), "cut short"});
  std::vector<uint8_t> magic = state;
  magic[0] = 'X';
  cases.push_back({"bad magic", magic, "bad magic"});
  std::vector<uint8_t> version = state;
  version[4] = 0xFF, version[5] = 0xFF, version[6] = 0xFF, version[7] = 0xFF;
  cases.push_back({"wrapped version", version, "not readable"});
  std::vector<uint8_t> longer = state;
  longer.resize(state.size() + 4096, 0xAA);
  cases.push_back({"trailing bytes", longer, "expected the"});
  for (const Case &c : cases) {
    std::string path = temp_path("romrun_damaged.sav");
    std::string out = temp_path("romrun_not_written.sav");
    remove(out.c_str());
    write_bytes(path, c.bytes);
    RunResult r = run(romrun() + " --frames 5 --load-state " + path + " --save-state " + out + " " + rom("runtime_nmi"));
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.out;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << c.name << ": " << r.out;
    EXPECT_NE(r.out.find("the save state was refused"), std::string::npos) << c.name << ": " << r.out;
    EXPECT_EQ(read_bytes(path), c.bytes) << c.name;
    EXPECT_TRUE(read_bytes(out).empty()) << c.name;
  }
}

TEST(Romrun, BadBankTrapEndsTheRunWithStatus43) {
  // A HiROM image whose reset code jumps to $C0:8000 and spins there.
  std::vector<uint8_t> img(0x10000, 0);
  const uint8_t code[] = {0x5C, 0x00, 0x80, 0xC0};
  memcpy(&img[0x8000], code, sizeof(code));
  memcpy(&img[0xFFC0], "BADBANK TRAP FIXTURE ", 21);
  img[0xFFD5] = 0x21;
  img[0xFFD7] = 0x06;
  img[0xFFD9] = 0x01;
  img[0xFFDC] = 0xFF;
  img[0xFFDD] = 0xFF;
  img[0xFFFC] = 0x00;
  img[0xFFFD] = 0x80;
  std::string path = temp_path("romrun_badbank.sfc");
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(img.data(), 1, img.size(), f);
  fclose(f);
  RunResult plain = run(romrun() + " --frames 2 " + path);
  EXPECT_EQ(plain.status, 0) << plain.out;
  RunResult trapped = run("ZORVANE_TRAP_BADPB=1 " + romrun() + " --frames 2 " + path);
  EXPECT_EQ(trapped.status, 43) << trapped.out;
  EXPECT_NE(trapped.out.find("[trap-badpb]"), std::string::npos);
}

TEST(Romrun, WorkRamTraceListsEveryByteOnceThenOnlyChanges) {
  std::string path = temp_path("romrun_wram_trace.jsonl");
  remove(path.c_str());
  RunResult r = run("ZORVANE_WRAM_TRACE_FILE=" + path + " " + romrun() + " --frames 3 " + rom("runtime_nmi"));
  ASSERT_EQ(r.status, 0) << r.out;
  FILE *f = fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[128];
  int first = 0, later = 0;
  bool counter_seen = false;
  while (fgets(line, sizeof(line), f)) {
    unsigned fr, adr, old, val;
    ASSERT_EQ(sscanf(line, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}", &fr, &adr, &old,
                     &val),
              4)
        << line;
    if (fr == 1) first++;
    else later++;
    if (fr == 3 && adr == 0 && old == 1 && val == 2) counter_seen = true;
  }
  fclose(f);
  EXPECT_EQ(first, 8192);
  EXPECT_GT(later, 0);
  EXPECT_LT(later, 100) << "later frames list only changed bytes";
  EXPECT_TRUE(counter_seen) << "the NMI counter's step from 1 to 2 on frame 3";
}

// Run-ahead from boot: the plain run and the run with k hidden frames,
// compared after every real frame (rollback block, work RAM, picture). The
// public ROMs are the ones that once differed: interlace (the field),
// mode 7 (the VRAM address across a rollback), music drivers (the APU port
// timing); the project's own ROMs cover IRQs, NMIs, WAI, DMA and input.
struct AheadCase {
  const char *name;
  std::string path;  // empty: the public ROM folder is missing
  int k;
  int frames;
};

std::string public_rom(const char *rel) {
  std::string p = std::string(ZORVANE_SHARED_TESTROMS) + "/" + rel;
  FILE *f = fopen(p.c_str(), "rb");
  if (!f) return "";
  fclose(f);
  return p;
}

std::vector<AheadCase> ahead_cases(void) {
  struct Rom {
    const char *name;
    std::string path;
    int frames;
  };
  const Rom roms[] = {
      {"InterlaceRPG", public_rom("PPU/Interlace/InterlaceRPG/InterlaceRPG.sfc"), 200},
      {"InterlaceScroll", public_rom("PPU/Interlace/InterlaceScroll/InterlaceScroll.sfc"), 120},
      {"StarWars", public_rom("PPU/Mode7/StarWars/StarWars.sfc"), 200},
      {"PlayTwoSong", public_rom("SPC700/PlayTwoSong/PlayTwoSong.sfc"), 200},
      {"FFVIIPrelude", public_rom("SPC700/FFVIIPrelude/FFVIIPrelude.sfc"), 200},
      // Its picture shows what the sound CPU answered: the hidden frames
      // must keep the sound unit's pace for the picture shown to be right.
      {"SPC700ADC", public_rom("CPUTest/SPC700/ADC/SPC700ADC.sfc"), 60},
      {"runtime_irq", rom("runtime_irq"), 120},
      {"runtime_nmi", rom("runtime_nmi"), 120},
      {"runtime_wai", rom("runtime_wai"), 120},
      {"runtime_emunmi", rom("runtime_emunmi"), 120},
      {"machine_dma_joy", rom("machine_dma_joy"), 120},
      {"state_input", rom("state_input"), 120},
      {"audio_tone", rom("audio_tone"), 120},
      {"msu1_play", rom("msu1_play"), 120},
      {"runtime_edges", rom("runtime_edges"), 120},
      {"runtime_idle", rom("runtime_idle"), 120},
      {"runtime_spin", rom("runtime_spin"), 120},
      {"runtime_bench", rom("runtime_bench"), 120},
      {"boot_lorom", rom("boot_lorom"), 120},
      {"boot_hirom", rom("boot_hirom"), 120},
  };
  std::vector<AheadCase> v;
  for (const Rom &r : roms)
    for (int k = 1; k <= 4; k++) v.push_back({r.name, r.path, k, r.frames});
  return v;
}

class RomrunRunAhead : public ::testing::TestWithParam<AheadCase> {};

std::string passes_line(int whole, int kept) {
  return "[romrun] run-ahead passes: " + std::to_string(whole) + " whole, " + std::to_string(kept) +
         " showing a kept hidden frame as the real one\n";
}

// Input 0 for frames 0-9, A for 10-14, 0 again, B with right for frame 22
// alone, then 0.
const char kAheadScript[] = "wait 10\npress a 5\nwait 7\npress b+right 1\n";

TEST_P(RomrunRunAhead, RealFramesAndShownPicturesMatchThePlainRunFromBoot) {
  const AheadCase &c = GetParam();
  if (c.path.empty()) GTEST_SKIP() << "public test ROMs not found in " << ZORVANE_SHARED_TESTROMS;
  std::string script = temp_path(("romrun_ahead_" + std::string(c.name) + "_k" + std::to_string(c.k) + ".txt").c_str());
  FILE *f = fopen(script.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs(kAheadScript, f);
  fclose(f);
  RunResult r = run(romrun() + " --runahead-check " + std::to_string(c.k) + " --frames " + std::to_string(c.frames) +
                    " --script " + script + " " + c.path);
  std::string want = "runahead-check k=" + std::to_string(c.k) + " frames=" + std::to_string(c.frames) +
                     " first_difference=none";
  EXPECT_EQ(last_line(r.out), want) << r.out;
  EXPECT_EQ(r.status, 0);
  // Both sides step the script. A real frame whose input is the one the
  // pass before it assumed is the hidden frame that pass kept; the others
  // run whole: the first frame and those of 10, 15 and 22, where the input
  // changes, 23, which does not get the input of 22 again, and 24, after
  // two such frames in a row (no frame was kept for it).
  EXPECT_NE(r.out.find(passes_line(6, c.frames - 6)), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(", 0 changed without a mark\n"), std::string::npos) << r.out;
}

// A new input every frame runs every pass whole, so the machine goes into
// the run-ahead block and back each frame with only the written VRAM and
// ARAM pages copied; the check compares each such copy with a whole one.
// The ROMs write VRAM by DMA and through the port (mode 7 too), and ARAM
// from the sound CPU and the S-DSP's echo.
TEST(RomrunRunAheadCheck, InputChangingEveryFrameCopiesOnlyMarkedPages) {
  std::string script = temp_path("romrun_ahead_every_frame.txt");
  FILE *f = fopen(script.c_str(), "w");
  ASSERT_NE(f, nullptr);
  for (int t = 0; t < 100; t++) fputs(t % 2 ? "press b+right 1\n" : "press a 1\n", f);
  fclose(f);
  const struct {
    const char *name;
    std::string path;
  } roms[] = {
      {"StarWars", public_rom("PPU/Mode7/StarWars/StarWars.sfc")},
      {"Axel-F", public_rom("SPC700/Axel-F/Axel-F.sfc")},
      {"machine_dma_joy", rom("machine_dma_joy")},
      {"state_input", rom("state_input")},
  };
  for (const auto &c : roms) {
    SCOPED_TRACE(c.name);
    if (c.path.empty()) continue;
    for (int k : {2, 4}) {
      RunResult r = run(romrun() + " --runahead-check " + std::to_string(k) + " --frames 60 --script " + script +
                        " " + c.path);
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(last_line(r.out), "runahead-check k=" + std::to_string(k) + " frames=60 first_difference=none")
          << r.out;
      EXPECT_NE(r.out.find(passes_line(60, 0)), std::string::npos) << r.out;
      unsigned long long copied = 0, left = 0, unmarked = 1;
      size_t at = r.out.find("[romrun] snapshot pages: ");
      ASSERT_NE(at, std::string::npos) << r.out;
      ASSERT_EQ(sscanf(r.out.c_str() + at, "[romrun] snapshot pages: %llu copied, %llu left as they were, %llu",
                       &copied, &left, &unmarked),
                3);
      EXPECT_EQ(unmarked, 0u);
      EXPECT_GT(left, 59u * 512) << "each pass after the first leaves most pages alone";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Roms, RomrunRunAhead, ::testing::ValuesIn(ahead_cases()),
                         [](const ::testing::TestParamInfo<AheadCase> &i) {
                           return std::string(i.param.name) + "_k" + std::to_string(i.param.k);
                         });

// The synthetic game program's frames end on the step cap, whose report
// reads the program's bytes for the log only in the first frames of a run.
// Run-ahead's hidden frames use those reports up sooner, so the report must
// leave the bus value as it was. (Each frame runs to the cap: few frames.)
TEST(RomrunRunAheadCheck, StepCapReportsLeaveTheBusValueAlone) {
  const struct {
    int k, frames;
  } cases[] = {{1, 24}, {4, 12}};
  for (const auto &c : cases) {
    RunResult r = run(romrun() + " --runahead-check " + std::to_string(c.k) + " --frames " +
                      std::to_string(c.frames) + " " + rom("qov_synth_prog"));
    EXPECT_NE(r.out.find("[interp_cap]"), std::string::npos) << "the frames end on the step cap";
    EXPECT_EQ(last_line(r.out), "runahead-check k=" + std::to_string(c.k) + " frames=" + std::to_string(c.frames) +
                                    " first_difference=none")
        << r.out;
    EXPECT_EQ(r.status, 0);
  }
}

// The check meets a difference: a work-RAM byte of the run-ahead side
// flipped on purpose after one frame. It stops there, names the frame and
// the place, and ends with status 3.
TEST(RomrunRunAheadCheck, ReportsTheFirstDifferenceItsFrameAndPlace) {
  const struct {
    int k, frame;
    const char *addr, *where;
  } cases[] = {{1, 5, "0100", "wram+0x100"}, {3, 17, "1F234", "wram+0x1F234"}};
  for (const auto &c : cases) {
    std::string env = "ROMRUN_CHECK_POKE=" + std::to_string(c.frame) + ":" + c.addr + " ";
    RunResult r = run(env + romrun() + " --runahead-check " + std::to_string(c.k) + " --frames 40 " +
                      rom("runtime_nmi"));
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_EQ(last_line(r.out), "runahead-check k=" + std::to_string(c.k) +
                                    " frames=40 first_difference=" + std::to_string(c.frame))
        << r.out;
    std::string line = "frame " + std::to_string(c.frame) + ": block byte ";
    size_t at = r.out.find(line);
    ASSERT_NE(at, std::string::npos) << r.out;
    size_t eol = r.out.find('\n', at);
    EXPECT_NE(r.out.substr(at, eol - at).find(std::string(" ") + c.where + ": "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("frame " + std::to_string(c.frame + 1) + ":"), std::string::npos)
        << "the check stops at the first difference";
  }
}

// MSU-1 on, a track and a data file beside the ROM: msu1_play waits for
// the track to be ready, msu1_eager asks for play before it is and reads
// the data file every frame. Run-ahead changes nothing the game sees.
struct MsuPack {
  std::string dir;
  std::string base(const char *stem) const { return dir + "/" + stem; }
  // `tag` keeps the packs of tests running at once apart.
  MsuPack(const char *stem, const std::string &tag) : dir(temp_path(("romrun_msu_" + tag).c_str())) {
    mkdir(dir.c_str(), 0755);
    FILE *t = fopen((base(stem) + "-1.pcm").c_str(), "wb");
    for (int i = 0; i < 44100; i++) {
      int16_t v[2] = {(int16_t)(i * 7), (int16_t)-(i * 7)};
      fwrite(v, 2, 2, t);
    }
    fclose(t);
    FILE *d = fopen((base(stem) + ".msu").c_str(), "wb");
    for (int i = 0; i < 256; i++) fputc(255 - i, d);
    fclose(d);
  }
};

class RomrunRunAheadMsu1 : public ::testing::TestWithParam<std::tuple<const char *, int>> {};

TEST_P(RomrunRunAheadMsu1, RealFramesMatchThePlainRun) {
  const char *stem = std::get<0>(GetParam());
  int k = std::get<1>(GetParam());
  MsuPack pack(stem, std::string(stem) + std::to_string(k));
  std::string env = "ZORVANE_MSU1=" + pack.base(stem) + " ";
  RunResult r = run(env + romrun() + " --runahead-check " + std::to_string(k) + " --frames 150 " + rom(stem));
  EXPECT_EQ(last_line(r.out), "runahead-check k=" + std::to_string(k) + " frames=150 first_difference=none")
      << r.out;
  EXPECT_EQ(r.status, 0);
  // Hidden frames answer the MSU-1 from a shadow: none stands in for a
  // real frame.
  EXPECT_NE(r.out.find(passes_line(150, 0)), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Roms, RomrunRunAheadMsu1,
                         ::testing::Combine(::testing::Values("msu1_play", "msu1_eager"), ::testing::Values(1, 2, 3, 4)),
                         [](const ::testing::TestParamInfo<std::tuple<const char *, int>> &i) {
                           return std::string(std::get<0>(i.param)) + "_k" + std::to_string(std::get<1>(i.param));
                         });

// The setup above does reach the game: in a plain run msu1_eager sees its
// track play and reads the data file from its start, one byte a frame.
TEST(RomrunMsu1, EagerRomPlaysAndReadsTheDataFile) {
  MsuPack pack("msu1_eager", "plain");
  std::string wram = temp_path("romrun_msu_wram.bin");
  RunResult r = run("ZORVANE_MSU1=" + pack.base("msu1_eager") + " " + romrun() + " --frames 40 --dump-wram " + wram +
                    " " + rom("msu1_eager"));
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<uint8_t> ram = read_bytes(wram);
  ASSERT_EQ(ram.size(), 131072u);
  EXPECT_EQ(ram[0x106], 1) << "playing was seen";
  EXPECT_EQ(ram[0x112] & 0x58, 0x10) << "the frame after the request: ready, playing";
  unsigned n = ram[0x114] | ram[0x115] << 8;
  ASSERT_GT(n, 20u);
  for (unsigned i = 0; i < n; i++) ASSERT_EQ(ram[0x300 + i], 255 - i) << "data byte " << i;
}

}  // namespace

namespace {

// --hires-mode7 on the public mode-7 ROM: a 1024x896 screenshot whose plane
// has detail inside 4x4 blocks, whose 4x4 blocks each hold the 1x frame's
// pixel where it is uniform, and 256x224 without mode-7 lines.
struct Png {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
};

Png load_png(const std::string &path) {
  Png p;
  int n = 0;
  unsigned char *d = stbi_load(path.c_str(), &p.w, &p.h, &n, 3);
  if (!d) return p;
  p.px.resize((size_t)p.w * p.h);
  for (size_t i = 0; i < p.px.size(); i++) p.px[i] = (uint32_t)d[3 * i] << 16 | d[3 * i + 1] << 8 | d[3 * i + 2];
  stbi_image_free(d);
  return p;
}

// CRC-32 (reflected, polynomial EDB88320) of the pixels as 32-bit
// little-endian words, the way the trace sums the frame buffer.
uint32_t pixels_crc32(const std::vector<uint32_t> &px) {
  uint32_t reg = 0xFFFFFFFFu;
  for (uint32_t p : px)
    for (int i = 0; i < 4; i++) {
      reg ^= (p >> (8 * i)) & 0xFF;
      for (int k = 0; k < 8; k++) reg = (reg >> 1) ^ (0xEDB88320u & (0u - (reg & 1)));
    }
  return ~reg;
}

std::vector<std::pair<unsigned, unsigned>> read_picture_trace(const std::string &path) {
  std::vector<std::pair<unsigned, unsigned>> rows;
  FILE *f = fopen(path.c_str(), "r");
  if (!f) return rows;
  unsigned frame = 0, crc = 0;
  while (fscanf(f, "%u %8X\n", &frame, &crc) == 2) rows.push_back({frame, crc});
  fclose(f);
  return rows;
}

TEST(RomrunPictureTrace, OneSumAFrameAndTheLastIsTheScreenshots) {
  const std::string sw = public_rom("PPU/Mode7/StarWars/StarWars.sfc");
  if (sw.empty()) GTEST_SKIP() << "public test ROMs not found in " << ZORVANE_SHARED_TESTROMS;
  const std::string trace = temp_path("sw_pictures.txt"), shot = temp_path("sw_pictures.png");
  RunResult r = run(romrun() + " --frames 240 --picture-trace " + trace + " --screenshot " + shot + " " + sw);
  ASSERT_EQ(r.status, 0) << r.out;
  auto rows = read_picture_trace(trace);
  ASSERT_EQ(rows.size(), 240u);
  std::vector<unsigned> sums;
  for (size_t i = 0; i < rows.size(); i++) {
    EXPECT_EQ(rows[i].first, rows[0].first + i) << "one line a frame, in order";
    sums.push_back(rows[i].second);
  }
  Png p = load_png(shot);
  ASSERT_EQ(p.px.size(), 256u * 224u);
  EXPECT_EQ(rows.back().second, pixels_crc32(p.px));
  std::sort(sums.begin(), sums.end());
  EXPECT_GT(std::unique(sums.begin(), sums.end()) - sums.begin(), 10) << "the moving scene changes the sums";
  // The switch only reports: the run itself is the same.
  RunResult plain = run(romrun() + " --frames 240 " + sw);
  ASSERT_EQ(plain.status, 0) << plain.out;
  EXPECT_EQ(last_line(plain.out).substr(last_line(plain.out).find("wram_crc32")),
            last_line(r.out).substr(last_line(r.out).find("wram_crc32")));
}

TEST(RomrunHiresMode7, ScreenshotsAtFourTimesWhereTheFrameShowsMode7) {
  const std::string sw = public_rom("PPU/Mode7/StarWars/StarWars.sfc");
  const std::string hello = public_rom("HelloWorld/HelloWorld.sfc");
  if (sw.empty() || hello.empty()) GTEST_SKIP() << "public test ROMs not found in " << ZORVANE_SHARED_TESTROMS;
  const std::string one = temp_path("sw1.png"), four = temp_path("sw4.png"), plain = temp_path("hello4.png");
  RunResult r = run(romrun() + " --frames 260 --screenshot " + one + " " + sw);
  ASSERT_EQ(r.status, 0) << r.out;
  RunResult r4 = run(romrun() + " --frames 260 --hires-mode7 --screenshot " + four + " " + sw);
  ASSERT_EQ(r4.status, 0) << r4.out;
  EXPECT_EQ(last_line(r4.out).substr(last_line(r4.out).find("wram_crc32")),
            last_line(r.out).substr(last_line(r.out).find("wram_crc32")))
      << "the switch changes the picture only";
  Png a = load_png(one), b = load_png(four);
  ASSERT_EQ(a.w, 256);
  ASSERT_EQ(a.h, 224);
  ASSERT_EQ(b.w, 1024);
  ASSERT_EQ(b.h, 896);
  int detailed = 0, differ = 0;
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 256; x++) {
      const uint32_t first = b.px[(size_t)4 * y * 1024 + 4 * x];
      bool uniform = true;
      for (int i = 0; i < 16 && uniform; i++) uniform = b.px[(size_t)(4 * y + i / 4) * 1024 + 4 * x + i % 4] == first;
      if (!uniform) detailed++;
      else if (first != a.px[(size_t)y * 256 + x]) differ++;
    }
  printf("[romrun] StarWars at 4x: %d blocks with detail, %d uniform blocks unlike the 1x pixel\n", detailed, differ);
  EXPECT_GT(detailed, 500) << "the plane's edges are drawn inside the 4x4 blocks";
  // Uniform blocks are sprites, the backdrop and plane areas of one
  // colour; the 1x sample is one of a block's sixteen, so each is its 1x
  // pixel.
  EXPECT_EQ(differ, 0);
  RunResult rh = run(romrun() + " --frames 30 --hires-mode7 --screenshot " + plain + " " + hello);
  ASSERT_EQ(rh.status, 0) << rh.out;
  Png c = load_png(plain);
  EXPECT_EQ(c.w, 256);
  EXPECT_EQ(c.h, 224);
}

}  // namespace
