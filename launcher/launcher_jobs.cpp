// Background jobs of the launcher: the prepare (source generation) and
// rebuild callbacks of the profile run on one detached thread so that the
// window stays live; the frame loop's poll mirrors progress into the model
// and, when the job ends, turns its result into texts, chains the rebuild
// after a prepare, or asks for a relaunch.
#include <pthread.h>
#include <string.h>

#include "launcher/launcher_internal.h"
#include "launcher/launcher_model.h"

PrepJob g_prep_job;
pthread_mutex_t g_prep_lock = PTHREAD_MUTEX_INITIALIZER;

namespace {

// What the job thread calls; copied before the thread starts so that the
// thread never reads the model.
struct JobCall {
  int kind;
  LauncherPreparePlainFn plain;
  LauncherJobFn job;
  void *user;
};
JobCall s_call;
// Counts the jobs started. A thread writes its result only while its job
// is still the current one, so a thread left over from an earlier launcher
// run never ends a newer job.
unsigned s_generation;

void prep_progress_cb(void *job, const char *text, float fraction) {
  PrepJob *j = (PrepJob *)job;
  pthread_mutex_lock(&g_prep_lock);
  j->progress = fraction;
  if (text && *text) lm_copy(j->progress_text, text);
  j->progress_updated = 1;
  pthread_mutex_unlock(&g_prep_lock);
}

void *job_body(void *) {
  pthread_mutex_lock(&g_prep_lock);
  JobCall c = s_call;
  unsigned generation = s_generation;
  char input[512];
  lm_copy(input, g_prep_job.input);
  g_prep_job.output[0] = g_prep_job.error[0] = 0;
  g_prep_job.ok = 0;
  pthread_mutex_unlock(&g_prep_lock);
  char output[512] = "", error[256] = "";
  int ok = 0;
  if (c.job) ok = c.job(c.user, input, output, sizeof(output), error, sizeof(error), prep_progress_cb, &g_prep_job);
  else if (c.plain) ok = c.plain(c.user, input, output, sizeof(output), error, sizeof(error));
  else lm_copy(error, c.kind == 1 ? "No rebuild callback." : "No prepare callback.");
  // The texts are complete before ok and done are set, under the lock.
  pthread_mutex_lock(&g_prep_lock);
  if (generation != s_generation) {
    pthread_mutex_unlock(&g_prep_lock);
    return nullptr;
  }
  lm_copy(g_prep_job.output, output);
  lm_copy(g_prep_job.error, error);
  g_prep_job.ok = ok != 0;
  g_prep_job.done = 1;
  pthread_mutex_unlock(&g_prep_lock);
  return nullptr;
}

int start_job(LauncherModel *m, const JobCall &call, const char *status) {
  pthread_mutex_lock(&g_prep_lock);
  memset(&g_prep_job, 0, sizeof(g_prep_job));
  g_prep_job.model = m;
  g_prep_job.progress = -1.0f;
  g_prep_job.kind = call.kind;
  lm_copy(g_prep_job.input, m->rom_path);
  s_call = call;
  s_generation++;
  pthread_mutex_unlock(&g_prep_lock);
  m->job_running = 1;
  m->job_error[0] = 0;
  lm_copy(m->job_status, status);
  pthread_t t;
  if (pthread_create(&t, nullptr, job_body, nullptr) != 0) {
    m->job_running = 0;
    m->job_status[0] = 0;
    lm_copy(m->job_error, "Failed to start prepare thread.");
    return 0;
  }
  pthread_detach(t);
  return 1;
}

const char *building_status(const LauncherModel *m) {
  return m->building_text[0] ? m->building_text : "Building game\xE2\x80\xA6";
}

// A BIOS waiting for the regeneration: kept when the job succeeded, the
// previous one restored when it failed.
void settle_bios_regen(LauncherModel *m, bool ok) {
  if (!m->bios_from_regen) return;
  if (!ok) lm_copy(m->settings.bios_path, m->bios_previous_path);
  m->bios_from_regen = 0;
  m->bios_previous_path[0] = 0;
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

}  // namespace

int launcher_model_start_prepare_disc(LauncherModel *m, const char *path) {
  if (!m || m->job_running) return 0;
  if (!m->prepare_plain && !m->prepare_generate) {
    lm_copy(m->job_error, "No prepare callback.");
    return 0;
  }
  if (path && strcmp(path, m->rom_path) != 0) {
    char p[512];
    lm_copy(p, path);
    launcher_model_set_rom(m, p);
  }
  lm_persist_setup_sidecars(m);
  JobCall c = {0, m->prepare_plain, m->prepare_generate, m->user_data};
  return start_job(m, c, m->prepare_status_text[0] ? m->prepare_status_text : "Preparing disc image\xE2\x80\xA6");
}

int launcher_model_start_rebuild(LauncherModel *m) {
  if (!m || m->job_running) return 0;
  if (!m->rebuild) {
    lm_copy(m->job_error, "No rebuild callback.");
    return 0;
  }
  if (!m->rom_path[0]) {
    lm_copy(m->job_error, "Select a ROM before rebuilding.");
    return 0;
  }
  JobCall c = {1, nullptr, m->rebuild, m->user_data};
  return start_job(m, c, building_status(m));
}

void launcher_model_poll_prepare_disc(LauncherModel *m) {
  if (!m || !m->job_running) return;
  m->job_pulse += 0.02f;
  if (m->job_pulse > 1.0f) m->job_pulse = 0.0f;
  pthread_mutex_lock(&g_prep_lock);
  if (g_prep_job.model != m) {
    pthread_mutex_unlock(&g_prep_lock);
    return;
  }
  if (g_prep_job.progress_updated) {
    if (g_prep_job.progress >= 0.0f) m->job_progress = g_prep_job.progress;
    if (g_prep_job.progress_text[0]) lm_copy(m->job_status, g_prep_job.progress_text);
    g_prep_job.progress_updated = 0;
  }
  if (!g_prep_job.done) {
    pthread_mutex_unlock(&g_prep_lock);
    return;
  }
  int kind = g_prep_job.kind, ok = g_prep_job.ok;
  char output[512], error[256];
  lm_copy(output, g_prep_job.output);
  lm_copy(error, g_prep_job.error);
  g_prep_job.model = nullptr;
  pthread_mutex_unlock(&g_prep_lock);
  m->job_running = 0;
  m->job_progress = -1.0f;

  if (kind == 1) {
    if (ok && output[0]) {
      lm_copy(m->relaunch_path, output);
      settle_bios_regen(m, true);
      lm_persist_setup_sidecars(m);
      m->prepare_done = 1;
      m->job_error[0] = 0;
      if (m->rebuild_restarts) {
        lm_copy(m->job_status, "Build complete \xE2\x80\x94 restarting\xE2\x80\xA6");
        m->outcome = 3;
      } else {
        lm_copy(m->job_status, m->build_complete_text[0] ? m->build_complete_text : "Build complete.");
      }
    } else {
      settle_bios_regen(m, false);
      m->job_status[0] = 0;
      lm_copy(m->job_error, error[0] ? error : "Rebuild failed.");
    }
    return;
  }

  // Kind 0: prepare.
  if (ok && output[0]) {
    launcher_model_set_rom(m, output);
    m->job_error[0] = 0;
    if (m->rebuild_step && m->rebuild) {
      lm_copy(m->job_status, m->prepare_status_text[0] ? m->prepare_status_text
                                                      : "Sources ready \xE2\x80\x94 starting build\xE2\x80\xA6");
      JobCall c = {1, nullptr, m->rebuild, m->user_data};
      start_job(m, c, building_status(m));
    } else {
      settle_bios_regen(m, true);
      m->prepare_done = 1;
      lm_copy(m->job_status, "Disc ready.");
    }
  } else {
    bool from_regen = m->bios_from_regen;
    settle_bios_regen(m, false);
    m->job_status[0] = 0;
    lm_copy(m->job_error, error[0] ? error : "Disc prepare failed.");
    if (from_regen || m->prepare_required) m->setup_active = 1;
  }
}
