// PLAY and setup predicates as a matrix over crafted ROMs and profiles, and
// the BIOS operations against a fake verifier.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "launcher/launcher_hash.h"
#include "launcher/launcher_model.h"
#include "tests/launcher/launcher_scratch.h"

namespace {

// Builds launcher models from temporary ROM files and zeroed profiles, then checks what they
// permit and how they handle a BIOS choice. In the matrix, a row edits the profile, settings and
// ROM path before launcher_model_init, may edit the model after it, and lists three expected
// answers. The BIOS tests share one Verifier through profile.user_data: fake_verify picks its
// verdict from the file name, and media_seen records what the model announces. The last BIOS test
// starts a real job, so it talks to its callback through an atomic counter and must poll the model
// before the job's end shows.
struct GateCase {
  const char *name;
  void (*arrange)(LauncherProfile &p, LauncherSettings &s, std::string &rom);
  // May be null. It serves rows whose state belongs to the running model, such as job_running or
  // prepare_done, and so has to be set after launcher_model_init.
  void (*after_init)(LauncherModel &m);
  // Expected answers in the order the rows list them: launch, ROM verified, setup can finish. {1,
  // 0, 1} means playable and finishable with no confirmed checksum.
  int can_launch, verified, can_finish;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name on failure instead
// of the raw bytes of the struct.
void PrintTo(const GateCase &c, std::ostream *os) { *os << c.name; }

uint8_t s_other_sha[1][32] = {{1, 2, 3}};
// Matrix writes present.cue but never missing.cue, so the set has one disc that exists and one
// that does not.
const LauncherDiscEntry kTwoDiscs[2] = {{0, nullptr, "present.cue"}, {0, nullptr, "missing.cue"}};

// The prepare rows need a non-null prepare_plain to count as having a prepare step; Matrix itself
// starts no job.
int prepare_ok(void *, const char *, char *out, size_t n, char *, size_t) {
  snprintf(out, n, "done");
  return 1;
}

// Matrix puts the image's real CRC in the profile before a row runs, so setting crc32_check alone
// makes a match. The last three numbers of a row are can_launch, verified and can_finish.
const GateCase kGateCases[] = {
    {"CrcMatches", [](LauncherProfile &p, LauncherSettings &, std::string &) { p.crc32_check = 1; }, nullptr, 1, 1, 1},
    {"CrcMatchesSha256ListDoesNot",
     [](LauncherProfile &p, LauncherSettings &, std::string &) {
       // The CRC still matches here. A SHA-256 list that lacks the image must override that,
       // giving 0 for launch and verified while setup can still finish.
       p.crc32_check = 1;
       p.sha256_list = s_other_sha, p.sha256_count = 1;
     },
     nullptr, 0, 0, 1},
    {"CrcDiffers",
     [](LauncherProfile &p, LauncherSettings &, std::string &) {
       p.crc32_check = 1;
       // Flipping one bit of the correct CRC guarantees a mismatch whatever the test pattern
       // contains.
       p.crc32 ^= 0x10;
     },
     nullptr, 0, 0, 1},
    {"NoCheckConfigured", [](LauncherProfile &, LauncherSettings &, std::string &) {}, nullptr, 1, 0, 1},
    {"PatchingOnWithoutAPath",
     [](LauncherProfile &p, LauncherSettings &, std::string &) { p.rom_patch_feature = 1; },
     [](LauncherModel &m) { m.settings.rom_patch_enabled = 1; }, 0, 0, 1},
    {"PatchingOnWithAPath",
     [](LauncherProfile &p, LauncherSettings &s, std::string &) {
       // Here the switch and the path arrive through the settings before init, while the row above
       // turns patching on in the model and leaves the path empty. A path is enough for PLAY:
       // some.bps is never created, yet can_launch is 1.
       p.rom_patch_feature = 1;
       s.rom_patch_enabled = 1;
       strcpy(s.rom_patch_path, "some.bps");
     },
     nullptr, 1, 0, 1},
    {"AJobRunning", [](LauncherProfile &p, LauncherSettings &, std::string &) { p.crc32_check = 1; },
     [](LauncherModel &m) { m.job_running = 1; }, 0, 1, 0},
    {"RomUnreadable", [](LauncherProfile &, LauncherSettings &, std::string &rom) { rom = "missing.sfc"; }, nullptr, 0,
     0, 1},
    {"NoRom", [](LauncherProfile &, LauncherSettings &, std::string &rom) { rom.clear(); }, nullptr, 0, 0, 0},
    {"BiosFileMissing",
     [](LauncherProfile &p, LauncherSettings &s, std::string &) {
       // A named BIOS that does not exist blocks both PLAY and finishing setup. The next row
       // leaves the path empty with the same feature on, and both are allowed.
       p.bios_feature = 1;
       strcpy(s.bios_path, "no_bios.bin");
     },
     nullptr, 0, 0, 0},
    {"OpenBiosWithoutPath", [](LauncherProfile &p, LauncherSettings &, std::string &) { p.bios_feature = 1; }, nullptr,
     1, 0, 1},
    {"RequiredPrepareNotDone",
     [](LauncherProfile &p, LauncherSettings &, std::string &) {
       // An outstanding prepare step holds back finishing setup but not PLAY, hence 1, 0, 0.
       p.codegen_ready = 1, p.prepare_step = 1, p.prepare_plain = prepare_ok;
     },
     nullptr, 1, 0, 0},
    {"RequiredPrepareDone",
     [](LauncherProfile &p, LauncherSettings &, std::string &) {
       // Same profile as the row above; setting prepare_done after init is the sole difference,
       // and it turns can_finish from 0 to 1.
       p.codegen_ready = 1, p.prepare_step = 1, p.prepare_plain = prepare_ok;
     },
     [](LauncherModel &m) { m.prepare_done = 1; }, 1, 0, 1},
    {"DiscOfTheSetMissing",
     [](LauncherProfile &p, LauncherSettings &, std::string &) { p.discs = kTwoDiscs, p.disc_count = 2; }, nullptr, 1, 0,
     0},
};

// Uses WithParamInterface rather than TestWithParam because LauncherScratch already brings in
// testing::Test, and a second copy of that base would be ambiguous.
class Gate : public LauncherScratch, public testing::WithParamInterface<GateCase> {};

TEST_P(Gate, Matrix) {
  std::vector<uint8_t> img = test_pattern(4096, 21);
  std::string rom = put("game.sfc", img);
  put("present.cue", img);
  LauncherProfile p;
  // Zeroing leaves each feature off and each callback null, so a row states just what it switches
  // on.
  memset(&p, 0, sizeof(p));
  p.console_name = "SUPER NINTENDO";
  // Has to come before arrange, which may corrupt this value to build the mismatch row.
  p.crc32 = nulvo_crc32_compute(img.data(), img.size());
  LauncherSettings s;
  memset(&s, 0, sizeof(s));
  GetParam().arrange(p, s, rom);
  auto m = std::make_unique<LauncherModel>();
  // A row that clears the path means "no ROM", which is passed as a null pointer rather than an
  // empty string.
  launcher_model_init(m.get(), &s, &p, rom.empty() ? nullptr : rom.c_str());
  if (GetParam().after_init) GetParam().after_init(*m);
  EXPECT_EQ(launcher_model_can_launch(m.get()), GetParam().can_launch);
  EXPECT_EQ(launcher_model_rom_verified(m.get()), GetParam().verified);
  EXPECT_EQ(launcher_model_can_finish_setup(m.get()), GetParam().can_finish);
}

// The row names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, Gate, testing::ValuesIn(kGateCases),
                         [](const testing::TestParamInfo<GateCase> &i) { return std::string(i.param.name); });

// A null model answers 0 to the predicates, and its ROM path is an empty string rather than null,
// so a caller can print or compare it directly.
TEST(GateNull, NullModel) {
  EXPECT_EQ(launcher_model_can_launch(nullptr), 0);
  EXPECT_EQ(launcher_model_can_finish_setup(nullptr), 0);
  EXPECT_EQ(launcher_model_rom_verified(nullptr), 0);
  EXPECT_STREQ(launcher_model_effective_rom_path(nullptr), "");
}

// ---------------------------------------------------------------------------
// BIOS

// The fake verifier knows three files by name: "good.bin" (verified),
// "retail.bin" (recognised, needs regeneration) and "" (the built-in one);
// "broken.bin" makes the call fail, anything else is rejected.
struct Verifier {
  // Lets a test prove that a request was settled without asking the verifier again.
  int calls = 0;
  std::string last;
  // The pair last announced through media_seen.
  std::string rom, bios;
};
// The return value says whether the check could run at all; the verdict says what it found. A
// rejected file returns 1 with neither flag set and just a message.
int fake_verify(void *user, const char *path, LauncherBiosVerdict *v) {
  Verifier *f = (Verifier *)user;
  f->calls++;
  f->last = path;
  // Reduces "/tmp/x/good.bin" to "good.bin". A bare name is used as it stands, and an empty path
  // stays empty, which selects the built-in BIOS.
  std::string base = strrchr(path, '/') ? strrchr(path, '/') + 1 : path;
  // Leaves before touching the verdict, so the caller gets no message and has to supply its own
  // text.
  if (base == "broken.bin") return 0;
  if (base == "good.bin" || base.empty()) v->verified = 1;
  else if (base == "retail.bin") v->needs_regen = 1;
  else snprintf(v->message, sizeof(v->message), "Not a BIOS this build knows.");
  return 1;
}
// Copies both paths into strings, so the test can compare them after the callback's pointers are
// gone.
void media_seen(void *user, const char *rom, const char *bios) {
  ((Verifier *)user)->rom = rom, ((Verifier *)user)->bios = bios;
}

// Atomic because the job thread increments it while the test thread waits on it.
std::atomic<int> s_prepare_calls;
char s_prepare_input[512];
// Stores the input before raising the counter, so a test that has seen the count may read the
// buffer. It reports success but writes no output path, which the wizard test relies on to make
// the prepare fail.
int prepare_record(void *, const char *input, char *, size_t, char *, size_t) {
  snprintf(s_prepare_input, sizeof(s_prepare_input), "%s", input);
  s_prepare_calls++;
  return 1;
}

class Bios : public LauncherScratch {
 protected:
  void SetUp() override {
    // The base sets up the scratch area first, since the put calls below write into it.
    LauncherScratch::SetUp();
    rom = put("game.sfc", test_pattern(2048, 2));
    good = put("good.bin", test_pattern(512, 3));
    retail = put("retail.bin", test_pattern(512, 4));
    put("other.bin", test_pattern(512, 5));
    memset(&profile, 0, sizeof(profile));
    // The BIOS branch on a cartridge console, so that no disc verdict is
    // involved.
    profile.console_name = "SUPER NINTENDO";
    profile.bios_feature = 1;
    profile.bios_verify = fake_verify;
    profile.media_callback = media_seen;
    // Both callbacks get this pointer back as their user argument and cast it to Verifier.
    profile.user_data = &verifier;
    m = std::make_unique<LauncherModel>();
  }
  // The model is expected to store resolved paths, so the expected values must be resolved too.
  // When realpath fails, for instance on a missing file, the path comes back unchanged.
  std::string real(const std::string &p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) ? buf : p;
  }
  std::string rom, good, retail;
  Verifier verifier;
  LauncherProfile profile;
  // Declared last and so destroyed first, while the profile and the verifier still exist.
  std::unique_ptr<LauncherModel> m;
};

