// The language pack builder: pairs the US texts with their European
// counterparts through the code sites that name them, re-encodes the
// European texts into overlay pages and redirects the US texts there with
// small byte patches; moves the European font, the menu texts, the sprite
// texts and the short strings too.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/qov_text_pack.h"

namespace {

// Writes the reason to stderr and returns false. The pack builder ignores the result and returns
// nullptr itself.
bool Fail(const std::string &why) {
  fprintf(stderr, "[i18n] cannot build a pack (%s)\n", why.c_str());
  return false;
}

// Reads a little-endian 24-bit value: the bytes 34 12 C5 give 0xC51234. There is no bounds check,
// so the caller must know that three bytes are there.
uint32_t Read24(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16; }

// Moves the European fonts into a page of their own and points the US
// font pointers at them. The first font must be the 8 KiB BG3 font of both
// images; it becomes the pack's own font.
void AddFonts(const TextStructure &st, const TextRom &us, const TextRom &eu, LanguagePack &pack) {
  // One scratch buffer serves every font in turn. The page index starts at -1, so the first font
  // that passes the checks opens a page.
  std::vector<uint8_t> buf(65536);
  int page = -1;
  uint32_t used = 0;
  for (size_t k = 0; k < st.f.size(); k++) {
    uint32_t p = st.f[k];
    // Looks for the place in the European image whose surroundings match those of the US pointer.
    // A result of 0 means that no such place was found.
    uint32_t ep = FindByContext(us, eu, p, 6, 3, 5);
    size_t consumed = 0, got = 0;
    uint32_t from = 0;
    if (ep && (uint64_t)ep + 3 <= eu.size) {
      // The mask turns a pointer into an image offset: 0xC51234 becomes 0x051234.
      from = Read24(eu.image + ep) & 0x3FFFFF;
      got = BrannocExpand(eu.image, eu.size, from, buf.data(), buf.size(), &consumed);
    }
    // Both failures meet here, since `got` stays 0 when the pointer was not found and when the
    // expansion yields nothing. More than 32768 packed bytes could not be addressed from 0x8000 up
    // within one bank.
    if (!got || consumed > 32768) {
      fprintf(stderr, "[i18n] European font %d not found; keeping the USA one\n", (int)k);
      continue;
    }
    std::vector<uint8_t> usf;
    // Both versions of the first font must expand to exactly kQovFontSize, because that many bytes
    // are copied out of each buffer below. On a mismatch the US font pointer is left alone and
    // own_font is not set.
    if (k == 0) {
      if (got != kQovFontSize) continue;
      usf.resize(65536);
      size_t uc = 0;
      uint32_t uptr = Read24(us.image + p) & 0x3FFFFF;
      if (BrannocExpand(us.image, us.size, uptr, usf.data(), usf.size(), &uc) != kQovFontSize) continue;
    }
    // The page comes first: a font that cannot be placed is not claimed.
    if (page < 0 || used + consumed > kQovPageSize) {
      // A font is not split across pages. When the rest of the current page is too small, that
      // rest is given up and the font starts a new page at offset 0.
      page = QovPackNewPage(pack);
      if (page < 0) return;  // no page left: this font and the later ones stay the US ones
      used = 0;
    }
    if (k == 0) {
      pack.us_font.assign(usf.begin(), usf.begin() + kQovFontSize);
      pack.eu_font.assign(buf.begin(), buf.begin() + kQovFontSize);
      pack.own_font = true;
    }
    // The data is copied in its packed form, `consumed` bytes rather than `got`; the expansion
    // above only proved it valid and measured it.
    memcpy(pack.pages[page].data() + used, eu.image + from, consumed);
    uint32_t to = used + 0x8000;
    // Pages appear at 0x8000 of the banks from 0xA0 up. Offset 0x1234 on page 2 becomes address
    // 0xA29234, stored as 34 92 A2.
    const uint8_t ptr[3] = {(uint8_t)to, (uint8_t)(to >> 8), (uint8_t)(0xA0 + page)};
    AddPatch(pack, p, ptr, 3);
    used += (uint32_t)consumed;
  }
}


constexpr size_t kMaxS = 4096;
// Half the width of the strip of columns scored for each row in Align. A wider band tolerates more
// drift between the two images and costs more time and memory.
constexpr int kBand = 250;
// A pair of sites must score above this value, so 10 is the lowest score accepted. Equal
// signatures alone give 6 and cannot pair two sites without matching code bytes around them.
constexpr int kMinScore = 9;
constexpr int kPasses = 8;
constexpr int kMaxRefCodes = 32;
constexpr uint32_t kRawWindow = 4096;

bool Report() { return getenv("QOV_I18N_REPORT") != nullptr; }
// Reference tokens are those whose argument names another text or a table, so they need care when
// a text moves.
bool IsRefToken(const TextToken &k) { return k.kind == kTokCode && QovTextIsReference(k.code); }
uint32_t Bank(uint32_t a) { return a & 0xFF0000; }

// The whole build's working state.
struct Builder {
  // The index of a text in st.s is its identity throughout the build: the per-entry vectors,
  // TextSite::s and TextRecord::s all use it. Entries may therefore be appended only before those
  // vectors are sized, and must not be reordered.
  TextStructure st;
  TextRom us, eu;
  LanguagePack *pack = nullptr;
  std::vector<TokenList> us_tok;   // per S entry
  std::vector<char> resolved;      // per S entry
  std::vector<int> scene;          // scene number of an added title, -1
  std::vector<char> paired;        // per S entry
  std::vector<TokenList> eu_tok;   // the paired EU text, per S entry
  std::vector<TextSite> us_sites, eu_sites;
  // Runs parallel to eu_sites: element i is the decoded text that site i names.
  std::vector<TokenList> eu_site_tok;
  std::vector<uint8_t> ldy_banks;

