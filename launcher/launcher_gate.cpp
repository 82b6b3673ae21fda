// Whether PLAY and the setup wizard may go on, and the BIOS choice with its
// verification. The predicates read the model only; the BIOS operations
// change the BIOS path and status and write the sidecars.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "launcher/launcher_internal.h"
#include "launcher/launcher_model.h"

namespace {

// A missing system counts as a cartridge console, so its ROM is judged by the checksums and not by
// a disc verdict.
bool is_disc_console(const LauncherModel *m) { return m->system && m->system->is_disc == 1; }
bool rom_readable(const LauncherModel *m) { return m->rom_present && strcmp(m->rom_size_label, "--") != 0; }
// Verdicts 0 and 3 refuse the disc and every other value passes, so 2 is good enough to play,
// although launcher_model_netplay_disc_ok insists on 1.
bool disc_accepted(const LauncherModel *m) { return m->disc_info.accepted != 0 && m->disc_info.accepted != 3; }

// With fewer than two discs there is no set to complete, so the ready count is not asked for.
bool all_discs_open(const LauncherModel *m) {
  if (m->disc_count < 2) return true;
  return launcher_model_discs_ready_count(m) == m->disc_count;
}

// A check that is not configured passes. With crc32_check 0, sha256_count 2 and sha256_ok 0 the
// answer is false; with none of the three configured, it is true.
bool checks_matched(const LauncherModel *m) {
  if (m->crc32_check && !m->crc_ok) return false;
  if (m->sha256_count && !m->sha256_ok) return false;
  if (m->sha1_count && !m->sha1_ok) return false;
  return true;
}

// realpath when it resolves, else the text as given; "" stays "". 0 (with
// the reason in bios_message) when the result does not fit the model.
int resolve_path(LauncherModel *m, const char *path, char (&out)[kLauncherPathSize]) {
  out[0] = 0;
  if (!path || !*path) return 1;
  char buf[PATH_MAX];
  // realpath fails for a file that does not exist; keeping the typed text lets the later status
  // check report on that same path.
  const char *resolved = realpath(path, buf) ? buf : path;
  // A path that does not fit is refused because lm_copy would cut it short, and a cut path could
  // name a different file.
  if (!lm_fits(out, resolved)) {
    lm_copy(m->bios_message, kLauncherPathTooLong);
    return 0;
  }
  lm_copy(out, resolved);
  return 1;
}

// Asks the verifier about a path; 0 when the call failed.
int verify(LauncherModel *m, const char *path, LauncherBiosVerdict *v) {
  // The verdict starts at zero, so a field the verifier leaves alone reads as not verified, not
  // unknown and no rebuild needed. Callers must have checked that bios_verify is set.
  memset(v, 0, sizeof(*v));
  if (!m->bios_verify(m->user_data, path, v)) return 0;
  // The callback may fill the whole message array, and the callers read it as a string.
  v->message[sizeof(v->message) - 1] = 0;
  return 1;
}

// Closes the wizard and both BIOS dialogs, then starts the disc preparation. The one way out
// before that is a toolchain step that is not ready while a rebuild is wanted: the wizard reopens
// there and the chosen BIOS path stays.
void regen_kick(LauncherModel *m) {
  // Read before the flag is cleared, since the fallback below depends on whether the wizard was
  // open.
  bool was_active = m->setup_active;
  m->setup_active = 0;
  m->bios_confirm_open = 0;
  m->bios_play_prompt_open = 0;
  if (m->toolchain_step) {
    if (m->toolchain_is_ready && m->toolchain_is_ready(m->user_data)) {
      m->toolchain_ready = 1;
    } else if (m->bios_from_regen || m->prepare_required) {
      m->setup_active = 1;
      m->toolchain_done = 0;
      return;
    } else if (was_active) {
      // Without a toolchain the new BIOS cannot be built in, so the earlier path returns and the
      // preparation goes on with it.
      lm_copy(m->settings.bios_path, m->bios_previous_path);
    }
  }
  launcher_model_start_prepare_disc(m, m->rom_path);
}

}  // namespace

int launcher_model_can_launch(const LauncherModel *m) {
  if (!m || !rom_readable(m)) return 0;
  if (m->rom_patch_feature && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0]) return 0;
  // Disc consoles rely on the disc verdict alone and the others on the checksums alone; one is not
  // consulted for the other.
  if (is_disc_console(m) ? !disc_accepted(m) : !checks_matched(m)) return 0;
  if (m->bios_feature && !m->bios_ok) return 0;
  if (m->job_running) return 0;
  return 1;
}

