/*
 * Runs an in-game settings menu as a state machine with no drawing: a flat table of items is
 * grouped into sections, and input events move between the section list, the rows of one section
 * and a text edit. Values are not stored here; they are read and written through the callbacks in
 * the descriptor, and an accepted change raises a short toast and then on_saved. Creation copies
 * the descriptor but not the items or strings it points to, so those must outlive the menu. The
 * standard builder assembles such a table from a fixed list plus the caller's extras, and hands
 * its arrays to the menu to free.
 */
#include "launcher_ui/runtime_ui.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const char kDefaultSection[] = "Settings";

// Text longer than the toast buffer is cut. A new toast replaces the one showing and restarts the
// count of 90 ticks.
void set_toast(ZoveveRuntimeUi *ui, const char *text, int progress) {
  snprintf(ui->toast, sizeof(ui->toast), "%s", text);
  ui->toast_progress = progress;
  ui->toast_frames = 90;
}

// An explicit count wins; otherwise the choices are the whole numbers min..max, so min 1 and max 4
// give 4. The sum is done in 64 bits so extreme bounds can't overflow, and an inverted range gives
// 0, which callers must check before taking a remainder.
int64_t choice_count(const ZoveveRuntimeItem *it) {
  if (it->choice_count) return (int64_t)it->choice_count;
  int64_t n = (int64_t)it->max - it->min + 1;
  return n > 0 ? n : 0;
}

}  // namespace

// A null item and a missing or empty section name all fall back to the default, so callers can
// compare the result with strcmp without a null check.
const char *zoveve_runtime_ui_item_section(const ZoveveRuntimeItem *item) {
  return item && item->section && *item->section ? item->section : kDefaultSection;
}

ZoveveRuntimeUi *zoveve_runtime_ui_create(const ZoveveRuntimeUiDesc *desc) {
  if (!desc || !desc->items || !desc->item_count) return nullptr;
  // Zeroed memory is the starting state: closed, on the section list, no edit, no toast, and null
  // owned pointers that destroy can pass to free.
  auto *ui = static_cast<ZoveveRuntimeUi *>(calloc(1, sizeof(ZoveveRuntimeUi)));
  if (!ui) return nullptr;
  ui->desc = *desc;
  // Sized for the worst case, where each item names a section of its own.
  ui->sections = static_cast<const char **>(calloc(desc->item_count, sizeof(const char *)));
  if (!ui->sections) {
    free(ui);
    return nullptr;
  }
  // Sections keep the order in which they first appear, and items of one section need not be
  // adjacent. The entries point at the items' own strings, matched by content rather than by
  // address.
  for (size_t i = 0; i < desc->item_count; i++) {
    const char *s = zoveve_runtime_ui_item_section(&desc->items[i]);
    bool seen = false;
    for (int k = 0; k < ui->section_count && !seen; k++) seen = !strcmp(ui->sections[k], s);
    if (!seen) ui->sections[ui->section_count++] = s;
  }
  return ui;
}

void zoveve_runtime_ui_destroy(ZoveveRuntimeUi *ui) {
  if (!ui) return;
  // Closing comes first so that on_open_changed still sees a whole menu; the items it may look at
  // are freed below when the menu owns them.
  zoveve_runtime_ui_close(ui);
  free(ui->sections);
  for (void *p : ui->owned) free(p);
  free(ui);
}

int zoveve_runtime_ui_is_open(const ZoveveRuntimeUi *ui) { return ui && ui->open; }

// Opening an open menu still returns to the first row and drops an edit, but on_open_changed fires
// only on a real change. The section and in_section are kept from the last time, so the menu can
// reopen inside a section.
void zoveve_runtime_ui_open(ZoveveRuntimeUi *ui) {
  if (!ui) return;
  ui->row = 0;
  ui->text_editing = 0;
  if (ui->open) return;
  ui->open = 1;
  if (ui->desc.on_open_changed) ui->desc.on_open_changed(ui->desc.user_data, 1);
}

void zoveve_runtime_ui_close(ZoveveRuntimeUi *ui) {
  if (!ui) return;
  ui->text_editing = 0;
  if (!ui->open) return;
  ui->open = 0;
  if (ui->desc.on_open_changed) ui->desc.on_open_changed(ui->desc.user_data, 0);
}

