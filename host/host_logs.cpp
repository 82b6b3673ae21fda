// Session log with its terminal mirror. The crash path only uses system
// calls, static buffers and a try-lock, so it can run inside a signal
// handler.
#include "host/host_logs.h"

#include <SDL3/SDL.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "host/host_paths.h"
#include "runtime/host_report.h"

static char s_dir[1024];
static char s_log[1100], s_flag[1100];
static int s_mirror_fd = -1;
static int s_follow = -1;
static int s_flag_fd = -1;  // holds the folder's lock while the session runs
static pthread_mutex_t s_drain_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_t s_thread;
static bool s_thread_running;
static std::atomic<bool> s_stop;
static std::atomic<bool> s_active;

static const char kUncleanText[] =
    "The previous session did not end cleanly (a crash, a hang, or the\n"
    "game was closed by force). Its log is previous-session.log.\n";

static bool WriteAll(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= (size_t)w;
  }
  return true;
}

// Opens a file of the log folder for writing, never through a link.
static int OpenForWrite(const char *path, int extra) {
  return open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | extra, 0644);
}

static bool CopyFile(const char *src, const char *dst) { return host_report_copy_file(src, dst) != 0; }

// The crash copies keep the log's end only, so that a long session's log
// is copied within the crash handler's time.
enum : unsigned long long { kCrashCopyTail = 8ull << 20 };

static bool JoinPath(char *out, size_t size, const char *dir, const char *name) {
  int n = snprintf(out, size, "%s/%s", dir, name);
  return n > 0 && (size_t)n < size;
}

// Copies what the log gained since the last drain to the terminal.
static void DrainLocked(void) {
  static char buf[4096];
  for (;;) {
    ssize_t r = read(s_follow, buf, sizeof(buf));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    if (!WriteAll(s_mirror_fd, buf, (size_t)r)) break;
  }
}

void HostLogs_Drain(void) {
  if (s_follow < 0 || s_mirror_fd < 0) return;
  pthread_mutex_lock(&s_drain_lock);
  DrainLocked();
  pthread_mutex_unlock(&s_drain_lock);
}

bool HostLogs_DrainBeforeExit(void) {
  if (s_follow < 0 || s_mirror_fd < 0) return true;
  // The mirror thread may be in the middle of a drain: wait a little for
  // it, but never block (this may run on that very thread).
  for (int i = 0; i < 25; i++) {
    if (pthread_mutex_trylock(&s_drain_lock) == 0) {
      DrainLocked();
      pthread_mutex_unlock(&s_drain_lock);
      return true;
    }
    struct timespec ts = {0, 2 * 1000 * 1000};
    nanosleep(&ts, NULL);
  }
  return false;
}

static void *MirrorThread(void *) {
  while (!s_stop.load()) {
    HostLogs_Drain();
    struct timespec ts = {0, 25 * 1000 * 1000};
    nanosleep(&ts, NULL);
  }
  return NULL;
}

static void AtExit(void) {
  fflush(stdout);
  fflush(stderr);
  if (s_thread_running) {
    s_stop = true;
    pthread_join(s_thread, NULL);
    s_thread_running = false;
  }
  HostLogs_Drain();
  unlink(s_flag);
  if (s_flag_fd >= 0) close(s_flag_fd);
  s_flag_fd = -1;
}

// "session-active.flag", locked for as long as the session runs: a flag
// that exists but is not locked was left by a session that was killed.
// Returns the locked descriptor, or -1 when a live session holds it.
static int LockFlag(bool *left_behind) {
  *left_behind = false;
  for (int attempt = 0; attempt < 3; attempt++) {
    struct stat before;
    bool existed = lstat(s_flag, &before) == 0;
    int fd = open(s_flag, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return -2;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      return -1;
    }
    // The session before may have removed the file between the open and
    // the lock: then the lock is on a file nobody else sees, try again.
    struct stat mine, now;
    if (fstat(fd, &mine) == 0 && stat(s_flag, &now) == 0 && mine.st_ino == now.st_ino && mine.st_dev == now.st_dev) {
      *left_behind = existed && before.st_ino == mine.st_ino;
      return fd;
    }
    close(fd);
  }
  return -2;
}

// "logs" beside the program, else in the working directory; when neither
// can be written, SDL's per-user folder of the program.
static bool PickDirectory(const char *program) {
  char dir[1024];
  if (!zorvane_exe_dir_path("logs", dir, sizeof(dir))) snprintf(dir, sizeof(dir), "logs");
  mkdir(dir, 0755);
  struct stat st;
  if (lstat(dir, &st) == 0 && S_ISDIR(st.st_mode) && zorvane_dir_is_writable(dir)) {
    snprintf(s_dir, sizeof(s_dir), "%s", dir);
    return true;
  }
  char *pref = SDL_GetPrefPath("myrrak-recomp", program ? program : "game");
  if (!pref) return false;
  int n = snprintf(dir, sizeof(dir), "%slogs", pref);
  SDL_free(pref);
  if (n <= 0 || (size_t)n >= sizeof(dir)) return false;
  mkdir(dir, 0755);
  if (lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || !zorvane_dir_is_writable(dir)) return false;
  snprintf(s_dir, sizeof(s_dir), "%s", dir);
  return true;
}

