/*
 * Runs the launcher window: sets up Dear ImGui on the given SDL window and OpenGL context, loads
 * images and fonts, and loops until the model has an outcome or the platform asks to quit. Each
 * pass waits briefly for events, passes them through the capture and touch handling, rebuilds the
 * fonts if the scale or the emoji set changed, polls the pads, draws and presents. Textures, pad
 * states and the touch state are globals shared between these steps. Fonts have to be located
 * before they are built, and built outside a frame. Everything is torn down before the outcome is
 * returned.
 */
#include "launcher_ui/launcher_backend.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>
#include <imgui_internal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <stb_truetype.h>

#include <vector>

#include "binds/launcher_binds.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_emoji.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_util.h"
#include "launcher_ui/launcher_capture.h"
#include "launcher_ui/launcher_controller_pages.h"
#include "launcher_ui/launcher_shell.h"
#include "launcher_ui/launcher_widgets.h"

// A texture with id 0 is not loaded. A new one has to be added to free_textures and to the count
// in load_images as well as here.
LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_verdict_ok, g_verdict_warn,
    g_verdict_bad, g_verdict_none, g_memcard;
LauncherTexture g_cart[5];
const char *const kCartFiles[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                   "cart_green.tga"};
// Refreshed by launcher_input_poll once per frame. The last poll's values are still used after the
// loop, when a launch is prepared.
LauncherGamepadState g_pads[kLauncherPadSlots];
int g_pad_count = 0;
LauncherTouch g_touch;