  // Finds the text that starts at an address. Starts are tried for all texts before any second
  // entry point, so an address that is both counts as a start. When nothing matches, the result is
  // -1 and `second` is left unchanged.
  int FindS(uint32_t a, bool *second) const {
    for (size_t i = 0; i < st.s.size(); i++)
      if (st.s[i].address == a) {
        *second = false;
        return (int)i;
      }
    for (size_t i = 0; i < st.s.size(); i++)
      if (st.s[i].has_second && st.s[i].address + st.s[i].second == a) {
        *second = true;
        return (int)i;
      }
    return -1;
  }
  int FindT(uint32_t a) const {
    for (size_t i = 0; i < st.t.size(); i++)
      if (st.t[i].address == a) return (int)i;
    return -1;
  }
};

// A title counts when its first CA lies within 64 bytes, at least `min`
// bytes after its start.
bool TitleEnds(const TextRom &r, uint32_t at, uint32_t min) {
  // The first CA decides. With min 4, a CA at offset 3 gives false even if another one follows
  // later.
  for (uint32_t k = 0; k < 64 && (uint64_t)at + k < r.size; k++)
    if (r.image[at + k] == 0xCA) return k >= min;
  return false;
}

// Appends the US scene titles to S, so that later steps treat them like the texts from the
// structure file. It has to run before DecodeUs, which sizes its vectors by S.
void AddSceneTitles(Builder &b) {
  for (int n = 0; n < b.st.e_count; n++) {
    uint32_t t = SceneTitle(b.us, b.st.e_address, b.st.e_count, n);
    if (!t || !TitleEnds(b.us, t, 4) || b.st.s.size() >= kMaxS) continue;
    bool dup = false;
    // Scenes that share a title, or whose title is already listed in the structure, get no second
    // entry. FindS and UsSites rely on one entry per address.
    for (const StructText &e : b.st.s) dup |= e.address == t;
    if (dup) continue;
    StructText e;
    char name[24];
    snprintf(name, sizeof name, "scene_title_%02X", n & 0xFF);
    e.name = name;
    e.address = t;
    e.scene_title = true;
    b.st.s.push_back(e);
    // Growing the vector fills the entries before this one with -1, and only the new last entry
    // receives its scene number.
    b.scene.resize(b.st.s.size(), -1);
    b.scene.back() = n;
  }
  // Covers the case where no title was added, so that `scene` still has one element per text.
  b.scene.resize(b.st.s.size(), -1);
}

// Decodes each US text and turns the addresses inside its references into S or T indexes. A text
// that ends up unresolved gets no record later and stays at its US address.
void DecodeUs(Builder &b) {
  size_t n = b.st.s.size();
  b.us_tok.assign(n, TokenList());
  b.resolved.assign(n, 0);
  for (size_t i = 0; i < n; i++) {
    const StructText &e = b.st.s[i];
    TokenList &l = b.us_tok[i];
    bool ok = Decode(b.us, e.address, &l, 0, 0) == 1;
    for (TextToken &k : l.t) {
      if (!IsRefToken(k)) continue;
      bool second = false;
      if (k.code == 0xC5) {
        // A C5 holds only 16 bits and names a table in the bank of the text itself.
        k.ref = b.FindT(Bank(e.address) | (k.arg[0] & 0xFFFF));
        if (k.ref < 0) ok = false;
      } else if (k.code == 0xCD) {
        // A CD brings its own bank, so it may point at an address that is not in S without making
        // the text unresolved. The codes that carry 16 bits depend on the bank of the text and
        // must resolve before it can move.
        k.ref = b.FindS(k.arg[0] & 0x3FFFFF, &second);
        k.second = second;
      } else {
        k.ref = b.FindS(Bank(e.address) | (k.arg[0] & 0xFFFF), &second);
        k.second = second;
        if (k.ref < 0) ok = false;
      }
    }
    b.resolved[i] = ok;
    // Marks the second entry point with a token of its own, placed before the first token whose
    // source is at or past that address. With second = 5 and tokens at +0, +3 and +5, the marker
    // goes before the third. If no token qualifies, it goes to the end.
    if (e.has_second) {
      size_t at = l.t.size();
      for (size_t j = 0; j < l.t.size(); j++)
        if ((uint32_t)l.t[j].src >= e.address + e.second) {
          at = j;
          break;
        }
      TextToken m;
      m.kind = kTokMarker;
      l.t.insert(l.t.begin() + (long)at, m);
    }
  }
}

// Keeps the US sites that name exactly one text (not "unk16"); an LDY
// site's low 16 bits must be unique among those texts too.
void UsSites(Builder &b) {
  // All 64 banks are offered for the US scan, because the banks that LDY sites really use are only
  // learned from its result.
  std::vector<uint8_t> all(64);
  for (int i = 0; i < 64; i++) all[i] = (uint8_t)i;
  std::vector<TextSite> raw;
  QovTextSites(b.us.image, b.us.size, raw, all);
  for (TextSite &t : raw) {
    int hit = -1, hits = 0, low = 0;
    for (size_t i = 0; i < b.st.s.size(); i++) {
      const StructText &e = b.st.s[i];
      if (e.unk16) continue;
      if (e.address == t.target) hit = (int)i, hits++;
      if ((e.address & 0xFFFF) == (t.target & 0xFFFF)) low++;
    }
    // A target shared by two entries cannot say which text it means, so such a site is dropped.
    // For LDY the same holds for the low 16 bits across banks.
    if (hits != 1 || (t.kind == 0xA0 && low != 1)) continue;
    t.s = hit;
    b.us_sites.push_back(t);
    // Gathers the banks in which US LDY sites found a text. EuSites hands this list to its own
    // scan, so UsSites must run first.
    if (t.kind == 0xA0) {
      uint8_t bank = (uint8_t)(t.target >> 16);
      if (std::find(b.ldy_banks.begin(), b.ldy_banks.end(), bank) == b.ldy_banks.end()) b.ldy_banks.push_back(bank);
    }
  }
}

void EuSites(Builder &b) {
  std::vector<TextSite> raw;
  QovTextSites(b.eu.image, b.eu.size, raw, b.ldy_banks);
  for (const TextSite &t : raw) {
    TokenList l;
    // A target that does not decode as a text is taken for a false hit. Skipping it before both
    // pushes keeps eu_sites and eu_site_tok in step.
    if (Decode(b.eu, t.target, &l, 0, 0) != 1) continue;
    b.eu_sites.push_back(t);
    b.eu_site_tok.push_back(std::move(l));
  }
}

// Distance from a site's position to the first byte that Score compares after it. For kind A0 that
// is 7, so the bytes at pos + 7 to pos + 12 are compared.
uint32_t AfterOperand(uint8_t kind) { return kind == 0x19 ? 6 : kind == 0xA0 ? 7 : 4; }

bool SameSig(const TokenList &a, const TokenList &b) {
  return a.sig_len == b.sig_len && memcmp(a.sig, b.sig, a.sig_len) == 0;
}

// Rates how alike two sites are, from 0 to 20: one point for each of the 8 bytes before and the 6
// bytes after, and 6 for equal signatures. The bytes in between are left out, since they hold the
// address, which differs between the images. Five matches before and four after give 9, which is
// not enough; with equal signatures it is 15.
int Score(const Builder &b, const TextSite &u, size_t col) {
  const TextSite &e = b.eu_sites[col];
  if (u.kind != e.kind) return 0;
  int s = 0;
  for (uint32_t k = 1; k <= 8; k++)
    if (u.pos >= k && e.pos >= k && b.us.image[u.pos - k] == b.eu.image[e.pos - k]) s++;
  uint32_t off = AfterOperand(u.kind);
  for (uint32_t k = off; k < off + 6; k++)
    if ((uint64_t)u.pos + k < b.us.size && (uint64_t)e.pos + k < b.eu.size && b.us.image[u.pos + k] == b.eu.image[e.pos + k])
      s++;
  if (SameSig(b.us_tok[u.s], b.eu_site_tok[col])) s += 6;
  return s;
}

// The longest-path pairing of US sites (rows) with EU sites (columns).
// Only the cells within kBand columns of a row's proportional diagonal are
// scored, and only their directions are kept: outside the band a cell takes
// the larger neighbour, which the walk back works out from each row's value
// at the band's right edge.
void Align(Builder &b) {
  const int R = (int)b.us_sites.size(), C = (int)b.eu_sites.size();
  if (!R || !C) return;
  enum : uint8_t { kUp = 0, kLeft = 1, kDiag = 2 };
  std::vector<int> lo(R), hi(R);
  std::vector<size_t> start(R + 1);
  for (int i = 0; i < R; i++) {
    // Column where the row would fall if the sites were spread evenly. With R = 1000 and C = 1200,
    // row 500 centres on column 600 and scores columns 350 to 850.
    int c = (int)((int64_t)i * C / R);
    lo[i] = std::max(0, c - kBand);
    hi[i] = std::min(C - 1, c + kBand);
    // Rows have bands of different width near the edges, so `start` holds the offset of each row's
    // first cell in the flat `dir` array.
    start[i + 1] = start[i] + (size_t)(hi[i] - lo[i] + 1);
  }
  std::vector<uint8_t> dir(start[R]);
  std::vector<int> vhi(R), pmax(R), lval(R);  // band edge, prefix max, value left of the band
  std::vector<int> prev, cur;
  for (int i = 0; i < R; i++) {
    const int L = lo[i], H = hi[i];
    // The value of row i - 1 at column j (0 above the first row).
    auto up_val = [&](int j) -> int {
      if (i == 0 || j < 0) return 0;
      // To the right of a band nothing is scored, so the value there is the best band edge of this
      // row and the rows above it.
      if (j > hi[i - 1]) return pmax[i - 1];
      // The band's left edge never moves back from row to row, so a lookup goes at most one column
      // left of the previous band, and lval holds that value.
      if (j < lo[i - 1]) return j == lo[i - 1] - 1 ? lval[i - 1] : 0;
      return prev[(size_t)(j - lo[i - 1])];
    };
    lval[i] = L == 0 ? 0 : up_val(L - 1);
    cur.assign((size_t)(H - L + 1), 0);
    for (int j = L; j <= H; j++) {
      int up = up_val(j), left = j == L ? lval[i] : cur[(size_t)(j - 1 - L)];
      int v = up >= left ? up : left;
      // Ties go up, and the diagonal must beat both neighbours strictly. The walk back applies the
      // same tie rule outside the band; the two must agree or it would leave the best path.
      uint8_t d = up >= left ? kUp : kLeft;
      int sc = Score(b, b.us_sites[i], (size_t)j);
      if (sc > kMinScore) {
        int diag = up_val(j - 1);
        if (diag + sc > v) v = diag + sc, d = kDiag;
      }
      cur[(size_t)(j - L)] = v;
      dir[start[i] + (size_t)(j - L)] = d;
    }
    vhi[i] = cur.back();
    pmax[i] = std::max(i ? pmax[i - 1] : 0, vhi[i]);
    prev.swap(cur);
  }
  // Walks from the last cell back to the first and takes a pair at each diagonal step.
  int i = R - 1, j = C - 1;
  while (i >= 0 && j >= 0) {
    uint8_t d;
    if (j < lo[i]) {
      // Left of the band the value was carried down from the row above, so the path continues
      // there.
      d = kUp;
    } else if (j > hi[i]) {
      int up = i ? pmax[i - 1] : 0;
      int left = j - 1 == hi[i] ? vhi[i] : pmax[i];
      d = up >= left ? kUp : kLeft;
    } else {
      d = dir[start[i] + (size_t)(j - lo[i])];
    }
    if (d == kDiag) {
      int s = b.us_sites[i].s;
      // Several sites can name one text. Because the walk runs backwards, the pair from the last
      // matching US site is kept and earlier ones are ignored.
      if (!b.paired[s]) {
        b.paired[s] = 1;
        b.eu_tok[s] = b.eu_site_tok[j];
      }
      i--, j--;
    } else if (d == kUp) {
      i--;
    } else {
      j--;
    }
  }
}

// Pairs S entry s with the EU text at `at` when it is free and decodes.
bool PairAt(Builder &b, int s, uint32_t at) {
  // Returns true only when it made a new pair. ReferencePairs relies on that to know when to stop,
  // and an existing pair is not overwritten.
  if (s < 0 || (size_t)s >= b.st.s.size() || b.paired[s]) return false;
  TokenList l;
  if (Decode(b.eu, at, &l, 0, 0) != 1) return false;
  // An unk16 text is held without its closing CA, and an empty one is refused.
  if (b.st.s[s].unk16) {
    if (l.t.empty()) return false;
    if (l.t.back().kind == kTokCode && l.t.back().code == 0xCA) l.t.pop_back();
  }
  b.paired[s] = 1;
  b.eu_tok[s] = std::move(l);
  return true;
}

std::vector<const TextToken *> RefTokens(const TokenList &l) {
  std::vector<const TextToken *> v;
  for (const TextToken &k : l.t)
    if (IsRefToken(k)) v.push_back(&k);
  return v;
}

void ReferencePairs(Builder &b) {
  // Spreads pairs along references: if two paired texts both refer onward in the same place, the
  // texts they refer to are paired as well. A new pair can open further ones, so the scan repeats
  // until a round adds none. It must end, because pairs are not removed and S does not grow here.
  for (bool added = true; added;) {
    added = false;
    for (size_t s = 0; s < b.st.s.size(); s++) {
      if (!b.paired[s] || !b.resolved[s]) continue;
      std::vector<const TextToken *> ur = RefTokens(b.us_tok[s]);
      std::vector<TextToken> er;
      for (const TextToken *k : RefTokens(b.eu_tok[s])) er.push_back(*k);  // the list may grow below
      const uint32_t bank = Bank(b.st.s[s].address);
      for (size_t k = 0; k < ur.size() && k < er.size(); k++) {
        const TextToken &u = *ur[k], &e = er[k];
        // References are matched by position, the first with the first and so on. One that leads
        // to a second entry point is passed over, because the European address would then lie
        // inside a text rather than at its start.
        if (u.code != e.code || u.ref < 0 || u.second) continue;
        if (u.code == 0xCD) {
          added |= PairAt(b, u.ref, e.arg[0] & 0x3FFFFF);
        } else if (u.code == 0xD1) {
          added |= PairAt(b, u.ref, bank | (e.arg[0] & 0xFFFF));
        } else {
          // In the table case u.ref is an index into T. Each entry takes two bytes, so for a
          // European table at 0x9000 entry 3 is read at 0x9006 of the same bank.
          const StructTable &t = b.st.t[(size_t)u.ref];
          const uint32_t table = bank | (e.arg[0] & 0xFFFF);
          for (size_t n = 0; n < t.entries.size() && n < 256; n++) {
            int target = t.entries[n];
            // Skips entries without a text and those that point at a second entry point, for the
            // same reason as above.
            if (target < 0 || (n < t.plus_m.size() && t.plus_m[n])) continue;
            uint64_t at = (uint64_t)table + 2 * n;
            if (at + 2 > b.eu.size) continue;
            added |= PairAt(b, target, Bank(table) | b.eu.image[at] | (uint32_t)b.eu.image[at + 1] << 8);
          }
        }
      }
    }
  }
}

// Pairs the titles still free by scene number instead of by code site. The European title needs
// only one byte before its CA, because it is just read; the US one is later overwritten in place
// and needs more room.
void PairSceneTitles(Builder &b) {
  for (size_t s = 0; s < b.st.s.size(); s++) {
    if (!b.st.s[s].scene_title || b.paired[s] || b.scene[s] < 0) continue;
    uint32_t t = SceneTitle(b.eu, b.st.e_address, b.st.e_count, b.scene[s]);
    if (t && TitleEnds(b.eu, t, 1)) PairAt(b, (int)s, t);
  }
}

int CountCbCf(const TextToken &k) { return k.kind == kTokCode && (k.code == 0xCB || k.code == 0xCF); }

// The EU tokens with the US references, and the US marker's place.
TokenList Adopt(const TokenList &us, const TokenList &eu) {
  // The caller must have checked SameRefCodes first: the loop below takes one US reference for
  // each European one and would run past the end of `ur` otherwise. Taking over the whole token
  // also brings the resolved S or T index along.
  TokenList out = eu;
  std::vector<const TextToken *> ur = RefTokens(us);
  size_t k = 0;
  for (TextToken &t : out.t)
    if (IsRefToken(t)) t = *ur[k++];
  // The marker's place is carried over by counting CB and CF codes. If two of them precede it in
  // the US text, it goes right after the second one in the European text. With none before it, it
  // goes to the front; if the European text has too few, to the end.
  int before = -1;
  for (size_t j = 0, n = 0; j < us.t.size(); j++) {
    if (us.t[j].kind == kTokMarker) {
      before = (int)n;
      break;
    }
    n += CountCbCf(us.t[j]);
  }
  if (before >= 0) {
    size_t at = out.t.size();
    if (before == 0) {
      at = 0;
    } else {
      int n = 0;
      for (size_t j = 0; j < out.t.size(); j++)
        if ((n += CountCbCf(out.t[j])) == before) {
          at = j + 1;
          break;
        }
    }
    TextToken m;
    m.kind = kTokMarker;
    out.t.insert(out.t.begin() + (long)at, m);
  }
  return out;
}

bool SameRefCodes(const TokenList &a, const TokenList &b) {
  std::vector<const TextToken *> x = RefTokens(a), y = RefTokens(b);
  // Texts with more than kMaxRefCodes references are refused even when both sides agree.
  if (x.size() != y.size() || x.size() > (size_t)kMaxRefCodes) return false;
  for (size_t i = 0; i < x.size(); i++)
    if (x[i]->code != y[i]->code) return false;
  return true;
}

// Glyph runs: maximal runs of glyph tokens, markers inside them kept.
std::vector<std::pair<size_t, size_t>> GlyphRuns(const TokenList &l) {
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t j = 0; j < l.t.size();) {
    if (l.t[j].kind != kTokGlyph) {
      j++;
      continue;
    }
    size_t a = j;
    while (j < l.t.size() && l.t[j].kind != kTokCode) j++;
    size_t e = j;
    while (e > a && l.t[e - 1].kind == kTokMarker) e--;  // a trailing marker is not part of the run
    // The range is half open. Tokens glyph, glyph, code, glyph give the runs {0, 2} and {3, 4}.
    runs.push_back({a, e});
  }
  return runs;
}

