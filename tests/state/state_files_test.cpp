// Snapshot container, slot files and battery RAM, on a small fake machine
// whose walk has the same traits as the real one: version-gated blocks, a
// block sized by the cartridge memory, and fields that index tables or drive
// a beam and must be checked before a load may touch anything.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/common_rtl_state.h"
#include "tests/support/test_support.h"

namespace {

struct FakeMachine {
  uint8_t mode;    // indexes an 8-entry table
  uint16_t line;   // beam line, < 262
  uint8_t regs[13];
  uint8_t late[5];  // only in layouts >= 8
  uint8_t ram[64];
  uint8_t sram[64];
  int sram_size;  // cartridge memory: part of the body
};

FakeMachine s_m;
uint8_t s_game[24];  // the game's block: "QOV1" + 20 bytes
int s_resyncs, s_gens, s_after_loads, s_game_loads;
uint32_t s_walk_version;

void fake_walk(StateStream *s, uint32_t v) {
  s_walk_version = v;
  state_stream_xfer(s, &s_m.mode, 1);
  state_stream_xfer(s, &s_m.line, 2);
  state_stream_xfer(s, s_m.regs, sizeof s_m.regs);
  if (v >= 8) state_stream_xfer(s, s_m.late, sizeof s_m.late);
  state_stream_xfer(s, s_m.ram, sizeof s_m.ram);
  state_stream_xfer(s, s_m.sram, (size_t)s_m.sram_size);
}

int fake_check(const uint8_t *body, size_t len, uint32_t, char *why, size_t n) {
  if (len < 3) return 0;
  if (body[0] > 7) {
    snprintf(why, n, "mode %u out of range", body[0]);
    return 0;
  }
  unsigned line = body[1] | body[2] << 8;
  if (line >= 262) {
    snprintf(why, n, "line %u out of range", line);
    return 0;
  }
  return 1;
}

void fake_game_save(StateStream *s) { state_stream_xfer(s, s_game, sizeof s_game); }
void fake_game_load(StateStream *s, uint32_t) {
  uint8_t b[24] = {};
  state_stream_xfer(s, b, sizeof b);
  if (memcmp(b, "QOV1", 4) == 0) memcpy(s_game, b, sizeof b);
  s_game_loads++;
}
void fake_after_load(uint32_t) { s_after_loads++; }
bool fake_present(void) { return true; }
void fake_resync(bool) { s_resyncs++; }
void fake_bump(void) { s_gens++; }
uint8_t *fake_sram(int32_t *size) {
  *size = s_m.sram_size;
  return s_m.sram_size ? s_m.sram : nullptr;
}

RtlStateHooks s_hooks;

// Everything a load could change, as one byte string.
std::string machine_image() {
  std::string img((const char *)&s_m, sizeof s_m);
  img.append((const char *)s_game, sizeof s_game);
  return img;
}

void write_file(const std::string &p, const std::vector<uint8_t> &d) {
  FILE *f = fopen(p.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!d.empty()) {
    ASSERT_EQ(fwrite(d.data(), 1, d.size(), f), d.size());
  }
  fclose(f);
}

bool exists(const std::string &p) { return access(p.c_str(), F_OK) == 0; }

class StateFiles : public ::testing::Test {
 protected:
  std::string dir_;
  void SetUp() override {
    memset(&s_m, 0, sizeof s_m);
    s_m.sram_size = 32;
    for (int i = 0; i < 64; i++) s_m.ram[i] = (uint8_t)(i * 7 + 1);
    for (int i = 0; i < 32; i++) s_m.sram[i] = (uint8_t)(0xA0 + i);
    s_m.mode = 3;
    s_m.line = 200;
    memcpy(s_game, "QOV1", 4);
    for (int i = 4; i < 24; i++) s_game[i] = (uint8_t)i;
    s_resyncs = s_gens = s_after_loads = s_game_loads = 0;
    s_hooks = RtlStateHooks{};
    s_hooks.machine_present = fake_present;
    s_hooks.walk = fake_walk;
    s_hooks.check = fake_check;
    s_hooks.resync = fake_resync;
    s_hooks.bump_generation = fake_bump;
    s_hooks.game_id = "fakegame";
    s_hooks.save_stem = "save";
    s_hooks.game_save = fake_game_save;
    s_hooks.game_load = fake_game_load;
    s_hooks.game_after_load = fake_after_load;
    s_hooks.sram = fake_sram;
    RtlStateSetHooks(&s_hooks);
    dir_ = test_temp_dir("state_files");
    ASSERT_FALSE(dir_.empty());
    RtlSetSaveRoot(dir_.c_str());
  }
  void TearDown() override {
    RtlSetSaveRoot(nullptr);
    RtlStateSetHooks(nullptr);
    test_remove_tree(dir_);
  }
  std::string path(const char *name) { return dir_ + "/" + name; }
  // A state made by the walk in layout `v`, with or without the game block.
  std::vector<uint8_t> make_state(uint32_t v, bool game_block = true) {
    StateStreamMem m;
    std::vector<uint8_t> buf(4096);
    state_stream_mem_init(&m, buf.data(), buf.size(), true);
    uint8_t hdr[8] = {'S', 'L', 'T', 'R', (uint8_t)v, (uint8_t)(v >> 8), 0, 0};
    state_stream_xfer((StateStream *)&m, hdr, 8);
    fake_walk((StateStream *)&m, v);
    if (game_block) fake_game_save((StateStream *)&m);
    EXPECT_FALSE(m.error);
    buf.resize(m.pos);
    return buf;
  }
};

TEST_F(StateFiles, SaveWritesHeaderAndSaveLoadSaveIsByteIdentical) {
  std::string a = path("a.sav"), b = path("b.sav");
  ASSERT_TRUE(RtlSaveSnapshot(a.c_str()));
  std::vector<uint8_t> fa = test_read_file(a);
  ASSERT_GE(fa.size(), 8u);
  const uint8_t hdr[8] = {0x53, 0x4C, 0x54, 0x52, 0x09, 0, 0, 0};
  EXPECT_EQ(memcmp(fa.data(), hdr, 8), 0);
  EXPECT_EQ(fa.size(), 8u + 1 + 2 + 13 + 5 + 64 + 32 + 24);
  // Scramble the machine, load, save again.
  std::string before = machine_image();
  s_m.mode = 1;
  s_m.ram[5] ^= 0xFF;
  s_game[10] ^= 0x55;
  ASSERT_TRUE(RtlLoadSnapshot(a.c_str()));
  EXPECT_EQ(machine_image(), before);
  ASSERT_TRUE(RtlSaveSnapshot(b.c_str()));
  EXPECT_EQ(test_read_file(b), fa);
  EXPECT_EQ(s_gens, 1);
  EXPECT_EQ(s_resyncs, 1);
  EXPECT_EQ(s_after_loads, 1);
}

TEST_F(StateFiles, EveryReadableVersionLoadsAndOthersAreRefused) {
  struct Case {
    uint32_t version;
    bool loads;
  } cases[] = {{5, false}, {6, true}, {7, true}, {8, true}, {9, true}, {10, false}, {0x109, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version);
    s_m.ram[0] = (uint8_t)c.version;
    s_m.late[0] = (uint8_t)(0x40 + c.version);
    std::vector<uint8_t> st = make_state(c.version);
    std::string p = path("v.sav");
    write_file(p, st);
    s_m.ram[0] = 0xEE;
    s_m.late[0] = 0xEE;
    std::string before = machine_image();
    int gens = s_gens;
    EXPECT_EQ(RtlLoadSnapshot(p.c_str()), c.loads);
    if (c.loads) {
      EXPECT_EQ(s_walk_version, c.version);
      EXPECT_EQ(s_m.ram[0], (uint8_t)c.version);
      // Layouts below 8 carry no late block: it keeps its value.
      EXPECT_EQ(s_m.late[0], c.version >= 8 ? (uint8_t)(0x40 + c.version) : 0xEE);
      EXPECT_EQ(s_gens, gens + 1);
    } else {
      EXPECT_EQ(machine_image(), before);
      EXPECT_EQ(s_gens, gens);
    }
  }
}

TEST_F(StateFiles, RefusalsSayWhy) {
  struct Case {
    std::vector<uint8_t> state;
    const char *says;
  } cases[] = {
      {make_state(5), "version 5 not readable"},
      {make_state(10), "version 10 not readable"},
      {std::vector<uint8_t>{'S', 'L', 'T'}, "shorter than the header"},
      {[&] { auto s = make_state(9); s.resize(s.size() - 30); return s; }(), "body needs 117"},
      {[&] { auto s = make_state(9); s[8] = 9; return s; }(), "mode 9 out of range"},
  };
  std::string p = path("why.sav");
  for (const Case &c : cases) {
    write_file(p, c.state);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RtlLoadSnapshot(p.c_str()));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_NE(out.find("unchanged"), std::string::npos) << out;
    // One reason per refusal: a wrong version is not called a wrong magic.
    EXPECT_EQ(out.find("magic"), std::string::npos) << out;
  }
  testing::internal::CaptureStdout();
  EXPECT_FALSE(RtlSaveSnapshot((dir_ + "/no/such/dir/x.sav").c_str()));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Failed fopen for save"), std::string::npos) << out;
}

