// Start-up, main loop and shutdown of the desktop host.
//
// Start-up reads the command line and the configuration, resolves the ROM
// (through the launcher, or without it), brings up SDL, the machine, the
// window, the presenter and the audio stream, then runs one loop on the main
// thread: events, pacing against the frame clock, at most one emulated frame
// per pass, and its presentation. Shutdown writes the autosave slot, the
// configuration (when the volume changed) and the battery RAM, then closes
// everything in reverse order.
#include "host/host_main.h"

#define SDL_MAIN_HANDLED
#include <SDL3/SDL.h>
#include <SDL3/SDL_main.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "coproc/coproc.h"
#include "enhance/hdfx.h"
#include "enhance/hdpack.h"
#include "host/host_audio.h"
#include "host/host_clock.h"
#include "host/frame_dump.h"
#include "host/host_crash.h"
#include "host/hires_present.h"
#include "host/host_logs.h"
#include "host/host_profile.h"
#include "host/host_script.h"
#include "host/host_paths.h"
#include "host/host_startup.h"
#include "host/launcher.h"
#include "host/opengl.h"
#include "host/present_filter.h"
#include "host/pzt_config.h"
#include "host/sdl_renderer.h"
#include "host/host_overlays.h"
#include "host/snes_osd.h"
#include "host/snes_ra.h"
#include "host/util.h"
#include "host/widescreen.h"
#include "launcher/codegen_host.h"
#include "launcher/launcher_profile.h"
#include "launcher_ui/launcher_entry.h"
#include "machine/audio_lock.h"
#include "machine/cart.h"
#include "machine/msu1.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "mods/mod_provider.h"
#include "mods/mod_runtime.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_audio.h"
#include "host/crc32.h"
#include "runtime/common_rtl_state.h"
#include "runtime/cpu_state.h"
#include "runtime/host_report.h"
#include "runtime/snes_runahead.h"

#include "host/gamepad.h"
#include "host/hotkeys.h"
#include "host/keybinds.h"

double g_simulation_hz = 60.098811862;
int32_t g_snes_width = 256, g_snes_height = 224;
const char *g_active_config_file;
char g_rom_path_for_ra[1024];
uint32_t g_present_frame;
double g_present_alpha = 1.0;
bool g_reset_clock;
bool g_quit_requested;
bool g_reset_request;
uint32_t g_overlay_release_mask;
ZoveveFrameBlend *g_blend;

static int g_mods_ready;  // 1 when the mod runtime initialised
static char g_mods_unavailable[320];  // why not, for the launcher's Mods view
static char s_rom_path[1024];
static uint8_t s_rom_sha[32];
static uint32_t s_rom_crc;
static bool s_identity_valid;
static SnesHostClock s_clock;
static int s_blend_frames;
static uint32_t s_render_flags;
static uint32_t *s_frame_pixels;  // the PPU's frame: up to 800 x 240
static int s_last_dw, s_last_dh;
static uint32_t s_gesture_joypad, s_gesture_raw;
static bool s_gesture_on;

// ---------------------------------------------------------------------------
// Frame set-up and presentation

// After a modal screen, a state load or a reset: the frame blender and the
// frame clock start again. The game's on_reset hook is not run here: a
// state load has just restored where the game's code resumes.
static void ModalAftermath(void) {
  zoveve_frame_blend_reset(g_blend);
  s_blend_frames = 0;
  g_reset_clock = true;
}

// A game reset keeps the battery RAM; the game's on_reset hook then makes
// its next frame start from the reset vector.
static void ResetGame(void) {
  RtlReset(1);
  if (g_game->on_reset) g_game->on_reset();
}

// The four-times target and the HD emissive rows, allocated once, on the
// first frame that asks for them; without them the picture stays at 1x.
static uint32_t *s_hires_pixels, *s_hd_emissive;
static bool HiresBuffers(void) {
  static bool s_tried;
  if (!s_tried) {
    s_tried = true;
    s_hires_pixels = (uint32_t *)malloc(kHiresPixels * sizeof(uint32_t));
    s_hd_emissive = s_hires_pixels ? (uint32_t *)malloc(kHiresPixels * sizeof(uint32_t)) : NULL;
    if (!s_hires_pixels || !s_hd_emissive) {
      free(s_hires_pixels);
      free(s_hd_emissive);
      s_hires_pixels = s_hd_emissive = NULL;
      fprintf(stderr, "[video] hi-res mode 7 is off: its 12 MB buffers cannot be allocated\n");
    } else {
      memset(s_hd_emissive, 0, kHiresPixels * sizeof(uint32_t));
    }
  }
  return s_hires_pixels != NULL;
}

void PreparePpuFrame(void) {
  int dw = 0, dh = 0;
  if (g_renderer_funcs.GetOutputSize) g_renderer_funcs.GetOutputSize(&dw, &dh);
  if ((dw <= 0 || dh <= 0) && g_window) SDL_GetWindowSizeInPixels(g_window, &dw, &dh);
  if (dw <= 0 || dh <= 0) {
    dw = s_last_dw;
    dh = s_last_dh;
  } else {
    s_last_dw = dw;
    s_last_dh = dh;
  }
  int w = g_game->frame_width >= 1 ? g_game->frame_width : 256;
  int h = g_game->frame_height >= 1 ? g_game->frame_height : 224;
  if (g_game->prepare_frame) g_game->prepare_frame(dw, dh, &w, &h);
  // 1-800 columns; with widescreen at least 256, so the extra width is never negative.
  w = PpuAcceptFrameWidth(w, g_game->widescreen != 0);
  if (h < 1 || h > 240) h = 224;
  g_snes_width = w;
  g_snes_height = h;
  int extra = g_game->widescreen ? (w - 256) / 2 : 0;
  if (extra < 0) extra = 0;
  uint32_t flags = (s_render_flags & kPpuRenderNew) | (g_config.no_sprite_limits ? kPpuRenderNoSpriteLimit : 0);
  if (extra > 0) flags |= kPpuRenderNew;
  if (!g_ppu) return;
  // The HD packs' tile pass belongs to the line-buffer renderer.
  if (g_ppu->hdLookup) flags |= kPpuRenderNew;
  // Four-times mode 7 and HD output; the emissive rows only while the glow
  // wants them.
  if (g_game->widescreen && g_config.enhanced_mode7 && HiresBuffers()) {
    flags |= kPpuRenderHiresM7;
    PpuSetHiresMode7Buffer(g_ppu, s_hires_pixels, kHiresPitch);
    const HdFxParams *fx = HdFx_Params();
    PpuSetHdEmissiveBuffer(g_ppu, fx && fx->bloom > 0 ? s_hd_emissive : NULL);
  } else {
    PpuSetHdEmissiveBuffer(g_ppu, NULL);
  }
  PpuBeginDrawing(g_ppu, s_frame_pixels, g_game->widescreen ? (size_t)w * 4 : 1024, flags);
  PpuSetExtraSpace(g_ppu, extra);
}

const uint32_t *HostFramePixels(void) { return s_frame_pixels; }

