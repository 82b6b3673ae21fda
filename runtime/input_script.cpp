// Input script parser and cursor.
#include "runtime/input_script.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"

// Turns script text into a list of timed entries and plays that list one emulated frame at a time.
// Lines are cut into words, and an accepted command becomes an entry that carries the waits
// collected before it; a refused line is reported on standard error and the rest still loads. The
// cursor in InputScript (index, phase, counter) is then moved by ScriptBeforeFrame, which has to
// run once before a frame, with ScriptAfterFrame once after it. Force-pokes live in their own list
// and outlast the entries.
enum { kWramSize = 0x20000, kLineMax = 255, kWordMax = 63 };

uint32_t ParseButtonMask(const char *text) {
  static const struct {
    const char *name;
    uint32_t bit;
  } kButtons[] = {{"b", 0x1},     {"y", 0x2},     {"select", 0x4}, {"start", 0x8}, {"up", 0x10},  {"down", 0x20},
                  {"left", 0x40}, {"right", 0x80}, {"a", 0x100},    {"x", 0x200},   {"l", 0x400},  {"r", 0x800}};
  uint32_t mask = 0;
  const char *p = text ? text : "";
  while (*p) {
    // Cuts at the next separator, so "a+b" gives 0x100 | 0x1 = 0x101 and the empty piece in "a++b"
    // is passed over. Names match in lower case only.
    size_t n = strcspn(p, "+,|");
    if (n > 0) {
      char name[32];
      // A name over 31 characters is cut to fit the buffer; the flag keeps the cut form from
      // matching a button.
      bool fits = n <= 31;
      snprintf(name, sizeof(name), "%.*s", (int)(fits ? n : 31), p);
      uint32_t bit = 0;
      for (auto &b : kButtons)
        if (fits && strcmp(name, b.name) == 0) bit = b.bit;
      if (bit)
        mask |= bit;
      else
        fprintf(stderr, "script: unknown button '%.*s'\n", (int)n, p);
    }
    p += n;
    if (*p) p++;
  }
  return mask;
}

static int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseHexBytes(uint32_t address, const char *hex, std::vector<uint8_t> *out) {
  out->clear();
  size_t n = hex ? strlen(hex) : 0;
  if (n == 0 || n % 2) return false;
  // The address is tested first so that the subtraction cannot wrap. At 0x1FFFF one byte fits and
  // two are refused.
  if (address > kWramSize || n / 2 > kWramSize - address) return false;
  // Bytes are collected in a local vector, so a bad digit halfway leaves the caller's vector
  // empty.
  std::vector<uint8_t> bytes(n / 2);
  for (size_t i = 0; i < n; i += 2) {
    int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i / 2] = (uint8_t)(hi << 4 | lo);
  }
  *out = std::move(bytes);
  return true;
}

static bool ParseHexAddress(const char *text, uint32_t *out) {
  if (!*text) return false;
  char *end = nullptr;
  unsigned long v = strtoul(text, &end, 16);
  // The end address 0x20000 itself passes here; ParseHexBytes then refuses it, since at least one
  // byte must fit.
  if (*end || v > kWramSize) return false;
  *out = (uint32_t)v;
  return true;
}

static bool ParseCount(const char *text, uint32_t *out) {
  char *end = nullptr;
  unsigned long v = strtoul(text, &end, 10);
  // strtoul accepts a minus sign and negates the value as unsigned, so the sign is looked for in
  // the text.
  if (!*text || *end || text[0] == '-' || v > 0xFFFFFFFFul) return false;
  *out = (uint32_t)v;
  return true;
}