TEST_F(Bios, VerifiedPathIsAppliedAndRemembered) {
  launcher_model_init(m.get(), nullptr, &profile, rom.c_str());
  EXPECT_EQ(m->bios_ok, 1);  // "" verifies: the built-in BIOS
  EXPECT_STREQ(m->bios_message, "Using OpenBIOS.");
  // Requested by bare name, yet the resolved path is what must be stored, written to both copies
  // of bios.cfg and announced together with the current ROM.
  launcher_model_request_bios_path(m.get(), "good.bin");
  EXPECT_EQ(std::string(m->settings.bios_path), real(good));
  EXPECT_EQ(m->bios_ok, 1);
  EXPECT_EQ(text_of("bios.cfg"), real(good) + "\n");
  EXPECT_EQ(text_of(exe + "/bios.cfg"), real(good) + "\n");
  EXPECT_EQ(verifier.bios, real(good));
  EXPECT_EQ(verifier.rom, rom);
  EXPECT_EQ(launcher_model_can_launch(m.get()), 1);
  // The same path again does nothing.
  int calls = verifier.calls;
  // Spelled differently from the first request but naming the same file. The unchanged call count
  // shows that the comparison happens before any verification.
  launcher_model_request_bios_path(m.get(), good.c_str());
  EXPECT_EQ(verifier.calls, calls);
  // Back to the built-in BIOS: bios.cfg goes.
  launcher_model_bios_play_use_openbios(m.get());
  // An empty path stands for the built-in BIOS, and it is recorded by having no bios.cfg instead
  // of an empty one.
  EXPECT_STREQ(m->settings.bios_path, "");
  EXPECT_FALSE(exists("bios.cfg"));
}

