// Programs started with argument vectors, never through a shell: every
// value is one argument, so quotes, spaces or "$(...)" in a path stay plain
// text. Used by the file choosers (one answer line) and by the build jobs
// (every output line, with an environment of their own and a process group
// that a cancel can end).
#pragma once
#include <stddef.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// The result of a run that captured one answer line.
struct LauncherSpawnLine {
  int started;  // 0: the program could not be started
  int signalled;  // the program was ended by a signal
  int exit_status;  // valid when started and not signalled
  int too_long;  // the first line did not fit the buffer (the buffer is emptied)
};

// Runs `program` (a path, or a name looked up on PATH) with argv (argv[0]
// is the name the program sees), standard output read through a pipe,
// standard input and error on /dev/null. The first line (up to CR, LF or
// the end; at most size-1 bytes) lands in `line`. While the program runs,
// interrupt, terminate and hang-up end it together with this process.
LauncherSpawnLine launcher_spawn_capture_line(const char *program, const char *const *argv, char *line, size_t size);
// Called before this process exits on such a signal (the host drains its
// logs there).
void launcher_spawn_set_exit_hook(void (*hook)());

// 1 when `name` (no slash) is an executable regular file in one of the
// folders of `path_value` (PATH when null); the full path goes to out.
int launcher_find_program(const char *name, char *out, size_t size, const char *path_value = nullptr);

// A child run for the build jobs.
struct LauncherChildRun {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::vector<std::string> env;  // "NAME=value" entries; empty means this process's environment
  bool merge_stderr = false;  // standard error into the same pipe as standard output
  // When set, the output goes here in raw pieces instead of lines; false
  // ends the child (SIGKILL to its group) and reading stops.
  std::function<bool(const char *, size_t)> on_data;
};
// Runs the child in a process group of its own and hands each output line
// (at most 1023 bytes, CR/LF removed; longer lines are cut into pieces of
// that size) to on_line. Reading stops once the child has exited (output a
// grandchild writes later is not waited for) or a cancel came. Returns -1 when it could not start (errno kept in
// *start_errno), else the exit status, 128+signal when killed.
int launcher_run_child_lines(const LauncherChildRun &run, const std::function<void(const char *)> &on_line,
                             int *start_errno = nullptr);
// Ends the process group of the child that launcher_run_child_lines is
// running (if any) with SIGTERM, then SIGKILL; safe from any thread.
void launcher_cancel_running_child();
// The process group of the running child, 0 when none.
pid_t launcher_running_child_group();
// A cancel stays in force (no new child starts) until it is cleared at the
// start of the next job.
void launcher_spawn_clear_cancel();
bool launcher_spawn_cancelled();