TEST_F(StateFiles, MinStateVersionOfTheGameRefusesOlderStates) {
  s_hooks.min_state_version = 8;
  std::string p = path("v7.sav");
  write_file(p, make_state(7));
  std::string before = machine_image();
  EXPECT_FALSE(RtlLoadSnapshot(p.c_str()));
  EXPECT_EQ(machine_image(), before);
  write_file(p, make_state(8));
  EXPECT_TRUE(RtlLoadSnapshot(p.c_str()));
}

// A state cut at every length loads only when it is whole, or when it stops
// right after the machine body (the game block is then not read).
TEST_F(StateFiles, StateCutAtEveryLengthIsRefusedWithTheMachineUnchanged) {
  std::vector<uint8_t> st = make_state(9);
  size_t body_end = st.size() - 24;
  std::string p = path("cut.sav");
  for (size_t len = 0; len <= st.size(); len++) {
    SCOPED_TRACE(len);
    write_file(p, std::vector<uint8_t>(st.begin(), st.begin() + len));
    memset(s_m.ram, 0x11, sizeof s_m.ram);
    memset(s_game + 4, 0x22, 20);
    std::string before = machine_image();
    int game_loads = s_game_loads;
    bool ok = RtlLoadSnapshot(p.c_str());
    bool whole = len == st.size() || len == body_end;
    EXPECT_EQ(ok, whole);
    if (!whole) {
      EXPECT_EQ(machine_image(), before);
    }
    if (len == body_end) {
      EXPECT_EQ(s_game_loads, game_loads);  // no game block read
    }
    if (len == st.size()) {
      EXPECT_EQ(s_game[4], 4);
    }
    // The same through the memory form.
    EXPECT_EQ(RtlLoadSnapshotFromMemory(st.data(), len), whole);
  }
}

