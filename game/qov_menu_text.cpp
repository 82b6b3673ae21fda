// Menu texts of a language pack: the US texts named by the A lines are
// paired with the European ones through the code sites that draw them
// (02 BD lo hi bk), then through the references of paired texts, written
// into menu pages and redirected.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/qov_text_pack.h"

namespace {

// Together with the cap on both sides, this bounds the direction table in Align to 4096 * 4096
// bytes, 16 MiB.
constexpr size_t kMaxSites = 4096;
constexpr size_t kMaxKnown = 4096;
constexpr int kRunMax = 24;

// One place in the code that draws a text: pos is the image offset of its 02 byte, target the text
// address in its operand. Only US sites get an index a into the A lines; European sites keep -1.
struct MenuSite {
  uint32_t pos = 0, target = 0;
  int a = -1;
  std::vector<uint8_t> codes;  // codes of the text's control tokens
};

bool Report() { return getenv("QOV_I18N_REPORT") != nullptr; }

std::vector<uint8_t> ControlCodes(const TokenList &l) {
  std::vector<uint8_t> c;
  for (const TextToken &k : l.t)
    if (k.kind == kTokCode) c.push_back(k.code);
  return c;
}

int DrawnRuns(const TokenList &l) {
  int n = 0;
  for (const TextToken &k : l.t) n += k.kind == kTokCode && k.code == 0x0C;
  return n;
}

// The 02 and 04 tokens of a text, in order.
std::vector<const TextToken *> Links(const TokenList &l) {
  std::vector<const TextToken *> v;
  for (const TextToken &k : l.t)
    if (k.kind == kTokCode && (k.code == 0x02 || k.code == 0x04)) v.push_back(&k);
  return v;
}

// Reads a little-endian word. The position is 64-bit, so an address plus a table offset cannot
// wrap past the size check.
bool Word(const MenuRom &m, uint64_t pos, uint32_t *v) {
  if (pos + 2 > m.size) return false;
  *v = (uint32_t)m.image[pos] | (uint32_t)m.image[pos + 1] << 8;
  return true;
}

// Returns the first index holding addr, so an address listed twice resolves to its earlier entry.
int AIndex(const TextStructure &st, uint32_t addr) {
  for (size_t i = 0; i < st.a.size(); i++)
    if (st.a[i] == addr) return (int)i;
  return -1;
}

// Code sites 02 BD lo hi bk; keep(target, tokens) decides.
template <class Keep>
std::vector<MenuSite> Scan(const MenuRom &m, Keep keep) {
  std::vector<MenuSite> sites;
  if (m.size < 34) return sites;
  // The margins at both ends let Score read from 8 bytes before a site to 10 bytes after it
  // without a check of its own. Keep them at least that wide if Score looks further.
  for (uint64_t p = 16; p + 17 <= m.size && sites.size() < kMaxSites; p++) {
    const uint8_t *b = m.image + p;
    if (b[0] != 0x02 || b[1] != 0xBD) continue;
    MenuSite s;
    s.pos = (uint32_t)p;
    // The operand is little-endian and loses its two top bits: 02 BD 34 92 C1 gives C19234, masked
    // to 019234.
    s.target = ((uint32_t)b[4] << 16 | (uint32_t)b[3] << 8 | b[2]) & 0x3FFFFF;
    TokenList l;
    bool ok = AsciiDecode(m, s.target, &l, 0) == 1;
    // keep sees sites whose text failed to decode as well; if it accepts one, codes stays empty.
    if (!keep(s, ok, l)) continue;
    if (ok) s.codes = ControlCodes(l);
    sites.push_back(std::move(s));
  }
  return sites;
}

// Compares the code around two sites, up to 14 points, plus 6 when the control codes agree in
// order, so 20 at most. Offsets 0 to 4 are left out: the opcode is the same at every site and the
// address is expected to differ.
int Score(const MenuRom &us, const MenuSite &u, const MenuRom &eu, const MenuSite &e) {
  int score = 0;
  for (int k = 1; k <= 8; k++) score += us.image[u.pos - k] == eu.image[e.pos - k];
  for (int k = 5; k <= 10; k++) score += us.image[u.pos + k] == eu.image[e.pos + k];
  if (u.codes == e.codes) score += 6;
  return score;
}

// Longest path over the whole table; each diagonal step pairs the US
// site's A line with the European text.
void Align(const MenuRom &us, const std::vector<MenuSite> &ru, const MenuRom &eu, const std::vector<MenuSite> &ce,
           std::vector<int64_t> &pair) {
  size_t R = ru.size(), C = ce.size();
  if (!R || !C) return;
  enum : uint8_t { kUp, kLeft, kDiag };
  std::vector<uint8_t> dir(R * C);
  std::vector<int64_t> prev(C + 1, 0), cur(C + 1, 0);
  for (size_t i = 0; i < R; i++) {
    cur[0] = 0;
    for (size_t j = 0; j < C; j++) {
      // cur[j + 1] is the best total for US sites 0..i against European sites 0..j. Skipping a
      // site on either side costs nothing.
      int64_t up = prev[j + 1], left = cur[j];
      int64_t v = up >= left ? up : left;
      uint8_t d = up >= left ? kUp : kLeft;
      int s = Score(us, ru[i], eu, ce[j]);
      // A pair needs at least 10 points: ten equal context bytes, or four when the control codes
      // also match. Since a path only moves forward in both lists, pairs never cross.
      if (s > 9 && prev[j] + s > v) {
        v = prev[j] + s;
        d = kDiag;
      }
      cur[j + 1] = v;
      dir[i * C + j] = d;
    }
    std::swap(prev, cur);
  }
  size_t i = R, j = C;
  // The walk runs from the last sites to the first and keeps the first pair it meets, so when
  // several sites draw the same A text, the last paired site in the image decides.
  while (i > 0 && j > 0) {
    uint8_t d = dir[(i - 1) * C + (j - 1)];
    if (d == kDiag) {
      int a = ru[i - 1].a;
      if (a >= 0 && pair[a] < 0) pair[a] = ce[j - 1].target;
      i--, j--;
    } else if (d == kUp) {
      i--;
    } else {
      j--;
    }
  }
}

// Extends each rising US drawn run with the tiles that follow it in the
// European image's tile-word lists (tile, $34).
void ExtendRuns(const MenuRom &eu, TokenList &l) {
  for (TextToken &k : l.t) {
    if (k.kind != kTokCode || k.code != 0x0C || k.len == 0) continue;
    bool rising = true;
    // The cast makes FF followed by 00 count as rising. A run of one tile passes too.
    for (int i = 1; i < k.len && rising; i++) rising = k.str[i] == (uint8_t)(k.str[i - 1] + 1);
    if (!rising) continue;
    uint64_t need = 2ull * k.len;
    // Tries every byte offset, odd ones included, and uses the first match only, even if that
    // match adds no tile.
    for (uint64_t p = 0; p + need <= eu.size; p++) {
      bool hit = true;
      for (int i = 0; i < k.len && hit; i++) hit = eu.image[p + 2 * i] == k.str[i] && eu.image[p + 2 * i + 1] == 0x34;
      if (!hit) continue;
      int len = k.len;
      // With the run 40 41 42 and a list 40 34 41 34 42 34 43 34 00 34, tile 43 is added and tile
      // 00 ends the run. Another attribute byte, the image's end or kRunMax tiles end it as well.
      for (uint64_t q = p + need; q + 2 <= eu.size && len < kRunMax; q += 2) {
        if (eu.image[q + 1] != 0x34 || eu.image[q] == 0) break;
        k.str[len++] = eu.image[q];
      }
      k.len = (uint8_t)len;
      break;
    }
  }
}

}  // namespace

