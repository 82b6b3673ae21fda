// A language ROM as the text codecs read it: the engine searches, then the
// dialogue and menu decoders and the LZ expander at spread positions. A
// decoded text must end in a terminator and encode to its counted size; a
// stream that expands must lie inside the image. The menu translation then
// pairs the image with itself: every redirect must point into a page.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "game/qov_text_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> img(data, data + size);  // exact size: overruns show
  TextRom r;
  RomInit(&r, img.data(), img.size());
  MenuRom m;
  AsciiInit(&m, r);
  static std::vector<uint8_t> out(65536), enc(65536);
  PackLayout none;
  for (int k = 0; k < 17; k++) {
    uint32_t p = (uint32_t)(size / 16 * (size_t)k);
    TokenList l;
    if (Decode(r, p, &l, 0, 0)) {
      if (l.t.empty() || !QovTextIsTerminator(l.t.back().code)) fuzz::fail("a decoded text has no terminator");
      TextRecord rec;
      rec.tokens = l;
      uint32_t want = QovTextEncodedSize(l, false);
      long n = Encode(none, rec, nullptr);
      if (n >= 0 && (uint32_t)n != want) fuzz::fail("counted and encoded sizes differ");
      if (want <= enc.size() && n >= 0 && Encode(none, rec, enc.data()) != n) fuzz::fail("encoding differs");
    }
    l.Clear();
    if (AsciiDecode(m, p, &l, 0)) {
      uint32_t want = QovMenuEncodedSize(l);
      if (want <= enc.size() && QovMenuEncode(l, enc.data()) != want) fuzz::fail("menu sizes differ");
    }
    size_t consumed = 0;
    size_t n = BrannocExpand(img.data(), img.size(), p, out.data(), out.size(), &consumed);
    if (n && p + consumed > size) fuzz::fail("a stream was read past the image");
  }
  std::vector<TextSite> sites;
  if (QovTextSites(img.data(), img.size(), sites, {0, 1, 63}) > 16384) fuzz::fail("more sites than the limit");
  for (const TextSite &t : sites)
    if (t.pos < 16 || (uint64_t)t.pos + 18 > size) fuzz::fail("a site outside the scanned range");
  for (int k = 0; k < 4; k++) {
    uint32_t title = SceneTitle(r, (uint32_t)(size / 5), 4, k);
    if (title && (title >= size || img[title - 1] != 0xFF)) fuzz::fail("a scene title not after an $FF");
    uint32_t p = (uint32_t)(size / 4 * (size_t)k);
    uint32_t q = FindByContext(r, r, p, 6, 3, 5);
    if (p >= 6 && (uint64_t)p + 8 <= size && q != p) fuzz::fail("a position not found again in its own image");
  }
  TextStructure st;
  for (int k = 1; k < 8; k++) st.a.push_back((uint32_t)(size / 8 * (size_t)k));
  LanguagePack pack;
  AddAscii(st, r, r, pack);
  if (pack.pages.size() > (size_t)kQovPackMaxPages) fuzz::fail("more pages than the pack may have");
  for (const PackPatch &p : pack.patches) {
    if (p.bytes.size() != 5 || p.pos >= size) fuzz::fail("a menu redirect outside the image");
    else if ((size_t)(p.bytes[3] - 0xA0) >= pack.pages.size()) fuzz::fail("a menu redirect to a missing page");
  }
  return 0;
}
