/*
 * Runs ImGui frames without a renderer and records the items they submit, so that tests can find
 * controls by label and feed them input. Within a frame ImGui reports an item's rectangle first
 * and its label afterwards; the two hooks join them by id. The record is shared by the whole
 * process and emptied at the start of each frame, so a HookItem pointer is good only until the
 * next one. Input helpers aim at the last frame's rectangles, queue events and run frames to
 * deliver them.
 */
#include "tests/launcher_ui/ui_harness.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <string.h>

#include <map>

#include "launcher_ui/launcher_backend.h"

namespace {
std::vector<HookItem> s_items;
// Maps an id to a position in s_items, not to an address, because the vector moves its elements as
// it grows.
std::map<unsigned, size_t> s_index;
}  // namespace

void ImGuiTestEngineHook_ItemAdd(ImGuiContext *, ImGuiID id, const ImRect &bb, const ImGuiLastItemData *data) {
  HookItem it{id, "", bb.Min, bb.Max, data ? (int)data->StatusFlags : 0, data ? (int)data->ItemFlags : 0};
  // When an id is added twice in a frame, the later entry takes over the index and receives the
  // label.
  s_index[id] = s_items.size();
  s_items.push_back(it);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext *ctx, ImGuiID id, const char *label, ImGuiItemStatusFlags flags) {
  auto f = s_index.find(id);
  // Ignores information about an item that was not added in this frame.
  if (f == s_index.end()) return;
  HookItem &it = s_items[f->second];
  it.label = label ? label : "";
  it.status = flags;
  it.item_flags = ctx->LastItemData.ItemFlags;
}

// ImGui built with the test engine hooks refers to these two functions, so they must exist for the
// program to link.
void ImGuiTestEngineHook_Log(ImGuiContext *, const char *, ...) {}
const char *ImGuiTestEngine_FindItemDebugLabel(ImGuiContext *, ImGuiID) { return nullptr; }

UiHarness::UiHarness(float width, float height) : theme(launcher_theme_default()) {
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  // No settings file is read or written, so window positions cannot carry over between runs.
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(width, height);
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  // Without this flag ImGui does not call the item hooks and find() would see nothing.
  ImGui::GetCurrentContext()->TestEngineHookItems = true;
  // A frame that ImGui has to recover from (a boundary extended without an
  // item, an unbalanced stack) shows its error box in a live window: here it
  // fails the test.
  ImGui::GetCurrentContext()->ErrorCallback = [](ImGuiContext *ctx, void *, const char *msg) {
    ImGuiWindow *w = ctx->CurrentWindow;
    ADD_FAILURE() << "ImGui error in window '" << (w ? w->Name : "NULL") << "': " << msg;
  };
  // The global points at this object's own theme, so the harness must stay where it is while in
  // use; the destructor clears it.
  g_th = &theme;
  launcher_build_fonts(theme, 1.0f);
}

UiHarness::~UiHarness() {
  ImGui::DestroyContext();
  g_th = nullptr;
  s_items.clear();
  s_index.clear();
}

void UiHarness::frame(const std::function<void()> &body) {
  ImGuiIO &io = ImGui::GetIO();
  // ImGui needs a positive time step, and a fixed one keeps timed behaviour the same in each run.
  io.DeltaTime = 1.0f / 60;
  s_items.clear();
  s_index.clear();
  ImGui::NewFrame();
  body();
  ImGui::Render();
}

std::string UiHarness::frame_text(const std::function<void()> &body) {
  ImGuiIO &io = ImGui::GetIO();
  io.DeltaTime = 1.0f / 60;
  s_items.clear();
  s_index.clear();
  ImGui::NewFrame();
  ImGui::LogToBuffer();
  body();
  // Copied before LogFinish, which empties the buffer.
  std::string text = ImGui::GetCurrentContext()->LogBuffer.c_str();
  ImGui::LogFinish();
  ImGui::Render();
  return text;
}

const std::vector<HookItem> &UiHarness::items() const { return s_items; }

const HookItem *UiHarness::find(const std::string &label) const {
  for (const HookItem &it : s_items) {
    std::string l = it.label;
    if (l == label) return &it;
    size_t p = l.find("##");
    // An item labelled "Save##3" is found as "Save##3", "Save" or "##3". The first match in
    // drawing order wins.
    if (p != std::string::npos && (l.substr(0, p) == label || l.substr(p) == label)) return &it;
  }
  return nullptr;
}

// Moves the mouse to the middle of the item (false when it was not drawn).
static bool point_at(const HookItem *it) {
  if (!it) return false;
  ImGui::GetIO().AddMousePosEvent((it->min.x + it->max.x) / 2, (it->min.y + it->max.y) / 2);
  return true;
}

void UiHarness::hover(const std::string &label, const std::function<void()> &body) {
  if (!point_at(find(label))) return;
  frame(body);
  frame(body);
}

void UiHarness::click(const std::string &label, const std::function<void()> &body) { click_item(find(label), body); }

void UiHarness::click_item(const HookItem *item, const std::function<void()> &body, int button) {
  // A missing item is silently skipped, so the test has to check the effect. The item is not read
  // after this, as the next frame invalidates it.
  if (!point_at(item)) return;
  ImGuiIO &io = ImGui::GetIO();
  frame(body);
  // Move, press and release each get their own frame, because an ImGui button normally fires on
  // the release that follows a press over it.
  io.AddMouseButtonEvent(button, true);
  frame(body);
  io.AddMouseButtonEvent(button, false);
  frame(body);
}

void UiHarness::drag(const std::string &from, const std::string &to, const std::function<void()> &body) {
  const HookItem *a = find(from), *b = find(to);
  if (!a || !b) return;
  // Both centres are computed before the first frame, which makes a and b invalid.
  ImVec2 start((a->min.x + a->max.x) / 2, (a->min.y + a->max.y) / 2);
  ImVec2 end((b->min.x + b->max.x) / 2, (b->min.y + b->max.y) / 2);
  ImGuiIO &io = ImGui::GetIO();
  point_at(a);
  frame(body);
  io.AddMouseButtonEvent(0, true);
  frame(body);
  // Four equal steps: from x 100 to 200 the mouse passes 125, 150, 175 and 200, so ImGui sees a
  // drag and not a jump.
  for (int i = 1; i <= 4; i++) {
    io.AddMousePosEvent(start.x + (end.x - start.x) * i / 4, start.y + (end.y - start.y) * i / 4);
    frame(body);
  }
  frame(body);
  io.AddMouseButtonEvent(0, false);
  frame(body);
  frame(body);
}

void UiHarness::right_click(const std::string &label, const std::function<void()> &body) {
  click_item(find(label), body, 1);
}

void UiHarness::key(ImGuiKey k, const std::function<void()> &body) {
  ImGuiIO &io = ImGui::GetIO();
  io.AddKeyEvent(k, true);
  frame(body);
  // Released in a second frame, so the key is not still held in the next call.
  io.AddKeyEvent(k, false);
  frame(body);
}

bool tooltip_visible() {
  ImGuiContext &g = *ImGui::GetCurrentContext();
  for (ImGuiWindow *w : g.Windows)
    if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active) return true;
  return false;
}
