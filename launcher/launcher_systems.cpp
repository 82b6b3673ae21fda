// The console table the launcher code serves and the fixed name tables of
// buttons, hotkeys and views. This program selects the SNES record; the
// others keep the launcher's shared code honest for other ports.
#include <strings.h>

#include "launcher/launcher_profile.h"

namespace {

// Each entry pairs a label with a number equal to its position, 0 to 11, in the same order as
// kButtonNames further down. A reorder has to touch both tables, or a button number would show
// another button's name.
const SystemButton kSnesPadButtons[12] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3},
                                          {"A", 4},  {"B", 5},    {"X", 6},    {"Y", 7},
                                          {"L", 8},  {"R", 9},    {"Start", 10}, {"Select", 11}};
// An identity order: position i holds button i, so binding follows the pad table from Up to
// Select.
const int32_t kSnesGamepadBindOrder[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// The panel lists carry no count, so the closing nullptr marks their end; new entries go before
// it.
const char *const kSnesDashboardPanels[] = {"game", "controller", nullptr};
const char *const kSnesSettingsPanels[] = {"video", "audio", "achievements", "hotkeys", nullptr};
const char *const kSnesControllerPanels[] = {"controller_config", nullptr};
// Unlike the panel lists this has no nullptr at the end, so file_pattern_count in the record must
// match the number of patterns.
const char *const kSnesPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};

const SystemButton kPsxPadButtons[24] = {
    {"Up", 0},      {"Down", 1},    {"Left", 2},     {"Right", 3},    {"Cross", 4},    {"Circle", 5},
    {"Square", 6},  {"Triangle", 7}, {"L1", 8},      {"R1", 9},       {"L2", 10},      {"R2", 11},
    {"L3", 12},     {"R3", 13},     {"Start", 14},   {"Select", 15},  {"LS Up", 16},   {"LS Down", 17},
    {"LS Left", 18}, {"LS Right", 19}, {"RS Up", 20}, {"RS Down", 21}, {"RS Left", 22}, {"RS Right", 23}};
// The second numbers line up with the pad table above: the first 16 entries end at Select, and all
// 24 take in the eight stick directions.
const SystemPadMode kPsxPadModes[2] = {{1, 16}, {2, 24}};
const char *const kPsxPatterns[] = {"*.cue", "*.bin", "*.car", "*.sbi"};

// The base for every record. The braces value-initialise the whole struct first, so a field that
// neither this function nor its caller sets holds no stray data. The media noun starts as "ROM",
// and a disc console has to replace it afterwards.
constexpr SystemProfile cartridge(const char *id, const char *name, int players) {
  SystemProfile s{};
  s.id = id;
  s.name = name;
  s.media_noun = "ROM";
  s.max_players = players;
  return s;
}

constexpr SystemProfile snes_record() {
  SystemProfile s = cartridge("snes", "SUPER NINTENDO", 2);
  s.buttons = kSnesPadButtons;
  // Kept by hand beside the table: the pointer alone does not carry the array's length.
  s.button_count = 12;
  s.pad_images[0] = "pad.tga";
  s.gamepad_bind_order = kSnesGamepadBindOrder;
  s.feature_mask = 837631;
  s.dashboard_panels = kSnesDashboardPanels;
  s.settings_panels = kSnesSettingsPanels;
  s.controller_panels = kSnesControllerPanels;
  s.file_patterns = kSnesPatterns;
  s.file_pattern_count = 4;
  s.file_dialog_label = "SNES ROM (.sfc .smc .fig .swc)";
  return s;
}

constexpr SystemProfile psx_record() {
  SystemProfile s = cartridge("psx", "PLAYSTATION", 8);
  // Replaces the "ROM" that cartridge() filled in.
  s.media_noun = "Disc";
  s.buttons = kPsxPadButtons;
  s.button_count = 24;
  s.pad_images[0] = "pad.tga", s.pad_images[1] = "pad_analog.tga", s.pad_images[2] = "pad_digital.tga";
  s.pad_mode_count = 2;
  s.pad_modes = kPsxPadModes;
  s.pad_mode_entries = 2;
  s.is_disc = 1;
  s.file_patterns = kPsxPatterns;
  s.file_pattern_count = 4;
  s.file_dialog_label = "PlayStation disc / SBI (.cue/.bin/.car/.sbi)";
  s.brand_image = "brand_psx.tga";
  s.binding_slots = 2;
  return s;
}

// A console whose key store keeps a second key for each button.
constexpr SystemProfile two_slots(SystemProfile s) {
  // The record came in by value, so only this copy changes, and the result can initialise a
  // constant directly.
  s.binding_slots = 2;
  return s;
}

}  // namespace

