// Headless launcher frames for tests: an ImGui context with a display size
// and a built atlas, no renderer. The item hooks of the test build record
// every item's label, rectangle and state, so tests find and click controls
// by their labels.
#pragma once
#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher_ui/launcher_theme.h"

struct HookItem {
  unsigned id;
  std::string label;
  ImVec2 min, max;
  int status;  // ImGuiItemStatusFlags
  int item_flags;  // ImGuiItemFlags (disabled ...)
};

class UiHarness {
 public:
  explicit UiHarness(float width = 1100, float height = 880);
  ~UiHarness();
  // One frame: the body draws between NewFrame and Render.
  void frame(const std::function<void()> &body);
  // One frame with ImGui's text log on: every text the frame drew (labels
  // and plain texts, one line per text).
  std::string frame_text(const std::function<void()> &body);
  // Items seen in the last frame.
  const std::vector<HookItem> &items() const;
  // The item whose label (text before "##" included) equals `label`; NULL
  // when it was not drawn in the last frame.
  const HookItem *find(const std::string &label) const;
  // Moves the mouse over the item and clicks it over the next frames.
  void click(const std::string &label, const std::function<void()> &body);
  void click_item(const HookItem *item, const std::function<void()> &body, int button = 0);
  // Presses the left button over one item, moves to the other over a few
  // frames and lets go there (drag and drop).
  void drag(const std::string &from, const std::string &to, const std::function<void()> &body);
  // The same with the right mouse button (context menus).
  void right_click(const std::string &label, const std::function<void()> &body);
  void hover(const std::string &label, const std::function<void()> &body);
  void key(ImGuiKey k, const std::function<void()> &body);
  LauncherTheme theme;
};

// Whether a tooltip window was drawn in the last frame.
bool tooltip_visible();
