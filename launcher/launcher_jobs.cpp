// The prepare job: the host's prepare callback run on one detached thread so
// that the window stays live, mirrored into the model by the per-frame poll.
#include <pthread.h>
#include <string.h>

#include "launcher/launcher_internal.h"
#include "launcher/launcher_model.h"

PrepJob g_prep_job;
pthread_mutex_t g_prep_lock = PTHREAD_MUTEX_INITIALIZER;

namespace {

struct JobCall {
  LauncherPreparePlainFn plain;
  LauncherJobFn generate;
  void *user;
};
JobCall s_call;

void prep_progress_cb(void *job, const char *text, float fraction) {
  PrepJob *j = (PrepJob *)job;
  pthread_mutex_lock(&g_prep_lock);
  j->progress = fraction;
  if (text && *text) lm_copy(j->progress_text, text);
  j->progress_updated = 1;
  pthread_mutex_unlock(&g_prep_lock);
}

void *job_body(void *) {
  char output[512] = "", error[256] = "";
  JobCall c = s_call;
  char input[512];
  pthread_mutex_lock(&g_prep_lock);
  lm_copy(input, g_prep_job.input);
  pthread_mutex_unlock(&g_prep_lock);
  int ok = 0;
  if (c.generate) ok = c.generate(c.user, input, output, sizeof(output), error, sizeof(error), prep_progress_cb, &g_prep_job);
  else if (c.plain) ok = c.plain(c.user, input, output, sizeof(output), error, sizeof(error));
  else lm_copy(error, "No prepare callback.");
  pthread_mutex_lock(&g_prep_lock);
  lm_copy(g_prep_job.output, output);
  lm_copy(g_prep_job.error, error);
  g_prep_job.ok = ok != 0;
  g_prep_job.done = 1;
  pthread_mutex_unlock(&g_prep_lock);
  return nullptr;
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
  pthread_mutex_lock(&g_prep_lock);
  memset(&g_prep_job, 0, sizeof(g_prep_job));
  g_prep_job.model = m;
  g_prep_job.progress = -1.0f;
  g_prep_job.kind = 0;
  lm_copy(g_prep_job.input, m->rom_path);
  pthread_mutex_unlock(&g_prep_lock);
  s_call = {m->prepare_plain, m->prepare_generate, m->user_data};
  m->job_running = 1;
  m->job_error[0] = 0;
  lm_copy(m->job_status, m->prepare_status_text[0] ? m->prepare_status_text : "Preparing disc image\xE2\x80\xA6");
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