namespace {
// Borrowed, not copied: the caller keeps the profile alive. It has to be set before the run starts
// to affect the box art, which is loaded once.
const LauncherProfile *s_profile = nullptr;
// Gamepad navigation stays off until a pad button goes down in this run. Stick movement alone does
// not arm it.
bool s_pad_nav_armed = false;
int s_frames = 0;
int s_idle_waits = 0;  // event waits that ran to their timeout
int s_images_loaded = 0;
bool s_backend_line_printed = false;
// In merge order: main text, Japanese, symbols, emoji. An empty path means the font is left out.
std::string s_font_paths[4];

// Pairs of first and last code point, ended by a zero. Dear ImGui keeps the pointer instead of
// copying the table, so the tables need static storage.
const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
// These code points lie above 0xFFFF, so ImWchar has to be built 32 bits wide.
const ImWchar kEmojiRanges[] = {0x1F300, 0x1F5FF, 0x1F600, 0x1F64F, 0x1F680, 0x1F6FF, 0x1F900, 0x1F9FF, 0};
// Prefixes of SDL video driver names for which the run loop may work out the pointer from its
// global position.
const char *const kWhitelist[] = {"windows", "cocoa", "x11", "DIVE", "VMAN"};

bool readable(const std::string &path) {
  if (path.empty()) return false;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

// The first byte is widened before the shift because 0x80 or more shifted by 24 would not fit a
// signed int. The bytes 00 01 00 00 give 0x00010000.
uint32_t be32(const uint8_t *p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// Whether a font file is one the rasteriser can open: a TrueType/OpenType
// header whose table directory and tables lie inside the file, which then
// initialises. Checked here so a broken file gives the launcher's own
// message instead of the GUI library's error reports.
bool font_usable(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0 && data.size() < (64u << 20)) data.insert(data.end(), buf, buf + n);
  fclose(f);
  // Twelve bytes is the fixed header. Reading stops once 64 MiB have been gathered, so a size at
  // or above that means an oversized file and is refused.
  if (data.size() < 12 || data.size() >= (64u << 20)) return false;
  uint32_t tag = be32(data.data());
  if (tag != 0x00010000u && tag != 0x74727565u /* true */ && tag != 0x4F54544Fu /* OTTO */) return false;
  size_t tables = (size_t)data[4] << 8 | data[5];
  // Each table entry takes 16 bytes after the header, so 10 tables need at least 172 bytes.
  // Checking this first keeps the loop below inside the data.
  if (tables == 0 || 12 + tables * 16 > data.size()) return false;
  for (size_t i = 0; i < tables; i++) {
    const uint8_t *e = data.data() + 12 + i * 16;
    // The sum is made in 64 bits because it can wrap in 32: an offset of 0xFFFFFFF0 plus a length
    // of 0x20 would come out as 0x10 and pass.
    uint64_t off = be32(e + 8), len = be32(e + 12);
    if (off + len > data.size()) return false;
  }
  stbtt_fontinfo info;
  // Comes last because stb_truetype follows the offsets in the file without checking them against
  // the file's size.
  return stbtt_InitFont(&info, data.data(), 0) != 0;
}

// Needs the OpenGL context that created the textures, so it runs before the caller takes that
// context down.
void free_textures() {
  for (LauncherTexture *t : {&g_boxart, &g_pad, &g_pad_analog, &g_pad_digital, &g_brand, &g_wordmark, &g_verdict_ok,
                             &g_verdict_warn, &g_verdict_bad, &g_verdict_none, &g_memcard})
    launcher_texture_free(t);
  for (LauncherTexture &t : g_cart) launcher_texture_free(&t);
}

// The pad image is colour-keyed unless its TGA header says 32 bits a pixel.
LauncherTexture load_pad_image(const std::string &path) {
  unsigned char hdr[18];
  FILE *f = fopen(path.c_str(), "rb");
  bool alpha = false;
  if (f) {
    // Byte 16 of the header is the pixel depth. A missing or shortened file counts as not 32-bit
    // and goes to the colour-key loader.
    alpha = fread(hdr, 1, sizeof(hdr), f) == sizeof(hdr) && hdr[16] == 32;
    fclose(f);
  }
  return alpha ? launcher_texture_load(path.c_str()) : launcher_texture_load_colorkey(path.c_str(), 24);
}

void load_images(const LauncherModel *m) {
  const char *box = s_profile && s_profile->box_art_path && *s_profile->box_art_path ? s_profile->box_art_path
                                                                                    : "assets/img/boxart.tga";
  g_boxart = launcher_texture_load(asset(box).c_str());
  const SystemProfile *sys = m->system;
  // Only the first pad image has a fallback name. The other two load just when the system names
  // them, otherwise their textures keep id 0.
  const char *pad = sys && sys->pad_images[0] ? sys->pad_images[0] : "pad.tga";
  g_pad = load_pad_image(asset((std::string("assets/img/") + pad).c_str()));
  if (sys) {
    if (sys->pad_images[1]) g_pad_analog = load_pad_image(asset((std::string("assets/img/") + sys->pad_images[1]).c_str()));
    if (sys->pad_images[2])
      g_pad_digital = load_pad_image(asset((std::string("assets/img/") + sys->pad_images[2]).c_str()));
    const char *brand = sys->brand_image ? sys->brand_image : "brand_mark.tga";
    g_brand = launcher_texture_load(asset((std::string("assets/img/") + brand).c_str()).c_str());
  }
  // Loads one cartridge image per reported pak, at most the five there are files for: a count of 2
  // loads the empty and the red one.
  int carts = m->tpak_count < 5 ? m->tpak_count : 5;
  for (int i = 0; i < carts; i++)
    g_cart[i] = launcher_texture_load(asset((std::string("assets/img/") + kCartFiles[i]).c_str()).c_str());
  g_verdict_ok = launcher_texture_load(asset("assets/img/verdict_ok.tga").c_str());
  g_verdict_warn = launcher_texture_load(asset("assets/img/verdict_warn.tga").c_str());
  g_verdict_bad = launcher_texture_load(asset("assets/img/verdict_bad.tga").c_str());
  g_verdict_none = launcher_texture_load(asset("assets/img/verdict_none.tga").c_str());
  g_memcard = launcher_texture_load(asset("assets/img/memcard.tga").c_str());
  // Counted afresh from the texture ids, so images that failed to load do not count.
  s_images_loaded = 0;
  for (const LauncherTexture *t : {&g_boxart, &g_pad, &g_pad_analog, &g_pad_digital, &g_brand, &g_wordmark,
                                   &g_verdict_ok, &g_verdict_warn, &g_verdict_bad, &g_verdict_none, &g_memcard})
    s_images_loaded += t->id != 0;
  for (const LauncherTexture &t : g_cart) s_images_loaded += t.id != 0;
}

void send_pos(float x, float y) { ImGui::GetIO().AddMousePosEvent(x, y); }
}  // namespace

void launcher_backend_set_profile(const LauncherProfile *profile) { s_profile = profile; }
const LauncherProfile *launcher_backend_profile(void) { return s_profile; }
const char *launcher_backend_name(void) { return "Dear ImGui"; }
int launcher_backend_frames_drawn(void) { return s_frames; }
int launcher_backend_idle_waits(void) { return s_idle_waits; }
int launcher_backend_images_loaded(void) { return s_images_loaded; }

// Starts from a fresh style with the dark colours, so nothing of an earlier theme lingers and
// colours not set below keep the dark defaults. Sizes are in layout units and are not multiplied
// by the display scale.
void launcher_style_from_theme(const LauncherTheme &t, ImGuiStyle *out) {
  ImGuiStyle s;
  ImGui::StyleColorsDark(&s);
  s.WindowPadding = ImVec2(t.space_lg, t.space_lg);
  s.WindowRounding = s.ChildRounding = t.radius_lg;
  s.ChildBorderSize = s.FrameBorderSize = 1;
  s.FramePadding = ImVec2(t.space_md, t.space_sm);
  s.FrameRounding = s.GrabRounding = t.radius_sm;
  s.ItemSpacing = ImVec2(t.space_md, t.space_sm);
  auto v = [](const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); };
  ImVec4 *c = s.Colors;
  c[ImGuiCol_Text] = v(t.text);
  c[ImGuiCol_TextDisabled] = v(t.text_muted);
  c[ImGuiCol_WindowBg] = v(t.bg);
  c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = v(t.surface);
  c[ImGuiCol_Border] = c[ImGuiCol_Separator] = c[ImGuiCol_ScrollbarGrab] = v(t.border);
  c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = v(t.control);
  c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ScrollbarGrabHovered] =
      c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] = c[ImGuiCol_HeaderHovered] = v(t.control_hover);
  c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = v(t.accent);
  c[ImGuiCol_TextLink] = v(t.accent_text);
  c[ImGuiCol_NavCursor] = v(t.focus);
  *out = s;
}