// Looser than launcher_model_can_launch about the ROM, since a path is enough and checksums are
// not looked at, but stricter about the disc set and a required preparation.
int launcher_model_can_finish_setup(const LauncherModel *m) {
  if (!m || m->job_running || !m->rom_path[0]) return 0;
  if (m->bios_feature && !m->bios_ok) return 0;
  if (!all_discs_open(m)) return 0;
  if (m->prepare_required && !m->prepare_done) return 0;
  if (is_disc_console(m)) {
    if (!disc_accepted(m)) return 0;
    if (m->netplay_enabled && !m->disc_info.identified) return 0;
  }
  return 1;
}

void launcher_model_finish_setup(LauncherModel *m) {
  if (!launcher_model_can_finish_setup(m)) return;
  lm_persist_setup_sidecars(m);
  m->setup_active = 0;
  m->job_status[0] = m->job_error[0] = 0;
}

// True when preparation is on offer but optional, so the wizard has nothing to force beyond
// confirming the media.
int launcher_model_setup_media_confirm_only(const LauncherModel *m) {
  return m && m->setup_wizard && !m->prepare_required && (m->prepare_plain || m->prepare_generate);
}

int launcher_model_netplay_disc_ok(const LauncherModel *m) {
  if (!m || !m->netplay_enabled) return 0;
  if (!is_disc_console(m)) return 1;
  return m->rom_present && m->disc_info.accepted == 1 && m->disc_info.serial[0] && m->disc_info.title[0];
}

int launcher_model_setup_needs_bios_regen(const LauncherModel *m) {
  return m && m->setup_wizard && m->bios_feature && m->settings.bios_path[0] && m->bios_needs_regen;
}

// nullptr has two meanings, no rebuild needed or nothing in its way, so
// launcher_model_can_start_bios_regen tests the need separately. The first obstacle in this order
// is the one reported.
const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *m) {
  if (!launcher_model_setup_needs_bios_regen(m)) return nullptr;
  if (m->job_running) return "Wait for the current job to finish";
  if (!m->prepare_plain && !m->prepare_generate) return "Generate is unavailable (project/SDK not found)";
  if (!rom_readable(m)) return "Select a disc image first";
  if (!all_discs_open(m)) return "Locate every disc of the set first";
  if (is_disc_console(m) && (m->disc_info.accepted == 0 || m->disc_info.accepted == 3)) return "Disc image not accepted";
  return nullptr;
}

int launcher_model_can_start_bios_regen(const LauncherModel *m) {
  return launcher_model_setup_needs_bios_regen(m) && !launcher_model_setup_bios_regen_blocker(m);
}

void launcher_model_setup_start_bios_regen(LauncherModel *m) {
  if (!launcher_model_can_start_bios_regen(m)) return;
  // Set before the kick, which reads it to decide whether a missing toolchain sends the user back
  // to the wizard.
  m->bios_from_regen = 1;
  regen_kick(m);
}

// Recomputes the three flags and the message from settings.bios_path. The flags are cleared first,
// so each early return on a failure leaves bios_ok at 0 and keeps PLAY closed.
void launcher_model_refresh_bios_status(LauncherModel *m) {
  if (!m) return;
  m->bios_ok = m->bios_unknown = m->bios_needs_regen = 0;
  m->bios_message[0] = 0;
  if (!m->bios_feature) {
    // Without the BIOS feature nothing is required, and bios_ok is set to say so.
    m->bios_ok = 1;
    return;
  }
  const char *path = m->settings.bios_path;
  LauncherBiosVerdict v;
  if (path[0]) {
    // With no verifier there is nothing to judge the contents by, so an existing regular file is
    // accepted.
    if (!m->bios_verify) {
      if (!lm_regular_file(path, nullptr)) {
        lm_copy(m->bios_message, "BIOS file not found.");
        return;
      }
      m->bios_ok = 1;
      return;
    }
    if (!verify(m, path, &v)) {
      lm_copy(m->bios_message, "BIOS verification failed.");
      return;
    }
  } else {
    if (!m->bios_verify) {
      m->bios_ok = 1;
      lm_copy(m->bios_message, "Using OpenBIOS.");
      return;
    }
    // An empty path stands for OpenBIOS and still goes to the verifier, which may turn it down.
    if (!verify(m, "", &v)) {
      lm_copy(m->bios_message, "BIOS verification failed.");
      return;
    }
    if (v.verified && !v.message[0]) lm_copy(v.message, "Using OpenBIOS.");
  }
  m->bios_ok = v.verified != 0;
  m->bios_unknown = v.unknown != 0;
  m->bios_needs_regen = v.needs_regen != 0;
  lm_copy(m->bios_message, v.message);
}

