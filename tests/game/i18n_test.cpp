// Language selection in process: language ROMs found beside the program,
// the starting language and its precedence, Ctrl+L with a stubbed keyboard,
// the deferred switch while a text box is open, the two places the choice is
// kept, and the cartridge given back byte for byte.
#include <SDL3/SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "game/qov_i18n.h"
#include "game/qov_text_pack.h"
#include "game_fixture.h"
#include "host/host_paths.h"
#include "host/snes_osd.h"
#include "mods/mod_state.h"

using namespace qovtest;

namespace {

bool Has(const std::string &out, const std::string &s) { return out.find(s) != std::string::npos; }
// The search resumes one character after each hit, so overlapping matches count too. Tests use it
// where a line must be printed an exact number of times, which Has cannot tell.
int Count(const std::string &out, const std::string &s) {
  int n = 0;
  for (size_t p = out.find(s); p != std::string::npos; p = out.find(s, p + 1)) n++;
  return n;
}

// Indexed by scancode and shared by the whole process, so SetUp clears it: a key left down by a
// failed test would otherwise be held in the next one.
bool g_keys[SDL_SCANCODE_COUNT];
const bool *StubKeys(void) { return g_keys; }
// A source that returns null, which differs from having no source set: TearDown passes a null
// function pointer instead.
const bool *NoKeys(void) { return nullptr; }

// The declared code is de, and there are file resources for es, fr and de but none for it. Tests
// that want another code set it with w.Value or add choices to the manifest.
const Feature kLanguages{"language", "qov.i18n", {{"code", "de"}}, {{"rom_es", "file"}, {"rom_fr", "file"}, {"rom_de", "file"}}, false};

// Builds the image in memory from the World's own program and writes nothing to disk; Rom and the
// tests choose where it goes. Language numbers pair with codes as 1 es, 2 fr, 3 de and 4 it.
std::vector<uint8_t> Euro(World &w, int language, bool header = false) {
  qovsynth::Options o = qovsynth::DefaultOptions();
  o.language = language;
  o.copier_header = header;
  return qovsynth::BuildImage(w.program, o);
}

// Frame at which the scene's script clears the text bits. Tests that need an immediate switch run
// past it, for example to frame 13 with kBoxCloses + 1; the test hook cases use frames 8 and 20 to
// land on either side.
constexpr uint16_t kBoxCloses = 12;

// A program directory with languages/ and the structure file, and the
// module set to start as a new process does.
struct Lang : ::testing::Test {
  // Must stay declared before exe, whose initializer reads w.dir: members are initialized in the
  // order of declaration.
  World w;
  fs::path exe = w.dir / "bin";
  void SetUp() override {
    // Values inherited from the shell that runs the tests would change the starting language or
    // the folders searched, so they go before anything is started.
    for (const char *v : {"QOV_LANG", "QOV_LANG_TEST", "QOV_LANG_ROMS", "QOV_I18N_REPORT"}) unsetenv(v);
    fs::create_directories(exe);
    // Only the folder part matters here: languages/, i18n/ and language.txt are looked for beside
    // this path, and no program file is written at it.
    zorvane_set_exe_path((exe / "myrrak-zoveve").c_str());
    // The module's state outlives a fixture, so each test has to forget the one before. The reset
    // follows the new path, the order RomPathsOver1023CharactersArePassedOver repeats when it
    // moves the folder.
    QovI18nResetForTest();
    memset(g_keys, 0, sizeof g_keys);
    // With this source, setting g_keys has no effect. A test of the hotkey has to install StubKeys
    // itself, usually once the text box has closed.
    QovI18nSetKeyboardSource(NoKeys);
    // The default scene opens a text box at its first frame; it closes at
    // kBoxCloses here.
    qovsynth::Options o = qovsynth::DefaultOptions();
    o.script.Byte(kBoxCloses, kQovTextBits, 0x00);
    w.Build(o);
    WriteFile(exe / "i18n" / "structure.txt", qovsynth::StructureFile(qovsynth::DefaultText(0)));
  }
  // Undoes the settings that belong to the process and not to the fixture: the module's state, the
  // keyboard source, the path override and the variables the tests set.
  void TearDown() override {
    QovI18nResetForTest();
    QovI18nSetKeyboardSource(nullptr);
    g_exe_path_override[0] = 0;
    for (const char *v : {"QOV_LANG", "QOV_LANG_TEST", "QOV_LANG_ROMS"}) unsetenv(v);
  }
  // Only writes the file and starts no search. Names may hold folders, as in more/FRENCH.SMC.
  // Tests write their ROMs before the first query, because the table of found ROMs may be up to 2
  // seconds old.
  void Rom(const std::string &rel, int language, bool header = false) {
    WriteBytes(exe / "languages" / rel, Euro(w, language, header));
  }
  std::string LangFile() { return ReadText(exe / "language.txt"); }
  // Frames with Ctrl+L down from the first to the last, captured.
  std::string Frames(int n, bool ctrl_l = false) {
    // The keys go up again on return, but no frame has seen them up by then. Two calls with ctrl_l
    // set would therefore look like one long press; run a frame with the keys up in between.
    g_keys[SDL_SCANCODE_LCTRL] = g_keys[SDL_SCANCODE_L] = ctrl_l;
    // GoogleTest allows one stderr capture at a time, so Frames must not be called while a test
    // holds its own capture.
    testing::internal::CaptureStderr();
    for (int i = 0; i < n; i++) w.Frame();
    g_keys[SDL_SCANCODE_LCTRL] = g_keys[SDL_SCANCODE_L] = false;
    return testing::internal::GetCapturedStderr();
  }
};

// The rejected copies two levels down, with a hidden name and with a .txt ending are all Italian.
// One accepted by mistake would thus show up as it being available, while es, fr and de each have
// one valid file.
TEST_F(Lang, DiscoveryTakesSfcAndSmcOneLevelDownFirstOfALanguage) {
  Rom("spanish.sfc", 1);
  Rom("more/FRENCH.SMC", 2);
  Rom("german_header.smc", 3, true);
  Rom("more/deeper/italian.sfc", 4);       // two levels down: not searched
  Rom(".hidden.sfc", 4);                   // hidden
  WriteBytes(exe / "languages" / "usa.sfc", w.image);  // not a language ROM
  WriteBytes(exe / "languages" / "notes.txt", Euro(w, 4));
  w.Start();
  testing::internal::CaptureStderr();
  // The first query makes the search and prints its lines, so only this one is captured; the later
  // ones are answered from the table.
  EXPECT_EQ(QovI18nAvailable("es"), 1);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(QovI18nAvailable("fr"), 1);
  EXPECT_EQ(QovI18nAvailable("de"), 1);
  EXPECT_EQ(QovI18nAvailable("it"), 0);
  // The original language needs no ROM, and null stands for it, as it does in QovI18nSetLanguage.
  EXPECT_EQ(QovI18nAvailable("original"), 1);
  EXPECT_EQ(QovI18nAvailable(nullptr), 1);
  EXPECT_TRUE(Has(out, "[i18n] language available: es (" + (exe / "languages" / "spanish.sfc").string() + ")\n")) << out;
  EXPECT_TRUE(Has(out, "[i18n] language available: fr (" + (exe / "languages" / "more" / "FRENCH.SMC").string() + ")\n"));
  EXPECT_TRUE(Has(out, "[i18n] language available: de (" + (exe / "languages" / "german_header.smc").string() + ")\n"));
  EXPECT_EQ(Count(out, "language available"), 3);
}

// Each file carries a different language, so the answer for a code tells which limit let its file
// in or kept it out. Only the Spanish one, at exactly 8388608 bytes, may pass.
TEST_F(Lang, FileSizesAndCodesDecide) {
  std::vector<uint8_t> es = Euro(w, 1);
  std::vector<uint8_t> big = es;
  big.resize(8u << 20, 0);  // exactly 8 MiB: read
  WriteBytes(exe / "languages" / "a" / "big.sfc", big);
  std::vector<uint8_t> fr = Euro(w, 2);
  fr.resize((8u << 20) + 1, 0);  // one byte more: skipped
  WriteBytes(exe / "languages" / "b" / "huge.sfc", fr);
  std::vector<uint8_t> de = Euro(w, 3);
  de.resize(0xFFFF);  // 64 KiB - 1
  WriteBytes(exe / "languages" / "c" / "short.sfc", de);
  std::vector<uint8_t> usa = Euro(w, 4);
  // The rest of the image stays Italian: three changed bytes are enough for it to be refused. The
  // offset is valid because Euro adds no copier header here.
  memcpy(usa.data() + 0xFFD1, "USA", 3);
  WriteBytes(exe / "languages" / "d" / "usa_code.sfc", usa);
  w.Start();
  testing::internal::CaptureStderr();
  EXPECT_EQ(QovI18nAvailable("es"), 1);
  EXPECT_EQ(QovI18nAvailable("fr"), 0);
  EXPECT_EQ(QovI18nAvailable("de"), 0);
  EXPECT_EQ(QovI18nAvailable("it"), 0);
  EXPECT_EQ(Count(testing::internal::GetCapturedStderr(), "language available"), 1);
}

// The numbers run 1, 2, 3, 4, 1, 2, 3, 4, 1, so there are three Spanish files and two of each
// other language. Four lines must come out, one per code, whatever order the folder is listed in.
TEST_F(Lang, NineLanguageRomsKeepEightAtMostAndOnePerCode) {
  for (int i = 0; i < 9; i++) Rom("r" + std::to_string(i) + ".sfc", 1 + i % 4);
  w.Start();
  testing::internal::CaptureStderr();
  QovI18nAvailable("es");
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(out, "language available"), 4) << out;
  for (const char *c : {"es", "fr", "de", "it"}) EXPECT_EQ(Count(out, std::string("available: ") + c + " ("), 1);
}

