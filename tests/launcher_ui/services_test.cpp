// The automation script's parsing and commands, boot-timing marks and the
// moderation list.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <unistd.h>
#include <vector>

#include "launcher/launcher_debug.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_util.h"
#include "tests/support/test_support.h"

namespace {

// Between the semicolons lie three pieces, and the middle one is a single blank, so two commands
// remain. The later calls run while this script is loaded and expect the script to be inactive,
// which shows that each new text replaces the old one instead of adding to it.
TEST(Script, SplitsTrimsAndDropsEmpty) {
  launcher_debug_init_text(" view:settings; ;shot:a.png");
  ASSERT_EQ(launcher_debug_command_count(), 2);
  EXPECT_STREQ(launcher_debug_command(0), "view:settings");
  EXPECT_STREQ(launcher_debug_command(1), "shot:a.png");
  EXPECT_EQ(launcher_debug_active(), 1);
  // A text with nothing but separators and blanks has to end in the same state as a null pointer:
  // no script at all.
  launcher_debug_init_text(";;  ;");
  EXPECT_EQ(launcher_debug_active(), 0);
  launcher_debug_init_text(nullptr);
  EXPECT_EQ(launcher_debug_active(), 0);
}

TEST(Script, KeepsAtMost64Commands) {
  std::string s;
  // The loop writes wait:0 to wait:64, one command more than the list holds. The last one is the
  // one dropped: index 63 still reads wait:63, and index 64 lies past the end and gives a null
  // pointer.
  for (int i = 0; i < 65; i++) s += "wait:" + std::to_string(i) + ";";
  launcher_debug_init_text(s.c_str());
  ASSERT_EQ(launcher_debug_command_count(), 64);
  EXPECT_STREQ(launcher_debug_command(63), "wait:63");
  EXPECT_EQ(launcher_debug_command(64), nullptr);
}

// Each step call stands for one frame and runs at most one command. The nine calls trace as view
// 4, wait begins, three idle frames, view 6, unknown view ignored, player set, and finally the
// quit.
TEST(Script, StepsViewsWaitsAndQuitsAfterTheLast) {
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, nullptr, nullptr);
  // The player number 12 is too large and is expected to arrive as 7, so it is limited on the way
  // into the model instead of being stored as written.
  launcher_debug_init_text("view:mods;wait:3;view:credits;view:bogus;player:12");
  launcher_debug_step(nullptr, m.get());
  EXPECT_EQ(m->view, 4);
  launcher_debug_step(nullptr, m.get());  // wait:3 starts
  // The call that reads wait:3 does not count as one of the three frames. The next command must
  // not run before the call after this loop.
  for (int i = 0; i < 3; i++) {
    launcher_debug_step(nullptr, m.get());
    EXPECT_EQ(m->view, 4) << "frame " << i;
  }
  launcher_debug_step(nullptr, m.get());
  EXPECT_EQ(m->view, 6);
  launcher_debug_step(nullptr, m.get());  // unknown view name: nothing
  EXPECT_EQ(m->view, 6);
  launcher_debug_step(nullptr, m.get());
  EXPECT_EQ(m->config_player, 7);
  EXPECT_EQ(m->outcome, 0);
  // The outcome is still 0 right after the last command, so quitting takes a step of its own. This
  // leaves the last command one frame to take effect.
  launcher_debug_step(nullptr, m.get());
  EXPECT_EQ(m->outcome, 2);
}

TEST(Script, ViewNamesMapToTheirNumbers) {
  static const struct {
    const char *name;
    int view;
  } kViews[] = {{"dashboard", 0}, {"settings", 1}, {"controller", 2}, {"netplay", 3},     {"mods", 4},
                {"assist_tools", 5}, {"credits", 6}, {"lobby", 7},     {"netplay_mode", 8}};
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, nullptr, nullptr);
  for (auto &v : kViews) {
    // 9 is not the number of any view in the table. Without it the dashboard case would pass even
    // if the command did nothing, because a new model already starts at view 0.
    m->view = 9;
    // The joined string lives only until the end of this statement, while the command is carried
    // out by the step that follows.
    launcher_debug_init_text((std::string("view:") + v.name).c_str());
    launcher_debug_step(nullptr, m.get());
    EXPECT_EQ(m->view, v.view) << v.name;
  }
}

