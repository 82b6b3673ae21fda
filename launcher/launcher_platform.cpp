/*
 * Opens the launcher's SDL window with its GL context, turns image files into textures, and polls
 * gamepads. Opening fits the window twice: once from the requested size before a window exists,
 * then again once the real display scale and borders can be read. The metrics held in
 * LauncherPlatform come from one calculation, which refreshing repeats with current window values.
 * Texture calls need the GL context that opening makes current, so they belong between open and
 * close. Pad functions share one slot table that polling fills and prunes; the state queries find
 * only pads that a poll has opened.
 */
#include "launcher/launcher_platform.h"

#define SDL_MAIN_HANDLED
#include <SDL3/SDL.h>
#include <SDL3/SDL_main.h>
#include <SDL3/SDL_opengl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <stb_image.h>

#include "launcher/launcher_util.h"

namespace {
// While this is 0, neither close nor a failed open calls SDL_Quit, so SDL stays initialised for
// other code in the process.
int s_quit_sdl = 1;

// One opened pad. A slot is free exactly when pad is null; sensor is true only after SDL accepted
// enabling the gyro.
struct PadSlot {
  SDL_JoystickID id;
  SDL_Gamepad *pad;
  bool sensor;
};
PadSlot s_slots[kLauncherPadSlots];

// Reads a size such as "1280x720" to stand in for the display's usable area. Both numbers must be
// at least 1; otherwise it returns false and leaves the outputs untouched.
bool forced_bounds(int *w, int *h) {
  const char *v = getenv("ZUZ_FORCE_USABLE_BOUNDS");
  int a = 0, b = 0;
  if (!v || sscanf(v, "%dx%d", &a, &b) != 2 || a < 1 || b < 1) return false;
  *w = a, *h = b;
  return true;
}

void shut_sdl() {
  if (s_quit_sdl) SDL_Quit();
}
}  // namespace

void launcher_platform_set_quit_sdl(int flag) { s_quit_sdl = flag ? 1 : 0; }

// Shrinks the request, keeping its proportions, into the usable area less 64 units each way. For
// 1280x720 on 1024x768 the room is 960x704, the scale is 0.75 and the result 960x540; the height
// floor then makes it 960x600.
void launcher_platform_first_size(int width, int height, int usable_w, int usable_h, int *out_w, int *out_h) {
  *out_w = width, *out_h = height;
  int aw = usable_w - 64, ah = usable_h - 64;
  // A request that already fits, or an area with no room left after the margin, keeps the
  // requested size.
  if (aw <= 0 || ah <= 0 || (width <= aw && height <= ah)) return;
  float sx = (float)aw / width, sy = (float)ah / height;
  float s = sx < sy ? sx : sy;
  if (!(s > 0 && s < 1)) return;
  int w = (int)(width * s), h = (int)(height * s);
  if (w > aw) w = aw;
  if (h > ah) h = ah;
  // Truncation can bring the short side of an extreme shape down to 0; the requested value
  // replaces it.
  if (w <= 0) w = width;
  if (h <= 0) h = height;
  // The floors of 820 and 600 apply only where the room allows them, so they never push the window
  // past the area, though they can change its proportions.
  if (w <= 819 && aw > 819) w = 820;
  if (ah > 599 && h < 600) h = 600;
  *out_w = w, *out_h = h;
}

