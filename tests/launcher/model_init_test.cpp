// Building the launcher model: the clamp of every setting the block can
// carry, the profile copies, the console table and the fixed name tables.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <string>

#include "launcher/launcher_model.h"
#include "tests/launcher/launcher_scratch.h"

namespace {

// The model is large; tests keep it on the heap.
std::unique_ptr<LauncherModel> new_model() { return std::make_unique<LauncherModel>(); }

// One row of the table. The callbacks are plain function pointers, so the lambdas in a row cannot
// capture anything; data shared between setup and check has to be static or at file scope.
struct InitCase {
  const char *name;
  // Receives the baseline settings and an all-zero profile from the test body and changes just the
  // fields its case is about. Pointers it stores in the profile must stay valid after it returns,
  // because launcher_model_init reads them later.
  void (*setup)(LauncherSettings &s, LauncherProfile &p);
  void (*check)(const LauncherModel &m);
};

// Three labels make 2 the highest view mode, so a stored 5 is expected to come back as 2.
const char *const kViewLabels[3] = {"4:3 (CRT)", "8:7 (Square pixels)", "1:1 (Square frame)"};
// The order matters: entry 1 is the first OpenGL label. An out-of-range renderer of 7 must give 1,
// while a plain clamp to the last label would give 2.
const char *const kRenderers[3] = {"SDL (software)", "OpenGL 3.3", "OpenGL ES 3.0"};

// Each row becomes one test. In the aspect rows, mode n goes with bit 1 << n of aspect_mask: mask
// 2 lacks mode 2, which drops to 1, and mask 4 lacks mode 1, which drops to 0. A new row needs a
// unique name made of letters, digits or underscores, since the name ends up in the test's own
// name.
const InitCase kInitCases[] = {
    {"WindowWidth1024Gives960", [](LauncherSettings &s, LauncherProfile &) { s.window_width = 1024; },
     [](const LauncherModel &m) { EXPECT_EQ(m.settings.window_width, 960); }},
    {"WindowWidth1600Stays", [](LauncherSettings &s, LauncherProfile &) { s.window_width = 1600; },
     [](const LauncherModel &m) { EXPECT_EQ(m.settings.window_width, 1600); }},
    {"PlayersOneWithDefaultTwoGivesTwo",
     [](LauncherSettings &s, LauncherProfile &p) { s.players = 1, p.default_players = 2; },
     [](const LauncherModel &m) { EXPECT_EQ(m.settings.players, 2); }},
    {"PlayersNineWithMaximumFourGivesFour",
     [](LauncherSettings &s, LauncherProfile &p) { s.players = 9, p.max_players = 4; },
     [](const LauncherModel &m) { EXPECT_EQ(m.settings.players, 4); }},
    {"PlayersZeroTakesTheDefault",
     [](LauncherSettings &s, LauncherProfile &p) { s.players = 0, p.default_players = 3, p.max_players = 4; },
     [](const LauncherModel &m) { EXPECT_EQ(m.settings.players, 3); }},
    {"RewindInterval30IsKept", [](LauncherSettings &s, LauncherProfile &) { s.rewind_interval = 30; },
     [](const LauncherModel &m) { EXPECT_EQ(m.settings.rewind_interval, 30); }},
    {"RewindIntervalOffTheSetGives15", [](LauncherSettings &s, LauncherProfile &) { s.rewind_interval = 16; },
     [](const LauncherModel &m) { EXPECT_EQ(m.settings.rewind_interval, 15); }},
    {"RewindDepthOffTheSetGives50", [](LauncherSettings &s, LauncherProfile &) { s.rewind_depth = 75; },
     [](const LauncherModel &m) { EXPECT_EQ(m.settings.rewind_depth, 50); }},
    {"ViewModeClampedIntoItsLabels",
     [](LauncherSettings &s, LauncherProfile &p) { s.view_mode = 5, p.view_mode_labels = kViewLabels, p.view_mode_count = 3; },
     [](const LauncherModel &m) { EXPECT_EQ(m.settings.view_mode, 2); }},
    {"AspectMaskWithout21x9Gives16x9",
     [](LauncherSettings &s, LauncherProfile &p) { s.view_mode = 2, p.aspect_mask = 2; },
     [](const LauncherModel &m) { EXPECT_EQ(m.settings.view_mode, 1); }},
    {"AspectMaskWithout16x9GivesNative",
     [](LauncherSettings &s, LauncherProfile &p) { s.view_mode = 1, p.aspect_mask = 4; },
     [](const LauncherModel &m) { EXPECT_EQ(m.settings.view_mode, 0); }},
    {"RendererOutOfRangeTakesFirstOpenGL",
     [](LauncherSettings &s, LauncherProfile &p) { s.renderer = 7, p.renderer_labels = kRenderers, p.renderer_label_count = 3; },
     [](const LauncherModel &m) { EXPECT_EQ(m.settings.renderer, 1); }},
    {"RendererWithoutLabelsIsZeroOrOne", [](LauncherSettings &s, LauncherProfile &) { s.renderer = 5; },
     [](const LauncherModel &m) { EXPECT_EQ(m.settings.renderer, 1); }},
    {"OddValuesBackIntoTheirSets",
     [](LauncherSettings &s, LauncherProfile &) {
       // None of these values is accepted, yet the replacements follow different rules:
       // supersampling 9 goes down to its top value 4, while interp_fps 100 goes to 0 instead of a
       // nearby rate.
       s.vsync = 0, s.interp_fps = 100, s.fmv_filter = 0, s.supersampling = 9, s.texture_filter = 5, s.screen_kind = 9;
     },
     [](const LauncherModel &m) {
       // vsync and fmv_filter already hold 1 and 4 in the baseline. The setup overwrites them with
       // 0 so that these two checks prove a repair and not just an untouched value.
       EXPECT_EQ(m.settings.vsync, 1);
       EXPECT_EQ(m.settings.interp_fps, 0);
       EXPECT_EQ(m.settings.fmv_filter, 4);
       EXPECT_EQ(m.settings.supersampling, 4);
       EXPECT_EQ(m.settings.texture_filter, 1);
       EXPECT_EQ(m.settings.screen_kind, 3);
     }},
    {"PlainNumbersBackIntoRange",
     [](LauncherSettings &s, LauncherProfile &) {
       // Covers both ends of the ranges: window_scale and deadzone start too low, the others too
       // high. Using player_source[1] and deadzone[3] shows that the clamp reaches past slot 0 of
       // the arrays.
       s.window_scale = 0, s.fullscreen = 7, s.volume = 250, s.player_source[1] = 9, s.deadzone[3] = -20;
     },
     [](const LauncherModel &m) {
       EXPECT_EQ(m.settings.window_scale, 1);
       EXPECT_EQ(m.settings.fullscreen, 2);
       EXPECT_EQ(m.settings.volume, 100);
       EXPECT_EQ(m.settings.player_source[1], 2);
       EXPECT_EQ(m.settings.deadzone[3], 0);
     }},
    {"WindowScaleInsideTheHostRangeStays", [](LauncherSettings &s, LauncherProfile &) { s.window_scale = 8; },
     [](const LauncherModel &m) { EXPECT_EQ(m.settings.window_scale, 8); }},
    {"WindowScalePastTheHostRangeGives255", [](LauncherSettings &s, LauncherProfile &) { s.window_scale = 300; },
     [](const LauncherModel &m) { EXPECT_EQ(m.settings.window_scale, 255); }},
    {"AssistDefaultsFillOnlyZeroBindings",
     [](LauncherSettings &s, LauncherProfile &p) {
       // Static because the profile keeps only the pointers. Automatic arrays would be gone by the
       // time the model is built.
       static const int32_t keys[8] = {11, 12, 13, 14, 15, 16, 17, 18}, pads[8] = {21, 22, 23, 24, 25, 26, 27, 28};
       p.assist_count = 3, p.assist_default_keys = keys, p.assist_default_pads = pads;
       // Presets one key and one pad in different slots. Every other binding is still 0 from the
       // baseline and so is open to a default.
       s.assist_key[0] = 5, s.assist_pad[2] = 9;
     },
     [](const LauncherModel &m) {
       EXPECT_EQ(m.settings.assist_key[0], 5);
       // Slot 1 was 0 and takes keys[1], which is 12; in the same way pad slot 0 takes 21. The
       // preset 5 and 9 must survive beside them.
       EXPECT_EQ(m.settings.assist_key[1], 12);
       EXPECT_EQ(m.settings.assist_pad[0], 21);
       EXPECT_EQ(m.settings.assist_pad[2], 9);
       EXPECT_EQ(m.settings.assist_key[3], 0);  // past the profile's slots
     }},
    {"AdaptiveViewClearedWithoutItsFeature", [](LauncherSettings &s, LauncherProfile &) { s.adaptive_view = 1; },
     [](const LauncherModel &m) { EXPECT_EQ(m.settings.adaptive_view, 0); }},
    {"AdaptiveViewKeptWithItsFeature",
     [](LauncherSettings &s, LauncherProfile &p) { s.adaptive_view = 1, p.adaptive_view_feature = 1; },
     [](const LauncherModel &m) { EXPECT_EQ(m.settings.adaptive_view, 1); }},
    {"PadModesWithoutTableTakeTheDefault",
     [](LauncherSettings &s, LauncherProfile &p) {
       // pad_mode_table stays 0 here, so the player's own choice of 1 in slot 0 does not count and
       // each slot gets the profile's default.
       p.pad_mode_feature = 1, p.default_pad_mode = 2;
       s.pad_mode[0] = 1;
     },
     [](const LauncherModel &m) {
       // The streamed index tells which player slot failed.
       for (int i = 0; i < kLauncherMaxPlayers; i++) EXPECT_EQ(m.settings.pad_mode[i], 2) << i;
     }},
    {"PadModesTableWithoutSystemModesKeyboardGivesTwo",
     [](LauncherSettings &s, LauncherProfile &p) {
       p.console_name = "NINTENDO 64", p.pad_mode_feature = 1, p.pad_mode_table = 1;
       // Slots 0 and 1 both hold mode 0 and differ only in their source. Slot 0 is expected to
       // become 1, but slot 1, whose source 1 is the keyboard, becomes 2. Slot 2 already has a
       // nonzero mode and keeps its 3.
       s.pad_mode[0] = 0, s.player_source[1] = 1, s.pad_mode[2] = 3;
     },
     [](const LauncherModel &m) {
       EXPECT_EQ(m.settings.pad_mode[0], 1);
       EXPECT_EQ(m.settings.pad_mode[1], 2);
       EXPECT_EQ(m.settings.pad_mode[2], 3);
     }},
    {"PadModesOutsideTheSystemTableTakeItsFirst",
     [](LauncherSettings &s, LauncherProfile &p) {
       p.console_name = "PLAYSTATION", p.pad_mode_feature = 1, p.pad_mode_table = 1;
       // Slot 0 gets a mode that must not be in the table, slot 1 a listed one. Picking the second
       // entry matters: with the first, a kept value and a fallback would look the same. Reading
       // it from the record keeps the case valid if the table's numbers change.
       s.pad_mode[0] = 99, s.pad_mode[1] = kSystemProfilePsx.pad_modes[1].mode;
     },
     [](const LauncherModel &m) {
       EXPECT_EQ(m.settings.pad_mode[0], kSystemProfilePsx.pad_modes[0].mode);
       EXPECT_EQ(m.settings.pad_mode[1], kSystemProfilePsx.pad_modes[1].mode);
     }},
    {"MouseBlockResetWhenSensitivityIsZero",
     [](LauncherSettings &s, LauncherProfile &p) { p.mouse_feature = 1, s.player_source[0] = 2; },
     [](const LauncherModel &m) {
       // The setup never touches mouse_sensitivity, so it is still 0 from the baseline. That zero
       // is what makes the whole mouse block take its defaults, including the bindings, where -1,
       // 0 and 1 differ from the zeroes that went in.
       EXPECT_EQ(m.settings.player_source[0], 1);
       EXPECT_EQ(m.settings.mouse_enabled, 1);
       EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, 0.06f);
       EXPECT_EQ(m.settings.mouse_bind[0], -1);
       EXPECT_EQ(m.settings.mouse_bind[1], 0);
       EXPECT_EQ(m.settings.mouse_bind[2], 1);
     }},
    {"MouseAndGyroSensitivityClamped",
     [](LauncherSettings &s, LauncherProfile &p) {
       p.mouse_feature = 1, p.gyro_feature = 1;
       // One value is above its range and one below: 0.9 comes down to 0.5 and 0.1 goes up to
       // 0.25. A sensitivity of exactly 0 is treated as unset instead, as the next row shows with
       // 1.0 for the gyro.
       s.mouse_sensitivity = 0.9f, s.gyro_sensitivity = 0.1f;
     },
     [](const LauncherModel &m) {
       EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, 0.5f);
       EXPECT_FLOAT_EQ(m.settings.gyro_sensitivity, 0.25f);
     }},
    {"GyroZeroGivesOne", [](LauncherSettings &, LauncherProfile &p) { p.gyro_feature = 1; },
     [](const LauncherModel &m) { EXPECT_FLOAT_EQ(m.settings.gyro_sensitivity, 1.0f); }},
    {"ToolchainStepDroppedWithoutCodegen",
     [](LauncherSettings &, LauncherProfile &p) {
       // The callback reports "not ready" and a hint is supplied, but codegen_ready stays 0. The
       // step has to vanish completely: no callback, no hint in job_status, and toolchain_done set
       // as if it had finished.
       p.toolchain_step = 1, p.toolchain_is_ready = [](void *) { return 0; }, p.toolchain_hint = "Install it";
     },
     [](const LauncherModel &m) {
       EXPECT_EQ(m.toolchain_step, 0);
       EXPECT_EQ(m.toolchain_is_ready, nullptr);
       EXPECT_EQ(m.toolchain_done, 1);
       EXPECT_STREQ(m.job_status, "");
     }},
    {"ToolchainMissingInsideTheWizardShowsTheHint",
     [](LauncherSettings &, LauncherProfile &p) {
       // The wizard opens because its switches are on and no ROM is found: the test passes none,
       // and the fresh working folder holds no sidecar naming one.
       p.codegen_ready = 1, p.setup_wizard = 1, p.toolchain_step = 1;
       p.toolchain_is_ready = [](void *) { return 0; }, p.toolchain_hint = "Install it";
     },
     [](const LauncherModel &m) {
       EXPECT_EQ(m.setup_active, 1);
       EXPECT_EQ(m.toolchain_ready, 0);
       EXPECT_EQ(m.toolchain_done, 0);
       // With the step still open, the profile's hint is what job_status shows.
       EXPECT_STREQ(m.job_status, "Install it");
     }},
    {"ToolchainMissingOutsideTheWizardCountsAsDone",
     [](LauncherSettings &, LauncherProfile &p) {
       // Same callback as in the row above, but setup_wizard stays 0. Without an active wizard a
       // missing toolchain must not hold anything up, so it counts as done.
       p.codegen_ready = 1, p.toolchain_step = 1, p.toolchain_is_ready = [](void *) { return 0; };
     },
     [](const LauncherModel &m) {
       EXPECT_EQ(m.setup_active, 0);
       EXPECT_EQ(m.toolchain_done, 1);
     }},
    {"LobbyTextsAndSeatsFromThePlayers",
     [](LauncherSettings &s, LauncherProfile &p) {
       snprintf(s.netplay_name, sizeof(s.netplay_name), "Ana");
       s.players = 4, p.max_players = 4;
       // Fills the block with a nonzero byte first. It is zero in the baseline, so without this
       // the check below would pass even if the model never cleared it.
       memset(s.netplay_block, 0x5A, sizeof(s.netplay_block));
     },
     [](const LauncherModel &m) {
       // The lobby name is built from the player's name plus "'s Lobby".
       EXPECT_STREQ(m.lobby_name, "Ana's Lobby");
       EXPECT_STREQ(m.lobby_port, "7777");
       EXPECT_EQ(m.netplay_seats, 4);
       // ASSERT leaves the check at the first nonzero byte, which avoids one failure message for
       // each byte of the block.
       for (uint8_t b : m.settings.netplay_block) ASSERT_EQ(b, 0);
     }},
    {"LobbySeatsAtLeastTwo", [](LauncherSettings &s, LauncherProfile &p) { s.players = 1, p.default_players = 1; },
     [](const LauncherModel &m) { EXPECT_EQ(m.netplay_seats, 2); }},
    {"SupersamplingZeroGivesOne", [](LauncherSettings &s, LauncherProfile &) { s.supersampling = 0; },
     [](const LauncherModel &m) { EXPECT_EQ(m.settings.supersampling, 1); }},
    {"DeadzoneFeatureRoundsDownAndCopiesToPlayerTwo",
     [](LauncherSettings &s, LauncherProfile &p) { s.deadzone[0] = 23, s.deadzone[1] = 90, p.deadzone_pct_feature = 1; },
     [](const LauncherModel &m) {
       // 23 is rounded down to 20, and that result replaces the second player's 90. If slot 1 were
       // only rounded on its own, it would keep 90 or a value close to it.
       EXPECT_EQ(m.settings.deadzone[0], 20);
       EXPECT_EQ(m.settings.deadzone[1], 20);
     }},
    {"DeadzoneWithoutFeatureUntouched",
     [](LauncherSettings &s, LauncherProfile &) { s.deadzone[0] = 23, s.deadzone[1] = 90; },
     [](const LauncherModel &m) {
       // Same input as the row above with the feature off: 23 and 90 are in range, so they are
       // neither rounded nor copied.
       EXPECT_EQ(m.settings.deadzone[0], 23);
       EXPECT_EQ(m.settings.deadzone[1], 90);
     }},
    {"PatchOnWithoutPathIsTurnedOff",
     [](LauncherSettings &s, LauncherProfile &p) { s.rom_patch_enabled = 1, p.rom_patch_feature = 1; },
     [](const LauncherModel &m) { EXPECT_EQ(m.settings.rom_patch_enabled, 0); }},
    {"PatchWithoutFeatureIsCleared",
     [](LauncherSettings &s, LauncherProfile &) {
       // Fills the flag, the path and the hash, because dropping the feature must clear all three.
       // A path left behind would come back to life if the flag were set again.
       s.rom_patch_enabled = 1;
       strcpy(s.rom_patch_path, "fix.ips");
       strcpy(s.rom_patch_sha1, "abc");
     },
     [](const LauncherModel &m) {
       EXPECT_EQ(m.settings.rom_patch_enabled, 0);
       EXPECT_STREQ(m.settings.rom_patch_path, "");
       EXPECT_STREQ(m.settings.rom_patch_sha1, "");
     }},
    {"PatchWithFeatureAndPathStaysOn",
     [](LauncherSettings &s, LauncherProfile &p) {
       s.rom_patch_enabled = 1, p.rom_patch_feature = 1;
       strcpy(s.rom_patch_path, "fix.ips");
       // The stored checksum is set only to show that it is dropped: the patch stays on and keeps
       // its path, yet rom_patch_crc comes back empty.
       strcpy(s.rom_patch_crc, "12345678");
     },
     [](const LauncherModel &m) {
       EXPECT_EQ(m.settings.rom_patch_enabled, 1);
       EXPECT_STREQ(m.settings.rom_patch_path, "fix.ips");
       EXPECT_STREQ(m.settings.rom_patch_crc, "");
     }},
    {"RunAheadClampedWithItsFeature",
     [](LauncherSettings &s, LauncherProfile &p) { s.run_ahead = 9, s.frame_blend = 4, p.run_ahead_feature = 1, p.frame_blend_feature = 1; },
     [](const LauncherModel &m) {
       // run_ahead is limited to 4, whereas frame_blend is a flag, so its 4 turns into 1.
       EXPECT_EQ(m.settings.run_ahead, 4);
       EXPECT_EQ(m.settings.frame_blend, 1);
     }},
    {"LinearFilterClearsSharpScaling",
     [](LauncherSettings &s, LauncherProfile &p) { s.linear_filter = 3, s.sharp_scaling = 1, p.scaling_filter_feature = 1; },
     [](const LauncherModel &m) {
       // The two filters exclude each other. Both go in switched on, linear_filter is reduced from
       // 3 to a flag and wins, and sharp_scaling is cleared.
       EXPECT_EQ(m.settings.linear_filter, 1);
       EXPECT_EQ(m.settings.sharp_scaling, 0);
     }},
    {"MemcardEnabledBecomesAFlag",
     [](LauncherSettings &s, LauncherProfile &) { s.memcard_enabled[0] = 5, s.memcard_enabled[1] = -2; },
     [](const LauncherModel &m) {
       // This is a clamp to 0..1 and not a truth test: 5 gives 1, but -2 gives 0, where a test for
       // nonzero would give 1.
       EXPECT_EQ(m.settings.memcard_enabled[0], 1);
       EXPECT_EQ(m.settings.memcard_enabled[1], 0);
     }},
    {"HostOwnedIntsPassThrough",
     [](LauncherSettings &s, LauncherProfile &) { s.ignore_aspect = 1, s.audio_enabled = 0, s.volume = 70; },
     [](const LauncherModel &m) {
       EXPECT_EQ(m.settings.ignore_aspect, 1);
       // A 0 here is a real choice by the host and must not be replaced by a default, unlike the 0
       // in players or supersampling.
       EXPECT_EQ(m.settings.audio_enabled, 0);
       EXPECT_EQ(m.settings.volume, 70);
     }},
    {"TitleAndMediaNounDefaults", [](LauncherSettings &, LauncherProfile &) {},
     [](const LauncherModel &m) {
       // The profile is all zero, so its title, media noun and console name are null pointers and
       // each one falls back to a default.
       EXPECT_STREQ(m.title, "Unknown Game");
       EXPECT_STREQ(m.media_noun, "ROM");
       // Compares addresses: the model points at the shared system record and does not hold a copy
       // of it.
       EXPECT_EQ(m.system, &kSystemProfileSnes);
     }},
    {"PlayersCapTakesTheConsoleLimit",
     [](LauncherSettings &, LauncherProfile &p) { p.console_name = "nintendo 64", p.max_players = 8; },
     [](const LauncherModel &m) {
       EXPECT_EQ(m.system, &kSystemProfileN64);
       // The profile asks for 8 players, but the Nintendo 64 record allows 4, and the smaller
       // limit wins. The lower-case console name still has to find that record.
       EXPECT_EQ(m.players_cap, 4);
     }},
    {"UnnamedConsoleWithDiscSwitchesIsThePlayStation",
     [](LauncherSettings &, LauncherProfile &p) { p.bios_feature = 1; },
     [](const LauncherModel &m) { EXPECT_EQ(m.system, &kSystemProfilePsx); }},
    {"NetplayNeedsSwitchAndTable", [](LauncherSettings &, LauncherProfile &p) { p.netplay_feature = 1; },
     [](const LauncherModel &m) { EXPECT_EQ(m.netplay_enabled, 0); }},
    {"SetupCopiesOnlyWhenCodegenReady",
     [](LauncherSettings &, LauncherProfile &p) { p.setup_wizard = 1, p.building_text = "Building"; },
     [](const LauncherModel &m) {
       // setup_wizard and building_text are both given, but codegen_ready is 0, so neither is
       // taken over. The text becomes an empty string, not a null pointer.
       EXPECT_EQ(m.setup_wizard, 0);
       EXPECT_STREQ(m.building_text, "");
     }},
};