TEST(Script, QuitCommandAndOutcomeStopsTheScript) {
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, nullptr, nullptr);
  launcher_debug_init_text("quit;view:settings");
  launcher_debug_step(nullptr, m.get());
  EXPECT_EQ(m->outcome, 2);
  // The second command is still waiting when the outcome becomes 2. The view staying at 0, where
  // view:settings would make it 1, shows that no further command runs.
  launcher_debug_step(nullptr, m.get());
  EXPECT_EQ(m->view, 0);
}

TEST(Script, ShotOfNoSizeWritesNothing) {
  // The two refusals are tested apart: first a zero width with a usable path, then a null path
  // with a usable size.
  EXPECT_EQ(launcher_capture_png("/tmp/never.png", 0, 10), 0);
  EXPECT_EQ(launcher_capture_png(nullptr, 10, 10), 0);
}

// What `fn` writes to standard error.
template <typename Fn>
std::string stderr_of(Fn fn) {
  // The lambda captures nothing, so it can turn into a plain function pointer, and the callable
  // travels beside it as an untyped pointer that is cast back to its own type. The parameter fn is
  // a local copy that lives until this call returns.
  return test_capture_stderr([](void *f) { (*static_cast<Fn *>(f))(); }, &fn);
}

// The input commands queue the events the frame loop reads: fingers in
// coordinates relative to the layout size, pad buttons and axes (clamped),
// text; an event SDL will not queue is reported and the script goes on.
class ScriptEvents : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError();
    // Starting SDL can queue events of its own, and these would otherwise be waiting when the
    // first test command runs.
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, nullptr, nullptr);
    memset(&p, 0, sizeof(p));
    // The layout is 1000 by 500, so expected positions are easy to work out, and the two sides
    // differ, so mixing up width and height would show. Pixel size equals layout size and both
    // ratios are 1, which keeps scaling out of the results.
    p.width = 1000, p.height = 500, p.pixel_width = 1000, p.pixel_height = 500;
    p.ui_scale = p.pixel_ratio = 1;
  }
  void TearDown() override {
    // An event filter belongs to SDL as a whole, not to the fixture. Left in place, the one that
    // drops finger presses would also act on the tests that follow.
    SDL_SetEventFilter(nullptr, nullptr);
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
  }
  // Runs a one-command script and returns the events it queued.
  std::vector<SDL_Event> run(const char *command, std::string *err = nullptr) {
    // Loading a new text starts again at its first command, so a test can call run() several times
    // on the same model.
    launcher_debug_init_text(command);
    // One step is enough for one command. A second step would find the script finished and set the
    // quit outcome on the model.
    std::string e = stderr_of([&] { launcher_debug_step(&p, m.get()); });
    if (err) *err = e;
    std::vector<SDL_Event> got;
    SDL_Event ev;
    // The queue is read until it is empty, so nothing carries over to the next run() in the same
    // test. Other event types are discarded, since SDL may add its own and the tests count exact
    // numbers.
    while (SDL_PollEvent(&ev))
      if (ev.type == SDL_EVENT_FINGER_DOWN || ev.type == SDL_EVENT_FINGER_MOTION || ev.type == SDL_EVENT_FINGER_UP ||
          ev.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || ev.type == SDL_EVENT_GAMEPAD_BUTTON_UP ||
          ev.type == SDL_EVENT_GAMEPAD_AXIS_MOTION || ev.type == SDL_EVENT_TEXT_INPUT)
        got.push_back(ev);
    return got;
  }
  std::unique_ptr<LauncherModel> m;
  LauncherPlatform p;
};