void launcher_backend_find_fonts(void) {
  static const char *const kFiles[4] = {"assets/fonts/LatoLatin-Regular.ttf", "assets/fonts/NotoSansJP-Subset.ttf",
                                        "assets/fonts/NotoSansSymbols2-Regular.ttf",
                                        "assets/fonts/OpenMoji-black-glyf.ttf"};
  // A missing file keeps its path, and launcher_build_fonts tests it again for readability. A
  // broken file has its path cleared, so later builds pass it over and the message appears once
  // per search.
  for (int i = 0; i < 4; i++) {
    s_font_paths[i] = asset(kFiles[i]);
    if (!readable(s_font_paths[i])) continue;  // not shipped: silently left out
    if (font_usable(s_font_paths[i])) continue;
    fprintf(stderr, "[nlv] font %s unreadable, %s\n", s_font_paths[i].c_str(),
            i == 0 ? "using the default font" : "left out");
    s_font_paths[i].clear();
  }
}

// Rebuilds the atlas and the style from scratch and returns 1 when the launcher's own text font
// was loaded, 0 when the built-in one stands in. Must not run between NewFrame and Render, since
// it clears the atlas that a frame draws from.
int launcher_build_fonts(const LauncherTheme &t, float scale) {
  ImGuiIO &io = ImGui::GetIO();
  ImFontAtlas *atlas = io.Fonts;
  atlas->Clear();
  float density = scale > 0 ? scale : 1.0f;
  ImFontConfig cfg;
  cfg.SizePixels = t.font_px;
  cfg.OversampleH = cfg.OversampleV = 2;
  // Layout stays at font_px while glyphs are rasterised finer: 18 at a scale of 2 takes 18 units
  // but is drawn from a 36-pixel bitmap. A scale of zero or less counts as 1.
  cfg.RasterizerDensity = density;
  ImFont *font = nullptr;
  bool own = false;
  if (readable(s_font_paths[0])) {
    cfg.GlyphRanges = kRanges;
    font = atlas->AddFontFromFileTTF(s_font_paths[0].c_str(), t.font_px, &cfg);
    own = font != nullptr;
  }
  // Taken when the file is absent or the atlas refuses it. There has to be some base font, as the
  // merges below add to the font before them.
  if (!font) {
    ImFontConfig d;
    d.SizePixels = t.font_px;
    d.OversampleH = d.OversampleV = 2;
    d.RasterizerDensity = density;
    font = atlas->AddFontDefault(&d);
  }
  ImFontConfig merge = cfg;
  // Merged glyphs join the base font, and an earlier source wins where two cover the same code
  // point. U+2014 lies in both the text and the symbol ranges, so the text font supplies it if it
  // has it.
  merge.MergeMode = true;
  if (readable(s_font_paths[1])) {
    merge.GlyphRanges = atlas->GetGlyphRangesJapanese();
    merge.PixelSnapH = false;
    atlas->AddFontFromFileTTF(s_font_paths[1].c_str(), t.font_px, &merge);
  }
  if (readable(s_font_paths[2])) {
    merge.GlyphRanges = kSymbolRanges;
    merge.PixelSnapH = true;
    atlas->AddFontFromFileTTF(s_font_paths[2].c_str(), t.font_px, &merge);
  }
  if (readable(s_font_paths[3])) {
    merge.GlyphRanges = kEmojiRanges;
    merge.PixelSnapH = true;
    atlas->AddFontFromFileTTF(s_font_paths[3].c_str(), t.font_px, &merge);
  }
  // Emoji sprites at the font's pixel height.
  int px = (int)(t.font_px + 0.5f);
  // Sprites are rendered again only when the rounded size changes: 18.4 gives 18 and 18.6 gives
  // 19. A change of scale alone rebuilds the atlas but reuses the stored pixels.
  if (px != g_emoji_px) {
    g_emoji_px = px;
    g_emoji_sprite_bytes = 0;
    for (EmojiSprite &sp : g_emoji_sprites) {
      sp.rgba.clear();
      sp.has_image = false;
      sp.width = sp.height = 0;
      // The budget is tested before each render, so the sprite that crosses it is still kept and
      // later ones stay without an image.
      if (g_emoji_sprite_bytes > kEmojiMaxBytes - 1) continue;
      ZoveveEmojiImage img;
      if (zoveve_emoji_render(sp.cluster.data(), sp.cluster.size(), px, &img)) {
        sp.width = img.width, sp.height = img.height;
        // Four bytes per pixel, so a 20 by 20 image takes 1600. The pixels are copied because the
        // rendered image is freed just below, while the sprite has to survive later atlas
        // rebuilds.
        sp.rgba.assign(img.rgba, img.rgba + (size_t)img.width * img.height * 4);
        sp.has_image = true;
        g_emoji_sprite_bytes += sp.rgba.size();
        zoveve_emoji_free(&img);
      }
    }
  }
  // A renderer that manages textures itself fills the atlas on demand. Others need it built here,
  // before the sprites look for its texture.
  if (!(io.BackendFlags & ImGuiBackendFlags_RendererHasTextures)) atlas->Build();
  for (EmojiSprite &sp : g_emoji_sprites) {
    // Clearing the atlas made the old rectangle ids worthless, so each sprite starts without one,
    // and those with no image stay that way.
    sp.rect_id = -1;
    if (!sp.has_image || sp.width <= 0 || sp.height <= 0) continue;
    // Registers the sprite as a glyph of the main font under its own code point, so ordinary text
    // drawing can show it. It advances one unit more than its width and is centred in the line:
    // height 16 in an 18 line starts 1 down.
    sp.rect_id = atlas->AddCustomRectFontGlyphForSize(font, t.font_px, (ImWchar)sp.codepoint, sp.width, sp.height,
                                                       (float)(sp.width + 1),
                                                       ImVec2(0, (t.font_px - sp.height) / 2));
    ImFontAtlasRect r;
    // Fetched after the rectangle was added, because making room may replace the atlas texture. A
    // texture that is not RGBA cannot take the sprite's colours, so its pixels are not copied.
    ImTextureData *tex = atlas->TexData;
    if (sp.rect_id < 0 || !tex || !atlas->GetCustomRect(sp.rect_id, &r) || tex->Format != ImTextureFormat_RGBA32)
      continue;
    // Copied row by row since atlas rows are longer than the sprite's, and limited to the smaller
    // of rectangle and sprite in both directions.
    for (int y = 0; y < r.h && y < sp.height; y++) {
      unsigned char *dst = (unsigned char *)tex->GetPixelsAt(r.x, r.y + y);
      int w = r.w < sp.width ? r.w : sp.width;
      memcpy(dst, sp.rgba.data() + (size_t)y * sp.width * 4, (size_t)w * 4);
    }
  }
  // Cleared once the sprites are in, otherwise the run loop would rebuild the atlas on every
  // frame.
  g_emoji_atlas_dirty = false;
  if (!s_backend_line_printed) {
    s_backend_line_printed = true;
    fprintf(stderr, "[nlv] color emoji backend: %s; flags: %s\n", zoveve_emoji_backend_name(),
            zoveve_emoji_flags_available() ? "bundled sheet" : "provider");
  }
  ImGuiStyle style;
  launcher_style_from_theme(t, &style);
  ImGui::GetStyle() = style;
  return own ? 1 : 0;
}

