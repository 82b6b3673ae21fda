// Breadcrumb ring and the fatal message, under one mutex. The echo to
// standard error happens after the mutex is released.
#include "runtime/host_report.h"

#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cstdarg>
#include <cstring>
#include <mutex>

// Collects timed messages in a ring, keeps the latest fatal text, and writes both with host,
// library and module details as JSON members into a caller's ReportSink. Messages are formatted
// first and stored under g_hr_mutex; host_report_fatal releases that mutex before it leaves its
// breadcrumb, because std::mutex cannot be locked twice by one thread. The report body works in
// static buffers, so two dumps must not run at once. The file also copies report files and can
// trigger a test crash.
static HostReportEntry g_bc_ring[kHostReportRingSize];
// Counts messages written and is reduced modulo the ring size only on use, so a value below that
// size is also the number of filled entries.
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

// Length of the well-formed UTF-8 sequence at p (at most avail bytes), or 0
// when the bytes there are not one (a stray continuation byte, a cut or
// overlong sequence, a surrogate, past U+10FFFF).
static size_t Utf8SequenceLength(const unsigned char *p, size_t avail) {
  unsigned char c = p[0];
  size_t n;
  uint32_t cp;
  if (c < 0x80) return 1;
  // C0 and C1 could only begin overlong forms, and F5 upwards would pass U+10FFFF, so neither is
  // accepted as a lead byte.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (avail < n) return 0;
  for (size_t k = 1; k < n; k++) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 80 94 goes from 0x02 to 0x80 to 0x2014, length 3.
    cp = cp << 6 | (p[k] & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

// The length of text[0..len) without a multi-byte character cut at its end.
static size_t Utf8CutLength(const char *text, size_t len) {
  // Example: "abc" followed by E2 80 has len 5. k steps back to 4, the lead E2 wants 3 bytes but
  // only 2 are there, so the result is 3.
  size_t k = len;
  // Step back over at most three continuation bytes to the lead byte.
  while (k > 0 && len - k < 3 && ((unsigned char)text[k - 1] & 0xC0) == 0x80) k--;
  if (k == 0) return len;
  unsigned char lead = (unsigned char)text[k - 1];
  if (lead < 0xC0) return len;  // ASCII, or stray bytes the escape replaces
  size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  return len - (k - 1) < want ? k - 1 : len;
}

void host_report_breadcrumb(const char *fmt, ...) {
  char text[kHostReportTextSize];
  va_list ap;
  va_start(ap, fmt);
  // vsnprintf returns the length the whole text would need, so a value of at least the buffer size
  // means it was cut.
  int full = vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  // A cut text ends on a whole character, never inside a multi-byte one.
  if (full >= (int)sizeof(text)) text[Utf8CutLength(text, strlen(text))] = 0;
  uint32_t t;
  {
    std::lock_guard<std::mutex> lock(g_hr_mutex);
    // The clock is read under the lock so that times in the ring never run backwards.
    uint64_t now = now_ms();
    // The first breadcrumb sets the zero point, so its own time is 0.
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

// Each out pointer may be null. Entries are in slot order: once write_idx exceeds count, the
// oldest is at write_idx % count.
const HostReportEntry *host_report_ring_raw(uint32_t *count, uint32_t *entry_size, uint32_t *write_idx) {
  if (count) *count = kHostReportRingSize;
  if (entry_size) *entry_size = (uint32_t)sizeof(HostReportEntry);
  if (write_idx) *write_idx = g_bc_write_idx;
  return g_bc_ring;
}

void host_report_json_escape(char *dst, size_t size, const char *src) {
  if (!size) return;
  size_t o = 0;
  const unsigned char *p = (const unsigned char *)(src ? src : "");
  // Tracks the bytes before the terminator, so the UTF-8 check never looks past the end of the
  // string.
  size_t left = strlen((const char *)p);
  for (; *p; p++, left--) {
    if (size - o < 7) break;
    unsigned char c = *p;
    if (c >= 0x80) {
      // Whole characters only; bytes that are not UTF-8 (a file name in
      // another encoding, a cut character) become U+FFFD each.
      size_t n = Utf8SequenceLength(p, left);
      if (n == 0) {
        memcpy(dst + o, "\\ufffd", 6);
        o += 6;
      } else {
        memcpy(dst + o, p, n);
        o += n;
        // The loop itself steps over one byte, so only the other n - 1 are skipped here.
        p += n - 1;
        left -= n - 1;
      }
      continue;
    }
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

int host_report_write_minidump(const char *) { return 0; }

// ---------------------------------------------------------------------------
// Report body

void report_printf(ReportSink *s, const char *fmt, ...) {
  if (s->len >= s->cap) {
    s->overflow = true;
    return;
  }
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(s->buf + s->len, s->cap - s->len, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  // On a cut, len stops at cap - 1, where the terminator is. Later text then adds nothing and sets
  // overflow again, so callers can print on and test the flag once.
  if ((size_t)n >= s->cap - s->len) {
    s->len = s->cap - 1;
    s->overflow = true;
  } else {
    s->len += (size_t)n;
  }
}

void report_json_string(ReportSink *s, const char *text, size_t limit) {
  static char esc[6 * 512 + 8];
  // The limit counts escaped bytes, not source bytes. With limit 64 the room is 65, and the
  // seven-byte reserve ends plain ASCII text after 59 characters.
  size_t room = limit + 1 < sizeof(esc) ? limit + 1 : sizeof(esc);
  host_report_json_escape(esc, room, text);
  report_printf(s, "\"%s\"", esc);
}

static void (*s_sdl_provider)(HostReportSdlInfo *);
void host_report_set_sdl_provider(void (*fn)(HostReportSdlInfo *)) { s_sdl_provider = fn; }

static void CpuBrand(char out[49]) {
  out[0] = 0;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  // The brand string takes leaves 0x80000002 to 0x80000004 at 16 bytes each, 48 in all; a
  // processor whose highest extended leaf is lower leaves the string empty.
  if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a < 0x80000004u) return;
  unsigned *w = (unsigned *)out;
  for (unsigned leaf = 0; leaf < 3; leaf++) {
    __get_cpuid(0x80000002u + leaf, &a, &b, &c, &d);
    w[leaf * 4 + 0] = a;
    w[leaf * 4 + 1] = b;
    w[leaf * 4 + 2] = c;
    w[leaf * 4 + 3] = d;
  }
  out[48] = 0;
  // The brand string is padded with blanks at its start.
  size_t lead = 0;
  while (out[lead] == ' ') lead++;
  // The count 49 - lead includes the terminator.
  if (lead) memmove(out, out + lead, 49 - lead);
#endif
}

struct ModuleWalk {
  ReportSink *sink;
  int count;
};

static int OneModule(struct dl_phdr_info *info, size_t, void *data) {
  ModuleWalk *w = (ModuleWalk *)data;
  // The dynamic linker gives the main program an empty name.
  const char *path = info->dlpi_name && info->dlpi_name[0] ? info->dlpi_name : "(main)";
  report_printf(w->sink, "%s\n    {\"base\": %llu, \"path\": ", w->count ? "," : "", (unsigned long long)info->dlpi_addr);
  report_json_string(w->sink, path, 1000);
  report_printf(w->sink, "}");
  w->count++;
  // A non-zero return would end dl_iterate_phdr before the remaining modules.
  return 0;
}

void host_report_dump_json(ReportSink *s) {
  static char a[sizeof(g_game_name) * 6], b[sizeof(g_build_version) * 6];
  host_report_json_escape(a, sizeof(a), g_game_name);
  host_report_json_escape(b, sizeof(b), g_build_version);
  report_printf(s, "  \"build\": {\"game\": \"%s\", \"version\": \"%s\", \"pe_timestamp\": %u},\n", a, b, 0u);
  static struct utsname u;
  char brand[49];
  CpuBrand(brand);
  if (uname(&u) == 0) {
    report_printf(s, "  \"os\": {\"platform\": ");
    report_json_string(s, u.sysname, 64);
    report_printf(s, ", \"version\": ");
    report_json_string(s, u.release, 64);
    report_printf(s, ", \"arch\": ");
    report_json_string(s, u.machine, 64);
    report_printf(s, ", \"cpu_brand\": ");
    report_json_string(s, brand, 64);
    report_printf(s, "},\n");
  } else {
    report_printf(s, "  \"os\": {\"platform\": \"posix\", \"cpu_brand\": ");
    report_json_string(s, brand, 64);
    report_printf(s, "},\n");
  }
  // These values stand when no provider is set.
  HostReportSdlInfo sdl = {0, 0, "(none)", "(none)"};
  if (s_sdl_provider) s_sdl_provider(&sdl);
  // Versions are packed in thousands: 2030010 prints as 2.30.10.
  report_printf(s, "  \"sdl\": {\"compiled\": \"%d.%d.%d\", \"linked\": \"%d.%d.%d\", \"video_driver\": ", sdl.compiled / 1000000,
                sdl.compiled / 1000 % 1000, sdl.compiled % 1000, sdl.linked / 1000000, sdl.linked / 1000 % 1000,
                sdl.linked % 1000);
  report_json_string(s, sdl.video_driver ? sdl.video_driver : "(none)", 64);
  report_printf(s, ", \"audio_driver\": ");
  report_json_string(s, sdl.audio_driver ? sdl.audio_driver : "(none)", 64);
  report_printf(s, "},\n");
  report_printf(s, "  \"modules\": [");
  ModuleWalk walk = {s, 0};
  dl_iterate_phdr(OneModule, &walk);
  report_printf(s, "\n  ],\n");

  std::unique_lock<std::mutex> lock(g_hr_mutex, std::defer_lock);
  if (s->crash) {
    // In a crash the mutex may belong to a thread that will not run again, so waiting could hang
    // the report. If it is taken, the section is marked busy and the fatal text, guarded by the
    // same mutex, is left out too.
    if (!lock.try_lock()) {
      report_printf(s, "  \"breadcrumbs\": {\"busy\": true, \"events\": []},\n");
      return;
    }
  } else {
    lock.lock();
  }
  report_printf(s, "  \"breadcrumbs\": {\"write_idx\": %u, \"events\": [", g_bc_write_idx);
  uint32_t n = g_bc_write_idx < (uint32_t)kHostReportRingSize ? g_bc_write_idx : (uint32_t)kHostReportRingSize;
  static char esc[kHostReportTextSize * 6 + 8];
  for (uint32_t k = 0; k < n; k++) {
    // Walks from oldest to newest. With an index three past the ring size, n is the ring size and
    // k = 0 picks slot 3, the next to be overwritten.
    const HostReportEntry *e = &g_bc_ring[(g_bc_write_idx - n + k) % kHostReportRingSize];
    host_report_json_escape(esc, sizeof(esc), e->text);
    report_printf(s, "%s\n    {\"t_ms\": %u, \"msg\": \"%s\"}", k ? "," : "", e->t_ms, esc);
  }
  report_printf(s, "\n  ]},\n");
  if (g_has_fatal) {
    static char fe[sizeof(g_fatal_msg) * 6 + 8];
    host_report_json_escape(fe, sizeof(fe), g_fatal_msg);
    report_printf(s, "  \"fatal\": \"%s\",\n", fe);
  }
}

// The mutex stays locked after a true call, so the same thread must follow with false. Meanwhile
// breadcrumbs from other threads wait.
void host_report_lock_for_drill(bool hold) {
  if (hold)
    g_hr_mutex.lock();
  else
    g_hr_mutex.unlock();
}

int host_report_copy_file(const char *src, const char *dst, unsigned long long tail) {
  static char buf[8192];
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; the
  // destination is treated alike.
  int in = open(src, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return 0;
  int out = open(dst, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (out < 0) {
    close(in);
    return 0;
  }
  bool ok = true;
  struct stat st;
  // A tail of 0 copies the whole file. For 1000 bytes and a tail of 300, the first 700 are
  // skipped, a note says so, and the last 300 follow.
  if (tail && fstat(in, &st) == 0 && (unsigned long long)st.st_size > tail) {
    unsigned long long skipped = (unsigned long long)st.st_size - tail;
    if (lseek(in, (off_t)skipped, SEEK_SET) < 0) ok = false;
    int n = snprintf(buf, sizeof(buf), "[... the first %llu bytes of %s are left out here ...]\n", skipped, src);
    if (n < 0) n = 0;
    // snprintf reports the uncut length, which a long src can push past the buffer; only the bytes
    // present may be written.
    if ((size_t)n >= sizeof(buf)) n = (int)sizeof(buf) - 1;
    if (ok && write(out, buf, (size_t)n) != n) ok = false;
  }
  while (ok) {
    ssize_t r = read(in, buf, sizeof(buf));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ok = r == 0;
      break;
    }
    // write may take fewer bytes than asked, so the rest is offered again from off.
    for (ssize_t off = 0; ok && off < r;) {
      ssize_t w = write(out, buf + off, (size_t)(r - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else off += w;
    }
    if (!ok) break;
  }
  close(in);
  // Some write errors surface only at close, so a failing close fails the copy.
  if (close(out) != 0) ok = false;
  return ok ? 1 : 0;
}

const char *host_report_preserve_crash_copy(const char *path) {
  // The returned path points here: the caller must not free it, and the next call overwrites it.
  static char dst[1100];
  char when[32] = "unknown";
  time_t now = time(NULL);
  struct tm tm;
  if (gmtime_r(&now, &tm)) strftime(when, sizeof(when), "%Y%m%d_%H%M%S", &tm);
  int n = snprintf(dst, sizeof(dst), "%s/crash_report_%s.json", g_output_directory, when);
  if (n <= 0 || (size_t)n >= sizeof(dst)) return NULL;
  if (!host_report_copy_file(path, dst)) {
    // Removes a partial copy so that it cannot pass for a complete report.
    unlink(dst);
    return NULL;
  }
  return dst;
}

static void (*s_die)(const char *);
void host_report_set_die(void (*die)(const char *)) { s_die = die; }

void host_report_crash_test_tick(void) {
  static bool s_read;
  static const char *s_mode;
  static unsigned s_passes;
  if (!s_read) {
    s_read = true;
    const char *v = getenv("ZORVANE_CRASH_TEST");
    s_mode = v && *v ? v : NULL;
  }
  // Calls are counted only when a mode is set, and the 120th one fires.
  if (!s_mode || ++s_passes < 120) return;
  host_report_breadcrumb("ZORVANE_CRASH_TEST firing (mode=%s)", s_mode);
  if (strcmp(s_mode, "die") == 0) {
    // If no handler is set, or it returns, the lines below still end the process with status 1.
    if (s_die) s_die("ZORVANE_CRASH_TEST=die drill");
    fprintf(stderr, "Error: %s\n", "ZORVANE_CRASH_TEST=die drill");
    exit(1);
  }
  // Any other value: an orderly crash through the installed handler.
  raise(SIGABRT);
}