// Joins the table rows to the scratch fixture. Each row runs in its own empty folder, which
// matters because building the model looks for sidecar files in the current one.
class ModelInit : public LauncherScratch, public testing::WithParamInterface<InitCase> {};

TEST_P(ModelInit, Clamp) {
  LauncherSettings s;
  // The zeroing has to come first, since the assignments after it set just the fields whose zero
  // would be changed by the model; for example, supersampling 0 comes back as 1. What a check sees
  // then stems from its row's own edits.
  memset(&s, 0, sizeof(s));
  s.window_width = 960, s.supersampling = 1, s.vsync = 1, s.fmv_filter = 4, s.rewind_depth = 50;
  s.rewind_interval = 15, s.players = 2;
  LauncherProfile p;
  memset(&p, 0, sizeof(p));
  // Has to run before launcher_model_init, which reads both blocks to build the model.
  GetParam().setup(s, p);
  auto m = new_model();
  launcher_model_init(m.get(), &s, &p, nullptr);
  GetParam().check(*m);
}

// The generator turns the row's name into the test suffix, giving
// Cases/ModelInit.Clamp/WindowWidth1600Stays, so a single case can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, ModelInit, testing::ValuesIn(kInitCases),
                         [](const testing::TestParamInfo<InitCase> &i) { return std::string(i.param.name); });

