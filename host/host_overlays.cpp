// Host glue of the in-game screens (see host_overlays.h).
#include "host/host_overlays.h"

#include <SDL3/SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "host/gamepad.h"
#include "host/host_audio.h"
#include "host/host_main.h"
#include "host/hotkeys.h"
#include "host/keybinds.h"
#include "host/pzt_config.h"
#include "host/sdl_renderer.h"
#include "host/opengl.h"
#include "host/snes_host_services.h"
#include "host/snes_osd.h"
#include "host/snes_overlay_draw.h"
#include "host/snes_ra.h"
#include "host/snes_rewind.h"
#include "host/snes_savestate_menu.h"
#include "host/snes_settings_menu.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_state.h"
#include "runtime/host_report.h"

// Puts the host's modal screens (settings menu, save-state browser, rewind filmstrip, yes/no
// prompt, companion screen) over a stopped game, and draws a live companion panel beside a running
// one. While the game runs, each composed frame is copied aside; a modal loop then gathers input
// into one joypad word, feeds it to its screen and presents that copy with the screen on top.
// Loops are entered from the main-loop steps, mostly through request flags that hotkeys, menu
// actions and self-tests raise alike. Each loop stops the sound at its start, and at its end masks
// the buttons still held, so that the closing press does not reach the game. Pointer input takes
// the reverse path of the drawing, from window point to panel pixel, and so depends on the
// geometry the last present or layout recorded.
enum { kFrozenMaxBytes = 768000 };

// The last composed frame, rows packed without padding. The limit is in bytes, so 800 x 240 pixels
// at 4 bytes fill it exactly.
static uint32_t s_frozen[kFrozenMaxBytes / 4];
// Size of the copy in s_frozen; both stay zero until a first frame has fitted, and readers take a
// zero width to mean there is no picture yet.
static int s_frozen_w, s_frozen_h;

static void PadSelfTestAttach(void);
static void PadSelfTestDetach(void);

// ---------------------------------------------------------------------------
// The host's settings rows

static int SetFullscreenGet(void *) { return Hotkeys_IsFullscreen(); }
// Returns early when the state already matches, so that setting the same value again leaves window
// and configuration alone. Otherwise the hotkey module, the window and the configuration are
// changed together, which keeps the three in agreement.
static void SetFullscreenSet(void *, int v) {
  bool on = v != 0;
  if (on == Hotkeys_IsFullscreen()) return;
  Hotkeys_SetWindow(g_window, on);
  if (g_window) SDL_SetWindowFullscreen(g_window, on);
  g_config.fullscreen = on ? 1 : 0;
}
static int SetMode7Get(void *) { return g_config.enhanced_mode7; }
static void SetMode7Set(void *, int v) { g_config.enhanced_mode7 = v ? 1 : 0; }
static int SetFpsGet(void *) { return snes_osd_fps_visible(); }
static void SetFpsSet(void *, int v) { snes_osd_set_fps_visible(v); }
static int SetLayoutGet(void *) { return g_config.companion_layout; }
static void SetLayoutSet(void *, int v) { g_config.companion_layout = v; }
static int SetVolumeGet(void *) { return g_config.volume; }
// Clamps before storing, so the configuration and the audio module get the same value from 0 to
// 100: 120 becomes 100 and -5 becomes 0.
static void SetVolumeSet(void *, int v) {
  v = v < 0 ? 0 : v > 100 ? 100 : v;
  g_config.volume = v;
  HostAudio_SetVolumePercent(v);
}
static void SetPercentText(void *, int v, char *buf, size_t size) { snprintf(buf, size, "%d%%", v); }
static int SetRaGet(void *) { return g_config.achievements_enabled; }
// Turning the switch on also starts the client for the current ROM, since start-up does that only
// when achievements were already enabled.
static void SetRaSet(void *, int v) {
  g_config.achievements_enabled = v ? 1 : 0;
  SnesRa_SetEnabled(g_config.achievements_enabled);
  if (g_config.achievements_enabled) SnesRa_StartForRom(g_rom_path_for_ra);
}
static void SetRaStatus(void *, int, char *buf, size_t size) { SnesRa_Status(buf, size); }
static void SetRaGame(void *, int, char *buf, size_t size) { SnesRa_GameStatus(buf, size); }
static void ModalAftermath(void);
// Only raises the request flag: the action runs inside the settings loop, and
// HostOverlays_BeforeFrame opens the browser once that loop has ended. The two modal loops are
// therefore not nested.
static void SetActSaveStates(void *, const SettingsMenuItem *) {
  snes_settings_menu_close();
  g_savestate_menu_hotkey = true;
}
// The menu is closed first, which ends the settings loop after this pass. The reset service is
// optional; the aftermath hook is run either way.
static void SetActReset(void *, const SettingsMenuItem *) {
  snes_settings_menu_close();
  const HotkeyServices *s = Hotkeys_GetServices();
  if (s->reset) s->reset();
  ModalAftermath();
}
// The flag is also a condition of the settings, prompt and companion loops, so they end on it as
// well.
static void SetActQuit(void *, const SettingsMenuItem *) {
  snes_settings_menu_close();
  g_quit_requested = true;
}

// The item starts zeroed, so members a row kind does not use stay null or 0. Headers pass neither
// callback.
static void AddRow(uint32_t kind, const char *label, int (*get)(void *) = nullptr, void (*set)(void *, int) = nullptr) {
  SettingsMenuItem it{};
  it.kind = kind;
  it.label = label;
  it.get = get;
  it.set = set;
  snes_settings_menu_add(&it);
}

// An action row has no value, hence no get or set; confirm is handed on to the menu with the row.
static void AddAction(const char *label, void (*action)(void *, const SettingsMenuItem *), bool confirm) {
  SettingsMenuItem it{};
  it.kind = kSettingsAction;
  it.label = label;
  it.action = action;
  it.confirm = confirm;
  snes_settings_menu_add(&it);
}

// Adds the rows in the order of the calls. HostOverlays_Startup adds the SYSTEM group separately,
// so where that group lands depends on which of the two functions runs first.
void HostOverlays_AddSettingsRows(void) {
  AddRow(kSettingsHeader, "DISPLAY");
  AddRow(kSettingsToggle, "FULLSCREEN", SetFullscreenGet, SetFullscreenSet);
  AddRow(kSettingsToggle, "HD MODE 7", SetMode7Get, SetMode7Set);
  AddRow(kSettingsToggle, "FPS COUNTER", SetFpsGet, SetFpsSet);
  // The layout row is offered only when the game supplies a live panel; without that hook
  // HostOverlays_LiveLayout refuses every mode.
  if (g_game && g_game->companion_live) {
    // The index is the value stored in companion_layout and read by HostOverlays_LiveLayout: 0
    // off, 1 side by side, 2 and 3 the two turned layouts. The texts and the order must stay in
    // step with it. Static storage keeps the array valid after this function returns.
    static const char *const kLayouts[4] = {"OFF", "DUAL", "FLIP GRIP", "FLIP GRIP R"};
    SettingsMenuItem it{};
    it.kind = kSettingsChoice;
    it.label = "COMPANION SCREEN";
    it.get = SetLayoutGet;
    it.set = SetLayoutSet;
    it.choices = kLayouts;
    it.count = 4;
    snes_settings_menu_add(&it);
  }
  AddRow(kSettingsHeader, "AUDIO");
  SettingsMenuItem vol{};
  vol.kind = kSettingsRange;
  vol.label = "VOLUME";
  vol.get = SetVolumeGet;
  vol.set = SetVolumeSet;
  vol.format = SetPercentText;
  vol.min = 0;
  vol.max = 100;
  vol.step = 5;
  snes_settings_menu_add(&vol);
  AddRow(kSettingsHeader, "RETROACHIEVEMENTS");
  AddRow(kSettingsToggle, "ACHIEVEMENTS", SetRaGet, SetRaSet);
  // Information rows have no value to get or set; their text comes entirely from the format
  // callback, so the label is empty.
  for (auto *text : {SetRaStatus, SetRaGame}) {
    SettingsMenuItem it{};
    it.kind = kSettingsInfo;
    it.label = "";
    it.format = text;
    snes_settings_menu_add(&it);
  }
}

// Needs the configuration and g_rom_path_for_ra filled in beforehand, as it reads both.
void HostOverlays_Startup(void) {
  PadSelfTestAttach();
  snes_rewind_configure();
  const char *fps = HostGetenv("OSD_FPS");
  // Either source can turn the counter on, and neither turns it off here: OSD_FPS=0 still leaves
  // it on when display_perf_title is set.
  if ((fps && strtol(fps, NULL, 10) != 0) || g_config.display_perf_title) snes_osd_set_fps_visible(1);
  SnesRa_SetEnabled(g_config.achievements_enabled);
  if (g_config.achievements_enabled) SnesRa_StartForRom(g_rom_path_for_ra);
  AddRow(kSettingsHeader, "SYSTEM");
  AddAction("SAVE STATES", SetActSaveStates, false);
  AddAction("RESET GAME", SetActReset, true);
  AddAction("QUIT GAME", SetActQuit, true);
}

