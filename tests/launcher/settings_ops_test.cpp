// Every settings stepper and label as case tables. A case starts from a
// model built on a profile with the features the case names, sets the
// starting value, runs the operation and reads the field (or the label).
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>

#include "launcher/launcher_model.h"

namespace {

// Three entries put the last index at 2, which the wrap row (2 to 0) and the clamp row (9 to 2)
// rely on.
const char *const kHostRenderers[3] = {"SDL (software)", "OpenGL 3.3", "OpenGL ES 3.0"};
const char *const kLayouts[2] = {"Stacked", "Side by side"};
const char *const kLanguages[2] = {"English", "Deutsch"};

// Features: every switch on, host renderer labels and no view-mode labels,
// unless a case clears them.
LauncherProfile full_profile() {
  LauncherProfile p;
  // Fields not named below stay zero or null: the renderer labels, view-mode labels, aspect mask,
  // adaptive view and defaults. The cases that switch those on count on starting without them, so
  // adding one here would change their expected results.
  memset(&p, 0, sizeof(p));
  p.console_name = "SUPER NINTENDO";
  p.widescreen_feature = p.msu1_feature = p.integer_scale_feature = p.hdpack_feature = 1;
  p.scaling_filter_feature = p.affine_filter_feature = p.frame_blend_feature = p.run_ahead_feature = 1;
  p.shader_feature = p.rewind_feature = p.vsync_feature = p.renderer_feature = p.fmv_filter_feature = 1;
  // The profile holds a pointer and a count for each list, not the strings. The arrays have static
  // storage, so the pointers stay good in the returned copy, and each count must match the length
  // of its array.
  p.display_layout_labels = kLayouts, p.display_layout_count = 2;
  p.language_labels = kLanguages, p.language_count = 2;
  return p;
}

// One row of the stepper table. Since op takes the model and nothing else, functions with a
// further argument are wrapped in lambdas; these must capture nothing, or they would not convert
// to a plain function pointer.
struct Step {
  const char *name;
  void (*features)(LauncherProfile &p);  // may be null
  // Written straight into the field after init, past any setter, so a row can start from a value
  // the cycle does not offer, such as window scale 9 or audio rate 22050.
  int start;
  // A pointer to member lets one test body read and write whichever field the row names. It fits
  // int32_t fields alone, so strings and arrays such as shader_path and deadzone have their own
  // tests further down.
  int32_t LauncherSettings::*field;
  void (*op)(LauncherModel *m);
  int want;
};
// googletest finds this overload by argument lookup and prints the row's name in a failure instead
// of a dump of its bytes.
void PrintTo(const Step &s, std::ostream *os) { *os << s.name; }

// Starts from a zeroed profile and carries over just the console name. That drops the label lists
// along with the switches, which is why the row for a language cycle without labels can use it
// too.
void no_features(LauncherProfile &p) {
  LauncherProfile q;
  memset(&q, 0, sizeof(q));
  q.console_name = p.console_name;
  p = q;
}
// full_profile already leaves both empty; setting them here keeps the row right if that ever
// changes. With no host labels there are two renderers, so a toggle flips 0 to 1.
void no_renderer_labels(LauncherProfile &p) { p.renderer_labels = nullptr, p.renderer_label_count = 0; }
// The pointer and the count have to be set together: the count is what makes 2 the highest index
// the clamp allows.
void host_renderers(LauncherProfile &p) { p.renderer_labels = kHostRenderers, p.renderer_label_count = 3; }

using S = LauncherSettings;
// Rows come in a few kinds: a plain step, a wrap at the end, a clamp (volume 97 + 5 = 102 gives
// 100, 3 - 5 = -2 gives 0) and a feature that is off, where the field keeps its value. The audio
// rates do not run in numeric order: 44100 goes to 48000, then 32040, then 32000, and the unlisted
// 22050 also goes to 32000. For vsync, 1 is on, 2 off and 3 adaptive; the cycle takes 3 to 1,
// while the toggle takes 3 to 2. A new row needs a name no other row has.
const Step kSteps[] = {
    {"ScaleSixWrapsToOne", nullptr, 6, &S::window_scale, launcher_model_cycle_scale, 1},
    {"ScaleThreeToFour", nullptr, 3, &S::window_scale, launcher_model_cycle_scale, 4},
    {"ScaleNineWrapsToOne", nullptr, 9, &S::window_scale, launcher_model_cycle_scale, 1},
    {"SetScaleZeroGivesOne", nullptr, 3, &S::window_scale, [](LauncherModel *m) { launcher_model_set_scale(m, 0); }, 1},
    {"SetScaleTenGivesSix", nullptr, 3, &S::window_scale, [](LauncherModel *m) { launcher_model_set_scale(m, 10); }, 6},
    {"FreqFrom22050Gives32000", nullptr, 22050, &S::audio_rate, launcher_model_cycle_freq, 32000},
    {"FreqFrom32040Gives32000", nullptr, 32040, &S::audio_rate, launcher_model_cycle_freq, 32000},
    {"FreqFrom44100Gives48000", nullptr, 44100, &S::audio_rate, launcher_model_cycle_freq, 48000},
    {"FreqFrom48000Gives32040", nullptr, 48000, &S::audio_rate, launcher_model_cycle_freq, 32040},
    {"VolumeUpStopsAt100", nullptr, 97, &S::volume, [](LauncherModel *m) { launcher_model_volume_delta(m, 5); }, 100},
    {"VolumeDownStopsAt0", nullptr, 3, &S::volume, [](LauncherModel *m) { launcher_model_volume_delta(m, -5); }, 0},
    {"WindowSize1920WrapsTo960", nullptr, 1920, &S::window_width, launcher_model_cycle_window_size, 960},
    {"WindowSize960To1280", nullptr, 960, &S::window_width, launcher_model_cycle_window_size, 1280},
    {"RendererWithHostLabelsWraps", host_renderers, 2, &S::renderer, launcher_model_toggle_renderer, 0},
    {"RendererWithoutLabelsFlips", no_renderer_labels, 0, &S::renderer, launcher_model_toggle_renderer, 1},
    {"SetRendererClampedToLabels", host_renderers, 0, &S::renderer, [](LauncherModel *m) { launcher_model_set_renderer(m, 9); }, 2},
    {"SetRendererNeedsItsFeature", no_features, 0, &S::renderer, [](LauncherModel *m) { launcher_model_set_renderer(m, 1); }, 0},
    {"VsyncCycleThreeToOne", nullptr, 3, &S::vsync, launcher_model_cycle_vsync, 1},
    {"VsyncCycleOneToTwo", nullptr, 1, &S::vsync, launcher_model_cycle_vsync, 2},
    {"VsyncToggleAdaptiveGivesOff", nullptr, 3, &S::vsync, launcher_model_toggle_vsync, 2},
    {"VsyncToggleOffGivesOn", nullptr, 2, &S::vsync, launcher_model_toggle_vsync, 1},
    {"VsyncSetIgnoresFour", nullptr, 2, &S::vsync, [](LauncherModel *m) { launcher_model_set_vsync(m, 4); }, 2},
    {"VsyncWithoutFeatureStays", no_features, 1, &S::vsync, launcher_model_cycle_vsync, 1},
    {"SupersamplingFourWrapsToOne", nullptr, 4, &S::supersampling, launcher_model_cycle_supersampling, 1},
    {"SupersamplingOneToTwo", nullptr, 1, &S::supersampling, launcher_model_cycle_supersampling, 2},
    {"AaEightWrapsToOff", nullptr, 8, &S::anti_aliasing, launcher_model_cycle_aa, 0},
    {"AaTwoToFour", nullptr, 2, &S::anti_aliasing, launcher_model_cycle_aa, 4},
    {"FmvFilterFourWrapsToOne", nullptr, 4, &S::fmv_filter, launcher_model_cycle_fmv_filter, 1},
    {"FmvFilterTwoToThree", nullptr, 2, &S::fmv_filter, launcher_model_cycle_fmv_filter, 3},
    {"InterpFps240WrapsTo0", nullptr, 240, &S::interp_fps, launcher_model_cycle_interp_fps, 0},
    {"InterpFps144To165", nullptr, 144, &S::interp_fps, launcher_model_cycle_interp_fps, 165},
    {"RewindDepth200WrapsTo50", nullptr, 200, &S::rewind_depth, launcher_model_cycle_rewind_depth, 50},
    {"RewindDepthWithoutFeatureStays", no_features, 100, &S::rewind_depth, launcher_model_cycle_rewind_depth, 100},
    {"RewindInterval15To30", nullptr, 15, &S::rewind_interval, launcher_model_cycle_rewind_interval, 30},
    {"RewindInterval30To1", nullptr, 30, &S::rewind_interval, launcher_model_cycle_rewind_interval, 1},
    {"FullscreenTwoWrapsToOff", nullptr, 2, &S::fullscreen, launcher_model_cycle_fullscreen, 0},
    {"FullscreenOffToBorderless", nullptr, 0, &S::fullscreen, launcher_model_cycle_fullscreen, 1},
    {"FullscreenSetClamped", nullptr, 0, &S::fullscreen, [](LauncherModel *m) { launcher_model_set_fullscreen(m, 7); }, 2},
    {"FullscreenToggleExclusiveGivesOff", nullptr, 2, &S::fullscreen, launcher_model_toggle_fullscreen, 0},
    {"ScreenKindThreeWrapsToZero", nullptr, 3, &S::screen_kind, launcher_model_cycle_screen_kind, 0},
    {"LanguageWraps", nullptr, 1, &S::language, launcher_model_cycle_language, 0},
    {"LanguageWithoutLabelsStays", no_features, 0, &S::language, launcher_model_cycle_language, 0},
    {"LayoutWraps", nullptr, 1, &S::display_layout, launcher_model_cycle_display_layout, 0},
    {"RunAheadClamped", nullptr, 2, &S::run_ahead, [](LauncherModel *m) { launcher_model_set_run_ahead(m, 9); }, 4},
    {"RunAheadWithoutFeatureStays", no_features, 2, &S::run_ahead, [](LauncherModel *m) { launcher_model_set_run_ahead(m, 0); }, 2},
    {"FrameBlendFlips", nullptr, 0, &S::frame_blend, launcher_model_toggle_frame_blend, 1},
    {"WidescreenFlips", nullptr, 1, &S::widescreen, launcher_model_toggle_widescreen, 0},
    {"WidescreenWithoutFeatureStays", no_features, 0, &S::widescreen, launcher_model_toggle_widescreen, 0},
    {"MsuFlips", nullptr, 0, &S::msu1_enabled, launcher_model_toggle_msu1, 1},
    {"IntegerScaleFlips", nullptr, 0, &S::integer_scale, launcher_model_toggle_integer_scale, 1},
    {"HdpackWithoutFeatureStays", no_features, 0, &S::hdpack_enabled, launcher_model_toggle_hdpack, 0},
    {"RewindEnabledFlips", nullptr, 0, &S::rewind_enabled, launcher_model_toggle_rewind_enabled, 1},
    {"TextureFilterFlips", nullptr, 0, &S::texture_filter, launcher_model_toggle_texture_filter, 1},
    {"AffineFilterFlips", nullptr, 0, &S::affine_filter, launcher_model_toggle_affine_filter, 1},
    {"SpuHqFlips", nullptr, 0, &S::spu_hq, launcher_model_toggle_spu_hq, 1},
};

// Empty because each run builds its own profile and model; the class exists to bind the parameter
// type to the suite.
class Steppers : public testing::TestWithParam<Step> {};

// The order matters: the features are changed before init reads the profile, and the starting
// value is written after init so that it replaces whatever init put there.
TEST_P(Steppers, Step) {
  const Step &c = GetParam();
  // A fresh copy for each row, so a features function can overwrite it without touching the next
  // row.
  LauncherProfile p = full_profile();
  // A null pointer means the row runs on the full profile.
  if (c.features) c.features(p);
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &p, nullptr);
  // Member access binds tighter than the pointer-to-member operator, so this reads as
  // (m->settings).*(c.field) and needs no brackets.
  m->settings.*c.field = c.start;
  c.op(m.get());
  // For a row where nothing should happen, start and want are equal, so the check shows that the
  // operation left the field alone. It says nothing about other fields the operation may have
  // written.
  EXPECT_EQ(m->settings.*c.field, c.want);
}

