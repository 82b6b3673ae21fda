#include "tests/support/test_support.h"

#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "host/util.h"
#include "mods/mod_runtime.h"

std::vector<uint8_t> test_read_file(const std::string &path) {
  std::vector<uint8_t> data;
  size_t len = 0;
  uint8_t *img = ReadWholeFile(path.c_str(), &len);
  if (img) data.assign(img, img + len);
  free(img);
  return data;
}

static bool path_exists(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

namespace {
// The pid an X server's lock file names, or -1.
pid_t lock_owner(const std::string &lock) {
  FILE *f = fopen(lock.c_str(), "r");
  if (!f) return -1;
  long pid = -1;
  if (fscanf(f, " %ld", &pid) != 1) pid = -1;
  fclose(f);
  return (pid_t)pid;
}
}  // namespace

std::string test_start_xvfb(int first, int last, int *pid, const char *screen) {
  *pid = -1;
  for (int n = first; n < last; n++) {
    std::string sock = "/tmp/.X11-unix/X" + std::to_string(n), lock = "/tmp/.X" + std::to_string(n) + "-lock";
    if (path_exists(sock) || path_exists(lock)) continue;
    pid_t child = fork();
    if (child < 0) return "";
    if (child == 0) {
      if (!freopen("/dev/null", "w", stderr)) _exit(127);
      // -noreset: a server a test has to itself has one client at a time,
      // and without it it resets whenever that one leaves, so a program
      // that hands over from one connection to the next (the launcher to
      // the game) can find it in the middle of a reset.
      execlp("Xvfb", "Xvfb", (":" + std::to_string(n)).c_str(), "-screen", "0", screen, "-nolisten", "tcp",
             "-noreset", (char *)nullptr);
      _exit(127);
    }
    for (int i = 0; i < 100 && !path_exists(sock); i++) {
      if (waitpid(child, nullptr, WNOHANG) == child) break;
      usleep(50000);
    }
    // Two tests starting at once can both find N free: the server that
    // holds the lock file (it names its pid) owns the display, the other
    // one gives up, and the test tries the next number.
    if (path_exists(sock) && lock_owner(lock) == child) {
      *pid = child;
      return ":" + std::to_string(n);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
  }
  return "";
}

void test_stop_xvfb(int pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

std::string test_temp_dir(const char *stem) {
  std::string tmpl = std::string("/tmp/") + stem + "_XXXXXX";
  return mkdtemp(tmpl.data()) ? tmpl : std::string();
}

static int remove_entry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

void test_remove_tree(const std::string &dir) {
  if (!dir.empty()) nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

int test_mods_clear_hooks() {
  std::string dir = test_temp_dir("mods_hooks");
  if (dir.empty()) return 0;
  int ok = snes_mod_runtime_initialize_c((dir + "/mods/preloaded").c_str(), "test-game", std::string(64, '0').c_str());
  if (ok) snes_mod_runtime_activate_plugins_c();
  test_remove_tree(dir);
  return ok;
}

uint8_t test_bus_read(void *u, uint32_t a) { return snes_read((Snes *)u, a); }
void test_bus_write(void *u, uint32_t a, uint8_t v) { snes_write((Snes *)u, a, v); }

int test_machine_boot(TestMachine *m, const uint8_t *img, size_t len) {
  snes_set_runtime_hooks(nullptr);
  m->snes = snes_init(m->wram.data());
  if (snes_loadRom(m->snes, img, len) != 1) return 0;
  snes_reset(m->snes, true);
  m->cpu = interp816_init(m->snes, test_bus_read, test_bus_write);
  interp816_reset(m->cpu);
  return 1;
}

int test_machine_boot_file(TestMachine *m, const std::string &path) {
  size_t len = 0;
  uint8_t *img = ReadWholeFile(path.c_str(), &len);
  if (!img) return 0;
  int ok = test_machine_boot(m, img, len);
  free(img);
  return ok;
}

void test_machine_free(TestMachine *m) {
  if (m->cpu) interp816_free(m->cpu);
  if (m->snes) snes_free(m->snes);
  m->cpu = nullptr;
  m->snes = nullptr;
}

std::string test_capture_stderr(void (*fn)(void *), void *ctx) {
  fflush(stderr);
  char path[] = "/tmp/zorvane_stderr_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return std::string();
  int saved = dup(2);
  dup2(fd, 2);
  fn(ctx);
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(fd);
  std::vector<uint8_t> bytes = test_read_file(path);
  unlink(path);
  return std::string(bytes.begin(), bytes.end());
}