// Derives layout size and pixel ratio without touching the window, so it can be called with plain
// numbers.
void launcher_platform_compute_metrics(LauncherPlatform *p, int ww, int wh, int pw, int ph, float s) {
  p->width = ww, p->height = wh;
  p->pixel_width = pw, p->pixel_height = ph;
  p->ui_scale = s > 0 ? s : 1.0f;
  const char *f = getenv("ZUZ_FORCE_SCALE");
  if (f && *f) {
    float v = (float)atof(f);
    // Text that is not a number reads as 0 and falls outside this range, so the reported scale
    // stays in use.
    if (v > 1 && v <= 4) p->ui_scale = v;
  }
  p->pixel_ratio = 1.0f;
  // Divides only when window units equal pixels. A 1920x1080 window at scale 1.5 gets a 1280x720
  // layout and a ratio of 1.5. Where the two sizes differ, the layout keeps the window size and
  // the ratio stays 1.
  if (p->ui_scale > 1 && ww > 0 && pw == ww) {
    int lw = (int)(ww / p->ui_scale);
    p->width = (int)(pw / p->ui_scale);
    p->height = (int)(ph / p->ui_scale);
    if (lw > 0) p->pixel_ratio = (float)ww / (float)lw;
  }
}

void launcher_platform_refresh_metrics(LauncherPlatform *p) {
  if (!p || !p->window) return;
  int ww = 0, wh = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(p->window, &ww, &wh);
  SDL_GetWindowSizeInPixels(p->window, &pw, &ph);
  launcher_platform_compute_metrics(p, ww, wh, pw, ph, SDL_GetWindowDisplayScale(p->window));
}

// Returns 1 on success and 0 on failure. The record is zeroed first, so it must not still hold an
// open window, whose handles would be lost.
int launcher_platform_open(LauncherPlatform *p, const char *title, int width, int height) {
  memset(p, 0, sizeof(*p));
  launcher_boot_timing_mark("nlv:platform_open:begin");
  // SDL_MAIN_HANDLED leaves the program's own main in place, so SDL must be told that before
  // SDL_Init.
  SDL_SetMainReady();
  SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
  if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_SENSOR)) {
    fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
    return 0;
  }
  int v = SDL_GetVersion();
  fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", SDL_VERSIONNUM_MAJOR(v), SDL_VERSIONNUM_MINOR(v),
          SDL_VERSIONNUM_MICRO(v), SDL_GetRevision());
  // GL attributes must be set before the window is created, because they choose its pixel format
  // and the context version.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

  int w = width, h = height;
  if (width >= 1 && height >= 1) {
    int uw = 0, uh = 0;
    SDL_Rect r;
    bool have = forced_bounds(&uw, &uh);
    // With no window yet, the primary display is the one measured; the second fit asks for the
    // display the window really landed on.
    if (!have && SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &r)) {
      uw = r.w, uh = r.h;
      have = true;
    }
    if (have) launcher_platform_first_size(width, height, uw, uh, &w, &h);
  }
  p->window = SDL_CreateWindow(title ? title : "Launcher", w, h,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY);
  if (!p->window) {
    fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
    shut_sdl();
    return 0;
  }
  p->gl_context = SDL_GL_CreateContext(p->window);
  if (!p->gl_context) {
    fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
    SDL_DestroyWindow(p->window);
    p->window = nullptr;
    shut_sdl();
    return 0;
  }
  SDL_GL_MakeCurrent(p->window, p->gl_context);
  SDL_GL_SetSwapInterval(1);
  launcher_platform_refresh_metrics(p);

  // Second fit: the layout size in pixels, inside the display's usable area.
  float r = p->pixel_ratio > 0 ? p->pixel_ratio : 1.0f;
  int tw = (int)(w * r), th = (int)(h * r);
  SDL_Rect b = {0, 0, 0, 0};
  int fw, fh;
  bool have = forced_bounds(&fw, &fh);
  if (have) b.w = fw, b.h = fh;
  else have = SDL_GetDisplayUsableBounds(SDL_GetDisplayForWindow(p->window), &b);
  if (!have) {
    if (r != 1.0f) {
      SDL_SetWindowSize(p->window, tw, th);
      SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
  } else {
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
    // The margin is 16 layout units per side in pixels. With ratio 1.5, a 1280x800 layout wants
    // 1920x1200; a 1920x1040 area with a 30-pixel title bar leaves 1872x962, so the window takes
    // that size and is then maximised.
    int margin = 2 * (int)(16 * r);
    int aw = b.w - left - right - margin, ah = b.h - top - bottom - margin;
    int nw = tw, nh = th;
    bool maximise = false;
    if (aw >= 1 && ah >= 1 && (tw > aw || th > ah)) {
      nw = aw < tw ? aw : tw;
      nh = ah < th ? ah : th;
      maximise = true;
    }
    SDL_SetWindowSize(p->window, nw, nh);
    // SDL positions the client area, not the frame, so the left and top borders are added. The
    // clamps below keep the title bar reachable when the window is larger than the space.
    int x = b.x + left + (b.w - left - right - nw) / 2, y = b.y + top + (b.h - top - bottom - nh) / 2;
    if (x < b.x + left) x = b.x + left;
    if (y < b.y + top) y = b.y + top;
    SDL_SetWindowPosition(p->window, x, y);
    if (maximise) SDL_MaximizeWindow(p->window);
  }
  // Window managers may apply size and position later; without this wait the refresh could read
  // the old size.
  SDL_SyncWindow(p->window);
  launcher_platform_refresh_metrics(p);
  // Some GL drivers take a new window size only at a buffer swap: present
  // one cleared frame so the first frame drawn already has the fitted size.
  glViewport(0, 0, p->pixel_width, p->pixel_height);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  SDL_GL_SwapWindow(p->window);
  launcher_boot_timing_mark("nlv:platform_open:window+gl_ready");
  return 1;
}