// One language found in several places: the package's resource first, then
// languages/, then the QOV_LANG_ROMS folder.
struct Place {
  // Also the suffix of the test's name, so it may hold only letters, digits and underscores.
  const char *name;
  bool package, folder, env;
  // Used as a key into the test's map of paths, so it has to match one of its three keys exactly.
  const char *wins;  // "package", "folder" or "env"
};

// GoogleTest finds this by argument type. Without it the parameter would be printed as raw bytes,
// pointers included, which change from run to run.
void PrintTo(const Place &c, std::ostream *os) { *os << c.name; }

// Lang already derives from Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
struct DiscoveryOrder : Lang, ::testing::WithParamInterface<Place> {};

TEST_P(DiscoveryOrder, PackageThenFolderThenEnv) {
  const Place &c = GetParam();
  // All three places hold the same Spanish image, so only the file name in the printed path can
  // tell which one won.
  std::map<std::string, fs::path> at = {{"package", w.dir / "chosen" / "es_package.sfc"},
                                        {"folder", exe / "languages" / "es_folder.sfc"},
                                        {"env", w.dir / "extra" / "es_env.sfc"}};
  if (c.package) WriteBytes(at["package"], Euro(w, 1));
  if (c.folder) WriteBytes(at["folder"], Euro(w, 1));
  if (c.env) {
    WriteBytes(at["env"], Euro(w, 1));
    // The variable names a folder to search, not a ROM file. Like the package's choice below, it
    // is set before w.Start.
    setenv("QOV_LANG_ROMS", (w.dir / "extra").c_str(), 1);
  }
  w.Package("qov.languages", {kLanguages});
  w.Value("qov.languages", "language", "code", "es");
  if (c.package) w.Choose("qov.languages", "language", "rom_es", at["package"].string());
  w.Start();
  testing::internal::CaptureStderr();
  EXPECT_EQ(QovI18nAvailable("es"), 1);
  std::string out = testing::internal::GetCapturedStderr();
  // Copies that lose are not announced, even with the language present in all three places.
  EXPECT_EQ(Count(out, "[i18n] language available: es ("), 1) << out;
  EXPECT_TRUE(Has(out, "[i18n] language available: es (" + at[c.wins].string() + ")\n")) << out;
}