// PPM screenshot: "P6", then 3 bytes per pixel from 0xAARRGGBB words.
int WritePpm(const char *path, const uint8_t *pixels, int pitch, int width, int height, uint32_t frame, bool log) {
  FILE *f = OpenOutputFile(path, false);  // never through a link
  if (!f) {
    host_report_breadcrumb("screenshot: cannot open %s", path);
    return 0;
  }
  fprintf(f, "P6\n%d %d\n255\n", width, height);
  uint8_t *row = (uint8_t *)malloc((size_t)width * 3);
  bool ok = row != NULL;
  for (int y = 0; ok && y < height; y++) {
    const uint32_t *src = (const uint32_t *)(pixels + (size_t)y * (size_t)pitch);
    for (int x = 0; x < width; x++) {
      row[x * 3 + 0] = (uint8_t)(src[x] >> 16);
      row[x * 3 + 1] = (uint8_t)(src[x] >> 8);
      row[x * 3 + 2] = (uint8_t)src[x];
    }
    ok = fwrite(row, 1, (size_t)width * 3, f) == (size_t)width * 3;
  }
  free(row);
  ok = fclose(f) == 0 && ok;
  if (!ok) remove(path);  // a full disk leaves no cut picture behind
  if (ok && log) host_report_breadcrumb("screenshot: wrote %s (%dx%d) at frame %u", path, width, height, frame);
  return ok;
}

// SCREENSHOT names the file; SCREENSHOT_FRAME the first emulated frame
// shot, or SCREENSHOT_PRESENTATION the count of presentations (held frames
// presented again while paused included).
static void ScreenshotSwitch(const uint8_t *px, int pitch, int w, int h) {
  static bool s_read, s_done;
  static const char *s_path;
  static long s_frame = 1, s_presentation = 0, s_presented = 0;
  if (!s_read) {
    s_read = true;
    s_path = HostGetenv("SCREENSHOT");
    if (const char *f = HostGetenv("SCREENSHOT_FRAME")) s_frame = strtol(f, NULL, 10);
    if (const char *f = HostGetenv("SCREENSHOT_PRESENTATION")) s_presentation = strtol(f, NULL, 10);
  }
  s_presented++;
  if (!s_path || s_done) return;
  if (s_presentation > 0 ? s_presented < s_presentation : (long)g_present_frame < s_frame) return;
  s_done = true;
  WritePpm(s_path, px, pitch, w, h, g_present_frame, true);
}

// Presents the current frame: compose (the game's present hook, else the
// widescreen copy), HD effects, frame blend, screenshots and the present
// log, then the presenter. A frame with four-times rows (or HD effects
// while the PPU draws them) is presented at four times its size: composed
// aside at 1x with the on-screen display, then laid out with the PPU's
// four-times rows. With ZORVANE_HOST_PROFILE the surface, compose and
// present stages are timed; without, the timer is not read.
void DrawPpuFrameWithPerf(bool new_frame) {
  uint32_t pf = g_present_frame;
  double t = HostProfile_Clock();
  int w = g_snes_width, h = g_snes_height;
  uint8_t *target = NULL;
  int tpitch = 0;
  g_present_square_pixels = 0;
  // With the live companion panel the picture is composed aside and laid
  // out with the panel into a larger target, at 1x.
  int tw = w, th = h;
  bool live = HostOverlays_LiveLayout(w, h, &tw, &th) != 0;
  // A shader preset is written for the 1x picture.
  const bool shader = g_config.shader && g_config.shader[0];
  const int scale = !live && !shader && g_ppu && (g_ppu->renderFlags & kPpuRenderHiresM7) && s_hires_pixels &&
                            (PpuFrameHasHiresMode7(g_ppu, h) || HdFx_Active())
                        ? 4
                        : 1;
  if (scale == 4) {
    tw = 4 * w;
    th = 4 * h;
  }
  g_renderer_funcs.BeginDraw(tw, th, &target, &tpitch);
  HostProfile_Stage(kStageSurfaceAcquire, t, pf);
  t = HostProfile_Clock();
  if (target) {
    static uint32_t s_staging[800 * 240];
    const bool aside = live || scale == 4;
    uint8_t *px = aside ? (uint8_t *)s_staging : target;
    int pitch = aside ? w * 4 : tpitch;
    if (!(g_game->present && g_game->present((uint32_t *)px, pitch, s_frame_pixels, w, h, g_present_alpha)))
      RtlWidescreenPresent((uint32_t *)px, pitch, s_frame_pixels, w, h);
    if (scale == 4) {
      PpuHiresFlush(g_ppu);
      // The frozen frame behind modal screens stays the 1x picture.
      HostOverlays_AfterCompose((uint32_t *)px, pitch, w, h);
      HiresPresentSource src = {(const uint32_t *)px, w, s_frame_pixels, w, s_hires_pixels,
                                g_ppu->hiresLineFlags, w, h};
      HiresPresentFill(target, tpitch, src);
      if (HdFx_Active()) HdFx_Apply((uint32_t *)target, tw, th, tpitch / 4, g_ppu->hdEmissiveBuffer, kHiresPitch);
      // Too large to blend: the next 1x picture starts the blend afresh.
      zoveve_frame_blend_reset(g_blend);
    } else {
      if (HdFx_Active()) HdFx_Apply((uint32_t *)px, w, h, pitch / 4, NULL, 0);
      if (g_blend && g_config.frame_blend && (int64_t)w * h * 4 <= 768000) {
        if (new_frame)
          zoveve_frame_blend_apply(g_blend, (uint32_t *)px, w, h, pitch);
        else
          zoveve_frame_blend_apply_holding(g_blend, (uint32_t *)px, w, h, pitch);
        s_blend_frames++;
      }
      HostOverlays_AfterCompose((uint32_t *)px, pitch, w, h);
      if (live) HostOverlays_ComposeLive((uint32_t *)target, tpitch, (const uint32_t *)px, pitch, w, h);
    }
    ScreenshotSwitch(target, tpitch, tw, th);
    PresentLog_Frame(target, tpitch, tw, th, g_present_frame, g_present_alpha);
  }
  HostProfile_Stage(kStageCompose, t, pf);
  t = HostProfile_Clock();
  g_renderer_funcs.EndDraw();
  HostProfile_Stage(kStageUploadPresent, t, pf);
}

// Draws the machine's current state into the frame pixels, as after an
// emulated frame, and puts the state back as it was (drawing runs HDMA and
// the line interrupt): a state loaded while paused shows its own picture.
static void DrawHeldState(uint32_t frame) {
  if (!g_rtl_game_info || !g_rtl_game_info->draw_ppu_frame) return;
  static uint8_t *s_buf;
  static size_t s_cap;
  size_t need = RtlSaveSnapshotToMemory(NULL, 0);
  if (need > s_cap) {
    uint8_t *nb = (uint8_t *)realloc(s_buf, need);
    if (!nb) return;
    s_buf = nb;
    s_cap = need;
  }
  size_t len = need ? RtlSaveSnapshotToMemory(s_buf, s_cap) : 0;
  if (len == 0) return;
  PreparePpuFrame();
  if (g_game->begin_sim_frame) g_game->begin_sim_frame(frame);
  g_rtl_game_info->draw_ppu_frame();
  if (g_game->end_sim_frame) g_game->end_sim_frame(s_frame_pixels, frame);
  rtl_load_snapshot_memory(s_buf, len, false);
}

static void RunaheadCapture(void *ctx, int phase) {
  uint32_t frame = ctx ? *(const uint32_t *)ctx : 0;
  if (phase == 1) {
    PreparePpuFrame();
    if (g_game->begin_sim_frame) g_game->begin_sim_frame(frame + 1);
  }
  if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
  if (phase == 1 && g_game->end_sim_frame) g_game->end_sim_frame(s_frame_pixels, frame + 1);
}

