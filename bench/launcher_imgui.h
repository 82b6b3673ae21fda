// The headless Dear ImGui set-up the launcher benchmarks share: a 1100x880
// frame with no settings file, the launcher's default theme and its fonts.
#pragma once
#include <imgui.h>

#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/launcher_theme.h"

// The theme stays for the rest of the process (g_th points at it).
inline LauncherTheme &bench_launcher_imgui_start() {
  ImGui::CreateContext();
  ImGuiIO &io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1100, 880);
  static LauncherTheme theme = launcher_theme_default();
  g_th = &theme;
  launcher_build_fonts(theme, 1.0f);
  return theme;
}
