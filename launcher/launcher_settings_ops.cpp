// Every settings control of the launcher steps or sets one field of the
// model's settings block within its fixed value set, and asks here for the
// text to show. Operations tolerate a NULL model.
#include <stdio.h>
#include <string.h>

#include "launcher/launcher_internal.h"
#include "launcher/launcher_model.h"

namespace {

// Moves the launcher's settings through their allowed values and turns the stored values into
// display text. Operations that depend on an optional feature mostly test its flag in the model
// first and do nothing without it. Cycles and labels are meant to agree: a stored value outside
// the set is clamped or replaced, so that the next step lands on a listed value. Labels holding a
// number are built in a static buffer, one per function, so the next call to the same function
// overwrites the text returned before.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The value after v in a cycle; `otherwise` for a value not in it.
template <size_t N>
int next_in(const int (&cycle)[N], int v, int otherwise) {
  // The modulo wraps the last entry to the first: in kAa, 8 sits at index 3, and (3 + 1) % 4 leads
  // back to 0.
  for (size_t i = 0; i < N; i++)
    if (cycle[i] == v) return cycle[(i + 1) % N];
  return otherwise;
}
template <size_t N>
bool in_set(const int (&set)[N], int v) {
  for (int s : set)
    if (s == v) return true;
  return false;
}

// The order is the order of stepping, not of size: 48000 is followed by 32040, then 32000.
const int kFreqs[] = {32000, 44100, 48000, 32040};
const int kWidths[] = {960, 1280, 1600, 1920};
const int kAa[] = {0, 2, 4, 8};
const int kInterp[] = {0, 90, 120, 144, 165, 240};
const int kDepths[] = {50, 100, 150, 200};
const int kIntervals[] = {1, 4, 8, 12, 15, 30};

// Any nonzero value becomes 0, so a stored 5 counts as on and is switched off.
void flip(int32_t *v) { *v = !*v; }

// A stored adaptive_view counts only while the feature is present; a leftover 1 without it is
// ignored by the callers.
bool adaptive_on(const LauncherModel *m) { return m->adaptive_view_feature && m->settings.adaptive_view; }

}  // namespace

void launcher_model_set_view(LauncherModel *m, int v) {
  if (!m || v < 0 || v > 9) return;
  // A pending netplay join is tied to view 3 and is dropped on leaving it. Setting view 3 again
  // keeps it, and a refused view number never reaches this point.
  if (m->view == 3 && v != 3) m->netplay_join_pending = 0;
  m->view = v;
}

void launcher_model_open_config(LauncherModel *m, int player) {
  if (!m) return;
  // Goes through launcher_model_set_view so that coming from view 3 also drops a pending join.
  launcher_model_set_view(m, 2);
  m->config_player = clamp(player, 0, 7);
}

void launcher_model_cycle_scale(LauncherModel *m) {
  if (!m) return;
  int s = m->settings.window_scale;
  // Both ends of the range and anything outside it restart at 1, so a stored 0 or 9 is mended by
  // one step.
  m->settings.window_scale = s >= 6 || s < 1 ? 1 : s + 1;
}

void launcher_model_set_scale(LauncherModel *m, int n) {
  if (m) m->settings.window_scale = clamp(n, 1, 6);
}

void launcher_model_toggle_filter(LauncherModel *m) {
  if (!m) return;
  m->settings.linear_filter = !m->settings.linear_filter;
  // Linear and sharp exclude each other, and launcher_model_scaling_filter_label tests sharp
  // first: left set, it would hide the filter just switched on.
  if (m->settings.linear_filter && m->scaling_filter_feature) m->settings.sharp_scaling = 0;
}

// Steps nearest, linear, sharp and back to nearest. Two flags hold the three states, with both at
// 0 meaning nearest.
void launcher_model_cycle_scaling_filter(LauncherModel *m) {
  if (!m || !m->scaling_filter_feature) return;
  LauncherSettings *s = &m->settings;
  if (s->sharp_scaling) s->sharp_scaling = 0, s->linear_filter = 0;
  else if (s->linear_filter) s->linear_filter = 0, s->sharp_scaling = 1;
  else s->linear_filter = 1;
}