TEST_F(ScriptEvents, TapAndTouchesQueueFingerEvents) {
  // With the 1000 by 500 layout, 250 / 1000 gives 0.25 and 100 / 500 gives 0.2. The tap is a press
  // and a lift from one command, and the lift carries no pressure.
  auto tap = run("tap:250,100");
  ASSERT_EQ(tap.size(), 2u);
  EXPECT_EQ(tap[0].type, SDL_EVENT_FINGER_DOWN);
  EXPECT_FLOAT_EQ(tap[0].tfinger.x, 0.25f);
  EXPECT_FLOAT_EQ(tap[0].tfinger.y, 0.2f);
  EXPECT_EQ(tap[1].type, SDL_EVENT_FINGER_UP);
  EXPECT_EQ(tap[1].tfinger.pressure, 0.0f);
  auto down = run("touchdown:500,250");
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].type, SDL_EVENT_FINGER_DOWN);
  EXPECT_FLOAT_EQ(down[0].tfinger.x, 0.5f);
  auto up = run("touchup:100,50");
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].type, SDL_EVENT_FINGER_UP);
  EXPECT_FLOAT_EQ(up[0].tfinger.y, 0.1f);
}

TEST_F(ScriptEvents, DragMovesInEightStepsBetweenDownAndUp) {
  auto ev = run("drag:100,100,900,300");
  // Ten events are one press, eight moves and one lift. Move 4, for example, lies at x = (100 +
  // 400) / 1000 = 0.5 and y = (100 + 100) / 500 = 0.4. Move 8 already reaches the end point, and
  // the lift repeats that position.
  ASSERT_EQ(ev.size(), 10u);
  EXPECT_EQ(ev[0].type, SDL_EVENT_FINGER_DOWN);
  EXPECT_FLOAT_EQ(ev[0].tfinger.x, 0.1f);
  for (int i = 1; i <= 8; i++) {
    EXPECT_EQ(ev[i].type, SDL_EVENT_FINGER_MOTION) << i;
    EXPECT_FLOAT_EQ(ev[i].tfinger.x, (100 + 800.0f * i / 8) / 1000) << i;
    EXPECT_FLOAT_EQ(ev[i].tfinger.y, (100 + 200.0f * i / 8) / 500) << i;
  }
  EXPECT_EQ(ev[9].type, SDL_EVENT_FINGER_UP);
  EXPECT_FLOAT_EQ(ev[9].tfinger.x, 0.9f);
  // Without four numbers only a lift at the corner is queued.
  auto bad = run("drag:1,2");
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(bad[0].type, SDL_EVENT_FINGER_UP);
}

TEST_F(ScriptEvents, PadButtonsAxesAndText) {
  auto down = run("gbtn:down:3");
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].type, SDL_EVENT_GAMEPAD_BUTTON_DOWN);
  EXPECT_EQ(down[0].gbutton.button, 3);
  EXPECT_TRUE(down[0].gbutton.down);
  auto up = run("gbtn:up:11");
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].type, SDL_EVENT_GAMEPAD_BUTTON_UP);
  EXPECT_EQ(up[0].gbutton.button, 11);
  EXPECT_FALSE(up[0].gbutton.down);
  // Axis values are signed 16-bit numbers, so -40000 must stop at -32768 and 40000 at 32767
  // instead of wrapping round, while 1234 passes unchanged. make_pair turns literals of different
  // lengths into the same pointer type, which the list needs.
  for (auto c : {std::make_pair("gaxis:1:-40000", -32768), std::make_pair("gaxis:1:40000", 32767),
                 std::make_pair("gaxis:4:1234", 1234)}) {
    auto ax = run(c.first);
    ASSERT_EQ(ax.size(), 1u) << c.first;
    EXPECT_EQ(ax[0].type, SDL_EVENT_GAMEPAD_AXIS_MOTION);
    EXPECT_EQ(ax[0].gaxis.value, c.second) << c.first;
  }
  // The two escaped bytes are one accented letter in UTF-8 and must arrive unchanged.
  auto text = run("text:h\xC3\xA9llo");
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].type, SDL_EVENT_TEXT_INPUT);
  EXPECT_STREQ(text[0].text.text, "h\xC3\xA9llo");
}

