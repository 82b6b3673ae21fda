// A small in-game settings menu that a host can put over its game: a model
// built from the host's table of setting items and callbacks, a software
// renderer into a 32-bit ARGB frame and a Dear ImGui renderer. Nothing in
// this program creates one; the host has its own settings menu.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct LauncherTheme;

enum ZoveveRuntimeItemKind : int32_t {
  kRuntimeItemToggle = 0,
  kRuntimeItemRange = 1,
  kRuntimeItemChoice = 2,
  kRuntimeItemAction = 3,
  kRuntimeItemText = 4,
};

// One setting (host-owned array).
struct ZoveveRuntimeItem {
  const char *id;           // e.g. "display.fullscreen"
  const char *section;      // NULL or "" = "Settings"
  const char *label;
  const char *description;
  int32_t kind;             // ZoveveRuntimeItemKind
  int32_t min, max;
  int32_t step;             // below 1 acts as 1
  const char *const *choice_labels;
  uint64_t choice_count;    // 0 = max - min + 1
  const int32_t *choice_values;  // NULL: min, min + 1, ...
};
static_assert(sizeof(ZoveveRuntimeItem) == 72, "the host's item layout");

// The host's table; every callback takes user_data first and may be NULL.
struct ZoveveRuntimeUiDesc {
  void *user_data;
  const ZoveveRuntimeItem *items;
  size_t item_count;
  void (*on_open_changed)(void *user, int open);
  int (*item_enabled)(void *user, const ZoveveRuntimeItem *item);  // NULL: enabled
  int (*get_value)(void *user, const ZoveveRuntimeItem *item, int *out);
  int (*set_value)(void *user, const ZoveveRuntimeItem *item, int value, int old_value);  // 1 changed
  int (*run_action)(void *user, const ZoveveRuntimeItem *item);                          // 1 done
  int (*get_text)(void *user, const ZoveveRuntimeItem *item, char *buffer, size_t size);
  int (*set_text)(void *user, const ZoveveRuntimeItem *item, const char *text);
  void (*on_saved)(void *user);
  void (*on_input_closed)(void *user, int committed);
};

struct ZoveveRuntimeUi {
  ZoveveRuntimeUiDesc desc;
  const char **sections;  // distinct sections in first-appearance order
  int32_t section_count;
  int32_t section;  // selected section
  int32_t row;      // selected row inside the section
  int32_t open;
  uint8_t in_section;
  char toast[8];  // "Save", "Done"
  int32_t toast_progress;
  int32_t toast_frames;
  uint8_t text_editing;
  char text[128];
  // Buffers the standard set owns (items, choice labels and values).
  void *owned[3];
};

// Input events of handle_input.
enum ZoveveRuntimeEvent {
  kRuntimeEventMenu = 0,
  kRuntimeEventBack = 1,
  kRuntimeEventUp = 2,
  kRuntimeEventDown = 3,
  kRuntimeEventLeft = 4,
  kRuntimeEventRight = 5,
  kRuntimeEventActivate = 6,
};

ZoveveRuntimeUi *zoveve_runtime_ui_create(const ZoveveRuntimeUiDesc *desc);
void zoveve_runtime_ui_destroy(ZoveveRuntimeUi *ui);
int zoveve_runtime_ui_is_open(const ZoveveRuntimeUi *ui);
void zoveve_runtime_ui_open(ZoveveRuntimeUi *ui);
void zoveve_runtime_ui_close(ZoveveRuntimeUi *ui);
int zoveve_runtime_ui_section_item_count(const ZoveveRuntimeUi *ui, int section);
const ZoveveRuntimeItem *zoveve_runtime_ui_section_item(const ZoveveRuntimeUi *ui, int section, int n);
const char *zoveve_runtime_ui_item_section(const ZoveveRuntimeItem *item);
int zoveve_runtime_ui_item_enabled(const ZoveveRuntimeUi *ui, const ZoveveRuntimeItem *item);
// 1 with the value in *out when the host reports it.
int zoveve_runtime_ui_current_value(const ZoveveRuntimeUi *ui, const ZoveveRuntimeItem *item, int *out);
// The item's text in buffer (always terminated); 1 when the host gave one.
int zoveve_runtime_ui_current_text(const ZoveveRuntimeUi *ui, const ZoveveRuntimeItem *item, char *buffer,
                                   size_t size);