TEST_F(Bios, RejectedAndFailedRequestsKeepTheOldBios) {
  launcher_model_init(m.get(), nullptr, &profile, rom.c_str());
  // Puts a working BIOS in place first, so the two bad requests have something to leave untouched.
  launcher_model_request_bios_path(m.get(), "good.bin");
  launcher_model_request_bios_path(m.get(), "other.bin");
  EXPECT_EQ(std::string(m->settings.bios_path), real(good));
  EXPECT_STREQ(m->bios_message, "Not a BIOS this build knows.");
  // fake_verify returns 0 for this name without filling in a message, so the text checked below is
  // the model's own.
  launcher_model_request_bios_path(m.get(), put("broken.bin", {1}).c_str());
  EXPECT_EQ(std::string(m->settings.bios_path), real(good));
  EXPECT_STREQ(m->bios_message, "BIOS verification failed.");
}

TEST_F(Bios, RetailBiosOutsideTheWizardAsksAndKeepsTheWorkingOne) {
  launcher_model_init(m.get(), nullptr, &profile, rom.c_str());
  launcher_model_request_bios_path(m.get(), "good.bin");
  // The zeroed profile has setup_wizard off, so a BIOS that needs regeneration opens a
  // confirmation and waits as pending instead of replacing good.bin.
  launcher_model_request_bios_path(m.get(), "retail.bin");
  EXPECT_EQ(m->bios_confirm_open, 1);
  EXPECT_EQ(std::string(m->bios_pending_path), real(retail));
  EXPECT_STREQ(m->bios_message,
               "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use "
               "OpenBIOS).");
  EXPECT_EQ(std::string(m->settings.bios_path), real(good));
  launcher_model_bios_confirm_cancel(m.get());
  EXPECT_EQ(m->bios_confirm_open, 0);
  EXPECT_STREQ(m->bios_pending_path, "");
  // Cancelling dropped the pending path, so the request has to be repeated before accepting it.
  launcher_model_request_bios_path(m.get(), "retail.bin");
  // This profile has neither codegen_ready nor a prepare callback. Accepting must still leave
  // good.bin in the settings, in bios.cfg and marked usable.
  launcher_model_bios_confirm_accept(m.get());
  EXPECT_EQ(std::string(m->settings.bios_path), real(good));
  EXPECT_EQ(m->bios_ok, 1);
  EXPECT_EQ(text_of("bios.cfg"), real(good) + "\n");
}