void launcher_backend_touch_tick(uint64_t now_ms) {
  // A finger still undecided (mode 0) after 350 ms becomes a held press (mode 1) at the point
  // where it landed, which allows dragging. Both times must come from the same clock, as an
  // earlier `now_ms` would wrap to a huge unsigned difference.
  if (g_touch.active && g_touch.mode == 0 && now_ms - g_touch.time_ms > 349) {
    ImGuiIO &io = ImGui::GetIO();
    io.AddMouseSourceEvent(ImGuiMouseSource_TouchScreen);
    send_pos(g_touch.start_x, g_touch.start_y);
    io.AddMouseButtonEvent(0, true);
    g_touch.mode = 1;
  }
}

// Repeats the finger's position just before each NewFrame, so it overrides whatever mouse position
// was queued earlier in the frame. An undecided finger stays at its starting point, which keeps
// small jitters from moving the hover.
void launcher_backend_touch_pointer(void) {
  if (!g_touch.active) return;
  ImGuiIO &io = ImGui::GetIO();
  io.AddMouseSourceEvent(ImGuiMouseSource_TouchScreen);
  if (g_touch.mode == 0) send_pos(g_touch.start_x, g_touch.start_y);
  else send_pos(g_touch.last_x, g_touch.last_y);
}

void launcher_backend_handle_event(LauncherPlatform *p, LauncherModel *m, const SDL_Event &ev, uint64_t now_ms) {
  ImGuiIO &io = ImGui::GetIO();
  // A working copy, because the coordinates are rescaled below. With a pixel ratio of 2, a mouse
  // at x 300 becomes 150 in layout units. Finger events are left alone here, as they do not carry
  // window coordinates.
  SDL_Event e = ev;
  float r = p && p->pixel_ratio > 0 ? p->pixel_ratio : 1.0f;
  if (r != 1.0f) {
    if (e.type == SDL_EVENT_MOUSE_MOTION) e.motion.x /= r, e.motion.y /= r, e.motion.xrel /= r, e.motion.yrel /= r;
    if (e.type == SDL_EVENT_MOUSE_BUTTON_DOWN || e.type == SDL_EVENT_MOUSE_BUTTON_UP) e.button.x /= r, e.button.y /= r;
    if (e.type == SDL_EVENT_MOUSE_WHEEL) e.wheel.mouse_x /= r, e.wheel.mouse_y /= r;
  }
  if (e.type == SDL_EVENT_QUIT || e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) {
    if (p) p->quit = 1;
  }
  // Stands before the capture check, so a button press that a capture takes still arms gamepad
  // navigation for later.
  if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || e.type == SDL_EVENT_JOYSTICK_BUTTON_DOWN) s_pad_nav_armed = true;
  // A running capture takes keys and pad input; the GUI never sees them
  // (Escape ends the capture and leaves an open popup open).
  if (launcher_capture_handle_event(m, e)) return;
  // Touch is emulated below: the touch mouse is dropped.
  if ((e.type == SDL_EVENT_MOUSE_MOTION && e.motion.which == SDL_TOUCH_MOUSEID) ||
      ((e.type == SDL_EVENT_MOUSE_BUTTON_DOWN || e.type == SDL_EVENT_MOUSE_BUTTON_UP) &&
       e.button.which == SDL_TOUCH_MOUSEID) ||
      (e.type == SDL_EVENT_MOUSE_WHEEL && e.wheel.which == SDL_TOUCH_MOUSEID))
    return;
  if (e.type == SDL_EVENT_FINGER_DOWN || e.type == SDL_EVENT_FINGER_MOTION || e.type == SDL_EVENT_FINGER_UP) {
    // SDL gives finger positions as fractions of the window, so 0.5 in a window 1280 wide is 640.
    // A missing or zero size counts as 1.
    float lw = p && p->width > 0 ? (float)p->width : 1.0f, lh = p && p->height > 0 ? (float)p->height : 1.0f;
    float x = e.tfinger.x * lw, y = e.tfinger.y * lh;
    int64_t id = (int64_t)e.tfinger.fingerID;
    if (e.type == SDL_EVENT_FINGER_DOWN) {
      // One finger drives the pointer at a time. Others are ignored until it lifts, and the id
      // tests below discard their moves and releases.
      if (g_touch.active) return;
      // No button is pressed yet. A tap, a long press or a scroll is decided by what follows.
      g_touch = LauncherTouch{true, id, x, y, x, y, now_ms, 0};
      io.AddMouseSourceEvent(ImGuiMouseSource_TouchScreen);
      send_pos(x, y);
    } else if (e.type == SDL_EVENT_FINGER_MOTION) {
      if (!g_touch.active || g_touch.finger != id) return;
      if (g_touch.mode == 0) {
        float dx = x - g_touch.start_x, dy = y - g_touch.start_y;
        // More than 12 units from the start turns the touch into a scroll. A move of 8 and 8 gives
        // 128, below 144, and may still be a tap, while 9 and 9 gives 162 and scrolls.
        if (dx * dx + dy * dy > 12.0f * 12.0f) g_touch.mode = 2;
      } else if (g_touch.mode == 1) {
        send_pos(x, y);
      }
      // Tested separately from the chain above, so the move that crosses the limit already
      // scrolls. It scrolls by the distance since the last event, not since the start.
      if (g_touch.mode == 2) {
        // Five font heights make one wheel step: at 18 pixels a drag of 45 is half a step. The
        // theme pointer is null outside a run, hence the default.
        float fs = (g_th ? g_th->font_px : 18.0f) * 5.0f;
        if (fs < 1) fs = 60;
        io.AddMouseSourceEvent(ImGuiMouseSource_TouchScreen);
        io.AddMouseWheelEvent((x - g_touch.last_x) / fs, (y - g_touch.last_y) / fs);
      }
      g_touch.last_x = x, g_touch.last_y = y;
    } else {
      if (!g_touch.active || g_touch.finger != id) return;
      io.AddMouseSourceEvent(ImGuiMouseSource_TouchScreen);
      // A tap sends press and release together. Dear ImGui by default spreads such queued changes
      // over successive frames, so the click is still seen. A scroll (mode 2) sends no button
      // event at all and so clicks nothing.
      if (g_touch.mode == 0) {
        send_pos(x, y);
        io.AddMouseButtonEvent(0, true);
        io.AddMouseButtonEvent(0, false);
      } else if (g_touch.mode == 1) {
        io.AddMouseButtonEvent(0, false);
      }
      send_pos(x, y);
      g_touch.active = false;
    }
    return;
  }
  // A scripted run is driven by its own events. The GUI drops its mouse
  // state when the window loses the focus or the pointer, so another window
  // on the same display (shown, focused, or warping the pointer) would cancel
  // a scripted click half-way: those two events stay away from it then.
  if (launcher_debug_active() && (e.type == SDL_EVENT_WINDOW_FOCUS_LOST || e.type == SDL_EVENT_WINDOW_MOUSE_LEAVE))
    return;
  // The GUI's platform back end exists only inside a real run.
  if (io.BackendPlatformUserData) ImGui_ImplSDL3_ProcessEvent(&e);
}