// Adds a zero-filled page and returns its index, or -1 at the page limit. Callers keep the index,
// as growing the vector may move its elements.
int QovPackNewPage(LanguagePack &pack) {
  if ((int)pack.pages.size() >= kQovPackMaxPages) return -1;
  pack.pages.emplace_back(kQovPageSize, 0);
  return (int)pack.pages.size() - 1;
}

// Records a replacement without touching the ROM; old only gets the matching length here, filled
// with zeros.
void AddPatch(LanguagePack &pack, uint32_t pos, const uint8_t *bytes, uint32_t len) {
  if (pack.patches.capacity() == 0) pack.patches.reserve(1024);
  PackPatch p;
  p.pos = pos;
  p.bytes.assign(bytes, bytes + len);
  p.old.assign(len, 0);
  pack.patches.push_back(std::move(p));
}

// Works in three passes: pair texts by their code sites, spread the pairs along links, then encode
// each paired text into a page and patch a redirect over the US one. If either engine is not
// found, the pack is left as it was.
void AddAscii(const TextStructure &st, const TextRom &us_rom, const TextRom &eu_rom, LanguagePack &pack) {
  MenuRom us, eu;
  if (st.a.empty() || !AsciiInit(&us, us_rom) || !AsciiInit(&eu, eu_rom)) {
    fprintf(stderr, "[i18n] menu text engine not found; menus stay in English\n");
    return;
  }
  const bool report = Report();
  // US sites count only when they draw a listed A text. There is no such list for the European
  // image, so there any site with a decodable, non-empty text is a candidate.
  std::vector<MenuSite> us_sites = Scan(us, [&](MenuSite &s, bool, const TokenList &) {
    s.a = AIndex(st, s.target);
    return s.a >= 0;
  });
  std::vector<MenuSite> eu_sites = Scan(eu, [](MenuSite &, bool ok, const TokenList &l) { return ok && !l.t.empty(); });
  // Indexed like st.a: the European address of each text, or -1 while unpaired. The signed 64-bit
  // type holds any 32-bit address beside the -1.
  std::vector<int64_t> pair(st.a.size(), -1);
  Align(us, us_sites, eu, eu_sites, pair);

  // Texts reached from paired texts: 02 jumps and 04 pointer tables.
  for (bool added = true; added;) {
    added = false;
    for (size_t ai = 0; ai < st.a.size(); ai++) {
      if (pair[ai] < 0) continue;
      TokenList lu, le;
      // Any nonzero decode result is enough for following links, whereas the writing pass below
      // insists on 1.
      if (!AsciiDecode(us, st.a[ai], &lu, 0) || !AsciiDecode(eu, (uint32_t)pair[ai], &le, 0)) continue;
      auto ku = Links(lu), ke = Links(le);
      // Links are matched by position, the first with the first, and a pair of different codes is
      // skipped.
      for (size_t i = 0; i < ku.size() && i < ke.size(); i++) {
        if (ku[i]->code != ke[i]->code) continue;
        uint32_t ut = ku[i]->arg[0] & 0x3FFFFF, et = ke[i]->arg[0] & 0x3FFFFF;
        if (ku[i]->code == 0x02) {
          int a = AIndex(st, ut);
          if (a >= 0 && pair[a] < 0) {
            pair[a] = et;
            added = true;
          }
          continue;
        }
        for (const MenuTable &p : st.p) {
          if (p.address != ut || p.count == 0) continue;
          for (uint32_t k = 0; k < p.count; k++) {
            uint32_t uw, ew;
            if (!Word(us, (uint64_t)ut + 2 * k, &uw) || !Word(eu, (uint64_t)et + 2 * k, &ew)) break;
            // Table entries are 16-bit and take their bank from the table: word 9234 in a table at
            // 01C200 means 019234.
            int a = AIndex(st, (ut & 0xFF0000) | uw);
            if (a >= 0 && pair[a] < 0) {
              pair[a] = (et & 0xFF0000) | ew;
              added = true;
            }
          }
          break;
        }
      }
    }
  }

  // Start addresses of everything listed in the structure, used below to measure how much room a
  // text has before its neighbour.
  std::vector<uint32_t> known;
  for (const StructText &s : st.s) known.push_back(s.address);
  for (uint32_t a : st.a) known.push_back(a);
  for (const StructTable &t : st.t) known.push_back(t.address);
  for (const MenuTable &p : st.p) known.push_back(p.address);
  if (known.size() > kMaxKnown) known.resize(kMaxKnown);

  int page = -1;
  // Starting with a full page makes the first text open page 0.
  uint32_t used = kQovPageSize;
  int translated = 0;
  std::vector<uint8_t> buf;
  for (size_t ai = 0; ai < st.a.size(); ai++) {
    const uint32_t addr = st.a[ai];
    if (pair[ai] < 0) {
      if (report) fprintf(stderr, "[i18n] menu untranslated %06X (no pair)\n", (unsigned)addr);
      continue;
    }
    uint32_t gap = UINT32_MAX;
    for (uint32_t k : known)
      if (k > addr) gap = std::min(gap, k - addr);
    // The redirect takes 5 bytes, so with a gap of 4 or less it would overwrite the start of the
    // next item.
    if (gap <= 4) {
      if (report) fprintf(stderr, "[i18n] menu untranslated %06X (only %u bytes)\n", (unsigned)addr, (unsigned)gap);
      continue;
    }
    TokenList lu, le;
    bool uok = AsciiDecode(us, addr, &lu, 0) == 1;
    bool eok = AsciiDecode(eu, (uint32_t)pair[ai], &le, 0) == 1;
    int ru = uok ? DrawnRuns(lu) : 0, re = eok ? DrawnRuns(le) : 0;
    TokenList *text = nullptr;
    if (uok && eok && ru == re) {
      // The European text, its links pointing where the US ones point.
      auto ku = Links(lu);
      size_t i = 0;
      bool same = true;
      for (TextToken &k : le.t) {
        if (k.kind != kTokCode || (k.code != 0x02 && k.code != 0x04)) continue;
        if (i >= ku.size() || ku[i]->code != k.code) {
          same = false;
          break;
        }
        // The US address stays valid because the linked text keeps its place and, if translated,
        // carries a redirect of its own there.
        k.arg[0] = ku[i++]->arg[0];
      }
      // On a link mismatch le is already partly rewritten, so it is dropped rather than used.
      if (same) text = &le;
    } else if (uok && eok && pack.own_font) {
      // When the numbers of drawn runs differ and the pack brings its own font, the US text is
      // kept and only its runs are lengthened.
      ExtendRuns(eu, lu);
      text = &lu;
    }
    if (!text) {
      if (report) fprintf(stderr, "[i18n] menu untranslated %06X (differs, %d/%d drawn runs)\n", (unsigned)addr, ru, re);
      continue;
    }
    uint32_t size = QovMenuEncodedSize(*text);
    if (size > kQovPageSize) continue;
    // A text is never split over two pages; the rest of the old page stays zero.
    if (used + size > kQovPageSize) {
      int np = QovPackNewPage(pack);
      if (np < 0) continue;  // no page left: the text stays in English
      page = np;
      used = 0;
    }
    QovMenuEncode(*text, pack.pages[page].data() + used);
    // Pages appear at $8000 in banks from A0 up: offset 0123 in page 2 gives the redirect 02 23 81
    // A2 00.
    uint32_t to = used + 0x8000;
    const uint8_t redirect[5] = {0x02, (uint8_t)to, (uint8_t)(to >> 8), (uint8_t)(0xA0 + page), 0x00};
    AddPatch(pack, addr, redirect, sizeof redirect);
    used += size;
    translated++;
  }
  pack.menu_translated = translated;
  pack.menu_total = (int)st.a.size();
}
