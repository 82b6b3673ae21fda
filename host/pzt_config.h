// config.ini: the host's settings record, the INI reader with includes and a
// local override file, the keyboard and gamepad command maps, and the
// in-place rewrite of the settings the host manages.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct HostConfig {
  int32_t window_width;   // WindowSize, first number; 0 = automatic
  int32_t window_height;  // WindowSize, second number; 0 = automatic
  uint8_t new_renderer;
  uint8_t ignore_aspect_ratio;
  uint8_t display_aspect;  // 0 4:3, 1 8:7, 2 1:1
  uint8_t fullscreen;      // 0 windowed, 1 desktop, 2 mode change
  uint8_t window_scale;
  uint8_t enable_audio;
  uint8_t linear_filtering;
  uint8_t output_method;  // 0 SDL, 1 SDL-Software, 2 OpenGL
  uint16_t audio_freq;
  uint8_t audio_channels;
  uint16_t audio_samples;
  uint8_t autosave;
  uint8_t no_sprite_limits;
  uint8_t enhanced_mode7;
  uint8_t opengl_es;
  uint8_t no_default_pad_hotkeys;
  uint8_t achievements_enabled;
  int32_t companion_layout;  // 0 normal, 1 dual, 2 flip, 3 flip_r
  uint8_t widescreen;
  uint8_t display_perf_title;
  uint8_t disable_frame_delay;
  uint8_t skip_launcher;
  char player_name[64];
  char rewind_gesture[64];
  uint8_t frame_blend;
  uint8_t vsync;
  int32_t run_ahead;
  uint8_t frame_skip;
  char renderer[32];
  int32_t volume;
  uint8_t enable_snes9x_oracle;
  char *config_text;   // text of the most recently read file (freed by ConfigResetAll)
  const char *shader;  // preset path or NULL
  uint8_t enable_gamepad1;
  uint8_t enable_gamepad2;
  int32_t source_p1;
  int32_t source_p2;
  int32_t gamepad_deadzone;  // stick units 0..32767
  uint8_t key_map_flags;     // bit 0: P1 keyboard controls, bit 1: P2
};

extern HostConfig g_config;

// Command numbers that rules in this module depend on.
enum {
  kCmd_Controls = 1,
  kCmd_ControlsP2 = 13,
  kCmd_Load = 25,
  kCmd_Save = 45,
  kCmd_VolumeUp = 75,
  kCmd_VolumeDown = 76,
  kCmd_SaveStateMenu = 77,
  kCmd_Rewind = 78,
  kCmd_Count = 82,
};

struct KeyNameId {
  const char *name;
  uint16_t first;
  uint16_t count;
};
extern const KeyNameId kKeyNameId[22];

// Key value of the key map: low 9 bits of the SDL key code, bit 9 for
// scancode-derived keys, then Alt, Shift, Ctrl.
enum { kKeyMod_Alt = 0x400, kKeyMod_Shift = 0x800, kKeyMod_Ctrl = 0x1000 };
uint16_t ConfigKeyValue(uint32_t sdl_key);

void ParseConfigFile(const char *path);
// One file (depth 0 starts a new walk through its !include lines): 1 read,
// 0 cannot be read, -1 not read (already read in this walk, or past the
// walk's limits on files and bytes; a warning says which).
int ParseOneConfigFile(const char *path, int depth);
void ConfigUseStateMenuDefaults(void);
int ConfigKeyMapMigrated(void);
int ConfigDeadzoneMigrated(void);
int FindCmdForSdlKey(uint32_t key, uint16_t mod);
int FindCmdForGamepadButton(int slot, uint32_t held_mask);
void ConfigReloadKeyMap(const char *path);
// Returns 1 when the file was rewritten, 0 when the rewrite was skipped
// (unreadable file) or failed.
int WriteConfigFile(const char *path);
// Back to the state of a fresh process: zero record, empty maps, defaults
// not yet applied. Lets one process read independent configurations.
void ConfigResetAll(void);

extern const char kDefaultConfigIniContent[];
const char *DefaultConfigIni(void);
void WriteDefaultConfigIni(const char *path);
// The text written when config.ini is missing: the game's own text when set,
// else the state-menu variant or the built-in default.
void ConfigSetCustomDefaultIni(const char *text);
const char *ConfigGeneratedIniText(void);

// Whether a [KeyMap] / [GamepadMap] name was given (index into kKeyNameId).
int ConfigHasKeyName(int row);
int ConfigHasPadKeyName(int row);
int ConfigAssignedJoypadControls(void);