// Builds a translation from the US tokens by replacing each glyph run with one part of the hand
// text, while codes and references stay as they are. It returns false and leaves `out` untouched
// when there is no text or the number of parts does not fit.
bool HandTokens(const TokenList &us, const char *name, const char *code, TokenList *out) {
  const char *text = QovHandText(name, code);
  if (!text) return false;
  std::vector<std::vector<uint8_t>> parts = QovTextParts(text);
  std::vector<std::pair<size_t, size_t>> runs = GlyphRuns(us);
  if (parts.size() != runs.size()) {
    fprintf(stderr, "[i18n] hand text %s/%s: %d parts for %d runs\n", name, code, (int)parts.size(), (int)runs.size());
    return false;
  }
  TokenList l;
  size_t j = 0;
  for (size_t r = 0; r < runs.size(); r++) {
    for (; j < runs[r].first; j++) l.Push(us.t[j]);
    // The first glyph of the run serves as a template, so the new glyphs keep its other fields and
    // differ only in the code.
    TextToken g = us.t[runs[r].first];
    for (uint8_t c : parts[r]) {
      g.code = c;
      l.Push(g);
    }
    // A marker inside a replaced run has no exact counterpart in the new wording, so it is put
    // after the run's new glyphs.
    for (j = runs[r].first; j < runs[r].second; j++)
      if (us.t[j].kind == kTokMarker) l.Push(us.t[j]);
    j = runs[r].second;
  }
  for (; j < us.t.size(); j++) l.Push(us.t[j]);
  l.sig_len = us.sig_len;
  memcpy(l.sig, us.sig, sizeof l.sig);
  *out = std::move(l);
  return true;
}

