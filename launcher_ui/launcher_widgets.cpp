/*
 * Draws the small shared pieces of the launcher's look with Dear ImGui, shortens text and resolves
 * asset paths, and swaps emoji clusters for private code points of the font. The drawing helpers
 * read the cursor, paint through the window's draw list and then submit an item, because painting
 * alone does not move the layout on. On the text side emoji_display asks sprite_for for a code
 * point, which renders and stores a cluster on first sight, and emoji_restore maps it back by
 * index. Both directions share the sprite list, so it must only grow until emoji_sprites_reset
 * empties it.
 */
#include "launcher_ui/launcher_widgets.h"

#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "launcher/launcher_emoji.h"

namespace {
ImU32 col(const LauncherColor &c, float alpha_mul = 1.0f) {
  return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * alpha_mul));
}
ImVec4 vec(const LauncherColor &c) { return ImVec4(c.r, c.g, c.b, c.a); }
// Falls back to the default palette while g_th is null, so helpers without a theme parameter can
// be drawn before the frame loop has set one.
const LauncherTheme &theme() {
  static const LauncherTheme fallback = launcher_theme_default();
  return g_th ? *g_th : fallback;
}
std::string s_asset_base_override;
}  // namespace

void row_label(const char *text, const LauncherTheme &t) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(vec(t.text_muted), "%s", launcher_i18n_text(text));
  ImGui::SameLine(0, t.space_md);
}

void row_label_right(const char *text, const LauncherTheme &t, float width) {
  row_label(text, t);
  // The control ends at the content edge, as the combos do; a narrow row
  // keeps a gap after the label instead.
  float avail = ImGui::GetContentRegionAvail().x - width;
  // With 400 px left after the label and a 150 px control, dx is 250 and the control ends at the
  // edge. With 155 px left, the remaining 5 lose to a space_md of 12.
  float dx = avail > t.space_md ? avail : t.space_md;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + dx);
}

// The mark is built from fractions of the line height, so it scales with the font and needs no
// glyph from it. The closing Dummy reserves the square in the layout.
void state_mark(bool ok, const LauncherTheme &t) {
  float h = ImGui::GetTextLineHeight();
  ImVec2 o = ImGui::GetCursorScreenPos();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  float mid = o.y + h / 2;
  if (ok) {
    ImVec2 pts[3] = {ImVec2(o.x + 0.16f * h, mid), ImVec2(o.x + 0.40f * h, mid + 0.26f * h),
                     ImVec2(o.x + 0.84f * h, mid - 0.26f * h)};
    dl->AddPolyline(pts, 3, col(t.ok), 0, 2.0f);
  } else {
    dl->AddLine(ImVec2(o.x + 0.22f * h, mid - 0.24f * h), ImVec2(o.x + 0.78f * h, mid + 0.24f * h), col(t.warn), 2.0f);
    dl->AddLine(ImVec2(o.x + 0.22f * h, mid + 0.24f * h), ImVec2(o.x + 0.78f * h, mid - 0.24f * h), col(t.warn), 2.0f);
  }
  ImGui::Dummy(ImVec2(h, h));
}

// Must run between BeginTable and EndTable of a table with at least three columns. The key is
// translated, the value is shown as given, and a null value leaves its cell blank.
void kv_row(const char *key, const char *value, const LauncherTheme &t, bool show_mark, bool ok) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::TextColored(vec(t.text_muted), "%s", launcher_i18n_text(key));
  ImGui::TableSetColumnIndex(1);
  ImGui::TextUnformatted(value ? value : "");
  ImGui::TableSetColumnIndex(2);
  if (show_mark) state_mark(ok, t);
}