// Stores the path whatever the verdict turns out to be; launcher_model_request_bios_path is the
// entry that asks first. The path must be in the settings before the refresh, which reads it from
// there.
void launcher_model_set_bios_path(LauncherModel *m, const char *path) {
  if (!m) return;
  char resolved[kLauncherPathSize];
  if (!resolve_path(m, path, resolved)) return;
  lm_copy(m->settings.bios_path, resolved);
  m->bios_pending_path[0] = 0;
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

// Has three outcomes: a verified BIOS is stored at once, a rejected one leaves the settings alone,
// and one that needs a rebuild goes to the wizard or to the confirm dialog.
void launcher_model_request_bios_path(LauncherModel *m, const char *path) {
  if (!m) return;
  char resolved[kLauncherPathSize];
  if (!resolve_path(m, path, resolved)) return;
  if (strcmp(resolved, m->settings.bios_path) == 0) return;
  if (!m->bios_verify) {
    launcher_model_set_bios_path(m, resolved);
    return;
  }
  LauncherBiosVerdict v;
  if (!verify(m, resolved, &v)) {
    lm_copy(m->bios_message, "BIOS verification failed.");
    return;
  }
  if (v.verified && !v.needs_regen) {
    launcher_model_set_bios_path(m, resolved);
    return;
  }
  if (!v.needs_regen) {
    // Rejected: the old BIOS stays.
    lm_copy(m->bios_message, v.message[0] ? v.message : "BIOS verification failed.");
    return;
  }
  lm_copy(m->bios_pending_path, resolved);
  lm_copy(m->bios_message, v.message[0] ? v.message
                                        : "This retail BIOS is not compiled into the current build. Generate & "
                                          "rebuild to add it (or Use OpenBIOS).");
  if (m->setup_active) {
    // Saved before the overwrite so that regen_kick can put the working BIOS back.
    lm_copy(m->bios_previous_path, m->settings.bios_path);
    lm_copy(m->settings.bios_path, resolved);
    // No refresh runs on this branch, so the flag is set by hand; the start test below would
    // otherwise see no need for a rebuild.
    m->bios_needs_regen = 1;
    m->bios_from_regen = 1;
    m->bios_pending_path[0] = 0;
    if (launcher_model_can_start_bios_regen(m)) regen_kick(m);
  } else {
    // The setting itself stays as it is until the dialog is answered; the new path waits in
    // bios_pending_path.
    lm_copy(m->bios_previous_path, m->settings.bios_path);
    m->bios_confirm_open = 1;
  }
}

void launcher_model_bios_confirm_cancel(LauncherModel *m) {
  if (!m) return;
  m->bios_pending_path[0] = 0;
  m->bios_confirm_open = 0;
  if (m->bios_from_regen) m->setup_active = 1;
  // Replaces the message the request left behind with the status of the BIOS still in the
  // settings.
  launcher_model_refresh_bios_status(m);
}

void launcher_model_bios_confirm_accept(LauncherModel *m) {
  if (!m || !m->bios_confirm_open) return;
  char pending[512];
  lm_copy(pending, m->bios_pending_path);
  bool wizard = m->setup_wizard && m->bios_from_regen;
  lm_copy(m->settings.bios_path, pending);
  m->bios_pending_path[0] = 0;
  m->bios_confirm_open = 0;
  launcher_model_refresh_bios_status(m);
  if (wizard) {
    regen_kick(m);
  } else {
    // Outside the wizard there is no rebuild to add it: the BIOS that
    // works stays.
    lm_copy(m->settings.bios_path, m->bios_previous_path);
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
  }
}

// Nonzero when the chosen BIOS is what stands in the way. A running job, an unreadable ROM or a
// refused disc gives 0 first, and so does an empty path, even though launcher_model_can_launch
// still asks for bios_ok.
int launcher_model_bios_blocks_play(const LauncherModel *m) {
  if (!m || !m->bios_feature || m->job_running || !rom_readable(m)) return 0;
  if (is_disc_console(m) && !disc_accepted(m)) return 0;
  if (!m->settings.bios_path[0]) return 0;
  return m->bios_needs_regen || !m->bios_ok;
}

void launcher_model_bios_play_prompt(LauncherModel *m) {
  if (m) m->bios_play_prompt_open = 1;
}

void launcher_model_bios_play_cancel(LauncherModel *m) {
  if (m) m->bios_play_prompt_open = 0;
}

void launcher_model_bios_play_use_openbios(LauncherModel *m) {
  if (!m) return;
  m->bios_play_prompt_open = 0;
  // Goes through the request and not the setter, so a verifier can still refuse OpenBIOS and leave
  // the present path in place.
  launcher_model_request_bios_path(m, "");
}

void launcher_model_bios_play_generate(LauncherModel *m) {
  if (!m) return;
  m->bios_play_prompt_open = 0;
  if (m->setup_wizard) {
    // regen_kick may copy bios_previous_path back; storing the current path there first makes that
    // copy harmless instead of reviving an older choice.
    lm_copy(m->bios_previous_path, m->settings.bios_path);
    regen_kick(m);
  } else {
    // With no wizard to run the rebuild, the choice falls back to the earlier path, and the status
    // and sidecars follow it.
    lm_copy(m->settings.bios_path, m->bios_previous_path);
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
  }
}