void HostOverlays_Shutdown(void) {
  snes_rewind_shutdown();
  PadSelfTestDetach();
}

// The runtime's slot save and load; a slot file that a save rewrote gets the
// thumbnail of this moment (or loses the one of an earlier save).
void HostOverlays_SaveLoad(int op, int slot) {
  // Filled only for a save (op 1) to a valid slot. The test after RtlSaveLoad repeats the same
  // conditions before it uses path, so an unfilled buffer is not read.
  char path[512];
  struct stat before, after;
  bool had = false;
  if (op == 1 && slot >= 0 && slot < kSaveStateSlots) {
    RtlSaveSlotPath(slot, path, sizeof(path));
    // Remembers whether the slot file existed. The state before the save is needed because
    // RtlSaveLoad's outcome is judged from the file alone.
    had = stat(path, &before) == 0;
  }
  RtlSaveLoad(op, slot);
  if (op != 1 || slot < 0 || slot >= kSaveStateSlots || stat(path, &after) != 0) return;
  // A new file, or any change of inode, modification time or size, counts as a rewrite. A save
  // that left the old file untouched compares equal on all of them, and the slot's thumbnail is
  // then left as it is.
  bool rewritten = !had || after.st_ino != before.st_ino || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
                   after.st_mtim.tv_nsec != before.st_mtim.tv_nsec || after.st_size != before.st_size;
  if (rewritten) snes_savestate_slot_saved_elsewhere(slot);
}

// Takes the rewind module down and sets it up again; the order matters, as configuring comes last
// and leaves it ready for use.
void HostOverlays_StateChanged(void) {
  snes_rewind_shutdown();
  snes_rewind_configure();
}

// The rewind gesture set by HostOverlays_SetRewindGesture and tested in HostOverlays_BeforeFrame.
// A joypad mask of 0 disables it even when it is on, while a pad mask of 0 adds no condition.
static bool s_gesture_on;
static uint32_t s_gesture_joypad, s_gesture_pad;

void HostOverlays_SetRewindGesture(bool on, uint32_t joypad_bits, uint32_t pad_bits) {
  s_gesture_on = on;
  s_gesture_joypad = joypad_bits;
  s_gesture_pad = pad_bits;
}

void HostOverlays_AfterCompose(uint32_t *pixels, int pitch, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) return;
  // The product is formed in 64 bits so that large sizes cannot overflow int. A frame over the
  // limit is not copied: the earlier copy and its size remain and are what a modal screen would
  // show.
  if ((int64_t)width * height * 4 <= kFrozenMaxBytes) {
    // Copied row by row because the source pitch may be wider than the picture, while s_frozen has
    // none of that padding.
    for (int y = 0; y < height; y++)
      memcpy(s_frozen + (size_t)y * width, (const uint8_t *)pixels + (size_t)y * pitch, (size_t)width * 4);
    s_frozen_w = width;
    s_frozen_h = height;
  }
  // Drawn after the copy, so the frozen picture holds no on-screen display.
  // PresentFrozenWithOverlay draws its own, and a copied one would show beneath it.
  ComposeOsd(pixels, pitch, width, height, 2);
}

// Returns NULL until a frame was kept; either size pointer may be null. The pixels are the shared
// buffer itself, which the next HostOverlays_AfterCompose overwrites.
const uint32_t *HostOverlays_FrozenFrame(int *width, int *height) {
  if (width) *width = s_frozen_w;
  if (height) *height = s_frozen_h;
  return s_frozen_w > 0 ? s_frozen : NULL;
}

uint32_t HostKeyboardJoypadBits(void) {
  // keybinds.ini bits R, L, X, A, Right, Left, Down, Up, Start, Select, Y, B
  // (bit 0 up) into the joypad word's order.
  static const uint32_t kBits[12] = {0x800, 0x400, 0x200, 0x100, 0x80, 0x40, 0x20, 0x10, 0x8, 0x4, 0x2, 0x1};
  // SDL's own array, which changes as events are processed; the result is thus as fresh as the
  // last event pump.
  const bool *keys = SDL_GetKeyboardState(NULL);
  uint32_t kb = 0;
  // Each player takes twelve bits of the word, player 1 the low ones. Bit 11 (B) becomes 0x1 for
  // player 1 and 0x1 << 12 = 0x1000 for player 2.
  for (int p = 0; p < 2; p++) {
    uint16_t b = keybinds_read_player(keys, p + 1);
    for (int i = 0; i < 12; i++)
      if (b & (1u << i)) kb |= kBits[i] << (12 * p);
  }
  return kb;
}

// Every joypad bit held now: keyboard commands and keybinds, pad buttons,
// and pad 1's stick d-pad unless a keyboard direction overrides it.
static uint32_t HeldJoypad(void) {
  // The test against 0xF0 covers player 1's directions, Up 0x10 to Right 0x80. Player 2's lie at
  // 0xF0000 and do not affect pad 1's stick.
  uint32_t keys = g_input_state | HostKeyboardJoypadBits();
  uint32_t stick1 = (keys & 0xF0) ? 0 : g_gamepad[0].stick_dpad;
  // Keeps two players of twelve bits each, 24 in all.
  return (keys | g_pad_buttons | stick1) & 0xFFFFFFu;
}

// The keys of a modal screen stand for the joypad buttons they do the same
// as there (arrows the d-pad, Enter and Space A, Escape and Backspace B), and
// the screen reads one word: those keys and every held button together, so
// a key that is also bound to a button (the arrows are, by default) is one
// press of one button, not a key press and a button press.
struct ModalKeys {
  // Gives the joypad bit a key stands for on this screen, or 0 for a key without a role, which
  // then changes nothing in Event.
  uint32_t (*map)(SDL_Keycode key);
  uint32_t held = 0;    // screen keys down now
  uint32_t tapped = 0;  // pressed since the last word: a key let go within one pass still counts once
  // Takes key events only, as it reads ev.key. Auto-repeats are dropped, because the screens time
  // their own repeats from the held bit.
  void Event(const SDL_Event &ev) {
    uint32_t bit = map(ev.key.key);
    if (ev.type == SDL_EVENT_KEY_DOWN && !ev.key.repeat) {
      held |= bit;
      tapped |= bit;
    } else if (ev.type == SDL_EVENT_KEY_UP) {
      held &= ~bit;
    }
  }
  // Meant to be read once per pass, since reading clears tapped. Enter pressed and released
  // between two passes gives held 0 and tapped 0x100: this call returns 0x100 and the next one 0,
  // so the screen still sees one press.
  uint32_t Word() {
    uint32_t w = held | tapped | HeldJoypad();
    tapped = 0;
    return w;
  }
};

// Player 1's bits in the joypad word. The loops below test the same bits as plain numbers, for
// instance 0xC0 for Left and Right together.
enum : uint32_t { kJoyB = 0x1, kJoyUp = 0x10, kJoyDown = 0x20, kJoyLeft = 0x40, kJoyRight = 0x80, kJoyA = 0x100 };

// The keys shared by the rewind, prompt and settings maps. Each of those adds its own directions
// and falls back to this one.
static uint32_t ConfirmBackKey(SDL_Keycode key) {
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE: return kJoyA;
    case SDLK_ESCAPE: return kJoyB;
    default: return 0;
  }
}
static uint32_t RewindKeyBits(SDL_Keycode key) {
  return key == SDLK_LEFT ? kJoyLeft : key == SDLK_RIGHT ? kJoyRight : ConfirmBackKey(key);
}
static uint32_t PromptKeyBits(SDL_Keycode key) {
  return key == SDLK_UP ? kJoyUp : key == SDLK_DOWN ? kJoyDown : key == SDLK_BACKSPACE ? kJoyB : ConfirmBackKey(key);
}
// Left and Right come from the rewind map, everything else, Backspace included, from the prompt
// map. The rewind map itself gives Backspace no role.
static uint32_t SettingsKeyBits(SDL_Keycode key) {
  return key == SDLK_LEFT || key == SDLK_RIGHT ? RewindKeyBits(key) : PromptKeyBits(key);
}

// ---------------------------------------------------------------------------
// Frozen presentation

static bool s_dump_done[2];

// Writes at most one picture per index in a run, to the path the variable names. While the
// variable is unset the flag stays clear.
static void DumpOnce(int which, const char *var, const char *what, const uint32_t *px, int pitch, int w, int h) {
  if (s_dump_done[which]) return;
  const char *path = HostGetenv(var);
  if (!path) return;
  // Set before writing, so a path that cannot be written is tried once and not again on every
  // present.
  s_dump_done[which] = true;
  if (WritePpm(path, (const uint8_t *)px, pitch, w, h, 0, false))
    printf("[overlay_dump] wrote %s (%dx%d, %s)\n", path, w, h, what);
}