INSTANTIATE_TEST_SUITE_P(Cases, DiscoveryOrder,
                         ::testing::Values(Place{"AllThree", true, true, true, "package"},
                                           Place{"PackageOverFolder", true, true, false, "package"},
                                           Place{"PackageOverEnv", true, false, true, "package"},
                                           Place{"FolderOverEnv", false, true, true, "folder"},
                                           Place{"EnvAlone", false, false, true, "env"}),
                         [](const auto &i) { return std::string(i.param.name); });

// A program folder so deep that some ROM paths need more than 1023
// characters: those are passed over whole (a cut path would name another
// file); the shorter ones are still found and switch.
TEST_F(Lang, RomPathsOver1023CharactersArePassedOver) {
  // Grown in pieces of at most 200 characters, since one name may not exceed 255. The last piece
  // fills up to 980 and its separator may add one, so the folder ends at 980 or 981 characters.
  fs::path deep = w.dir;
  while (deep.string().size() < 1000 - 20) deep /= std::string(std::min<size_t>(200, 1000 - 20 - deep.string().size()), 'd');
  fs::path bin = deep / "bin";
  // Length of the folder with its final slash, 995 or 996. With 996, es.sfc makes a path of 1002
  // characters, which fits, while the long name has 34 letters and its ending, for a path of 1034.
  size_t dir_len = (bin / "languages").string().size() + 1;
  ASSERT_LT(dir_len + strlen("es.sfc"), 1024u);
  std::string long_name = std::string(1030 - dir_len, 'f') + ".sfc";
  ASSERT_LT(long_name.size(), 256u);
  WriteBytes(bin / "languages" / "es.sfc", Euro(w, 1));
  WriteBytes(bin / "languages" / long_name, Euro(w, 2));
  // Shows that the long file really exists, so the 0 for fr below comes from the length of its
  // path and not from a failed write.
  ASSERT_TRUE(fs::is_regular_file(bin / "languages" / long_name));
  WriteFile(bin / "i18n" / "structure.txt", qovsynth::StructureFile(qovsynth::DefaultText(0)));
  // Replaces the folder set in SetUp, which is why the module is reset once more before the start.
  zorvane_set_exe_path((bin / "myrrak-zoveve").c_str());
  QovI18nResetForTest();
  w.Start();
  testing::internal::CaptureStderr();
  EXPECT_EQ(QovI18nAvailable("es"), 1);
  EXPECT_EQ(QovI18nAvailable("fr"), 0);
  // The result only says the request was accepted. The switch itself happens during RunTo, after
  // the box has closed.
  ASSERT_EQ(QovI18nSetLanguage("es"), 1);
  w.RunTo(kBoxCloses + 2);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(QovI18nLanguage(), "es") << out;
  EXPECT_FALSE(Has(out, "available: fr")) << out;
}