void eyebrow_tracked(const char *text) {
  const LauncherTheme &t = theme();
  const char *s = launcher_i18n_text(text);
  float h = ImGui::GetTextLineHeight();
  ImVec2 o = ImGui::GetCursorScreenPos();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(o.x, o.y + 0.12f * h), ImVec2(o.x + 3, o.y + 0.12f * h + 0.9f * h), col(t.accent_text));
  float x = o.x + 10;
  for (const char *p = s; *p;) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so next moves past them. A three-byte
    // character is thus measured and drawn as one piece, with the 2.2 px of tracking after it and
    // not inside it.
    const char *next = p + 1;
    while (*next && ((unsigned char)*next & 0xC0) == 0x80) next++;
    dl->AddText(ImVec2(x, o.y), col(t.accent_text), p, next);
    x += ImGui::CalcTextSize(p, next).x + 2.2f;
    p = next;
  }
  ImGui::Dummy(ImVec2(x - o.x, h));
  ImGui::Spacing();
}

int neon_cta(const char *id, const char *label, const ImVec2 &size, bool enabled, bool arrow) {
  const LauncherTheme &t = theme();
  // Disabling blocks the press, while the hover is read with AllowWhenDisabled. No item is
  // submitted after the invisible button, so a caller can still query it with IsItemHovered and
  // explain a disabled button.
  ImGui::BeginDisabled(!enabled);
  bool pressed = ImGui::InvisibleButton(id, size, ImGuiButtonFlags_EnableNav);
  ImGui::EndDisabled();
  bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList *dl = ImGui::GetWindowDrawList();
  float r = t.radius_sm;
  float g = hovered ? 0.16f : 0.10f;
  float dim = enabled ? 1.0f : 0.45f;
  // Six rectangles, the largest first, build the glow: n = 6 reaches 12 px out at a sixth of g, n
  // = 1 reaches 2 px out at the full g. They overlap, so the light grows towards the button.
  for (int n = 6; n >= 1; n--) {
    float e = 2.0f * n;
    dl->AddRectFilled(ImVec2(a.x - e, a.y - e), ImVec2(b.x + e, b.y + e), col(t.accent, (7 - n) / 6.0f * g * dim),
                      r + e);
  }
  dl->AddRectFilled(a, b, col(t.accent_deep, dim), r);
  // The gradient over the body, clipped to the rounded shape by drawing it
  // inside the corners.
  int vtx0 = dl->VtxBuffer.Size;
  dl->AddRectFilled(a, b, IM_COL32_WHITE, r);
  int vtx1 = dl->VtxBuffer.Size;
  ImU32 top = col(t.accent, dim), bottom = col(t.accent_deep, dim);
  // Recolours just the vertices the white fill added, with f running from 0 at the top edge to 1
  // at the bottom. The clamp is for fringe vertices lying slightly outside the rectangle, and a
  // zero height divides by 1.
  for (int i = vtx0; i < vtx1; i++) {
    ImDrawVert &v = dl->VtxBuffer[i];
    float f = (v.pos.y - a.y) / (b.y - a.y > 0 ? b.y - a.y : 1);
    f = f < 0 ? 0 : f > 1 ? 1 : f;
    ImVec4 c0 = ImGui::ColorConvertU32ToFloat4(top), c1 = ImGui::ColorConvertU32ToFloat4(bottom);
    // The fill's own alpha is kept: its anti-aliased fringe stays soft.
    float keep = ((v.col >> IM_COL32_A_SHIFT) & 0xFF) / 255.0f;
    v.col = ImGui::ColorConvertFloat4ToU32(ImVec4(c0.x + (c1.x - c0.x) * f, c0.y + (c1.y - c0.y) * f,
                                                  c0.z + (c1.z - c0.z) * f, (c0.w + (c1.w - c0.w) * f) * keep));
  }
  dl->AddRect(a, b, col(t.accent, (hovered ? 0.9f : 0.5f) * dim), r, 0, 1.0f);
  ImGuiContext &ctx = *ImGui::GetCurrentContext();
  if (ctx.NavId == ImGui::GetItemID() && ctx.NavCursorVisible && ImGui::IsWindowFocused())
    dl->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), col(t.focus), r + 2, 0, t.focus_ring);
  const char *text = launcher_i18n_text(label);
  ImVec2 ts = ImGui::CalcTextSize(text);
  float tri = arrow ? 11.0f : 0.0f, gap = arrow ? 10.0f : 0.0f;
  // Centres triangle, gap and text as one group: a width of 210 with text of 50, a triangle of 11
  // and a gap of 10 leaves 139, so the group starts 69.5 px in.
  float x = a.x + (size.x - (ts.x + tri + gap)) / 2, cy = (a.y + b.y) / 2;
  ImU32 on = col(t.on_accent, enabled ? 1.0f : 0.6f);
  if (arrow) {
    float hh = 0.55f * 11.0f;
    dl->AddTriangleFilled(ImVec2(x, cy - hh), ImVec2(x + tri, cy), ImVec2(x, cy + hh), on);
  }
  dl->AddText(ImVec2(x + tri + gap, cy - ts.y / 2), on, text);
  return pressed && enabled ? 1 : 0;
}