void ReportUntranslated(const Builder &b, size_t s, const TokenList &l) {
  int glyphs = 0;
  for (const TextToken &k : l.t) glyphs += k.kind == kTokGlyph;
  // Texts with at most one glyph have nothing worth translating and are not reported.
  if (glyphs <= 1) return;
  std::string shown;
  bool other = false;
  std::vector<uint8_t> run;
  auto flush = [&] {
    if (run.empty()) return;
    if (other && !shown.empty()) shown += "|";
    shown += QovGlyphsToText(run.data(), run.size());
    run.clear();
  };
  for (const TextToken &k : l.t) {
    if (k.kind == kTokGlyph) {
      // Glyphs that resume after a code are set off from the earlier ones by a "|" in the printed
      // text.
      if (run.empty() && !shown.empty()) other = true;
      run.push_back(k.code);
    } else if (k.kind == kTokCode) {
      flush();
      other = true;
    }
  }
  flush();
  if (shown.size() > 1023) shown.resize(1023);
  fprintf(stderr, "[i18n] untranslated %s (%s, %d glyphs): %s\n", b.st.s[s].name.c_str(),
          b.paired[s] ? "structure differs" : "no pair", glyphs, shown.c_str());
}

void Records(Builder &b, PackLayout &lay, int *translated) {
  *translated = 0;
  lay.texts.resize(b.st.s.size());
  for (size_t s = 0; s < b.st.s.size(); s++) {
    const StructText &e = b.st.s[s];
    lay.texts[s] = {e.address, e.second, e.has_second, e.unk16, -1};
  }
  for (const StructTable &t : b.st.t) {
    TablePlace tp;
    tp.address = t.address;
    tp.entries = t.entries;
    tp.plus_m = t.plus_m;
    lay.tables.push_back(tp);
  }
  // Texts without a translation get a record too, with their US tokens. The 16-bit references of a
  // moved text must find their targets in the same page, so the texts of a bank move together.
  for (size_t s = 0; s < b.st.s.size(); s++) {
    if (!b.resolved[s]) continue;
    const StructText &e = b.st.s[s];
    TextRecord r;
    r.s = (int)s;
    // A paired European text comes first, a hand translation second, the US text last. A pair
    // whose references differ from the US ones is not used, since Adopt could not match them.
    if (b.paired[s] && SameRefCodes(b.us_tok[s], b.eu_tok[s])) {
      r.tokens = Adopt(b.us_tok[s], b.eu_tok[s]);
      ++*translated;
    } else if (HandTokens(b.us_tok[s], e.name.c_str(), b.pack->code.c_str(), &r.tokens)) {
      ++*translated;
    } else {
      r.tokens = b.us_tok[s];
      if (Report()) ReportUntranslated(b, s, r.tokens);
    }
    if (e.unk16) {
      if (!r.tokens.t.empty() && r.tokens.t.back().kind == kTokCode && r.tokens.t.back().code == 0xCA)
        r.tokens.t.pop_back();
      // Keeps the four bytes that follow the first CA of the US text, with 0 for any past the end
      // of the image.
      for (uint64_t p = e.address; p < b.us.size && p < (uint64_t)e.address + kRawWindow; p++)
        if (b.us.image[p] == 0xCA) {
          for (int k = 0; k < 4; k++) r.saved[k] = p + 1 + k < b.us.size ? b.us.image[p + 1 + k] : 0;
          break;
        }
    }
    // The index is taken before the push, so it is that of the record about to be added. Texts
    // without a record keep the -1 set above.
    lay.texts[s].record = (int)lay.records.size();
    lay.records.push_back(std::move(r));
  }
}