// With one ROM the cycle has two stops, so the presses give es, original, es. The file and the
// on-screen message are both checked, because each choice has to reach both.
TEST_F(Lang, CtrlLCyclesOncePerPressInTableOrderAndSavesEachChoice) {
  Rom("es.sfc", 1);
  w.Start();
  w.RunTo(kBoxCloses + 1);
  QovI18nSetKeyboardSource(StubKeys);
  std::string out = Frames(5, true);  // held: one cycle
  EXPECT_EQ(LangFile(), "es\n");
  EXPECT_STREQ(snes_osd_message_text(), "Language: Español");
  EXPECT_EQ(Count(out, "[i18n] language es (Español)"), 1) << out;
  EXPECT_EQ(std::string(QovI18nLanguage()), "es");
  // Frames with the keys up let the next press count as a new one.
  out = Frames(2);  // released
  out = Frames(2, true);
  EXPECT_EQ(LangFile(), "original\n");
  EXPECT_STREQ(snes_osd_message_text(), "Language: Original (English)");
  EXPECT_EQ(std::string(QovI18nLanguage()), "original");
  w.Frame();
  // Right Ctrl works as well.
  g_keys[SDL_SCANCODE_RCTRL] = g_keys[SDL_SCANCODE_L] = true;
  w.Frame();
  g_keys[SDL_SCANCODE_RCTRL] = g_keys[SDL_SCANCODE_L] = false;
  EXPECT_EQ(LangFile(), "es\n");
  // L alone does nothing.
  w.Frame();
  g_keys[SDL_SCANCODE_L] = true;
  w.Frame();
  g_keys[SDL_SCANCODE_L] = false;
  EXPECT_EQ(LangFile(), "es\n");
}