void launcher_model_toggle_affine_filter(LauncherModel *m) {
  if (m && m->affine_filter_feature) flip(&m->settings.affine_filter);
}
void launcher_model_toggle_frame_blend(LauncherModel *m) {
  if (m && m->frame_blend_feature) flip(&m->settings.frame_blend);
}
void launcher_model_set_run_ahead(LauncherModel *m, int n) {
  if (m && m->run_ahead_feature) m->settings.run_ahead = clamp(n, 0, 4);
}
void launcher_model_toggle_widescreen(LauncherModel *m) {
  if (m && m->widescreen_feature) flip(&m->settings.widescreen);
}
void launcher_model_toggle_adaptive_view(LauncherModel *m) {
  if (m && m->adaptive_view_feature) flip(&m->settings.adaptive_view);
}

// Adaptive view is a flag of its own but acts as the last stop of the cycle. Which modes come
// before it depends on the model: its own list of modes, a mask of aspects, or plain widescreen on
// and off.
void launcher_model_cycle_view_mode(LauncherModel *m) {
  if (!m) return;
  LauncherSettings *s = &m->settings;
  if (m->view_mode_count > 0) {
    // Leaving adaptive resets view_mode too, because it still holds the last mode of the list.
    // With three modes the round is 0, 1, 2, adaptive, 0.
    if (adaptive_on(m)) {
      s->adaptive_view = 0;
      s->view_mode = 0;
    } else if (s->view_mode + 1 < m->view_mode_count) {
      // A negative value steps to 0, the first mode, not past it.
      s->view_mode = s->view_mode < 0 ? 0 : s->view_mode + 1;
    } else if (m->adaptive_view_feature) {
      s->adaptive_view = 1;
    } else {
      s->view_mode = 0;
    }
    return;
  }
  if (m->aspect_mask) {
    if (adaptive_on(m)) {
      s->adaptive_view = 0;
      s->view_mode = 0;
      return;
    }
    int v = s->view_mode;
    // Bit 1 of the mask allows mode 1 and bit 2 allows mode 2; mode 0 needs no bit. With a mask of
    // 4, mode 0 fails this test and steps straight to 2.
    if (v < 1 && (m->aspect_mask & 2)) {
      s->view_mode = 1;
    } else if (v < 2 && (m->aspect_mask & 4)) {
      s->view_mode = 2;
    } else if (m->adaptive_view_feature) {
      s->view_mode = 0;
      s->adaptive_view = 1;
    } else {
      s->view_mode = 0;
    }
    return;
  }
  // Native -> 16:9 fixed -> adaptive -> native.
  if (adaptive_on(m)) {
    s->adaptive_view = 0;
  } else if (!s->widescreen && m->widescreen_feature) {
    s->widescreen = 1;
  } else if (m->adaptive_view_feature) {
    s->widescreen = 0;
    s->adaptive_view = 1;
  } else {
    s->widescreen = 0;
  }
}

void launcher_model_cycle_display_layout(LauncherModel *m) {
  if (!m || m->display_layout_count <= 0) return;
  // The clamp comes before the step, so a value left from a longer list counts as the last entry
  // and wraps to 0.
  m->settings.display_layout = (clamp(m->settings.display_layout, 0, m->display_layout_count - 1) + 1) %
                               m->display_layout_count;
}

void launcher_model_ws_cells_delta(LauncherModel *m, int d) {
  if (!m || !m->system || !m->system->ws_cells_feature) return;
  // A stored 0 stands for the default of 8, so the first step up gives 9 and the first step down
  // 7. The result is at least 1, so a step never stores 0 again.
  int c = m->settings.ws_cells == 0 ? 8 : m->settings.ws_cells;
  m->settings.ws_cells = clamp(c + d, 1, 16);
}

void launcher_model_cycle_aspect(LauncherModel *m) {
  if (!m) return;
  LauncherSettings *s = &m->settings;
  // While adaptive view is in use on a full screen the aspect stays put.
  if (adaptive_on(m) && s->fullscreen != 0) return;
  if (m->view_mode_count > 0) {
    s->view_mode = (clamp(s->view_mode, 0, m->view_mode_count - 1) + 1) % m->view_mode_count;
    return;
  }
  int v = clamp(s->view_mode, 0, 2);
  // Skips aspects the mask does not allow. With a mask of 4 and v at 0, 1 is passed over because
  // bit 1 is clear, then 2 is taken. Mode 0 is accepted without a bit, so the loop always ends on
  // a usable mode.
  for (int step = 0; step < 3; step++) {
    v = (v + 1) % 3;
    if (v == 0 || (m->aspect_mask & (1 << v))) break;
  }
  s->view_mode = v;
}

void launcher_model_cycle_freq(LauncherModel *m) {
  if (m) m->settings.audio_rate = next_in(kFreqs, m->settings.audio_rate, 32000);
}