// Built by constexpr functions from constant tables, so these records need no run-time set-up. A
// const at namespace scope is private to its source file unless an extern declaration came before
// it.
const SystemProfile kSystemProfilePsx = psx_record();
const SystemProfile kSystemProfileSnes = snes_record();
const SystemProfile kSystemProfileN64 = two_slots(cartridge("n64", "NINTENDO 64", 4));
const SystemProfile kSystemProfileGenesis = cartridge("genesis", "SEGA GENESIS", 2);
const SystemProfile kSystemProfileGba = cartridge("gba", "GAME BOY ADVANCE", 1);
const SystemProfile kSystemProfileNes = cartridge("nes", "NINTENDO ENTERTAINMENT SYSTEM", 2);
const SystemProfile kSystemProfileGbc = cartridge("gbc", "GAME BOY COLOR", 1);
const SystemProfile kSystemProfileGb = two_slots(cartridge("gb", "GAME BOY", 1));
const SystemProfile kSystemProfileNds = cartridge("nds", "NINTENDO DS", 1);
const SystemProfile kSystemProfile_smsgg = cartridge("smsgg", "MASTER SYSTEM", 2);
const SystemProfile kSystemProfile_vb = cartridge("vb", "VIRTUAL BOY", 2);

// Finds a record by its display name, ignoring case: "game boy" gives the Game Boy record, while
// an id such as "snes" gives nullptr, as do null and empty names. The result points at a static
// record that the caller must not free.
const SystemProfile *launcher_system_by_name(const char *n) {
  if (!n || !*n) return nullptr;
  // Whole-name matches, so "GAME BOY COLOR" never reaches the Game Boy row.
  static const struct {
    // These names are separate from the records' own name fields, so a renamed console needs its
    // row changed too. Two rows may share a record, as "GENESIS" and "SEGA GENESIS" do.
    const char *name;
    const SystemProfile *system;
  } kNames[] = {{"PLAYSTATION", &kSystemProfilePsx},
                {"SUPER NINTENDO", &kSystemProfileSnes},
                {"NINTENDO 64", &kSystemProfileN64},
                {"SEGA GENESIS", &kSystemProfileGenesis},
                {"GENESIS", &kSystemProfileGenesis},
                {"GAME BOY ADVANCE", &kSystemProfileGba},
                {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
                {"NINTENDO", &kSystemProfileNes},
                {"GAME BOY COLOR", &kSystemProfileGbc},
                {"GAME BOY", &kSystemProfileGb},
                {"NINTENDO DS", &kSystemProfileNds},
                {"MASTER SYSTEM", &kSystemProfile_smsgg},
                {"VIRTUAL BOY", &kSystemProfile_vb}};
  for (const auto &e : kNames)
    if (strcasecmp(n, e.name) == 0) return e.system;
  return nullptr;
}

// Matches kButtonNames by position: index 4 pairs "X" with button A, and index 11 pairs "RShift"
// with Select.
const char *const kP1Defaults[12] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "D", "C", "Enter", "RShift"};
const char *const kButtonNames[12] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
// The index is the hotkey's number, so inserting a name in the middle renumbers those after it.
// With the size fixed at 20, a dropped name would leave a null last entry, which table_entry would
// return instead of "?".
const char *const kHotkeyNames[20] = {"Fullscreen",     "Reset",           "Pause",           "Pause (dimmed)",
                                      "Fast-forward",   "Window bigger",   "Window smaller",  "Volume up",
                                      "Volume down",    "FPS readout",     "Toggle renderer", "Solar level up",
                                      "Solar level down", "Resume live solar", "Rewind",      "Save states menu",
                                      "Quick save",     "Quick load",      "Settings menu",   "Companion screen"};
const char *const kViewNames[8] = {"Dashboard", "Settings", "Controller", "Netplay",
                                   "Mods",      "Assist Tools", "Credits", "Lobby"};
const char *const kScreenKindNames[4] = {"Raw", "CRT", "Composite", "Trinitron"};

// N is deduced from the array itself, so the bound follows the table's declared size. The sign is
// tested before the cast, because -1 as size_t would be huge. For the 20 hotkeys, 19 gives
// "Companion screen" and 20 gives "?".
template <size_t N>
static const char *table_entry(const char *const (&t)[N], int i) {
  return i >= 0 && (size_t)i < N ? t[i] : "?";
}
const char *launcher_button_name(int i) { return table_entry(kButtonNames, i); }
const char *launcher_hotkey_name(int i) { return table_entry(kHotkeyNames, i); }
const char *launcher_view_name(int i) { return table_entry(kViewNames, i); }