// The display's current refresh rate, 60 when the window or mode is unknown.
static double DisplayRefreshHz(void) {
  SDL_DisplayID d = g_window ? SDL_GetDisplayForWindow(g_window) : 0;
  const SDL_DisplayMode *m = d ? SDL_GetCurrentDisplayMode(d) : NULL;
  return m && m->refresh_rate > 0 ? m->refresh_rate : 60.0;
}

// ---------------------------------------------------------------------------
// Crash handling

// Closing the terminal ends the program as a quit does, shutdown writes
// included.
static volatile sig_atomic_t s_hangup;
static void OnHangup(int) { s_hangup = 1; }

// ---------------------------------------------------------------------------
// Launcher

// The launcher shows the stick dead zone in percent of the full deflection.
static int DeadzonePercent(int raw) { return (raw * 100 + 16383) / 32767; }

void HostFillLauncherSettings(LauncherSettings *s) {
  memset(s, 0, sizeof(*s));
  s->output_method = g_config.output_method;
  s->window_scale = g_config.window_scale ? g_config.window_scale : 2;
  s->fullscreen = g_config.fullscreen;
  s->ignore_aspect = g_config.ignore_aspect_ratio;
  s->linear_filter = g_config.linear_filtering;
  s->view_mode = g_config.display_aspect > 2 ? 0 : g_config.display_aspect;
  if (g_config.shader) snprintf(s->shader_path, sizeof(s->shader_path), "%s", g_config.shader);
  s->audio_enabled = g_config.enable_audio;
  s->audio_rate = g_config.audio_freq;
  s->volume = g_config.volume;
  s->player_source[0] = g_config.enable_gamepad1 ? 2 : 1;
  s->player_source[1] = g_config.enable_gamepad2 ? 2 : 0;
  s->deadzone[0] = s->deadzone[1] = DeadzonePercent(g_config.gamepad_deadzone);
  s->skip_launcher = g_config.skip_launcher;
  s->vsync = g_config.vsync ? 1 : 2;
  s->frame_blend = g_config.frame_blend;
  s->run_ahead = g_config.run_ahead;
  s->renderer = RendererChoice();
}

void HostTakeLauncherSettings(const LauncherSettings *s) {
  static char s_shader[512];
  g_config.output_method = (uint8_t)s->output_method;
  g_config.window_scale = (uint8_t)s->window_scale;
  g_config.fullscreen = (uint8_t)s->fullscreen;
  g_config.ignore_aspect_ratio = s->ignore_aspect != 0;
  g_config.linear_filtering = s->linear_filter != 0;
  if (g_game && g_game->aspect_option)
    g_config.display_aspect = (uint8_t)(s->view_mode > 2 || s->view_mode < 0 ? 0 : s->view_mode);
  // A preset path longer than the block reached the launcher cut; coming
  // back unchanged it keeps the host's whole path.
  const size_t kShown = sizeof(s->shader_path) - 1;
  bool shader_cut = g_config.shader && strlen(g_config.shader) > kShown &&
                    strncmp(g_config.shader, s->shader_path, kShown) == 0 && !s->shader_path[kShown];
  if (g_game && g_game->shader_option && !shader_cut) {
    snprintf(s_shader, sizeof(s_shader), "%s", s->shader_path);
    g_config.shader = s_shader[0] ? s_shader : NULL;
  }
  // The launcher offers no audio switch: keep what the block carries (the
  // player's EnableAudio) instead of forcing audio on.
  g_config.enable_audio = s->audio_enabled != 0;
  g_config.audio_freq = (uint16_t)s->audio_rate;
  g_config.volume = s->volume < 0 ? 0 : s->volume > 100 ? 100 : s->volume;
  HostAudio_SetVolumePercent(g_config.volume);
  g_config.enable_gamepad1 = s->player_source[0] == 2;
  g_config.enable_gamepad2 = s->player_source[1] == 2;
  // An unchanged percent keeps the exact value config.ini holds.
  int dz = s->deadzone[0] < 0 ? 0 : s->deadzone[0] > 100 ? 100 : s->deadzone[0];
  if (dz != DeadzonePercent(g_config.gamepad_deadzone)) g_config.gamepad_deadzone = (dz * 32767 + 50) / 100;
  g_config.skip_launcher = s->skip_launcher != 0;
  g_config.run_ahead = s->run_ahead;
  g_config.frame_blend = s->frame_blend != 0;
  g_config.vsync = s->vsync != 2;
}

void HostFillLauncherProfile(LauncherProfile *p) {
  static char s_region[64];
  static const char *const kAspectLabels[3] = {"4:3 (CRT)", "8:7 (Square pixels)", "1:1 (Square frame)"};
  memset(p, 0, sizeof(*p));
  p->title = g_game->display_name;
  s_region[0] = 0;
  if (g_game->region && *g_game->region) snprintf(s_region, sizeof(s_region), "(%s)", g_game->region);
  p->region = s_region;
  if (s_identity_valid) {
    p->crc32 = s_rom_crc;
    p->crc32_check = 1;
    p->sha256_list = &s_rom_sha;
    p->sha256_count = 1;
  }
  p->sram_path = g_game->sram_path;
  p->max_players = g_game->launcher_max_players > 1 ? g_game->launcher_max_players : 1;
  p->widescreen_feature = g_game->launcher_widescreen;
  p->msu1_feature = g_game->launcher_msu1;
  p->console_name = "SUPER NINTENDO";
  p->media_noun = "ROM";
  RendererEnumerate();
  p->renderer_labels = g_renderer_label_ptr;
  p->renderer_label_count = g_renderer_count;
  if (g_game->aspect_option) {
    p->view_mode_labels = kAspectLabels;
    p->view_mode_count = 3;
    p->view_mode_texts[0] = "Display aspect";
    p->view_mode_texts[1] =
        "4:3 recreates a traditional TV. 8:7 uses square pixels. 1:1 presents the native picture in a square.";
  }
  p->shader_feature = g_game->shader_option;
  // The game's own table, else the mod runtime's once it is ready.
  p->mod_provider = g_game->launcher_provider ? g_game->launcher_provider() : NULL;
  if (!p->mod_provider && g_mods_ready) p->mod_provider = snes_mod_runtime_launcher_provider_c();
  if (!p->mod_provider) p->mods_unavailable = g_mods_unavailable;
  p->config_ini_path = g_active_config_file;
  p->achievements = &kLauncherAchievements;
  p->keybinds_path = "keybinds.ini";
}

// 0 play (rom_out filled), 1 quit, 2 resolve without the launcher.
static int RunLauncher(const char *start_rom, char *rom_out, size_t rom_out_size) {
  host_report_breadcrumb("launcher: opening GUI");
  LauncherSettings settings;
  HostFillLauncherSettings(&settings);
  static LauncherProfile profile;
  HostFillLauncherProfile(&profile);
  zorvane_codegen_host_autowire(&profile, g_game->display_name);
  int action = zoveve_launcher_run_window(g_launcher_title, &settings, &profile, ".", start_rom, rom_out, rom_out_size);
  host_report_breadcrumb("launcher: action=%d rom=%s", action, rom_out[0] ? rom_out : "(none)");
  if (action == kLauncherQuit) {
    host_report_breadcrumb("exit: player quit from the launcher");
    return 1;
  }
  if (action == kLauncherRelaunch) {
    // The settings chosen in the launcher reach the rebuilt program.
    HostTakeLauncherSettings(&settings);
    WriteConfigFile(g_active_config_file);
    zorvane_codegen_host_relaunch_or_exit(rom_out);
  }
  if (action == kLauncherPlay) {
    HostTakeLauncherSettings(&settings);
    RendererApply(settings.renderer);
    WriteConfigFile(g_active_config_file);
    ConfigReloadKeyMap(g_active_config_file);
    if (rom_out[0]) return 0;
  }
  return 2;
}