TEST_F(StateFiles, IndexAndBeamFieldsAreCheckedBeforeAnythingLoads) {
  struct Case {
    size_t offset;
    uint8_t value;
  } cases[] = {{8 + 0, 8}, {8 + 0, 0xFF}, {8 + 2, 0x01} /* line 256+200 */, {8 + 1, 0x06} /* line 262 */};
  std::vector<uint8_t> good = make_state(9);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.offset);
    std::vector<uint8_t> st = good;
    st[c.offset] = c.value;
    if (c.offset == 9) st[10] = 1;
    std::string p = path("flip.sav");
    write_file(p, st);
    memset(s_m.ram, 0x33, sizeof s_m.ram);
    std::string before = machine_image();
    EXPECT_FALSE(RtlLoadSnapshot(p.c_str()));
    EXPECT_EQ(machine_image(), before);
    EXPECT_FALSE(RtlLoadSnapshotFromMemory(st.data(), st.size()));
    EXPECT_EQ(machine_image(), before);
    char why[256];
    EXPECT_EQ(RtlCheckSnapshot(st.data(), st.size(), why, sizeof why), 0);
    EXPECT_NE(strstr(why, "out of range"), nullptr) << why;
  }
}

TEST_F(StateFiles, StateOfACartridgeWithOtherMemorySizeIsRefused) {
  for (int other : {0, 16, 64}) {
    SCOPED_TRACE(other);
    s_m.sram_size = other;
    std::vector<uint8_t> st = make_state(9);
    s_m.sram_size = 32;
    std::string p = path("sram.sav");
    write_file(p, st);
    std::string before = machine_image();
    EXPECT_FALSE(RtlLoadSnapshot(p.c_str()));
    EXPECT_EQ(machine_image(), before);
  }
}