void HostLogs_Init(const char *program, const char *build) {
  const char *off = getenv("ZORVANE_LOG_FILE");
  if (off && strcmp(off, "0") == 0) return;
  if (s_active) return;
  if (!PickDirectory(program)) {
    fprintf(stderr, "logs: no writable log folder; the session log is off\n");
    return;
  }
  HostLogs_InitIn(s_dir, program, build);
}

void HostLogs_InitIn(const char *dir, const char *program, const char *build) {
  if (s_active) return;
  if (dir != s_dir) snprintf(s_dir, sizeof(s_dir), "%s", dir);
  char previous[1100], unclean[1100];
  if (!JoinPath(s_log, sizeof(s_log), s_dir, "myrrak-zoveve.log") ||
      !JoinPath(s_flag, sizeof(s_flag), s_dir, "session-active.flag") ||
      !JoinPath(previous, sizeof(previous), s_dir, "previous-session.log") ||
      !JoinPath(unclean, sizeof(unclean), s_dir, "unclean-previous.log"))
    return;
  // A second instance in the same folder leaves the running session's
  // log, flag and notes alone.
  bool left_behind = false;
  int flag = LockFlag(&left_behind);
  if (flag < 0) {
    fprintf(stderr, "logs: %s; the session log is off for this one\n",
            flag == -1 ? "another session of the program is writing the log folder" : "cannot lock the log folder");
    fprintf(stderr, "logs: %s\n", s_dir);
    return;
  }
  struct stat st;
  if (lstat(s_log, &st) == 0 && S_ISREG(st.st_mode)) CopyFile(s_log, previous);
  if (left_behind) {
    int fd = OpenForWrite(unclean, O_TRUNC);
    if (fd >= 0) {
      WriteAll(fd, kUncleanText, sizeof(kUncleanText) - 1);
      close(fd);
    }
  } else {
    // The note speaks of the session just before this one only.
    unlink(unclean);
  }
  fflush(stdout);
  fflush(stderr);
  s_mirror_fd = fcntl(2, F_DUPFD_CLOEXEC, 3);
  int log = OpenForWrite(s_log, O_TRUNC | O_APPEND);
  if (log < 0) {
    if (s_mirror_fd >= 0) close(s_mirror_fd);
    s_mirror_fd = -1;
    fprintf(stderr, "logs: cannot open %s: %s\n", s_log, strerror(errno));
    unlink(s_flag);
    close(flag);
    return;
  }
  if (dup2(log, 2) < 0) {
    close(log);
    if (s_mirror_fd >= 0) close(s_mirror_fd);
    s_mirror_fd = -1;
    unlink(s_flag);
    close(flag);
    return;
  }
  dup2(log, 1);
  close(log);
  setvbuf(stderr, NULL, _IONBF, 0);
  setvbuf(stdout, NULL, _IONBF, 0);
  if (s_mirror_fd >= 0) {
    s_follow = open(s_log, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (s_follow >= 0 && pthread_create(&s_thread, NULL, MirrorThread, NULL) == 0) {
      s_thread_running = true;
#ifdef __linux__
      pthread_setname_np(s_thread, "log-mirror");
#endif
    }
  }
  s_flag_fd = flag;
  atexit(AtExit);
  s_active = true;
  host_report_set_output_directory(s_dir);
  char when[64];
  time_t now = time(NULL);
  struct tm tm;
  localtime_r(&now, &tm);
  strftime(when, sizeof(when), "%Y-%m-%d %H:%M:%S", &tm);
  fprintf(stderr, "==== %s | build %s | %s | %s ====\n", program ? program : "myrrak-recomp", build ? build : "dev",
          "Linux", when);
  fprintf(stderr, "logs: %s\n", s_dir);
}

const char *HostLogs_Dir(void) { return s_active ? s_dir : NULL; }

static void Say(const char *a, const char *b = "", const char *c = "", const char *d = "") {
  for (const char *s : {a, b, c, d}) WriteAll(2, s, strlen(s));
}

void HostLogs_OnCrash(const char *reason) {
  if (!s_active) return;
  Say("\n==== CRASH (", reason ? reason : "?", "): copied to ", s_dir);
  Say("/crash-latest.log ====\n");
  if (!HostLogs_DrainBeforeExit() && s_mirror_fd >= 0) {
    static const char busy[] = "[crash] log mirror busy; the terminal copy may be incomplete\n";
    WriteAll(s_mirror_fd, busy, sizeof(busy) - 1);
  }
  static char path[1100], stamped[1100], report[1100];
  if (JoinPath(path, sizeof(path), s_dir, "crash-latest.log")) host_report_copy_file(s_log, path, kCrashCopyTail);
  char when[32] = "unknown";
  time_t now = time(NULL);
  struct tm tm;
  if (localtime_r(&now, &tm)) strftime(when, sizeof(when), "%Y%m%d_%H%M%S", &tm);
  char name[64];
  snprintf(name, sizeof(name), "crash-%s.log", when);
  if (JoinPath(stamped, sizeof(stamped), s_dir, name)) host_report_copy_file(s_log, stamped, kCrashCopyTail);
  if (JoinPath(report, sizeof(report), s_dir, "crash-latest-report.json") && access("last_run_report.json", R_OK) == 0)
    CopyFile("last_run_report.json", report);
  unlink(s_flag);
}

void HostLogs_HoldDrainLockForDrill(bool hold) {
  if (hold)
    pthread_mutex_lock(&s_drain_lock);
  else
    pthread_mutex_unlock(&s_drain_lock);
}
