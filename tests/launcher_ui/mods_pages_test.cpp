// The Mods view's pages against a fake provider in which every slot can be
// missing or fail, drawn headless through the launcher shell.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_open.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/launcher_mods_pages.h"
#include "launcher_ui/launcher_settings_pages.h"
#include "launcher_ui/launcher_shell.h"
#include "tests/launcher/launcher_scratch.h"
#include "tests/launcher_ui/fake_picker.h"
#include "tests/launcher_ui/ui_harness.h"

namespace {

struct FakeOption {
  ZoveveLauncherCModOption o;
};
// The pages get the record from package_get, but versions and options through their own slots.
// Options are announced by p.option_count, which does not follow the vector, so a test that adds
// options must set the count too.
struct FakePackage {
  ZoveveLauncherCModPackage p;
  std::vector<std::string> versions;
  std::vector<ZoveveLauncherCModOption> options;
};
// As with a package, f.option_count has to be set by hand to match options. Resources and
// diagnostics need no such step, because their count slots return the vector sizes.
struct FakeFeature {
  ZoveveLauncherCModFeature f;
  std::vector<ZoveveLauncherCModOption> options;
  std::vector<ZoveveLauncherCModResource> resources;
  std::vector<ZoveveLauncherCModDiagnostic> diagnostics;
};

// The fake catalog. `fail_after` counts successful actions before every
// further action fails (-1: never).
struct Fake {
  std::vector<FakePackage> packages;
  std::vector<FakeFeature> features;
  int fail_after = -1;
  int fail_call = -1;  // the index of the one call that fails (-1: none)
  int actions = 0;
  std::string error = "";
  std::vector<std::string> calls;
  // Every changing slot goes through here before it touches the catalog, so a refused action
  // leaves the records as they were. The call is logged even when it fails, which lets tests check
  // attempts as well as results.
  bool act(const std::string &what) {
    calls.push_back(what);
    // The index counts from the last time calls was cleared, since the call was just appended.
    // With fail_call = 2 after a clear, two calls pass, the third fails and later ones pass again,
    // unless fail_after stops them.
    if ((int)calls.size() - 1 == fail_call) return false;
    // Only successes raise actions, so once this limit is reached it stays reached. Setting
    // fail_after = actions makes the very next action fail, and 0 refuses them all. Clearing calls
    // does not reset this counter.
    if (fail_after >= 0 && actions >= fail_after) return false;
    actions++;
    return true;
  }
};
// The slots are plain functions that ignore their context argument, so they reach the catalog
// through this pointer. SetUp aims it at the fixture's own Fake, and it must be set before a slot
// runs.
Fake *g;

int package_count(void *) { return (int)g->packages.size(); }
int package_get(void *, int i, ZoveveLauncherCModPackage *out) {
  if (i < 0 || i >= (int)g->packages.size()) return 0;
  *out = g->packages[i].p;
  return 1;
}
// The result points into the packages vector, so adding or removing a package can make it invalid.
// Callers use it at once and do not keep it.
FakePackage *pkg(const char *id) {
  for (FakePackage &p : g->packages)
    if (!strncmp(p.p.id, id, sizeof(p.p.id))) return &p;
  return nullptr;
}
// A feature is known by its package id and feature id together. If two records share both, the
// first one is returned, so a change made by id lands on that one.
FakeFeature *feat(const char *pid, const char *fid) {
  for (FakeFeature &f : g->features)
    if (!strcmp(f.f.package_id, pid) && !strcmp(f.f.feature_id, fid)) return &f;
  return nullptr;
}
int option_get(void *, const char *id, int i, ZoveveLauncherCModOption *out) {
  FakePackage *p = pkg(id);
  if (!p || i < 0 || i >= (int)p->options.size()) return 0;
  *out = p->options[i];
  return 1;
}
int version_count(void *, const char *id) {
  FakePackage *p = pkg(id);
  return p ? (int)p->versions.size() : 0;
}
// The active flag is worked out from the record's current version, not stored, so select_version
// moves it just by rewriting that field.
int version_get(void *, const char *id, int i, ZoveveLauncherCModVersion *out) {
  FakePackage *p = pkg(id);
  if (!p || i >= (int)p->versions.size()) return 0;
  snprintf(out->version, sizeof(out->version), "%s", p->versions[i].c_str());
  out->active = p->versions[i] == p->p.version;
  return 1;
}
int install(void *, const char *path) { return g->act(std::string("install ") + path); }
// The refusal comes first, so a failed removal leaves the catalog whole. After a success the later
// packages move down one index, which is what the page's selection has to cope with.
int remove_pkg(void *, const char *id, const char *version) {
  if (!g->act(std::string("remove ") + id + " " + version)) return 0;
  for (size_t i = 0; i < g->packages.size(); i++)
    if (!strcmp(g->packages[i].p.id, id)) g->packages.erase(g->packages.begin() + i);
  return 1;
}
int enable(void *, const char *id, int on) {
  if (!g->act(std::string("enable ") + id)) return 0;
  pkg(id)->p.enabled = on;
  return 1;
}
// This does not check that the version is in the package's list; it becomes the current one as
// given.
int select_version(void *, const char *id, const char *v) {
  if (!g->act(std::string("select ") + id + " " + v)) return 0;
  snprintf(pkg(id)->p.version, sizeof(pkg(id)->p.version), "%s", v);
  return 1;
}
// Values are kept as text whatever the option's type, so tests compare strings such as "45" or
// "true". An option id that matches nothing still counts as a successful action.
int set_option(void *, const char *id, const char *opt, const char *value) {
  if (!g->act(std::string("set ") + id + " " + opt + "=" + value)) return 0;
  for (auto &o : pkg(id)->options)
    if (!strcmp(o.id, opt)) snprintf(o.current_value, sizeof(o.current_value), "%s", value);
  return 1;
}
// The pointer refers to the string's own buffer and holds until a test assigns a new error. An
// empty text stands for a provider with nothing to say, and the pages then show their default
// message.
const char *error(void *) { return g->error.c_str(); }
int feature_count(void *) { return (int)g->features.size(); }
int feature_get(void *, int i, ZoveveLauncherCModFeature *out) {
  if (i < 0 || i >= (int)g->features.size()) return 0;
  *out = g->features[i].f;
  return 1;
}
int feature_option_get(void *, const char *p, const char *f, int i, ZoveveLauncherCModOption *out) {
  FakeFeature *ff = feat(p, f);
  if (!ff || i >= (int)ff->options.size()) return 0;
  *out = ff->options[i];
  return 1;
}
// The log entry ends in 1 or 0, unlike the one for packages, so a test can tell a change from the
// step that undoes it.
int feature_enable(void *, const char *p, const char *f, int on) {
  if (!g->act(std::string("fenable ") + f + (on ? " 1" : " 0"))) return 0;
  feat(p, f)->f.enabled = on;
  return 1;
}
int feature_set_option(void *, const char *p, const char *f, const char *opt, const char *value) {
  if (!g->act(std::string("fset ") + f + " " + opt + "=" + value)) return 0;
  for (auto &o : feat(p, f)->options)
    if (!strcmp(o.id, opt)) snprintf(o.current_value, sizeof(o.current_value), "%s", value);
  return 1;
}
int resource_count(void *, const char *p, const char *f) { return (int)feat(p, f)->resources.size(); }
int resource_get(void *, const char *p, const char *f, int i, ZoveveLauncherCModResource *out) {
  *out = feat(p, f)->resources[i];
  return 1;
}
// The path goes into the call log and nowhere else, so the resource record served afterwards is
// the same as before.
int resource_set(void *, const char *, const char *f, const char *r, const char *path) {
  return g->act(std::string("resource ") + f + " " + r + " " + path);
}
int diagnostic_count(void *, const char *p, const char *f) { return (int)feat(p, f)->diagnostics.size(); }
int diagnostic_get(void *, const char *p, const char *f, int i, ZoveveLauncherCModDiagnostic *out) {
  *out = feat(p, f)->diagnostics[i];
  return 1;
}

// Builds the provider with its slots filled. Tests null single slots of the fixture's copy to play
// a host that lacks them.
ModLauncherProvider full_provider() {
  ModLauncherProvider p;
  // Slots not assigned below stay null, which is how a missing slot is expressed.
  memset(&p, 0, sizeof(p));
  p.package_count = package_count, p.package_get = package_get, p.option_get = option_get;
  p.version_count = version_count, p.version_get = version_get, p.install = install, p.remove = remove_pkg;
  p.enable = enable, p.select = select_version, p.set_option = set_option, p.error = error;
  p.feature_count = feature_count, p.feature_get = feature_get, p.feature_option_get = feature_option_get;
  p.feature_enable = feature_enable, p.feature_set_option = feature_set_option;
  p.feature_resource_count = resource_count, p.feature_resource_get = resource_get;
  p.feature_resource_set_path = resource_set;
  p.diagnostic_count = diagnostic_count, p.diagnostic_get = diagnostic_get;
  p.archive_extension = ".zmod";
  p.archive_label = "Mod package (.zmod)";
  return p;
}

FakePackage make_package(const char *id, const char *name, const char *desc = "") {
  FakePackage p;
  // Only the C record is zeroed. The struct around it holds std::vector members, which must not be
  // overwritten with memset.
  memset(&p.p, 0, sizeof(p.p));
  snprintf(p.p.id, sizeof(p.p.id), "%s", id);
  snprintf(p.p.name, sizeof(p.p.name), "%s", name);
  snprintf(p.p.version, sizeof(p.p.version), "1.0.0");
  snprintf(p.p.description, sizeof(p.p.description), "%s", desc);
  p.p.removable = 1;
  // The list has to contain the version written above, or no entry would be reported as active.
  // With a single entry the page offers no version combo.
  p.versions = {"1.0.0"};
  return p;
}
FakeFeature make_feature(const char *pkg_id, const char *id, const char *name, const char *group, int enabled = 0) {
  FakeFeature f;
  memset(&f.f, 0, sizeof(f.f));
  snprintf(f.f.package_id, sizeof(f.f.package_id), "%s", pkg_id);
  snprintf(f.f.feature_id, sizeof(f.f.feature_id), "%s", id);
  snprintf(f.f.feature_name, sizeof(f.f.feature_name), "%s", name);
  snprintf(f.f.group, sizeof(f.f.group), "%s", group);
  f.f.enabled = enabled;
  return f;
}
// As the tests use it, type 0 is drawn as a checkbox holding "true" or "false", 2 as an integer
// field and 3 as a text field. The limits and step matter for integers. The label is "Label " plus
// the id, so "flag" is clicked as "Label flag".
ZoveveLauncherCModOption make_option(const char *id, int type, const char *value, int64_t min = 0, int64_t max = 0,
                                     int64_t step = 1) {
  ZoveveLauncherCModOption o;
  memset(&o, 0, sizeof(o));
  snprintf(o.id, sizeof(o.id), "%s", id);
  snprintf(o.label, sizeof(o.label), "Label %s", id);
  snprintf(o.current_value, sizeof(o.current_value), "%s", value);
  o.type = type, o.min = min, o.max = max, o.step = step;
  return o;
}


// Holds everything a drawn Mods view needs. A test fills fake and adjusts provider or profile,
// calls init() to build the model and the harness, then drives the page by label. The helpers that
// draw need init() to have run.
class ModsPages : public LauncherScratch {
 public:
  void SetUp() override {
    LauncherScratch::SetUp();
    fake = Fake();
    g = &fake;
    g_picks.clear();
    // Pick requests are collected in g_picks instead of opening a dialog, so a test can inspect a
    // request and then answer it through its done callback.
    pages_set_pick_for_tests(fake_pick);
    provider = full_provider();
    m = std::make_unique<LauncherModel>();
    memset(&profile, 0, sizeof(profile));
    profile.title = "Test Title";
    profile.console_name = "SUPER NINTENDO";
    profile.media_noun = "ROM";
    rom = put("game.sfc", test_pattern(0x8000, 7));
  }
  void TearDown() override {
    // The harness goes first, while the model and profile that its frames draw from are still
    // alive.
    ui.reset();
    pages_set_pick_for_tests(nullptr);
    // The status text is not part of the fixture or its model, so it would otherwise carry over
    // into the next test.
    mod_note_error("");
    // The backend was given a pointer to the fixture's profile, which is about to be destroyed.
    launcher_backend_set_profile(nullptr);
    LauncherScratch::TearDown();
  }
  // The Mods view on the given sub-page (1 = installed packages).
  void init(int page = 1, float w = 1200, float h = 900) {
    // The model gets the provider by address, so slots replaced after init() are used as well.
    // DisableAllIsAllOrNothing relies on that.
    profile.mod_provider = &provider;
    launcher_model_init(m.get(), nullptr, &profile, rom.c_str());
    launcher_backend_set_profile(&profile);
    m->view = 4;
    width = w, height = h;
    ui = std::make_unique<UiHarness>(w, h);
    frames(3);
    // The tab is clicked only if it is drawn: a provider without feature slots has no Features
    // tab, and the packages page is then what shows.
    if (page == 0 && ui->find("Features")) click("Features");
    if (page == 1 && ui->find("Installed packages")) click("Installed packages");
    frames(2);
  }
  std::function<void()> body() {
    // Captures the fixture and reads its model and size on each draw, so changes a test makes
    // between frames show in the next one.
    return [this] { draw_ui(m.get(), &ui->theme, width, height); };
  }
  void frames(int n) {
    for (int i = 0; i < n; i++) ui->frame(body());
  }
  // Draws a frame first, so the control is found where it is now.
  void click(const std::string &label) {
    frames(1);
    ui->click(label, body());
    // The click's effect, such as a changed row or a new status, is drawn by this extra frame
    // before the test looks at the items.
    frames(1);
  }
  // For controls that open a popup, such as the version combo. The further frames let the popup
  // lay out its entries so the next click can find them.
  void open(const std::string &label) {
    click(label);
    frames(2);
  }
  // Types into the field and leaves it with Enter.
  void type(const std::string &label, const char *text, bool select_all = true) {
    click(label);
    if (select_all) {
      ImGuiIO &io = ImGui::GetIO();
      // Ctrl+A selects the old value so that the typed text replaces it. Without it the text would
      // be inserted into what the field already holds.
      io.AddKeyEvent(ImGuiMod_Ctrl, true);
      io.AddKeyEvent(ImGuiKey_A, true);
      frames(1);
      // The keys are released and a frame is drawn before typing, because ImGui's text field
      // ignores characters entered while Ctrl is held.
      io.AddKeyEvent(ImGuiKey_A, false);
      io.AddKeyEvent(ImGuiMod_Ctrl, false);
      frames(1);
    }
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frames(1);
    ui->key(ImGuiKey_Enter, body());
    frames(1);
  }
  // Counts items of the last drawn frame whose label contains the part. Draw first after a change,
  // or the count is of the old page.
  int count_labels(const std::string &part) {
    int n = 0;
    for (const HookItem &it : ui->items())
      if (it.label.find(part) != std::string::npos) n++;
    return n;
  }
  // Also false when the label is not drawn, so a test that expects an enabled control should check
  // that it exists too.
  bool disabled(const std::string &label) {
    const HookItem *it = ui->find(label);
    return it && (it->item_flags & ImGuiItemFlags_Disabled);
  }
  Fake fake;
  ModLauncherProvider provider;
  std::unique_ptr<LauncherModel> m;
  LauncherProfile profile;
  std::string rom;
  std::unique_ptr<UiHarness> ui;
  float width = 1200, height = 900;
};

// A provider with just the two package slots: the feature page disappears, the archive texts fall
// back to their defaults, and an operation without a slot ends in the general error message.
TEST_F(ModsPages, EmptySlotsUseTheDefaultArchiveAndAMissingInstallFails) {
  ModLauncherProvider bare;
  memset(&bare, 0, sizeof(bare));
  bare.package_count = package_count;
  bare.package_get = package_get;
  provider = bare;
  fake.packages.push_back(make_package("a", "Alpha"));
  init();
  EXPECT_EQ(ui->find("Features"), nullptr);
  ASSERT_NE(ui->find("Install .psxmod"), nullptr);
  click("Install .psxmod");
  ASSERT_EQ(g_picks.size(), 1u);
  EXPECT_EQ(g_picks[0].title, "Install Mod Package");
  EXPECT_EQ(g_picks[0].patterns, std::vector<std::string>{"*.psxmod"});
  EXPECT_EQ(g_picks[0].filter, "Palvane mod package (.psxmod)");
  // Plays the user choosing this file. The install slot is null, so the page itself has to turn
  // the missing call into a failure.
  g_picks[0].done("/tmp/x.psxmod");
  EXPECT_STREQ(mods_status(), "The mod operation failed.");
  // Enable, remove and the version combo have no slots: enable fails, the
  // others are not offered.
  click("Enabled");
  EXPECT_STREQ(mods_status(), "The mod operation failed.");
  EXPECT_EQ(ui->find("##mod_version"), nullptr);
}

TEST_F(ModsPages, NoProviderOrNoPackageSlotsDrawsNothing) {
  init();
  EXPECT_NE(ui->find("Install .zmod"), nullptr);
  // Takes the provider away from a model that is already running, so the next frames have to cope
  // with it without a new init().
  m->mods = nullptr;
  frames(2);
  EXPECT_EQ(ui->find("Install .zmod"), nullptr);
  ui.reset();
  // package_count is still there, but it is no use without package_get. With the feature count
  // gone as well, neither page can be drawn, so the search field is absent too.
  provider.package_get = nullptr;
  provider.feature_count = nullptr;
  init();
  EXPECT_EQ(ui->find("Install .zmod"), nullptr);
  EXPECT_EQ(ui->find("##mod_search"), nullptr);
}

// With no provider the view says why, in the host's words or a general line.
TEST_F(ModsPages, WithoutAProviderTheViewSaysWhy) {
  init();
  m->mods = nullptr;
  profile.mods_unavailable = "Mods are not available: this build names no ROM digest.";
  // frame_text draws a frame and returns its text. The profile was changed after init(), so the
  // message has to be read from it while drawing.
  std::string text = ui->frame_text(body());
  EXPECT_NE(text.find("Mods are not available: this build names no ROM digest."), std::string::npos) << text;
  profile.mods_unavailable = nullptr;
  text = ui->frame_text(body());
  EXPECT_NE(text.find("Mods are not available: the game offers no mod support."), std::string::npos) << text;
}

TEST_F(ModsPages, InstallWithTheProvidersPatternAndItsResult) {
  provider.feature_count = nullptr;  // packages only
  init();
  click("Install .zmod");
  ASSERT_EQ(g_picks.size(), 1u);
  EXPECT_EQ(g_picks[0].patterns, std::vector<std::string>{"*.zmod"});
  EXPECT_EQ(g_picks[0].filter, "Mod package (.zmod)");
  g_picks[0].done("/tmp/a.zmod");
  EXPECT_STREQ(mods_status(), "Package installed. Changes apply when you press PLAY.");
  EXPECT_EQ(fake.calls.back(), "install /tmp/a.zmod");
  // One action has already succeeded, so a limit of 0 refuses everything from here on. The same
  // pick's callback is used again for the second file.
  fake.fail_after = 0;
  fake.error = "The archive is damaged.";
  g_picks[0].done("/tmp/b.zmod");
  EXPECT_STREQ(mods_status(), "The archive is damaged.");
}

TEST_F(ModsPages, SearchIgnoresCaseAndListsMatches) {
  provider.feature_count = nullptr;
  fake.packages.push_back(make_package("a", "Alpha", "adds a map"));
  fake.packages.push_back(make_package("b", "Beta", "faster menus"));
  fake.packages.push_back(make_package("c", "\xF0\x9F\x8C\x99 Moon", "night sky"));
  init();
  // A row's label is the name, a line break, the version, two spaces and the state in brackets, so
  // this part counts rows whatever their names. The name that starts with a multi-byte character
  // counts as one row like the others.
  EXPECT_EQ(count_labels("\n1.0.0  [disabled]"), 3);
  // "MENUS" stands in no name, just in Beta's description as "menus", so the match has to ignore
  // case and look beyond the name.
  snprintf(m->mods_search, sizeof(m->mods_search), "MENUS");
  frames(2);
  EXPECT_EQ(count_labels("\n1.0.0"), 1);
  EXPECT_NE(ui->find("Beta\n1.0.0  [disabled]"), nullptr);
  snprintf(m->mods_search, sizeof(m->mods_search), "zzz");
  frames(2);
  EXPECT_EQ(count_labels("\n1.0.0"), 0);
  ZoveveLauncherCModPackage p = fake.packages[0].p;
  // None of the package's fields contains "alpha a" by itself, so this passes only if the fields
  // are searched together. An empty search matches too, which keeps the full list when nothing is
  // typed.
  EXPECT_TRUE(mod_text_matches("ALPHA A", p));
  EXPECT_TRUE(mod_text_matches("", p));
  EXPECT_FALSE(mod_text_matches("beta", p));
}

TEST_F(ModsPages, VersionComboOnlyWithTwoVersions) {
  provider.feature_count = nullptr;
  fake.packages.push_back(make_package("a", "Alpha"));
  init();
  EXPECT_EQ(ui->find("##mod_version"), nullptr);
  // The versions are changed on the live catalog, and the combo appears because the page asks the
  // provider again while drawing.
  fake.packages[0].versions = {"1.0.0", "0.9.0"};
  frames(2);
  ASSERT_NE(ui->find("##mod_version"), nullptr);
  open("##mod_version");
  click("0.9.0");
  EXPECT_STREQ(fake.packages[0].p.version, "0.9.0");
  // From here the provider refuses. The combo must go on showing what the catalog holds, 0.9.0,
  // rather than the entry just clicked.
  fake.fail_after = fake.actions;
  fake.error = "That version is missing.";
  open("##mod_version");
  click("1.0.0");
  EXPECT_STREQ(fake.packages[0].p.version, "0.9.0");
  EXPECT_STREQ(mods_status(), "That version is missing.");
}

TEST_F(ModsPages, RemoveKeepsTheSelectionAtZeroAndStepsBackOtherwise) {
  provider.feature_count = nullptr;
  for (const char *id : {"a", "b", "c", "d", "e"}) fake.packages.push_back(make_package(id, id));
  init();
  // Index 3 is "d". Removing it leaves a, b, c, e, and the selection steps back to 2, which is
  // "c".
  m->mods_selected_package = 3;
  frames(2);
  click("Remove");
  frames(1);
  // The button in the confirmation popup also reads "Remove". The part after ## is not displayed,
  // but it gives the button its own ImGui id and lets the test name it.
  ASSERT_NE(ui->find("Remove##confirm"), nullptr);
  click("Remove##confirm");
  EXPECT_EQ(fake.calls.back(), "remove d 1.0.0");
  EXPECT_EQ(m->mods_selected_package, 2);
  // At index 0 there is nothing to step back to, so the selection stays and now refers to "b", the
  // package that moved into first place.
  m->mods_selected_package = 0;
  frames(2);
  click("Remove");
  frames(1);
  click("Remove##confirm");
  EXPECT_EQ(fake.calls.back(), "remove a 1.0.0");
  EXPECT_EQ(m->mods_selected_package, 0);
  // Cancel calls nothing; a failed removal keeps the selection.
  size_t calls = fake.calls.size();
  // The last of the remaining b, c, e, so a selection that stepped back by mistake would show as
  // 1.
  m->mods_selected_package = 2;
  frames(2);
  click("Remove");
  frames(1);
  click("Cancel");
  EXPECT_EQ(fake.calls.size(), calls);
  fake.fail_after = fake.actions;
  click("Remove");
  frames(1);
  click("Remove##confirm");
  EXPECT_EQ(m->mods_selected_package, 2);
  EXPECT_STREQ(mods_status(), "The mod operation failed.");
  EXPECT_EQ(fake.packages.size(), 3u);
}

// A typed value is clamped to the limits and then lowered to the nearest step counted from the
// minimum. Text that is not one whole number in range gives the fallback value instead.
TEST(ModIntegerEditor, ParseClampAndSnap) {
  struct Case {
    const char *name;
    int64_t value, min, max, step, want;
  };
  // The grid starts at the minimum: 9 with minimum 2 and step 3 is 7 above it, 7 % 3 = 1, so it
  // drops to 8. In the widest range the distance from INT64_MIN to INT64_MAX is 2^64 - 1, too big
  // for a signed 64-bit number; its remainder by 10 is 5, hence INT64_MAX - 5.
  const Case cases[] = {
      {"SnapsDownToTheStep", 47, 0, 100, 5, 45},
      {"OnTheGridStays", 45, 0, 100, 5, 45},
      {"GridStartsAtTheMinimum", 9, 2, 100, 3, 8},
      {"AboveTheMaximumClamps", 900, 0, 100, 5, 100},
      {"MinimumWinsOverAMaximumBelowIt", 7, 10, 5, 1, 10},
      {"StepZeroIsOne", 47, 0, 100, 0, 47},
      {"NegativeStepIsOne", 47, 0, 100, -3, 47},
      {"WideRangeDoesNotOverflow", INT64_MAX, INT64_MIN, INT64_MAX, 10, INT64_MAX - 5},
      {"WideRangeLowEnd", INT64_MIN + 5, INT64_MIN, INT64_MAX, 10, INT64_MIN},
      {"FullRangeStepOne", -1, INT64_MIN, INT64_MAX, 1, -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(mod_integer_commit(c.value, c.min, c.max, c.step), c.want) << c.name;
  EXPECT_EQ(mod_integer_parse("abc", 3), 3);
  EXPECT_EQ(mod_integer_parse("", -2), -2);
  // Leading digits are not enough: reading just the 12 would be wrong, the whole text must be a
  // number. The next cases cover a number too large for 64 bits, which gives the fallback, and the
  // lowest value, which still parses.
  EXPECT_EQ(mod_integer_parse("12x", 0), 0);
  EXPECT_EQ(mod_integer_parse("99999999999999999999", 4), 4);
  EXPECT_EQ(mod_integer_parse("-9223372036854775808", 0), INT64_MIN);
  EXPECT_EQ(mod_integer_parse("  -17", 0), -17);
}

TEST_F(ModsPages, PackageOptionEditorsCommitThroughTheProvider) {
  provider.feature_count = nullptr;
  FakePackage p = make_package("a", "Alpha");
  // The stored "abc" is not a number, yet the field must still draw and accept input. The typed 47
  // is within 0 to 100 and goes down to the step at 45.
  p.options.push_back(make_option("speed", 2, "abc", 0, 100, 5));
  p.options.push_back(make_option("floor", 2, "3", 10, 5, 1));
  p.options.push_back(make_option("flag", 0, "false"));
  p.options.push_back(make_option("name", 3, "Ann"));
  snprintf(p.options[3].group, sizeof(p.options[3].group), "Texts");
  // Must equal the number of options pushed above, as the fake does not derive it.
  p.p.option_count = 4;
  fake.packages.push_back(p);
  init();
  ASSERT_NE(ui->find("##integer"), nullptr);
  type("##integer", "47");
  EXPECT_STREQ(fake.packages[0].options[0].current_value, "45");
  // The second integer field: every commit writes the minimum.
  const HookItem *second = nullptr;
  int n = 0;
  // The && skips n++ for other labels, so n counts the integer fields and n++ == 1 holds at the
  // second. The type() helper finds a field by label, which does not tell the two apart.
  for (const HookItem &it : ui->items())
    if (it.label == "##integer" && n++ == 1) second = &it;
  ASSERT_NE(second, nullptr);
  ui->click_item(second, body());
  // Typed without selecting the old "3" first. How the digits combine does not matter: the minimum
  // 10 is above the maximum 5, so whatever is committed becomes 10.
  ImGui::GetIO().AddInputCharactersUTF8("7");
  frames(1);
  ui->key(ImGuiKey_Enter, body());
  frames(1);
  EXPECT_STREQ(fake.packages[0].options[1].current_value, "10");
  click("Label flag");
  EXPECT_STREQ(fake.packages[0].options[2].current_value, "true");
  type("##text", "Bo");
  EXPECT_STREQ(fake.packages[0].options[3].current_value, "Bo");
  // A failing store shows the error and leaves the value.
  fake.fail_after = fake.actions;
  fake.error = "Option is read-only.";
  click("Label flag");
  EXPECT_STREQ(fake.packages[0].options[2].current_value, "true");
  EXPECT_STREQ(mods_status(), "Option is read-only.");
}

TEST_F(ModsPages, UnterminatedProviderTextsAreCutAtTheirFields) {
  provider.feature_count = nullptr;
  FakePackage p = make_package("a", "Alpha");
  // Fills the field to its last byte and leaves no terminator, so the page must limit its reading
  // to the field size and not rely on a NUL.
  memset(p.p.name, 'N', sizeof(p.p.name));
  memset(p.p.version, 'V', sizeof(p.p.version));
  memset(p.p.status, 'S', sizeof(p.p.status));
  p.p.needs_attention = 1;
  fake.packages.push_back(p);
  // This text is terminated but longer than the status line can hold. The status keeps 255
  // characters.
  fake.error = std::string(600, 'E');
  fake.fail_after = 0;
  init();
  // One character of each field is given up for the terminator, so 127 and 31 remain. The whole
  // label is 127 + 1 + 31 + 12 = 171 characters, so the cut at 195 below leaves it unchanged.
  std::string want = std::string(127, 'N') + "\n" + std::string(31, 'V') + "  [disabled]";
  EXPECT_NE(ui->find(want.substr(0, 195)), nullptr);
  click("Enabled");
  EXPECT_EQ(std::string(mods_status()), std::string(255, 'E'));
}

// ---------------------------------------------------------------------------
// Features

TEST_F(ModsPages, FeaturesAreGroupedSortedAndHiddenUnlessEnabled) {
  fake.packages.push_back(make_package("p", "Pack"));
  fake.features.push_back(make_feature("zz", "f1", "Stack", "Inventory"));
  fake.features.push_back(make_feature("aa", "f2", "Stack", "Inventory"));
  fake.features.push_back(make_feature("p", "f3", "Clock", ""));
  fake.features.push_back(make_feature("p", "f4", "Beta", "Audio"));
  fake.features.push_back(make_feature("p", "f5", "Secret", "Audio"));
  // Index 4, "Secret", is left out of the rows while it is disabled.
  fake.features[4].f.hidden = 1;
  fake.features.push_back(make_feature("p", "f6", "Same", "Audio"));
  fake.features.push_back(make_feature("p", "f6", "Same", "Audio"));  // equal: provider order
  // Makes the second of the two equal features differ in something that must not affect the
  // sorting.
  fake.features[6].f.option_count = 7;
  init(0);
  std::vector<ModFeatureListItem> rows;
  std::vector<const ModFeatureListItem *> sorted;
  mod_feature_rows(m.get(), rows, sorted);
  std::vector<int> order;
  for (const auto *r : sorted) order.push_back(r->index);
  // Rows are sorted by group, then name, then package id. The empty group gives 2, Audio gives 3
  // (Beta) and then 5 and 6 (both Same, in provider order), and Inventory gives 1 before 0 because
  // "aa" sorts before "zz".
  EXPECT_EQ(order, (std::vector<int>{2, 3, 5, 6, 1, 0}));
  // "General" comes first, as the empty group.
  EXPECT_NE(ui->find("General##general"), nullptr);
  EXPECT_NE(ui->find("Audio##Audio"), nullptr);
  EXPECT_EQ(count_labels("Secret\n"), 0);
  // Enabled elsewhere, the hidden feature is listed.
  click("Enable all");
  EXPECT_STREQ(mods_status(), "All mod features enabled. Changes apply on PLAY.");
  frames(2);
  EXPECT_EQ(count_labels("Secret\n"), 1);
  // Search (features page): the tier word counts too.
  fake.features[3].f.tier = 1;
  snprintf(m->mods_search, sizeof(m->mods_search), "experimental");
  mod_feature_rows(m.get(), rows, sorted);
  ASSERT_EQ(sorted.size(), 1u);
  EXPECT_EQ(sorted[0]->index, 3);
  // Matches the group name in another case and finds both features called Stack.
  snprintf(m->mods_search, sizeof(m->mods_search), "INVENTORY");
  mod_feature_rows(m.get(), rows, sorted);
  EXPECT_EQ(sorted.size(), 2u);
}

TEST_F(ModsPages, SelectionIsClampedToTheFeatureCount) {
  for (const char *id : {"a", "b", "c"}) fake.features.push_back(make_feature("p", id, id, ""));
  init(0);
  // Past the end of three features, as can happen when the catalog shrinks. Building the rows
  // brings it back to the last index, 2, and with an empty catalog to 0 rather than -1.
  m->mods_selected_feature = 7;
  std::vector<ModFeatureListItem> rows;
  std::vector<const ModFeatureListItem *> sorted;
  mod_feature_rows(m.get(), rows, sorted);
  EXPECT_EQ(m->mods_selected_feature, 2);
  fake.features.clear();
  mod_feature_rows(m.get(), rows, sorted);
  EXPECT_EQ(m->mods_selected_feature, 0);
}

TEST_F(ModsPages, DisableAllIsAllOrNothing) {
  for (const char *id : {"a", "b", "c", "d"}) fake.features.push_back(make_feature("p", id, id, "", 1));
  init(0);
  fake.calls.clear();
  // fail_call is used here rather than fail_after because the calls that undo the change must
  // succeed: they are calls 3 and 4, after the failure at 2.
  fake.fail_call = 2;  // the third change fails
  fake.error = "Feature c is required by d.";
  click("Disable all");
  for (const FakeFeature &f : fake.features) EXPECT_EQ(f.f.enabled, 1) << f.f.feature_id;
  EXPECT_STREQ(mods_status(), "Feature c is required by d.");
  // The failed change is not undone, as it never took effect. The two that succeeded are reversed,
  // last one first.
  std::vector<std::string> want = {"fenable a 0", "fenable b 0", "fenable c 0", "fenable b 1", "fenable a 1"};
  EXPECT_EQ(fake.calls, want);
  // Without an error text the default one shows.
  fake.calls.clear();
  fake.error = "";
  // The very first change fails, so there is nothing to undo and just the message is left to
  // check.
  fake.fail_call = 0;
  set_all_mod_features(m.get(), false);
  EXPECT_STREQ(mods_status(), "The mod operation failed.");
  // A fetch that fails changes nothing.
  fake.fail_call = -1;
  // The lambda captures nothing, so it converts to the plain function pointer the slot needs.
  // Features 0 and 1 can still be read; the empty call log below shows that all features are
  // fetched before the first one is changed.
  provider.feature_get = [](void *, int i, ZoveveLauncherCModFeature *out) {
    if (i == 2) return 0;
    *out = g->features[i].f;
    return 1;
  };
  fake.calls.clear();
  set_all_mod_features(m.get(), false);
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(ModsPages, ResourcesPickWithTheirPatternsAndFolders) {
  FakeFeature f = make_feature("p", "music", "Music", "");
  ZoveveLauncherCModResource r;
  memset(&r, 0, sizeof(r));
  snprintf(r.id, sizeof(r.id), "tracks");
  snprintf(r.label, sizeof(r.label), "Soundtrack");
  // The stray commas produce empty pieces, which must be dropped so that the dialog gets exactly
  // two patterns.
  snprintf(r.file_patterns, sizeof(r.file_patterns), ",*.pcm,,*.ogg,");
  snprintf(r.file_description, sizeof(r.file_description), "Audio tracks");
  f.resources.push_back(r);
  // The same record is reused for the second resource, since push_back copied the first. Whatever
  // is not overwritten carries over, so the patterns and the description are cleared below.
  snprintf(r.id, sizeof(r.id), "dir");
  snprintf(r.label, sizeof(r.label), "Art folder");
  snprintf(r.format, sizeof(r.format), "folder");
  r.file_patterns[0] = 0;
  r.file_description[0] = 0;
  f.resources.push_back(r);
  ZoveveLauncherCModDiagnostic d;
  memset(&d, 0, sizeof(d));
  d.severity = 2;
  snprintf(d.message, sizeof(d.message), "Missing track 3");
  f.diagnostics.push_back(d);
  fake.features.push_back(f);
  init(0);
  ASSERT_NE(ui->find("Select file"), nullptr);
  click("Select file");
  ASSERT_EQ(g_picks.size(), 1u);
  EXPECT_EQ(g_picks[0].title, "Soundtrack");
  EXPECT_EQ(g_picks[0].patterns, (std::vector<std::string>{"*.pcm", "*.ogg"}));
  EXPECT_EQ(g_picks[0].filter, "Audio tracks");
  EXPECT_FALSE(g_picks[0].folder);
  g_picks[0].done("/music/a.pcm");
  EXPECT_EQ(fake.calls.back(), "resource music tracks /music/a.pcm");
  EXPECT_STREQ(mods_status(), "Soundtrack verified. Changes apply on PLAY.");
  click("Select folder");
  ASSERT_EQ(g_picks.size(), 2u);
  // The "folder" format turns the pick into a folder pick, which has no patterns or filter text.
  EXPECT_TRUE(g_picks[1].folder);
  EXPECT_TRUE(g_picks[1].patterns.empty());
  EXPECT_EQ(g_picks[1].filter, "");
  fake.fail_after = fake.actions;
  fake.error = "Not the owner's files.";
  g_picks[1].done("/art");
  EXPECT_STREQ(mods_status(), "Not the owner's files.");
}

TEST_F(ModsPages, FeatureOptionsLockedAndChoice) {
  FakeFeature f = make_feature("p", "hud", "HUD", "");
  f.options.push_back(make_option("size", 2, "12", 0, 40, 4));
  f.options.push_back(make_option("frozen", 0, "true"));
  f.options[1].locked = 1;
  f.f.option_count = 2;
  fake.features.push_back(f);
  init(0);
  type("##integer", "47");
  // 47 is over the maximum and becomes 40, which is already a multiple of the step 4.
  EXPECT_STREQ(fake.features[0].options[0].current_value, "40");
  ASSERT_NE(ui->find("Label frozen"), nullptr);
  EXPECT_TRUE(disabled("Label frozen"));
  size_t calls = fake.calls.size();
  // Clicks the locked control all the same. Being drawn as disabled is not enough; the provider
  // must not receive a call.
  click("Label frozen");
  EXPECT_EQ(fake.calls.size(), calls);
  EXPECT_STREQ(fake.features[0].options[1].current_value, "true");
}

// Goes through the actions of both pages with a provider that refuses every one, and checks after
// each that neither the catalog nor the selection has moved.
TEST_F(ModsPages, EveryFailingStepLeavesThePageAndTheCatalogAsTheyWere) {
  FakePackage p = make_package("a", "Alpha");
  // Two versions are needed, or the combo used further down would not be drawn.
  p.versions = {"1.0.0", "0.9.0"};
  fake.packages.push_back(p);
  fake.features.push_back(make_feature("a", "f", "Feat", "", 0));
  fake.fail_after = 0;
  fake.error = "Storage is read-only.";
  init(0);
  click("Enable all");
  EXPECT_STREQ(mods_status(), "Storage is read-only.");
  const HookItem *box = nullptr;
  for (const HookItem &it : ui->items())
    if (it.label == "##enabled") box = &it;
  ASSERT_NE(box, nullptr);
  ui->click_item(box, body());
  EXPECT_EQ(fake.features[0].f.enabled, 0);
  click("Installed packages");
  frames(2);
  open("##mod_version");
  click("0.9.0");
  EXPECT_STREQ(fake.packages[0].p.version, "1.0.0");
  click("Remove");
  frames(1);
  click("Remove##confirm");
  EXPECT_EQ(fake.packages.size(), 1u);
  EXPECT_EQ(m->mods_selected_package, 0);
  EXPECT_STREQ(mods_status(), "Storage is read-only.");
  // Counts successes, so zero confirms that no action slipped through, including any the steps
  // above did not check.
  EXPECT_EQ(fake.actions, 0);
}

TEST(ModLinks, AuthorNamesBecomeLinksInTextOrder) {
  ZoveveLauncherCModLink links[8];  // the record's own size
  memset(links, 0, sizeof(links));
  snprintf(links[0].name, sizeof(links[0].name), "Bea");
  snprintf(links[0].url, sizeof(links[0].url), "https://b.example");
  snprintf(links[1].name, sizeof(links[1].name), "Ann");
  snprintf(links[1].url, sizeof(links[1].url), "https://a.example");
  snprintf(links[2].name, sizeof(links[2].name), "Cy");  // no address: plain text
  // The table lists Bea before Ann, but the pieces follow the text. Cy has no address, so the name
  // stays in the plain run ", with Cy" and the result is four pieces, not five.
  auto pieces = mod_author_pieces("Ann and Bea, with Cy", links, 3);
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0].text, "Ann");
  EXPECT_EQ(pieces[0].url, "https://a.example");
  EXPECT_EQ(pieces[1].text, " and ");
  EXPECT_EQ(pieces[1].url, "");
  EXPECT_EQ(pieces[2].text, "Bea");
  EXPECT_EQ(pieces[2].url, "https://b.example");
  EXPECT_EQ(pieces[3].text, ", with Cy");
  // With a link count of 0 the filled table is not consulted, and the text comes back as one plain
  // piece.
  auto plain = mod_author_pieces("Ann and Bea", links, 0);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].url, "");
  EXPECT_TRUE(mod_author_pieces("", links, 3).empty());
  // A link count beyond the record's eight is read as eight: the last entry
  // is used, nothing past it is read.
  snprintf(links[7].name, sizeof(links[7].name), "Hal");
  snprintf(links[7].url, sizeof(links[7].url), "https://h.example");
  auto last = mod_author_pieces("Hal", links, 99);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].url, "https://h.example");
  // With a count of 7 the entry at index 7 is outside the range, so the same name is now plain
  // text.
  EXPECT_EQ(mod_author_pieces("Hal", links, 7)[0].url, "");
}

