// i18n/structure.txt: the hand-written description of the US image's texts
// a language pack is built against. One record per line, selected by its
// first character; numbers are hexadecimal without a prefix unless the
// format says %d; other lines are ignored.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/qov_game.h"
#include "game/qov_text_pack.h"

namespace {

constexpr size_t kMaxLine = 8191;
constexpr size_t kMaxS = 4096, kMaxT = 32, kMaxNames = 256, kMaxF = 8, kMaxQ = 16, kMaxA = 1024, kMaxP = 32;
constexpr uint64_t kMaxFile = 16u << 20;
constexpr size_t kMaxPath = 1023;

// The entry names of one T line, kept as text until the whole file is read. pending[k] belongs to
// st.t[k], so the two lists must grow together.
struct PendingTable {
  std::vector<std::string> names;
};

// Returns false so that a caller can set the reason and leave in one statement; in LoadStructure
// that false becomes the result 0.
bool Fail(std::string *why, const char *text) {
  if (why) *why = text;
  return false;
}

// Parses one line; false when it goes past a limit.
bool Line(const char *line, TextStructure &st, std::vector<PendingTable> &pending, std::string *why) {
  char name[64], kind[16];
  unsigned a = 0, b = 0, c = 0;
  int d = 0;
  switch (line[0]) {
    case 'S': {
      unsigned second = 0;
      int n = sscanf(line, "S %23s %15s %x %x", name, kind, &a, &second);
      // A line with too few fields is skipped, not reported; only going past a limit makes the
      // load fail.
      if (n < 3) return true;
      if (st.s.size() >= kMaxS) return Fail(why, "more than 4096 S lines");
      StructText s;
      s.name = name;
      s.unk16 = strcmp(kind, "unk16") == 0;
      s.address = a;
      // Kept apart from the value, so a second address of 0 differs from one that is not given.
      s.has_second = n == 4;
      s.second = n == 4 ? second : 0;
      st.s.push_back(s);
      return true;
    }
    case 'T': {
      char tname[32];
      int used = 0;
      // %n stores how far the scan got but is not counted in the result, so 2 means name and
      // address were both read. The entry names start at that offset.
      if (sscanf(line, "T %31s %x%n", tname, &a, &used) < 2) return true;
      if (st.t.size() >= kMaxT) return Fail(why, "more than 32 T lines");
      StructTable t;
      t.name = tname;
      t.address = a;
      PendingTable p;
      for (const char *q = line + used; *q;) {
        while (*q == ' ' || *q == '\t' || *q == '\r' || *q == '\n') q++;
        const char *e = q;
        while (*e && *e != ' ' && *e != '\t' && *e != '\r' && *e != '\n') e++;
        if (e == q) break;
        if (p.names.size() >= kMaxNames) return Fail(why, "more than 256 names on a T line");
        p.names.emplace_back(q, (size_t)(e - q));
        q = e;
      }
      st.t.push_back(t);
      pending.push_back(std::move(p));
      return true;
    }
    case 'E':
      // E, N and Z hold a single record: a later complete line replaces an earlier one, and an
      // incomplete line changes nothing.
      if (sscanf(line, "E %x %d", &a, &d) == 2) st.e_address = a, st.e_count = d;
      return true;
    case 'F':
      if (sscanf(line, "F %x", &a) != 1) return true;
      if (st.f.size() >= kMaxF) return Fail(why, "more than 8 F lines");
      st.f.push_back(a);
      return true;
    case 'N':
      if (sscanf(line, "N %x %x %x", &a, &b, &c) == 3) st.n[0] = a, st.n[1] = b, st.n[2] = c;
      return true;
    case 'Q':
      if (sscanf(line, "Q %x %x", &a, &b) != 2) return true;
      if (st.q.size() >= kMaxQ) return Fail(why, "more than 16 Q lines");
      st.q.emplace_back(a, b);
      return true;
    case 'Z':
      if (sscanf(line, "Z %x %x", &a, &b) == 2) st.z[0] = a, st.z[1] = b;
      return true;
    case 'A':
      if (sscanf(line, "A %63s %x", name, &a) != 2) return true;
      if (st.a.size() >= kMaxA) return Fail(why, "more than 1024 A lines");
      st.a.push_back(a);
      return true;
    case 'P':
      if (sscanf(line, "P %63s %x %d", name, &a, &d) != 3) return true;
      if (st.p.size() >= kMaxP) return Fail(why, "more than 32 P lines");
      // A negative count is stored as 0, since the field is unsigned and -1 would become a huge
      // count.
      st.p.push_back({a, d > 0 ? (uint32_t)d : 0});
      return true;
    default:
      return true;
  }
}

}  // namespace

// Works in two passes: the lines fill a local structure and the lists of T names, then those names
// are turned into S indices. Only a fully successful load is moved into *out.
int LoadStructure(TextStructure *out, const char *path, std::string *why) {
  if (!path || strlen(path) > kMaxPath) return Fail(why, "path too long");
  uint8_t *data = nullptr;
  size_t size = 0;
  if (!QovReadFileLimited(path, 0, kMaxFile, &data, &size)) return Fail(why, "cannot read the file");
  TextStructure st;
  std::vector<PendingTable> pending;
  std::string line;
  bool ok = true;
  // Runs one step past the last byte so that a final line without a newline is parsed as well.
  for (size_t i = 0; i <= size && ok; i++) {
    if (i < size && data[i] != '\n') {
      // The length is checked before a character is added, so 8191 characters pass and one more
      // fails. NUL bytes become spaces; otherwise the C string given to Line would end early.
      if (line.size() >= kMaxLine) ok = Fail(why, "a line longer than 8191 characters");
      else line += data[i] ? (char)data[i] : ' ';
      continue;
    }
    if (!line.empty()) ok = Line(line.c_str(), st, pending, why);
    line.clear();
  }
  free(data);
  if (!ok) return 0;
  // T entries name S texts, also those defined further down.
  for (size_t k = 0; k < st.t.size(); k++) {
    for (std::string n : pending[k].names) {
      // The suffix is cut off before the lookup and kept as a flag: "abc+M" finds the S text "abc"
      // and stores 1 in plus_m. Both vectors get one element per name, so they share an index.
      bool m = n.size() >= 2 && n.compare(n.size() - 2, 2, "+M") == 0;
      if (m) n.resize(n.size() - 2);
      int idx = -1;
      // The first S text of that name wins when there are duplicates; a name that matches none
      // stays -1, the mark of an empty entry.
      for (size_t i = 0; i < st.s.size() && idx < 0; i++)
        if (st.s[i].name == n) idx = (int)i;
      st.t[k].entries.push_back(idx);
      st.t[k].plus_m.push_back(m ? 1 : 0);
    }
  }
  if (st.s.empty()) return Fail(why, "no S lines");
  *out = std::move(st);
  return 1;
}