// Places bank groups into pages 0-14; the highest used page, or -1.
int Place(const Builder &b, PackLayout &lay) {
  // First fit by bank: all enabled records and all tables of one US bank go into the first page
  // with room for the whole group. Splitting a group would break its 16-bit references.
  uint32_t used[kQovPackMaxPages] = {};
  int top = -1;
  // Dialogue calls this again after disabling records, so the places from the previous pass must
  // be cleared first.
  for (TextRecord &r : lay.records) r.placed = false;
  for (TablePlace &t : lay.tables) t.placed = false;
  for (uint32_t bank = 0; bank < 64; bank++) {
    uint64_t size = 0;
    for (TextRecord &r : lay.records) {
      if (!r.enabled || (b.st.s[r.s].address >> 16) != bank) continue;
      // The size stored here fixes the offsets of everything after it, and Dialogue compares it
      // with what Encode really needs.
      r.size = QovTextEncodedSize(r.tokens, b.st.s[r.s].unk16);
      size += r.size;
    }
    for (const TablePlace &t : lay.tables)
      if ((t.address >> 16) == bank) size += 2 * t.entries.size();
    if (!size) continue;
    int page = -1;
    for (int p = 0; p < kQovPackMaxPages && page < 0; p++)
      if (used[p] + size <= kQovPageSize) page = p;
    if (page < 0) break;  // later banks stay unplaced
    for (TextRecord &r : lay.records) {
      if (!r.enabled || (b.st.s[r.s].address >> 16) != bank) continue;
      r.page = page, r.offset = used[page], r.placed = true;
      used[page] += r.size;
    }
    for (TablePlace &t : lay.tables) {
      if ((t.address >> 16) != bank) continue;
      t.page = page, t.offset = used[page], t.placed = true;
      used[page] += 2 * (uint32_t)t.entries.size();
    }
    top = std::max(top, page);
  }
  return top;
}