bool begin_container(const char *id, const ImVec2 &size, ImGuiChildFlags child_flags, ImGuiWindowFlags window_flags) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  return ImGui::BeginChild(id, size, child_flags, window_flags);
}

void image_fit_size(const LauncherTexture &tex, float mw, float mh, float *w, float *h) {
  if (!tex.id || tex.width <= 0 || tex.height <= 0) {
    *w = mw, *h = mh;
    return;
  }
  // The smaller ratio keeps both sides within their limits: 200x100 in an area of 100x100 gives
  // 0.5 and so 100x50. The ratio is not capped at 1, so small images are enlarged.
  float s = fminf(mw / tex.width, mh / tex.height);
  *w = tex.width * s, *h = tex.height * s;
}

void image_fit(const LauncherTexture &tex, float mw, float mh) {
  if (!tex.id || tex.width <= 0 || tex.height <= 0) {
    ImGui::Dummy(ImVec2(mw, mh));
    return;
  }
  float w, h;
  image_fit_size(tex, mw, mh, &w, &h);
  ImGui::Image(ImTextureRef((ImTextureID)(uintptr_t)tex.id), ImVec2(w, h));
}

void image_fit_centered(const LauncherTexture &tex, float mw, float mh) {
  if (!tex.id || tex.width <= 0 || tex.height <= 0) {
    ImGui::Dummy(ImVec2(mw, mh));
    return;
  }
  float w, h;
  image_fit_size(tex, mw, mh, &w, &h);
  ImVec2 c = ImGui::GetCursorPos();
  ImGui::SetCursorPos(ImVec2(c.x + (mw - w) / 2, c.y + (mh - h) / 2));
  ImGui::Image(ImTextureRef((ImTextureID)(uintptr_t)tex.id), ImVec2(w, h));
  // Goes back to the area's corner and submits a Dummy of the full area, so the layout advances by
  // mw by mh whatever size the image took.
  ImGui::SetCursorPos(c);
  ImGui::Dummy(ImVec2(mw, mh));
}

static float imgui_measure(const char *s) { return ImGui::CalcTextSize(s).x; }

void elide_left_with(const char *text, float max_width, char *out, size_t size, float (*measure)(const char *)) {
  if (!out || !size) return;
  if (!text) text = "";
  if (measure(text) <= max_width) {
    snprintf(out, size, "%s", text);
    return;
  }
  static const char kEllipsis[] = "\xE2\x80\xA6";
  std::string cand;
  // The whole text was already too wide, so the search starts one byte in. Suffixes get shorter
  // from here, which makes the first one that fits the longest. If none fits, the ellipsis alone
  // is written, even when it is wider than max_width.
  for (const char *p = text + 1; *p; p++) {
    if (((unsigned char)*p & 0xC0) == 0x80) continue;  // not at a character start
    cand = kEllipsis;
    cand += p;
    if (measure(cand.c_str()) <= max_width) {
      snprintf(out, size, "%s", cand.c_str());
      return;
    }
  }
  snprintf(out, size, "%s", kEllipsis);
}

