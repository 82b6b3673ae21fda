// Background jobs of the launcher: source generation, the rebuild, the
// toolchain install and the two optimisation jobs run on one background
// thread so that the window stays live; the frame loop's poll mirrors
// progress into the model and, when the job ends, turns its result into
// texts, chains the rebuild after a prepare, or asks for a relaunch. A job
// still running when the launcher closes is cancelled (its child processes
// end) and its thread joined, so no thread outlives the launcher.
#include <pthread.h>
#include <string.h>

#include "launcher/launcher_internal.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_spawn.h"

// The one exchange between the job thread and the frame loop, guarded by g_prep_lock. start_job
// fills it, the thread adds progress and then the result, and the poll consumes both. A null model
// means there is no result for a poll to take.
PrepJob g_prep_job;
pthread_mutex_t g_prep_lock = PTHREAD_MUTEX_INITIALIZER;

namespace {

// What the job thread calls; copied before the thread starts so that the
// thread never reads the model.
struct JobCall {
  // 0 prepare, 1 rebuild, 2 toolchain, 3 PGO optimize, 4 FMV timing. It also indexes kMissing, so
  // the two must stay in step.
  int kind;
  LauncherPreparePlainFn plain;
  LauncherJobFn job;
  LauncherToolchainEnsureFn ensure;
  int mode;  // toolchain: 1 install, 2 update
  // Left empty for an automatic download; the ensure callback then gets a null zip path.
  char zip[512];
  void *user;
};
JobCall s_call;
// Counts the jobs started. A thread writes its result only while its job
// is still the current one.
unsigned s_generation;
// Holds a joinable thread only while s_thread_live is true.
pthread_t s_thread;
bool s_thread_live;

const char *const kMissing[] = {"No prepare callback.", "No rebuild callback.", "No toolchain ensure callback.",
                                "No PGO optimize callback.", "No FMV timing optimize callback."};

// Handed to the callbacks together with &g_prep_job as job. Null or empty text keeps the previous
// text, and the updated flag tells the poll that there is something new to mirror.
void prep_progress_cb(void *job, const char *text, float fraction) {
  PrepJob *j = (PrepJob *)job;
  pthread_mutex_lock(&g_prep_lock);
  j->progress = fraction;
  if (text && *text) lm_copy(j->progress_text, text);
  j->progress_updated = 1;
  pthread_mutex_unlock(&g_prep_lock);
}

// Takes its inputs in one locked section, runs the callback unlocked and publishes in a second
// locked section. Holding the lock across the callback would deadlock, because prep_progress_cb
// takes the same mutex.
void *job_body(void *) {
  pthread_mutex_lock(&g_prep_lock);
  JobCall c = s_call;
  unsigned generation = s_generation;
  char input[512];
  lm_copy(input, g_prep_job.input);
  g_prep_job.output[0] = g_prep_job.error[0] = 0;
  g_prep_job.ok = 0;
  pthread_mutex_unlock(&g_prep_lock);
  // The callbacks write into these locals, so the poll cannot see a half-written text.
  char output[512] = "", error[256] = "";
  int ok = 0;
  if (c.kind == 2) {
    if (c.ensure) {
      ok = c.ensure(c.user, c.mode, c.zip[0] ? c.zip : nullptr, error, sizeof(error), prep_progress_cb, &g_prep_job);
      // The ensure callback has no output argument, so a fixed text stands in; for kind 2 the poll
      // goes by ok alone.
      if (ok) lm_copy(output, "ok");
    } else {
      lm_copy(error, kMissing[2]);
    }
  } else if (c.job) {
    // This comes before the plain callback, so a prepare with both set runs prepare_generate and
    // leaves prepare_plain unused.
    ok = c.job(c.user, input, output, sizeof(output), error, sizeof(error), prep_progress_cb, &g_prep_job);
  } else if (c.kind == 0 && c.plain) {
    ok = c.plain(c.user, input, output, sizeof(output), error, sizeof(error));
  } else {
    lm_copy(error, kMissing[c.kind >= 0 && c.kind <= 4 ? c.kind : 0]);
  }
  // A message from the callback itself wins; the generic text fills in only when a cancelled job
  // left none.
  if (!ok && launcher_spawn_cancelled() && !error[0]) lm_copy(error, "Cancelled.");
  // The texts are complete before ok and done are set, under the lock.
  pthread_mutex_lock(&g_prep_lock);
  if (generation == s_generation) {
    lm_copy(g_prep_job.output, output);
    lm_copy(g_prep_job.error, error);
    g_prep_job.ok = ok != 0;
    g_prep_job.done = 1;
  }
  pthread_mutex_unlock(&g_prep_lock);
  return nullptr;
}

// The previous job's thread has finished its work once the poll saw it
// done; joining it here never waits long.
void reap_thread() {
  if (s_thread_live) {
    pthread_join(s_thread, nullptr);
    s_thread_live = false;
  }
}

int start_job(LauncherModel *m, const JobCall &call, const char *status) {
  // The order matters: the old thread is joined before its handle is overwritten, and the cancel
  // request is lifted only once no earlier job can still be relying on it.
  reap_thread();
  launcher_spawn_clear_cancel();
  pthread_mutex_lock(&g_prep_lock);
  memset(&g_prep_job, 0, sizeof(g_prep_job));
  g_prep_job.model = m;
  // Negative means that no fraction is known yet; the poll copies only values from 0 up.
  g_prep_job.progress = -1.0f;
  g_prep_job.kind = call.kind;
  // The input is the model's ROM path at this moment, so a caller must set a new ROM before
  // starting the job.
  lm_copy(g_prep_job.input, m->rom_path);
  s_call = call;
  s_generation++;
  pthread_mutex_unlock(&g_prep_lock);
  m->job_running = 1;
  m->job_error[0] = 0;
  lm_copy(m->job_status, status);
  if (pthread_create(&s_thread, nullptr, job_body, nullptr) != 0) {
    // With job_running back at 0 the poll returns early, so a thread that never started is not
    // waited for.
    m->job_running = 0;
    m->job_status[0] = 0;
    lm_copy(m->job_error, "Failed to start prepare thread.");
    return 0;
  }
  s_thread_live = true;
  return 1;
}

JobCall make_call(const LauncherModel *m, int kind) {
  JobCall c;
  // job_body chooses its path by testing which callbacks are non-null, so those a caller does not
  // set must be zero.
  memset(&c, 0, sizeof(c));
  c.kind = kind;
  c.user = m->user_data;
  return c;
}

const char *building_status(const LauncherModel *m) {
  return m->building_text[0] ? m->building_text : "Building game\xE2\x80\xA6";
}

// A BIOS waiting for the regeneration: kept when the job succeeded, the
// previous one restored when it failed.
void settle_bios_regen(LauncherModel *m, bool ok) {
  // The flag is cleared below, so settling twice for one regeneration does nothing the second
  // time.
  if (!m->bios_from_regen) return;
  if (!ok) lm_copy(m->settings.bios_path, m->bios_previous_path);
  m->bios_from_regen = 0;
  m->bios_previous_path[0] = 0;
  // Refreshing and saving come after the path is settled, so both work from the BIOS that is
  // actually kept.
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

// The two optimisation jobs share their start.
int start_optimize(LauncherModel *m, int kind) {
  if (!m || m->job_running) return 0;
  // Entry 0 is the title and entry 1 the status line; an empty one falls back to the built-in
  // text.
  const char(*texts)[128] = kind == 3 ? m->pgo_texts : m->fmv_timing_texts;
  if (!m->rom_path[0]) {
    lm_copy(m->job_error, kind == 3 ? "Select a disc image before optimizing FMV."
                                    : "Select a disc image before applying FMV timing.");
    return 0;
  }
  lm_copy(m->job_title, texts[0][0] ? texts[0] : kind == 3 ? "Optimize FMV Playback" : "Apply FMV Timing");
  JobCall c = make_call(m, kind);
  // A null callback is not refused here: the job still runs, and job_body reports the matching
  // kMissing text as its error.
  c.job = kind == 3 ? m->pgo_optimize : m->fmv_timing_optimize;
  const char *def = kind == 3 ? "Optimizing FMV (instrument \xE2\x86\x92 train \xE2\x86\x92 rebuild)\xE2\x80\xA6"
                              : "Regenerating sources and rebuilding\xE2\x80\xA6";
  return start_job(m, c, texts[1][0] ? texts[1] : def);
}

}  // namespace

int launcher_model_start_prepare_disc(LauncherModel *m, const char *path) {
  if (!m || m->job_running) return 0;
  if (!m->prepare_plain && !m->prepare_generate) {
    lm_copy(m->job_error, kMissing[0]);
    return 0;
  }
  if (path && strcmp(path, m->rom_path) != 0) {
    // The local copy stays intact while launcher_model_set_rom changes the model, even if path
    // points into it.
    char p[512];
    lm_copy(p, path);
    launcher_model_set_rom(m, p);
  }
  lm_persist_setup_sidecars(m);
  JobCall c = make_call(m, 0);
  c.plain = m->prepare_plain;
  c.job = m->prepare_generate;
  return start_job(m, c, m->prepare_status_text[0] ? m->prepare_status_text : "Preparing disc image\xE2\x80\xA6");
}

int launcher_model_start_rebuild(LauncherModel *m) {
  if (!m || m->job_running) return 0;
  if (!m->rebuild) {
    lm_copy(m->job_error, kMissing[1]);
    return 0;
  }
  if (!m->rom_path[0]) {
    lm_copy(m->job_error, "Select a ROM before rebuilding.");
    return 0;
  }
  JobCall c = make_call(m, 1);
  c.job = m->rebuild;
  return start_job(m, c, building_status(m));
}

// Answers whether the wizard's next step is possible, not whether the tools are ready: it is also
// 1 when an install could start, by download or from a chosen zip.
int launcher_model_can_advance_toolchain(const LauncherModel *m) {
  if (!m || !m->toolchain_step) return 1;
  if (m->job_running) return 0;
  if (m->toolchain_ready && (!m->toolchain_update || m->toolchain_update_skipped)) return 1;
  return m->toolchain_auto_download || m->toolchain_zip[0];
}

void launcher_model_skip_toolchain_update(LauncherModel *m) {
  if (!m || !m->toolchain_ready || !m->toolchain_update) return;
  m->toolchain_update_skipped = 1;
  m->toolchain_done = 1;
  lm_copy(m->job_status, "Keeping current toolchain \xE2\x80\x94 continue with BIOS and disc.");
}

// Returns 1 only when a job was started. A 0 can also mean that nothing needed doing, so
// toolchain_done and job_error tell the cases apart.
int launcher_model_start_ensure_toolchain(LauncherModel *m) {
  if (!m || m->job_running) return 0;
  if (!m->toolchain_step) {
    m->toolchain_ready = 1;
    m->toolchain_done = 1;
    return 0;
  }
  bool pending = m->toolchain_update && !m->toolchain_update_skipped;
  // A pending update goes past this shortcut even when the tools are ready. The host is asked only
  // when the model does not already count them as ready.
  if ((m->toolchain_ready && !pending) ||
      (!pending && m->toolchain_is_ready && m->toolchain_is_ready(m->user_data))) {
    m->toolchain_ready = 1;
    m->toolchain_done = 1;
    lm_copy(m->job_status, "Using existing portable toolchain.");
    return 0;
  }
  if (!m->toolchain_ensure) {
    lm_copy(m->job_error, "Toolchain install is not available in this build");
    return 0;
  }
  JobCall c = make_call(m, 2);
  c.ensure = m->toolchain_ensure;
  c.mode = pending ? 2 : 1;
  const char *status;
  if (m->toolchain_auto_download) {
    status = pending ? "Downloading toolchain update\xE2\x80\xA6" : "Downloading portable cmake/clang\xE2\x80\xA6";
  } else if (m->toolchain_zip[0]) {
    lm_copy(c.zip, m->toolchain_zip);
    status = "Installing toolchain from zip\xE2\x80\xA6";
  } else {
    lm_copy(m->job_error, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    return 0;
  }
  lm_copy(m->job_title, pending ? "Updating build tools\xE2\x80\xA6" : "Installing build tools\xE2\x80\xA6");
  return start_job(m, c, status);
}

void launcher_model_request_pgo_optimize(LauncherModel *m) {
  // This only opens the question; the job starts when the player accepts.
  if (m && !m->job_running && m->pgo_optimize) m->pgo_confirm_open = 1;
}
void launcher_model_pgo_confirm_cancel(LauncherModel *m) {
  if (m) m->pgo_confirm_open = 0;
}
int launcher_model_pgo_confirm_accept(LauncherModel *m) {
  if (!m) return 0;
  m->pgo_confirm_open = 0;
  return start_optimize(m, 3);
}
void launcher_model_request_fmv_timing_optimize(LauncherModel *m) {
  if (m && !m->job_running && m->fmv_timing_optimize) m->fmv_confirm_open = 1;
}
void launcher_model_fmv_timing_confirm_cancel(LauncherModel *m) {
  if (m) m->fmv_confirm_open = 0;
}
int launcher_model_fmv_timing_confirm_accept(LauncherModel *m) {
  if (!m) return 0;
  m->fmv_confirm_open = 0;
  return start_optimize(m, 4);
}

void launcher_model_cancel_job(LauncherModel *m) {
  if (!m || !m->job_running) return;
  // Cancelling is a request: job_running stays set until the poll sees the thread finish, so no
  // new job can start in between.
  launcher_cancel_running_child();
  lm_copy(m->job_status, "Cancelling\xE2\x80\xA6");
}

void launcher_jobs_shutdown() {
  if (!s_thread_live) return;
  pthread_mutex_lock(&g_prep_lock);
  bool done = g_prep_job.done != 0;
  pthread_mutex_unlock(&g_prep_lock);
  // A job that has already finished needs no cancel, only the join.
  if (!done) launcher_cancel_running_child();
  reap_thread();
  pthread_mutex_lock(&g_prep_lock);
  // Any result left behind now belongs to no model, so a later poll returns without using it.
  g_prep_job.model = nullptr;
  pthread_mutex_unlock(&g_prep_lock);
}

void launcher_model_poll_prepare_disc(LauncherModel *m) {
  if (!m || !m->job_running) return;
  // The pulse runs from 0 to 1 in about fifty polls and starts over, so its speed follows the
  // frame rate.
  m->job_pulse += 0.02f;
  if (m->job_pulse > 1.0f) m->job_pulse = 0.0f;
  pthread_mutex_lock(&g_prep_lock);
  if (g_prep_job.model != m) {
    pthread_mutex_unlock(&g_prep_lock);
    return;
  }
  if (g_prep_job.progress_updated) {
    // A negative fraction leaves the last known progress in place while its text is still taken.
    if (g_prep_job.progress >= 0.0f) m->job_progress = g_prep_job.progress;
    if (g_prep_job.progress_text[0]) lm_copy(m->job_status, g_prep_job.progress_text);
    g_prep_job.progress_updated = 0;
  }
  if (!g_prep_job.done) {
    pthread_mutex_unlock(&g_prep_lock);
    return;
  }
  // The result is copied out and the lock released before anything acts on it, because the chained
  // start_job below takes the same lock.
  int kind = g_prep_job.kind, ok = g_prep_job.ok;
  char output[512], error[256];
  lm_copy(output, g_prep_job.output);
  lm_copy(error, g_prep_job.error);
  g_prep_job.model = nullptr;
  pthread_mutex_unlock(&g_prep_lock);
  reap_thread();
  // Cleared before the result is handled, so that a chained rebuild can set it again.
  m->job_running = 0;
  m->job_progress = -1.0f;

  if (kind == 2) {
    m->job_title[0] = 0;
    if (ok) {
      m->toolchain_update_skipped = 0;
      m->toolchain_update = 0;
      m->toolchain_ready = 1;
      m->toolchain_done = 1;
      m->job_error[0] = 0;
      lm_copy(m->job_status, "Build tools ready \xE2\x80\x94 continue with BIOS and disc.");
    } else {
      m->job_status[0] = 0;
      lm_copy(m->job_error, error[0] ? error : "Toolchain install failed.");
    }
    return;
  }

  if (kind == 1 || kind == 3 || kind == 4) {
    int i = kind == 1 ? 0 : kind == 3 ? 1 : 2;
    static const char *const kDone[] = {"Build complete.", "FMV optimize complete.", "FMV timing applied."};
    static const char *const kRestart[] = {"Build complete \xE2\x80\x94 restarting\xE2\x80\xA6",
                                           "FMV optimize complete \xE2\x80\x94 restarting\xE2\x80\xA6",
                                           "FMV timing applied \xE2\x80\x94 restarting\xE2\x80\xA6"};
    static const char *const kFail[] = {"Rebuild failed.", "FMV optimize failed.", "FMV timing apply failed."};
    // Success needs an output path as well: a callback that returns ok without one is handled as a
    // failure.
    if (ok && output[0]) {
      lm_copy(m->relaunch_path, output);
      settle_bios_regen(m, true);
      lm_persist_setup_sidecars(m);
      m->prepare_done = 1;
      m->job_error[0] = 0;
      if (m->rebuild_restarts) {
        lm_copy(m->job_status, kRestart[i]);
        m->outcome = 3;
      } else {
        lm_copy(m->job_status, i == 0 && m->build_complete_text[0] ? m->build_complete_text : kDone[i]);
      }
    } else {
      settle_bios_regen(m, false);
      m->job_status[0] = 0;
      lm_copy(m->job_error, error[0] ? error : kFail[i]);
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
      JobCall c = make_call(m, 1);
      c.job = m->rebuild;
      // A waiting BIOS change is left unsettled here. The rebuild's own result decides whether it
      // is kept or rolled back.
      start_job(m, c, building_status(m));
    } else {
      settle_bios_regen(m, true);
      m->prepare_done = 1;
      lm_copy(m->job_status, m->prepare_status_text[0] ? m->prepare_status_text : "Disc ready.");
    }
  } else {
    // Read first, because settle_bios_regen clears the flag that decides whether setup reopens.
    bool from_regen = m->bios_from_regen;
    settle_bios_regen(m, false);
    m->job_status[0] = 0;
    lm_copy(m->job_error, error[0] ? error : "Disc prepare failed.");
    if (from_regen || m->prepare_required) m->setup_active = 1;
  }
}