void launcher_model_volume_delta(LauncherModel *m, int d) {
  if (m) m->settings.volume = clamp(m->settings.volume + d, 0, 100);
}

void launcher_model_cycle_window_size(LauncherModel *m) {
  // An unlisted width goes to 1280, the entry after the 960 that the label assumes for a width of
  // 0 or less.
  if (m) m->settings.window_width = next_in(kWidths, m->settings.window_width, 1280);
}

void launcher_model_toggle_renderer(LauncherModel *m) {
  if (!m) return;
  if (m->renderer_label_count > 0)
    m->settings.renderer = (clamp(m->settings.renderer, 0, m->renderer_label_count - 1) + 1) % m->renderer_label_count;
  else
    m->settings.renderer = m->settings.renderer == 1 ? 0 : 1;
}

void launcher_model_set_renderer(LauncherModel *m, int n) {
  if (!m || !m->renderer_feature) return;
  // Without labels of its own the model has two renderers, the same count
  // launcher_model_renderer_count reports.
  int count = m->renderer_label_count > 0 ? m->renderer_label_count : 2;
  m->settings.renderer = clamp(n, 0, count - 1);
}

void launcher_model_set_vsync(LauncherModel *m, int v) {
  // 1 is on, 2 is off and 3 is adaptive, as launcher_model_vsync_label shows them. A value outside
  // that range is ignored, not clamped.
  if (m && m->vsync_feature && v >= 1 && v <= 3) m->settings.vsync = v;
}
void launcher_model_cycle_vsync(LauncherModel *m) {
  if (m && m->vsync_feature) m->settings.vsync = m->settings.vsync == 1 ? 2 : m->settings.vsync == 2 ? 3 : 1;
}
void launcher_model_toggle_vsync(LauncherModel *m) {
  // Adaptive counts as on here, so toggling from 3 gives 2.
  if (m && m->vsync_feature) m->settings.vsync = m->settings.vsync == 2 ? 1 : 2;
}

void launcher_model_cycle_supersampling(LauncherModel *m) {
  if (!m) return;
  int v = m->settings.supersampling;
  // 0 and below count as 1x, which is also how the label shows them, so the next step is 2. After
  // 4 the cycle returns to 1.
  m->settings.supersampling = v <= 0 ? 2 : v >= 4 ? 1 : v + 1;
}

void launcher_model_cycle_aa(LauncherModel *m) {
  if (m) m->settings.anti_aliasing = next_in(kAa, m->settings.anti_aliasing, 0);
}

void launcher_model_toggle_texture_filter(LauncherModel *m) {
  if (m) m->settings.texture_filter = !m->settings.texture_filter;
}

void launcher_model_cycle_fmv_filter(LauncherModel *m) {
  if (!m || !m->fmv_filter_feature) return;
  int v = m->settings.fmv_filter;
  // Values outside 1 to 4 read as "Bicubic" in the label, just as 4 does, so they step to 1 as 4
  // would.
  m->settings.fmv_filter = v >= 1 && v < 4 ? v + 1 : 1;
}

void launcher_model_set_shader_path(LauncherModel *m, const char *path) {
  if (!m || !m->shader_feature) return;
  if (!lm_fits(m->settings.shader_path, path)) {
    lm_copy(m->job_error, kLauncherPathTooLong);
    return;
  }
  lm_copy(m->settings.shader_path, path);
  // Choosing a shader also switches the output method and the renderer. An empty path leaves both
  // alone, and launcher_model_clear_shader_path does not switch them back.
  if (m->settings.shader_path[0]) {
    m->settings.output_method = 2;
    m->settings.renderer = 1;
  }
}

void launcher_model_clear_shader_path(LauncherModel *m) {
  if (m && m->shader_feature) m->settings.shader_path[0] = 0;
}