// The raw length of the US text at `a`, terminator included, as the
// decoder steps over it (dictionary codes are not followed); 0 when it does
// not end within the window.
uint32_t RawLength(const TextRom &r, uint32_t a) {
  uint64_t p = a;
  while (p < r.size && p - a < kRawWindow) {
    uint8_t c = r.image[p];
    if (c <= 0xBF) {
      // A byte below C0 with bit 0x10 set is not accepted as a glyph; 0 then means that the text
      // is left where it is.
      if (c & 0x10) return 0;
      p++;
      continue;
    }
    if (c > 0xDA) return 0;
    // D8 is followed by up to 24 bytes and a closing zero. Reading stops as a failure when the
    // zero is missing.
    if (c == 0xD8) {
      uint64_t q = p + 1;
      while (q < r.size && r.image[q] && q - p <= 24) q++;
      if (q >= r.size || r.image[q] || q - p - 1 > 24) return 0;
      p = q + 1;
      continue;
    }
    // Other codes are stepped over by their argument sizes, so an argument byte that looks like a
    // terminator does not end the text.
    uint64_t next = p + 1 + kTextArgs[c - 0xC0][0] + kTextArgs[c - 0xC0][1];
    if (next > r.size) return 0;
    if (QovTextIsTerminator(c)) return (uint32_t)(next - a);
    p = next;
  }
  return 0;
}

// Overwrites the start of each moved US text with a CD that leads to its new place, so code that
// still loads the old address reaches the new text.
void Redirect(const Builder &b, const PackLayout &lay, LanguagePack &pack) {
  for (const TextRecord &r : lay.records) {
    if (!r.placed) continue;
    const StructText &e = b.st.s[r.s];
    if (e.unk16) continue;
    bool close = false;
    // The patch takes five bytes. If another text starts within them it would be damaged, so this
    // one is not redirected.
    for (const StructText &o : b.st.s) close |= o.address > e.address && o.address - e.address < 5;
    if (close) continue;
    uint32_t len = RawLength(b.us, e.address);
    if (len < 5) continue;
    const uint32_t to = r.offset + 0x8000;
    const uint8_t addr[3] = {(uint8_t)to, (uint8_t)(to >> 8), (uint8_t)(0xA0 + r.page)};
    if (!e.scene_title) {
      // For offset 0x0123 on page 3 the bytes are CD 23 81 A3 CA.
      const uint8_t p[5] = {0xCD, addr[0], addr[1], addr[2], 0xCA};
      AddPatch(pack, e.address, p, 5);
      continue;
    }
    // A title's redirect also carries a CC with a count, so that the raw bytes still add up to the
    // length of the new title. Address bytes below C0 count as glyphs in such a sum and are
    // subtracted: 20 glyphs with the address bytes 23 81 A3 leave 17.
    int n = 0;
    for (const TextToken &k : r.tokens.t) {
      if (k.kind == kTokGlyph) n++;
      if (k.kind == kTokCode && k.code == 0xCC) n += (int)k.arg[0];
    }
    bool bad = false;
    for (uint8_t a : addr) {
      n -= a < 0xC0;
      // In a byte by byte reading these address values would pass for codes; CA, for one, would
      // end the title early. Such a title keeps its US text.
      bad |= a == 0xCA || a == 0xCC || a == 0xD6 || a == 0xD7;
    }
    uint32_t ca = 0;
    bool has_ca = false;
    for (uint32_t k = 0; k < 64 && (uint64_t)e.address + k < b.us.size && !has_ca; k++)
      if (b.us.image[e.address + k] == 0xCA) ca = k, has_ca = true;
    // Seven bytes are written, so the CA of the US title must lie at offset 6 or later.
    if (bad || n < 0 || n > 255 || !has_ca || ca + 1 < 7) continue;
    const uint8_t p[7] = {0xCD, addr[0], addr[1], addr[2], 0xCC, (uint8_t)n, 0xCA};
    AddPatch(pack, e.address, p, 7);
  }
}