TEST_F(ScriptEvents, AnEventNotQueuedIsReportedAndTheScriptGoesOn) {
  // The filter turns away finger presses and lets everything else through, so a tap loses the
  // first of its two events. The lift still arriving shows that the command carries on after the
  // failure.
  SDL_SetEventFilter([](void *, SDL_Event *e) { return e->type != SDL_EVENT_FINGER_DOWN; }, nullptr);
  std::string err;
  auto ev = run("tap:10,10", &err);
  EXPECT_NE(err.find("[dbg] tap:10,10: event not queued"), std::string::npos) << err;
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].type, SDL_EVENT_FINGER_UP);
}

TEST(BootTiming, MarksPrintInOrderWhenOn) {
  // The variables are set before the reset, so that the marks after it work from these values and
  // not from what an earlier test left behind.
  setenv("ZUZ_BOOT_TIMING", "1", 1);
  unsetenv("PSX_LAUNCHER_BOOT_TIMING");
  launcher_boot_timing_reset_for_tests();
  std::string out = stderr_of([] {
    launcher_boot_timing_mark("first");
    launcher_boot_timing_mark(nullptr);
    launcher_boot_timing_mark("third");
  });
  // The names are searched with two leading blanks, as they stand in the printed lines, and their
  // positions are compared to prove the order. The unnamed mark is expected to print a question
  // mark.
  size_t a = out.find("total"), b = out.find("  first"), c = out.find("  ?"), d = out.find("  third");
  ASSERT_NE(a, std::string::npos) << out;
  EXPECT_LT(b, c);
  EXPECT_LT(c, d);
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // output begins with the prefix.
  EXPECT_EQ(out.rfind("[boot-timing] +", 0), 0u);
  // The variable goes before the reset, so that later tests do not inherit timing that is switched
  // on.
  unsetenv("ZUZ_BOOT_TIMING");
  launcher_boot_timing_reset_for_tests();
}

TEST(BootTiming, ZeroOrUnsetPrintsNothing) {
  // The value 0yes keeps the timing off as well, so a value need not be exactly 0 to count as off,
  // and an empty value is treated like a missing one.
  for (const char *v : {"0", "", "0yes"}) {
    setenv("ZUZ_BOOT_TIMING", v, 1);
    launcher_boot_timing_reset_for_tests();
    EXPECT_EQ(stderr_of([] { launcher_boot_timing_mark("x"); }), "") << v;
  }
  // The first variable wins over the second when set.
  setenv("PSX_LAUNCHER_BOOT_TIMING", "0", 1);
  // This variable alone would switch the marks on, so empty output proves that the 0 in the other
  // one decided.
  setenv("ZUZ_BOOT_TIMING", "1", 1);
  launcher_boot_timing_reset_for_tests();
  EXPECT_EQ(stderr_of([] { launcher_boot_timing_mark("x"); }), "");
  unsetenv("PSX_LAUNCHER_BOOT_TIMING");
  unsetenv("ZUZ_BOOT_TIMING");
  launcher_boot_timing_reset_for_tests();
}

