// Scope and address write logs (see write_log.h).
#include "runtime/write_log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/log_file.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"

// Writes CPU memory writes to two independent text logs: one covers named scopes, the other a
// range of 16-bit offsets. Both are set up from the environment on the first call to wlog_enabled
// or a scope function; wlog_note_write does not read the settings itself, so one of those has to
// run first. Each write passed to it may go to either log, both or neither.
uint32_t g_interp_wlog_pc24;

namespace {

// The registers at entry are held here until the scope's first write, so a scope that writes
// nothing leaves no lines and does not use up max_calls.
struct ScopeLog {
  FILE *f = nullptr;
  char prefix[128] = "vram_payload_handler_M";
  size_t prefix_len = 0;
  int max_calls = 3;
  int logged = 0;  // scopes that wrote something
  bool open = false;
  bool wrote = false;
  char name[80] = {};
  uint16_t a = 0, x = 0, y = 0;
  uint8_t m = 0, xf = 0, db = 0, pb = 0;
};

// The range is compared with the offset alone, so $00:0100 and $7E:0100 both match a range that
// holds 0100.
struct AddrLog {
  FILE *f = nullptr;
  unsigned low = 0, high = 0;
  unsigned long cap = 2000000;
  unsigned long lines = 0;
  bool state = false;
};

bool s_read;
ScopeLog s_scope;
AddrLog s_addr;

FILE *open_log(const char *path, const char *what) {
  const char *why = "";
  FILE *f = log_file_open(path, false, &why);
  if (!f) fprintf(stderr, "[wlog] %s: cannot open \"%s\" (%s); that log is off\n", what, path, why);
  return f;
}

// A non-negative decimal (or any C base with `base` 0) or the default, with
// a message for text that is not a number.
unsigned long read_count(const char *env, int base, unsigned long fallback) {
  const char *v = getenv(env);
  if (!v || !*v) return fallback;
  char *end = nullptr;
  errno = 0;
  unsigned long n = strtoul(v, &end, base);
  // strtoul accepts a minus sign and wraps the value, hence the separate test for it. Trailing
  // text as in "12x" is caught by `end`, and overflow by errno, which must be cleared beforehand.
  if (errno || *end || v[0] == '-') {
    fprintf(stderr, "[wlog] %s=\"%s\" is not a count; using %lu\n", env, v, fallback);
    return fallback;
  }
  return n;
}

void read_config(void) {
  if (s_read) return;
  s_read = true;
  if (const char *path = getenv("ZORVANE_WLOG"); path && *path) {
    if (const char *p = getenv("ZORVANE_WLOG_FUNC_PREFIX"); p && *p) snprintf(s_scope.prefix, sizeof(s_scope.prefix), "%s", p);
    s_scope.prefix_len = strlen(s_scope.prefix);
    // With a limit of 0 the file is still opened, but scope_open refuses every scope.
    s_scope.max_calls = (int)read_count("ZORVANE_WLOG_MAXCALLS", 10, 3);
    s_scope.f = open_log(path, "ZORVANE_WLOG");
  }
  if (const char *spec = getenv("ZORVANE_WLOG_ADDR"); spec && *spec) {
    unsigned lo = 0, hi = 0;
    char path[512] = {};
    // The path takes the rest of the line, so it may hold colons and spaces: "2100:213F:a:b.log"
    // gives the range 2100 to 213F and the path "a:b.log".
    int n = sscanf(spec, "%x:%x:%511[^\n]", &lo, &hi, path);
    if (n != 3 || lo > 0xFFFF || hi > 0xFFFF || lo > hi) {
      fprintf(stderr, "[wlog] ZORVANE_WLOG_ADDR=\"%s\" is not low:high:path (hexadecimal, low <= high <= FFFF); that log is off\n",
              spec);
    } else if ((s_addr.f = open_log(path, "ZORVANE_WLOG_ADDR")) != nullptr) {
      // Without buffering, each line is out before the program goes on, so the last writes before
      // a crash are in the file.
      setvbuf(s_addr.f, nullptr, _IONBF, 0);
      s_addr.low = lo;
      s_addr.high = hi;
      s_addr.cap = read_count("ZORVANE_WLOG_ADDR_CAP", 0, 2000000);
    }
  }
}

void print_value(FILE *f, uint16_t value, int size) {
  // Any size but 2 prints the low byte only: $12AB appears as "12AB w2" or "AB w1".
  fprintf(f, "%0*X w%d", size == 2 ? 4 : 2, size == 2 ? value : (unsigned)(value & 0xFF), size);
}

uint8_t peek(CpuState *cpu, uint16_t at) { return cpu_read8(cpu, 0, at); }
// Low byte first; the second address wraps from $FFFF to $0000 and stays in bank 0.
uint16_t peekw(CpuState *cpu, uint16_t at) { return (uint16_t)(peek(cpu, at) | peek(cpu, (uint16_t)(at + 1)) << 8); }

void addr_line(CpuState *cpu, uint8_t bank, uint16_t off, uint16_t value, int size) {
  FILE *f = s_addr.f;
  // The last function name is used only while the stack is not empty, since it could otherwise
  // belong to a call that has ended.
  const char *who = g_zoveve_stack_top > 0 && g_last_zoveve_func ? g_last_zoveve_func : "?";
  fprintf(f, "f%-6d %02X:%04X=", snes_frame_counter, bank, off);
  print_value(f, value, size);
  fprintf(f, " %s", who);
  if (s_addr.state) {
    const uint16_t d = cpu->D;
    fprintf(f,
            " A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X M=%u Xf=%u IPC=%06X p34=%02X%04X p38=%04X p3C=%04X p3E=%04X"
            " p42=%02X p46=%02X p4A=%02X p4E=%02X p52=%02X p53=%02X p54=%04X p56=%02X p57=%02X",
            cpu->A, cpu->X, cpu->Y, cpu->S, d, cpu->DB, cpu->M, cpu->Xf, g_interp_wlog_pc24 & 0xFFFFFF,
            peek(cpu, (uint16_t)(d + 0x36)), peekw(cpu, (uint16_t)(d + 0x34)), peekw(cpu, (uint16_t)(d + 0x38)),
            peekw(cpu, (uint16_t)(d + 0x3C)), peekw(cpu, (uint16_t)(d + 0x3E)), peek(cpu, (uint16_t)(d + 0x42)),
            peek(cpu, (uint16_t)(d + 0x46)), peek(cpu, (uint16_t)(d + 0x4A)), peek(cpu, (uint16_t)(d + 0x4E)),
            peek(cpu, (uint16_t)(d + 0x52)), peek(cpu, (uint16_t)(d + 0x53)), peekw(cpu, (uint16_t)(d + 0x54)),
            peek(cpu, (uint16_t)(d + 0x56)), peek(cpu, (uint16_t)(d + 0x57)));
  }
  fputc('\n', f);
}

}  // namespace

