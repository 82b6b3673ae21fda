// Argument-vector children for the choosers and the build jobs.
#include "launcher/launcher_spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

extern char **environ;

namespace {

void (*s_exit_hook)();
// While a chooser is up, interrupt, terminate and hang-up end it together
// with the program: a chooser must not stay on screen for a program that is
// gone.
volatile pid_t s_chooser;
void end_chooser_and_exit(int sig) {
  if (s_chooser > 0) kill(s_chooser, SIGTERM);
  if (s_exit_hook) s_exit_hook();
  _exit(128 + sig);
}
const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<pid_t> s_child_group{0};
std::atomic<bool> s_cancelled{false};

}  // namespace

void launcher_spawn_set_exit_hook(void (*hook)()) { s_exit_hook = hook; }

int launcher_find_program(const char *name, char *out, size_t size, const char *path_value) {
  if (size) out[0] = 0;
  if (!name || !*name || strchr(name, '/')) return 0;
  const char *path = path_value ? path_value : getenv("PATH");
  if (!path || !*path) return 0;
  const char *p = path;
  while (true) {
    const char *colon = strchr(p, ':');
    size_t len = colon ? (size_t)(colon - p) : strlen(p);
    if (len > 0) {
      char cand[4096];
      int n = snprintf(cand, sizeof(cand), "%.*s/%s", (int)len, p, name);
      struct stat st;
      if (n > 0 && (size_t)n < sizeof(cand) && stat(cand, &st) == 0 && S_ISREG(st.st_mode) &&
          access(cand, X_OK) == 0) {
        if ((size_t)n >= size) return 0;
        memcpy(out, cand, (size_t)n + 1);
        return 1;
      }
    }
    if (!colon) break;
    p = colon + 1;
  }
  return 0;
}

LauncherSpawnLine launcher_spawn_capture_line(const char *program, const char *const *argv, char *line,
                                              size_t size) {
  LauncherSpawnLine r = {0, 0, 0, 0};
  if (size) line[0] = 0;
  if (!program || !argv || !argv[0]) return r;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // The signals stay blocked until the child's id is known to the handler;
  // the child starts with them unblocked and at their defaults.
  sigset_t ending, before;
  sigemptyset(&ending);
  for (int sig : kEndingSignals) sigaddset(&ending, sig);
  pthread_sigmask(SIG_BLOCK, &ending, &before);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &ending);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  int rc = strchr(program, '/') ? posix_spawn(&pid, program, &fa, &attr, (char *const *)argv, environ)
                                 : posix_spawnp(&pid, program, &fa, &attr, (char *const *)argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    pthread_sigmask(SIG_SETMASK, &before, NULL);
    close(fds[0]);
    return r;
  }
  r.started = 1;
  s_chooser = pid;
  struct sigaction end_both, old_actions[3];
  memset(&end_both, 0, sizeof(end_both));
  end_both.sa_handler = end_chooser_and_exit;
  sigemptyset(&end_both.sa_mask);
  for (int i = 0; i < 3; i++) sigaction(kEndingSignals[i], &end_both, &old_actions[i]);
  pthread_sigmask(SIG_SETMASK, &before, NULL);
  // The first line; one byte more than the buffer holds tells a line that
  // does not fit.
  std::string first;
  bool line_done = false;
  char chunk[512];
  while (!line_done) {
    ssize_t got = read(fds[0], chunk, sizeof(chunk));
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (got == 0) break;
    for (ssize_t i = 0; i < got; i++) {
      if (chunk[i] == '\n' || chunk[i] == '\r') {
        line_done = true;
        break;
      }
      first.push_back(chunk[i]);
      if (first.size() >= size) {
        r.too_long = 1;
        line_done = true;
        break;
      }
    }
  }
  // The rest of the output is read and dropped, so a chooser that writes
  // more is not ended by a broken pipe.
  while (true) {
    ssize_t got = read(fds[0], chunk, sizeof(chunk));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  for (int i = 0; i < 3; i++) sigaction(kEndingSignals[i], &old_actions[i], NULL);
  s_chooser = 0;
  if (WIFSIGNALED(status)) r.signalled = 1;
  else r.exit_status = WEXITSTATUS(status);
  if (!r.too_long && size) memcpy(line, first.c_str(), first.size() + 1);
  return r;
}

