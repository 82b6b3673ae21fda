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

bool Fail(const char *why) {
  fprintf(stderr, "[i18n] cannot build a pack (%s)\n", why);
  return false;
}

uint32_t Read24(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16; }

// Moves the European fonts into a page of their own and points the US
// font pointers at them. The first font must be the 8 KiB BG3 font of both
// images; it becomes the pack's own font.
void AddFonts(const TextStructure &st, const TextRom &us, const TextRom &eu, LanguagePack &pack) {
  std::vector<uint8_t> buf(65536);
  int page = -1;
  uint32_t used = 0;
  for (size_t k = 0; k < st.f.size(); k++) {
    uint32_t p = st.f[k];
    uint32_t ep = FindByContext(us, eu, p, 6, 3, 5);
    size_t consumed = 0, got = 0;
    uint32_t from = 0;
    if (ep && (uint64_t)ep + 3 <= eu.size) {
      from = Read24(eu.image + ep) & 0x3FFFFF;
      got = BrannocExpand(eu.image, eu.size, from, buf.data(), buf.size(), &consumed);
    }
    if (!got || consumed > 32768) {
      fprintf(stderr, "[i18n] European font %d not found; keeping the USA one\n", (int)k);
      continue;
    }
    if (k == 0) {
      if (got != kQovFontSize) continue;
      std::vector<uint8_t> usf(65536);
      size_t uc = 0;
      uint32_t uptr = Read24(us.image + p) & 0x3FFFFF;
      if (BrannocExpand(us.image, us.size, uptr, usf.data(), usf.size(), &uc) != kQovFontSize) continue;
      pack.us_font.assign(usf.begin(), usf.begin() + kQovFontSize);
      pack.eu_font.assign(buf.begin(), buf.begin() + kQovFontSize);
      pack.own_font = true;
    }
    if (page < 0 || used + consumed > kQovPageSize) {
      page = QovPackNewPage(pack);
      if (page < 0) return;  // no page left: the other fonts stay the US ones
      used = 0;
    }
    memcpy(pack.pages[page].data() + used, eu.image + from, consumed);
    uint32_t to = used + 0x8000;
    const uint8_t ptr[3] = {(uint8_t)to, (uint8_t)(to >> 8), (uint8_t)(0xA0 + page)};
    AddPatch(pack, p, ptr, 3);
    used += (uint32_t)consumed;
  }
}

}  // namespace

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
  if (!LoadStructure(&st, structure_path, &why) || !RomInit(&us, us_img, us_size) || !RomInit(&eu, eu_img, eu_size)) {
    Fail("structure or text engine not found");
    return nullptr;
  }
  LanguagePack *pack = new LanguagePack();
  pack->code = code;
  pack->name = QovLanguageName(code);
  AddFonts(st, us, eu, *pack);
  AddAscii(st, us, eu, *pack);
  return pack;
}

void QovTextFreePack(LanguagePack *pack) { delete pack; }