int zoveve_runtime_ui_section_item_count(const ZoveveRuntimeUi *ui, int section) {
  if (!ui || section < 0 || section >= ui->section_count) return 0;
  int n = 0;
  for (size_t i = 0; i < ui->desc.item_count; i++)
    n += !strcmp(zoveve_runtime_ui_item_section(&ui->desc.items[i]), ui->sections[section]);
  return n;
}

// The index n counts only the items of this section. With sections A, B, A in the table, item 1 of
// A is the third entry. Null is returned past the end.
const ZoveveRuntimeItem *zoveve_runtime_ui_section_item(const ZoveveRuntimeUi *ui, int section, int n) {
  if (!ui || section < 0 || section >= ui->section_count || n < 0) return nullptr;
  for (size_t i = 0; i < ui->desc.item_count; i++) {
    const ZoveveRuntimeItem *it = &ui->desc.items[i];
    if (strcmp(zoveve_runtime_ui_item_section(it), ui->sections[section])) continue;
    if (n-- == 0) return it;
  }
  return nullptr;
}

// Null while the section list has the focus, and also when the row is out of range, which is why
// select_row can store a row unchecked.
const ZoveveRuntimeItem *zoveve_runtime_ui_current_item(const ZoveveRuntimeUi *ui) {
  if (!ui || !ui->in_section) return nullptr;
  return zoveve_runtime_ui_section_item(ui, ui->section, ui->row);
}

// Without an item_enabled callback each item counts as enabled.
int zoveve_runtime_ui_item_enabled(const ZoveveRuntimeUi *ui, const ZoveveRuntimeItem *item) {
  if (!ui || !item) return 0;
  return !ui->desc.item_enabled || ui->desc.item_enabled(ui->desc.user_data, item);
}

int zoveve_runtime_ui_current_value(const ZoveveRuntimeUi *ui, const ZoveveRuntimeItem *item, int *out) {
  if (!ui || !item || !out || !ui->desc.get_value) return 0;
  return ui->desc.get_value(ui->desc.user_data, item, out) ? 1 : 0;
}

// The buffer ends up terminated whatever the callback wrote, and a failed read leaves it empty
// rather than half filled.
int zoveve_runtime_ui_current_text(const ZoveveRuntimeUi *ui, const ZoveveRuntimeItem *item, char *buffer,
                                   size_t size) {
  if (!buffer || !size) return 0;
  buffer[0] = 0;
  if (!ui || !item || !ui->desc.get_text) return 0;
  int ok = ui->desc.get_text(ui->desc.user_data, item, buffer, size);
  buffer[size - 1] = 0;
  if (!ok) buffer[0] = 0;
  return ok ? 1 : 0;
}

// Hands the typed text to set_text for the current row. The edit ends whether or not the text is
// accepted; on_input_closed hears the outcome in both cases, while the toast and on_saved follow
// only on success.
int zoveve_runtime_ui_commit_text(ZoveveRuntimeUi *ui) {
  if (!ui || !ui->text_editing) return 0;
  const ZoveveRuntimeItem *it = zoveve_runtime_ui_current_item(ui);
  // Cleared before the callbacks run, so they already see the edit as over and a nested commit
  // returns at once.
  ui->text_editing = 0;
  ui->text[sizeof(ui->text) - 1] = 0;
  int ok = it && it->kind == kRuntimeItemText && ui->desc.set_text && ui->desc.set_text(ui->desc.user_data, it, ui->text);
  if (ui->desc.on_input_closed) ui->desc.on_input_closed(ui->desc.user_data, ok ? 1 : 0);
  if (!ok) return 0;
  set_toast(ui, "Save", 100);
  if (ui->desc.on_saved) ui->desc.on_saved(ui->desc.user_data);
  return 1;
}

int zoveve_runtime_ui_wants_text_input(const ZoveveRuntimeUi *ui) { return ui && ui->open && ui->text_editing; }

void zoveve_runtime_ui_enter_section(ZoveveRuntimeUi *ui, int index) {
  if (!ui || index < 0 || index >= ui->section_count) return;
  ui->section = index;
  ui->row = 0;
  ui->in_section = 1;
  ui->text_editing = 0;
}

void zoveve_runtime_ui_select_row(ZoveveRuntimeUi *ui, int row) {
  if (!ui) return;
  // The typed text belongs to the row it was typed on: moving ends the edit.
  if (!ui->in_section || ui->row != row) ui->text_editing = 0;
  ui->in_section = 1;
  ui->row = row;
}