pid_t launcher_running_child_group() { return s_child_group.load(); }

void launcher_cancel_running_child() {
  s_cancelled = true;
  pid_t g = s_child_group.load();
  if (g > 0) kill(-g, SIGTERM);
}

void launcher_spawn_clear_cancel() { s_cancelled = false; }
bool launcher_spawn_cancelled() { return s_cancelled.load(); }

int launcher_run_child_lines(const LauncherChildRun &run, const std::function<void(const char *)> &on_line,
                             int *start_errno) {
  if (start_errno) *start_errno = 0;
  if (run.argv.empty()) {
    if (start_errno) *start_errno = EINVAL;
    return -1;
  }
  if (s_cancelled) {
    if (start_errno) *start_errno = ECANCELED;
    return -1;
  }
  std::vector<char *> argv, envp;
  for (const std::string &a : run.argv) argv.push_back((char *)a.c_str());
  argv.push_back(nullptr);
  for (const std::string &e : run.env) envp.push_back((char *)e.c_str());
  envp.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    if (start_errno) *start_errno = errno;
    return -1;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  if (run.merge_stderr) posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), run.env.empty() ? environ : envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    if (start_errno) *start_errno = rc;
    return -1;
  }
  s_child_group = pid;
  // A cancel that came between the check above and the group being known.
  if (s_cancelled) kill(-pid, SIGTERM);
  char buf[4096];
  std::string cur;
  auto flush = [&]() {
    on_line(cur.c_str());
    cur.clear();
  };
  auto take = [&](const char *data, size_t n) {
    if (run.on_data) return run.on_data(data, n);
    for (size_t i = 0; i < n; i++) {
      char c = data[i];
      if (c == '\n') {
        while (!cur.empty() && cur.back() == '\r') cur.pop_back();
        flush();
      } else {
        cur.push_back(c);
        if (cur.size() >= 1023) flush();
      }
    }
    return true;
  };
  // The pipe is polled alongside the child: a grandchild that keeps the
  // write end open (a compiler server, a detached helper) must not hold the
  // run once the child has exited or a cancel came. A cancelled child that
  // ignores SIGTERM gets SIGKILL after a short grace.
  int status = 0;
  bool reaped = false, refused = false;
  struct timespec cancel_at = {0, 0};
  bool cancel_seen = false;
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  auto drain = [&](bool once) {
    // Reads what is there now; false at the end of the output.
    for (int rounds = 0;; rounds++) {
      ssize_t got = read(fds[0], buf, sizeof(buf));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
      if (got == 0) return false;
      if (!refused && !take(buf, (size_t)got)) {
        refused = true;
        kill(-pid, SIGKILL);
      }
      if (once || rounds >= 256) return true;
    }
  };
  bool open_end = true;
  while (!reaped) {
    if (open_end) {
      struct pollfd pf = {fds[0], POLLIN, 0};
      int n = poll(&pf, 1, 50);
      if (n > 0 && !drain(true)) open_end = false;
    } else {
      struct timespec ts = {0, 10 * 1000 * 1000};
      nanosleep(&ts, nullptr);
    }
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid || (w < 0 && errno != EINTR)) {
      reaped = w == pid;
      break;
    }
    if (s_cancelled || refused) {
      struct timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      if (!cancel_seen) {
        cancel_seen = true;
        cancel_at = now;
        if (!refused) kill(-pid, SIGTERM);
      } else if (now.tv_sec - cancel_at.tv_sec >= 2) {
        kill(-pid, SIGKILL);
      }
    }
  }
  // What the child wrote before it exited; nothing a leftover writes later.
  if (open_end && !s_cancelled) drain(false);
  if (!cur.empty() && !run.on_data) {
    while (!cur.empty() && cur.back() == '\r') cur.pop_back();
    flush();
  }
  close(fds[0]);
  // Whatever the child left behind in its group ends with it.
  kill(-pid, SIGKILL);
  s_child_group = 0;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