void launcher_platform_present(LauncherPlatform *p) {
  if (p && p->window) SDL_GL_SwapWindow(p->window);
}

// The context goes before its window. Pads should be released with launcher_input_shutdown
// beforehand, since SDL_Quit also ends the gamepad subsystem.
void launcher_platform_close(LauncherPlatform *p) {
  if (!p) return;
  if (p->gl_context) SDL_GL_DestroyContext(p->gl_context);
  if (p->window) SDL_DestroyWindow(p->window);
  p->gl_context = nullptr;
  p->window = nullptr;
  shut_sdl();
}

// Returns four bytes per pixel whatever the file's own channel count, or null with both sizes 0.
// The caller releases the result with launcher_image_free.
uint8_t *launcher_image_load_rgba(const char *path, int *width_out, int *height_out) {
  if (width_out) *width_out = 0;
  if (height_out) *height_out = 0;
  if (!path || !*path) return nullptr;
  int w = 0, h = 0, ch = 0;
  uint8_t *px = stbi_load(path, &w, &h, &ch, 4);
  if (!px) return nullptr;
  if (w <= 0 || h <= 0) {
    stbi_image_free(px);
    return nullptr;
  }
  if (width_out) *width_out = w;
  if (height_out) *height_out = h;
  return px;
}

void launcher_image_free(uint8_t *pixels) { stbi_image_free(pixels); }

void launcher_platform_set_icon(LauncherPlatform *p, const char *path) {
  if (!p || !p->window) return;
  int w, h;
  uint8_t *px = launcher_image_load_rgba(path, &w, &h);
  if (!px) return;
  // The surface borrows px instead of copying it, so the pixels are freed only after the surface
  // is destroyed.
  SDL_Surface *s = SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_RGBA32, px, w * 4);
  if (s) {
    SDL_SetWindowIcon(p->window, s);
    SDL_DestroySurface(s);
  }
  launcher_image_free(px);
}

// With key (255,0,255), pixel (250,8,255) differs by 8 at most: tolerance 8 clears it, 7 keeps it.
// RGB values stay as they were, and the top-left pixel itself is always cleared.
void launcher_image_colorkey(uint8_t *rgba, int width, int height, int tolerance) {
  if (!rgba || width <= 0 || height <= 0) return;
  if (tolerance < 0) tolerance = 0;
  int kr = rgba[0], kg = rgba[1], kb = rgba[2];
  size_t n = (size_t)width * height;
  for (size_t i = 0; i < n; i++) {
    uint8_t *q = rgba + i * 4;
    int d = abs(q[0] - kr), dg = abs(q[1] - kg), db = abs(q[2] - kb);
    if (dg > d) d = dg;
    if (db > d) d = db;
    if (d <= tolerance) q[3] = 0;
  }
}