void elide_left(const char *text, float max_width, char *out, size_t size) {
  elide_left_with(text, max_width, out, size, imgui_measure);
}

void asset_set_base_for_tests(const char *dir) { s_asset_base_override = dir ? dir : ""; }

// Separators are unified first, so one test finds drive paths in either spelling. An absolute path
// is returned exactly as it came in, a relative one with forward slashes, and null gives an empty
// string.
std::string asset(const char *path) {
  if (!path) return std::string();
  std::string p = path;
  for (char &c : p)
    if (c == '\\') c = '/';
  bool absolute = (!p.empty() && p[0] == '/') || (path[0] == '\\') ||
                  (p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' &&
                   p[2] == '/');
  if (absolute) return std::string(path);
  std::string base = s_asset_base_override;
  if (base.empty()) {
    // SDL3 keeps ownership of this string, so it is not freed here. Without a base path the
    // relative path is returned and resolves from the working directory.
    const char *b = SDL_GetBasePath();
    if (!b) return p;
    base = b;
  }
  if (base.back() != '/') base += '/';
  return base + p;
}

// ---------------------------------------------------------------------------
// Emoji sprites

std::vector<EmojiSprite> g_emoji_sprites;
std::unordered_map<std::string, int> g_emoji_lookup;
// The pixel size sprites are rendered at. At zero or below emoji_display replaces no emoji and the
// input callback does nothing.
int g_emoji_px = 0;
size_t g_emoji_sprite_bytes = 0;
bool g_emoji_atlas_dirty = false;

void emoji_sprites_reset(void) {
  g_emoji_sprites.clear();
  g_emoji_lookup.clear();
  g_emoji_px = 0;
  g_emoji_sprite_bytes = 0;
  g_emoji_atlas_dirty = false;
}

static void put_utf8(std::string &s, uint32_t cp) {
  // The four-byte UTF-8 form is enough, as sprite code points start at 0xF0000: that one becomes
  // F3 B0 80 80.
  char b[4] = {(char)(0xF0 | (cp >> 18)), (char)(0x80 | ((cp >> 12) & 0x3F)), (char)(0x80 | ((cp >> 6) & 0x3F)),
               (char)(0x80 | (cp & 0x3F))};
  s.append(b, 4);
}

// The sprite index of a cluster, rendering it on first sight; -1 when the
// caps are reached.
static int sprite_for(const std::string &cluster) {
  auto it = g_emoji_lookup.find(cluster);
  if (it != g_emoji_lookup.end()) return it->second;
  if (g_emoji_sprites.size() >= kEmojiMaxSprites || g_emoji_sprite_bytes > kEmojiMaxBytes - 1) return -1;
  EmojiSprite sp;
  sp.cluster = cluster;
  // The code point is the first one plus the index, so index 5 gets 0xF0005. emoji_restore
  // subtracts to find the entry again, which is why single entries must not be removed or
  // reordered.
  sp.codepoint = kEmojiFirstCodepoint + (uint32_t)g_emoji_sprites.size();
  sp.width = sp.height = 0;
  sp.has_image = false;
  sp.rect_id = -1;
  ZoveveEmojiImage img;
  // A cluster that fails to render is stored too, without an image. It is then not rendered again
  // on every frame, and emoji_display keeps its original text.
  if (zoveve_emoji_render(cluster.data(), cluster.size(), g_emoji_px, &img)) {
    sp.width = img.width, sp.height = img.height;
    sp.rgba.assign(img.rgba, img.rgba + (size_t)img.width * img.height * 4);
    sp.has_image = true;
    g_emoji_sprite_bytes += sp.rgba.size();
    g_emoji_atlas_dirty = true;
    zoveve_emoji_free(&img);
  }
  int index = (int)g_emoji_sprites.size();
  g_emoji_sprites.push_back(std::move(sp));
  g_emoji_lookup[cluster] = index;
  return index;
}

