// Frame times of the launcher's mods pages and the shader browser's
// listing, headless (a context with a built atlas and no renderer):
//   - the features page with 100, 1,000 and 5,000 features, with and without
//     a search text (every frame fetches, filters and sorts them all);
//   - the installed-packages page with 1,000 packages;
//   - shader_browse_list on a folder of 20 subfolders and 1,000 presets.
// CPU milliseconds per frame (draw plus ImGui::Render), median of the rounds.
#include <imgui.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/launcher_mods_pages.h"
#include "launcher_ui/launcher_settings_pages.h"
#include "launcher_ui/launcher_widgets.h"
#include "bench/launcher_clock.h"
#include "bench/launcher_imgui.h"

namespace {
// Sizes reported by the count callbacks below; main changes them between measurements to resize
// the lists without touching the provider.
int g_features = 0, g_packages = 0;
const char *const kGroups[] = {"Inventory", "Audio", "", "Camera", "Menus", "Combat", "Maps"};
int feature_count(void *) { return g_features; }
// Derives every field from the index, so each fetch of a feature gives the same data. Since 10007
// is prime, the name numbers stay distinct for the sizes used but arrive out of order, which gives
// the sort real work: index 1 is "Feature 7919" and index 2 is "Feature 5831".
int feature_get(void *, int i, ZoveveLauncherCModFeature *f) {
  snprintf(f->feature_id, sizeof(f->feature_id), "feature.%05d", i);
  snprintf(f->package_id, sizeof(f->package_id), "pkg.%03d", i % 97);
  snprintf(f->package_name, sizeof(f->package_name), "Package %d", i % 97);
  snprintf(f->package_version, sizeof(f->package_version), "1.%d.0", i % 7);
  snprintf(f->feature_name, sizeof(f->feature_name), "Feature %d", (i * 7919) % 10007);
  snprintf(f->group, sizeof(f->group), "%s", kGroups[i % 7]);
  snprintf(f->description, sizeof(f->description), "Changes part %d of the game in a small way.", i);
  f->enabled = i % 3 == 0;
  f->hidden = i % 50 == 0;
  return 1;
}
int feature_option_get(void *, const char *, const char *, int, ZoveveLauncherCModOption *) { return 0; }
// Reports success but stores nothing, so the enabled flags stay as feature_get computes them.
int feature_enable(void *, const char *, const char *, int) { return 1; }
int feature_set_option(void *, const char *, const char *, const char *, const char *) { return 1; }
int package_count(void *) { return g_packages; }
int package_get(void *, int i, ZoveveLauncherCModPackage *p) {
  snprintf(p->id, sizeof(p->id), "pkg.%04d", i);
  snprintf(p->name, sizeof(p->name), "Package %d", i);
  snprintf(p->version, sizeof(p->version), "2.%d.1", i % 9);
  snprintf(p->description, sizeof(p->description), "A package that changes area %d.", i);
  p->enabled = i & 1;
  return 1;
}

// Frames of one page, drawn in a window of the launcher's body size.
double frames(LauncherModel *m, const LauncherTheme &theme, int rounds, bool features) {
  // Needs rounds of at least 1, because median indexes into the samples and can't take an empty
  // set.
  std::vector<double> t;
  // The first five frames are drawn but not recorded, which keeps one-time layout and cache work
  // out of the median: 60 rounds draw 65 frames and keep 60 samples.
  for (int i = 0; i < rounds + 5; i++) {
    ImGuiIO &io = ImGui::GetIO();
    // No platform backend runs here to advance ImGui's clock, so each frame is given a fixed step
    // of a sixtieth of a second.
    io.DeltaTime = 1.0f / 60;
    double a = cpu_ms();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1052, 650));
    ImGui::Begin("mods");
    if (features) draw_mod_features(m, theme);
    else draw_mod_packages(m, theme);
    ImGui::End();
    ImGui::Render();
    if (i >= 5) t.push_back(cpu_ms() - a);
  }
  return median(t);
}
}  // namespace

