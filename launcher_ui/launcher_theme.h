// The launcher's colours and metrics, one palette per console, and the
// translation hook every visible text passes through.
#pragma once
#include <stdint.h>

struct LauncherColor {
  float r, g, b, a;
};

struct LauncherTheme {
  LauncherColor bg, bg_low, surface, surface_hover, control, control_hover, border, accent, accent_deep, on_accent,
      accent_text, text, text_muted, ok, warn, focus, scanline;
  float space_xs, space_sm, space_md, space_lg, radius_sm, radius_lg, size_44, font_px;
  float size_34, size_13, focus_ring;
  int32_t scanlines;
};

// The theme in use during a launcher run (set by the frame loop).
extern const LauncherTheme *g_th;

LauncherTheme launcher_theme_default(void);
// The palette for a console's system code (NULL or unknown: the default).
// `name_out`, when given, receives the palette's name ("default", "PS", ...).
LauncherTheme launcher_theme_for_code(const char *code, const char **name_out = nullptr);

const char *launcher_i18n_text(const char *text);
const char *launcher_i18n_language(void);