// Copies the pixels into a new texture, so the caller still owns px and may free it at once. A
// zero id means no texture was made.
static LauncherTexture upload(uint8_t *px, int w, int h) {
  LauncherTexture t = {0, 0, 0};
  GLuint id = 0;
  glGenTextures(1, &id);
  if (!id) return t;
  glBindTexture(GL_TEXTURE_2D, id);
  // GL's default minifying filter expects mipmaps; with only level 0 uploaded, the texture would
  // be incomplete without this.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
  glBindTexture(GL_TEXTURE_2D, 0);
  t.id = id, t.width = w, t.height = h;
  return t;
}

LauncherTexture launcher_texture_load(const char *path) {
  int w, h;
  uint8_t *px = launcher_image_load_rgba(path, &w, &h);
  if (!px) return LauncherTexture{0, 0, 0};
  LauncherTexture t = upload(px, w, h);
  launcher_image_free(px);
  return t;
}

LauncherTexture launcher_texture_load_colorkey(const char *path, int tolerance) {
  int w, h;
  uint8_t *px = launcher_image_load_rgba(path, &w, &h);
  if (!px) return LauncherTexture{0, 0, 0};
  launcher_image_colorkey(px, w, h, tolerance);
  LauncherTexture t = upload(px, w, h);
  launcher_image_free(px);
  return t;
}

// Needs the owning context current. Zeroing the id makes a second call harmless.
void launcher_texture_free(LauncherTexture *t) {
  if (!t) return;
  if (t->id) {
    GLuint id = t->id;
    glDeleteTextures(1, &id);
  }
  t->id = 0;
}

// ---------------------------------------------------------------------------
// Gamepads

static PadSlot *slot_of(SDL_JoystickID id) {
  for (PadSlot &s : s_slots)
    if (s.pad && s.id == id) return &s;
  return nullptr;
}