void zoveve_runtime_ui_leave_section(ZoveveRuntimeUi *ui) {
  if (!ui) return;
  ui->in_section = 0;
  ui->text_editing = 0;
  ui->row = 0;
}

// Changes or triggers the current row. Left and Right arrive with activate 0, Activate with
// activate 1 and direction 1, so the arrows step values but can't run an action or begin a text
// edit. Disabled items ignore both.
void zoveve_runtime_ui_adjust_current(ZoveveRuntimeUi *ui, int direction, int activate, int repeat) {
  const ZoveveRuntimeItem *it = zoveve_runtime_ui_current_item(ui);
  if (!it || !zoveve_runtime_ui_item_enabled(ui, it)) return;
  void *user = ui->desc.user_data;
  if (it->kind == kRuntimeItemAction) {
    // Key repeat is ignored so that holding the key runs the action once.
    if (!activate || repeat) return;
    if (ui->desc.run_action && ui->desc.run_action(user, it)) set_toast(ui, "Done", 0);
    return;
  }
  if (it->kind == kRuntimeItemText) {
    if (!activate || repeat) return;
    // The edit starts from the stored text, or from an empty field when it can't be read.
    zoveve_runtime_ui_current_text(ui, it, ui->text, sizeof(ui->text));
    ui->text_editing = 1;
    return;
  }
  int old = 0;
  if (!ui->desc.set_value || !zoveve_runtime_ui_current_value(ui, it, &old)) return;
  // Stepping is done in 64 bits so that adding to a value near the int limits can't overflow
  // before it is wrapped or clamped.
  int64_t v = old;
  int dir = direction < 0 ? -1 : 1;
  switch (it->kind) {
    case kRuntimeItemToggle:
      // A held key would otherwise flip the value back and forth.
      if (repeat) return;
      v = !old;
      break;
    case kRuntimeItemChoice: {
      int64_t count = choice_count(it);
      if (count <= 0) return;
      if (it->choice_values) {
        // A current value that is not in the list is treated as the first entry, so Right then
        // picks the second and Left the last.
        int64_t at = 0;
        for (int64_t i = 0; i < count; i++)
          if (it->choice_values[i] == old) {
            at = i;
            break;
          }
        // The count is added before the second remainder because C++ gives a negative remainder
        // for a negative operand: at 0 going left with 4 choices is -1, then 3.
        v = it->choice_values[((at + dir) % count + count) % count];
      } else {
        // Same wrap on the offset from min: with min 1 and 4 choices, going right from 4 gives
        // offset 4, which wraps to 0 and so to value 1.
        v = it->min + (((int64_t)old - it->min + dir) % count + count) % count;
      }
      break;
    }
    case kRuntimeItemRange: {
      if (it->max < it->min) return;
      int64_t step = it->step < 1 ? 1 : it->step;
      v = (int64_t)old + dir * step;
      // Ranges stop at their ends instead of wrapping: 98 with step 5 and max 100 becomes 100.
      if (v < it->min) v = it->min;
      if (v > it->max) v = it->max;
      break;
    }
    default:
      return;
  }
  // At the end of a range, or with a single choice, nothing is written, so no toast or save
  // follows. A refused set_value below is equally silent.
  if (v == old) return;
  if (!ui->desc.set_value(user, it, (int)v, old)) return;
  set_toast(ui, "Save", 100);
  if (ui->desc.on_saved) ui->desc.on_saved(user);
}

