// The launcher window's shell: background, header, the body of the current
// view, the footer with PLAY and the modal dialogs; and the registry of the
// panels the pages are assembled from.
#pragma once
#include "launcher_ui/launcher_theme.h"

struct LauncherModel;

struct LauncherPanel {
  const char *id;
  int page;  // 0 dashboard, 1 settings, 2 controller view
  int slot;  // column group within the page
  int (*available)(const LauncherModel *model);  // NULL: always
  void (*draw)(LauncherModel *model, const LauncherTheme *theme);
};

extern const LauncherPanel kPanelRegistry[];

// The registry entry for `id` when `list` (NULL-terminated ids) names it, the
// registry has it and it is available; else NULL.
const LauncherPanel *find_composed(const char *const *list, const char *id, const LauncherModel *model);

extern "C" {
const LauncherPanel *launcher_panels_all(void);
const LauncherPanel *launcher_panel_find(const char *id);
int launcher_panel_available(const LauncherPanel *entry, const LauncherModel *model);
}

void draw_ui(LauncherModel *model, const LauncherTheme *theme, float width, float height);
void draw_dashboard(LauncherModel *model, const LauncherTheme *theme, float gap);
void draw_footer(LauncherModel *model, const LauncherTheme *theme, float height);

// Whether the game panel should fill its column (two columns, no save or
// Transfer Pak panel): set by the dashboard for the game card.
extern bool g_game_panel_fill;

// The mods view's status line: PLAY writes a refused commit's reason here.
void mod_note_error(const char *text);
const char *mod_status_text(void);
// The text shown when PLAY's hover explains why it is disabled ("" when
// PLAY is enabled).
const char *launcher_play_disabled_reason(const LauncherModel *model);
// What PLAY does once pressed (the footer's action, also for tests).
void launcher_play_pressed(LauncherModel *model);