// Steps 11-13: placement, writing and the redirects of the dialogue.
void Dialogue(Builder &b) {
  PackLayout lay;
  int translated = 0;
  Records(b, lay, &translated);
  std::vector<uint8_t> scratch(kQovPageSize + 8192);
  int top = -1;
  // Encode runs here without an output buffer, as a trial. A record that fails or differs from its
  // computed size is disabled, which shifts the others, so everything is placed and tried again.
  for (int pass = 1; pass <= kPasses; pass++) {
    top = Place(b, lay);
    int failed = 0;
    for (TextRecord &r : lay.records) {
      if (!r.placed) continue;
      long n = Encode(lay, r, nullptr);
      if (n < 0 || (uint64_t)n != r.size) r.enabled = false, failed++;
    }
    if (!failed) break;
    if (pass == kPasses) {
      // Still failing: no place and no redirect. Texts that reach them by
      // C5 or D1 cannot be written either; settle until nothing fails.
      for (bool again = true; again;) {
        // Dropping one text can make another that refers to it fail, hence the repetition. It ends
        // because each further round must drop at least one record.
        again = false;
        for (TextRecord &r : lay.records) {
          if (!r.placed) continue;
          long n = r.enabled ? Encode(lay, r, nullptr) : -1;
          if (n < 0 || (uint64_t)n != r.size) r.placed = false, r.enabled = false, again = true;
        }
      }
    }
  }
  LanguagePack &pack = *b.pack;
  int need = -1;
  for (const TextRecord &r : lay.records)
    if (r.placed) need = std::max(need, r.page);
  for (const TablePlace &t : lay.tables)
    if (t.placed) need = std::max(need, t.page);
  (void)top;
  while ((int)pack.pages.size() <= need && QovPackNewPage(pack) >= 0) {
  }
  // Writing waits until the placement is final, because encoded references depend on where their
  // targets ended up.
  for (const TextRecord &r : lay.records)
    if (r.placed) Encode(lay, r, pack.pages[r.page].data() + r.offset);
  for (const TablePlace &t : lay.tables) {
    if (!t.placed) continue;
    uint8_t *out = pack.pages[t.page].data() + t.offset;
    for (size_t n = 0; n < t.entries.size(); n++) {
      int s = t.entries[n];
      bool m = n < t.plus_m.size() && t.plus_m[n];
      uint32_t v = 0;
      // An entry without a text is written as 0. With a text at offset 0x0200 of this page and a
      // marker 6 bytes in, the entry is 0x8200, or 0x8206 for the second entry point. A text not
      // placed in this page contributes the low 16 bits of its US address.
      if (s >= 0) {
        const TextEntryPlace &e = lay.texts[s];
        const TextRecord *r = e.record >= 0 ? &lay.records[e.record] : nullptr;
        if (r && r->placed && r->page == t.page)
          v = r->offset + 0x8000 + (m ? QovTextSizeBeforeMarker(r->tokens) : 0);
        else
          v = e.address + (m ? e.second : 0);
      }
      out[2 * n] = (uint8_t)v;
      out[2 * n + 1] = (uint8_t)(v >> 8);
    }
  }
  Redirect(b, lay, pack);
  pack.dialogue_translated = translated;
  pack.dialogue_records = (int)lay.records.size();
}