// True only while RunCompanionLoop runs; it lets PresentFrozenWithOverlay ask the game for the
// companion picture.
static bool s_companion_open;

// The yes/no prompt drawn into its own panel. Lines are split at line feeds,
// each cut to 63 characters; only as many lines as leave the answers on the
// panel are shown.
static uint32_t s_prompt_panel[512 * 448];

// Redraws the whole panel on each call and returns the shared static buffer. Room is kept for (448
// - 120) / 24 = 13 lines of question above the two answers.
const uint32_t *HostOverlays_PromptPanel(void) {
  const int W = 512, H = 448, kMaxLines = (H - 120) / 24;
  uint32_t *p = s_prompt_panel;
  snes_ovl_fill_rect(p, W, H, 0, 0, W, H, 0x90000000);
  // 256 bytes hold 63 characters of at most four UTF-8 bytes (252) and the terminator.
  char lines[kMaxLines][64 * 4];
  int n = 0;
  const char *q = g_prompt.question;
  while (n < kMaxLines) {
    const char *e = strchr(q, '\n');
    size_t len = e ? (size_t)(e - q) : strlen(q);
    // Up to 63 characters (continuation bytes belong to their character).
    size_t cut = 0;
    int chars = 0;
    // A byte of the form 10xxxxxx continues a character and is not counted. The loop stops at the
    // first byte of the 64th character, so a long line is cut between characters and not within
    // one.
    while (cut < len && cut < sizeof(lines[0]) - 1) {
      if (((unsigned char)q[cut] & 0xC0) != 0x80 && ++chars > 63) break;
      cut++;
    }
    memcpy(lines[n], q, cut);
    lines[n][cut] = 0;
    n++;
    // No line feed left, so this was the last line. An empty question still passes through once,
    // which makes n at least 1 and the n - 1 below valid.
    if (!e) break;
    q = e + 1;
  }
  int bh = n * 24 + 120, top = (H - bh) / 2;
  snes_ovl_fill_rect(p, W, H, 40, top, 432, bh, 0xFF171B25);
  snes_ovl_stroke_rect(p, W, H, 40, top, 432, bh, 0xFFFFD24D);
  for (int i = 0; i < n; i++) {
    // Looked up one line at a time, after the split, so the lookup sees the cut line and not the
    // whole question. The centring uses the length of the text it returns, at 16 pixels a
    // character.
    const char *t = snes_ui_tr(lines[i]);
    snes_ovl_draw_text(p, W, H, (W - 16 * snes_ovl_text_len(t)) / 2, top + 20 + 24 * i, t, 0xFFFFFFFF, 2);
  }
  // 40 below the top of the last question line. With two lines the box starts at 140, the lines at
  // 160 and 184, and the answers at 224 and 256.
  int y = top + 20 + 24 * (n - 1) + 40;
  // Index 0 is yes and 1 is no, the same meaning g_prompt.selection has in RunPromptLoop.
  for (int k = 0; k < 2; k++, y += 32) {
    const char *t = snes_ui_tr(k == 0 ? g_prompt.yes : g_prompt.no);
    int len = snes_ovl_text_len(t), x = (W - 16 * len) / 2;
    bool sel = g_prompt.selection == k;
    if (sel) snes_ovl_stroke_rect(p, W, H, x - 8, y - 8, 16 * len + 16, 28, 0xFFFFD24D);
    snes_ovl_draw_text(p, W, H, x, y, t, sel ? 0xFFFFD24D : 0xFFE2E5EB, 2);
  }
  return p;
}

// Where the last frozen present put its modal panel (for PointerToPanel).
static int s_draw_w, s_draw_h, s_panel_rect[4];

// Shows one screen at a time, the first that applies: prompt, settings menu, save-state browser,
// companion, and the filmstrip only when there is no panel. The prompt therefore covers whatever
// else is open.
void PresentFrozenWithOverlay(void) {
  // HostOverlays_LiveLayout may have left 1 or 2 here for the live picture. The frozen one is
  // shown with 0, and PointerToPanel assumes the same 0 when it maps clicks back.
  g_present_square_pixels = 0;
  const uint32_t *panel = NULL;
  int pw = 0, ph = 0;
  const char *what = NULL;
  if (g_prompt.active) {
    panel = HostOverlays_PromptPanel();
    pw = 512;
    ph = 448;
    what = "prompt";
  } else if (snes_settings_menu_overlay_image(&panel, &pw, &ph)) {
    what = "settings menu";
  } else if (snes_savestate_menu_overlay_image(&panel, &pw, &ph)) {
    what = "save-state browser";
  } else if (s_companion_open && g_game->companion_image && g_game->companion_image(&panel, &pw, &ph) && panel &&
             pw > 0 && ph > 0) {
    what = "companion screen";
  } else {
    // A call that reported no image may still have written the pointer; clearing it keeps the
    // tests below truthful.
    panel = NULL;
  }
  const uint32_t *strip = NULL;
  int sw = 0, sh = 0;
  if (!panel) snes_rewind_overlay_image(&strip, &sw, &sh);
  int fw = s_frozen_w, fh = s_frozen_h;
  // The picture is twice the frozen frame, so a 256 x 224 frame gives 512 x 448, which a prompt
  // panel fills exactly. Without a frozen frame the game's standard size is doubled instead.
  int w = 2 * (fw > 0 ? fw : g_snes_width), h = 2 * (fh > 0 ? fh : g_snes_height);
  uint8_t *target = NULL;
  int pitch = 0;
  g_renderer_funcs.BeginDraw(w, h, &target, &pitch);
  // No target to draw on in this pass; EndDraw is still called so that each BeginDraw has its
  // partner.
  if (!target) {
    g_renderer_funcs.EndDraw();
    return;
  }
  uint32_t *t = (uint32_t *)target;
  // With no frame copied yet the target is cleared instead, since nothing else would fill the area
  // around the panel.
  if (fw > 0)
    snes_ovl_upscale_frame(t, pitch, w, h, s_frozen, fw * 4, fw, fh);
  else
    for (int y = 0; y < h; y++) memset(target + (size_t)y * pitch, 0, (size_t)w * 4);
  if (panel) {
    // The panel 1:1, cropped to the frame and centred; the rest darkened.
    int px = (w - pw) / 2, py = (h - ph) / 2;
    // Recorded in pixels of the doubled picture, for mapping clicks back. px and py are negative
    // when the panel is larger than the picture.
    s_draw_w = w;
    s_draw_h = h;
    s_panel_rect[0] = px;
    s_panel_rect[1] = py;
    s_panel_rect[2] = pw;
    s_panel_rect[3] = ph;
    for (int y = 0; y < h; y++) {
      uint32_t *row = (uint32_t *)(target + (size_t)y * pitch);
      bool inside_rows = y >= py && y < py + ph;
      for (int x = 0; x < w; x++) {
        // Skips the part the panel will cover. A panel as wide as the picture (px 0, pw 512, w
        // 512) moves x to 512, and the test below then keeps the write inside the row.
        if (inside_rows && x == px) x = px + pw;  // the panel covers the middle
        // A quarter of each colour channel. The mask removes the two bits that shift in from the
        // neighbouring channel: 0xFFFFFF becomes 0x3F3F3F.
        if (x < w) row[x] = (row[x] >> 2) & 0x3F3F3F;
      }
    }
    // Source and destination sizes are equal, so the panel is not scaled.
    snes_ovl_blit_panel_rect(t, pitch, w, h, panel, pw, ph, px, py, pw, ph);
  } else if (strip) {
    // Across the full width at the bottom; a third of the height when the
    // frozen frame is smaller than the strip.
    int height = fh > 0 && fh < sh ? h / 3 : sh;
    snes_ovl_blit_panel_rect(t, pitch, w, h, strip, sw, sh, 0, h - height, w, height);
  }
  // A 256-pixel frame is 512 wide here and gets scale 1; only a doubled picture under 511 pixels
  // gets scale 2.
  ComposeOsd(t, pitch, w, h, w < 511 ? 2 : 1);
  // Dumped after the on-screen display is drawn, so the file shows it too, and before EndDraw,
  // while the target is still ours to read.
  if (panel) DumpOnce(0, "OVERLAY_DUMP", what, t, pitch, w, h);
  if (strip) DumpOnce(1, "REWIND_DUMP", "rewind filmstrip", t, pitch, w, h);
  g_renderer_funcs.EndDraw();
}

// ---------------------------------------------------------------------------
// Modal loops

static void ModalAftermath(void) {
  const HotkeyServices *s = Hotkeys_GetServices();
  if (s->modal_aftermath) s->modal_aftermath();
}

// Every modal loop: the game and its sound stop while the screen is up.
static void ModalBegin(void) {
  g_overlay_modal = true;
  HostAudio_Pause(true);
}