// The row name becomes the end of the test name, as in Table/Steppers.Step/ScaleThreeToFour, so
// one row can be picked with a filter. googletest accepts letters, digits and underscores there
// and refuses duplicates.
INSTANTIATE_TEST_SUITE_P(Table, Steppers, testing::ValuesIn(kSteps),
                         [](const testing::TestParamInfo<Step> &i) { return std::string(i.param.name); });

// Fixture for operations that touch several fields or need several steps. googletest makes a new
// fixture object for each test, so no model state passes from one test to the next.
class Ops : public testing::Test {
 protected:
  // May be called again within a test to start over on a changed profile. The tests that edit
  // their profile rebuild after each edit and do not expect the existing model to notice it.
  void build(const LauncherProfile &p) { launcher_model_init(m.get(), nullptr, &p, nullptr); }
  std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
};

// The cycle goes up to the next multiple of five and returns to 0 from 50 or above: 23 gives 25,
// 45 gives 50, and both 50 and 77 give 0. A negative value steps as 0 does, so -4 gives 5.
TEST_F(Ops, DeadzoneWrapsAndCopiesToPlayerTwo) {
  build(full_profile());
  const int cases[][2] = {{0, 5}, {23, 25}, {45, 50}, {50, 0}, {77, 0}, {-4, 5}};
  for (const auto &c : cases) {
    // 99 is not an expected result of any case, so player two can match player one only if the
    // cycle wrote both entries.
    m->settings.deadzone[0] = c[0], m->settings.deadzone[1] = 99;
    launcher_model_cycle_deadzone_pct(m.get());
    EXPECT_EQ(m->settings.deadzone[0], c[1]) << c[0];
    EXPECT_EQ(m->settings.deadzone[1], c[1]) << c[0];
  }
  // The label limits what it shows to the range of the cycle: a stored 80 reads as 50%.
  m->settings.deadzone[0] = 80;
  EXPECT_STREQ(launcher_model_deadzone_pct_label(m.get()), "50%");
}