// A tap pressed and released between two frames never shows in the keyboard
// state; its key-down event still counts, once. Key repeats and L alone do not.
TEST_F(Lang, CtrlLTapBetweenFramesCountsOnce) {
  // SDL_PushEvent needs the event queue, which works without video or a window.
  ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_EVENTS)) << SDL_GetError();
  Rom("es.sfc", 1);
  w.Start();
  w.RunTo(kBoxCloses + 1);
  QovI18nSetKeyboardSource(StubKeys);
  // Queues only a key-down event and leaves g_keys untouched, so whatever happens next comes from
  // the event and not from the polled state.
  auto press = [](SDL_Keymod mod, bool repeat) {
    SDL_Event ev = {};
    ev.type = SDL_EVENT_KEY_DOWN;
    ev.key.scancode = SDL_SCANCODE_L;
    ev.key.key = SDLK_L;
    ev.key.mod = mod;
    ev.key.repeat = repeat;
    ev.key.down = true;
    SDL_PushEvent(&ev);
  };
  press(SDL_KMOD_LCTRL, false);
  std::string out = Frames(3);
  EXPECT_EQ(LangFile(), "es\n");
  EXPECT_EQ(Count(out, "[i18n] language es (Español)"), 1) << out;
  // Two events that must be ignored, queued together: L without a modifier, and a repeat with
  // right Ctrl. Were exactly one of them counted, the file would change to original.
  press(SDL_KMOD_NONE, false);
  press(SDL_KMOD_RCTRL, true);
  Frames(2);
  EXPECT_EQ(LangFile(), "es\n");
  press(SDL_KMOD_RCTRL, false);
  Frames(2);
  EXPECT_EQ(LangFile(), "original\n");
  // The queue belongs to the process, so events still waiting are dropped before the subsystem is
  // closed.
  SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST_F(Lang, CycleNamesFollowTheTableThenOriginal) {
  Rom("es.sfc", 1);
  Rom("de.sfc", 3);
  w.Start();
  testing::internal::CaptureStderr();
  QovI18nAvailable("es");
  std::string out = testing::internal::GetCapturedStderr();
  // The table follows the folder listing, whose order depends on the file system. The expected
  // order is therefore read from the printed lines instead of being assumed alphabetical.
  bool es_first = out.find("available: es") < out.find("available: de");
  const char *first = es_first ? "Español" : "Deutsch", *second = es_first ? "Deutsch" : "Español";
  // No frame runs between these calls, so the applied language stays the same throughout. The
  // cycle has to step from the last choice, or it would return the first name each time.
  EXPECT_STREQ(QovI18nCycle(), first);
  EXPECT_EQ(LangFile(), std::string(es_first ? "es" : "de") + "\n");
  EXPECT_STREQ(QovI18nCycle(), second);
  EXPECT_STREQ(QovI18nCycle(), "Original (English)");
  EXPECT_EQ(LangFile(), "original\n");
  EXPECT_STREQ(QovI18nCycle(), first);
}

TEST_F(Lang, CycleWithoutRomsSaysSoAndSavesOriginal) {
  w.Start();
  EXPECT_STREQ(QovI18nCycle(), "Original (no language ROMs in languages/)");
  EXPECT_EQ(LangFile(), "original\n");
  // The message shown by the hotkey.
  QovI18nSetKeyboardSource(StubKeys);
  // Removed so that the file found afterwards can only come from the hotkey and not from the
  // direct call above.
  fs::remove(exe / "language.txt");
  Frames(1, true);
  EXPECT_EQ(LangFile(), "original\n");
  EXPECT_STREQ(snes_osd_message_text(), "Language: Original (no language ROMs in languages/)");
}

TEST_F(Lang, SwitchWaitsForTheTextBoxToClose) {
  Rom("es.sfc", 1);
  w.Start();
  // Bit 0x20 marks an open text box. The byte is set by hand and QovI18nFrame is called without
  // the game's frame, so the scene's script cannot change it in between.
  QovSetRam8(kQovTextBits, 0x20);
  ASSERT_EQ(QovI18nSetLanguage("es"), 1);
  for (int i = 0; i < 3; i++) {
    QovSetRam8(kQovTextBits, 0x20);
    QovI18nFrame();
  }
  EXPECT_STREQ(QovI18nLanguage(), "original");
  QovSetRam8(kQovTextBits, 0x00);
  testing::internal::CaptureStderr();
  QovI18nFrame();
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(QovI18nLanguage(), "es") << out;
}

// Setting a language records a request, and QovI18nFrame carries it out. Code that asks
// QovI18nLanguage right after a request still gets the old language.
TEST_F(Lang, SetLanguageIsNotReportedUntilApplied) {
  Rom("es.sfc", 1);
  w.Start();
  EXPECT_EQ(QovI18nSetLanguage("es"), 1);
  EXPECT_STREQ(QovI18nLanguage(), "original");
  testing::internal::CaptureStderr();
  QovI18nFrame();
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(QovI18nLanguage(), "es");
  EXPECT_EQ(QovI18nSetLanguage(nullptr), 1);
  QovI18nFrame();
  EXPECT_STREQ(QovI18nLanguage(), "original");
}

TEST_F(Lang, MissingRomLeavesEnglishWithItsMessage) {
  w.Start();
  // The missing ROM is reported when the switch is tried in QovI18nFrame, so the capture starts
  // only after the request.
  QovI18nSetLanguage("fr");
  testing::internal::CaptureStderr();
  QovI18nFrame();
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Has(out, "[i18n] no fr ROM found in " + exe.string() + "/languages/ (or QOV_LANG_ROMS)\n")) << out;
  EXPECT_STREQ(QovI18nLanguage(), "original");
}