// One line: up to four words (command, argument, bytes or count, count).
static void ParseLine(InputScript *s, const std::string &line, int number, const char *name, uint32_t *pending_wait) {
  std::string text = line.substr(0, line.find('#'));
  std::vector<std::string> w;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) i++;
    size_t start = i;
    while (i < text.size() && !(text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) i++;
    if (i > start) w.push_back(text.substr(start, i - start));
  }
  if (w.empty()) return;
  // With 63 characters to a word and an even digit count, one poke carries at most 31 bytes.
  for (auto &word : w)
    if (word.size() > kWordMax) {
      fprintf(stderr, "script: %s:%d: a word is longer than %d characters; line skipped\n", name, number, kWordMax);
      return;
    }
  const std::string &cmd = w[0];
  // A missing word reads as an empty string, which the number and hex parsers refuse, so it ends
  // in the same message as a malformed one.
  auto arg = [&](size_t k) { return k < w.size() ? w[k].c_str() : ""; };
  // Words past those a command takes are a mistake in the script (two
  // commands on one line): say so rather than drop them.
  static const struct {
    const char *name;
    size_t words;
  } kWords[] = {{"wait", 2}, {"press", 3}, {"loadstate", 2}, {"poke", 3}, {"pokefor", 4}, {"forcepoke", 3}};
  for (auto &k : kWords)
    if (cmd == k.name && w.size() > k.words) {
      fprintf(stderr, "script: %s:%d: extra words after %s: '%s'; line skipped\n", name, number, cmd.c_str(),
              w[k.words].c_str());
      return;
    }
  ScriptEntry e{};
  e.count = 1;
  // A wait makes no entry of its own: "wait 10" and "wait 5" in a row delay the next entry by 15
  // frames, and a wait after the last entry has no effect.
  if (cmd == "wait") {
    uint32_t n;
    if (!ParseCount(arg(1), &n)) {
      fprintf(stderr, "script: %s:%d: wait needs a frame count\n", name, number);
      return;
    }
    *pending_wait += n;
    return;
  } else if (cmd == "press") {
    // An unknown or missing button leaves a mask of 0, and the entry still takes up its frames.
    e.kind = ParseButtonMask(arg(1));
    if (w.size() > 2 && !ParseCount(arg(2), &e.count)) {
      fprintf(stderr, "script: %s:%d: bad frame count '%s'\n", name, number, arg(2));
      return;
    }
  } else if (cmd == "loadstate") {
    uint32_t slot;
    if (!ParseCount(arg(1), &slot)) {
      fprintf(stderr, "script: %s:%d: loadstate needs a slot\n", name, number);
      return;
    }
    // Only the low four bits are kept, so slot 18 loads slot 2.
    e.kind = kScriptLoadState | (slot & 15);
  } else if (cmd == "poke" || cmd == "pokefor" || cmd == "forcepoke") {
    if (!ParseHexAddress(arg(1), &e.address) || !ParseHexBytes(e.address, arg(2), &e.bytes)) {
      fprintf(stderr, "script: %s:%d: bad address or bytes for %s\n", name, number, cmd.c_str());
      return;
    }
    e.kind = cmd == "forcepoke" ? kScriptForcePoke : kScriptPoke;
    if (cmd == "pokefor") {
      if (!ParseCount(arg(3), &e.count)) {
        fprintf(stderr, "script: %s:%d: pokefor needs a frame count\n", name, number);
        return;
      }
      // Unlike a press, which may last 0 frames and is then skipped, a pokefor writes for at least
      // one frame.
      if (e.count < 1) e.count = 1;
    }
  } else {
    fprintf(stderr, "script: unknown command '%s'\n", cmd.c_str());
    return;
  }
  // The collected wait is handed over only here, so a refused line leaves it for the next good
  // entry.
  e.wait = *pending_wait;
  *pending_wait = 0;
  s->entries.push_back(std::move(e));
}

void ParseScriptText(InputScript *s, const char *text, size_t length, const char *name) {
  *s = InputScript{};
  uint32_t pending_wait = 0;
  size_t pos = 0;
  int number = 0;
  while (pos < length) {
    size_t end = pos;
    // A line ends in LF, CR LF or a lone CR.
    while (end < length && text[end] != '\n' && text[end] != '\r') end++;
    number++;
    std::string line(text + pos, end - pos);
    // Steps over the CR of a CR LF pair, so the pair ends one line and the line numbers in
    // messages stay right.
    if (end + 1 < length && text[end] == '\r' && text[end + 1] == '\n') end++;
    // A longer line is refused whole: its tail must not run as a command.
    if (line.size() > kLineMax)
      fprintf(stderr, "script: %s:%d: line longer than %d characters; skipped\n", name, number, kLineMax);
    else
      ParseLine(s, line, number, name, &pending_wait);
    pos = end + 1;
  }
  s->phase = 1;
  s->counter = s->entries.empty() ? 0 : s->entries[0].wait;
  fprintf(stderr, "script: loaded %d entries from '%s'\n", (int)s->entries.size(), name);
}

