// Breadcrumb ring and the fatal message, under one mutex. The echo to
// standard error happens after the mutex is released.
#include "runtime/host_report.h"

#include <time.h>

#include <cstdarg>
#include <cstring>
#include <mutex>

static HostReportEntry g_bc_ring[kHostReportRingSize];
static uint32_t g_bc_write_idx;
static std::mutex g_hr_mutex;
static char g_game_name[64] = "unknown";
static char g_build_version[64] = "dev";
static char g_output_directory[512] = ".";
static char g_fatal_msg[512];
static int g_has_fatal;
static bool s_have_base;
static uint64_t s_base_ms;

static uint64_t now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

void host_report_breadcrumb(const char *fmt, ...) {
  char text[kHostReportTextSize];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  uint32_t t;
  {
    std::lock_guard<std::mutex> lock(g_hr_mutex);
    uint64_t now = now_ms();
    if (!s_have_base) {
      s_have_base = true;
      s_base_ms = now;
    }
    t = (uint32_t)(now - s_base_ms);
    HostReportEntry *e = &g_bc_ring[g_bc_write_idx % kHostReportRingSize];
    e->t_ms = t;
    memcpy(e->text, text, sizeof(text));
    g_bc_write_idx++;
  }
  fprintf(stderr, "[host +%u.%03us] %s\n", t / 1000, t % 1000, text);
}

void host_report_init(const char *game_name, const char *build_version) {
  if (game_name) snprintf(g_game_name, sizeof(g_game_name), "%s", game_name);
  if (build_version) snprintf(g_build_version, sizeof(g_build_version), "%s", build_version);
  host_report_breadcrumb("host_report: %s %s", game_name ? game_name : "(null)",
                         build_version ? build_version : "(null)");
}

void host_report_set_output_directory(const char *dir) {
  if (dir && dir[0]) snprintf(g_output_directory, sizeof(g_output_directory), "%s", dir);
}

const char *host_report_output_directory(void) { return g_output_directory; }

void host_report_fatal(const char *message) {
  const char *m = message ? message : "(null)";
  {
    std::lock_guard<std::mutex> lock(g_hr_mutex);
    snprintf(g_fatal_msg, sizeof(g_fatal_msg), "%s", m);
    g_has_fatal = 1;
  }
  host_report_breadcrumb("FATAL: %s", m);
}

int host_report_has_fatal(void) { return g_has_fatal; }

const HostReportEntry *host_report_ring_raw(uint32_t *count, uint32_t *entry_size, uint32_t *write_idx) {
  if (count) *count = kHostReportRingSize;
  if (entry_size) *entry_size = (uint32_t)sizeof(HostReportEntry);
  if (write_idx) *write_idx = g_bc_write_idx;
  return g_bc_ring;
}

void host_report_json_escape(char *dst, size_t size, const char *src) {
  if (!size) return;
  size_t o = 0;
  for (const unsigned char *p = (const unsigned char *)(src ? src : ""); *p; p++) {
    if (size - o < 7) break;
    unsigned char c = *p;
    if (c == '\\' || c == '"') {
      dst[o++] = '\\';
      dst[o++] = (char)c;
    } else if (c == '\n') {
      dst[o++] = '\\';
      dst[o++] = 'n';
    } else if (c == '\r') {
      dst[o++] = '\\';
      dst[o++] = 'r';
    } else if (c == '\t') {
      dst[o++] = '\\';
      dst[o++] = 't';
    } else if (c < 0x20) {
      o += (size_t)snprintf(dst + o, size - o, "\\u%04x", c);
    } else {
      dst[o++] = (char)c;
    }
  }
  dst[o] = 0;
}

void host_report_dump_breadcrumbs_json(FILE *f) {
  std::lock_guard<std::mutex> lock(g_hr_mutex);
  fprintf(f, "  \"breadcrumbs\": {\"write_idx\": %u, \"events\": [", g_bc_write_idx);
  uint32_t n = g_bc_write_idx < (uint32_t)kHostReportRingSize ? g_bc_write_idx : (uint32_t)kHostReportRingSize;
  char esc[kHostReportTextSize * 6 + 8];
  for (uint32_t k = 0; k < n; k++) {
    const HostReportEntry *e = &g_bc_ring[(g_bc_write_idx - n + k) % kHostReportRingSize];
    host_report_json_escape(esc, sizeof(esc), e->text);
    fprintf(f, "%s\n    {\"t_ms\": %u, \"msg\": \"%s\"}", k ? "," : "", e->t_ms, esc);
  }
  fprintf(f, "\n  ]},\n");
  if (g_has_fatal) {
    char fe[sizeof(g_fatal_msg) * 6 + 8];
    host_report_json_escape(fe, sizeof(fe), g_fatal_msg);
    fprintf(f, "  \"fatal\": \"%s\",\n", fe);
  }
}

int host_report_write_minidump(const char *) { return 0; }