// Expects a window with its OpenGL context ready and a theme that stays valid for the whole call,
// since g_th points to it. Returns the model's outcome.
extern "C" int launcher_backend_run(LauncherPlatform *p, LauncherModel *m, const LauncherTheme *theme) {
  launcher_boot_timing_mark("nlv:backend_run:begin");
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  // Keeps Dear ImGui from writing its own layout file.
  io.IniFilename = nullptr;
  const char *nav = getenv("ZUZ_NAV_ALWAYS");
  if (nav && nav[0] == '1') io.ConfigNavCursorVisibleAlways = true;
  // These globals outlive a run, so each run resets them. The emoji sprites go too, since their
  // rectangles belonged to the atlas of an earlier context.
  s_pad_nav_armed = false;
  g_th = theme;
  g_touch = LauncherTouch{};
  s_frames = 0;
  s_idle_waits = 0;
  emoji_sprites_reset();
  ImGui_ImplSDL3_InitForOpenGL(p->window, p->gl_context);
  ImGui_ImplOpenGL3_Init("#version 330");
  launcher_boot_timing_mark("nlv:imgui_gl_ready");

  load_images(m);
  if (!zoveve_emoji_flags_load(asset("assets/img/flags.png").c_str()))
    fprintf(stderr, "[nlv] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
  launcher_boot_timing_mark("nlv:textures_loaded");
  launcher_backend_find_fonts();
  launcher_debug_init();
  zoveve_moderation_load(asset("").c_str());
  const char *smoke = getenv("ZUZ_SMOKE_FRAMES");
  // Unset, zero or non-numeric text gives 0, which means no limit.
  int smoke_limit = smoke ? atoi(smoke) : 0;

  // No real scale is negative, so the first pass always builds the fonts before its first frame.
  float built_scale = -1;
  bool first_build = true, first_swap = true;
  while (m->outcome == 0 && !p->quit) {
    // Tested before the wait: a limit of 3 draws three frames and ends on the fourth pass with
    // outcome 2.
    if (smoke_limit > 0 && s_frames == smoke_limit) {
      m->outcome = 2;
      break;
    }
    SDL_Event e;
    // Sleeps until an event or the timeout, then drains the queue so that one frame answers all
    // waiting events. A timeout still draws a frame, which keeps timed things such as the long
    // press going.
    if (SDL_WaitEventTimeout(&e, kLauncherEventWaitMs)) {
      launcher_backend_handle_event(p, m, e, SDL_GetTicks());
      while (SDL_PollEvent(&e)) launcher_backend_handle_event(p, m, e, SDL_GetTicks());
    } else {
      s_idle_waits++;
    }
    launcher_platform_refresh_metrics(p);
    launcher_backend_touch_tick(SDL_GetTicks());
    float scale = p->ui_scale;
    // Runs after the metrics refresh and before NewFrame: the scale is current and no frame is
    // using the atlas.
    if (scale != built_scale || g_emoji_atlas_dirty) {
      launcher_build_fonts(*theme, scale);
      built_scale = scale;
      if (first_build) launcher_boot_timing_mark("nlv:fonts_built");
      first_build = false;
    }
    g_pad_count = launcher_input_poll(g_pads, kLauncherPadSlots, m->gyro_feature);
    launcher_binds_sync_psx_pad_sources(m, g_pads, g_pad_count);
    launcher_binds_hydrate_snes_pad_names(m, g_pads, g_pad_count);
    launcher_capture_frame(m);

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    // Navigation is withheld while a binding is captured or the automatic mapping runs, so a
    // button pressed for those does not also move the focus.
    bool capturing = launcher_capture_any(m) || launcher_controller_automap_running();
    if (!capturing && s_pad_nav_armed) io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    // Replaces the sizes the SDL back end has just set, so it has to sit between that call and
    // ImGui::NewFrame. Layout then uses logical units, and a minimised window gets a size of zero.
    if (p->window && p->pixel_ratio != 1.0f && p->width > 0 && p->height > 0) {
      if (SDL_GetWindowFlags(p->window) & SDL_WINDOW_MINIMIZED) {
        io.DisplaySize = ImVec2(0, 0);
      } else {
        io.DisplaySize = ImVec2((float)p->width, (float)p->height);
        io.DisplayFramebufferScale = ImVec2(p->ui_scale, p->ui_scale);
        const char *drv = SDL_GetCurrentVideoDriver();
        bool listed = false;
        // Matches by prefix, and a null driver name matches nothing.
        for (const char *w : kWhitelist) listed |= drv && !strncmp(drv, w, strlen(w));
        if (listed && (SDL_GetWindowFlags(p->window) & SDL_WINDOW_INPUT_FOCUS)) {
          float gx, gy;
          int wx, wy;
          SDL_GetGlobalMouseState(&gx, &gy);
          SDL_GetWindowPosition(p->window, &wx, &wy);
          // Turns the desktop position into one inside the window: pointer at 900, window at 300
          // and a ratio of 2 give 300. Done only with input focus.
          io.AddMousePosEvent((gx - wx) / p->pixel_ratio, (gy - wy) / p->pixel_ratio);
        }
      }
    }
    launcher_backend_touch_pointer();
    ImGui::NewFrame();
    draw_ui(m, theme, (float)p->width, (float)p->height);
    ImGui::Render();
    // The viewport is in real pixels, whereas draw_ui above was given the logical size.
    glViewport(0, 0, p->pixel_width, p->pixel_height);
    glClearColor(theme->bg.r, theme->bg.g, theme->bg.b, theme->bg.a);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    s_frames++;
    // Comes before the present, while the finished frame is still in the back buffer.
    launcher_debug_step(p, m);
    launcher_platform_present(p);
    if (first_swap) launcher_boot_timing_mark("nlv:first_swap");
    first_swap = false;
  }

  // The two back ends shut down before the context they are attached to is destroyed. g_th is then
  // cleared, as the touch code tests it for null.
  launcher_input_shutdown();
  free_textures();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext();
  g_th = nullptr;
  // Closing the window counts as outcome 2 only if nothing was chosen. A choice made in the same
  // pass keeps its value.
  if (p->quit && m->outcome == 0) m->outcome = 2;
  if (smoke_limit > 0)
    fprintf(stderr, "[launcher] smoke run: %d frames drawn, %d waited idle for events\n", s_frames, s_idle_waits);
  // PlayStation gamepad players get their pads and profiles before the game.
  if (m->outcome == 1 || m->outcome == 3) launcher_binds_prepare_psx_launch(m, g_pads, g_pad_count);
  return m->outcome;
}