// A shader path set while the renderer is "Software" switches it to index
// 1 and forces OpenGL output; clearing keeps the renderer.
TEST_F(Ops, ShaderPathSwitchesTheRenderer) {
  // Kept as a local because the test switches the shader feature off and on again and rebuilds
  // from it.
  LauncherProfile p = full_profile();
  build(p);
  // Both fields start at 0 so that the change to renderer 1 and output method 2 is visible. No
  // host labels are set, so the names shown are the built-in "Software" and "OpenGL".
  m->settings.renderer = 0, m->settings.output_method = 0;
  EXPECT_STREQ(launcher_model_renderer_label(m.get()), "Software");
  launcher_model_set_shader_path(m.get(), "shaders/crt.glslp");
  EXPECT_STREQ(m->settings.shader_path, "shaders/crt.glslp");
  EXPECT_EQ(m->settings.renderer, 1);
  EXPECT_EQ(m->settings.output_method, 2);
  EXPECT_STREQ(launcher_model_renderer_label(m.get()), "OpenGL");
  launcher_model_clear_shader_path(m.get());
  EXPECT_STREQ(m->settings.shader_path, "");
  // Clearing does not undo the switch: the renderer stays where setting the path put it.
  EXPECT_EQ(m->settings.renderer, 1);
  // An empty path changes nothing else; without the feature nothing at all.
  m->settings.renderer = 0;
  // The renderer was put back to 0 just before, so a switch caused by the empty path would show up
  // as 1.
  launcher_model_set_shader_path(m.get(), "");
  EXPECT_EQ(m->settings.renderer, 0);
  p.shader_feature = 0;
  // The rebuilt model has the feature off, so the path must be dropped and the field stay empty.
  build(p);
  launcher_model_set_shader_path(m.get(), "x.glslp");
  EXPECT_STREQ(m->settings.shader_path, "");
  // A path longer than the field is refused whole: the old one stays and a
  // text says why. One that just fits is taken.
  p.shader_feature = 1;
  build(p);
  launcher_model_set_shader_path(m.get(), "shaders/crt.glslp");
  // 512 characters need 513 bytes with the terminator, one more than the field holds. A valid path
  // is stored first so that a refusal can be told from a field that was emptied or cut.
  launcher_model_set_shader_path(m.get(), std::string(512, 'p').c_str());
  EXPECT_STREQ(m->settings.shader_path, "shaders/crt.glslp");
  // The check asks for some text and leaves the wording free.
  EXPECT_STRNE(m->job_error, "");
  // The longest path that fits: 511 characters and the terminator fill 512 bytes. With the
  // 512-character case above, this pins the limit from both sides.
  std::string fits(511, 'p');
  launcher_model_set_shader_path(m.get(), fits.c_str());
  // Comparing with a std::string checks all 511 characters, so a path short by one would fail.
  EXPECT_EQ(m->settings.shader_path, fits);
}