// A found ROM whose pack cannot be built: one line with the reason, and
// nothing claims the ROM is missing.
TEST_F(Lang, RefusedBuildSaysWhyOnce) {
  Rom("es.sfc", 1);
  struct Case {
    // A null structure means the file is absent: the loop removes the old file and writes none.
    const char *structure, *line;
  } cases[] = {
      {"F 143000\n", "[i18n] cannot build a pack (i18n/structure.txt: no S lines)\n"},
      {nullptr, "[i18n] cannot build a pack (i18n/structure.txt: cannot read the file)\n"},
  };
  w.Start();
  testing::internal::CaptureStderr();
  ASSERT_EQ(QovI18nAvailable("es"), 1);  // discovered, with its line
  testing::internal::GetCapturedStderr();
  for (const Case &c : cases) {
    fs::remove(exe / "i18n" / "structure.txt");
    if (c.structure) WriteFile(exe / "i18n" / "structure.txt", c.structure);
    QovI18nSetLanguage("es");
    testing::internal::CaptureStderr();
    QovI18nFrame();
    std::string out = testing::internal::GetCapturedStderr();
    // Compares the whole output, so a second line, such as one saying that no ROM was found, fails
    // the test. That is why the discovery line was taken out beforehand.
    EXPECT_EQ(out, c.line);
    EXPECT_STREQ(QovI18nLanguage(), "original");
  }
}

// Goes from es straight to de before returning to the original. If de had kept Spanish bytes as
// the ones to restore, the final comparison would differ.
TEST_F(Lang, SwitchesGiveTheCartridgeBackByteForByte) {
  Rom("es.sfc", 1);
  Rom("de.sfc", 3);
  w.Start();
  // A copy taken before any switch, since applying a language changes the cartridge's ROM bytes
  // themselves.
  std::vector<uint8_t> before(w.Rom(), w.Rom() + g_snes->cart->romSize);
  testing::internal::CaptureStderr();
  QovI18nSetLanguage("es");
  QovI18nFrame();
  EXPECT_NE(g_snes->cart->overlay[0], nullptr);
  EXPECT_FALSE(std::equal(before.begin(), before.end(), w.Rom()));
  QovI18nSetLanguage("de");
  QovI18nFrame();
  EXPECT_STREQ(QovI18nLanguage(), "de");
  QovI18nSetLanguage("original");
  QovI18nFrame();
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Has(out, "[i18n] language es (Español): ")) << out;
  EXPECT_TRUE(Has(out, "[i18n] language de (Deutsch): ")) << out;
  EXPECT_TRUE(std::equal(before.begin(), before.end(), w.Rom()));
  for (int i = 0; i < 15; i++) EXPECT_EQ(g_snes->cart->overlay[i], nullptr) << i;
}

TEST_F(Lang, TestHookSwitchesAtItsFrame) {
  Rom("es.sfc", 1);
  // The form is frame, colon, code. Frame 20 lies after the box closes at 12, so the hook finds
  // the text idle.
  setenv("QOV_LANG_TEST", "20:es", 1);
  w.Start();
  std::string out = Frames(30);
  EXPECT_TRUE(Has(out, "[i18n] test switch to es at frame 20 (text idle)\n")) << out;
  EXPECT_TRUE(Has(out, "[i18n] language es (Español): "));
  EXPECT_EQ(Count(out, "test switch"), 1);
}

TEST_F(Lang, TestHookDuringATextBoxDefersToTheFrameItCloses) {
  Rom("es.sfc", 1);
  setenv("QOV_LANG_TEST", "8:es", 1);  // the scene's box is open from its first frame
  w.Start();
  testing::internal::CaptureStderr();
  int applied_at = -1, closed_at = -1;
  bool seen_open = false;
  for (int i = 0; i < 30 && applied_at < 0; i++) {
    w.Frame();
    bool open = QovRam8(kQovTextBits) & 0x20;
    // The text bits may be clear before the scene opens its box. Without seen_open such a frame
    // would be taken for the closing one.
    seen_open |= open;
    if (seen_open && closed_at < 0 && !open) closed_at = snes_frame_counter;
    // Read after each frame, so it holds the number of the first frame run in the new language:
    // with closed_at at 12, it must be 13.
    if (!strcmp(QovI18nLanguage(), "es")) applied_at = snes_frame_counter;
  }
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Has(out, "[i18n] test switch to es at frame 8 (text active: deferred)\n")) << out;
  ASSERT_GE(closed_at, 0);
  // The step before the first frame run with the box closed applies it.
  EXPECT_EQ(applied_at, closed_at + 1) << out;
}