// Afterwards the sound resumes from an empty queue (unless paused) and the
// buttons still held stay hidden from the game until they are released.
static void ModalEnd(void) {
  g_overlay_modal = false;
  // Flushed before the pause is lifted, so no sound queued before the screen opened is heard.
  // Passing g_paused keeps a game paused that was paused already.
  HostAudio_Flush();
  HostAudio_Pause(g_paused);
  // Added to the mask, not assigned: bits hidden by an earlier screen and not yet released stay
  // hidden. HostOverlays_BeforeFrame removes each bit when it is let go.
  g_overlay_release_mask |= HeldJoypad();
}

// Ends when the browser closes itself or on a quit event, and runs the aftermath hook itself, so
// the caller must not run it again.
static void RunSaveStateLoop(bool *running) {
  host_report_breadcrumb(
      "save-state browser OPEN - guest frozen until it closes (pad B, or Escape/Backspace on the keyboard)");
  ModalBegin();
  uint32_t pumps = 0;
  while (snes_savestate_menu_is_open() && *running) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
      // Device events, such as those of the pads, are taken here first; what is left is keyboard
      // and quit.
      if (HandleDeviceEvent(&ev)) continue;
      if (ev.type == SDL_EVENT_KEY_DOWN) {
        int cmd = FindCmdForSdlKey(ev.key.key, ev.key.mod);
        // Presses pass only for commands 1 to 12, so other hotkeys do not act under the browser.
        // Releases below pass for every command, which lets go of a key that was pressed before
        // the browser opened.
        if (cmd >= 1 && cmd <= 12) HandleCommand((uint32_t)cmd, true);
        snes_savestate_menu_handle_key((int32_t)ev.key.key, ev.key.repeat);
      } else if (ev.type == SDL_EVENT_KEY_UP) {
        int cmd = FindCmdForSdlKey(ev.key.key, ev.key.mod);
        if (cmd) HandleCommand((uint32_t)cmd, false);
      } else if (ev.type == SDL_EVENT_QUIT) {
        *running = false;
      }
    }
    SnesRa_Idle();
    // On quit the browser is closed without another poll or present; the code after the loop still
    // restores sound and input.
    if (!*running) {
      snes_savestate_menu_close();
      break;
    }
    // pumps counts the passes since the browser opened and is the clock of the pad self-test.
    OverlaySelftestPadTick(pumps);
    snes_savestate_menu_poll_nav(HeldJoypad(), (uint32_t)SDL_GetTicks());
    // Asked again because the poll above may just have closed the browser.
    if (snes_savestate_menu_is_open()) PresentFrozenWithOverlay();
    pumps++;
    SDL_Delay(8);
  }
  ModalEnd();
  host_report_breadcrumb("save-state browser CLOSED after %u pumps - guest resuming", pumps);
  ModalAftermath();
}

// Scrubs with Left and Right, commits on A and closes on B. At the end *generation receives the
// current state generation, read after the aftermath hook so that the value covers a change made
// by the commit or by the hook.
static void RunRewindLoop(bool *running, uint64_t *generation) {
  host_report_breadcrumb(
      "rewind filmstrip OPEN - guest frozen until it closes (pad B, or Escape; Left/Right scrub, A or Enter commits)");
  ModalBegin();
  uint32_t pumps = 0;
  ModalKeys keys{RewindKeyBits};
  // Starts from what is held already, so the buttons of the opening gesture do not count as
  // presses in the first pass.
  uint32_t prev = HeldJoypad();
  SnesHoldRepeat repeat = {0, 0};
  while (snes_rewind_is_open() && *running) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
      if (HandleDeviceEvent(&ev)) continue;
      if (ev.type == SDL_EVENT_KEY_DOWN) {
        keys.Event(ev);
      } else if (ev.type == SDL_EVENT_KEY_UP) {
        // The release also goes to the command bound to the key, which may have been down since
        // before the filmstrip opened. Presses are not passed on.
        keys.Event(ev);
        int cmd = FindCmdForSdlKey(ev.key.key, ev.key.mod);
        if (cmd) HandleCommand((uint32_t)cmd, false);
      } else if (ev.type == SDL_EVENT_QUIT) {
        *running = false;
      }
    }
    SnesRa_Idle();
    if (!*running) {
      snes_rewind_close();
      break;
    }
    OverlaySelftestPadTick(pumps);
    uint32_t now = (uint32_t)SDL_GetTicks();
    // Only bits that are new since the last pass: held 0x140 after 0x40 gives pressed 0x100.
    uint32_t held = keys.Word(), pressed = held & ~prev;
    prev = held;
    if (pressed & 0x40) snes_rewind_step(-1);
    if (pressed & 0x80) snes_rewind_step(1);
    // Commit wins when A and B go down in the same pass.
    if (pressed & 0x100) {
      snes_rewind_commit();
    } else if (pressed & 0x1) {
      snes_rewind_close();
    }
    // Exactly one of Left and Right held: again after 350 ms, then every 90
    // (the press itself stepped above).
    int dir = (held & 0xC0) == 0x40 ? -1 : (held & 0xC0) == 0x80 ? 1 : 0;
    // Called on every pass, also with dir 0, so that the repeat state follows releases. A pass
    // with a fresh direction press is left out, as that press has stepped already and would
    // otherwise step twice.
    if (snes_hold_repeat_step(&repeat, dir, (pressed & 0xC0) != 0, now) && !(pressed & 0xC0)) snes_rewind_step(dir);
    if (snes_rewind_is_open()) PresentFrozenWithOverlay();
    pumps++;
    SDL_Delay(8);
  }
  ModalEnd();
  host_report_breadcrumb("rewind filmstrip CLOSED after %u pumps - guest resuming", pumps);
  ModalAftermath();
  *generation = RtlStateGeneration();
}

// SETTINGS_SCRIPT / COMPANION_SCRIPT: every sixth pass (the third of each
// six) adds the button of the next letter; a comma after a letter is
// skipped.
struct PadScript {
  const char *text = nullptr;
  uint32_t pass = 0;
  // With "D,A" pass 2 returns 0x20 and pass 8 returns 0x100. The passes between return 0, which
  // lets each letter arrive as a separate press.
  uint32_t Next(bool companion) {
    uint32_t bits = 0;
    if (text && *text && pass % 6 == 2) {
      switch (*text) {
        case 'A': bits = 0x100; break;
        case 'B': bits = 0x1; break;
        case 'U': bits = 0x10; break;
        case 'D': bits = 0x20; break;
        case 'L': bits = 0x40; break;
        case 'R': bits = 0x80; break;
        // X, Q and E give buttons in the companion only. Elsewhere they use up their turn without
        // pressing anything, as unknown letters do.
        case 'X': bits = companion ? 0x200 : 0; break;
        case 'Q': bits = companion ? 0x400 : 0; break;
        case 'E': bits = companion ? 0x800 : 0; break;
        default: break;
      }
      text++;
      if (*text == ',') text++;
    }
    // Counted without a script too, and not reset between openings: static scripts go on where the
    // last loop left them.
    pass++;
    return bits;
  }
};

// Leaves the aftermath hook to its callers, unlike the browser and rewind loops. Changes take
// effect in the row callbacks at once; only the configuration file waits for the end.
static void RunSettingsMenuLoop(bool *running) {
  host_report_breadcrumb("settings menu OPEN - guest frozen");
  ModalBegin();
  static bool s_script_read;
  static PadScript s_script;
  if (!s_script_read) {
    s_script_read = true;
    s_script.text = HostGetenv("SETTINGS_SCRIPT");
  }
  ModalKeys keys{SettingsKeyBits};
  while (snes_settings_menu_is_open() && *running && !g_quit_requested) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
      if (HandleDeviceEvent(&ev)) continue;
      if (ev.type == SDL_EVENT_KEY_DOWN) {
        keys.Event(ev);
      } else if (ev.type == SDL_EVENT_KEY_UP) {
        keys.Event(ev);
        // Passed on so that a hotkey held when the menu opened gets its release.
        Hotkeys_HandleKeyEvent(&ev);
      } else if (ev.type == SDL_EVENT_QUIT) {
        *running = false;
      }
    }
    SnesRa_Idle();
    // Closing here lets the code below skip the present and the loop condition end the loop.
    if (!*running) snes_settings_menu_close();
    uint32_t input = keys.Word() | s_script.Next(false);
    snes_settings_menu_poll_nav(input, (uint32_t)SDL_GetTicks());
    if (snes_settings_menu_is_open()) PresentFrozenWithOverlay();
    SDL_Delay(8);
  }
  // A change is written once, at closing (no --config file means config.ini).
  if (snes_settings_menu_take_dirty()) WriteConfigFile(g_active_config_file);
  ModalEnd();
  host_report_breadcrumb("settings menu CLOSED");
}