class ModelStart : public LauncherScratch {};

TEST_F(ModelStart, NullProfileAndSettings) {
  auto m = new_model();
  // new_model hands back fresh memory that could happen to be zero. Filling it with 0x5A makes a
  // field that the start-up forgets show up as garbage in the checks below.
  memset(m.get(), 0x5A, sizeof(LauncherModel));
  launcher_model_init(m.get(), nullptr, nullptr, nullptr);
  EXPECT_STREQ(m->title, "Unknown Game");
  EXPECT_STREQ(m->region, "");
  EXPECT_STREQ(m->media_noun, "ROM");
  EXPECT_EQ(m->players_cap, 2);
  EXPECT_EQ(m->settings.rewind_depth, 50);
  EXPECT_EQ(m->settings.rewind_interval, 15);
  EXPECT_EQ(m->disc_selected, -1);
  EXPECT_EQ(m->system, &kSystemProfileSnes);
  EXPECT_EQ(m->rom_present, 0);
  EXPECT_STREQ(m->rom_name, "(none)");
  EXPECT_STREQ(m->rom_size_label, "--");
  EXPECT_EQ(m->job_progress, -1.0f);
  EXPECT_EQ(m->toolchain_done, 1);
  EXPECT_STREQ(m->bind_label[0], "Up");
  // The SNES record has 12 buttons, so labels 0 to 11 are filled and index 12 is the first empty
  // one.
  EXPECT_STREQ(m->bind_label[11], "RShift");
  EXPECT_STREQ(m->bind_label[12], "");
  LauncherSettings out;
  // A nonzero fill, so that the comparison below fails if the commit skips part of the block.
  memset(&out, 0x11, sizeof(out));
  launcher_model_commit(m.get(), &out);
  // memcmp also looks at padding bytes, so the commit has to reproduce the whole block and not
  // merely equal fields.
  EXPECT_EQ(memcmp(&out, &m->settings, sizeof(out)), 0);
  launcher_model_commit(m.get(), nullptr);  // tolerated
  // Nothing is checked afterwards: a null model passes if the call returns.
  launcher_model_init(nullptr, nullptr, nullptr, nullptr);
}