// Step 16: the sprite texts, through the EU table the `sig` code loads.
void SpriteTexts(const Builder &b, LanguagePack &pack) {
  const TextStructure &st = b.st;
  if (!st.n[0]) return;
  static const uint8_t kSig[9] = {0x08, 0xDA, 0xA2, 0x00, 0x00, 0xE2, 0x20, 0x8B, 0xA9};
  uint32_t table = 0;
  // The bound of 15 covers p[14], the highest byte read. The table's address is put together from
  // operands of the matched code: p[9] = C3, p[13] = 00 and p[14] = 91 give 0x039100.
  for (uint64_t x = 0; x + 15 <= b.eu.size && !table; x++) {
    const uint8_t *p = b.eu.image + x;
    if (memcmp(p, kSig, 9) || p[10] != 0x48 || p[11] != 0xAB || p[12] != 0xBD) continue;
    table = (uint32_t)(p[9] & 0x3F) << 16 | (uint32_t)p[14] << 8 | p[13];
  }
  const uint32_t n2 = st.n[1], n3 = st.n[2];
  // n2 and n3 bound the area of the US image that the new strings may fill.
  if (!table || n3 <= n2 || n3 - n2 > 16383 || n3 > b.us.size) return;
  struct Entry {
    uint8_t glyph;
    uint32_t pos, ptr;
  };
  // An entry is a glyph byte and a 16-bit pointer. A zero glyph ends the list, as do 64 entries or
  // the end of the image.
  auto entries = [](const TextRom &r, uint32_t at) {
    std::vector<Entry> v;
    for (uint64_t p = at; v.size() < 64 && p + 3 <= r.size && r.image[p]; p += 3)
      v.push_back({r.image[p], (uint32_t)p, (uint32_t)(r.image[p + 1] | r.image[p + 2] << 8)});
    return v;
  };
  std::vector<Entry> us = entries(b.us, st.n[0]), eu = entries(b.eu, table);
  std::vector<uint8_t> buf;
  std::vector<std::pair<uint32_t, uint32_t>> copied;  // EU address, offset in buf
  std::vector<std::pair<uint32_t, uint32_t>> repoint;  // US entry position, offset
  for (const Entry &u : us) {
    const Entry *m = nullptr;
    for (const Entry &e : eu)
      if (e.glyph == u.glyph) m = &e;
    if (!m) continue;  // keeps its US string
    uint32_t at = Bank(table) | m->ptr, off = 0;
    bool known = false;
    // Entries that share a string share one copy, which saves room in the limited area.
    for (auto &c : copied)
      if (c.first == at) off = c.second, known = true;
    if (!known) {
      if (copied.size() >= 64) continue;
      uint32_t len = 0;
      for (uint32_t k = 0; k < 512 && (uint64_t)at + k < b.eu.size && !len; k++)
        if (b.eu.image[at + k] == 0xCA) len = k + 1;
      // Gives up on the sprite texts altogether when a string has no CA or the area is full. No
      // patch has been added at this point, so all US strings stay intact.
      if (!len || n2 + buf.size() + len > n3) return;
      off = (uint32_t)buf.size();
      buf.insert(buf.end(), b.eu.image + at, b.eu.image + at + len);
      copied.push_back({at, off});
    }
    // The + 1 steps over the glyph byte to the pointer, the only part of the entry that is
    // rewritten.
    repoint.push_back({u.pos + 1, off});
  }
  if (buf.empty()) return;
  for (auto &r : repoint) {
    uint32_t v = n2 + r.second;
    const uint8_t w[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    AddPatch(pack, r.first, w, 2);
  }
  AddPatch(pack, n2, buf.data(), (uint32_t)buf.size());
  pack.sprite_texts += (int)repoint.size();
}

// Step 17: the short strings loaded by LDA #/STA $0026,Y, moved into the
// free area Z.
void QStrings(const Builder &b, LanguagePack &pack) {
  const TextStructure &st = b.st;
  const uint32_t z1 = st.z[0], z2 = st.z[1];
  if (st.q.empty() || z1 >= z2 || z2 > b.us.size) return;
  // The area counts as free only if every byte in it is FF; a single other byte cancels the whole
  // step.
  for (uint32_t p = z1; p < z2; p++)
    if (b.us.image[p] != 0xFF) return;
  std::vector<uint32_t> qs;
  for (auto &q : st.q)
    if ((uint64_t)q.second + 2 <= b.us.size) qs.push_back(q.second);  // else no pointer there to repoint
  if (qs.empty()) return;
  const uint32_t bank = Bank(qs[0]);
  // Length of a European string including its CA, or 0 if none is found within the limit.
  auto string_len = [&](uint32_t at, uint32_t limit) -> uint32_t {
    for (uint32_t k = 0; k < limit && (uint64_t)at + k < b.eu.size; k++)
      if (b.eu.image[at + k] == 0xCA) return k + 1;
    return 0;
  };
  uint32_t qmin = *std::min_element(qs.begin(), qs.end()), qmax = *std::max_element(qs.begin(), qs.end());
  std::vector<uint32_t> cand;
  // Collects the European loads of the same form near the US positions, in ascending order, as a
  // fallback for strings whose context search fails.
  for (uint64_t x = qmin > 512 ? qmin - 512 : 0; x <= (uint64_t)qmax + 512 && x + 6 <= b.eu.size && cand.size() < 16; x++) {
    const uint8_t *p = b.eu.image + x;
    if (p[0] != 0xA9 || p[3] != 0x99 || p[4] != 0x26 || p[5] != 0x00) continue;
    uint32_t at = bank | p[1] | (uint32_t)p[2] << 8;
    if (string_len(at, 513)) cand.push_back(at);
  }
  std::vector<uint32_t> sorted = qs;
  std::sort(sorted.begin(), sorted.end());
  std::vector<uint8_t> buf;
  int moved = 0;
  for (uint32_t q : qs) {
    uint32_t at = 0;
    uint32_t ep = FindByContext(b.us, b.eu, q, 9, 2, 0);
    if (ep && (uint64_t)ep + 2 <= b.eu.size) {
      // The fallback matches by rank: the third-lowest US position takes the third candidate. That
      // makes sense only when there are as many candidates as strings.
      at = bank | b.eu.image[ep] | (uint32_t)b.eu.image[ep + 1] << 8;
    } else if (cand.size() == qs.size()) {
      at = cand[(size_t)(std::lower_bound(sorted.begin(), sorted.end(), q) - sorted.begin())];
    }
    uint32_t len = at ? string_len(at, 513) : 0;
    // Unlike in SpriteTexts, a string that is not found or does not fit is skipped alone and keeps
    // its US pointer.
    if (!len || z1 + buf.size() + len > z2) continue;
    uint32_t v = z1 + (uint32_t)buf.size();
    buf.insert(buf.end(), b.eu.image + at, b.eu.image + at + len);
    const uint8_t w[2] = {(uint8_t)v, (uint8_t)(v >> 8)};
    AddPatch(pack, q, w, 2);
    moved++;
  }
  if (buf.empty()) return;
  AddPatch(pack, z1, buf.data(), (uint32_t)buf.size());
  pack.sprite_texts += moved;
}

}  // namespace

// Returns a new pack that the caller owns and releases with QovTextFreePack, or nullptr after
// printing the reason. Every check that can fail comes before the pack is allocated, so no error
// path has to free it.
LanguagePack *QovTextBuildPack(const uint8_t *us_img, uint64_t us_size, const uint8_t *eu_img, uint64_t eu_size,
                               const char *structure_path) {
  const char *code = QovTextRomLanguage(eu_img, eu_size);
  if (!code) {
    Fail("not an Quillane of Velk ROM");
    return nullptr;
  }
  TextStructure st;
  std::string why;
  TextRom us, eu;
  if (!LoadStructure(&st, structure_path, &why)) {
    Fail("i18n/structure.txt: " + why);
    return nullptr;
  }
  if (!RomInit(&us, us_img, us_size)) {
    Fail("no text engine in the USA ROM");
    return nullptr;
  }
  if (!RomInit(&eu, eu_img, eu_size)) {
    Fail("no text engine in the European ROM");
    return nullptr;
  }
  Builder b;
  b.st = std::move(st);
  b.us = us;
  b.eu = eu;
  LanguagePack *pack = b.pack = new LanguagePack();
  pack->code = code;
  pack->name = QovLanguageName(code);
  // The order of the steps matters from here on. Titles extend S first, then the texts are
  // decoded, and only then are the pairing vectors sized.
  AddSceneTitles(b);
  DecodeUs(b);
  b.paired.assign(b.st.s.size(), 0);
  b.eu_tok.assign(b.st.s.size(), TokenList());
  UsSites(b);
  EuSites(b);
  // Sites give the first pairs, references extend them, and scene numbers fill in titles still
  // missing. An earlier step's pair is kept by the later ones.
  Align(b);
  ReferencePairs(b);
  PairSceneTitles(b);
  // Place numbers its pages from 0 and takes them to be empty, so the dialogue must claim its
  // pages before AddFonts opens more.
  Dialogue(b);
  AddFonts(b.st, us, eu, *pack);
  AddAscii(b.st, us, eu, *pack);
  SpriteTexts(b, *pack);
  QStrings(b, *pack);
  return pack;
}

// A null pack is fine, since delete ignores it.
void QovTextFreePack(LanguagePack *pack) { delete pack; }
