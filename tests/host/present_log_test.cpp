// The program's present log, stage profile and frame dumps, read back from
// the files it writes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sstream>
#include <vector>

#include "host/crc32.h"
#include "test_util.h"

namespace {

// Runs the built program as a child process through the shell, steers it with environment
// variables and switches, then checks its exit status, its captured output and the files it wrote.
// The fixture copies the executable into a temporary folder, so each test starts with no earlier
// output. Numbers in the logs are recomputed here from the written pictures and memory dumps. The
// last two tests run the program on a tiny private file system to see what remains when space runs
// out.
const std::string kExe = ZORVANE_BINARY_DIR "/bin/myrrak-zoveve";
const std::string kBootRom = ZORVANE_TEST_ROM_DIR "/boot_lorom.sfc";

struct PeripheryTest : ::testing::Test {
  TempDir dir;
  std::string out;
  void SetUp() override {
    if (!FileExists(kExe)) GTEST_SKIP() << "program not built: " << kExe;
    // The copy matters because a relative screenshot folder ends up beside the executable:
    // ZORVANE_SCREENSHOT_DIR=p is read back from bin/p. The folder given to --framedump is instead
    // taken from the working directory, so d is found directly under dir.
    ASSERT_EQ(system(("mkdir -p '" + dir.path + "/bin' && cp '" + kExe + "' '" + dir.path + "/bin/'").c_str()), 0);
  }
  // `wrap` runs the program inside another command (a private mount).
  int Run(const std::string &env, const std::string &args = "") {
    // The offscreen and dummy drivers let SDL start without a display or sound device. Turning
    // leak detection off keeps an AddressSanitizer build from failing the exit status over leaks
    // at exit.
    std::string cmd = "cd '" + dir.path + "' && env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIO_DRIVER=dummy " +
                      "ASAN_OPTIONS=detect_leaks=0 " + env + " bin/myrrak-zoveve --no-launcher " + args + " '" +
                      kBootRom + "' > out.txt 2>&1";
    int rc = system(cmd.c_str());
    out = ReadText(dir / "out.txt");
    // Adding 1000 keeps a shell ended by a signal apart from ordinary exit codes, which stop at
    // 255.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : 1000 + rc;
  }
  // Returns the names in the order ls sorts them, which lets a test compare the whole list. A
  // missing folder gives an empty list, as the error text is discarded.
  std::vector<std::string> Files(const std::string &sub) {
    std::vector<std::string> v;
    FILE *p = popen(("ls '" + dir.path + "/" + sub + "' 2>/dev/null").c_str(), "r");
    char line[512];
    while (p && fgets(line, sizeof(line), p)) {
      line[strcspn(line, "\n")] = 0;
      v.push_back(line);
    }
    if (p) pclose(p);
    return v;
  }
};

TEST_F(PeripheryTest, PresentLogMatchesThePicturesItWrites) {
  // Both ends of the range count: frames 5 to 8 give four rows and four pictures.
  ASSERT_EQ(Run("ZORVANE_RUN_FRAMES=10 ZORVANE_SCREENSHOT_DIR=p ZORVANE_SCREENSHOT_FROM=5 ZORVANE_SCREENSHOT_TO=8"), 0)
      << out;
  std::istringstream csv(ReadText(dir / "bin/p/presents.csv"));
  std::string line;
  ASSERT_TRUE(std::getline(csv, line));
  EXPECT_EQ(line, "present,frame,alpha,crc32,luma");
  int rows = 0;
  while (std::getline(csv, line)) {
    unsigned n, frame, crc;
    double alpha, luma;
    // The CRC is read as hexadecimal; the other whole numbers are decimal.
    ASSERT_EQ(sscanf(line.c_str(), "%u,%u,%lf,%x,%lf", &n, &frame, &alpha, &crc, &luma), 5) << line;
    // Presents are numbered from 0 at the first logged one, while frames keep their own count, so
    // the first row starts with 0,5.
    EXPECT_EQ(n, (unsigned)rows);
    EXPECT_EQ(frame, 5u + rows);
    EXPECT_DOUBLE_EQ(alpha, 1.0);
    char name[64];
    snprintf(name, sizeof(name), "bin/p/present_%06u.ppm", n);
    std::string ppm = ReadText(dir / name);
    const std::string head = "P6\n256 224\n255\n";
    ASSERT_EQ(ppm.rfind(head, 0), 0u) << name;
    std::string body = ppm.substr(head.size());
    ASSERT_EQ(body.size(), 256u * 224 * 3);
    // The CRC covers the picture's RGB bytes, exactly the PPM's pixel data.
    EXPECT_EQ(crc, crc32_compute((const uint8_t *)body.data(), body.size())) << line;
    double sum = 0;
    // Reading the bytes as unsigned char keeps values above 127 from counting as negative.
    for (unsigned char c : body) sum += c;
    // The luma is the plain mean over all R, G and B bytes with no channel weights; the tolerance
    // allows for a figure rounded to three decimals.
    EXPECT_NEAR(luma, sum / body.size(), 0.0005) << line;
    rows++;
  }
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(Files("bin/p").size(), 5u) << "presents.csv and four pictures";
}

TEST_F(PeripheryTest, ProfilePrintsTheWindowAndNineStages) {
  ASSERT_EQ(Run("ZORVANE_RUN_FRAMES=30 ZORVANE_HOST_PROFILE=1"), 0) << out;
  EXPECT_NE(out.find("video profile window: first=1 last=30 seconds="), std::string::npos) << out;
  EXPECT_NE(out.find(" presentations=30\n"), std::string::npos) << out;
  int stages = 0;
  for (const char *s : {"guest", "raster-capture", "surface-acquire", "compose", "upload-present", "state-trace",
                        "game-hook", "event-pump", "deadline-wait"}) {
    // Searching up to " count=" makes the whole stage name match, not just its beginning.
    size_t at = out.find(std::string("video profile: stage=") + s + " count=");
    ASSERT_NE(at, std::string::npos) << s;
    unsigned count = 0;
    double total, mean, max;
    unsigned max_frame;
    // The name is skipped by %*s, which does not add to the result, so a full match returns 5.
    ASSERT_EQ(sscanf(out.c_str() + at, "video profile: stage=%*s count=%u total_ms=%lf mean_ms=%lf max_ms=%lf max_frame=%u",
                     &count, &total, &mean, &max, &max_frame),
              5)
        << s;
    EXPECT_LE(mean, max + 1e-9) << s;
    // Just these two stages are held to one run per frame; for the others the line must exist and
    // parse, whatever its count.
    if (std::string(s) == "guest" || std::string(s) == "compose") {
      EXPECT_EQ(count, 30u) << s;
    }
    stages++;
  }
  EXPECT_EQ(stages, 9);
  // Without the switch nothing is printed.
  ASSERT_EQ(Run("ZORVANE_RUN_FRAMES=3"), 0);
  // Run replaces out each time, so this looks at the second run alone.
  EXPECT_EQ(out.find("video profile"), std::string::npos);
}

TEST_F(PeripheryTest, FrameDumpRangeInHexAndDecimalGivesOneFrame) {
  // 0x10 and 16 are the same number, so start and end meet, and the inclusive range yields exactly
  // one frame.
  ASSERT_EQ(Run("ZORVANE_RUN_FRAMES=30 ZORVANE_FRAMEDUMP_START=0x10 ZORVANE_FRAMEDUMP_END=16", "--framedump d"), 0)
      << out;
  EXPECT_NE(out.find("framedump: writing to '" + dir.path + "/d' frames 16..16"), std::string::npos) << out;
  std::vector<std::string> files = Files("d");
  ASSERT_EQ(files, (std::vector<std::string>{"frame_000016.json", "frame_000016_wram.bin"}));
  std::string wram = ReadText(dir / "d/frame_000016_wram.bin");
  ASSERT_EQ(wram.size(), 131072u);
  char json[160];
  // The record is compared as exact text, so spacing, key order, the eight uppercase hex digits
  // and the final line end are all fixed by this test.
  snprintf(json, sizeof(json), "{\n  \"frame\": 16,\n  \"wram_size\": 131072,\n  \"crc32_wram\": \"0x%08X\"\n}\n",
           crc32_compute((const uint8_t *)wram.data(), wram.size()));
  EXPECT_EQ(ReadText(dir / "d/frame_000016.json"), json);
}

// A file where the dump folder should be: refused with a message, nothing
// announced or written.
TEST_F(PeripheryTest, FrameDumpOntoAFileIsRefused) {
  ASSERT_EQ(system(("printf keep > '" + dir.path + "/ff'").c_str()), 0);
  // A refused dump folder does not stop the game: the run still has to exit with 0.
  ASSERT_EQ(Run("ZORVANE_RUN_FRAMES=5", "--framedump ff"), 0) << out;
  EXPECT_NE(out.find("framedump: cannot create '" + dir.path + "/ff': Not a directory"), std::string::npos) << out;
  EXPECT_EQ(out.find("framedump: writing to"), std::string::npos) << out;
  EXPECT_EQ(ReadText(dir / "ff"), "keep");
}

// A small file system fills up: no partial dump stays, and it is said once.
TEST_F(PeripheryTest, FullDiskLeavesNoPartialDumps) {
  std::string d = dir / "d";
  ASSERT_EQ(system(("mkdir -p '" + d + "'").c_str()), 0);
  // 400k is 409600 bytes. Three dumps of 131072 bytes take 393216, and the 16384 left cannot hold
  // a fourth, so eight frames are sure to run out of room; this is also where the upper limit of 3
  // below comes from.
  std::string mount = "mount -t tmpfs -o size=400k tmpfs '" + d + "'";
  // Tries the mount once in a throwaway mount namespace, since it needs rights that many machines
  // do not grant. The mount vanishes when that shell ends.
  if (system(("unshare -m sh -c \"" + mount + "\" 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no private tmpfs mount here";
  // The listing has to be made inside the same shell, because the mounted folder's contents are
  // gone once it exits. listing.txt lies outside d and so survives, and does not compete for the
  // scarce space.
  std::string cmd = "cd '" + dir.path + "' && unshare -m sh -c \"" + mount +
                    " && env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIO_DRIVER=dummy ASAN_OPTIONS=detect_leaks=0 "
                    "ZORVANE_RUN_FRAMES=8 bin/myrrak-zoveve --no-launcher --framedump d '" + kBootRom +
                    "' && ls -l d > listing.txt\" > out.txt 2>&1";
  int rc = system(cmd.c_str());
  out = ReadText(dir / "out.txt");
  // The commands are joined with &&, so a zero status also means the program itself ended normally
  // on the full disk.
  ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << out;
  size_t said = out.find("framedump: cannot write ");
  ASSERT_NE(said, std::string::npos) << out;
  EXPECT_EQ(out.find("framedump: cannot write ", said + 1), std::string::npos) << "said once";
  EXPECT_NE(out.find("(the partial file was removed)"), std::string::npos);
  // Every dump left is whole and has its record.
  std::string listing = ReadText(dir / "listing.txt");
  int bins = 0;
  std::istringstream ls(listing);
  std::string line;
  while (std::getline(ls, line)) {
    if (line.find("_wram.bin") == std::string::npos) continue;
    bins++;
    EXPECT_NE(line.find(" 131072 "), std::string::npos) << line;
    std::string name = line.substr(line.rfind(' ') + 1);
    // The first 12 characters are "frame_" and six digits: frame_000001_wram.bin needs
    // frame_000001.json.
    EXPECT_NE(listing.find(name.substr(0, 12) + ".json"), std::string::npos) << name;
  }
  EXPECT_GE(bins, 1) << listing;
  EXPECT_LE(bins, 3) << listing;
}

// The present log on a small file system: pictures and rows that did not
// fit are gone, not left cut short, and it is said once.
TEST_F(PeripheryTest, FullDiskLeavesNoPartialPresentLog) {
  std::string d = dir / "d";
  ASSERT_EQ(system(("mkdir -p '" + d + "' '" + dir.path + "/kept'").c_str()), 0);
  std::string mount = "mount -t tmpfs -o size=400k tmpfs '" + d + "'";
  if (system(("unshare -m sh -c \"" + mount + "\" 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no private tmpfs mount here";
  // The semicolon before cp makes the copy run whatever the program returned, so the status tested
  // below is that of cp. The files are copied to kept, on the ordinary disk, before the mount
  // disappears.
  std::string cmd = "cd '" + dir.path + "' && unshare -m sh -c \"" + mount +
                    " && env -u DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIO_DRIVER=dummy ASAN_OPTIONS=detect_leaks=0 "
                    "ZORVANE_RUN_FRAMES=8 ZORVANE_SCREENSHOT_DIR='" + d + "/s' bin/myrrak-zoveve --no-launcher '" +
                    kBootRom + "' ; cp -r d/s/. kept/\" > out.txt 2>&1";
  int rc = system(cmd.c_str());
  out = ReadText(dir / "out.txt");
  ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << out;
  size_t said = out.find("present log: cannot write ");
  ASSERT_NE(said, std::string::npos) << out;
  EXPECT_EQ(out.find("present log: cannot write ", said + 1), std::string::npos) << "said once\n" << out;
  EXPECT_NE(out.find("(the partial file was removed)", said), std::string::npos) << out;
  int pictures = 0;
  for (const std::string &name : Files("kept")) {
    std::string data = ReadText(dir / ("kept/" + name));
    if (name == "presents.csv") {
      EXPECT_EQ(data.rfind("present,frame,alpha,crc32,luma\n", 0), 0u) << data;
      EXPECT_EQ(data.back(), '\n') << "a whole last row";
      continue;
    }
    pictures++;
    int w = 0, h = 0, used = 0;
    // %n stores how many bytes were read without counting as a conversion, so the expected result
    // is 2, for width and height.
    ASSERT_EQ(sscanf(data.c_str(), "P6\n%d %d\n255\n%n", &w, &h, &used), 2) << name;
    EXPECT_GT(w * h, 0) << name;
    EXPECT_EQ(data.size(), (size_t)used + (size_t)w * (size_t)h * 3) << name << " is whole";
  }
  EXPECT_GE(pictures, 1);
  // At 256 by 224 a picture takes 172047 bytes with its header, so only two fit into 409600.
  EXPECT_LT(pictures, 8) << "the disk did fill up";
}

}  // namespace