TEST_F(StateFiles, MemoryFormMeasuresAndRefusesSmallBuffers) {
  size_t need = RtlSaveSnapshotToMemory(nullptr, 0);
  ASSERT_GT(need, 8u);
  std::vector<uint8_t> buf(need + 16);
  EXPECT_EQ(RtlSaveSnapshotToMemory(buf.data(), buf.size()), need);
  uint8_t small[7];
  EXPECT_EQ(RtlSaveSnapshotToMemory(small, sizeof small), 0u);
  std::vector<uint8_t> tight(need - 1);
  EXPECT_EQ(RtlSaveSnapshotToMemory(tight.data(), tight.size()), 0u);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + need), make_state(9));
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(nullptr, need));
  s_m.ram[1] = 0;
  EXPECT_TRUE(RtlLoadSnapshotFromMemory(buf.data(), need));
  EXPECT_EQ(s_m.ram[1], 8);
  // The rollback form leaves the generation alone.
  int gens = s_gens;
  EXPECT_TRUE(rtl_load_snapshot_memory(buf.data(), need, false));
  EXPECT_EQ(s_gens, gens);
}

TEST_F(StateFiles, MissingFileLoadsNothingSilently) {
  std::string before = machine_image();
  EXPECT_FALSE(RtlLoadSnapshot(path("none.sav").c_str()));
  EXPECT_EQ(machine_image(), before);
  EXPECT_EQ(s_gens, 0);
}

// A slot file that is a FIFO, a device or a folder is refused at once with
// its reason: opening a FIFO for reading would wait for a writer forever.
TEST_F(StateFiles, SpecialFilesAreRefusedWithoutBlocking) {
  std::string fifo = path("fifo.sav");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string folder = path("folder.sav");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  struct Case {
    std::string path;
    const char *says;
  } cases[] = {
      {fifo, "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {folder, "a folder, not a file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    std::string before = machine_image();
    int gens = s_gens;
    alarm(10);  // a blocked open ends the test program instead of hanging it
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RtlLoadSnapshot(c.path.c_str()));
    std::string out = testing::internal::GetCapturedStdout();
    alarm(0);
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_EQ(machine_image(), before);
    EXPECT_EQ(s_gens, gens);
  }
}

TEST_F(StateFiles, SlotPathsAndSaveRoot) {
  char buf[128];
  RtlSaveSlotPath(1, buf, sizeof buf);
  EXPECT_EQ(std::string(buf), path("save1.sav"));
  s_hooks.save_stem = nullptr;
  RtlSaveSlotPath(2, buf, sizeof buf);
  EXPECT_EQ(std::string(buf), path("fakegame_save2.sav"));
  s_hooks.game_id = nullptr;
  RtlSaveSlotPath(3, buf, sizeof buf);
  EXPECT_EQ(std::string(buf), path("save3.sav"));
  char tiny[6];
  RtlSaveSlotPath(3, tiny, sizeof tiny);
  EXPECT_EQ(strlen(tiny), 5u);

  struct Root {
    const char *in, *out;
  } roots[] = {{nullptr, "saves"}, {"", "saves"}, {"a/b//", "a/b"}, {"x\\/", "x"}, {"/", "/"}, {"//", "/"}};
  for (const Root &r : roots) {
    RtlSetSaveRoot(r.in);
    EXPECT_STREQ(RtlSaveRoot(), r.out);
  }
  RtlSetSaveRoot(dir_.c_str());
  RtlSramFilePath(buf, sizeof buf);
  EXPECT_EQ(std::string(buf), path("save.srm"));
}

