// The in-game settings menu (see snes_settings_menu.h).
#include "host/snes_settings_menu.h"

#include <SDL3/SDL.h>
#include <stdio.h>
#include <string.h>

#include "host/snes_overlay_draw.h"

// Keeps a table of registered items and lets joypad and keyboard walk, change and trigger them on
// a drawn panel. Both inputs end in the same four steps, Move, Change, Activate and Back, which
// share the selection s_sel and the pending confirmation s_confirm. Values are not stored here:
// Change reads one through the item's get, works out the next and hands it to set, raising s_dirty
// for whoever polls it. Items must be registered before opening, since an empty table does not
// open.
enum : uint32_t { kB = 0x1, kUp = 0x10, kDown = 0x20, kLeft = 0x40, kRight = 0x80, kA = 0x100 };
// Rows are 22 pixels apart from y = 60, so the sixteenth starts at 390 and its highlight ends at
// 404, above the footer at 410.
enum { kRows = 16 };

static SettingsMenuItem s_items[kSettingsMaxItems];
static int s_count;
static bool s_open;
static int s_sel = -1;
static int s_first;
static int s_confirm = -1;
static uint32_t s_prev;
static SnesHoldRepeat s_repeat;
// Means a value was handed to a set callback, not that the panel needs redrawing.
static bool s_dirty;
static uint32_t s_panel[kSettingsMenuW * kSettingsMenuH];

int snes_settings_menu_add(const SettingsMenuItem *item) {
  if (!item || s_count >= kSettingsMaxItems) return 0;
  // The copy is shallow: label, choices and ctx still point at the caller's data, which must
  // outlive the entry.
  s_items[s_count++] = *item;
  return 1;
}

// The selection, scroll position and pending confirmation are indices into the table, so they are
// dropped with it. An open menu stays open.
void snes_settings_menu_clear(void) {
  s_count = 0;
  s_sel = -1;
  s_first = 0;
  s_confirm = -1;
}

int snes_settings_menu_count(void) { return s_count; }
const SettingsMenuItem *snes_settings_menu_item(int i) { return i >= 0 && i < s_count ? &s_items[i] : NULL; }
int snes_settings_menu_is_open(void) { return s_open; }
int snes_settings_menu_selected(void) { return s_sel; }
int snes_settings_menu_confirming(void) { return s_confirm; }

// Depends on the numeric order of the kinds: toggle to action can be selected, header and info
// cannot. Index -1 is accepted and gives false.
static bool Selectable(int i) {
  return i >= 0 && i < s_count && s_items[i].kind >= kSettingsToggle && s_items[i].kind <= kSettingsAction;
}

void snes_settings_menu_open(void) {
  if (s_open || s_count == 0) return;
  s_open = true;
  s_confirm = -1;
  s_repeat.dir = 0;
  s_prev = 0xFFFFFFFFu;  // nothing held at opening counts as pressed
  // An earlier selection is kept if still valid; otherwise the first selectable item is taken, or
  // -1 when there is none.
  if (!Selectable(s_sel)) {
    s_sel = -1;
    for (int i = 0; i < s_count; i++)
      if (Selectable(i)) {
        s_sel = i;
        break;
      }
  }
}

void snes_settings_menu_close(void) {
  s_open = false;
  s_confirm = -1;
  s_repeat.dir = 0;
}

int snes_settings_menu_take_dirty(void) {
  int d = s_dirty;
  s_dirty = false;
  return d;
}

static void Change(int d) {
  if (!Selectable(s_sel)) return;
  SettingsMenuItem &it = s_items[s_sel];
  // Actions carry no value, and an item lacking either callback cannot be changed.
  if (it.kind > kSettingsRange || !it.get || !it.set) return;
  int v = it.get(it.ctx), nv = v;
  if (it.kind == kSettingsToggle) {
    nv = v == 0 ? 1 : 0;
  } else if (it.kind == kSettingsChoice) {
    if (it.count < 1) return;
    // Wraps both ways: with 3 choices, right from 2 gives 0 and left from 0 gives 2.
    nv = d > 0 ? (v + 1) % it.count : (v + it.count - 1) % it.count;
    // A callback may report a negative value: -5 going right with 3 choices gives -4 % 3 = -1,
    // lifted to 2.
    if (nv < 0) nv += it.count;
  } else {
    int step = it.step > 1 ? it.step : 1;
    // The sum is made in 64 bits so a value near the int limits cannot overflow before clamping.
    // With max 100 and step 10, 95 becomes 105 and then 100.
    int64_t t = (int64_t)v + (d > 0 ? step : -step);
    nv = (int)(t < it.min ? it.min : t > it.max ? it.max : t);
  }
  // Pressing on at the end of a range neither calls set nor reports a change.
  if (nv != v) {
    it.set(it.ctx, nv);
    s_dirty = true;
  }
}