// The value has a frame but no code. Running 30 frames passes frame 20, where a half-read setting
// would have shown itself.
TEST_F(Lang, TestHookWithoutBothPartsStaysOff) {
  Rom("es.sfc", 1);
  setenv("QOV_LANG_TEST", "20", 1);
  w.Start();
  std::string out = Frames(30);
  EXPECT_FALSE(Has(out, "test switch")) << out;
  EXPECT_STREQ(QovI18nLanguage(), "original");
}

// A null env or file leaves that source unset. The option is written only when feature_on is true;
// in the other rows its de is there but must not win.
struct Precedence {
  const char *name, *env, *option, *file, *expect;
  bool feature_on;
};

void PrintTo(const Precedence &c, std::ostream *os) { *os << c.name; }

struct StartLang : Lang, ::testing::WithParamInterface<Precedence> {};

TEST_P(StartLang, EnvBeatsOptionBeatsFile) {
  const Precedence &c = GetParam();
  Rom("es.sfc", 1);
  Rom("fr.sfc", 2);
  Rom("de.sfc", 3);
  if (c.env) setenv("QOV_LANG", c.env, 1);
  if (c.file) WriteFile(exe / "language.txt", c.file);
  w.Package("qov.languages", {kLanguages});
  if (c.feature_on) w.Value("qov.languages", "language", "code", c.option);
  w.Start();
  // Two frames have to be enough for the starting language to be in force, long before the scene's
  // box closes at frame 12.
  std::string out = Frames(2);
  EXPECT_STREQ(QovI18nLanguage(), c.expect) << out;
}

// 5003 bytes, past the 4096 in the case's name. It is a named constant at namespace scope because
// Precedence keeps only the pointer from c_str(), which must stay valid until the test runs.
const std::string kLongLanguageFile = "fr\n" + std::string(5000, ' ');

INSTANTIATE_TEST_SUITE_P(
    Cases, StartLang,
    ::testing::Values(Precedence{"EnvOverOption", "fr", "de", "es\n", "fr", true},
                      Precedence{"OptionOverFile", nullptr, "de", "es\n", "de", true},
                      Precedence{"FileWhileFeatureOff", nullptr, "de", "  es  extra\n", "es", false},
                      Precedence{"NoFileNoFeature", nullptr, "de", nullptr, "original", false},
                      Precedence{"FileOver4096BytesGivesItsFirstWord", nullptr, "de", kLongLanguageFile.c_str(), "fr",
                                 false},
                      Precedence{"EnvWithoutPackageFeature", "es", "de", "fr\n", "es", false}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(Lang, OneFunctionKeepsBothStoresInStep) {
  Rom("es.sfc", 1);
  // The package's option offers every code.
  std::string m = Manifest("qov.languages", w.sha, {kLanguages});
  for (const char *c : {"es", "fr", "it", "original"})
    m += std::string("\n[[option.choice]]\nvalue = \"") + c + "\"\nlabel = \"" + c + "\"\n";
  // Written directly instead of through w.Package, because the extra choices are appended to the
  // manifest's text.
  WriteFile(w.root / "packages" / "qov.languages" / "1.0" / "manifest.toml", m);
  w.Start();
  // Ctrl+L to Spanish: language.txt and the feature with its option.
  EXPECT_STREQ(QovI18nCycle(), "Español");
  EXPECT_EQ(LangFile(), "es\n");
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("qov.languages", "language"), 1);
  char code[16] = {};
  ASSERT_EQ(snes_mod_runtime_feature_option_value_c("qov.languages", "language", "code", code, sizeof code), 1);
  EXPECT_STREQ(code, "es");
  // The settings row chooses English: both again.
  EXPECT_EQ(QovI18nPersist("original"), 1);
  EXPECT_EQ(LangFile(), "original\n");
  // Choosing the original language switches the feature off instead of storing a code in its
  // option.
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("qov.languages", "language"), 0);
  std::string state = ReadText(w.root / "state.toml");
  // The package still has its entry in the state file after its feature has been turned off.
  EXPECT_TRUE(Has(state, "qov.languages")) << state;
}