// The moderation functions work on one list shared by the whole program, not on an object. Each
// test therefore loads from its own temporary folder first, which replaces whatever the test
// before it left in the list.
class Moderation : public testing::Test {
 protected:
  void SetUp() override { dir = test_temp_dir("moderation"); }
  void TearDown() override { test_remove_tree(dir); }
  // The unnamed stream closes at the end of the statement, so the text is in the file before a
  // following load reads it.
  void write(const std::string &text) { std::ofstream(dir + "/moderation.ini") << text; }
  std::string read() {
    std::ifstream f(dir + "/moderation.ini");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string dir;
};

TEST_F(Moderation, LoadsSectionsAndComments) {
  // The note, the semicolon line and the line without an equals sign add nothing, which leaves two
  // entries. The blanks and the tab around names and labels must be trimmed away, or the lookups
  // by alice and bob would fail.
  write("# note\n[ignored]\n  alice = Alice A  \n; other\n[blocked]\n\tbob=Bob\nnoequals\n");
  zoveve_moderation_load(dir.c_str());
  ASSERT_EQ(zoveve_moderation_count(), 2);
  // Level 1 stands for ignored and level 2 for blocked. The two yes-or-no questions are exclusive:
  // an ignored player does not count as blocked.
  EXPECT_EQ(zoveve_moderation_level("alice"), 1);
  EXPECT_EQ(zoveve_moderation_is_ignored("alice"), 1);
  EXPECT_EQ(zoveve_moderation_is_blocked("alice"), 0);
  EXPECT_EQ(zoveve_moderation_is_blocked("bob"), 1);
  char id[40], label[64];
  int level;
  ASSERT_EQ(zoveve_moderation_get(0, id, sizeof(id), label, sizeof(label), &level), 1);
  EXPECT_STREQ(label, "Alice A");
  // Valid indexes are 0 and 1 here, so index 2 is the first one past the end and must be refused.
  EXPECT_EQ(zoveve_moderation_get(2, id, sizeof(id), label, sizeof(label), &level), 0);
}

TEST_F(Moderation, SetRemoveAndSaveRoundTrip) {
  zoveve_moderation_load(dir.c_str());  // no file: empty, but loaded
  EXPECT_EQ(zoveve_moderation_count(), 0);
  zoveve_moderation_set("ghost", "G", 0);  // level 0 for an unknown id
  EXPECT_EQ(zoveve_moderation_count(), 0);
  // The list goes from a1 b2 c2 to a2 b2 c2 and then to a2 c2, written as id and level. This is
  // why index 1 holds c below and why the blocked list has two names.
  zoveve_moderation_set("a", "A", 1);
  zoveve_moderation_set("b", "B", 2);
  zoveve_moderation_set("c", "C", 2);
  zoveve_moderation_set("a", nullptr, 2);  // new level, label kept
  zoveve_moderation_set("b", nullptr, 0);  // removed, later entries move up
  ASSERT_EQ(zoveve_moderation_count(), 2);
  char id[40], label[64];
  zoveve_moderation_get(1, id, sizeof(id), label, sizeof(label), nullptr);
  EXPECT_STREQ(id, "c");
  char blocked[4][kModerationIdSize];
  EXPECT_EQ(zoveve_moderation_blocked_list(blocked, 4), 2);
  ASSERT_EQ(zoveve_moderation_save(), 0);
  // The searches include the line break before a section name, so they match a real heading at the
  // start of a line and not the same word inside a label.
  std::string text = read();
  EXPECT_EQ(text.find("\n[ignored]\n"), std::string::npos);  // empty section left out
  EXPECT_NE(text.find("\n[blocked]\na = A\nc = C\n"), std::string::npos) << text;
  zoveve_moderation_load(dir.c_str());
  EXPECT_EQ(zoveve_moderation_level("a"), 2);
  EXPECT_EQ(zoveve_moderation_level("c"), 2);
}

TEST_F(Moderation, LongIdsAreCutAndTheListIsCapped) {
  // The id of 60 letters is cut to 39, so it must be found under the 39-letter form. It stands
  // first in the file, so it is in the list before the limit is reached.
  std::string text = "[ignored]\n" + std::string(60, 'x') + " = long\n";
  for (int i = 0; i < 600; i++) text += "id" + std::to_string(i) + " = n\n";
  write(text);
  zoveve_moderation_load(dir.c_str());
  EXPECT_EQ(zoveve_moderation_count(), kModerationMaxEntries);
  EXPECT_EQ(zoveve_moderation_level(std::string(39, 'x').c_str()), 1);
  // The list is full at this point, so a new id is not taken in and reads as level 0, like any
  // unknown id.
  zoveve_moderation_set("newcomer", "N", 1);
  EXPECT_EQ(zoveve_moderation_level("newcomer"), 0);
}

TEST_F(Moderation, CutTextsReadBackTheSame) {
  // An id cut at 39 bytes and a label cut at 63 bytes just after a space.
  std::string id = std::string(38, 'i') + " tail", label = std::string(62, 'l') + " tail";
  // The id is 38 letters and a blank when cut at 39 bytes, and the label is 62 letters and a blank
  // at 63. If that blank were kept, the next load would trim it and the entry would come back
  // under another name, so 38 and 62 are expected at once.
  write("[blocked]\n" + id + " = " + label + "\n");
  zoveve_moderation_load(dir.c_str());
  char got_id[40], got_label[64];
  ASSERT_EQ(zoveve_moderation_get(0, got_id, sizeof(got_id), got_label, sizeof(got_label), nullptr), 1);
  EXPECT_EQ(std::string(got_id), std::string(38, 'i'));
  EXPECT_EQ(std::string(got_label), std::string(62, 'l'));
  ASSERT_EQ(zoveve_moderation_save(), 0);
  zoveve_moderation_load(dir.c_str());
  EXPECT_EQ(zoveve_moderation_level(std::string(38, 'i').c_str()), 2);
}

struct ModerationFileCase {
  const char *name;
  std::string text;
  std::vector<std::pair<std::string, int>> want;  // id, level
  bool skipped;                                   // a line was too long
};
// GoogleTest finds this function through the namespace of its argument and prints the short case
// name instead of the raw bytes of the structure.
void PrintTo(const ModerationFileCase &c, std::ostream *os) { *os << c.name; }

class ModerationFile : public Moderation, public testing::WithParamInterface<ModerationFileCase> {};

// Over-long lines are dropped whole: nothing inside a comment or a label
// turns into an entry of its own.
TEST_P(ModerationFile, LoadsOnlyWholeLines) {
  write(GetParam().text);
  std::string err = stderr_of([&] { zoveve_moderation_load(dir.c_str()); });
  std::vector<std::pair<std::string, int>> got;
  for (int i = 0; i < zoveve_moderation_count(); i++) {
    char id[kModerationIdSize];
    int level = 0;
    // A null label with size 0 asks for the id and the level alone.
    ASSERT_EQ(zoveve_moderation_get(i, id, sizeof id, nullptr, 0, &level), 1);
    got.emplace_back(id, level);
  }
  EXPECT_EQ(got, GetParam().want);
  // Comparing the two truth values checks both directions: the message must appear when a line was
  // skipped and must be absent when none was.
  EXPECT_EQ(err.find("is longer than 511 bytes; skipped") != std::string::npos, GetParam().skipped) << err;
}

// The limit is probed from both sides. The comment is 2 + 509 = 511 bytes long before the word
// evil, so a reader working in pieces of 511 bytes would take the rest for a line of its own. The
// label line of 6 + 505 = 511 bytes is exactly the longest one that is kept. The last case begins
// with the three-byte UTF-8 mark, which must not hide the first section heading.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModerationFile,
    testing::Values(
        ModerationFileCase{"LongComment", "# " + std::string(509, 'x') + "evil = injected\n[blocked]\nfriend = F\n",
                           {{"friend", 2}}, true},
        ModerationFileCase{"LongLabel", "[ignored]\nbob = " + std::string(520, 'y') + " mallory = z\nann = A\n",
                           {{"ann", 1}}, true},
        ModerationFileCase{"LongLastLineWithoutBreak", "[blocked]\nann = A\nbob = " + std::string(600, 'y'),
                           {{"ann", 2}}, true},
        ModerationFileCase{"LineOf511BytesKept", "[blocked]\nbob = " + std::string(505, 'y') + "\n", {{"bob", 2}}, false},
        ModerationFileCase{"ByteOrderMark", "\xEF\xBB\xBF[blocked]\ntroll = T\n", {{"troll", 2}}, false}),
    [](const testing::TestParamInfo<ModerationFileCase> &i) { return std::string(i.param.name); });