// ---------------------------------------------------------------------------
// Self-test switches

static long SwitchFrame(const char *name) {
  const char *v = HostGetenv(name);
  return v ? strtol(v, NULL, 10) : -1;
}

static void Presents(int n) {
  for (int i = 0; i < n; i++) PresentFrozenWithOverlay();
}

// OVERLAY_SELFTEST_LOADAT and OVERLAY_SELFTEST: the save-state browser
// driven through its own input calls at a given frame.
static void OverlaySelfTests(uint32_t frame) {
  static bool s_read;
  // Frame to act at, or -1 for off; set back to -1 when the test fires, so each runs once.
  static long s_at = -1, s_load_at = -1;
  static bool s_save_only, s_save_load;
  if (!s_read) {
    s_read = true;
    s_at = SwitchFrame("OVERLAY_SELFTEST");
    s_load_at = SwitchFrame("OVERLAY_SELFTEST_LOADAT");
    const char *v = HostGetenv("OVERLAY_SELFTEST_SAVEONLY");
    s_save_only = v && strcmp(v, "0") != 0;
    v = HostGetenv("OVERLAY_SELFTEST_SAVELOAD");
    s_save_load = v && strcmp(v, "0") != 0;
  }
  uint32_t now = (uint32_t)SDL_GetTicks();
  // Compared with >= so that the test still runs if the exact frame number is not seen here.
  if (s_load_at >= 0 && (long)frame >= s_load_at) {
    printf("[overlay_selftest] loading the state saved earlier, at frame %ld\n", s_load_at);
    s_load_at = -1;
    // An empty word first, then 0x804 (R 0x800 and Select 0x4), so the gesture arrives as a fresh
    // press. The 0x100 that follows is A, which loads.
    snes_savestate_menu_poll_open(0);
    snes_savestate_menu_poll_open(0x804);
    snes_savestate_menu_poll_nav(0x100, now);
    snes_savestate_menu_poll_nav(0, now);
    snes_savestate_menu_close();
    ModalAftermath();
    printf("[overlay_selftest] load issued\n");
  }
  if (s_at >= 0 && (long)frame >= s_at) {
    printf("[overlay_selftest] opening save-state browser at frame %ld\n", s_at);
    s_at = -1;
    snes_savestate_menu_poll_open(0);
    snes_savestate_menu_poll_open(0x804);
    if (!snes_savestate_menu_is_open()) {
      printf("[overlay_selftest] FAILED: gesture did not open it\n");
      return;
    }
    // Sets the flag directly and not through ModalBegin: this test presents in a row without a
    // loop and leaves the sound and the release mask alone.
    g_overlay_modal = true;
    snes_savestate_menu_poll_nav(0, now);
    Presents(30);
    // Checked first, so it wins when both switches are set. 0x200 is X, the browser's save button.
    if (s_save_only) {
      printf("[overlay_selftest] pad X (save) only\n");
      snes_savestate_menu_poll_nav(0x200, now);
      snes_savestate_menu_poll_nav(0, now);
      PresentFrozenWithOverlay();
    } else if (s_save_load) {
      printf("[overlay_selftest] pad X (save)...\n");
      snes_savestate_menu_poll_nav(0x200, now);
      PresentFrozenWithOverlay();
      printf("[overlay_selftest] pad A (load)...\n");
      snes_savestate_menu_poll_nav(0x100, now);
      printf("[overlay_selftest] after load, menu is %s\n", snes_savestate_menu_is_open() ? "open" : "closed");
    }
    snes_savestate_menu_close();
    g_overlay_modal = false;
    printf("[overlay_selftest] pumped 30 present passes, closed: %s\n", snes_savestate_menu_is_open() ? "STILL OPEN" : "ok");
    ModalAftermath();
  }
}

// OVERLAY_SELFTEST_PAD: a virtual gamepad opens the browser (Select+R) and
// the rewind filmstrip (Select+R3, or ZL+Back) and closes each again.
static SDL_JoystickID s_pad_id;
static SDL_Joystick *s_pad;
static long s_pad_at = -1;
// The phase is 1 for the browser and 2 for rewind, 0 before either. The same values serve as bits
// in s_pad_opened, so 3 means both screens were seen open.
static int s_pad_phase, s_pad_opened;
static bool s_pad_failed, s_pad_zl, s_pad_commit, s_pad_reported;
// A value no early frame has, so that frame 0 counts as new.
static uint32_t s_pad_frame = UINT32_MAX;

// SDL's gamepad button numbers. The virtual pad's mask maps each joystick button to the gamepad
// button of the same number, so they serve both.
enum { kPadSouth = 0, kPadEast = 1, kPadBack = 4, kPadRightStick = 8, kPadR1 = 10, kPadDown = 12, kPadLeft = 13 };

static void PadSet(int button, bool down) {
  if (s_pad) SDL_SetJoystickVirtualButton(s_pad, button, down);
}

// The triggers' joystick axes span the whole range: the minimum is a trigger
// at rest, the maximum one pulled fully.
static void PadReleaseAll(void) {
  // Covers 0 to 14, all the buttons the pad is created with.
  for (int b = 0; b < 15; b++) PadSet(b, false);
  if (s_pad) {
    // Axes 4 and 5 are the left and right trigger in SDL's gamepad order.
    SDL_SetJoystickVirtualAxis(s_pad, 4, SDL_JOYSTICK_AXIS_MIN);
    SDL_SetJoystickVirtualAxis(s_pad, 5, SDL_JOYSTICK_AXIS_MIN);
  }
}

// Does nothing unless the switch names a frame. The pad is fully set up and at rest before
// Gamepad_SetSelfTestPad tells the gamepad code about it.
static void PadSelfTestAttach(void) {
  s_pad_at = SwitchFrame("OVERLAY_SELFTEST_PAD");
  if (s_pad_at < 0) return;
  const char *v = HostGetenv("OVERLAY_SELFTEST_ZL");
  s_pad_zl = v && strcmp(v, "1") == 0;
  v = HostGetenv("OVERLAY_SELFTEST_COMMIT");
  s_pad_commit = v && strcmp(v, "1") == 0;
  SDL_VirtualJoystickDesc d;
  SDL_INIT_INTERFACE(&d);
  d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  d.naxes = 6;
  d.nbuttons = 15;
  d.name = "zorvane self-test pad";
  d.button_mask = (1u << 15) - 1;  // buttons 0-14 are the gamepad buttons of the same number
  d.axis_mask = (1u << 6) - 1;
  s_pad_id = SDL_AttachVirtualJoystick(&d);
  s_pad = s_pad_id ? SDL_OpenJoystick(s_pad_id) : NULL;
  printf("[overlay_selftest_pad] virtual gamepad %s\n", s_pad ? "attached" : "FAILED to attach");
  if (!s_pad) {
    s_pad_failed = true;
    return;
  }
  PadReleaseAll();
  Gamepad_SetSelfTestPad(s_pad_id);
}

// Closes the handle before removing the device. The cleared pointer turns the other pad helpers,
// and a second call, into no-ops.
static void PadSelfTestDetach(void) {
  if (!s_pad) return;
  SDL_CloseJoystick(s_pad);
  SDL_DetachVirtualJoystick(s_pad_id);
  s_pad = NULL;
}

// The pad's timetable, relative to the chosen frame. With 100: frame 100 holds Select+R, frame 160
// the rewind gesture, and frame 220 prints the result. Other frames release everything, so a
// gesture lasts one frame unless its screen opens.
void HostOverlays_PassStart(uint32_t frame) {
  // Acts once for each new frame number; repeated passes on the same frame would otherwise press
  // or report again.
  if (s_pad_at < 0 || !s_pad || frame == s_pad_frame) return;
  s_pad_frame = frame;
  long f = (long)frame;
  if (f == s_pad_at) {
    printf("[overlay_selftest_pad] frame %u: holding Select+R on the pad\n", frame);
    s_pad_phase = 1;
    PadSet(kPadBack, true);
    PadSet(kPadR1, true);
  } else if (f == s_pad_at + 60) {
    s_pad_phase = 2;
    if (s_pad_zl) {
      printf("[overlay_selftest_pad] frame %u: holding ZL+Back on the pad\n", frame);
      SDL_SetJoystickVirtualAxis(s_pad, 4, SDL_JOYSTICK_AXIS_MAX);
    } else {
      printf("[overlay_selftest_pad] frame %u: holding Select+R3 on the pad\n", frame);
      PadSet(kPadRightStick, true);
    }
    PadSet(kPadBack, true);
  } else if (f == s_pad_at + 120 && !s_pad_reported) {
    s_pad_reported = true;
    if (!(s_pad_opened & 1)) printf("[overlay_selftest_pad] FAIL: %s never opened from the pad gesture\n", "the save-state browser");
    if (!(s_pad_opened & 2)) printf("[overlay_selftest_pad] FAIL: %s never opened from the pad gesture\n", "rewind");
    // Opening is not enough: a screen that had to be closed by force at pump 40 has set
    // s_pad_failed.
    bool ok = s_pad_opened == 3 && !s_pad_failed;
    printf("[overlay_selftest_pad] %s\n", ok ? "ok: browser and rewind both opened and closed from the pad" : "FAIL");
  } else {
    PadReleaseAll();
  }
}

