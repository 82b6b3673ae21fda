// Model operations of the settings pages: the assist page's fast-forward
// speed and the achievements login.
#include <string.h>

#include "launcher/launcher_internal.h"
#include "launcher/launcher_model.h"

// Needs m->assist_count set beforehand, since it decides whether the labels are taken. Without a
// profile the model's fields stay as they are, and only the settings are normalised.
void lm_init_pages(LauncherModel *m, const LauncherProfile *p) {
  if (!m) return;
  LauncherSettings *s = &m->settings;
  if (p) {
    // The list replaces the model's own only when pointer and count are both usable, so the two
    // fields stay a matching pair.
    if (p->audio_devices && p->audio_device_count > 0) {
      m->audio_devices = p->audio_devices;
      m->audio_device_count = p->audio_device_count;
    }
    m->assist_labels = m->assist_count > 0 ? p->assist_labels : nullptr;
    m->spu_hq_feature = p->spu_hq_feature != 0;
    m->audio_rate_fixed = p->audio_rate_fixed != 0;
    m->identity_feature = p->identity_feature != 0;
    lm_copy(m->identity_note, p->identity_note);
    lm_copy(m->assist_description, p->assist_texts[0]);
    lm_copy(m->aspect_label, p->view_mode_texts[0]);
    lm_copy(m->aspect_tooltip, p->view_mode_texts[1]);
    m->aspect_experimental = p->aspect_experimental != 0;
    m->aa_feature = p->antialiasing_feature != 0;
    m->skip_fmv_feature = p->skip_fmv_feature != 0;
    m->perspective_feature = p->perspective_feature != 0;
    m->fast_forward_min = p->fast_forward_min;
    m->fast_forward_max = p->fast_forward_max;
    m->assist_bindings_feature = p->assist_bindings_feature != 0;
    m->assist_controls_wording = p->assist_controls_wording != 0;
  }
  s->assist_enabled = s->assist_enabled != 0;
  // Runs after the profile's limits are in place, so a stored speed outside them is pulled in:
  // with limits 2 and 8, a stored 12 becomes 8. Equal or reversed limits mean there is no range,
  // and the speed is left alone.
  if (m->fast_forward_min < m->fast_forward_max) {
    if (s->fast_forward_speed < m->fast_forward_min) s->fast_forward_speed = m->fast_forward_min;
    if (s->fast_forward_speed > m->fast_forward_max) s->fast_forward_speed = m->fast_forward_max;
  }
}

void launcher_model_set_fast_forward(LauncherModel *m, int speed) {
  if (!m || m->fast_forward_min >= m->fast_forward_max) return;
  if (speed < m->fast_forward_min) speed = m->fast_forward_min;
  if (speed > m->fast_forward_max) speed = m->fast_forward_max;
  m->settings.fast_forward_speed = speed;
}

// The password is wiped on every path past the NULL check, even when no login was possible, so the
// player has to type it again for another attempt.
void launcher_model_achievements_login(LauncherModel *m) {
  if (!m) return;
  const LauncherAchievementsApi *a = m->achievements;
  if (a && a->login && m->ra_user[0] && m->ra_password[0]) a->login(m->ra_user, m->ra_password);
  // Must follow the login call, which reads this same buffer. explicit_bzero is used because a
  // plain memset could be optimised away.
  explicit_bzero(m->ra_password, sizeof(m->ra_password));
}