static void Activate(void) {
  if (!Selectable(s_sel)) return;
  SettingsMenuItem &it = s_items[s_sel];
  if (it.kind != kSettingsAction) {
    Change(+1);
    return;
  }
  // The first press only arms the item; a second one on the same selection runs it.
  if (it.confirm && s_confirm != s_sel) {
    s_confirm = s_sel;
    return;
  }
  // Disarmed before the callback runs, so running the action again takes two presses once more.
  s_confirm = -1;
  if (it.action) it.action(it.ctx, &it);
}

// A pending confirmation absorbs the first press; the next one closes the menu.
static void Back(void) {
  if (s_confirm >= 0)
    s_confirm = -1;
  else
    snes_settings_menu_close();
}

// The next selectable item in a direction; stays at the ends.
static void Move(int d) {
  if (s_sel < 0) return;
  // Steps over headers and info lines. If nothing selectable lies further on, the selection and
  // any pending confirmation stay as they are.
  for (int i = s_sel + d; i >= 0 && i < s_count; i += d)
    if (Selectable(i)) {
      s_sel = i;
      s_confirm = -1;
      return;
    }
}

void snes_settings_menu_poll_nav(uint32_t input, uint32_t now) {
  if (!s_open) return;
  uint32_t pressed = input & ~s_prev;
  s_prev = input;
  // B ends the poll, so other buttons pressed in the same frame have no effect.
  if (pressed & kB) {
    Back();
    return;
  }
  if (pressed & kA) Activate();
  if (pressed & kLeft) Change(-1);
  if (pressed & kRight) Change(+1);
  int dir = (input & kDown) ? 1 : (input & kUp) ? -1 : 0;
  if (snes_hold_repeat_step(&s_repeat, dir, (pressed & (kUp | kDown)) != 0, now)) Move(dir);
}

void snes_settings_menu_handle_key(int32_t key, int repeat) {
  if (!s_open) return;
  // Handled ahead of the repeat test so that a held arrow key keeps scrolling.
  if (key == (int32_t)SDLK_UP || key == (int32_t)SDLK_DOWN) {
    Move(key == (int32_t)SDLK_DOWN ? 1 : -1);
    return;
  }
  // Without this, holding Enter would supply the second press that a confirmed action waits for.
  if (repeat) return;
  switch (key) {
    case SDLK_ESCAPE:
    case SDLK_BACKSPACE: Back(); break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE: Activate(); break;
    case SDLK_RIGHT: Change(+1); break;
    case SDLK_LEFT: Change(-1); break;
    default: break;
  }
}

static void Text(int x, int y, const char *t, uint32_t c, int scale = 1) {
  snes_ovl_draw_text(s_panel, kSettingsMenuW, kSettingsMenuH, x, y, t, c, scale);
}
static void Rect(int x, int y, int w, int h, uint32_t c) {
  snes_ovl_fill_rect(s_panel, kSettingsMenuW, kSettingsMenuH, x, y, w, h, c);
}

static void ValueText(int i, char *out, size_t size) {
  const SettingsMenuItem &it = s_items[i];
  out[0] = 0;
  int v = it.get ? it.get(it.ctx) : 0;
  char raw[128] = "";
  switch (it.kind) {
    case kSettingsToggle: snprintf(raw, sizeof(raw), "%s", snes_ui_tr(v ? "ON" : "OFF")); break;
    case kSettingsChoice:
      // The index comes from a callback, so it is checked against the list before use; a bad one
      // shows a question mark.
      snprintf(raw, sizeof(raw), "%s",
               it.choices && v >= 0 && v < it.count && it.choices[v] ? snes_ui_tr(it.choices[v]) : "?");
      break;
    case kSettingsRange:
    case kSettingsInfo:
      if (it.format) {
        it.format(it.ctx, v, raw, sizeof(raw));
        raw[sizeof(raw) - 1] = 0;  // a format callback that forgot the terminator
      } else if (it.kind == kSettingsRange) {
        snprintf(raw, sizeof(raw), "%d", v);
      }
      break;
    case kSettingsAction:
      if (s_confirm == i) snprintf(raw, sizeof(raw), "%s", snes_ui_tr("PRESS A AGAIN"));
      break;
    default: break;
  }
  // The arrows mark a selected value that left and right can change, so actions go without them.
  if (i == s_sel && it.kind >= kSettingsToggle && it.kind <= kSettingsRange)
    snprintf(out, size, "< %s >", raw);
  else
    snprintf(out, size, "%s", raw);
}