void launcher_model_toggle_geometry_correction(LauncherModel *m) {
  if (m) flip(&m->settings.geometry_correction);
}
void launcher_model_toggle_perspective_texturing(LauncherModel *m) {
  if (m) flip(&m->settings.perspective_texturing);
}
void launcher_model_toggle_frame_interp(LauncherModel *m) {
  if (m) flip(&m->settings.frame_interp);
}
void launcher_model_toggle_spu_hq(LauncherModel *m) {
  if (m) flip(&m->settings.spu_hq);
}
void launcher_model_toggle_skip_fmv(LauncherModel *m) {
  if (m) flip(&m->settings.skip_fmv);
}
void launcher_model_toggle_turbo_loads(LauncherModel *m) {
  if (m) flip(&m->settings.turbo_loads);
}
void launcher_model_toggle_integer_scale(LauncherModel *m) {
  if (m && m->integer_scale_feature) flip(&m->settings.integer_scale);
}
void launcher_model_toggle_hdpack(LauncherModel *m) {
  if (m && m->hdpack_feature) flip(&m->settings.hdpack_enabled);
}
void launcher_model_toggle_msu1(LauncherModel *m) {
  if (m && m->msu1_feature) flip(&m->settings.msu1_enabled);
}
void launcher_model_toggle_rewind_enabled(LauncherModel *m) {
  if (m && m->rewind_feature) flip(&m->settings.rewind_enabled);
}

void launcher_model_cycle_screen_kind(LauncherModel *m) {
  if (!m) return;
  // A system without its own list has four kinds, matching the 0 to 3 range the label uses for
  // kScreenKindNames.
  int n = m->system && m->system->screen_kind_count > 0 ? m->system->screen_kind_count : 4;
  m->settings.screen_kind = (clamp(m->settings.screen_kind, 0, n - 1) + 1) % n;
}

void launcher_model_cycle_interp_fps(LauncherModel *m) {
  if (m) m->settings.interp_fps = next_in(kInterp, m->settings.interp_fps, 90);
}

void launcher_model_cycle_rewind_depth(LauncherModel *m) {
  // The label shows an unlisted depth as 50, so the step goes to 100, the entry after it. The
  // interval below follows the same rule, with 15 shown and 30 next.
  if (m && m->rewind_feature) m->settings.rewind_depth = next_in(kDepths, m->settings.rewind_depth, 100);
}

void launcher_model_cycle_rewind_interval(LauncherModel *m) {
  if (m && m->rewind_feature) m->settings.rewind_interval = next_in(kIntervals, m->settings.rewind_interval, 30);
}

void launcher_model_cycle_fullscreen(LauncherModel *m) {
  if (!m) return;
  int v = m->settings.fullscreen;
  // A negative value reads as "Off" in the label, so it steps to 1 just as 0 does.
  m->settings.fullscreen = v < 0 ? 1 : v >= 2 ? 0 : v + 1;
}

void launcher_model_set_fullscreen(LauncherModel *m, int n) {
  if (m) m->settings.fullscreen = clamp(n, 0, 2);
}

void launcher_model_toggle_fullscreen(LauncherModel *m) {
  // Either full screen mode switches to windowed, and switching on again always gives 1, so a
  // stored 2 is not remembered.
  if (m) m->settings.fullscreen = m->settings.fullscreen == 0 ? 1 : 0;
}

void launcher_model_cycle_language(LauncherModel *m) {
  if (!m || m->language_count <= 0) return;
  m->settings.language = (clamp(m->settings.language, 0, m->language_count - 1) + 1) % m->language_count;
}

void launcher_model_cycle_deadzone_pct(LauncherModel *m) {
  if (!m) return;
  int d = clamp(m->settings.deadzone[0], 0, 50);
  // Rounds down to a multiple of 5, then adds 5: 12 becomes 10 and then 15. 50 becomes 55, which
  // the next line turns into 0.
  d = d - d % 5 + 5;
  if (d > 50) d = 0;
  // Only the first value is read, and both are written, so two differing deadzones become equal
  // after one step.
  m->settings.deadzone[0] = m->settings.deadzone[1] = d;
}

void launcher_model_set_hdpack_dir(LauncherModel *m, const char *path) {
  if (!m) return;
  if (lm_fits(m->settings.hdpack_dir, path)) lm_copy(m->settings.hdpack_dir, path);
  else lm_copy(m->job_error, kLauncherPathTooLong);
}
void launcher_model_set_msu1_dir(LauncherModel *m, const char *path) {
  if (!m) return;
  if (lm_fits(m->settings.msu1_dir, path)) lm_copy(m->settings.msu1_dir, path);
  else lm_copy(m->job_error, kLauncherPathTooLong);
}

int launcher_model_can_restore_defaults(const LauncherModel *m) { return m && m->has_defaults; }

// Only opens the confirmation; the settings change in launcher_model_restore_defaults, once that
// is called.
void launcher_model_request_restore_defaults(LauncherModel *m) {
  if (m && m->has_defaults) m->restore_confirm_open = 1;
}
void launcher_model_cancel_restore_defaults(LauncherModel *m) {
  if (m) m->restore_confirm_open = 0;
}

