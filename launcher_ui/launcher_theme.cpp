/*
 * Builds complete launcher themes from a table of per-console colours and supplies the text lookup
 * used by the UI. A console code is reduced to a table index by its first letters;
 * launcher_theme_for_code starts from the default theme and lays that palette over it, so sizes
 * and status colours are common to all consoles. Themes are returned by value, while palette names
 * point into static storage.
 */
#include "launcher_ui/launcher_theme.h"

#include <stddef.h>

// Null at start. The functions here hand themes back by value and do not set this pointer.
const LauncherTheme *g_th = nullptr;

namespace {
struct Palette {
  const char *name;
  // Thirteen rows of red, green and blue from 0 to 1. Their meaning comes from position alone, so
  // the row order must match the slots array in apply.
  float rgb[13][3];
  int32_t scanlines;
};

// Colour slots bg .. text_muted of each console; alpha is 1 everywhere.
const Palette kPalettes[] = {
    {"default",
     {{0.039f, 0.051f, 0.086f}, {0.071f, 0.090f, 0.145f}, {0.078f, 0.102f, 0.157f}, {0.125f, 0.165f, 0.243f},
      {0.106f, 0.137f, 0.208f}, {0.145f, 0.188f, 0.278f}, {0.169f, 0.208f, 0.314f}, {0.604f, 0.361f, 1.000f},
      {0.431f, 0.247f, 0.812f}, {1, 1, 1}, {0.604f, 0.361f, 1.000f}, {0.925f, 0.933f, 0.965f},
      {0.529f, 0.565f, 0.659f}},
     1},
    {"PS",
     {{0.039f, 0.047f, 0.078f}, {0.063f, 0.078f, 0.122f}, {0.071f, 0.094f, 0.149f}, {0.110f, 0.153f, 0.251f},
      {0.086f, 0.114f, 0.180f}, {0.129f, 0.176f, 0.271f}, {0.157f, 0.196f, 0.282f}, {0.180f, 0.490f, 1.000f},
      {0.102f, 0.353f, 0.839f}, {1, 1, 1}, {0.180f, 0.490f, 1.000f}, {0.910f, 0.925f, 0.961f},
      {0.494f, 0.541f, 0.639f}},
     0},
    {"GB",
     {{0.043f, 0.055f, 0.031f}, {0.071f, 0.090f, 0.051f}, {0.082f, 0.102f, 0.059f}, {0.122f, 0.153f, 0.086f},
      {0.098f, 0.125f, 0.071f}, {0.141f, 0.176f, 0.098f}, {0.180f, 0.220f, 0.125f}, {0.545f, 0.675f, 0.059f},
      {0.376f, 0.510f, 0.098f}, {0.043f, 0.055f, 0.031f}, {0.604f, 0.361f, 1.000f}, {0.914f, 0.929f, 0.878f},
      {0.545f, 0.573f, 0.475f}},
     0},
    {"GBA",
     {{0.047f, 0.043f, 0.090f}, {0.082f, 0.075f, 0.145f}, {0.094f, 0.086f, 0.165f}, {0.145f, 0.133f, 0.247f},
      {0.118f, 0.110f, 0.200f}, {0.161f, 0.149f, 0.271f}, {0.204f, 0.188f, 0.325f}, {0.463f, 0.427f, 0.945f},
      {0.325f, 0.290f, 0.741f}, {1, 1, 1}, {0.463f, 0.427f, 0.945f}, {0.922f, 0.918f, 0.957f},
      {0.525f, 0.510f, 0.647f}},
     0},
    {"GBC",
     {{0.055f, 0.039f, 0.063f}, {0.090f, 0.063f, 0.102f}, {0.102f, 0.071f, 0.114f}, {0.157f, 0.106f, 0.176f},
      {0.129f, 0.090f, 0.145f}, {0.180f, 0.125f, 0.204f}, {0.235f, 0.161f, 0.263f}, {0.859f, 0.239f, 0.616f},
      {0.643f, 0.157f, 0.451f}, {1, 1, 1}, {0.604f, 0.361f, 1.000f}, {0.937f, 0.918f, 0.945f},
      {0.596f, 0.541f, 0.620f}},
     0},
    {"GE",
     {{0.035f, 0.047f, 0.075f}, {0.059f, 0.082f, 0.129f}, {0.067f, 0.094f, 0.149f}, {0.106f, 0.153f, 0.235f},
      {0.082f, 0.114f, 0.176f}, {0.122f, 0.173f, 0.263f}, {0.149f, 0.204f, 0.298f}, {0.090f, 0.635f, 0.902f},
      {0.055f, 0.451f, 0.702f}, {1, 1, 1}, {0.090f, 0.635f, 0.902f}, {0.914f, 0.929f, 0.961f},
      {0.498f, 0.545f, 0.643f}},
     1},
    {"N64",
     {{0.075f, 0.078f, 0.086f}, {0.106f, 0.110f, 0.122f}, {0.098f, 0.102f, 0.114f}, {0.145f, 0.153f, 0.169f},
      {0.125f, 0.129f, 0.145f}, {0.176f, 0.184f, 0.204f}, {0.204f, 0.212f, 0.235f}, {0.878f, 0.227f, 0.184f},
      {0.686f, 0.145f, 0.114f}, {1, 1, 1}, {0.204f, 0.451f, 0.878f}, {0.929f, 0.933f, 0.945f},
      {0.541f, 0.557f, 0.596f}},
     0},
    {"NES",
     {{0.051f, 0.055f, 0.063f}, {0.086f, 0.094f, 0.106f}, {0.098f, 0.106f, 0.118f}, {0.149f, 0.161f, 0.180f},
      {0.125f, 0.137f, 0.153f}, {0.173f, 0.188f, 0.212f}, {0.200f, 0.216f, 0.239f}, {0.898f, 0.196f, 0.153f},
      {0.659f, 0.118f, 0.090f}, {1, 1, 1}, {0.898f, 0.196f, 0.153f}, {0.925f, 0.925f, 0.933f},
      {0.541f, 0.557f, 0.588f}},
     1},
    {"NDS",
     {{0.035f, 0.043f, 0.055f}, {0.059f, 0.071f, 0.086f}, {0.075f, 0.086f, 0.102f}, {0.114f, 0.133f, 0.157f},
      {0.094f, 0.110f, 0.129f}, {0.133f, 0.165f, 0.192f}, {0.204f, 0.235f, 0.267f}, {0.078f, 0.788f, 0.886f},
      {0.047f, 0.553f, 0.667f}, {0.020f, 0.043f, 0.055f}, {0.329f, 0.573f, 0.929f}, {0.925f, 0.941f, 0.957f},
      {0.557f, 0.596f, 0.639f}},
     0},
};

// Used as indices into kPalettes, so both must keep the same order; a palette inserted in one
// place only would shift every console after it.
enum { kDefault, kPs, kGb, kGba, kGbc, kGe, kN64, kNes, kNds };

// Changes ASCII letters only and does not depend on the locale, so digits such as those in "N64"
// pass through.
char up(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }

// Matches on leading letters in either case and ignores what follows: "psx" gives kPs and "gbx"
// gives kGb. Null, empty and unknown codes such as "snes" give the default.
int palette_for(const char *code) {
  if (!code) return kDefault;
  char a = up(code[0]);
  // Each character is read only if the one before it was not the terminator, so short codes are
  // not read past their end. For "G" both b and c are 0, and the default is chosen.
  char b = a ? up(code[1]) : 0;
  char c = b ? up(code[2]) : 0;
  switch (a) {
    case 'P': return b == 'S' ? kPs : kDefault;
    case 'G':
      // Any third character other than A or C, including none at all, means plain GB.
      if (b == 'B') return c == 'A' ? kGba : c == 'C' ? kGbc : kGb;
      return b == 'E' ? kGe : kDefault;
    case 'N':
      if (b == '6' && c == '4') return kN64;
      if (b == 'E' && c == 'S') return kNes;
      if (b == 'D' && c == 'S') return kNds;
      return kDefault;
    default: return kDefault;
  }
}

// Writes the thirteen palette colours and the scanline switch and leaves all other fields alone,
// so the theme must already hold its sizes and status colours.
void apply(LauncherTheme &t, const Palette &p) {
  // Same order as the rows of Palette::rgb. A new colour needs an entry here, a row in each
  // palette and a larger count in three places.
  LauncherColor *slots[13] = {&t.bg,      &t.bg_low,        &t.surface, &t.surface_hover, &t.control,
                              &t.control_hover, &t.border,  &t.accent,  &t.accent_deep,   &t.on_accent,
                              &t.accent_text,   &t.text,    &t.text_muted};
  for (int i = 0; i < 13; i++) *slots[i] = LauncherColor{p.rgb[i][0], p.rgb[i][1], p.rgb[i][2], 1.0f};
  t.scanlines = p.scanlines;
}
}  // namespace

