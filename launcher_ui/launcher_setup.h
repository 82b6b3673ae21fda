// The game card, the first-run setup wizard and the progress modal of the
// background jobs.
#pragma once
#include "launcher_ui/launcher_theme.h"

struct LauncherModel;

void draw_game_panel(LauncherModel *m, const LauncherTheme &t, bool bordered);
// Called every frame by the frame loop: polls the background job, shows the
// progress modal while one runs, else the wizard while setup is active.
void draw_setup_wizard_modal(LauncherModel *m, const LauncherTheme &t);
void draw_setup_progress_modal(LauncherModel *m, const LauncherTheme &t);
bool setup_plat_contains_ci(const char *haystack, const char *needle);
bool lps_streq_ci(const char *a, const char *b);
// The progress text cut to at most two lines of `width` pixels ("…"
// appended when cut, on a UTF-8 character boundary); `measure` gives the
// height a wrapped text takes (ImGui's when null).
void setup_fit_two_lines(const char *text, float width, char *out, size_t size,
                         float (*wrapped_height)(const char *text, float width) = nullptr);