// The first step already gives "Linear", so a new model starts at "Nearest". Four steps go once
// round the three states and one step further, which shows that the cycle closes.
TEST_F(Ops, ScalingFilterCycle) {
  build(full_profile());
  const char *want[] = {"Linear", "Sharp fractional", "Nearest", "Linear"};
  for (const char *w : want) {
    launcher_model_cycle_scaling_filter(m.get());
    EXPECT_STREQ(launcher_model_scaling_filter_label(m.get()), w);
  }
  // The three states are kept in two fields. This sets the sharp state by hand; the plain toggle
  // must then turn linear on and sharp off, or both flags would be set at once.
  m->settings.sharp_scaling = 1, m->settings.linear_filter = 0;
  launcher_model_toggle_filter(m.get());
  EXPECT_EQ(m->settings.linear_filter, 1);
  EXPECT_EQ(m->settings.sharp_scaling, 0);
  // The label functions are expected to take a null model and answer with a default text.
  EXPECT_STREQ(launcher_model_scaling_filter_label(nullptr), "Nearest");
}

// The view-mode cycle and its labels: with labels, with an aspect mask and
// with neither, each with and without adaptive view.
TEST_F(Ops, ViewModeCycles) {
  // Static storage lets the lambdas below name the array without capturing it, which they must not
  // do if they are to convert to function pointers.
  static const char *const kModes[3] = {"4:3 (CRT)", "8:7 (Square pixels)", "1:1 (Square frame)"};
  // One profile variant and the labels expected after successive steps. In the mask rows, bit 1
  // offers 16:9 and bit 2 offers 21:9, so 6 offers both, 4 just 21:9 and 2 just 16:9. The native
  // mode is part of each cycle, and "Adaptive", where offered, comes last before the wrap.
  struct Cycle {
    const char *name;
    void (*features)(LauncherProfile &p);
    // Ends with a null pointer, which stops the loop below, so a row has room for five labels. The
    // first entry is the label after one step, not the one a new model shows.
    const char *labels[6];
  } cycles[] = {
      {"Labels", [](LauncherProfile &p) { p.view_mode_labels = kModes, p.view_mode_count = 3; },
       {"8:7 (Square pixels)", "1:1 (Square frame)", "4:3 (CRT)", "8:7 (Square pixels)", nullptr}},
      {"LabelsAdaptive",
       [](LauncherProfile &p) { p.view_mode_labels = kModes, p.view_mode_count = 3, p.adaptive_view_feature = 1; },
       {"8:7 (Square pixels)", "1:1 (Square frame)", "Adaptive", "4:3 (CRT)", nullptr}},
      {"MaskBoth", [](LauncherProfile &p) { p.aspect_mask = 6; },
       {"16:9 (Widescreen)", "21:9 (Ultrawide)", "4:3 (Native)", nullptr}},
      {"Mask21x9Only", [](LauncherProfile &p) { p.aspect_mask = 4; }, {"21:9 (Ultrawide)", "4:3 (Native)", nullptr}},
      {"MaskAdaptive", [](LauncherProfile &p) { p.aspect_mask = 2, p.adaptive_view_feature = 1; },
       {"16:9 (Widescreen)", "Adaptive", "4:3 (Native)", nullptr}},
      {"Neither", [](LauncherProfile &) {}, {"16:9 fixed", "Native", "16:9 fixed", nullptr}},
      {"NeitherAdaptive", [](LauncherProfile &p) { p.adaptive_view_feature = 1; },
       {"16:9 fixed", "Adaptive", "Native", nullptr}},
      {"AdaptiveWithoutWidescreen",
       [](LauncherProfile &p) { p.widescreen_feature = 0, p.adaptive_view_feature = 1; },
       {"Adaptive", "Native", "Adaptive", nullptr}},
      {"NothingOffered", [](LauncherProfile &p) { p.widescreen_feature = 0; }, {"Native", "Native", nullptr}},
  };
  for (const auto &c : cycles) {
    // Adds the row name to a failure message; without it, a mismatch would show the step number
    // but not the variant.
    SCOPED_TRACE(c.name);
    LauncherProfile p = full_profile();
    c.features(p);
    // Each variant starts from a newly initialised model, since a view mode left by the row before
    // would shift every label.
    build(p);
    // The steps build on one another: the label is read after each cycle call and the next call
    // goes on from there.
    for (int i = 0; c.labels[i]; i++) {
      launcher_model_cycle_view_mode(m.get());
      EXPECT_STREQ(launcher_model_view_mode_label(m.get()), c.labels[i]) << "step " << i;
    }
  }
  EXPECT_STREQ(launcher_model_view_mode_label(nullptr), "Native");
}