static void Redraw(void) {
  Rect(0, 0, kSettingsMenuW, kSettingsMenuH, 0xF00F1118);
  Rect(0, 0, 512, 40, 0xFF171B25);
  Text(20, 12, snes_ui_tr("SETTINGS"), 0xFFFFD24D, 2);
  // The first visible row follows the selection.
  if (s_sel >= 0) {
    // Scrolls just far enough to show the selection: with the first row at 0, selecting index 16
    // moves it to 1.
    if (s_sel < s_first) s_first = s_sel;
    if (s_sel >= s_first + kRows) s_first = s_sel - kRows + 1;
  }
  if (s_first > s_count - 1) s_first = s_count > 0 ? s_count - 1 : 0;
  if (s_first < 0) s_first = 0;
  for (int r = 0; r < kRows && s_first + r < s_count; r++) {
    int i = s_first + r, y = 60 + 22 * r;
    const SettingsMenuItem &it = s_items[i];
    const char *label = snes_ui_tr(it.label ? it.label : "");
    if (it.kind == kSettingsHeader) {
      Text(20, y, label, 0xFF9C7CFF);
      Rect(20, y + 10, 472, 1, 0xFF3A3150);
      continue;
    }
    bool sel = i == s_sel;
    if (sel) {
      Rect(14, y - 6, 484, 20, 0xFF2B2830);
      snes_ovl_stroke_rect(s_panel, kSettingsMenuW, kSettingsMenuH, 14, y - 6, 484, 20, 0xFFFFD24D);
    }
    Text(28, y + 1, label, it.kind == kSettingsInfo ? 0xFF8F97A6 : sel ? 0xFFFFD24D : 0xFFE2E5EB);
    char v[160];
    ValueText(i, v, sizeof(v));
    // Values are right-aligned at x = 484 with 8 pixels a character, so "< ON >" starts at 436. An
    // info item without a label uses the line from the left edge instead.
    int x = it.kind == kSettingsInfo && !label[0] ? 28 : 484 - 8 * snes_ovl_text_len(v);
    Text(x, y + 1, v, s_confirm == i ? 0xFFFF6B6B : sel ? 0xFFFFFFFF : 0xFFB2B8C2);
  }
  if (Selectable(s_sel) && s_items[s_sel].next_launch)
    Text(28, 396, snes_ui_tr("APPLIES ON THE NEXT LAUNCH"), 0xFF8F97A6);
  Rect(0, 410, 512, 38, 0xFF171B25);
  snes_ovl_draw_button(s_panel, kSettingsMenuW, kSettingsMenuH, 20, 414, 'A', 0xFF6BE06B);
  Text(44, 419, snes_ui_tr("SELECT"), 0xFFE2E5EB);
  Text(120, 419, snes_ui_tr("LEFT/RIGHT CHANGE"), 0xFFE2E5EB);
  snes_ovl_draw_button(s_panel, kSettingsMenuW, kSettingsMenuH, 290, 414, 'B', 0xFFFF6B6B);
  Text(314, 419, snes_ui_tr("BACK TO GAME"), 0xFFE2E5EB);
}

int snes_settings_menu_overlay_image(const uint32_t **pixels, int *width, int *height) {
  // Redrawn on each call while open, because values behind the callbacks can change without the
  // menu being told.
  if (s_open) Redraw();
  if (pixels) *pixels = s_open ? s_panel : NULL;
  if (width) *width = s_open ? kSettingsMenuW : 0;
  if (height) *height = s_open ? kSettingsMenuH : 0;
  return s_open;
}