// Opens new pads, reports up to capacity of them and closes departed ones. It doesn't pump events,
// so readings are as fresh as the last SDL update. With null states it still maintains the slots.
int launcher_input_poll(LauncherGamepadState *states, int capacity, int want_gyro) {
  if (capacity < 1) capacity = 1;
  if (capacity > kLauncherPadSlots) capacity = kLauncherPadSlots;
  if (states) memset(states, 0, sizeof(*states) * (size_t)capacity);
  int count = 0;
  SDL_JoystickID *ids = SDL_GetGamepads(&count);
  int handled = 0;
  for (int i = 0; i < count && handled < capacity; i++, handled++) {
    SDL_JoystickID id = ids[i];
    LauncherGamepadState *st = states ? &states[handled] : nullptr;
    const char *name = SDL_GetGamepadNameForID(id);
    char guid[40] = "";
    SDL_GUIDToString(SDL_GetGamepadGUIDForID(id), guid, sizeof(guid));
    if (st) {
      st->joystick_id = id;
      snprintf(st->name, sizeof(st->name), "%s", name && *name ? name : "Gamepad");
      snprintf(st->guid, sizeof(st->guid), "%s", guid);
    }
    PadSlot *s = slot_of(id);
    if (!s) {
      for (PadSlot &f : s_slots)
        if (!f.pad) { s = &f; break; }
      if (s) {
        s->pad = SDL_OpenGamepad(id);
        if (s->pad) {
          s->id = id;
          s->sensor = false;
          char *mapping = SDL_GetGamepadMapping(s->pad);
          fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n", (unsigned)id,
                  name ? name : "Gamepad", guid[0] ? guid : "unknown", mapping ? mapping : "");
          SDL_free(mapping);
          if (want_gyro && SDL_GamepadHasSensor(s->pad, SDL_SENSOR_GYRO))
            s->sensor = SDL_SetGamepadSensorEnabled(s->pad, SDL_SENSOR_GYRO, true);
        } else {
          // The slot's pad is still null, so it stays free and the open is tried again on the next
          // poll.
          s = nullptr;
        }
      }
    }
    // A pad without a slot still counts as handled, and its entry keeps the name and GUID.
    if (!s) continue;
    if (want_gyro) {
      // Catches pads opened while the gyro was not wanted, and retries an earlier failure to
      // enable it.
      if (!s->sensor && SDL_GamepadHasSensor(s->pad, SDL_SENSOR_GYRO))
        s->sensor = SDL_SetGamepadSensorEnabled(s->pad, SDL_SENSOR_GYRO, true);
      float g[3];
      if (s->sensor && SDL_GetGamepadSensorData(s->pad, SDL_SENSOR_GYRO, g, 3) && st) {
        // Distinguishes a true reading of 0 from no reading; the value is the rate about the z
        // axis in radians per second.
        st->gyro_valid = 1;
        st->gyro = g[2];
      }
    } else if (s->sensor) {
      SDL_SetGamepadSensorEnabled(s->pad, SDL_SENSOR_GYRO, false);
      s->sensor = false;
    }
  }
  // Pads no longer reported are closed.
  for (PadSlot &s : s_slots) {
    if (!s.pad) continue;
    bool seen = false;
    // Checks the full list rather than the reported entries, so a smaller capacity does not close
    // pads that are still connected.
    for (int i = 0; i < count; i++) seen |= ids[i] == s.id;
    if (seen) continue;
    if (s.sensor) SDL_SetGamepadSensorEnabled(s.pad, SDL_SENSOR_GYRO, false);
    SDL_CloseGamepad(s.pad);
    s = PadSlot{0, nullptr, false};
  }
  SDL_free(ids);
  return handled;
}

// An unknown or unopened pad counts as at rest. An axis may drift up to 7999 either way, about 24%
// of its range.
int launcher_input_gamepad_at_rest(uint32_t joystick_id) {
  PadSlot *s = slot_of(joystick_id);
  if (!s) return 1;
  for (int b = 0; b < SDL_GAMEPAD_BUTTON_COUNT; b++)
    if (SDL_GetGamepadButton(s->pad, (SDL_GamepadButton)b)) return 0;
  for (int a = 0; a < SDL_GAMEPAD_AXIS_COUNT; a++) {
    int v = SDL_GetGamepadAxis(s->pad, (SDL_GamepadAxis)a);
    if (v < -7999 || v > 7999) return 0;
  }
  return 1;
}

// Bit n is SDL button n, so south (0) with start (6) gives 0x41. An unopened pad gives 0.
uint32_t launcher_input_gamepad_button_mask(uint32_t joystick_id) {
  PadSlot *s = slot_of(joystick_id);
  if (!s) return 0;
  uint32_t m = 0;
  for (int b = 0; b < SDL_GAMEPAD_BUTTON_COUNT && b < 32; b++)
    if (SDL_GetGamepadButton(s->pad, (SDL_GamepadButton)b)) m |= 1u << b;
  return m;
}

// Must run while SDL is still initialised. Emptied slots can be filled again by a later poll.
void launcher_input_shutdown(void) {
  for (PadSlot &s : s_slots) {
    if (!s.pad) continue;
    if (s.sensor) SDL_SetGamepadSensorEnabled(s.pad, SDL_SENSOR_GYRO, false);
    SDL_CloseGamepad(s.pad);
    s = PadSlot{0, nullptr, false};
  }
}

int launcher_input_open_count(void) {
  int n = 0;
  for (PadSlot &s : s_slots) n += s.pad != nullptr;
  return n;
}