// Returns 1 when the menu consumed the event and 0 when the caller may use it. Releases are never
// consumed, and while closed only a fresh Menu press is.
int zoveve_runtime_ui_handle_input(ZoveveRuntimeUi *ui, int event, int pressed, int repeat) {
  if (!ui || !pressed) return 0;
  if (!ui->open) {
    if (event == kRuntimeEventMenu && !repeat) {
      zoveve_runtime_ui_open(ui);
      return 1;
    }
    return 0;
  }
  switch (event) {
    case kRuntimeEventMenu:
    case kRuntimeEventBack:
      // An edit is dropped before the section is left, so one press undoes one level and the typed
      // text is not stored.
      if (ui->text_editing) ui->text_editing = 0;
      else if (ui->in_section) zoveve_runtime_ui_leave_section(ui);
      return 1;
    case kRuntimeEventUp:
    case kRuntimeEventDown: {
      int d = event == kRuntimeEventUp ? -1 : 1;
      if (ui->in_section) {
        int n = zoveve_runtime_ui_section_item_count(ui, ui->section);
        // Rows wrap: up from row 0 of 3 gives row 2. Going through select_row also ends an edit
        // when the row changes.
        if (n > 0) zoveve_runtime_ui_select_row(ui, ((ui->row + d) % n + n) % n);
      } else if (ui->section_count > 0) {
        ui->section = ((ui->section + d) % ui->section_count + ui->section_count) % ui->section_count;
      }
      return 1;
    }
    case kRuntimeEventLeft:
    case kRuntimeEventRight:
      if (ui->text_editing) return 1;  // the arrows belong to the text field
      zoveve_runtime_ui_adjust_current(ui, event == kRuntimeEventLeft ? -1 : 1, 0, repeat);
      return 1;
    case kRuntimeEventActivate:
      if (!ui->in_section) {
        if (!repeat) zoveve_runtime_ui_enter_section(ui, ui->section);
      } else {
        zoveve_runtime_ui_adjust_current(ui, 1, 1, repeat);
      }
      return 1;
    default:
      return 0;
  }
}

// Counts down one step per call, so the toast lasts 90 calls; the text is emptied on the last one.
void zoveve_runtime_ui_tick(ZoveveRuntimeUi *ui) {
  if (!ui || ui->toast_frames <= 0) return;
  if (--ui->toast_frames == 0) ui->toast[0] = 0;
}

// Formats the value shown beside an item. Actions have none and give an empty string, while "--"
// marks a value that can't be read.
void zoveve_runtime_ui_value_text(const ZoveveRuntimeUi *ui, const ZoveveRuntimeItem *item, char *out,
                                  size_t size) {
  if (!out || !size) return;
  out[0] = 0;
  if (!ui || !item) return;
  if (item->kind == kRuntimeItemAction) return;
  if (item->kind == kRuntimeItemText) {
    if (!zoveve_runtime_ui_current_text(ui, item, out, size) || !out[0]) snprintf(out, size, "(not set)");
    return;
  }
  int v = 0;
  if (!zoveve_runtime_ui_current_value(ui, item, &v)) {
    snprintf(out, size, "--");
    return;
  }
  if (item->kind == kRuntimeItemToggle) {
    snprintf(out, size, "%s", v ? "On" : "Off");
    return;
  }
  if (item->kind == kRuntimeItemChoice && item->choice_labels) {
    int64_t count = choice_count(item), at = -1;
    // Finds the position of the value, since labels are indexed by position and not by value. A
    // value outside the list, or one with a null label, falls through to the plain number.
    for (int64_t i = 0; i < count; i++)
      if ((item->choice_values ? item->choice_values[i] : item->min + i) == v) {
        at = i;
        break;
      }
    if (at >= 0 && item->choice_labels[at]) {
      snprintf(out, size, "%s", item->choice_labels[at]);
      return;
    }
  }
  snprintf(out, size, "%d", v);
}

// ---------------------------------------------------------------------------
// The standard set

namespace {
struct StdRow {
  const char *id, *section, *label, *description;
  int32_t kind, min, max, step;
};
// The row order is a contract: row i is selected by bit i of the options mask, and the builder
// below attaches choice labels to rows 2, 6 and 7 by index. Moving a row means changing both.
const StdRow kStdRows[kRuntimeStdCount] = {
    {"display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.", 0, 0, 1, 1},
    {"display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.", 1, 1, 8, 1},
    {"display.view_mode", "Display", "View mode", "Native, fixed widescreen, or live window aspect.", 2, 0, 2, 1},
    {"display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.", 0, 0, 1, 1},
    {"graphics.integer_scale", "Graphics", "Integer scaling", "Snap output to whole native-pixel multiples.", 0,
     0, 1, 1},
    {"graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.", 0, 0, 1, 1},
    {"graphics.texture_filter", "Graphics", "Texture filtering", "Choose nearest or linear sampling.", 2, 0, 1, 1},
    {"graphics.fmv_filter", "Graphics", "FMV filtering", "Choose how full-motion video is scaled up.", 2, 1, 4, 1},
    {"graphics.resolution_scale", "Graphics", "Resolution scale", "Set the internal rendering resolution.", 1, 1,
     8, 1},
    {"graphics.color_correction", "Graphics", "Color correction", "Use display-aware handheld color correction.",
     0, 0, 1, 1},
    {"graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.", 0, 0, 1, 1},
    {"audio.enabled", "Audio", nullptr, "Enable or mute game audio output.", 0, 0, 1, 1},
    {"audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", 1, 0, 100, 5},
    {"system.resume", "System", "Resume game", "Close settings and return to the game.", 3, 0, 0, 1},
    {"system.save_state", "System", "Save state", "Save the current state.", 3, 0, 0, 1},
    {"system.load_state", "System", "Load state", "Load the current state slot.", 3, 0, 0, 1},
    {"system.reset", "System", "Reset game", "Reset the emulated machine.", 3, 0, 0, 1},
};
const char *const kTextureLabels[] = {"Nearest", "Linear"};
// Matched to a row whose min is 1 and which has no value list, so value 1 shows the first label
// and value 3 shows "Sharp".
const char *const kFmvLabels[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};
}  // namespace