TEST_F(Lang, LanguageFileIsReplacedNotRewrittenInPlace) {
  w.Start();
  WriteFile(exe / "language.txt", "de\n");
  struct stat a;
  ASSERT_EQ(stat((exe / "language.txt").c_str(), &a), 0);
  EXPECT_EQ(QovI18nPersist("fr"), 1);
  struct stat b;
  ASSERT_EQ(stat((exe / "language.txt").c_str(), &b), 0);
  // The old file still exists while its replacement is made, so the two cannot share an inode
  // number. Equal numbers would mean the file was rewritten in place, where an interrupted write
  // could leave it cut short.
  EXPECT_NE(a.st_ino, b.st_ino);  // a new file took the name
  EXPECT_EQ(LangFile(), "fr\n");
  // The mode has to be exact: a temporary file from mkstemp, for example, starts at 0600 and would
  // be unreadable to other users after the rename.
  EXPECT_EQ(b.st_mode & 0777, 0644u);
  for (auto &e : fs::directory_iterator(exe)) EXPECT_EQ(e.path().filename().string().find("language.txt."), std::string::npos);
}

TEST_F(Lang, UnwritableLanguageFileStillSwitches) {
  Rom("es.sfc", 1);
  w.Start();
  // A folder in its place: the temporary file cannot be renamed over it.
  fs::create_directories(exe / "language.txt");
  // The cycle returns the new name and requests the switch even when saving fails; only
  // QovI18nPersist reports the failure, with 0.
  EXPECT_STREQ(QovI18nCycle(), "Español");
  EXPECT_EQ(QovI18nPersist("es"), 0);
  EXPECT_TRUE(fs::is_directory(exe / "language.txt"));
  // A search from position 0 with rfind tests for a prefix. The folder language.txt has no dot
  // after its name, so only leftover temporary files would match.
  for (auto &e : fs::directory_iterator(exe)) EXPECT_NE(e.path().filename().string().rfind("language.txt.", 0), 0u);
  testing::internal::CaptureStderr();
  QovI18nFrame();
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(QovI18nLanguage(), "es");
}

TEST_F(Lang, SeedBlocksTheSwitchNotTheFile) {
  Rom("es.sfc", 1);
  const Feature kRandomizer{"randomizer", "qov.randomizer", {}, {{"seed", "file"}}};
  w.Package("qov.randomizer", {kRandomizer});
  std::vector<uint8_t> seed = w.image;
  // Changing one byte makes the seed differ from the image the World runs.
  seed[qovsynth::kTagOffset] ^= 0x5A;
  WriteBytes(w.dir / "seed.sfc", seed);
  w.Choose("qov.randomizer", "randomizer", "seed", (w.dir / "seed.sfc").string());
  w.Start();
  // Has to hold first: without an active seed, the refusals below would prove nothing about it.
  ASSERT_TRUE(QovRandomizerActive());
  EXPECT_EQ(QovI18nSetLanguage("es"), 0);
  // The choice is still saved for a later start, although the running game stays in its original
  // language.
  EXPECT_STREQ(QovI18nCycle(), "Español");
  EXPECT_EQ(LangFile(), "es\n");
  QovI18nFrame();
  EXPECT_STREQ(QovI18nLanguage(), "original");
}

TEST_F(Lang, ResolversSeeRomsCopiedLaterAndRefuseShortBuffers) {
  w.Start();
  ModResourceResolver es = Zorvane::find_resource_resolver(Zorvane::resolver_key("qov.languages", "language", "rom_es"));
  ModResourceResolver de = Zorvane::find_resource_resolver(Zorvane::resolver_key("qov.languages", "language", "rom_de"));
  ASSERT_NE(es, nullptr);
  ASSERT_NE(de, nullptr);
  ASSERT_NE(Zorvane::find_resource_resolver(Zorvane::resolver_key("qov.languages", "language", "rom_fr")), nullptr);
  char buf[1024];
  // Asks before any ROM exists, so the copy made next has to be picked up by a later search.
  EXPECT_EQ(es(buf, sizeof buf), 0);
  Rom("x/es.sfc", 1);
  std::string path = (exe / "languages" / "x" / "es.sfc").string();
  // The table is at most 2 seconds old: a ROM copied now shows after that
  // (looked for during half a minute, for a loaded machine).
  for (int i = 0; i < 300 && !es(buf, sizeof buf); i++) usleep(100 * 1000);
  ASSERT_EQ(es(buf, sizeof buf), 1);
  EXPECT_EQ(std::string(buf), path);
  // The buffer size counts the ending zero: a path of 60 characters is refused with 60 bytes and
  // accepted with 61.
  EXPECT_EQ(es(buf, (unsigned)path.size()), 0);  // no room for the zero
  EXPECT_EQ(es(buf, (unsigned)path.size() + 1), 1);
  // The Spanish ROM must answer only for its own resource; the German resolver still finds
  // nothing.
  EXPECT_EQ(de(buf, sizeof buf), 0);
}

}  // namespace