TEST_F(Bios, BlocksPlayAndWithoutVerifier) {
  LauncherSettings s;
  memset(&s, 0, sizeof(s));
  // The retail BIOS comes in through saved settings this time, so init has to reach the verdict
  // without a request. The file exists, but needing regeneration is enough to block PLAY.
  snprintf(s.bios_path, sizeof(s.bios_path), "%s", retail.c_str());
  launcher_model_init(m.get(), &s, &profile, rom.c_str());
  EXPECT_EQ(m->bios_needs_regen, 1);
  EXPECT_EQ(launcher_model_bios_blocks_play(m.get()), 1);
  EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
  launcher_model_bios_play_prompt(m.get());
  EXPECT_EQ(m->bios_play_prompt_open, 1);
  launcher_model_bios_play_cancel(m.get());
  EXPECT_EQ(m->bios_play_prompt_open, 0);
  // Without a verifier a file that opens is enough; a missing one is not.
  profile.bios_verify = nullptr;
  // The same retail file now counts as usable, because no verifier is there to report that it
  // needs regeneration.
  launcher_model_init(m.get(), &s, &profile, rom.c_str());
  EXPECT_EQ(m->bios_ok, 1);
  snprintf(s.bios_path, sizeof(s.bios_path), "gone.bin");
  launcher_model_init(m.get(), &s, &profile, rom.c_str());
  EXPECT_EQ(m->bios_ok, 0);
  EXPECT_STREQ(m->bios_message, "BIOS file not found.");
  EXPECT_EQ(launcher_model_bios_blocks_play(m.get()), 1);
}

