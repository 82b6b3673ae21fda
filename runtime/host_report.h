// Crash-report breadcrumbs: short time-stamped notes echoed to standard
// error and kept in a ring of the last 160, which the crash report and the
// end-of-run report print. Safe to call from the main and audio threads.
#pragma once
#include <cstdint>
#include <cstdio>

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
// The breadcrumb and fatal members of the report body.
void host_report_dump_breadcrumbs_json(FILE *f);
int host_report_write_minidump(const char *path);