TEST_F(Ops, AspectCycle) {
  LauncherProfile p = full_profile();
  // With one wide mode offered, the cycle switches between it and native, and the third step shows
  // the return.
  p.aspect_mask = 2;  // 16:9 only
  build(p);
  const char *want[] = {"16:9 (Widescreen)", "4:3 (Native)", "16:9 (Widescreen)"};
  for (const char *w : want) {
    launcher_model_cycle_aspect(m.get());
    EXPECT_STREQ(launcher_model_aspect_label(m.get()), w);
  }
  p.aspect_mask = 6;
  // The loop above ends on 16:9. The next one expects 16:9 first, not 21:9, so init has to put the
  // view mode back to native.
  build(p);
  const char *all[] = {"16:9 (Widescreen)", "21:9 (Ultrawide)", "4:3 (Native)"};
  for (const char *w : all) {
    launcher_model_cycle_aspect(m.get());
    EXPECT_STREQ(launcher_model_aspect_label(m.get()), w);
  }
  // Adaptive view on in fullscreen holds the aspect.
  p.adaptive_view_feature = 1;
  build(p);
  // Both fields are set by hand, because the hold applies to the two together. The aspect mask
  // still offers two wide modes, so without the hold the step would move view_mode from 0 to 1.
  m->settings.adaptive_view = 1, m->settings.fullscreen = 1;
  launcher_model_cycle_aspect(m.get());
  EXPECT_EQ(m->settings.view_mode, 0);
  // With view-mode labels the labels are cycled and shown.
  static const char *const kTwo[2] = {"Fit", "Stretch"};
  // Starting again from the full profile drops the aspect mask and the adaptive switch, which
  // leaves the labels as the one source of modes.
  p = full_profile();
  p.view_mode_labels = kTwo, p.view_mode_count = 2;
  build(p);
  // The model starts at index 0, "Fit", so the first step shows "Stretch" and the second wraps
  // back.
  launcher_model_cycle_aspect(m.get());
  EXPECT_STREQ(launcher_model_aspect_label(m.get()), "Stretch");
  launcher_model_cycle_aspect(m.get());
  EXPECT_STREQ(launcher_model_aspect_label(m.get()), "Fit");
}