LauncherTheme launcher_theme_default(void) {
  // Zero-initialised, so a field not set below is 0 rather than indeterminate.
  LauncherTheme t{};
  apply(t, kPalettes[kDefault]);
  t.ok = {0.275f, 0.890f, 0.608f, 1};
  t.warn = {0.961f, 0.698f, 0.235f, 1};
  t.focus = {0.220f, 0.882f, 0.902f, 1};
  // Black at 18% alpha; the shell draws it only when scanlines is nonzero.
  t.scanline = {0, 0, 0, 0.18f};
  t.space_xs = 4, t.space_sm = 8, t.space_md = 16, t.space_lg = 24;
  t.radius_sm = 6, t.radius_lg = 14;
  t.size_44 = 44, t.font_px = 18, t.size_34 = 34, t.size_13 = 13;
  t.focus_ring = 2.5f;
  t.scanlines = 1;
  return t;
}

// name_out may be null. Otherwise it receives the palette's name, a string literal that must not
// be freed, also when the code is unknown and the name is "default".
LauncherTheme launcher_theme_for_code(const char *code, const char **name_out) {
  LauncherTheme t = launcher_theme_default();
  int i = palette_for(code);
  if (name_out) *name_out = kPalettes[i].name;
  if (i == kDefault) return t;
  // Assembled in a scratch record, then copied whole over the theme.
  LauncherTheme scratch = t;
  // Replaces the default's scanline switch too, so "GB" turns the lines off and "NES" keeps them
  // on.
  apply(scratch, kPalettes[i]);
  t = scratch;
  return t;
}

// Returns the argument itself, so the result lives as long as the caller's string. Null becomes an
// empty string, which lets callers pass the result to %s or ImGui without a check.
const char *launcher_i18n_text(const char *text) { return text ? text : ""; }
const char *launcher_i18n_language(void) { return "en"; }