TEST_F(Bios, RegenerateInTheWizard) {
  LauncherSettings s;
  memset(&s, 0, sizeof(s));
  snprintf(s.bios_path, sizeof(s.bios_path), "%s", retail.c_str());
  // Code generation and the wizard are on but no prepare callback is set yet, which is why the
  // first blocker says Generate is unavailable.
  profile.codegen_ready = 1, profile.setup_wizard = 1;
  launcher_model_init(m.get(), &s, &profile, rom.c_str());
  EXPECT_EQ(m->setup_active, 0);  // a BIOS waiting for regeneration does not hold the wizard open
  EXPECT_EQ(launcher_model_setup_needs_bios_regen(m.get()), 1);
  EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Generate is unavailable (project/SDK not found)");
  EXPECT_EQ(launcher_model_can_start_bios_regen(m.get()), 0);
  EXPECT_EQ(launcher_model_setup_media_confirm_only(m.get()), 0);
  profile.prepare_plain = prepare_record;
  launcher_model_init(m.get(), &s, &profile, rom.c_str());
  EXPECT_EQ(launcher_model_setup_media_confirm_only(m.get()), 1);
  // Sets just the flag, with no thread behind it, to reach the busy text; it is cleared again
  // before the real job starts.
  m->job_running = 1;
  EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Wait for the current job to finish");
  m->job_running = 0;
  launcher_model_set_rom(m.get(), "missing.sfc");
  EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Select a disc image first");
  launcher_model_set_rom(m.get(), rom.c_str());
  // A null blocker means nothing stands in the way, and can_start_bios_regen agrees with it.
  EXPECT_EQ(launcher_model_setup_bios_regen_blocker(m.get()), nullptr);
  ASSERT_EQ(launcher_model_can_start_bios_regen(m.get()), 1);
  // The counter is a global that outlives a test, so a repeated run would otherwise start above
  // zero.
  s_prepare_calls = 0;
  launcher_model_setup_start_bios_regen(m.get());
  EXPECT_EQ(m->job_running, 1);
  EXPECT_EQ(m->setup_active, 0);
  EXPECT_STREQ(m->job_status, "Preparing disc image\xE2\x80\xA6");
  // Waits up to about 30 seconds (6000 steps of 5 ms) for the job thread to reach the callback.
  for (int i = 0; i < 6000 && !s_prepare_calls; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(s_prepare_calls.load(), 1);
  EXPECT_EQ(std::string(s_prepare_input), rom);
  EXPECT_EQ(launcher_model_can_launch(m.get()), 0);  // the job still counts as running
  // The prepare gave no output: the retail BIOS gives way to the previous
  // (empty) one and the wizard opens again.
  for (int i = 0; i < 30000 && m->job_running; i++) {
    // The callback returning does not clear job_running by itself; polling carries the result from
    // the job thread into the model.
    launcher_model_poll_prepare_disc(m.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(m->job_running, 0);
  EXPECT_STREQ(m->job_error, "Disc prepare failed.");
  EXPECT_EQ(m->setup_active, 1);
}

}  // namespace
