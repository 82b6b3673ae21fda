// Randomizer seeds and the fan patch on the synthetic image: what replaces
// or changes the loaded ROM, what is refused with the ROM unchanged, and
// the features a seed keeps off.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "game_fixture.h"
#include "runtime/interp_bridge.h"

using namespace qovtest;

namespace {

// The last list declares a file slot; w.Choose() fills it by package, feature and slot name, here
// "qov.randomizer", "randomizer" and "seed".
const Feature kRandomizer{"randomizer", "qov.randomizer", {}, {{"seed", "file"}}};
const Feature kApocalypse{"apocalypse_vorn", "qov.apocalypse", {}, {{"patch", "file"}}};

bool Has(const std::string &out, const std::string &s) { return out.find(s) != std::string::npos; }

// One choice for the seed slot. make runs after w.Build() because it works from the World's
// program; a null make puts a folder at the seed's path instead of a file.
struct SeedCase {
  const char *name;
  std::function<std::vector<uint8_t>(World &)> make;  // empty: a folder
  bool accepted;
};

std::vector<uint8_t> Seed(World &w, qovsynth::Options o) { return qovsynth::BuildImage(w.program, o); }

std::vector<SeedCase> SeedCases() {
  auto seed = [] {
    qovsynth::Options o = qovsynth::DefaultOptions();
    // The tag ends up in RAM at kTagCell once the picture runs. The plain image gives 0x0001
    // there, so 0x5EED proves that the seed is what runs.
    o.tag = 0x5EED;
    return o;
  };
  // Each refused image differs from a good seed in one respect: its size, the map mode byte at
  // 0xFFD5 or the reset vector at 0xFFFC, where the XOR is certain to change the byte. The size of
  // 8 MiB + 513 is one byte more than 8 MiB with a 512-byte copier header.
  return {
      {"TwoMiBWithCopierHeader", [=](World &w) { auto o = seed(); o.copier_header = true; return Seed(w, o); }, true},
      {"FourMiB", [=](World &w) { auto o = seed(); o.size = 4u << 20; return Seed(w, o); }, true},
      {"ThreeMiB", [=](World &w) { auto b = Seed(w, seed()); b.resize(3u << 20, 0xFF); return b; }, false},
      {"LoRomMapMode", [=](World &w) { auto b = Seed(w, seed()); b[0xFFD5] = 0x20; return b; }, false},
      {"OtherResetVector", [=](World &w) { auto b = Seed(w, seed()); b[0xFFFC] ^= 0x10; return b; }, false},
      {"EightMiBAnd513Bytes", [=](World &w) { auto b = Seed(w, seed()); b.resize((8u << 20) + 513, 0); return b; }, false},
      {"Folder", nullptr, false},
  };
}

struct Randomizer : ::testing::TestWithParam<SeedCase> {};

TEST_P(Randomizer, SeedIsTakenOnlyWhenItFits) {
  World w;
  w.Build();
  w.Package("qov.randomizer", {kRandomizer});
  fs::path seed = w.dir / "seed.sfc";
  std::vector<uint8_t> bytes;
  if (GetParam().make) {
    bytes = GetParam().make(w);
    WriteBytes(seed, bytes);
  } else {
    fs::create_directories(seed);
  }
  w.Choose("qov.randomizer", "randomizer", "seed", seed.string());
  std::string out = w.Start();
  // Active means that the feature is on, not that a seed was loaded, so this holds for the refused
  // cases too.
  EXPECT_TRUE(QovRandomizerActive());
  if (GetParam().accepted) {
    // A copier header shows as 512 bytes left over after whole 32 KiB banks. 2 MiB + 512 = 2097664
    // leaves 512, so n is 2097152 and the log says 2048 KiB; 4 MiB leaves 0 and stays 4096 KiB.
    size_t n = bytes.size() % 0x8000 == 0x200 ? bytes.size() - 512 : bytes.size();
    EXPECT_TRUE(Has(out, "[randomizer] playing seed " + seed.string() + " (" + std::to_string(n / 1024) +
                             " KiB), interpreted\n"))
        << out;
    EXPECT_EQ(g_snes->cart->romSize, n);
    // This compares pointers, not bytes: g_rom has to follow the cartridge to the seed's buffer,
    // or its readers would still see the earlier image.
    EXPECT_EQ(g_rom, g_snes->cart->rom);
    EXPECT_STREQ(BlockedReason().c_str(), "a randomizer seed is loaded");
    EXPECT_EQ(interp_bridge_interpret_all(), 1);
    w.RunTo(5);
    EXPECT_EQ(QovRam16(qovsynth::kTagCell), 0x5EED);  // the seed's own picture
  } else {
    EXPECT_TRUE(Has(out, "[randomizer] " + seed.string() + " is not an Quillane of Vorn (US) randomizer ROM\n"))
        << out;
    // A refusal must leave both the size and the bytes of the loaded image, and the interpreter
    // must not be switched on for everything.
    EXPECT_EQ(g_snes->cart->romSize, w.image.size());
    EXPECT_TRUE(std::equal(w.image.begin(), w.image.end(), g_snes->cart->rom));
    EXPECT_EQ(interp_bridge_interpret_all(), 0);
    w.RunTo(5);
    EXPECT_EQ(QovRam16(qovsynth::kTagCell), 0x0001);
  }
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Seeds, Randomizer, ::testing::ValuesIn(SeedCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// With the feature on (here with no seed chosen) the cull patch, the MSU-1
// music, stacking and the fan patch stay off.
TEST(RandomizerOn, EveryFeatureOfItsTableStaysOff) {
  World w;
  w.Build();
  w.Package("qov.randomizer", {kRandomizer});
  w.Package("qov.enhancements", {{"stacking", "qov.stacking", {}, {}}});
  w.Package("qov.music", {{"msu1", "qov.msu1", {}, {{"pack", "folder"}}}});
  w.Package("qov.apocalypse", {kApocalypse});
  fs::path patch = w.dir / "p.ips";
  // The explicit length of 12 is needed because the record holds zero bytes, at which a plain C
  // string would end. It is a sound patch, two bytes for offset 0x1F000, so a missing [ips] line
  // cannot be put down to a bad file.
  WriteFile(patch, std::string("PATCH\x01\xF0\x00\x00\x02\x12\x34", 12) + "EOF");
  w.Choose("qov.apocalypse", "apocalypse_vorn", "patch", patch.string());
  std::string out = w.Start();
  EXPECT_TRUE(Has(out, "[randomizer] no seed ROM selected\n")) << out;
  EXPECT_TRUE(Has(out, "[msu1] off: a randomizer seed is loaded\n")) << out;
  EXPECT_FALSE(Has(out, "[ips]")) << out;
  w.RunTo(qovsynth::kSceneInventory + 3);
  EXPECT_EQ(QovCullMargin(), 0);
  // The margin alone would not show a patch that was written and then left in place, so the ROM
  // words are compared with their plain values as well.
  for (const auto &cw : qovsynth::kCullWords) EXPECT_EQ(w.Rom16(cw.offset), cw.plain);
  EXPECT_EQ(w.Rom16(qovsynth::kTagOffset), 0x0001);
  // Two copies of item 6 stay in their slots.
  EXPECT_EQ(QovRam8(kQovInventory + 1), 6);
  EXPECT_EQ(QovRam8(0x0B55), 0);
  // The all-Ambriths action does not switch stacking on either.
  EXPECT_EQ(QovInventoryAllAmbriths(), 50);
  // Three more steps after the action give stacking, had the action switched it on, time to take
  // the second copy out of slot 1.
  w.RunTo(qovsynth::kSceneInventory + 6);
  EXPECT_EQ(QovRam8(kQovInventory + 1), 6);
}

// ---- IPS ----

std::string Rec(uint32_t off, const std::string &data) {
  std::string s;
  // The offset is three bytes, high byte first: 0x1F000 becomes 01 F0 00.
  s += (char)(off >> 16), s += (char)(off >> 8), s += (char)off;
  // The length is two bytes, high byte first. The data must not be empty, since a length of zero
  // marks a run.
  s += (char)(data.size() >> 8), s += (char)data.size();
  return s + data;
}
// A run record is eight bytes: offset, a zero length, a two-byte count and the fill byte.
// RunRec(0x1F010, 4, 7) gives 01 F0 10 00 00 00 04 07.
std::string RunRec(uint32_t off, uint16_t count, char fill) {
  std::string s;
  s += (char)(off >> 16), s += (char)(off >> 8), s += (char)off;
  s += '\0', s += '\0', s += (char)(count >> 8), s += (char)count, s += fill;
  return s;
}

// The records field is the return value expected from QovIpsApply, where a run counts as one
// record like any other.
struct IpsCase {
  const char *name;
  std::string patch;
  long records;  // -1: refused
};

std::vector<IpsCase> IpsCases() {
  // This must equal the buffer size in the test below, because the edge cases are placed from it:
  // rom - 2 with two bytes ends on the last byte, while rom - 1 with two bytes and rom - 3 with a
  // run of four both end one byte past it.
  const uint32_t rom = 2u << 20;
  // A run of count zero writes nothing yet counts as a record, while a patch without records is
  // refused rather than returning 0. The run cut to seven bytes lacks its fill byte. The record
  // cut to eight bytes announces six data bytes but keeps "abc", so the letters EOF complete its
  // data and no end mark is left.
  return {
      {"TwoRecordsAndARun", "PATCH" + Rec(0x1F000, "\x55\x1A") + Rec(0x1F002, "xyz") + RunRec(0x1F010, 4, '\x07') + "EOF", 3},
      {"RecordReachingTheLastByte", "PATCH" + Rec(rom - 2, "ab") + "EOF", 1},
      {"RunOfCountZero", "PATCH" + RunRec(0x1F000, 0, 'q') + "EOF", 1},
      {"NoEof", "PATCH" + Rec(0x1F000, "ab"), -1},
      {"OneBytePastTheRom", "PATCH" + Rec(rom - 1, "ab") + "EOF", -1},
      {"RunPastTheRom", "PATCH" + RunRec(rom - 3, 4, 'z') + "EOF", -1},
      {"RunAtTheFilesEnd", "PATCH" + RunRec(0x1F000, 4, 'z').substr(0, 7), -1},
      {"RecordLongerThanTheFile", "PATCH" + Rec(0x1F000, "abcdef").substr(0, 8) + "EOF", -1},
      {"OnlyPatchAndEof", "PATCHEOF", -1},
      {"NoHeader", "PATCX" + Rec(0x1F000, "ab") + "EOF", -1},
  };
}

struct Ips : ::testing::TestWithParam<IpsCase> {};

TEST_P(Ips, CheckedWholeBeforeAnyByteChanges) {
  // No case writes 0xEE, so any stray write shows up against this fill.
  std::vector<uint8_t> rom(2u << 20, 0xEE), before = rom;
  const std::string &p = GetParam().patch;
  long n = QovIpsApply((const uint8_t *)p.data(), p.size(), rom.data(), rom.size());
  EXPECT_EQ(n, GetParam().records);
  // NoEof matters most here: its one record is in range, so an applier that wrote while reading
  // would already have changed the buffer before it found the end mark missing.
  if (n < 0) EXPECT_TRUE(rom == before);
  // The second record puts x, y and z at 0x1F002 to 0x1F004. The run of four covers 0x1F010 to
  // 0x1F013, so 0x1F014 must keep the fill.
  if (std::string(GetParam().name) == "TwoRecordsAndARun") {
    EXPECT_EQ(rom[0x1F000], 0x55);
    EXPECT_EQ(rom[0x1F004], 'z');
    EXPECT_EQ(rom[0x1F013], 7);
    EXPECT_EQ(rom[0x1F014], 0xEE);
  }
}

INSTANTIATE_TEST_SUITE_P(Patches, Ips, ::testing::ValuesIn(IpsCases()),
                         [](const auto &info) { return std::string(info.param.name); });

struct FanPatch : ::testing::Test {
  World w;
  // This is built from w.dir, so it has to be declared after w: members are initialised in the
  // order of their declaration.
  fs::path patch = w.dir / "QOV_test.ips";
  void SetUp() override {
    w.Build();
    w.Package("qov.apocalypse", {kApocalypse});
  }
};

TEST_F(FanPatch, PatchedBytesShowAndTheInterpreterRunsAll) {
  WriteFile(patch, "PATCH" + Rec(qovsynth::kTagOffset, "\x55\x1A") + RunRec(0x1F020, 3, 'A') + "EOF");
  w.Choose("qov.apocalypse", "apocalypse_vorn", "patch", patch.string());
  std::string out = w.Start();
  EXPECT_TRUE(Has(out, "[ips] " + patch.string() + ": 2 records applied; running the patched code interpreted\n"))
      << out;
  EXPECT_EQ(interp_bridge_interpret_all(), 1);
  w.RunTo(5);
  // The bytes 55 1A are read low byte first, which gives 0x1A55.
  EXPECT_EQ(QovRam16(qovsynth::kTagCell), 0x1A55);
}

TEST_F(FanPatch, UnusablePatchLeavesTheRomAsItWas) {
  // The first record is good and the second runs one byte past the 2 MiB image. The tag must stay
  // as it was, so the good record may not be applied on its own.
  WriteFile(patch, "PATCH" + Rec(qovsynth::kTagOffset, "\x55\x1A") + Rec((2u << 20) - 1, "ab") + "EOF");
  w.Choose("qov.apocalypse", "apocalypse_vorn", "patch", patch.string());
  std::string out = w.Start();
  EXPECT_TRUE(Has(out, "[ips] " + patch.string() + ": not a usable IPS patch for this ROM\n")) << out;
  EXPECT_TRUE(std::equal(w.image.begin(), w.image.end(), g_snes->cart->rom));
  EXPECT_EQ(interp_bridge_interpret_all(), 0);
}

TEST_F(FanPatch, FileOverTheSizeLimitIsRefusedUnread) {
  WriteFile(patch, "PATCH" + Rec(qovsynth::kTagOffset, "\x55\x1A") + "EOF");
  // truncate() needs an existing file and extends it with zeros, so the good patch still stands at
  // the start and only the size has changed.
  ASSERT_EQ(truncate(patch.c_str(), 0x1000000 + 1), 0);  // 16 MiB + 1, sparse
  w.Choose("qov.apocalypse", "apocalypse_vorn", "patch", patch.string());
  std::string out = w.Start();
  EXPECT_TRUE(Has(out, "not a usable IPS patch for this ROM\n")) << out;
  EXPECT_TRUE(std::equal(w.image.begin(), w.image.end(), g_snes->cart->rom));
}

TEST_F(FanPatch, WithoutAChosenPatchThePackagesOwnPlaceIsNamed) {
  std::string out = w.Start();
  fs::path where = w.root / "packages" / "qov.apocalypse" / "1.0" / "patch" / "QOV_ApocalypseVorn_12.ips";
  EXPECT_TRUE(Has(out, "[ips] Apocalypse Vorn: no patch chosen.")) << out;
  EXPECT_TRUE(Has(out, "or put it at " + where.string() + "\n")) << out;
  // Placed there, it is applied.
  WriteFile(where, "PATCH" + Rec(qovsynth::kTagOffset, "\x34\x12") + "EOF");
  // No w.Choose() comes before this: the file's presence at the named place is enough for the next
  // start to use it.
  out = w.Start();
  EXPECT_TRUE(Has(out, where.string() + ": 1 records applied")) << out;
}

// A named pipe at the package's own place: the probe asks for the path's
// status instead of opening it, so the start-up cannot wait for a writer.
// Run in a child that an alarm ends if it hangs.
TEST_F(FanPatch, NamedPipeAtThePackagesOwnPlaceIsRefusedAtOnce) {
  fs::path where = w.root / "packages" / "qov.apocalypse" / "1.0" / "patch" / "QOV_ApocalypseVorn_12.ips";
  fs::create_directories(where.parent_path());
  ASSERT_EQ(mkfifo(where.c_str(), 0600), 0);
  fs::path said = w.dir / "said.txt";
  // The child has its own copy of memory, so its results come back in two ways: the log through
  // said.txt and the ROM comparison through the exit status.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(30);
    std::string out = w.Start();
    WriteFile(said, out);
    // _exit() skips the exit handlers and destructors in the child, leaving the test's clean-up to
    // the parent.
    _exit(std::equal(w.image.begin(), w.image.end(), g_snes->cart->rom) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // If the alarm fires, SIGALRM ends the child by signal and WIFEXITED is false, so a hang becomes
  // a failure after 30 seconds instead of blocking the test run.
  ASSERT_TRUE(WIFEXITED(status)) << "the start-up did not end (status " << status << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the ROM changed";
  EXPECT_TRUE(Has(ReadText(said), "[ips] " + where.string() + ": not a usable IPS patch for this ROM\n"))
      << ReadText(said);
}

}  // namespace