void launcher_model_restore_defaults(LauncherModel *m) {
  if (!m) return;
  if (m->has_defaults) {
    // Replaces the whole settings block, including the paths kept in it.
    m->settings = m->defaults;
    LauncherSettings *s = &m->settings;
    // The defaults come from outside this set of operations, so values not in the cycles are
    // replaced by the ones the labels would show for them.
    if (!in_set(kDepths, s->rewind_depth)) s->rewind_depth = 50;
    if (!in_set(kIntervals, s->rewind_interval)) s->rewind_interval = 15;
    s->run_ahead = clamp(s->run_ahead, 0, 4);
  }
  // Runs without defaults too, so the confirmation cannot stay open.
  m->restore_confirm_open = 0;
}

// ---------------------------------------------------------------------------
// Labels

const char *launcher_model_scaling_filter_label(const LauncherModel *m) {
  if (m && m->settings.sharp_scaling) return "Sharp fractional";
  if (m && m->settings.linear_filter) return "Linear";
  return "Nearest";
}

// Indexed by view_mode; the aspect mask uses the same numbers as bit positions.
static const char *const kAspectNames[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};

const char *launcher_model_view_mode_label(const LauncherModel *m) {
  if (!m) return "Native";
  // Tested before the mode lists, since view_mode keeps an older value while adaptive view is on.
  if (adaptive_on(m)) return "Adaptive";
  if (m->view_mode_count > 0) {
    const char *l = m->view_mode_labels[clamp(m->settings.view_mode, 0, m->view_mode_count - 1)];
    return l ? l : "";
  }
  if (m->aspect_mask) return kAspectNames[clamp(m->settings.view_mode, 0, 2)];
  return m->settings.widescreen ? "16:9 fixed" : "Native";
}

const char *launcher_model_display_layout_label(const LauncherModel *m) {
  if (!m || m->display_layout_count <= 0) return "Default";
  const char *l = m->display_layout_labels[clamp(m->settings.display_layout, 0, m->display_layout_count - 1)];
  return l ? l : "Default";
}

const char *launcher_model_ws_cells_label(const LauncherModel *m) {
  static char buf[32];
  int c = m ? m->settings.ws_cells : 0;
  // Shows the default of 8 for a stored 0, the same value launcher_model_ws_cells_delta starts
  // from.
  snprintf(buf, sizeof(buf), "%d cells", c == 0 ? 8 : clamp(c, 1, 16));
  return buf;
}

const char *launcher_model_aspect_label(const LauncherModel *m) {
  if (m && m->view_mode_count > 0) {
    const char *l = m->view_mode_labels[clamp(m->settings.view_mode, 0, m->view_mode_count - 1)];
    return l ? l : "";
  }
  return kAspectNames[clamp(m ? m->settings.view_mode : 0, 0, 2)];
}

const char *launcher_model_window_size_label(const LauncherModel *m) {
  static char buf[48];
  int w = m && m->settings.window_width > 0 ? m->settings.window_width : 960;
  int v = m ? m->settings.view_mode : 0;
  // Multiplying before dividing keeps the whole-number result right; the remainder is cut off. A
  // width of 1280 gives 960 at 4:3, 720 at 16:9 and 548 at 21:9.
  int h = v <= 0 ? w * 3 / 4 : v == 1 ? w * 9 / 16 : w * 9 / 21;
  snprintf(buf, sizeof(buf), "%d \xC3\x97 %d", w, h);
  return buf;
}

int launcher_model_renderer_count(const LauncherModel *m) {
  if (!m) return 0;
  return m->renderer_label_count > 0 ? m->renderer_label_count : 2;
}

// The model's own labels come first, then those of the system, then the built-in names. A missing
// entry in the model's list gives an empty text and does not fall through to the others.
const char *launcher_model_renderer_label_at(const LauncherModel *m, int i) {
  if (!m) return "";
  if (m->renderer_label_count > 0) {
    if (i < 0 || i >= m->renderer_label_count || !m->renderer_labels[i]) return "";
    return m->renderer_labels[i];
  }
  if (i < 0 || i > 1) return "";
  if (m->system && m->system->renderer_labels[i]) return m->system->renderer_labels[i];
  return i == 0 ? "Software" : "OpenGL";
}