// Builds the item table from the masked standard rows followed by the extras, then creates the
// menu on it. The items and item_count in the caller's descriptor are replaced; its callbacks and
// user data are kept.
ZoveveRuntimeUi *zoveve_runtime_ui_create_standard(const ZoveveRuntimeUiDesc *desc,
                                                   const ZoveveRuntimeStandardOptions *opt) {
  if (!desc || !opt) return nullptr;
  // This count must match what the two fill loops below write, as it sizes the array.
  size_t n = opt->extra_items ? opt->extra_count : 0;
  for (int i = 0; i < kRuntimeStdCount; i++) n += (opt->mask >> i) & 1;
  if (!n) return nullptr;
  auto *items = static_cast<ZoveveRuntimeItem *>(calloc(n, sizeof(ZoveveRuntimeItem)));
  auto *view_labels = static_cast<const char **>(calloc(3, sizeof(const char *)));
  auto *view_values = static_cast<int32_t *>(calloc(3, sizeof(int32_t)));
  if (!items || !view_labels || !view_values) {
    free(items);
    free(view_labels);
    free(view_values);
    return nullptr;
  }
  static const char *const kViewDefaults[3] = {"Native", "16:9 fixed", "Adaptive"};
  int views = 0;
  for (int v = 0; v < 3; v++) {
    // Skipped modes leave no gap, so labels and values stay parallel: with only the adaptive mode
    // added the values are 0 and 2, and stepping right from 0 goes straight to 2.
    if ((v == 1 && !opt->view_mode_fixed) || (v == 2 && !opt->view_mode_adaptive)) continue;
    view_labels[views] = opt->view_mode_labels[v] ? opt->view_mode_labels[v] : kViewDefaults[v];
    view_values[views++] = v;
  }
  size_t at = 0;
  for (int i = 0; i < kRuntimeStdCount; i++) {
    if (!((opt->mask >> i) & 1)) continue;
    const StdRow &r = kStdRows[i];
    ZoveveRuntimeItem &it = items[at++];
    it.id = r.id, it.section = r.section, it.label = r.label, it.description = r.description;
    it.kind = r.kind, it.min = r.min, it.max = r.max, it.step = r.step;
    if (i == 2) {
      it.choice_labels = view_labels;
      it.choice_values = view_values;
      it.choice_count = (uint64_t)views;
    } else if (i == 6) {
      it.choice_labels = kTextureLabels;
      it.choice_count = 2;
    } else if (i == 7) {
      it.choice_labels = kFmvLabels;
      it.choice_count = 4;
    }
  }
  // Extras are copied by value, but their strings and choice arrays stay the caller's. An extra
  // that names an existing section joins it after the standard rows.
  for (size_t k = 0; opt->extra_items && k < opt->extra_count; k++) items[at++] = opt->extra_items[k];
  ZoveveRuntimeUiDesc d = *desc;
  d.items = items;
  d.item_count = n;
  ZoveveRuntimeUi *ui = zoveve_runtime_ui_create(&d);
  if (!ui) {
    // A failed create frees only its own memory, so the arrays are still ours to release here.
    free(items);
    free(view_labels);
    free(view_values);
    return nullptr;
  }
  // Ownership passes only once the menu exists; from here destroy frees all three.
  ui->owned[0] = items;
  ui->owned[1] = view_labels;
  ui->owned[2] = view_values;
  return ui;
}