// Plays the pad inside an open browser or filmstrip: let go of the gesture, tap one direction,
// then press the closing button. The gaps in pumps give the loop time to see each change.
void OverlaySelftestPadTick(uint32_t pump) {
  if (!s_pad || s_pad_phase == 0) return;
  switch (pump) {
    case 0:
      // Only the screen of this phase counts.
      if (s_pad_phase == 1 ? snes_savestate_menu_is_open() : snes_rewind_is_open()) s_pad_opened |= s_pad_phase;
      break;
    case 2: PadReleaseAll(); break;
    case 6: PadSet(s_pad_phase == 1 ? kPadDown : kPadLeft, true); break;
    case 9: PadSet(s_pad_phase == 1 ? kPadDown : kPadLeft, false); break;
    case 14:
      // The gamepad map puts the joypad's B (back) on the south button and
      // A (select, commit) on the east one.
      PadSet(s_pad_phase == 2 && s_pad_commit ? kPadEast : kPadSouth, true);
      break;
    // Still being called at pump 40 means the closing press had no effect. The screen is closed
    // directly, so the loop ends and the run can go on.
    case 40:
      printf("[overlay_selftest_pad] FAIL: %s did not close from the pad within 40 pumps\n",
             s_pad_phase == 1 ? "save-state browser" : "rewind");
      s_pad_failed = true;
      if (s_pad_phase == 1)
        snes_savestate_menu_close();
      else
        snes_rewind_close();
      break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Main-loop steps

static void RunPromptLoop(bool *running);
static void RunCompanionLoop(bool *running);

// Returns true when a modal screen ran in this pass, false when the caller may go on as usual. The
// companion is looked at before a pending prompt.
bool HostOverlays_ScreensBeforeReset(uint32_t frame, bool *running) {
  static bool s_read;
  static long s_settings_at = -1, s_companion_at = -1;
  if (!s_read) {
    s_read = true;
    s_settings_at = SwitchFrame("SETTINGS_OPEN_AT");
    s_companion_at = SwitchFrame("COMPANION_OPEN_AT");
  }
  if (s_settings_at >= 0 && (long)frame >= s_settings_at) {
    s_settings_at = -1;
    // Raises the flag the hotkey uses, so the test takes the ordinary path;
    // HostOverlays_SettingsStep consumes it.
    g_settings_menu_hotkey = true;
  }
  if (s_companion_at >= 0 && (long)frame >= s_companion_at) {
    s_companion_at = -1;
    g_companion_hotkey = true;
  }
  if (g_companion_hotkey) {
    // Cleared before the game is asked, so a refused request is dropped and not repeated each
    // pass.
    g_companion_hotkey = false;
    if (g_game->companion_open && g_game->companion_open()) {
      RunCompanionLoop(running);
      ModalAftermath();
      // The settings menu may have been opened while the companion was up. It gets its own loop
      // now, with its own aftermath, before the game runs again.
      if (snes_settings_menu_is_open()) {
        RunSettingsMenuLoop(running);
        ModalAftermath();
      }
      return true;
    }
  }
  if (g_prompt.pending) {
    RunPromptLoop(running);
    return true;
  }
  return false;
}

// Also covers a menu that something else has already opened. Returns false if the menu does not
// open, so the pass continues normally.
bool HostOverlays_SettingsStep(bool *running) {
  if (!g_settings_menu_hotkey && !snes_settings_menu_is_open()) return false;
  g_settings_menu_hotkey = false;
  snes_settings_menu_open();
  if (!snes_settings_menu_is_open()) return false;
  RunSettingsMenuLoop(running);
  ModalAftermath();
  return true;
}

static uint32_t s_gesture_prev_held;

// Takes the held joypad word, runs a requested rewind or browser screen, and returns the word the
// game may see. *generation is written only when the filmstrip has run.
uint32_t HostOverlays_BeforeFrame(uint32_t held, uint32_t frame, bool *running, uint64_t *generation) {
  OverlaySelfTests(frame);
  uint32_t filtered = snes_savestate_menu_filter_guest_input(held);
  // Keeps only the hidden bits still held. With A (0x100) hidden, held 0x101 gives the game 0x1;
  // once A is released the mask is 0 and the next press of A gets through.
  g_overlay_release_mask &= filtered;
  uint32_t guest = filtered & ~g_overlay_release_mask;
  // The rewind gesture counts on the pass where it becomes held.
  bool gesture = s_gesture_on && s_gesture_joypad && (held & s_gesture_joypad) == s_gesture_joypad &&
                 (g_gamepad[0].held & s_gesture_pad) == s_gesture_pad;
  // Without this edge test a gesture still held after the filmstrip closes would open it again at
  // once.
  bool gesture_new = gesture && !s_gesture_prev_held;
  s_gesture_prev_held = gesture;
  bool rewound = false;
  if ((g_rewind_hotkey || gesture_new) && !snes_rewind_is_open() && !snes_savestate_menu_is_open() &&
      snes_rewind_open()) {
    g_rewind_hotkey = false;
    RunRewindLoop(running, generation);
    rewound = true;
  }
  if (!rewound) {
    // Dropped even when the filmstrip could not be opened, so the request does not linger and fire
    // later.
    g_rewind_hotkey = false;
    snes_savestate_menu_poll_open(guest);
    if (g_savestate_menu_hotkey) {
      g_savestate_menu_hotkey = false;
      if (!snes_savestate_menu_is_open()) {
        // The hotkey replays the pad gesture, Select+R after an empty word, so both ways of
        // opening share one path.
        snes_savestate_menu_poll_open(0);
        snes_savestate_menu_poll_open(0x804);
      }
    }
    if (snes_savestate_menu_is_open()) RunSaveStateLoop(running);
  }
  // Filtered a second time because a screen may have run above: ModalEnd has then put new bits
  // into the release mask, and the word computed earlier would leak the closing press to the game.
  guest = snes_savestate_menu_filter_guest_input(guest) & ~g_overlay_release_mask;
  return guest;
}

// Runs after an emulated frame and gives the browser and the rewind module the picture just
// produced; rewind receives it before it is told that the frame is complete.
void HostOverlays_AfterFrame(const uint32_t *pixels, int width, int height) {
  snes_savestate_menu_note_frame(pixels, width, height);
  snes_rewind_note_framebuffer(pixels, width, height);
  snes_rewind_note_frame();
  SnesRa_Frame();
}

// ---------------------------------------------------------------------------
// Prompt

static void RunPromptLoop(bool *running) {
  // Cleared at the start, so a new question raised by the answered callback stays pending and is
  // shown later.
  g_prompt.pending = 0;
  host_report_breadcrumb("prompt OPEN: %s", g_prompt.question);
  ModalBegin();
  g_prompt.active = 1;
  g_prompt.selection = 0;
  // -1 while undecided, 1 for yes, 0 for no.
  int result = -1;
  static bool s_read;
  static const char *s_answer;
  if (!s_read) {
    s_read = true;
    s_answer = HostGetenv("PROMPT_ANSWER");
  }
  ModalKeys keys{PromptKeyBits};
  // A button held when the question appears must be released and pressed again before it can
  // answer.
  uint32_t prev = HeldJoypad();
  while (result < 0 && *running && !g_quit_requested) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
      if (HandleDeviceEvent(&ev)) continue;
      if (ev.type == SDL_EVENT_KEY_DOWN) {
        keys.Event(ev);
      } else if (ev.type == SDL_EVENT_KEY_UP) {
        keys.Event(ev);
        int cmd = FindCmdForSdlKey(ev.key.key, ev.key.mod);
        if (cmd) HandleCommand((uint32_t)cmd, false);
      } else if (ev.type == SDL_EVENT_QUIT) {
        *running = false;
      }
    }
    uint32_t held = keys.Word(), pressed = held & ~prev;
    prev = held;
    if (result < 0) {
      // With two answers Up and Down do the same thing, and both pressed in one pass still move
      // once.
      if (pressed & 0x30) g_prompt.selection ^= 1;
      // A takes the selected answer and B means no. A PROMPT_ANSWER text is used only when neither
      // was pressed; "yes" means yes and any other text no.
      if (pressed & 0x100)
        result = g_prompt.selection == 0;
      else if (pressed & 0x1)
        result = 0;
      else if (s_answer)
        result = strcmp(s_answer, "yes") == 0;
    }
    PresentFrozenWithOverlay();
    SDL_Delay(8);
  }
  // Cleared before the callback, so that nothing presented from there on still shows this
  // question.
  g_prompt.active = 0;
  ModalEnd();
  host_report_breadcrumb("prompt CLOSED: %s", result == 1 ? "yes" : "no");
  // Leaving through quit keeps result at -1, which is reported as no; the callback thus hears 0 or
  // 1 for every prompt.
  if (g_prompt.answered) g_prompt.answered(result == 1 ? 1 : 0);
  ModalAftermath();
}