TEST_F(Ops, Labels) {
  LauncherProfile p = full_profile();
  p.renderer_labels = kHostRenderers, p.renderer_label_count = 3;
  build(p);
  // Refers to the settings inside the model. It stays valid over the later build call, which
  // initialises the same object again.
  LauncherSettings &s = m->settings;
  // A row writes its fields and then compares one label. Window height follows from width and view
  // mode: 1280 x 3/4 = 960, 1920 x 9/16 = 1080 and 1680 x 9/21 = 720, while an unset width counts
  // as 960 and gives 720.
  struct {
    const char *name;
    void (*set)(LauncherSettings &s);
    const char *(*label)(const LauncherModel *m);
    const char *want;
  } cases[] = {
      {"window 4:3", [](LauncherSettings &s) { s.window_width = 1280, s.view_mode = 0; }, launcher_model_window_size_label, "1280 \xC3\x97 960"},
      {"window 16:9", [](LauncherSettings &s) { s.window_width = 1920, s.view_mode = 1; }, launcher_model_window_size_label, "1920 \xC3\x97 1080"},
      {"window 21:9", [](LauncherSettings &s) { s.window_width = 1680, s.view_mode = 2; }, launcher_model_window_size_label, "1680 \xC3\x97 720"},
      {"window unset", [](LauncherSettings &s) { s.window_width = 0, s.view_mode = 0; }, launcher_model_window_size_label, "960 \xC3\x97 720"},
      {"ws cells 0", [](LauncherSettings &s) { s.ws_cells = 0; }, launcher_model_ws_cells_label, "8 cells"},
      {"ws cells 40", [](LauncherSettings &s) { s.ws_cells = 40; }, launcher_model_ws_cells_label, "16 cells"},
      {"supersampling 0", [](LauncherSettings &s) { s.supersampling = 0; }, launcher_model_supersampling_label, "1x"},
      {"supersampling 3", [](LauncherSettings &s) { s.supersampling = 3; }, launcher_model_supersampling_label, "3x"},
      {"supersampling 9", [](LauncherSettings &s) { s.supersampling = 9; }, launcher_model_supersampling_label, "4x"},
      {"aa 4", [](LauncherSettings &s) { s.anti_aliasing = 4; }, launcher_model_aa_label, "4x"},
      {"aa 3", [](LauncherSettings &s) { s.anti_aliasing = 3; }, launcher_model_aa_label, "On"},
      {"aa 0", [](LauncherSettings &s) { s.anti_aliasing = 0; }, launcher_model_aa_label, "Off"},
      {"texture", [](LauncherSettings &s) { s.texture_filter = 1; }, launcher_model_texture_filter_label, "Bilinear"},
      {"fmv 3", [](LauncherSettings &s) { s.fmv_filter = 3; }, launcher_model_fmv_filter_label, "Sharp"},
      {"fmv 9", [](LauncherSettings &s) { s.fmv_filter = 9; }, launcher_model_fmv_filter_label, "Bicubic"},
      {"screen kind", [](LauncherSettings &s) { s.screen_kind = 2; }, launcher_model_screen_kind_label, "Composite"},
      {"interp 0", [](LauncherSettings &s) { s.interp_fps = 0; }, launcher_model_interp_fps_label, "Display refresh"},
      {"interp 144", [](LauncherSettings &s) { s.interp_fps = 144; }, launcher_model_interp_fps_label, "144 fps"},
      {"depth 150", [](LauncherSettings &s) { s.rewind_depth = 150; }, launcher_model_rewind_depth_label, "150"},
      {"depth 75", [](LauncherSettings &s) { s.rewind_depth = 75; }, launcher_model_rewind_depth_label, "50"},
      {"interval 30", [](LauncherSettings &s) { s.rewind_interval = 30; }, launcher_model_rewind_interval_label, "30"},
      {"interval 7", [](LauncherSettings &s) { s.rewind_interval = 7; }, launcher_model_rewind_interval_label, "15"},
      {"vsync 2", [](LauncherSettings &s) { s.vsync = 2; }, launcher_model_vsync_label, "Off"},
      {"vsync 3", [](LauncherSettings &s) { s.vsync = 3; }, launcher_model_vsync_label, "Adaptive"},
      {"vsync 0", [](LauncherSettings &s) { s.vsync = 0; }, launcher_model_vsync_label, "On"},
      {"fullscreen 1", [](LauncherSettings &s) { s.fullscreen = 1; }, launcher_model_fullscreen_label, "Borderless"},
      {"fullscreen 9", [](LauncherSettings &s) { s.fullscreen = 9; }, launcher_model_fullscreen_label, "Exclusive"},
      {"language 5", [](LauncherSettings &s) { s.language = 5; }, launcher_model_language_label, "Deutsch"},
      {"layout", [](LauncherSettings &s) { s.display_layout = 1; }, launcher_model_display_layout_label, "Side by side"},
      {"scale", [](LauncherSettings &s) { s.window_scale = 3; }, launcher_model_scale_label, "3x"},
      {"freq", [](LauncherSettings &s) { s.audio_rate = 48000; }, launcher_model_freq_label, "48000 Hz"},
      {"renderer", [](LauncherSettings &s) { s.renderer = 2; }, launcher_model_renderer_label, "OpenGL ES 3.0"},
      {"renderer clamped", [](LauncherSettings &s) { s.renderer = 8; }, launcher_model_renderer_label, "OpenGL ES 3.0"},
  };
  // The rows share one model without a rebuild, so a row inherits what earlier rows wrote and must
  // set every field its label depends on. Values out of range take one of two ways: some go to the
  // nearest end (language 5 shows the second name, renderer 8 the third), others to a default
  // (interval 7 shows 15, vsync 0 shows "On").
  for (const auto &c : cases) {
    c.set(s);
    EXPECT_STREQ(c.label(m.get()), c.want) << c.name;
  }
  EXPECT_EQ(launcher_model_renderer_count(m.get()), 3);
  // Index 3 is one past the last label. The answer is an empty string rather than null, so a
  // caller can print it as it is.
  EXPECT_STREQ(launcher_model_renderer_label_at(m.get(), 3), "");
  EXPECT_EQ(launcher_model_renderer_count(nullptr), 0);
  // The correction counts as inert while supersampling is 1 and takes effect from 2, so the same
  // switch is checked on both sides of that step.
  s.geometry_correction = 1, s.supersampling = 1;
  EXPECT_EQ(launcher_model_geometry_correction_inert(m.get()), 1);
  s.supersampling = 2;
  EXPECT_EQ(launcher_model_geometry_correction_inert(m.get()), 0);
  // Without languages or layouts.
  build(LauncherProfile{});
  // An empty profile has no language to name, so the label is an empty string, whereas the layout
  // falls back to a word of its own.
  EXPECT_STREQ(launcher_model_language_label(m.get()), "");
  EXPECT_STREQ(launcher_model_display_layout_label(m.get()), "Default");
  // With the host's labels gone, index 1 names the second built-in renderer again.
  EXPECT_STREQ(launcher_model_renderer_label_at(m.get(), 1), "OpenGL");
}