// ---------------------------------------------------------------------------
// Start-up

static void AnchorConfigDir(const char *prog) {
  int anchored = zorvane_anchor_to_exe_dir();
  if (!anchored) {
    char found[4096];
    int level = HostFindConfigDir(found, sizeof(found));
    if (level > 0) {
      printf("Found config.ini in %s\n", found);
      if (chdir(found) != 0) fprintf(stderr, "Warning: could not chdir to %s\n", found);
    }
  }
  // The defaults are written only where no config.ini exists: one that is
  // there but cannot be read stays as it is, and the program runs on the
  // defaults.
  // (Reading it says why when it cannot be read.)
  struct stat st;
  if (lstat("config.ini", &st) != 0) {
    ConfigSetCustomDefaultIni(g_game->default_config_ini);
    const char *text = ConfigGeneratedIniText();
    if (WriteFileCreating("config.ini", text, strlen(text)))
      printf("[config.ini] Generated config.ini in the anchored directory\n");
    else if (errno != EEXIST)
      WriteDefaultConfigIni(prog);
  }
  char cwd[4096];
  host_report_breadcrumb("config dir anchored: %s (exe-dir anchor: %s)", getcwd(cwd, sizeof(cwd)) ? cwd : "(unknown)",
                         anchored ? "ok" : "declined");
}

static void SetRomIdentity(void) {
  s_identity_valid = HostParseRomIdentity(g_game->rom_sha256_hex, g_game->rom_crc32_hex, s_rom_sha, &s_rom_crc);
}