// The text being edited handed to the host; on success the "Save" toast.
int zoveve_runtime_ui_commit_text(ZoveveRuntimeUi *ui);
int zoveve_runtime_ui_wants_text_input(const ZoveveRuntimeUi *ui);
void zoveve_runtime_ui_enter_section(ZoveveRuntimeUi *ui, int index);
// Selects a row of the open section; moving to another row ends text editing.
void zoveve_runtime_ui_select_row(ZoveveRuntimeUi *ui, int row);
void zoveve_runtime_ui_leave_section(ZoveveRuntimeUi *ui);
// The selected item (NULL outside a section).
const ZoveveRuntimeItem *zoveve_runtime_ui_current_item(const ZoveveRuntimeUi *ui);
void zoveve_runtime_ui_adjust_current(ZoveveRuntimeUi *ui, int direction, int activate, int repeat);
int zoveve_runtime_ui_handle_input(ZoveveRuntimeUi *ui, int event, int pressed, int repeat);
// One frame of the toast's count-down.
void zoveve_runtime_ui_tick(ZoveveRuntimeUi *ui);
// The text a value shows: the choice label, "On"/"Off", or the number.
void zoveve_runtime_ui_value_text(const ZoveveRuntimeUi *ui, const ZoveveRuntimeItem *item, char *out,
                                  size_t size);

void zoveve_runtime_ui_render_argb8888(const ZoveveRuntimeUi *ui, uint32_t *pixels, int width, int height,
                                       int pitch);
void zoveve_runtime_ui_render_imgui(ZoveveRuntimeUi *ui, const LauncherTheme *theme);

// The standard set: bits of `mask` pick the items below in this order,
// then the host's own extra items follow.
enum : uint64_t {
  kRuntimeStdFullscreen = 1ull << 0,
  kRuntimeStdWindowScale = 1ull << 1,
  kRuntimeStdViewMode = 1ull << 2,
  kRuntimeStdWidescreenHud = 1ull << 3,
  kRuntimeStdIntegerScale = 1ull << 4,
  kRuntimeStdLinearFilter = 1ull << 5,
  kRuntimeStdTextureFilter = 1ull << 6,
  kRuntimeStdFmvFilter = 1ull << 7,
  kRuntimeStdResolutionScale = 1ull << 8,
  kRuntimeStdColorCorrection = 1ull << 9,
  kRuntimeStdLcdGhosting = 1ull << 10,
  kRuntimeStdAudioEnabled = 1ull << 11,
  kRuntimeStdVolume = 1ull << 12,
  kRuntimeStdResume = 1ull << 13,
  kRuntimeStdSaveState = 1ull << 14,
  kRuntimeStdLoadState = 1ull << 15,
  kRuntimeStdReset = 1ull << 16,
};
constexpr int kRuntimeStdCount = 17;
struct ZoveveRuntimeStandardOptions {
  uint64_t mask;
  int32_t view_mode_fixed;     // offer "16:9 fixed"
  int32_t view_mode_adaptive;  // offer "Adaptive"
  const char *view_mode_labels[3];  // host texts replacing the three labels (NULL keeps them)
  const ZoveveRuntimeItem *extra_items;
  size_t extra_count;
};
// desc gives user_data and the callbacks; its items are replaced by the
// standard set. NULL on a missing argument or allocation failure.
ZoveveRuntimeUi *zoveve_runtime_ui_create_standard(const ZoveveRuntimeUiDesc *desc,
                                                   const ZoveveRuntimeStandardOptions *options);