TEST_F(Ops, ViewsAndConfigPlayer) {
  build(full_profile());
  launcher_model_set_view(m.get(), 4);
  EXPECT_EQ(m->view, 4);
  // A view number out of range is ignored, not clamped: the view stays at 4.
  launcher_model_set_view(m.get(), 10);
  EXPECT_EQ(m->view, 4);
  // Opening the configuration moves to view 2 and, unlike set_view, clamps its argument: player 12
  // becomes 7, the highest index.
  launcher_model_open_config(m.get(), 12);
  EXPECT_EQ(m->view, 2);
  EXPECT_EQ(m->config_player, 7);
  // There is nothing to compare here; the call just has to return with a null model.
  launcher_model_set_view(nullptr, 1);
}

TEST_F(Ops, RestoreDefaultsClampsTheBlock) {
  LauncherSettings d;
  // Fields not set below are zero, so the block is a valid object but holds values that the cycles
  // do not offer.
  memset(&d, 0, sizeof(d));
  // Two values are allowed and must come through unchanged (interval 30, volume 40); two are not
  // and must be corrected (depth 60 to 50, run-ahead 7 to 4).
  d.rewind_interval = 30, d.rewind_depth = 60, d.run_ahead = 7, d.volume = 40;
  LauncherProfile p = full_profile();
  build(p);
  // Without a defaults block nothing can be restored, and a request must not open the confirmation
  // either.
  EXPECT_EQ(launcher_model_can_restore_defaults(m.get()), 0);
  launcher_model_request_restore_defaults(m.get());
  EXPECT_EQ(m->restore_confirm_open, 0);
  // The profile takes the address of d, so d has to stay alive while the model is used; as a local
  // of the test it does.
  p.defaults = &d;
  build(p);
  // Moved away from the default of 40, so that the restore has a visible effect.
  m->settings.volume = 90;
  // Restoring takes two calls: the request opens the confirmation, and the restore itself copies
  // the block and closes it again.
  launcher_model_request_restore_defaults(m.get());
  EXPECT_EQ(m->restore_confirm_open, 1);
  launcher_model_restore_defaults(m.get());
  EXPECT_EQ(m->restore_confirm_open, 0);
  EXPECT_EQ(m->settings.volume, 40);
  EXPECT_EQ(m->settings.rewind_interval, 30);  // the cycle offers 30, so restoring keeps it
  EXPECT_EQ(m->settings.rewind_depth, 50);
  EXPECT_EQ(m->settings.run_ahead, 4);
}