static bool Readable(const char *p) {
  FILE *f = fopen(p, "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

static void PrintUsage(FILE *to, const char *prog) {
  fprintf(to,
          "usage: %s [--config <ini>] [--paused] [--script <file>] [--framedump <dir>] [--launcher|--no-launcher] "
          "[path-to-rom.sfc]\nYou must legally own a copy of %s.\n",
          prog ? prog : "<exe>", g_game->display_name);
}

static bool s_launched_play;

// KEYMAP_DUMP: which of a few probed keys reach some commands.
static void KeymapDump(void) {
  static const struct {
    const char *name;
    int cmd;
  } kCmds[] = {{"VolumeUp", 75}, {"VolumeDown", 76}, {"SaveStateMenu", 77}, {"Rewind", 78},
               {"Screenshot", 79}, {"DisplayPerf", 72}, {"Pause", 67}};
  static const char *const kKeys[] = {"Keypad +", "Keypad -", "F11", "F12", "f", "p", "=", "-", "F7", "F8"};
  for (auto &c : kCmds) {
    char found[48] = "";
    for (const char *k : kKeys) {
      SDL_Keycode key = SDL_GetKeyFromName(k);
      if (FindCmdForSdlKey(key, 0) == c.cmd) snprintf(found, sizeof(found), "%s", k);
      if (FindCmdForSdlKey(key, SDL_KMOD_LSHIFT) == c.cmd) snprintf(found, sizeof(found), "Shift+%s", k);
    }
    printf("[keymap] %s = %s\n", c.name, found[0] ? found : "(unbound among the probed keys)");
  }
}

// The mod runtime on "mods/preloaded" beside the program; without it the
// game plays on without mods.
static void StartMods(const GameHost *game) {
  if (!game->mod_game_id || !*game->mod_game_id) {
    snprintf(g_mods_unavailable, sizeof(g_mods_unavailable), "Mods are not available: this game has no mod identity.");
    return;
  }
  char root[1024];
  if (!zorvane_exe_dir_path("mods/preloaded", root, sizeof(root))) snprintf(root, sizeof(root), "mods/preloaded");
  const char *digest = game->rom_sha256_hex ? game->rom_sha256_hex : "";
  g_mods_ready = snes_mod_runtime_initialize_c(root, game->mod_game_id, digest);
  if (g_mods_ready) return;
  fprintf(stderr, "mods: unavailable: %s\n", snes_mod_runtime_last_error_c());
  if (!*digest)
    snprintf(g_mods_unavailable, sizeof(g_mods_unavailable),
             "Mods are not available: this build names no ROM digest (SHA-256) to check mods against.");
  else
    snprintf(g_mods_unavailable, sizeof(g_mods_unavailable), "Mods are not available: %s.",
             snes_mod_runtime_last_error_c());
}

// HD packs: the HDPACK folders (";"-separated), then the "hdpack" folder of
// every planned mod package, then the dump folder; the lookup goes into the
// PPU only when there is something to look up or dump.
static void LoadHdPacks(void) {
  char list[4096];
  const char *packs = HostGetenv("HDPACK");
  snprintf(list, sizeof(list), "%s", packs ? packs : "");
  for (char *dir = strtok(list, ";"); dir; dir = strtok(NULL, ";"))
    if (*dir) HdPack_AddDir(dir);
  if (g_mods_ready) {
    static ModPlanRow rows[64];
    int n = snes_mod_runtime_plan_rows_c(rows, 64);
    for (int i = 0; i < n && i < 64; i++) {
      char root[1024], dir[1100];
      if (!snes_mod_runtime_package_root_c(rows[i].package_id, rows[i].version, root, sizeof(root))) continue;
      snprintf(dir, sizeof(dir), "%s/hdpack", root);
      HdPack_AddDir(dir);
    }
  }
  HdPack_SetDumpDir(HostGetenv("HDPACK_DUMP"));
  HdPack_Install(g_ppu);
}

// Commits the mod plan against the ROM about to be played; false refuses
// the start.
static bool CommitMods(void) {
  if (!g_mods_ready || snes_mod_runtime_commit_c(s_rom_path)) return true;
  const char *why = snes_mod_runtime_last_error_c();
  fprintf(stderr, "mods: plan rejected: %s\n", why);
  char text[1600];
  snprintf(text, sizeof(text), "The game cannot start:\n%s\n\nROM file: %s", why, s_rom_path);
  host_report_breadcrumb("startup refused: %s", text);
  return false;
}

int zorvane_desktop_main(const GameHost *game, int argc, char **argv) {
  if (!game || !game->game_info || !game->display_name) {
    fprintf(stderr, "zorvane_desktop_main: descriptor needs display_name and game_info\n");
    return 2;
  }
  g_game = game;
  // The program's own path is resolved now: a relative one with a folder
  // in it (build/bin/prog) means nothing once the working directory moves.
  const char *prog = argc > 0 ? argv[0] : NULL;
  static char prog_abs[1024];
  if (prog && strchr(prog, '/') && zorvane_abspath(prog, prog_abs, sizeof(prog_abs))) prog = prog_abs;
  if (game->window_title && *game->window_title)
    snprintf(g_window_title, sizeof(g_window_title), "%s", game->window_title);
  else
    snprintf(g_window_title, sizeof(g_window_title), "%s (Zoveveiled)", game->display_name);
  if (game->launcher_title && *game->launcher_title)
    snprintf(g_launcher_title, sizeof(g_launcher_title), "%s", game->launcher_title);
  else
    snprintf(g_launcher_title, sizeof(g_launcher_title), "%s \xE2\x80\x94 Launcher", game->display_name);
  g_simulation_hz = game->simulation_hz > 0 ? game->simulation_hz : 60.098811862;
  g_snes_width = game->frame_width >= 1 ? game->frame_width : 256;
  g_snes_height = game->frame_height >= 1 ? game->frame_height : 224;

  HostCrash_Install();
  // A hang-up ends like a quit, with the shutdown writes, from the start on.
  signal(SIGHUP, OnHangup);
  HostLogs_Init(game->display_name, game->version ? game->version : "dev");
  HostCrash_RegisterReportAtExit();
  util_set_fatal_handler(Die);
  host_report_set_die(Die);
  host_report_init(game->display_name, game->version ? game->version : "dev");
  setvbuf(stdout, NULL, _IONBF, 0);
  setvbuf(stderr, NULL, _IONBF, 0);

  HostCommandLine cl;
  HostParseCommandLine(argc, argv, &cl);
  if (cl.ignored)
    fprintf(stderr,
            "[host] %d argument(s) ignored, from '%s' on: --config, --paused, --script and --framedump go "
            "before the ROM path (see --help)\n",
            cl.ignored, cl.first_ignored);
  if (cl.help) {
    PrintUsage(stdout, prog);
    return 0;
  }
  // Paths on the command line are the player's, relative to where the
  // program was started: make them absolute before the working directory
  // moves to the executable's.
  static char rom_abs[1024], script_abs[1024], framedump_abs[1024];
  if (cl.rom_arg && zorvane_abspath(cl.rom_arg, rom_abs, sizeof(rom_abs))) cl.rom_arg = rom_abs;
  if (cl.script && zorvane_abspath(cl.script, script_abs, sizeof(script_abs))) cl.script = script_abs;
  if (cl.framedump && zorvane_abspath(cl.framedump, framedump_abs, sizeof(framedump_abs))) cl.framedump = framedump_abs;
  if (!cl.config_path) AnchorConfigDir(prog);

  // Configuration.
  if (game->state_menu_defaults) ConfigUseStateMenuDefaults();
  ParseConfigFile(cl.config_path);
  g_active_config_file = cl.config_path;
  if (Readable("config.local.ini")) ParseConfigFile("config.local.ini");
  HostOverlays_AddSettingsRows();
  if (g_game->settings_install) g_game->settings_install();
  if (g_config.volume < 0) g_config.volume = 0;
  if (g_config.volume > 100) g_config.volume = 100;
  HostAudio_SetVolumePercent(g_config.volume);
  if (HostGetenv("KEYMAP_DUMP")) KeymapDump();
  if (ConfigKeyMapMigrated()) {
    host_report_breadcrumb(
        "config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / Keypad - (rewriting config.ini)");
    WriteConfigFile(g_active_config_file);
  }
  if (ConfigDeadzoneMigrated()) {
    host_report_breadcrumb("config: GamepadDeadzone moved from the former default 10000 (30%%) to %d (10%%) (rewriting config.ini)", 3277);
    WriteConfigFile(g_active_config_file);
  }
  host_report_breadcrumb("config parsed: output=%d new_renderer=%d scale=%d fullscreen=%d audio=%d freq=%d samples=%d",
                         g_config.output_method, g_config.new_renderer, g_config.window_scale, g_config.fullscreen,
                         g_config.enable_audio, g_config.audio_freq, g_config.audio_samples);
  s_gesture_on = HostParseRewindGesture(g_config.rewind_gesture[0] ? g_config.rewind_gesture : "Select+R3",
                                        &s_gesture_joypad, &s_gesture_raw);
  HostOverlays_SetRewindGesture(s_gesture_on, s_gesture_joypad, s_gesture_raw);

  StartMods(game);

  // ROM.
  SetRomIdentity();
  char default_rom[1024] = "";
  if (!cl.rom_arg && game->default_rom_name && *game->default_rom_name) {
    char p[1024];
    if (zorvane_exe_dir_path(game->default_rom_name, p, sizeof(p)) && Readable(p))
      snprintf(default_rom, sizeof(default_rom), "%s", p);
    else if (Readable(game->default_rom_name))
      snprintf(default_rom, sizeof(default_rom), "%s", game->default_rom_name);
  }
  bool no_launcher = HostLauncherBypassed(&cl);
  bool resolved = false;
  char cached[1024];
  if (!no_launcher && !cl.force_launcher && g_config.skip_launcher && zorvane_rom_cache_read(cached, sizeof(cached)) &&
      Readable(cached)) {
    snprintf(s_rom_path, sizeof(s_rom_path), "%s", cached);
    host_report_breadcrumb("launcher skipped (SkipLauncher=1, cached rom)");
    resolved = true;
  } else if (!no_launcher) {
    const char *start = (cl.force_launcher && cl.rom_arg) ? cl.rom_arg : default_rom[0] ? default_rom : NULL;
    if (!start && zorvane_rom_cache_read(cached, sizeof(cached))) start = cached;
    int r = RunLauncher(start, s_rom_path, sizeof(s_rom_path));
    if (r == 1) return 0;
    resolved = r == 0;
    s_launched_play = resolved;
  }
  if (!resolved) {
    const char *cand = cl.rom_arg ? cl.rom_arg : default_rom[0] ? default_rom : NULL;
    char *rargv[2] = {(char *)(prog ? prog : "zorvane"), (char *)cand};
    if (!zorvane_launcher_resolve_rom_sha256(cand ? 2 : 1, rargv, s_rom_path, sizeof(s_rom_path),
                                             s_identity_valid ? s_rom_sha : NULL)) {
      PrintUsage(stderr, prog);
      return 1;
    }
  }
  host_report_breadcrumb("rom resolved: %s", s_rom_path);
  snprintf(g_rom_path_for_ra, sizeof(g_rom_path_for_ra), "%s", s_rom_path);
  if (!CommitMods()) return 1;
  if (const char *port = getenv("ZORVANE_DEBUG_PORT")) {
    char *end = NULL;
    errno = 0;
    long v = strtol(port, &end, 0);
    if (!*port || errno || *end || v < 1 || v > 65535)
      fprintf(stderr, "[main] Ignoring invalid ZORVANE_DEBUG_PORT='%s'\n", port);
  }

  // Pre-SDL state.
  s_render_flags = (g_config.no_sprite_limits ? 8u : 0u) + (g_config.new_renderer ? 1u : 0u);
  g_current_window_scale = g_config.window_scale == 0 ? 2 : g_config.window_scale > 10 ? 10 : g_config.window_scale;
  HostAudio_ClampConfig();

  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SDL_SetMainReady();
  if (!SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
    host_report_breadcrumb("SDL_Init FAILED: %s", SDL_GetError());
    printf("Failed to init SDL: %s\n", SDL_GetError());
    return 1;
  }
  const char *vdrv = SDL_GetCurrentVideoDriver(), *adrv = SDL_GetCurrentAudioDriver();
  host_report_breadcrumb("SDL init ok: video=%s audio=%s", vdrv ? vdrv : "(none)", adrv ? adrv : "(none)");
  keybinds_init(prog);

  int bw = game->window_width ? game->window_width(g_snes_width) : (g_snes_width * 5 + 2) / 4;
  int bh = game->window_height ? game->window_height(g_snes_height) : 240;
  int win_w = g_current_window_scale * bw, win_h = g_current_window_scale * bh;
  bool explicit_size = g_config.window_width && g_config.window_height;
  if (explicit_size) win_w = g_config.window_width, win_h = g_config.window_height;
  FitStartupWindow(&win_w, &win_h, bw, bh, explicit_size);

  RendererApply(RendererChoice());
  SDL_WindowFlags wflags = SDL_WINDOW_RESIZABLE;
  if (g_config.fullscreen == 1 || g_config.fullscreen == 2) wflags |= SDL_WINDOW_FULLSCREEN;
  if (g_config.output_method == 2) {
    wflags |= SDL_WINDOW_OPENGL;
    // No settings handed in: the presenter reads the configuration live,
    // so the settings menu's changes reach it.
    OpenGLRenderer_SetSettings(NULL);
    static const OpenGLHostLinks links = {PresentFilter_Get, &g_present_square_pixels, &snes_frame_counter};
    OpenGLRenderer_SetHostLinks(&links);
    zorvane_opengl_set_vsync(RendererWantVsync() ? 1 : 0);
    OpenGLRenderer_Create(&g_renderer_funcs);
  } else {
    SdlRenderer_Create(&g_renderer_funcs);
  }

  // A ROM image is at most 8 MiB plus a 512-byte copier header.
  size_t rom_size = 0;
  char why[160] = "";
  uint8_t *rom = ReadRegularFile(s_rom_path, (8u << 20) + 512, &rom_size, why, sizeof(why));
  if (rom && rom_size == 0) {
    free(rom);
    rom = NULL;
    snprintf(why, sizeof(why), "the file is empty");
  }
  if (!rom) {
    char msg[1400];
    snprintf(msg, sizeof(msg), "unable to load rom %s: %s", s_rom_path, why);
    Die(msg);
  }
  host_report_breadcrumb("rom loaded: %u bytes", (unsigned)rom_size);
  {
    // The battery file is this ROM's when its identity says so.
    size_t skip = rom_size % 1024 == 512 ? 512 : 0;
    char id[16];
    snprintf(id, sizeof id, "crc32%08X", crc32_compute(rom + skip, rom_size - skip));
    RtlSetSramIdentity(id);
  }
  if (game->rom_loaded) game->rom_loaded(rom, rom_size);
  RtlRegisterGame(game->game_info);
  msu1_set_rom_path(s_rom_path);
  cart_set_rom_path(s_rom_path);
  coproc_install();
  if (!SnesInit(rom, (int32_t)rom_size)) {
    host_report_breadcrumb("SnesInit: %s", "FAILED");
    char msg[1400];
    snprintf(msg, sizeof(msg), "unable to load rom %s: not a ROM image this machine can run", s_rom_path);
    Die(msg);
  }
  host_report_breadcrumb("SnesInit: %s", "ok");
  // Remembered only now that it loaded.
  zorvane_rom_cache_write(s_rom_path);
  if (g_mods_ready) snes_mod_runtime_activate_plugins_c();
  LoadHdPacks();
  free(rom);

  if (g_config.frame_blend && !g_blend) {
    g_blend = zoveve_frame_blend_create();
    if (!g_blend) {
      fprintf(stderr, "[video] frame blending unavailable (out of memory)\n");
      g_config.frame_blend = 0;
    }
  }
  zoveve_frame_blend_reset(g_blend);
  s_blend_frames = 0;
  if (g_config.frame_blend) host_report_breadcrumb("frame blending on ([Graphics] FrameBlend)");
  snes_runahead_set_frames(g_config.run_ahead);
  snes_runahead_configure();

  g_window = SDL_CreateWindow(g_window_title, win_w, win_h, wflags);
  if (!g_window) {
    host_report_breadcrumb("SDL_CreateWindow FAILED: %s", SDL_GetError());
    printf("Failed to create window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SetWindowHitTest(g_window, HitTestCallback, NULL);
  host_report_breadcrumb("window created: %dx%d flags=0x%x", win_w, win_h, (unsigned)wflags);
  bool ok = g_renderer_funcs.Init(g_window);
  if (!ok && g_config.output_method == 2 && OpenGLRenderer_FallbackToGles()) {
    SDL_DestroyWindow(g_window);
    g_window = SDL_CreateWindow(g_window_title, win_w, win_h, wflags);
    if (g_window) {
      SDL_SetWindowHitTest(g_window, HitTestCallback, NULL);
      ok = g_renderer_funcs.Init(g_window);
    }
  }
  if (!ok) {
    host_report_breadcrumb("renderer init FAILED (output_method=%d)", g_config.output_method);
    return 1;
  }
  host_report_breadcrumb("renderer initialized: %s",
                         g_config.output_method == 2 ? "opengl" : g_config.output_method == 1 ? "sdl-software" : "sdl");

  if (g_game->spc_player_create) {
    if (auto *player = (RtlSpcPlayer *)g_game->spc_player_create()) {
      if (player->reset) player->reset(player);
      RtlSetSpcPlayer(player);
      host_report_breadcrumb("SPC player initialized");
    }
  }
  if (!g_config.enable_audio) {
    host_report_breadcrumb("audio disabled in config");
  } else if (!HostAudio_Open()) {
    host_report_breadcrumb("audio device open FAILED: %s", SDL_GetError());
    printf("Failed to open audio device: %s\n"
           "Set EnableAudio = 0 in [Sound] of config.ini to run the game without sound.\n",
           SDL_GetError());
    return 1;
  }

  static const HotkeyServices services = {
      HostOverlays_SaveLoad,
      ResetGame,
      ModalAftermath,
      ChangeWindowScale,
      snes_osd_toggle_fps,
      snes_osd_note_volume,
      HostAudio_SetVolumePercent,
      [] { return (int)((s_render_flags ^= kPpuRenderNew) & kPpuRenderNew); },
      [] { return g_game->widescreen && g_snes_width > 256 ? 1 : 0; },
      g_config.output_method == 2 ? OpenGLRenderer_RequestScreenshot : nullptr,
      snes_host_now,
  };
  Hotkeys_SetServices(&services);
  Hotkeys_SetWindow(g_window, (wflags & SDL_WINDOW_FULLSCREEN) != 0);

  s_frame_pixels = (uint32_t *)calloc(800 * 240, sizeof(uint32_t));
  if (!s_frame_pixels) Die("malloc failed");
  PreparePpuFrame();
  MkDir("saves");
  RtlReadSram();
  Gamepad_Init();
  {
    int n = 0;
    SDL_JoystickID *ids = SDL_GetJoysticks(&n);
    printf("[Gamepad] SDL reports %d joystick(s) at startup. enable_gamepad=[%d,%d]\n", n, g_config.enable_gamepad1,
           g_config.enable_gamepad2);
    for (int i = 0; i < n; i++) {
      const char *name = SDL_GetJoystickNameForID(ids[i]);
      printf("[Gamepad]   #%d name=%s is_game_controller=%d\n", i, name ? name : "(null)", SDL_IsGamepad(ids[i]) ? 1 : 0);
      OpenOneGamepad(ids[i]);
    }
    if (n == 0)
      printf("[Gamepad] No joysticks detected. On Windows, plug controller in BEFORE launching, or check that XInput "
             "drivers are installed.\n");
    SDL_free(ids);
  }
  if (g_config.autosave) {
    RtlSaveLoad(2, 0);
    ModalAftermath();
  }
  HostOverlays_Startup();
  RtlEnableExtendedFrameTiming();
  if (cl.framedump) FrameDump_Init(cl.framedump);
  HostScript_Start(cl.script, ModalAftermath);
  static uint32_t s_frame_counter_for_capture;
  snes_runahead_set_capture(RunaheadCapture, &s_frame_counter_for_capture);

  long run_frames = 0;
  if (const char *rf = HostGetenv("RUN_FRAMES")) run_frames = strtol(rf, NULL, 10);
  // Scripted commands, each once at the frame its switch names, as their
  // keys would give them: VOLUME_DEMO (VolumeDown), RESET_DEMO, PAUSE_DEMO,
  // FULLSCREEN_DEMO, SAVE_DEMO and LOAD_DEMO (slot 0).
  struct {
    const char *name;
    uint32_t command;
    long frame;
  } demos[] = {{"VOLUME_DEMO", kHk_VolumeDown, -1},
               {"RESET_DEMO", kHk_Reset, -1},
               {"PAUSE_DEMO", kHk_Pause, -1},
               {"FULLSCREEN_DEMO", kHk_Fullscreen, -1},
               {"SAVE_DEMO", kHk_Save, -1},
               {"LOAD_DEMO", kHk_Load, -1}};
  for (auto &d : demos)
    if (const char *v = HostGetenv(d.name)) d.frame = strtol(v, NULL, 10);
  double start_time = snes_host_now();
  double presentation_hz = g_simulation_hz;
  if (g_game->refresh_hz) {
    double r = g_game->refresh_hz(DisplayRefreshHz());
    if (r > 0) presentation_hz = r;
  }
  snes_host_clock_reset(&s_clock, start_time, g_simulation_hz, presentation_hz);
  double refresh_checked = start_time;
  uint64_t generation = RtlStateGeneration();
  host_report_breadcrumb("entering main loop");

  // ---- main loop ----
  bool running = true;
  const char *reason = "loop ended";
  uint32_t frame = 0;
  uint64_t presentations = 0;
  // Passes that waited for the frame clock, and presentations drawn between
  // two emulated frames (interpolation): reported at exit, so a run can show
  // that it was paced or not without measuring wall time.
  uint64_t pacing_waits = 0, interpolated_presentations = 0;
  bool audio_paused = true;
  uint8_t *sram_copy = NULL;
  int32_t sram_copy_size = 0;
  uint64_t sram_generation = 0;
  int sram_quiet = -1;
  double last_now = start_time;
  HostFrameSkip frame_skip = {0, -1, 0};
  bool redraw_held = false, draw_held_state = false;
  while (running) {
    host_report_crash_test_tick();
    uint64_t gen = RtlStateGeneration();
    if (gen != generation) {
      HostAudio_Flush();
      HostOverlays_StateChanged();
      generation = gen;
      redraw_held = true;
      draw_held_state = true;
    }
    SDL_Event ev;
    double t_events = HostProfile_Clock();
    while (SDL_PollEvent(&ev)) {
      if (HandleDeviceEvent(&ev)) continue;
      if (ev.type == SDL_EVENT_KEY_DOWN || ev.type == SDL_EVENT_KEY_UP) {
        Hotkeys_HandleKeyEvent(&ev);
      } else if (ev.type == SDL_EVENT_QUIT) {
        running = false;
        reason = "SDL_QUIT event";
      } else if (ev.type == SDL_EVENT_MOUSE_BUTTON_DOWN && ev.button.button == SDL_BUTTON_LEFT &&
                 ev.button.clicks == 2 && (SDL_GetModState() & SDL_KMOD_SHIFT) && g_window &&
                 !(SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN)) {
        SDL_SetWindowBordered(g_window, (SDL_GetWindowFlags(g_window) & SDL_WINDOW_BORDERLESS) != 0);
      } else if (ev.type == SDL_EVENT_MOUSE_WHEEL && (SDL_GetModState() & SDL_KMOD_CTRL)) {
        ChangeWindowScale(ev.wheel.y > 0 ? 1 : -1);
      }
      HostOverlays_MainEvent(&ev);
      // While paused nothing else draws: a changed window shows the held
      // frame again instead of stale content.
      if (ev.type == SDL_EVENT_WINDOW_RESIZED || ev.type == SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED ||
          ev.type == SDL_EVENT_WINDOW_EXPOSED || ev.type == SDL_EVENT_WINDOW_ENTER_FULLSCREEN ||
          ev.type == SDL_EVENT_WINDOW_LEAVE_FULLSCREEN)
        redraw_held = true;
    }
    HostProfile_Stage(kStageEventPump, t_events, frame);
    if (!running) break;

    // Battery RAM: written after 30 quiet passes following a change.
    if (g_sram && g_sram_size > 0) {
      if (sram_copy && sram_copy_size == g_sram_size && sram_generation == gen) {
        if (memcmp(sram_copy, g_sram, (size_t)g_sram_size) == 0) {
          if (sram_quiet >= 0 && ++sram_quiet >= 30) {
            if (RtlWriteSram()) host_report_breadcrumb("game save (SRAM) written to disk");
            sram_quiet = -1;
          }
        } else {
          memcpy(sram_copy, g_sram, (size_t)g_sram_size);
          sram_quiet = 0;
        }
      } else {
        uint8_t *p = (uint8_t *)realloc(sram_copy, (size_t)g_sram_size);
        if (p) {
          sram_copy = p;
          sram_copy_size = g_sram_size;
          memcpy(sram_copy, g_sram, (size_t)g_sram_size);
        }
        sram_generation = gen;
        sram_quiet = -1;
      }
    }

    HostOverlays_LiveNav();
    HostOverlays_PassStart(frame);
    for (auto &d : demos)
      if (d.frame >= 0 && frame >= (uint32_t)d.frame) {
        HandleCommand(d.command, true);
        d.frame = -1;
      }
    if (g_paused != audio_paused) {
      HostAudio_Pause(g_paused);
      audio_paused = g_paused;
    }
    if (g_quit_requested) {
      reason = "quit from the settings menu";
      break;
    }
    if (s_hangup) {
      reason = "hang-up signal";
      break;
    }
    if (HostOverlays_ScreensBeforeReset(frame, &running)) continue;
    if (g_reset_request) {
      g_reset_request = false;
      ResetGame();
      ModalAftermath();
    }
    if (HostOverlays_SettingsStep(&running)) continue;
    double now = snes_host_now();
    // A pending save-state or rewind request still opens its screen.
    if (g_paused && !g_savestate_menu_hotkey && !g_rewind_hotkey) {
      snes_host_clock_reset(&s_clock, now, g_simulation_hz, presentation_hz);
      host_frame_skip_reset(&frame_skip);
      if (draw_held_state && frame > 0) DrawHeldState(frame);
      draw_held_state = false;
      if (redraw_held && frame > 0) {
        DrawPpuFrameWithPerf(false);
        presentations++;
      }
      redraw_held = false;
      SnesRa_Idle();
      SDL_Delay(16);
      continue;
    }
    redraw_held = false;
    draw_held_state = false;
    if (now - last_now > 0.05) g_reset_clock = true;
    last_now = now;
    bool pacing = !g_turbo && !g_config.disable_frame_delay;
    // Interpolated presentation: the game presents at its own rate between
    // emulated frames.
    bool interpolated = pacing && g_game->refresh_hz && g_game->refresh_hz(0) > 0;
    if (now - refresh_checked >= 0.25) {
      refresh_checked = now;
      double r = g_game->refresh_hz ? g_game->refresh_hz(DisplayRefreshHz()) : 0;
      presentation_hz = r > 0 ? r : g_simulation_hz;
    }
    if (g_reset_clock) {
      // A modal screen, a reset, a state load or a stall: the time since
      // the last frame is not lag.
      snes_host_clock_reset(&s_clock, now, g_simulation_hz, presentation_hz);
      host_frame_skip_reset(&frame_skip);
      g_reset_clock = false;
    }
    if (pacing && !snes_host_clock_simulation_due(&s_clock, now)) {
      pacing_waits++;
      if (interpolated && snes_host_clock_presentation_due(&s_clock, now)) {
        g_present_alpha = presentation_hz != g_simulation_hz ? snes_host_clock_alpha(&s_clock, now) : 1.0;
        DrawPpuFrameWithPerf(false);
        presentations++;
        interpolated_presentations++;
        snes_host_clock_presentation_done(&s_clock, snes_host_now());
      }
      // Without interpolation only the next emulated frame is waited for.
      double deadline = interpolated ? snes_host_clock_next_deadline(&s_clock) : s_clock.simulation_due;
      double t_wait = HostProfile_Clock();
      for (;;) {
        double left = deadline - snes_host_now();
        if (left <= 0) break;
        double ms = snes_host_clock_sleep_ms(left);
        if (ms > 0)
          SDL_DelayNS((Uint64)(ms * 1e6));
        else
          SDL_DelayNS(0);
      }
      HostProfile_Stage(kStageDeadlineWait, t_wait, frame);
      continue;
    }

    uint32_t kb = HostKeyboardJoypadBits();
    // A keyboard d-pad direction held for a player overrides that pad's
    // stick-derived d-pad.
    uint32_t keys_held = g_input_state | kb;
    uint32_t stick1 = (keys_held & 0xF0) ? 0 : g_gamepad[0].stick_dpad;
    uint32_t stick2 = (keys_held & 0xF0000) ? 0 : g_gamepad[1].stick_dpad;
    uint32_t held = (keys_held | g_pad_buttons | stick1) & 0xFFFFFFu;
    uint32_t guest = HostOverlays_BeforeFrame(held, frame, &running, &generation);
    if (!running) break;
    if (g_paused) continue;  // a screen opened while paused: no frame runs
    guest |= HostScript_BeforeFrame();

    // One frame.
    double frame_start = now;
    double t_stage = HostProfile_Clock();
    if (g_game->before_run_frame) g_game->before_run_frame();
    HostProfile_Stage(kStageGameHook, t_stage, frame + 1);
    g_audio_producer_active = (pacing && g_audio_stream) ? 1 : 0;
    bool skip = host_frame_skip_decide(&frame_skip, now, pacing, g_turbo, g_config.frame_skip, frame + 1,
                                       1.0 / g_simulation_hz);
    if (g_snes) g_snes->skipRender = skip;
    uint32_t word = guest | (stick2 << 12);
    if ((g_config.key_map_flags & 1) || g_gamepad[0].device_id != -1) word |= 1u << 30;
    if ((g_config.key_map_flags & 2) || g_gamepad[1].device_id != -1) word |= 1u << 31;
    s_frame_counter_for_capture = frame;
    t_stage = HostProfile_Clock();
    bool by_runahead = !g_turbo && snes_runahead_run_frame(word) != 0;
    if (!by_runahead) RtlRunFrame(word);
    g_audio_producer_active = 0;
    HostProfile_Stage(kStageGuest, t_stage, frame + 1);
    HostScript_AfterFrame();
    snes_osd_note_frame();
    frame++;
    g_present_frame = frame;
    t_stage = HostProfile_Clock();
    if (g_game->after_run_frame) {
      HostFrameReport rep = {frame, snes_host_now() - start_time, snes_host_now() - frame_start, HostAudio_Rate()};
      g_game->after_run_frame(&rep);
    }
    HostProfile_Stage(kStageGameHook, t_stage, frame);
    if (frame == 1) host_report_breadcrumb("first frame simulated");
    if (frame % 3600 == 0) host_report_breadcrumb("heartbeat: frame=%u", frame);
    snes_osd_set_turbo(g_turbo);
    t_stage = HostProfile_Clock();
    if (!by_runahead && !skip) {
      PreparePpuFrame();
      if (g_game->begin_sim_frame) g_game->begin_sim_frame(frame);
      if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
      if (g_game->end_sim_frame) g_game->end_sim_frame(s_frame_pixels, frame);
    }
    HostProfile_Stage(kStageRasterCapture, t_stage, frame);
    HostOverlays_AfterFrame(s_frame_pixels, g_game->widescreen ? g_snes_width : 256, g_snes_height);
    t_stage = HostProfile_Clock();
    HostScript_TraceFrame();
    HostProfile_Stage(kStageStateTrace, t_stage, frame);
    double after = snes_host_now();
    if (!pacing) {
      snes_host_clock_reset(&s_clock, after, g_simulation_hz, presentation_hz);
    } else {
      bool idle = g_game->frame_is_idle ? g_game->frame_is_idle() != 0 : false;
      snes_host_clock_simulation_done(&s_clock, idle, after, RtlLastFramePeriods());
    }
    bool limit_reached = run_frames > 0 && frame >= (uint32_t)run_frames;
    if (!skip && (!interpolated || limit_reached || snes_host_clock_presentation_due(&s_clock, after))) {
      g_present_alpha = interpolated && presentation_hz != g_simulation_hz ? snes_host_clock_alpha(&s_clock, after) : 1.0;
      DrawPpuFrameWithPerf(true);
      presentations++;
      snes_host_clock_presentation_done(&s_clock, snes_host_now());
    }
    if (run_frames > 0 && frame >= (uint32_t)run_frames) {
      reason = "RUN_FRAMES reached";
      break;
    }
  }

  // ---- shutdown ----
  HostScript_Shutdown();
  host_report_breadcrumb("exit: %s after %u frames", reason, frame);
  host_report_breadcrumb("video totals: simulations=%u presentations=%llu seconds=%.3f pacing_waits=%llu "
                         "interpolated=%llu",
                         frame, (unsigned long long)presentations, snes_host_now() - start_time,
                         (unsigned long long)pacing_waits, (unsigned long long)interpolated_presentations);
  HostProfile_Report((uint32_t)presentations);
  SnesRunaheadStats ra = snes_runahead_stats();
  if (ra.full_passes || ra.kept_frames)
    host_report_breadcrumb("run-ahead totals: whole_passes=%llu kept_frames_shown_as_real=%llu",
                           (unsigned long long)ra.full_passes, (unsigned long long)ra.kept_frames);
  PresentLog_Close();
  if (g_audio_stream) {
    uint64_t rendered, silent;
    HostAudio_Totals(&rendered, &silent);
    host_report_breadcrumb("audio totals: callbacks=%llu rendered_blocks=%llu silent_blocks=%llu",
                           (unsigned long long)g_audio_callback_count.load(), (unsigned long long)rendered,
                           (unsigned long long)silent);
  }
  if (g_config.autosave) HostOverlays_SaveLoad(1, 0);
  if (g_volume_changed) WriteConfigFile(g_active_config_file);
  RtlWriteSram();
  SnesRa_Shutdown();
  HostOverlays_Shutdown();
  snes_runahead_shutdown();
  zoveve_frame_blend_destroy(g_blend);
  g_blend = NULL;
  HostAudio_Close();
  free(sram_copy);
  if (g_renderer_funcs.Destroy) g_renderer_funcs.Destroy();
  SDL_DestroyWindow(g_window);
  g_window = NULL;
  SDL_Quit();
  return 0;
}