// A ROM argument that does not exist with an empty sidecar: the path is
// still recorded, shows "--" and opens the wizard.
TEST_F(ModelStart, MissingRomWithEmptySidecarOpensTheWizard) {
  // The sidecar exists but names no file, so it cannot replace the argument's path.
  put_text("rom.cfg", "");
  LauncherProfile p;
  memset(&p, 0, sizeof(p));
  p.codegen_ready = 1, p.setup_wizard = 1;
  auto m = new_model();
  launcher_model_init(m.get(), nullptr, &p, "no_such.sfc");
  // rom_present means that a path is recorded, not that the file opens. With no argument and no
  // sidecar it is 0, as in the test above.
  EXPECT_EQ(m->rom_present, 1);
  EXPECT_STREQ(m->rom_path, "no_such.sfc");
  EXPECT_STREQ(m->rom_size_label, "--");
  EXPECT_EQ(m->setup_active, 1);
  // A readable ROM keeps the wizard closed.
  std::string rom = put("game.sfc", test_pattern(2048, 1));
  // Reuses the model whose wizard is open, so the start-up must also reset setup_active. The 2048
  // bytes are about 0.002 MB and 1/64 Mbit, which the label shows as 0.00 and 0.
  launcher_model_init(m.get(), nullptr, &p, rom.c_str());
  EXPECT_EQ(m->setup_active, 0);
  EXPECT_STREQ(m->rom_size_label, "0.00 MB (0 Mbit)");
  // Opens the wizard even though the same readable ROM is passed again.
  p.force_setup = 1;
  launcher_model_init(m.get(), nullptr, &p, rom.c_str());
  EXPECT_EQ(m->setup_active, 1);
}