// Each link of the drawn pages, hovered and clicked as a player does: a web
// address shows in the tooltip and reaches the desktop opener; any other is
// plain text, with no tooltip, and never reaches it.
class ModLinksDrawn : public ModsPages {
 public:
  // Hovers the link; returns the tooltip's text ("" when none is shown).
  std::string hover_tooltip(const std::string &label) {
    frames(1);
    EXPECT_NE(ui->find(label), nullptr) << label << " is not drawn";
    ui->hover(label, body());
    if (!tooltip_visible()) return "";
    std::string text = ui->frame_text(body());
    return text.empty() ? "(tooltip)" : text;
  }
};

TEST_F(ModLinksDrawn, OnlyWebLinksShowTheirAddressAndOpen) {
  FakeOpener opener(work + "/desk");
  FakePackage p = make_package("a", "Alpha");
  snprintf(p.p.link_url, sizeof(p.p.link_url), "file:///bin/sh");
  snprintf(p.p.link_label, sizeof(p.p.link_label), "Source code");
  snprintf(p.p.author, sizeof(p.p.author), "Ann and Bo");
  p.p.author_link_count = 2;
  snprintf(p.p.author_links[0].name, sizeof(p.p.author_links[0].name), "Ann");
  snprintf(p.p.author_links[0].url, sizeof(p.p.author_links[0].url), "javascript:alert(1)");
  snprintf(p.p.author_links[1].name, sizeof(p.p.author_links[1].name), "Bo");
  snprintf(p.p.author_links[1].url, sizeof(p.p.author_links[1].url), "https://bo.example/page");
  fake.packages.push_back(p);
  // Leaves the packages page alone, which is where the package's source link and author links are
  // drawn.
  provider.feature_count = nullptr;
  init();
  struct Case {
    const char *label, *url;
    bool web;
  };
  const Case cases[] = {{"Source code", "file:///bin/sh", false},
                        {"Ann", "javascript:alert(1)", false},
                        {"Bo", "https://bo.example/page", true}};
  // Each link is clicked, including those that must do nothing. The web link comes last, and the
  // result is compared whole, so an address recorded for an earlier link would make the check
  // fail.
  for (const Case &c : cases) {
    std::string tip = hover_tooltip(c.label);
    // The bare if and else around the EXPECT macros is fine, since GoogleTest writes them so that
    // they do not capture the else.
    if (c.web)
      EXPECT_NE(tip.find(c.url), std::string::npos) << c.label << ": " << tip;
    else
      EXPECT_EQ(tip, "") << c.label;
    click(c.label);
  }
  // The web link arrives (as one argument); the others never do.
  EXPECT_EQ(opener.wait_for("https://bo.example/page\n"), "https://bo.example/page\n");
}

TEST_F(ModLinksDrawn, AFeatureSourceIsOpenedOnlyWhenItIsAWebAddress) {
  FakeOpener opener(work + "/desk");
  fake.packages.push_back(make_package("p", "Pack"));
  fake.features.push_back(make_feature("p", "f1", "Stack", "Inventory"));
  snprintf(fake.features[0].f.link_url, sizeof(fake.features[0].f.link_url), "steam://run/1");
  snprintf(fake.features[0].f.link_label, sizeof(fake.features[0].f.link_label), "Where from");
  init(0);
  EXPECT_EQ(hover_tooltip("Where from"), "");
  click("Where from");
  // The same link gets a web address while the page is live. Its label does not change, so the
  // different outcome can come only from the address, which is read again when the page is drawn.
  snprintf(fake.features[0].f.link_url, sizeof(fake.features[0].f.link_url), "https://f.example/x");
  frames(2);
  EXPECT_NE(hover_tooltip("Where from").find("https://f.example/x"), std::string::npos);
  click("Where from");
  // The first click, made while the address was not a web one, must not have left anything in the
  // opener's record.
  EXPECT_EQ(opener.wait_for("https://f.example/x\n"), "https://f.example/x\n");
}

}  // namespace