TEST_F(Ops, FoldersAreStoredWholeOrRefused) {
  build(full_profile());
  // Short folders go in first, so the refusals below have an earlier value to keep.
  launcher_model_set_hdpack_dir(m.get(), "packs/hd");
  launcher_model_set_msu1_dir(m.get(), "msu");
  EXPECT_STREQ(m->settings.hdpack_dir, "packs/hd");
  EXPECT_STREQ(m->settings.msu1_dir, "msu");
  // A folder that does not fit is refused, never cut to another folder.
  std::string longp(512, 'q');
  // The same limit as for the shader path: 512 characters leave no room for the terminator in a
  // 512-byte field.
  launcher_model_set_msu1_dir(m.get(), longp.c_str());
  launcher_model_set_hdpack_dir(m.get(), longp.c_str());
  EXPECT_STREQ(m->settings.msu1_dir, "msu");
  EXPECT_STREQ(m->settings.hdpack_dir, "packs/hd");
  // Read after both refusals, so it shows that a text was left but not which of the two calls
  // wrote it.
  EXPECT_STRNE(m->job_error, "");
}

TEST_F(Ops, WidescreenCellsNeedTheConsoleSwitch) {
  // The full profile has the widescreen feature on, which shows that this switch alone is not
  // enough for the cell count to move from 0 to 3.
  build(full_profile());
  m->settings.ws_cells = 0;
  launcher_model_ws_cells_delta(m.get(), 3);
  EXPECT_EQ(m->settings.ws_cells, 0);  // the SNES record has no cell switch
}

}  // namespace
