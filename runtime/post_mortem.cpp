// Post-mortem report writer.
#include "runtime/post_mortem.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

#include "machine/ppu_dma_trace.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_audio.h"
#include "runtime/cpu_state.h"
#include "runtime/host_report.h"

// Builds one JSON report of the emulator's state in a fixed static buffer, then writes it to
// last_run_report.json in the working directory. The dump entry takes the mutex, has Body fill the
// buffer through a ReportSink, writes the bytes out and, for a crash or a recorded fatal, asks for
// a preserved copy. The mutex covers the whole dump because the report buffer and Body's static
// scratch arrays are shared by all callers.
static std::mutex g_dump_mutex;
static void (*g_game_section_fn)(ReportSink *);
static char s_report[1 << 20];

// Addresses are offsets into g_ram, not bus addresses: bus $7F8000 lies $18000 bytes past the
// start of work RAM at $7E0000. Body's loop and its last-comma test both hard-code seven entries,
// so they must change along with this table.
const PostMortemWindow kPostMortemWindows[7] = {
    {"GameMode_0100", 0x0100, 16},     {"DP_0080", 0x0080, 32},           {"DP_low_0000", 0x0000, 32},
    {"sprite_type_009E", 0x009E, 12}, {"sprite_status_14C8", 0x14C8, 12}, {"player_state_1925", 0x1925, 32},
    {"init_sig_7F8000", 0x18000, 4},
};

// The callback runs inside Body with the dump mutex held, so it must not start a dump itself. Null
// leaves the section out.
void zoveve_post_mortem_set_game_section(void (*fn)(ReportSink *)) { g_game_section_fn = fn; }

// While held, a crash dump gives up with a message and any other dump blocks. The thread that took
// the lock must also release it.
void zoveve_post_mortem_lock_for_drill(bool hold) {
  if (hold)
    g_dump_mutex.lock();
  else
    g_dump_mutex.unlock();
}

// Uses write directly, bypassing stdio's buffers and locks; a failed write drops the rest of that
// string.
static void Say(const char *a, const char *b = "", const char *c = "") {
  for (const char *t : {a, b, c}) {
    size_t n = strlen(t);
    while (n > 0) {
      ssize_t w = write(2, t, n);
      if (w <= 0) break;
      t += w;
      n -= (size_t)w;
    }
  }
}

static void Body(ReportSink *s, const char *reason) {
  static char esc[128];
  host_report_json_escape(esc, sizeof(esc), reason ? reason : "unknown");
  char when[32] = "";
  time_t now = time(NULL);
  struct tm tm;
  if (gmtime_r(&now, &tm)) strftime(when, sizeof(when), "%Y-%m-%dT%H:%M:%SZ", &tm);
  report_printf(s, "{\n  \"reason\": \"%s\",\n  \"timestamp\": \"%s\",\n", esc, when);
  host_report_dump_json(s);
  report_printf(s, "  \"seh\": null,\n");
  report_printf(s,
                "  \"status\": {\n    \"frame\": %d,\n    \"main_cycles\": %llu,\n    \"trace_write_idx\": %llu,\n"
                "    \"dbpb_write_idx\": %llu\n  },\n",
                snes_frame_counter, (unsigned long long)g_main_cpu_cycles_estimate, 0ull, 0ull);
  report_printf(s,
                "  \"cpu\": {\n    \"A\": %u, \"X\": %u, \"Y\": %u, \"S\": %u, \"D\": %u,\n    \"DB\": %u, \"PB\": %u, "
                "\"P\": %u,\n    \"m_flag\": %u, \"x_flag\": %u, \"emulation\": %u\n  },\n",
                g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB, g_cpu.PB, g_cpu.P, g_cpu.M, g_cpu.Xf, g_cpu.E);
  report_printf(s, "  \"wram\": {\n");
  for (int w = 0; w < 7; w++) {
    const PostMortemWindow &win = kPostMortemWindows[w];
    report_printf(s, "    \"%s\": [", win.name);
    for (unsigned i = 0; i < win.length; i++) report_printf(s, "%s%u", i ? "," : "", g_ram[win.address + i]);
    report_printf(s, "]%s\n", w < 6 ? "," : "");
  }
  report_printf(s, "  },\n");
  int top = g_zoveve_stack_top;
  static char last[256 * 6 + 8];
  host_report_json_escape(last, sizeof(last), g_last_zoveve_func ? g_last_zoveve_func : "(none)");
  report_printf(s, "  \"zoveve_stack\": {\n    \"top\": %d,\n    \"last_func\": \"%s\",\n    \"frames\": [", top, last);
  // Clamps the depth to the array, so a top beyond the capacity lists only the stored frames,
  // newest first; "top" above still shows the raw value.
  int shown = top < 0 ? 0 : top > kZoveveStackCapacity ? kZoveveStackCapacity : top;
  for (int i = shown - 1, k = 0; i >= 0; i--, k++) {
    if (k) report_printf(s, ",");
    report_json_string(s, g_zoveve_stack[i] ? g_zoveve_stack[i] : "?", 255);
  }
  report_printf(s, "]\n  },\n");
  // Each section here lands between two members of the open top-level object, so its output must
  // end with a comma.
  if (g_game_section_fn) g_game_section_fn(s);
  ZoveveStackBalDumpJson(s);
  CpuUnresolvedAbandonDumpJson(s);
  CpuDispatchLogDumpJson(s);
  static char trace[512];
  size_t n = ppudma_dump_json(trace, sizeof(trace));
  report_printf(s, "%.*s", (int)n, trace);
  report_printf(s,
                "  \"trace_recent\": {\"disabled\": true},\n  \"dbpb_recent\": {\"disabled\": true},\n"
                "  \"scoped_tripwire\": {\"disabled\": true},\n  \"px_tripwire\": {\"disabled\": true},\n"
                "  \"threads\": []\n}\n");
}

void zoveve_post_mortem_dump(const char *reason, const void *) {
  bool crash = reason && (strcmp(reason, "signal") == 0 || strcmp(reason, "seh") == 0);
  std::unique_lock<std::mutex> lock(g_dump_mutex, std::defer_lock);
  if (crash) {
    // A crash may interrupt the very thread that holds the mutex, where waiting would never end.
    if (!lock.try_lock()) {
      Say("[post_mortem] a report is being written; no crash report this time\n");
      return;
    }
  } else {
    lock.lock();
  }
  if (crash) host_report_write_minidump(NULL);
  ReportSink s = {s_report, sizeof(s_report), 0, false, crash};
  Body(&s, reason);
  const char *path = "last_run_report.json";
  // O_NOFOLLOW makes the open fail if the name is a symbolic link, instead of truncating its
  // target.
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    Say("[post_mortem] cannot write last_run_report.json: ", strerror(errno), "\n");
    return;
  }
  bool ok = true;
  // A short write only advances off: 1000 bytes with 600 taken leaves 400 for the next round.
  for (size_t off = 0; off < s.len;) {
    ssize_t w = write(fd, s_report + off, s.len - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ok = false;
      break;
    }
    off += (size_t)w;
  }
  if (close(fd) != 0) ok = false;
  if (!ok) Say("[post_mortem] cannot write last_run_report.json: ", strerror(errno), "\n");
  // Copied only after a complete write, since the next dump truncates the same file.
  if (ok && (crash || host_report_has_fatal())) {
    const char *copy = host_report_preserve_crash_copy(path);
    if (copy) Say("[post_mortem] crash report preserved: ", copy, "\n");
  }
}