int main(int argc, char **argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 60;
  // Covers zero, negative and non-numeric arguments, each of which would leave no samples to take
  // a median from.
  if (rounds < 1) rounds = 1;
  // Static storage starts zeroed, so callbacks not assigned below are null. It also outlives the
  // model, which reaches the provider through the profile.
  static ModLauncherProvider prov;
  prov.package_count = package_count;
  prov.package_get = package_get;
  prov.feature_count = feature_count;
  prov.feature_get = feature_get;
  prov.feature_option_get = feature_option_get;
  prov.feature_enable = feature_enable;
  prov.feature_set_option = feature_set_option;
  static LauncherProfile profile;
  profile.title = "Bench";
  profile.console_name = "SUPER NINTENDO";
  profile.mod_provider = &prov;
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &profile, nullptr);
  launcher_backend_set_profile(&profile);
  LauncherTheme &theme = bench_launcher_imgui_start();

  for (int n : {100, 1000, 5000}) {
    g_features = n;
    // Clears the search left by the previous size, so the plain figure is measured on the
    // unfiltered list.
    m->mods_search[0] = 0;
    double plain = frames(m.get(), theme, rounds, true);
    // In the generated data this word occurs only as the group of every seventh feature,
    // capitalised there: 15 of 100 features carry it.
    snprintf(m->mods_search, sizeof(m->mods_search), "inventory");
    double search = frames(m.get(), theme, rounds, true);
    printf("features page, %5d features: %.3f ms per frame (search \"inventory\": %.3f ms)\n", n, plain, search);
  }
  // Declared outside the loop, so constructing and destroying the vectors is not part of the timed
  // work.
  std::vector<ModFeatureListItem> rows;
  std::vector<const ModFeatureListItem *> order;
  g_features = 1000;
  m->mods_search[0] = 0;
  {
    std::vector<double> t;
    for (int i = 0; i < rounds; i++) {
      double a = cpu_ms();
      // Called without an ImGui frame around it, so this figure can be set against the whole-page
      // time to see how much goes into building the list.
      mod_feature_rows(m.get(), rows, order);
      t.push_back(cpu_ms() - a);
    }
    printf("features list alone (fetch, filter, sort), 1000 features: %.3f ms\n", median(t));
  }

  // The packages page (without feature slots it also draws the enable
  // switch of every package).
  g_features = 0;
  prov.feature_count = nullptr;
  g_packages = 1000;
  m->mods_search[0] = 0;
  printf("packages page, 1000 packages: %.3f ms per frame\n", frames(m.get(), theme, rounds, false));
  // The generated descriptions contain this text in lower case for 11 packages: number 99 and
  // numbers 990 to 999.
  snprintf(m->mods_search, sizeof(m->mods_search), "AREA 99");
  printf("packages page, 1000 packages, search \"AREA 99\": %.3f ms per frame\n", frames(m.get(), theme, rounds, false));

  // The shader browser's listing of one folder.
  char tmpl[] = "/tmp/shader_bench_XXXXXX";
  // mkdtemp writes the final name over the X characters, so tmpl has to be a writable array; dir
  // is copied from it only afterwards.
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl;
  for (int i = 0; i < 20; i++) std::filesystem::create_directory(dir + "/dir" + std::to_string(i));
  // Multiplying modulo the prime 1009 gives 1,000 different names created out of numeric order;
  // the second file is preset_856.
  for (int i = 0; i < 1000; i++) std::ofstream(dir + "/preset_" + std::to_string((i * 7919) % 1009) + ".glslp") << "";
  // These differ from the presets in extension. With 20 folders and 1,000 presets they make up the
  // 1,120 entries that the printed count is compared with.
  for (int i = 0; i < 100; i++) std::ofstream(dir + "/notes_" + std::to_string(i) + ".txt") << "";
  std::vector<double> t;
  size_t listed = 0;
  for (int i = 0; i < rounds; i++) {
    double a = cpu_ms();
    // Keeps the count from the last round; the folder does not change between rounds.
    listed = shader_browse_list(dir).size();
    t.push_back(cpu_ms() - a);
  }
  printf("shader browser listing, %zu entries of 1120: %.3f ms\n", listed, median(t));
  std::filesystem::remove_all(dir);
  ImGui::DestroyContext();
  return 0;
}
