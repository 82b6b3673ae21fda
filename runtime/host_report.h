// Crash-report breadcrumbs: short time-stamped notes echoed to standard
// error and kept in a ring of the last 160, which the crash report and the
// end-of-run report print. Safe to call from the main and audio threads.
#pragma once
#include <cstdint>
#include <cstdio>

#include "runtime/report_sink.h"

enum { kHostReportRingSize = 160, kHostReportTextSize = 192 };

struct HostReportEntry {
  uint32_t t_ms;
  char text[kHostReportTextSize];
};

void host_report_breadcrumb(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void host_report_init(const char *game_name, const char *build_version);
void host_report_set_output_directory(const char *dir);
const char *host_report_output_directory(void);
void host_report_fatal(const char *message);
int host_report_has_fatal(void);
const HostReportEntry *host_report_ring_raw(uint32_t *count, uint32_t *entry_size, uint32_t *write_idx);
// Escapes text for a JSON string into dst (always terminated).
void host_report_json_escape(char *dst, size_t size, const char *src);
int host_report_write_minidump(const char *path);

// The whole body of the crash report: build, os, sdl, modules, then the
// breadcrumbs and the fatal note. In the crash path the breadcrumb lock is
// only tried; a busy ring is named in the report instead.
void host_report_dump_json(ReportSink *s);
// Who describes SDL for the "sdl" member (the runtime does not link it):
// compiled and linked versions as major * 1000000 + minor * 1000 + patch.
struct HostReportSdlInfo {
  int compiled, linked;
  const char *video_driver, *audio_driver;
};
void host_report_set_sdl_provider(void (*fn)(HostReportSdlInfo *out));
// Copies src over dst with system calls and a static buffer only (usable in
// a signal handler), never through a link. 1 on success. With tail > 0 a
// longer file is copied from its last `tail` bytes on, after a line saying
// how much was left out.
int host_report_copy_file(const char *src, const char *dst, unsigned long long tail = 0);
// Copies a finished report to <output dir>/crash_report_<UTC time>.json.
// The copy's path (static buffer), or null.
const char *host_report_preserve_crash_copy(const char *path);
// Once per main-loop pass: ZORVANE_CRASH_TEST fires on the 120th pass.
// "die" ends through the fatal handler; any other value raises SIGABRT.
void host_report_crash_test_tick(void);
void host_report_set_die(void (*die)(const char *message));
// The breadcrumb lock, for the crash drill of the tests.
void host_report_lock_for_drill(bool hold);