bool LoadScript(InputScript *s, const char *path) {
  enum : size_t { kScriptMax = 16u << 20 };  // a script is a few lines
  // Non-blocking, so a FIFO in its place cannot hold up the start.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    fprintf(stderr, "script: cannot open '%s'\n", path);
    return false;
  }
  struct stat st;
  const char *why = nullptr;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    why = "not a regular file";
  else if ((unsigned long long)st.st_size > kScriptMax)
    why = "larger than 16 MiB";
  std::string text;
  if (!why) {
    char buf[4096];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof(buf));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) why = "read error";
      if (n <= 0) break;
      text.append(buf, (size_t)n);
      // The size is checked again while reading, because the file may grow after fstat.
      if (text.size() > kScriptMax) {
        why = "larger than 16 MiB";
        break;
      }
    }
  }
  close(fd);
  if (why) {
    fprintf(stderr, "script: cannot open '%s' (%s)\n", path, why);
    return false;
  }
  // Reached only after a complete read, so a failed load leaves the caller's script as it was.
  ParseScriptText(s, text.data(), text.size(), path);
  return true;
}

// Poked bytes go in by hand, so their pages are marked written here.
static void Poke(uint8_t *wram, uint32_t address, const std::vector<uint8_t> &bytes) {
  // There is no bounds check here: entries were checked by ParseHexBytes, and WritePokes checks
  // its own list.
  memcpy(wram + address, bytes.data(), bytes.size());
  RtlNoteRamWrite(wram + address, bytes.size());
}

static void WritePokes(const std::vector<ScriptPoke> &pokes, uint8_t *wram) {
  for (const ScriptPoke &p : pokes)
    if (p.address + p.bytes.size() <= kWramSize) Poke(wram, p.address, p.bytes);
}

// Turns false as soon as the last entry's final frame has been handed out; force-pokes go on
// regardless.
bool ScriptActive(const InputScript *s) { return s->index < s->entries.size(); }

uint32_t ScriptBeforeFrame(InputScript *s, uint8_t *wram, const ScriptHooks *hooks) {
  WritePokes(s->force, wram);
  uint32_t buttons = 0;
  // At most one entry acts per frame; the loop repeats only to pass entries of 0 frames. With wait
  // 2 and count 3, calls 1 and 2 count the wait down, calls 3 to 5 act, and call 6 belongs to the
  // next entry.
  while (s->index < s->entries.size()) {
    ScriptEntry &e = s->entries[s->index];
    if (s->phase == 1) {
      if (s->counter > 0) {
        s->counter--;
        break;
      }
      s->phase = 0;
      s->counter = e.count;
    }
    if (s->counter == 0) {
      // A press of 0 frames: nothing to do, the next entry's wait begins.
      s->index++;
      s->phase = 1;
      s->counter = s->index < s->entries.size() ? s->entries[s->index].wait : 0;
      continue;
    }
    s->counter--;
    // The flags are tested before the press case, because a press is any kind without one; button
    // masks stay below 0x1000.
    if (e.kind & kScriptLoadState) {
      if (hooks && hooks->load_state)
        hooks->load_state(hooks->ctx, (int)(e.kind & 15));
      else
        fprintf(stderr, "script: loadstate %u refused: no save-state slots here\n", e.kind & 15);
    } else if (e.kind & kScriptForcePoke) {
      s->force.push_back(ScriptPoke{e.address, e.bytes});
      // Written at once as well, since this frame's pass over the force list ran before the entry
      // joined it.
      Poke(wram, e.address, e.bytes);
    } else if (e.kind & kScriptPoke) {
      Poke(wram, e.address, e.bytes);
    } else {
      buttons |= e.kind;
    }
    // Moves on within the entry's last frame, so the next entry's wait starts counting at the very
    // next call.
    if (s->counter == 0) {
      s->index++;
      s->phase = 1;
      s->counter = s->index < s->entries.size() ? s->entries[s->index].wait : 0;
    }
    break;
  }
  return buttons;
}

void ScriptAfterFrame(InputScript *s, uint8_t *wram) { WritePokes(s->force, wram); }

void StateTraceLine(char *buf, size_t size, uint32_t frame, uint32_t wram_crc) {
  // The frame is decimal and the rest hexadecimal. Values within the printed widths need at most
  // 55 bytes with the terminator; a smaller buffer cuts the line and loses its newline.
  snprintf(buf, size, "%u,%08x,%04x,%04x,%04x,%04x,%04x,%02x,%02x,%02x\n", frame, wram_crc, g_cpu.A, g_cpu.X, g_cpu.Y,
           g_cpu.S, g_cpu.D, g_cpu.DB, g_cpu.PB, cpu_state_pack_p(&g_cpu));
}
