// "Skip launcher on boot": turning it off is immediate, turning it on asks
// first (the footer's confirmation dialog).
#include "launcher/launcher_model.h"
#include "launcher/launcher_skip.h"

void launcher_model_request_skip_toggle(LauncherModel *m) {
  if (!m) return;
  if (m->settings.skip_launcher) m->settings.skip_launcher = 0;
  else m->skip_confirm_open = 1;
}

void launcher_model_skip_confirm(LauncherModel *m) {
  if (!m) return;
  m->settings.skip_launcher = 1;
  m->skip_confirm_open = 0;
}

void launcher_model_skip_cancel(LauncherModel *m) {
  if (m) m->skip_confirm_open = 0;
}