TEST_F(StateFiles, SaveLoadHotkeyPathUsesTheSlotFile) {
  std::string sub = dir_ + "/inner";
  RtlSetSaveRoot(sub.c_str());
  RtlSaveLoad(1, 4);
  EXPECT_TRUE(exists(sub + "/save4.sav"));
  s_m.ram[9] = 0;
  RtlSaveLoad(0, 4);
  EXPECT_EQ(s_m.ram[9], (uint8_t)(9 * 7 + 1));
}

TEST_F(StateFiles, SlotSaveReplacesTheOldFileOnlyWhenWhole) {
  std::string p = path("save1.sav");
  ASSERT_TRUE(RtlSaveSnapshot(p.c_str()));
  std::vector<uint8_t> first = test_read_file(p);
  // A save that cannot even create its temporary file keeps the old one.
  chmod(dir_.c_str(), 0500);
  s_m.ram[0] = 0x99;
  bool root = geteuid() == 0;  // root ignores directory permissions
  if (!root) {
    EXPECT_FALSE(RtlSaveSnapshot(p.c_str()));
    EXPECT_EQ(test_read_file(p), first);
  }
  chmod(dir_.c_str(), 0700);
  ASSERT_TRUE(RtlSaveSnapshot(p.c_str()));
  EXPECT_NE(test_read_file(p), first);
  // No temporary file is left behind.
  std::string ls = std::string("ls ") + dir_ + " | grep -c tmp > " + dir_ + "/count.txt";
  (void)!system(ls.c_str());
  std::vector<uint8_t> count = test_read_file(path("count.txt"));
  ASSERT_FALSE(count.empty());
  EXPECT_EQ(count[0], '0');
}

// A small filesystem that fills up during the write: a mounted tmpfs (needs
// root), or the file-size limit, which gives the same short write.
class FullDisk : public StateFiles, public ::testing::WithParamInterface<bool> {
 protected:
  void TestBody() override {}
  std::string mnt_;
  bool mounted_ = false;
  rlimit old_{};
  bool limited_ = false;
  void SetUp() override {
    StateFiles::SetUp();
    mnt_ = path("small");
    mkdir(mnt_.c_str(), 0755);
    if (GetParam() && mount("tmpfs", mnt_.c_str(), "tmpfs", 0, "size=8k") == 0) mounted_ = true;
    RtlSetSaveRoot(mnt_.c_str());
  }
  // Make the next writes fail: fill the tmpfs, or lower the file-size limit.
  void fill() {
    if (mounted_) {
      std::vector<uint8_t> filler(4096, 0x5A);
      for (int i = 0; i < 8; i++) {
        std::string f = mnt_ + "/filler" + std::to_string(i);
        FILE *fp = fopen(f.c_str(), "wb");
        if (!fp) break;
        fwrite(filler.data(), 1, filler.size(), fp);
        fclose(fp);
      }
    } else {
      signal(SIGXFSZ, SIG_IGN);
      getrlimit(RLIMIT_FSIZE, &old_);
      rlimit lim = old_;
      lim.rlim_cur = 16;  // below the 32-byte battery RAM and any state
      setrlimit(RLIMIT_FSIZE, &lim);
      limited_ = true;
    }
  }
  void unfill() {
    if (limited_) setrlimit(RLIMIT_FSIZE, &old_);
    limited_ = false;
  }
  void TearDown() override {
    unfill();
    if (mounted_) umount(mnt_.c_str());
    StateFiles::TearDown();
  }
};

TEST_P(FullDisk, SlotSaveOnFullDiskKeepsThePreviousSave) {
  std::string p = mnt_ + "/save1.sav";
  ASSERT_TRUE(RtlSaveSnapshot(p.c_str()));
  std::vector<uint8_t> first = test_read_file(p);
  s_m.ram[0] = 0x42;
  fill();
  EXPECT_FALSE(RtlSaveSnapshot(p.c_str()));
  unfill();
  EXPECT_EQ(test_read_file(p), first);
  // The old save still loads.
  EXPECT_TRUE(RtlLoadSnapshot(p.c_str()));
  EXPECT_EQ(s_m.ram[0], 1);
}