// The argument when it opens; else the sidecar, then rom.cfg, then disc.cfg.
TEST_F(ModelStart, StartRomFromSidecarsInOrder) {
  std::string a = put("a.sfc", test_pattern(1024, 2)), b = put("b.sfc", test_pattern(1024, 3));
  // The profile's own sidecar is looked at first but names a file that does not exist, so the
  // search has to move on instead of stopping there. The line ends in these files must not become
  // part of the path.
  put_text("game.cfg", "missing.sfc\n");
  put_text("rom.cfg", a + "\n");
  put_text("disc.cfg", b + "\n");
  LauncherProfile p;
  memset(&p, 0, sizeof(p));
  p.sidecar_name = "game.cfg";
  auto m = new_model();
  // Neither the argument nor the entry in game.cfg can be opened, which leaves a from rom.cfg.
  launcher_model_init(m.get(), nullptr, &p, "gone.sfc");
  EXPECT_EQ(std::string(m->rom_path), a);
  // rom.cfg still names a, but an argument that opens goes before all sidecars.
  launcher_model_init(m.get(), nullptr, &p, b.c_str());
  EXPECT_EQ(std::string(m->rom_path), b);
  // Takes away the last usable entry before disc.cfg. The relative name works because the fixture
  // has moved into the working folder.
  unlink("rom.cfg");
  launcher_model_init(m.get(), nullptr, &p, nullptr);
  EXPECT_EQ(std::string(m->rom_path), b);
}