int wlog_enabled(void) {
  read_config();
  return s_scope.f || s_addr.f;
}

void wlog_note_write(CpuState *cpu, uint32_t addr24, uint16_t value, int size) {
  const uint8_t bank = (uint8_t)(addr24 >> 16);
  const uint16_t off = (uint16_t)addr24;
  if (s_scope.f && s_scope.open) {
    // The heading waits for the first write and shows the registers saved at entry, not the
    // current ones.
    if (!s_scope.wrote) {
      s_scope.wrote = true;
      fprintf(s_scope.f, "# CALL %d %s A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X PB=%02X\n", s_scope.logged, s_scope.name,
              s_scope.a, s_scope.x, s_scope.y, s_scope.m, s_scope.xf, s_scope.db, s_scope.pb);
    }
    fprintf(s_scope.f, "%02X:%04X=", bank, off);
    print_value(s_scope.f, value, size);
    fputc('\n', s_scope.f);
  }
  // Once the cap is reached this log falls silent, but its file stays open and wlog_enabled still
  // returns non-zero.
  if (s_addr.f && off >= s_addr.low && off <= s_addr.high && s_addr.lines < s_addr.cap) {
    s_addr.lines++;
    addr_line(cpu, bank, off, value, size);
  }
}

int wlog_scope_available(void) {
  read_config();
  return s_scope.f != nullptr;
}

static int scope_open(const char *name, bool any_name) {
  // Scopes do not nest: while one is open, another enter returns 0. The caller should call
  // wlog_scope_exit only after a 1, because an exit carries no name and would close the outer
  // scope.
  if (!wlog_scope_available() || s_scope.open || !name || s_scope.logged >= s_scope.max_calls) return 0;
  if (!any_name && strncmp(name, s_scope.prefix, s_scope.prefix_len) != 0) return 0;
  s_scope.open = true;
  s_scope.wrote = false;
  snprintf(s_scope.name, sizeof(s_scope.name), "%s", name);
  s_scope.a = g_cpu.A;
  s_scope.x = g_cpu.X;
  s_scope.y = g_cpu.Y;
  s_scope.m = g_cpu.M;
  s_scope.xf = g_cpu.Xf;
  s_scope.db = g_cpu.DB;
  s_scope.pb = g_cpu.PB;
  return 1;
}

int wlog_scope_enter(const char *name) { return scope_open(name, false); }
int wlog_scope_enter_named(const char *name) { return scope_open(name, true); }

void wlog_scope_exit(void) {
  if (!s_scope.open) return;
  s_scope.open = false;
  if (!s_scope.wrote) return;
  fprintf(s_scope.f, "# EXIT %d A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X\n", s_scope.logged, g_cpu.A, g_cpu.X, g_cpu.Y,
          g_cpu.M, g_cpu.Xf, g_cpu.DB);
  // Counted after the EXIT line, so that CALL and EXIT of one scope carry the same number. The
  // flush then puts the finished scope in the file.
  s_scope.logged++;
  fflush(s_scope.f);
}

// read_config leaves this flag alone, so it can be set before or after the logs are opened.
void wlog_set_state_registers(int on) { s_addr.state = on != 0; }

void wlog_reset_for_test(void) {
  if (s_scope.f) fclose(s_scope.f);
  if (s_addr.f) fclose(s_addr.f);
  s_scope = ScopeLog{};
  s_addr = AddrLog{};
  // The next call reads the environment again, so a test can change the variables between resets.
  s_read = false;
}
