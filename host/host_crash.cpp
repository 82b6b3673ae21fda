// The crash handler runs in signal context: it formats into static
// buffers, writes with write(2), only tries locks (the report and the log
// say what they skipped), arms an alarm so that a handler stuck anyway
// still ends the process, and ends with _exit(128 + signal).
#include "host/host_crash.h"

#include <SDL3/SDL.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "host/host_logs.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_state.h"
#include "runtime/host_report.h"
#include "runtime/post_mortem.h"

static volatile sig_atomic_t s_crash_signal;

// n is what snprintf would have written: a longer text was cut to the
// buffer, and only what is in it is written.
static void Put(char *text, int n, size_t size) {
  if (n < 0) return;
  if ((size_t)n >= size) {
    n = (int)size - 1;
    text[n - 1] = '\n';
  }
  while (n > 0) {
    ssize_t w = write(2, text, (size_t)n);
    if (w <= 0) return;
    text += w;
    n -= (int)w;
  }
}

// A handler that does not finish within its time still ends the process
// with the crash's status.
static void OnAlarm(int) { _exit(128 + (s_crash_signal ? s_crash_signal : SIGALRM)); }

static void CrashHandler(int sig) {
  s_crash_signal = sig;
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = OnAlarm;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, NULL);
  alarm(5);
  static char msg[512];
  auto put = [](int n) { Put(msg, n, sizeof(msg)); };
  const char *last = g_last_zoveve_func ? g_last_zoveve_func : "(unknown)";
  put(snprintf(msg, sizeof(msg), "\n*** CRASH (signal %d) in recomp func: %s ***\n", sig, last));
  int top = g_zoveve_stack_top;
  if (top < 0) top = 0;
  if (top > kZoveveStackCapacity) top = kZoveveStackCapacity;
  put(snprintf(msg, sizeof(msg), "  call stack (%d deep):\n", top));
  for (int i = top - 1, k = 0; i >= 0; i--, k++)
    put(snprintf(msg, sizeof(msg), "    [%d] %s\n", k, g_zoveve_stack[i] ? g_zoveve_stack[i] : "?"));
  put(snprintf(msg, sizeof(msg),
                    "  CpuState: A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X PB=%02X P=%02X m=%u x=%u e=%u\n", g_cpu.A,
                    g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB, g_cpu.PB, g_cpu.P, g_cpu.M, g_cpu.Xf, g_cpu.E));
  zoveve_post_mortem_dump("signal", NULL);
  HostLogs_OnCrash(sig == SIGSEGV ? "SIGSEGV" : sig == SIGABRT ? "SIGABRT" : "signal");
  _exit(128 + sig);
}

static void SdlInfo(HostReportSdlInfo *out) {
  out->compiled = SDL_VERSION;
  out->linked = SDL_GetVersion();
  const char *v = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : NULL;
  const char *a = SDL_WasInit(SDL_INIT_AUDIO) ? SDL_GetCurrentAudioDriver() : NULL;
  out->video_driver = v ? v : "(none)";
  out->audio_driver = a ? a : "(none)";
}

void HostCrash_Install(void) {
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = CrashHandler;
  sigemptyset(&sa.sa_mask);
  // A second fault inside the handler is not caught again: the default
  // action then ends the process with the same signal.
  sa.sa_flags = SA_RESETHAND;
  sigaction(SIGSEGV, &sa, NULL);
  sigaction(SIGABRT, &sa, NULL);
  host_report_set_sdl_provider(SdlInfo);
}

static void PostMortemAtExit(void) { zoveve_post_mortem_dump("atexit", NULL); }

void HostCrash_RegisterReportAtExit(void) { atexit(PostMortemAtExit); }