namespace {
// A shown text is one line: control bytes (a service's line breaks and
// tabs) become spaces.
void one_line(char *out) {
  for (unsigned char *p = (unsigned char *)out; *p; p++)
    if (*p < 0x20 || *p == 0x7F) *p = ' ';
}
}  // namespace

void emoji_display(const char *text, char *out, size_t size) {
  if (!out || !size) return;
  if (!text) text = "";
  if (g_emoji_px <= 0) {
    snprintf(out, size, "%s", text);
    one_line(out);
    return;
  }
  size_t n = strlen(text), pos = 0;
  std::string r;
  size_t off, len;
  while (pos < n && zoveve_emoji_scan(text, n, pos, &off, &len)) {
    r.append(text + pos, off - pos);
    std::string cluster(text + off, len);
    int i = sprite_for(cluster);
    if (i >= 0 && g_emoji_sprites[i].has_image) put_utf8(r, g_emoji_sprites[i].codepoint);
    else r += cluster;
    pos = off + len;
  }
  r.append(text + pos, n - pos);
  size_t m = r.size() < size - 1 ? r.size() : size - 1;
  // Never end inside a UTF-8 sequence.
  while (m > 0 && m < r.size() && ((unsigned char)r[m] & 0xC0) == 0x80) m--;
  memcpy(out, r.data(), m);
  out[m] = 0;
  one_line(out);
}

void emoji_restore(const char *text, char out[1024]) {
  if (!out) return;
  size_t o = 0;
  if (text) {
    for (size_t i = 0; text[i];) {
      unsigned char c = (unsigned char)text[i];
      // A byte that starts no known sequence counts as one, and a sequence cut short by the
      // terminator is shortened to the bytes present, so the loop does not step past the end.
      size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
      for (size_t k = 1; k < len; k++)
        if (!text[i + k]) len = k;
      const char *piece = text + i;
      size_t piece_len = len;
      if (len == 4) {
        uint32_t cp = (uint32_t)(c & 0x07) << 18 | (uint32_t)(text[i + 1] & 0x3F) << 12 |
                      (uint32_t)(text[i + 2] & 0x3F) << 6 | (uint32_t)(text[i + 3] & 0x3F);
        if (cp >= kEmojiFirstCodepoint && cp < kEmojiFirstCodepoint + g_emoji_sprites.size()) {
          const std::string &cl = g_emoji_sprites[cp - kEmojiFirstCodepoint].cluster;
          piece = cl.data(), piece_len = cl.size();
        }
      }
      // A piece that does not fit whole ends the copy, so a restored cluster is not split; 1023
      // bytes and the terminator fill out.
      if (o + piece_len > 1023) break;
      memcpy(out + o, piece, piece_len);
      o += piece_len;
      i += len;
    }
  }
  out[o] = 0;
}

int emoji_input_callback(ImGuiInputTextCallbackData *data) {
  // Typed emoji become sprite glyphs as soon as they are complete; the
  // buffer keeps the private code points, which emoji_restore turns back.
  if (!data || !(data->EventFlag & ImGuiInputTextFlags_CallbackEdit) || g_emoji_px <= 0) return 0;
  char shown[1024];
  emoji_display(data->Buf, shown, sizeof(shown));
  // The field is rewritten only if something was replaced and the result fits its buffer. The
  // cursor shifts by the change in length: an 11-byte cluster that becomes a 4-byte glyph gives
  // grow = -7. The clamps keep it inside the text.
  if (strcmp(shown, data->Buf) != 0 && (int)strlen(shown) < data->BufSize) {
    int grow = (int)strlen(shown) - data->BufTextLen;
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, shown);
    data->CursorPos = data->CursorPos + grow < 0 ? 0 : data->CursorPos + grow;
    if (data->CursorPos > data->BufTextLen) data->CursorPos = data->BufTextLen;
    data->SelectionStart = data->SelectionEnd = data->CursorPos;
  }
  return 0;
}