const char *launcher_model_renderer_label(const LauncherModel *m) {
  if (!m) return "";
  // The count is at least 2 for a model that exists, so the upper bound of the clamp is never
  // negative.
  return launcher_model_renderer_label_at(m, clamp(m->settings.renderer, 0, launcher_model_renderer_count(m) - 1));
}

const char *launcher_model_supersampling_label(const LauncherModel *m) {
  static char buf[16];
  int v = m ? m->settings.supersampling : 1;
  if (v <= 1) return "1x";
  snprintf(buf, sizeof(buf), "%dx", v > 4 ? 4 : v);
  return buf;
}

const char *launcher_model_aa_label(const LauncherModel *m) {
  switch (m ? m->settings.anti_aliasing : 0) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    // Reached by a stored value outside the cycle, such as 3; the next step of
    // launcher_model_cycle_aa sets it to 0.
    default: return "On";
  }
}

const char *launcher_model_texture_filter_label(const LauncherModel *m) {
  return m && m->settings.texture_filter ? "Bilinear" : "Nearest";
}

const char *launcher_model_fmv_filter_label(const LauncherModel *m) {
  switch (m ? m->settings.fmv_filter : 4) {
    case 1: return "Nearest";
    case 2: return "Bilinear";
    case 3: return "Sharp";
    default: return "Bicubic";
  }
}

const char *launcher_model_screen_kind_label(const LauncherModel *m) {
  int k = m ? m->settings.screen_kind : 0;
  if (m && m->system && m->system->screen_kind_count > 0) {
    const char *l = m->system->screen_kinds[clamp(k, 0, m->system->screen_kind_count - 1)];
    return l ? l : "";
  }
  // Clamped to 0 to 3, so an out-of-range setting shows the nearest entry.
  return kScreenKindNames[clamp(k, 0, 3)];
}

const char *launcher_model_interp_fps_label(const LauncherModel *m) {
  static char buf[16];
  int v = m ? m->settings.interp_fps : 0;
  // 0 is not a rate but means following the display, so it needs its own text in place of "0 fps".
  if (v == 0) return "Display refresh";
  snprintf(buf, sizeof(buf), "%d fps", v);
  return buf;
}

const char *launcher_model_rewind_depth_label(const LauncherModel *m) {
  static char buf[16];
  int v = m ? m->settings.rewind_depth : 50;
  // An unlisted depth is shown as 50 but not changed in the settings.
  snprintf(buf, sizeof(buf), "%d", in_set(kDepths, v) ? v : 50);
  return buf;
}

const char *launcher_model_rewind_interval_label(const LauncherModel *m) {
  static char buf[16];
  int v = m ? m->settings.rewind_interval : 15;
  snprintf(buf, sizeof(buf), "%d", in_set(kIntervals, v) ? v : 15);
  return buf;
}

const char *launcher_model_vsync_label(const LauncherModel *m) {
  int v = m ? m->settings.vsync : 1;
  // Anything other than 2 and 3 reads as on, including an unset 0.
  return v == 2 ? "Off" : v == 3 ? "Adaptive" : "On";
}

const char *launcher_model_fullscreen_label(const LauncherModel *m) {
  static const char *const kNames[3] = {"Off", "Borderless", "Exclusive"};
  return kNames[clamp(m ? m->settings.fullscreen : 0, 0, 2)];
}

const char *launcher_model_language_label(const LauncherModel *m) {
  if (!m || m->language_count <= 0) return "";
  const char *l = m->language_labels[clamp(m->settings.language, 0, m->language_count - 1)];
  return l ? l : "";
}

const char *launcher_model_deadzone_pct_label(const LauncherModel *m) {
  static char buf[16];
  // Shows the first of the two deadzones, limited to 50 as in the cycle. The doubled percent sign
  // prints a single one.
  snprintf(buf, sizeof(buf), "%d%%", clamp(m ? m->settings.deadzone[0] : 0, 0, 50));
  return buf;
}

const char *launcher_model_scale_label(const LauncherModel *m) {
  static char buf[16];
  snprintf(buf, sizeof(buf), "%dx", m ? m->settings.window_scale : 1);
  return buf;
}

const char *launcher_model_freq_label(const LauncherModel *m) {
  static char buf[16];
  snprintf(buf, sizeof(buf), "%d Hz", m ? m->settings.audio_rate : 0);
  return buf;
}

// True when geometry correction is switched on while supersampling is below 2x, so a setting of 0
// or 1 counts.
int launcher_model_geometry_correction_inert(const LauncherModel *m) {
  return m && m->settings.geometry_correction && m->settings.supersampling < 2;
}