// Names match without regard to case but only as a whole: "GAME BOY C" finds nothing although
// "GAME BOY" and "GAME BOY COLOR" both exist. The short form "SNES" is not accepted either, and an
// empty or null name gives a null record.
TEST(LauncherSystems, NamesSelectTheirRecords) {
  const struct {
    const char *name;
    const SystemProfile *want;
  } cases[] = {{"SUPER NINTENDO", &kSystemProfileSnes}, {"super nintendo", &kSystemProfileSnes},
               {"PLAYSTATION", &kSystemProfilePsx},     {"NINTENDO 64", &kSystemProfileN64},
               {"Sega Genesis", &kSystemProfileGenesis}, {"GENESIS", &kSystemProfileGenesis},
               {"GAME BOY ADVANCE", &kSystemProfileGba}, {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
               {"nintendo", &kSystemProfileNes},        {"GAME BOY COLOR", &kSystemProfileGbc},
               {"game boy", &kSystemProfileGb},         {"NINTENDO DS", &kSystemProfileNds},
               {"MASTER SYSTEM", &kSystemProfile_smsgg}, {"VIRTUAL BOY", &kSystemProfile_vb},
               {"GAME BOY C", nullptr},                 {"SNES", nullptr},
               {"", nullptr},                           {nullptr, nullptr}};
  for (const auto &c : cases) EXPECT_EQ(launcher_system_by_name(c.name), c.want) << (c.name ? c.name : "(null)");
  // These are the console limits that cut down a profile's max_players.
  const struct {
    const SystemProfile *s;
    int players;
  } caps[] = {{&kSystemProfilePsx, 8}, {&kSystemProfileN64, 4}, {&kSystemProfileGba, 1}, {&kSystemProfileGbc, 1},
              {&kSystemProfileGb, 1},  {&kSystemProfileNds, 1}, {&kSystemProfileSnes, 2}, {&kSystemProfileNes, 2},
              {&kSystemProfileGenesis, 2}, {&kSystemProfile_smsgg, 2}, {&kSystemProfile_vb, 2}};
  for (const auto &c : caps) EXPECT_EQ(c.s->max_players, c.players) << c.s->name;
}

TEST(LauncherSystems, SnesRecord) {
  const SystemProfile &s = kSystemProfileSnes;
  EXPECT_STREQ(s.id, "snes");
  EXPECT_EQ(s.theme_code, nullptr);
  // ASSERT and not EXPECT, because the loop below reads 12 entries and must not run on a shorter
  // table.
  ASSERT_EQ(s.button_count, 12);
  const char *names[12] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
  for (int i = 0; i < 12; i++) {
    EXPECT_STREQ(s.buttons[i].name, names[i]);
    // Position, index and gamepad binding order all have to agree, so moving a button in one table
    // alone fails here.
    EXPECT_EQ(s.buttons[i].index, i);
    EXPECT_EQ(s.gamepad_bind_order[i], i);
  }
  // Compares the complete mask, so switching any single feature bit on or off fails the test.
  EXPECT_EQ(s.feature_mask, 837631);
  EXPECT_EQ(s.is_disc, 0);
  EXPECT_EQ(kSystemProfilePsx.is_disc, 1);
  EXPECT_STREQ(s.file_dialog_label, "SNES ROM (.sfc .smc .fig .swc)");
  EXPECT_STREQ(s.settings_panels[3], "hotkeys");
  // The panel list ends with a null pointer: four names, then the end mark at index 4.
  EXPECT_EQ(s.settings_panels[4], nullptr);
}

// Checks the last valid index and the one after it for each table: 11 and 12 for buttons, 19 and
// 20 for hotkeys, 7 and 8 for views. Adding an entry to a table means moving its pair.
TEST(LauncherSystems, NameTablesAnswerQuestionMarkOutside) {
  EXPECT_STREQ(launcher_button_name(0), "Up");
  EXPECT_STREQ(launcher_button_name(11), "Select");
  EXPECT_STREQ(launcher_button_name(12), "?");
  EXPECT_STREQ(launcher_button_name(-1), "?");
  EXPECT_STREQ(launcher_hotkey_name(19), "Companion screen");
  EXPECT_STREQ(launcher_hotkey_name(20), "?");
  EXPECT_STREQ(launcher_view_name(7), "Lobby");
  EXPECT_STREQ(launcher_view_name(8), "?");
}

}  // namespace