TEST_P(FullDisk, SramWriteOnFullDiskKeepsFileAndBackup) {
  ASSERT_TRUE(RtlWriteSram());
  s_m.sram[0] = 0x01;
  ASSERT_TRUE(RtlWriteSram());
  std::string srm = mnt_ + "/save.srm", bak = srm + ".bak";
  std::vector<uint8_t> cur = test_read_file(srm), prev = test_read_file(bak);
  ASSERT_EQ(cur.size(), 32u);
  ASSERT_EQ(prev.size(), 32u);
  EXPECT_EQ(cur[0], 0x01);
  EXPECT_EQ(prev[0], 0xA0);
  s_m.sram[0] = 0x02;
  fill();
  EXPECT_FALSE(RtlWriteSram());
  unfill();
  EXPECT_EQ(test_read_file(srm), cur);
  EXPECT_EQ(test_read_file(bak), prev);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FullDisk, ::testing::Values(true, false),
                         [](const auto &info) { return std::string(info.param ? "Tmpfs" : "FileSizeLimit"); });

TEST_F(StateFiles, SramWriteRotatesBackupAndReadRestores) {
  std::string srm = path("save.srm"), bak = srm + ".bak";
  ASSERT_TRUE(RtlWriteSram());
  EXPECT_FALSE(exists(bak));
  std::vector<uint8_t> first = test_read_file(srm);
  ASSERT_EQ(first.size(), 32u);
  s_m.sram[3] = 0x77;
  ASSERT_TRUE(RtlWriteSram());
  EXPECT_EQ(test_read_file(srm)[3], 0x77);
  EXPECT_EQ(test_read_file(bak), first);
  memset(s_m.sram, 0, sizeof s_m.sram);
  EXPECT_TRUE(RtlReadSram());
  EXPECT_EQ(s_m.sram[3], 0x77);
  EXPECT_EQ(s_m.sram[4], 0xA4);
  // A short file is reported and its bytes are loaded; it is copied aside
  // and the session neither overwrites nor rotates it.
  write_file(srm, {1, 2, 3});
  EXPECT_FALSE(RtlReadSram());
  EXPECT_EQ(s_m.sram[2], 3);
  EXPECT_EQ(s_m.sram[3], 0x77);
  EXPECT_FALSE(RtlWriteSram());
  EXPECT_EQ(test_read_file(srm), std::vector<uint8_t>({1, 2, 3}));
  EXPECT_EQ(test_read_file(srm + ".3"), std::vector<uint8_t>({1, 2, 3}));
  EXPECT_EQ(test_read_file(bak), first) << "the backup only ever holds a file that read back whole";
  // A good read, then the file turns into something else during the
  // session: the write at its end leaves both files alone.
  write_file(srm, first);
  EXPECT_TRUE(RtlReadSram());
  write_file(srm, {9, 9});
  EXPECT_FALSE(RtlWriteSram());
  EXPECT_EQ(test_read_file(srm), std::vector<uint8_t>({9, 9}));
  EXPECT_EQ(test_read_file(bak), first);
  // No battery RAM: nothing happens.
  s_m.sram_size = 0;
  EXPECT_TRUE(RtlWriteSram());
  EXPECT_TRUE(RtlReadSram());
}