// ---------------------------------------------------------------------------
// Pointer mapping

int HostMapPointer(int out_w, int out_h, int win_w, int win_h, int draw_w, int draw_h, const int panel[4],
                   bool ignore_aspect, int display_aspect, int square_pixels, float wx, float wy, int *x, int *y) {
  // Rejects empty sizes first, as several are divisors below. A 0 result leaves *x and *y
  // unwritten.
  if (out_w <= 0 || out_h <= 0 || win_w <= 0 || win_h <= 0 || draw_w <= 0 || draw_h <= 0 || panel[2] <= 0 ||
      panel[3] <= 0)
    return 0;
  // Window coordinates to output pixels, which differ on high-density displays: with a 1024-wide
  // window and 2048 output pixels, 100 becomes 200.
  double ox = (double)wx * out_w / win_w, oy = (double)wy * out_h / win_h;
  int rect[4];
  PresentComputeRect(draw_w, draw_h, out_w, out_h, ignore_aspect, display_aspect, square_pixels, rect);
  if (rect[2] <= 0 || rect[3] <= 0) return 0;
  // Undoes the scaling of the shown picture. If a 512-wide picture is shown 1024 wide from x 160,
  // output x 672 gives (672 - 160) * 512 / 1024 = 256.
  double dx = (ox - rect[0]) * draw_w / rect[2], dy = (oy - rect[1]) * draw_h / rect[3];
  // Tested before the cast, because int truncates toward zero and -0.5 would pass as pixel 0.
  if (dx < 0 || dy < 0) return 0;
  int px = (int)dx - panel[0], py = (int)dy - panel[1];
  if (px < 0 || py < 0 || px >= panel[2] || py >= panel[3]) return 0;
  *x = px;
  *y = py;
  return 1;
}

// The renderer's output size comes first, the window's pixel size stands in when that is missing
// or empty. True only if all four sizes are positive, so callers can divide by them.
static bool OutputAndWindow(int *ow, int *oh, int *ww, int *wh) {
  *ow = *oh = *ww = *wh = 0;
  if (g_renderer_funcs.GetOutputSize) g_renderer_funcs.GetOutputSize(ow, oh);
  if (g_window) SDL_GetWindowSize(g_window, ww, wh);
  if ((*ow <= 0 || *oh <= 0) && g_window) SDL_GetWindowSizeInPixels(g_window, ow, oh);
  return *ow > 0 && *oh > 0 && *ww > 0 && *wh > 0;
}

// Maps onto the panel of the last frozen present. Before the first one the recorded sizes are zero
// and HostMapPointer returns 0.
int PointerToPanel(int *x, int *y, float wx, float wy) {
  int ow, oh, ww, wh;
  if (!OutputAndWindow(&ow, &oh, &ww, &wh)) return 0;
  return HostMapPointer(ow, oh, ww, wh, s_draw_w, s_draw_h, s_panel_rect, g_config.ignore_aspect_ratio,
                        g_config.display_aspect, 0, wx, wy, x, y);
}

// ---------------------------------------------------------------------------
// Live companion panel beside the running game

static struct {
  bool shown;
  int buf_w, buf_h;  // the presented buffer
  int rotation;      // 0, +1 a quarter turn clockwise (FLIP GRIP), -1 the other way
  int lay_w, lay_h;  // the layout before turning
  // Each is x, y, width, height in the layout before turning.
  int game[4], panel[4];
  // The game's own pixels, not a copy, taken again at each layout; rows are read as packed,
  // panel[2] pixels each.
  const uint32_t *pixels;
} s_live;

int HostOverlays_LiveLayout(int gw, int gh, int *tw, int *th) {
  // Cleared first, so that every refusal below also switches off composing and input for the
  // panel.
  s_live.shown = false;
  const uint32_t *px = NULL;
  int pw = 0, ph = 0;
  int mode = g_config.companion_layout;
  if (mode < 1 || mode > 3 || !g_game->companion_live || !g_game->companion_live(&px, &pw, &ph) || !px || pw < 1 ||
      pw > 800 || ph < 1 || ph > 240)
    return 0;
  s_live.pixels = px;
  // A 256 x 224 game with a 320 x 240 panel gives a 576 x 240 layout: the game at (0, 8), the
  // panel at (256, 0).
  if (mode == 1) {  // side by side
    s_live.lay_w = gw + pw;
    s_live.lay_h = gh > ph ? gh : ph;
    int g[4] = {0, (s_live.lay_h - gh) / 2, gw, gh}, p[4] = {gw, (s_live.lay_h - ph) / 2, pw, ph};
    memcpy(s_live.game, g, sizeof(g));
    memcpy(s_live.panel, p, sizeof(p));
    s_live.rotation = 0;
    g_present_square_pixels = 1;
  } else {  // the game above the panel, the whole turned a quarter
    // The same sizes stacked give 320 x 464: the game at (32, 0), the panel at (0, 224). After the
    // turn the buffer is 464 x 320.
    s_live.lay_w = gw > pw ? gw : pw;
    s_live.lay_h = gh + ph;
    int g[4] = {(s_live.lay_w - gw) / 2, 0, gw, gh}, p[4] = {(s_live.lay_w - pw) / 2, gh, pw, ph};
    memcpy(s_live.game, g, sizeof(g));
    memcpy(s_live.panel, p, sizeof(p));
    s_live.rotation = mode == 2 ? 1 : -1;
    // Must match the square value PointerToLive computes, or clicks would be mapped with another
    // rectangle than the one shown.
    g_present_square_pixels = 2;
  }
  s_live.buf_w = s_live.rotation ? s_live.lay_h : s_live.lay_w;
  s_live.buf_h = s_live.rotation ? s_live.lay_w : s_live.lay_h;
  s_live.shown = true;
  *tw = s_live.buf_w;
  *th = s_live.buf_h;
  return 1;
}

// The layout pixel shown at a buffer pixel.
static inline void BufferToLayout(int bx, int by, int *lx, int *ly) {
  // In a 320 x 464 layout turned clockwise, buffer pixel (463, 0) gives layout (0, 0): the top
  // left corner appears at the top right. Turned the other way it appears at the bottom left,
  // buffer (0, 319).
  if (s_live.rotation > 0) {
    *lx = by;
    *ly = s_live.lay_h - 1 - bx;
  } else if (s_live.rotation < 0) {
    *lx = s_live.lay_w - 1 - by;
    *ly = bx;
  } else {
    *lx = bx;
    *ly = by;
  }
}

// The right and bottom edges are exclusive, so two rectangles that touch do not share a pixel.
static inline bool Inside(const int r[4], int x, int y) {
  return x >= r[0] && y >= r[1] && x < r[0] + r[2] && y < r[1] + r[3];
}

void HostOverlays_ComposeLive(uint32_t *target, int pitch, const uint32_t *game, int game_pitch, int gw, int gh) {
  if (!s_live.shown || !target) return;
  (void)gw;
  (void)gh;
  // Goes over the buffer and looks up the source of each pixel, not the reverse, so every pixel is
  // written once and the space beside the smaller picture becomes black. Both pitches are in
  // bytes.
  for (int by = 0; by < s_live.buf_h; by++) {
    uint32_t *row = (uint32_t *)((uint8_t *)target + (size_t)by * pitch);
    for (int bx = 0; bx < s_live.buf_w; bx++) {
      int lx, ly;
      BufferToLayout(bx, by, &lx, &ly);
      uint32_t c = 0xFF000000u;
      if (Inside(s_live.game, lx, ly))
        c = ((const uint32_t *)((const uint8_t *)game + (size_t)(ly - s_live.game[1]) * game_pitch))[lx - s_live.game[0]];
      else if (Inside(s_live.panel, lx, ly))
        c = s_live.pixels[(size_t)(ly - s_live.panel[1]) * s_live.panel[2] + (lx - s_live.panel[0])] | 0xFF000000u;
      row[bx] = c;
    }
  }
}