// What set() takes, saving and loading gives back unchanged: labels from a
// lobby cannot add entries, and ids the file cannot hold are refused.
TEST_F(Moderation, SetEntriesReadBackTheSameAfterSaving) {
  zoveve_moderation_load(dir.c_str());
  // Written to the file as it stands, this label would open a section and add an entry for acct2.
  // The line breaks have to become blanks, which gives the one-line label expected below.
  zoveve_moderation_set("acct1", "Nice\n[blocked]\nacct2 = x", 1);
  zoveve_moderation_set("acct4", "  \r\tpadded\r\n", 2);
  zoveve_moderation_set("acct6", " \r\n", 1);  // nothing but blanks: an empty label
  std::string err = stderr_of([] {
    // Each id would read back differently: the first two as comments, the third as a heading, the
    // fourth split at the equals sign, the fifth over two lines, and the next two without their
    // outer blanks. An id with a tab inside is refused too.
    for (const char *bad : {"#acct3", ";acct5", "[blocked]", "a=b", "line\nbreak", " lead", "trail ", "tab\tin"})
      zoveve_moderation_set(bad, "x", 2);
  });
  EXPECT_NE(err.find("cannot store was refused"), std::string::npos);
  ASSERT_EQ(zoveve_moderation_count(), 3);
  auto snapshot = [] {
    std::vector<std::tuple<std::string, std::string, int>> v;
    for (int i = 0; i < zoveve_moderation_count(); i++) {
      char id[kModerationIdSize], label[kModerationLabelSize];
      int level = 0;
      zoveve_moderation_get(i, id, sizeof id, label, sizeof label, &level);
      v.emplace_back(id, label, level);
    }
    // In the saved file the order is acct1, acct6, acct4, because the ignored ones come first.
    // Sorting by id makes both snapshots comparable and fixes the indexes used below.
    std::sort(v.begin(), v.end());  // saving groups the entries by level
    return v;
  };
  auto before = snapshot();
  EXPECT_EQ(std::get<1>(before[0]), "Nice [blocked] acct2 = x");
  EXPECT_EQ(std::get<1>(before[1]), "padded");
  EXPECT_EQ(std::get<0>(before[2]), "acct6");
  EXPECT_EQ(std::get<1>(before[2]), "");
  ASSERT_EQ(zoveve_moderation_save(), 0);
  zoveve_moderation_load(dir.c_str());
  EXPECT_EQ(snapshot(), before);
  // The name acct2 occurred only inside a label, so it must still be unknown after the file has
  // been read again.
  EXPECT_EQ(zoveve_moderation_level("acct2"), 0);
}

