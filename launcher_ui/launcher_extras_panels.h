// Panels of the framework's other consoles and the disc verdict block.
#pragma once
#include "launcher_ui/launcher_theme.h"

struct LauncherModel;
struct SystemProfile;

// The console's save kind: 2 memory cards (the disc console), 1 a battery
// save (cartridge consoles), 0 none.
int launcher_system_save_kind(const SystemProfile *s);
// Registry availability of "save" (kind 2 always, kind 1 with a save file)
// and "system" (the profile's BIOS feature).
int launcher_avail_save(const LauncherModel *m);
int launcher_avail_system(const LauncherModel *m);

void draw_save_row(LauncherModel *m, const LauncherTheme &t);
void draw_memcard_slot(LauncherModel *m, const LauncherTheme &t, int slot);
void draw_tpak_tile(LauncherModel *m, const LauncherTheme &t, int pak);
void draw_tpak_modal(LauncherModel *m, const LauncherTheme &t);
// The pak whose dialog is open, -1 when none.
int launcher_tpak_dialog_pak(void);
void draw_system_controls(LauncherModel *m, const LauncherTheme &t);
// Registry availability of "input": a multitap (or its analog mode) or the
// virtual stylus.
int launcher_avail_input(const LauncherModel *m);
// The binding editor's Transfer Pak block for a player below the pak count
// (child "cfg_tpak"); it opens the same dialog as the tiles.
void draw_cfg_tpak_block(LauncherModel *m, const LauncherTheme &t, int player);
// The zapper: flip a flag, then hand both flags to the binding store. Only
// with the profile's zapper feature.
void launcher_model_toggle_zapper_mouse(LauncherModel *m);
void launcher_model_toggle_zapper_crosshair(LauncherModel *m);
// The binding editor's zapper block (child "cfg_zapper").
void draw_cfg_zapper_block(LauncherModel *m, const LauncherTheme &t);

// What the verdict block reads from the disc-identify callback's record:
// bits of `flags` for the checks, the track count in extra[0], and
// `accepted` 2 for a disc accepted with warnings (3 rejected, 0 unknown).
enum {
  kDiscCheckIsoHeader = 1,
  kDiscCheckSerial = 2,
  kDiscCheckRegion = 4,
  kDiscCheckSbi = 8,
  kDiscAcceptedWithWarnings = 2,
};
void draw_verdict_block(LauncherModel *m, const LauncherTheme &t, float width);
// The verdict's overall line; *ok (when given) 1 for the "ok" colour.
const char *launcher_verdict_line(const LauncherModel *m, int *ok);
// The full-sun slider's value: 900 while the setting is not positive.
int launcher_solar_full_sun_shown(const LauncherModel *m);