TEST_F(StateFiles, SramOfAnotherCartridgeIsKeptAside) {
  // The identity written beside the battery file decides whose it is.
  std::string srm = path("save.srm"), id = srm + ".id";
  RtlSetSramIdentity("crc32AAAA0001");
  s_m.sram[0] = 0x41;
  ASSERT_TRUE(RtlWriteSram());
  EXPECT_EQ(test_read_file(id), std::vector<uint8_t>({'c', 'r', 'c', '3', '2', 'A', 'A', 'A', 'A', '0', '0', '0', '1', '\n'}));
  std::vector<uint8_t> first = test_read_file(srm);
  // Another cartridge with the same battery size: not loaded, copied aside
  // under the owner's identity, and never written over or rotated.
  RtlSetSramIdentity("crc32BBBB0002");
  memset(s_m.sram, 0, sizeof s_m.sram);
  EXPECT_FALSE(RtlReadSram());
  EXPECT_EQ(s_m.sram[0], 0);
  EXPECT_EQ(test_read_file(srm + ".crc32AAAA0001"), first);
  s_m.sram[0] = 0x42;
  EXPECT_FALSE(RtlWriteSram());
  EXPECT_EQ(test_read_file(srm), first);
  EXPECT_FALSE(exists(srm + ".bak"));
  // Its owner loads it as before.
  RtlSetSramIdentity("crc32AAAA0001");
  EXPECT_TRUE(RtlReadSram());
  EXPECT_EQ(s_m.sram[0], 0x41);
  // A battery file without an identity (from before there were any) is
  // taken as this cartridge's, and its next write records the identity.
  unlink(id.c_str());
  RtlSetSramIdentity("crc32BBBB0002");
  EXPECT_TRUE(RtlReadSram());
  EXPECT_EQ(s_m.sram[0], 0x41);
  ASSERT_TRUE(RtlWriteSram());
  EXPECT_EQ(test_read_file(id).size(), 14u);
  EXPECT_EQ(test_read_file(id)[9], '0');
  EXPECT_EQ(test_read_file(id)[5], 'B');
  RtlSetSramIdentity("");
}

TEST_F(StateFiles, LegacySramIsMigratedOnce) {
  // Migration only works under the default root "saves" in the working
  // directory: run it inside the temporary folder.
  char cwd[512];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  RtlSetSaveRoot(nullptr);
  mkdir("saves", 0755);
  std::vector<uint8_t> legacy(32, 0x5C);
  write_file("saves/fakegame.srm", legacy);
  memset(s_m.sram, 0, sizeof s_m.sram);
  EXPECT_TRUE(RtlReadSram());
  EXPECT_EQ(test_read_file("saves/save.srm"), legacy);
  EXPECT_EQ(s_m.sram[0], 0x5C);
  EXPECT_TRUE(exists("saves/fakegame.srm"));
  // The next start finds save.srm and migrates nothing.
  write_file("saves/fakegame.srm", std::vector<uint8_t>(32, 0x11));
  EXPECT_TRUE(RtlReadSram());
  EXPECT_EQ(s_m.sram[0], 0x5C);
  ASSERT_EQ(chdir(cwd), 0);
}

TEST(StateFileAtomic, WritesWholeFileAndReportsFailures) {
  std::string dir = test_temp_dir("state_atomic");
  ASSERT_FALSE(dir.empty());
  std::string p = dir + "/thumb.bin";
  std::vector<uint8_t> data(10000);
  for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 31);
  char why[256] = "";
  ASSERT_TRUE(RtlWriteFileAtomic(p.c_str(), data.data(), data.size(), why, sizeof why));
  EXPECT_EQ(test_read_file(p), data);
  std::string bad = dir + "/missing/thumb.bin";
  EXPECT_FALSE(RtlWriteFileAtomic(bad.c_str(), data.data(), data.size(), why, sizeof why));
  EXPECT_NE(strstr(why, "temporary"), nullptr) << why;
  EXPECT_FALSE(RtlWriteFileAtomic("", data.data(), 1, why, sizeof why));
  test_remove_tree(dir);
}

TEST(StateNoMachine, EverythingFailsCleanlyWithoutAMachine) {
  static RtlStateHooks none = {};
  RtlStateSetHooks(&none);
  EXPECT_EQ(RtlSaveSnapshotToMemory(nullptr, 0), 0u);
  uint8_t hdr[8] = {'S', 'L', 'T', 'R', 9, 0, 0, 0};
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(hdr, sizeof hdr));
  EXPECT_FALSE(RtlSaveSnapshot("/tmp/never-written.sav"));
  EXPECT_FALSE(access("/tmp/never-written.sav", F_OK) == 0);
  RtlStateSetHooks(nullptr);
}

}  // namespace