// Follows the drawing backwards: window, output, turned buffer, layout, panel. A point on the
// game's part or on the border returns 0 and leaves *x and *y unwritten.
int PointerToLive(int *x, int *y, float wx, float wy) {
  if (!s_live.shown) return 0;
  int ow, oh, ww, wh;
  if (!OutputAndWindow(&ow, &oh, &ww, &wh)) return 0;
  int rect[4];
  int square = s_live.rotation ? 2 : 1;
  PresentComputeRect(s_live.buf_w, s_live.buf_h, ow, oh, false, 0, square, rect);
  if (rect[2] <= 0 || rect[3] <= 0) return 0;
  double ox = (double)wx * ow / ww, oy = (double)wy * oh / wh;
  double bxf = (ox - rect[0]) * s_live.buf_w / rect[2], byf = (oy - rect[1]) * s_live.buf_h / rect[3];
  // The lower bound is tested on the fractions, before the casts truncate; the upper bound keeps
  // the point within the buffer.
  if (bxf < 0 || byf < 0 || bxf >= s_live.buf_w || byf >= s_live.buf_h) return 0;
  int lx, ly;
  BufferToLayout((int)bxf, (int)byf, &lx, &ly);
  if (!Inside(s_live.panel, lx, ly)) return 0;
  *x = lx - s_live.panel[0];
  *y = ly - s_live.panel[1];
  return 1;
}

// A window point on the live panel in the companion's 512 x 448 units, the
// scale of the modal picture: the game takes every pointer in those units.
static int LivePointer(int *x, int *y, float wx, float wy) {
  int lx, ly;
  // Scales panel pixels to the common units: on a 320-wide panel x 160 becomes 160 * 512 / 320 =
  // 256. As lx is below the panel width, the result stays below 512.
  if (!PointerToLive(&lx, &ly, wx, wy)) return 0;
  *x = lx * 512 / s_live.panel[2];
  *y = ly * 448 / s_live.panel[3];
  return 1;
}

// Main-loop events for the live panel: clicks and touches on it.
void HostOverlays_MainEvent(const SDL_Event *ev) {
  if (!s_live.shown || !g_game->companion_pointer) return;
  int x, y;
  switch (ev->type) {
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
      // SDL also reports touches as mouse events under this id. They are skipped because the
      // finger cases handle the touch itself.
      if (ev->button.which != SDL_TOUCH_MOUSEID && LivePointer(&x, &y, ev->button.x, ev->button.y))
        g_game->companion_pointer(x, y, 1);
      break;
    case SDL_EVENT_MOUSE_BUTTON_UP:
      if (ev->button.which != SDL_TOUCH_MOUSEID) {
        // A release is passed on even off the panel, as -1, -1, so the game does not keep a press
        // that ended elsewhere.
        if (!LivePointer(&x, &y, ev->button.x, ev->button.y)) x = y = -1;
        g_game->companion_pointer(x, y, 0);
      }
      break;
    case SDL_EVENT_FINGER_DOWN:
    case SDL_EVENT_FINGER_UP: {
      int ww = 0, wh = 0;
      if (g_window) SDL_GetWindowSize(g_window, &ww, &wh);
      // Finger positions run from 0 to 1 across the window, hence the scaling to window
      // coordinates.
      bool on = LivePointer(&x, &y, ev->tfinger.x * ww, ev->tfinger.y * wh);
      if (ev->type == SDL_EVENT_FINGER_DOWN && on) g_game->companion_pointer(x, y, 1);
      if (ev->type == SDL_EVENT_FINGER_UP) g_game->companion_pointer(on ? x : -1, on ? y : -1, 0);
      break;
    }
    default: break;
  }
}

// Pad 1's right stick (and its click) steer the live panel.
void HostOverlays_LiveNav(void) {
  if (!s_live.shown || !g_game->companion_nav) return;
  static bool s_click_down, s_click_used;
  const GamepadSlot &p = g_gamepad[0];
  uint32_t bits = 0;
  int64_t rx = p.right_x, ry = p.right_y;
  // 256000000 is 16000 squared: comparing squares tests the deflection in both directions at once.
  // The larger axis alone decides, so a diagonal gives one direction.
  if (rx * rx >= 256000000 || ry * ry >= 256000000) {
    if (rx * rx >= ry * ry)
      bits = rx > 0 ? 0x80 : 0x40;
    else
      bits = ry > 0 ? 0x20 : 0x10;
  }
  bool click = (p.held >> 8) & 1, l2 = (p.held >> kPadLeftTrigger) & 1;
  // While the stick is clicked, and the left trigger is not held, moving either stick sideways
  // sends 0x400 or 0x800 in place of a direction.
  if (click && !l2) {
    bits = 0;
    int64_t lx = p.left_x;
    if (rx * rx >= 256000000 || lx * lx >= 256000000) {
      int64_t x = rx * rx >= lx * lx ? rx : lx;
      bits = x > 0 ? 0x800 : 0x400;
      // Remembers that this click served as a modifier, so that its release does not count as A.
      s_click_used = true;
    }
  } else if (s_click_down && !click) {
    // A plain click acts on release, as one pass of A (0x100), because only then is it known that
    // no sideways move came with it.
    if (!s_click_used) bits |= 0x100;
    s_click_used = false;
  }
  s_click_down = click && !l2;
  // Called with 0 as well, so the game sees the moment a button is let go.
  g_game->companion_nav(bits, (uint32_t)SDL_GetTicks());
}

// ---------------------------------------------------------------------------
// Companion screen

static void RunCompanionLoop(bool *running) {
  host_report_breadcrumb("companion OPEN - guest frozen");
  s_companion_open = true;
  ModalBegin();
  static bool s_read;
  static PadScript s_script;
  if (!s_read) {
    s_read = true;
    s_script.text = HostGetenv("COMPANION_SCRIPT");
  }
  // Set by a press on the panel: motion is passed on only then, so moving the mouse without a
  // press, or after one made outside, sends nothing.
  bool drag = false;
  while (s_companion_open && *running && !g_quit_requested) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
      if (HandleDeviceEvent(&ev)) continue;
      int x, y;
      switch (ev.type) {
        case SDL_EVENT_QUIT: *running = false; break;
        case SDL_EVENT_KEY_DOWN:
          if (g_game->companion_key) g_game->companion_key((int32_t)ev.key.key, ev.key.repeat, (int)ev.type);
          break;
        case SDL_EVENT_KEY_UP: Hotkeys_HandleKeyEvent(&ev); break;
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
          // The finger cases below report the same touch, so SDL's mouse copy of it would arrive
          // twice.
          if (ev.button.which == SDL_TOUCH_MOUSEID) break;
          if (PointerToPanel(&x, &y, ev.button.x, ev.button.y)) {
            drag = true;
            if (g_game->companion_pointer) g_game->companion_pointer(x, y, 1);
          }
          break;
        case SDL_EVENT_MOUSE_MOTION:
          if (ev.motion.which == SDL_TOUCH_MOUSEID || !drag) break;
          if (PointerToPanel(&x, &y, ev.motion.x, ev.motion.y) && g_game->companion_pointer)
            g_game->companion_pointer(x, y, 1);
          break;
        case SDL_EVENT_MOUSE_BUTTON_UP:
          if (ev.button.which == SDL_TOUCH_MOUSEID) break;
          // A release is reported wherever it happens.
          if (!PointerToPanel(&x, &y, ev.button.x, ev.button.y)) x = y = -1;
          // Ended wherever the button comes up, also off the panel, so that a drag cannot continue
          // without a button.
          drag = false;
          if (g_game->companion_pointer) g_game->companion_pointer(x, y, 0);
          break;
        case SDL_EVENT_FINGER_DOWN:
        case SDL_EVENT_FINGER_MOTION:
        case SDL_EVENT_FINGER_UP: {
          int ww = 0, wh = 0;
          if (g_window) SDL_GetWindowSize(g_window, &ww, &wh);
          // Uses the panel geometry of the last present. Finger motion needs no drag flag, since a
          // finger that moves is already touching.
          bool on = PointerToPanel(&x, &y, ev.tfinger.x * ww, ev.tfinger.y * wh);
          if (!g_game->companion_pointer) break;
          if (ev.type == SDL_EVENT_FINGER_UP)
            g_game->companion_pointer(on ? x : -1, on ? y : -1, 0);
          else if (on)
            g_game->companion_pointer(x, y, 1);
          break;
        }
        default: break;
      }
    }
    SnesRa_Idle();
    // Player 1's twelve buttons only: the companion hooks know no second pad.
    uint32_t input = (HeldJoypad() & 0xFFFu) | s_script.Next(true);
    if (g_game->companion_nav) g_game->companion_nav(input, (uint32_t)SDL_GetTicks());
    const uint32_t *px = NULL;
    int w = 0, h = 0;
    // Having no picture is how the game closes the screen. It is asked after companion_nav, so a
    // close caused by this pass's input ends the loop before another present.
    if (!g_game->companion_image || !g_game->companion_image(&px, &w, &h)) {
      s_companion_open = false;
      break;
    }
    PresentFrozenWithOverlay();
    SDL_Delay(8);
  }
  // Needed for the ways out through quit, where the flag is still set; otherwise a later frozen
  // present could show the companion again.
  s_companion_open = false;
  ModalEnd();
  host_report_breadcrumb("companion CLOSED");
}