// Cuts fall between characters, and a long id set twice is one entry.
TEST_F(Moderation, CutsKeepWholeCharactersAndFindTheCutId) {
  zoveve_moderation_load(dir.c_str());
  std::string u40;
  // Each character takes two bytes, 80 in all. A plain cut at 63 bytes would leave half of the
  // 32nd character, so the label must stop at 31 characters, which is 62 bytes.
  for (int i = 0; i < 40; i++) u40 += "\xC3\xBC";
  zoveve_moderation_set("p1", u40.c_str(), 1);
  char label[kModerationLabelSize];
  ASSERT_EQ(zoveve_moderation_get(0, nullptr, 0, label, sizeof label, nullptr), 1);
  EXPECT_EQ(strlen(label), 62u);
  EXPECT_EQ(std::string(label), u40.substr(0, 62));
  // The three-byte character begins at byte 39, so a cut at 39 bytes would keep just its first
  // byte. It is dropped whole and 38 letters remain. The second call passes the uncut id again and
  // must find that shortened entry, which is why the count is 2 including p1.
  std::string long_id = std::string(38, 'a') + "\xE2\x82\xAC" + "zz";
  zoveve_moderation_set(long_id.c_str(), "L", 1);
  zoveve_moderation_set(long_id.c_str(), "L", 2);
  ASSERT_EQ(zoveve_moderation_count(), 2);
  char id[kModerationIdSize];
  ASSERT_EQ(zoveve_moderation_get(1, id, sizeof id, nullptr, 0, nullptr), 1);
  EXPECT_EQ(std::string(id), std::string(38, 'a'));
  EXPECT_EQ(zoveve_moderation_level(id), 2);
}

TEST_F(Moderation, UnwritableFolderFailsToSave) {
  // Loading from a folder that does not exist still allows entries to be set in memory. The
  // failure appears when saving, which does not create the folder.
  zoveve_moderation_load((dir + "/missing/folder").c_str());
  zoveve_moderation_set("a", "A", 1);
  EXPECT_EQ(zoveve_moderation_save(), -1);
}

}  // namespace
