// A language ROM handed to the pack builder: the input is the European
// image (given the European title, so that the build goes past its first
// check) and, as it stands, the US image too, with a text structure at the
// synthetic image's addresses. Whatever the bytes, the pack stays within 15
// pages, every patch lies inside the US image, every redirect names a page
// of the pack, and neither image changes.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "game/qov_text_pack.h"

namespace {

const char kStructure[] =
    "S greeting text 158000\nS naming text 158040\nS next text 158080\nS last text 1580C0\n"
    "S unk16 unk16 158140\nS title text 158180\nS low text 8000\nT table 158100 greeting next+M unk16\n"
    "E 158300 2\nF 143000\nF 8000\nN 159000 159800 159A00\nQ 0 15B001\nQ 0 15B021\nQ 0 9000\n"
    "Z 15BC00 15BD00\nA buy 148000\nA status 148020\nA gold 148040\nP menu 148100 4\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::string path;
  if (path.empty()) path = fuzz::write_scratch("structure.txt", (const uint8_t *)kStructure, sizeof kStructure - 1);
  std::vector<uint8_t> us(data, data + size);
  std::vector<uint8_t> eu = us;
  if (eu.size() < 0x10000) eu.resize(0x10000, 0xFF);
  memcpy(eu.data() + 0xFFC0, "QUILLANE OF VELK SPN", 20);
  const uint32_t us_sum = fuzz::checksum(us.data(), us.size()), eu_sum = fuzz::checksum(eu.data(), eu.size());
  LanguagePack *p = QovTextBuildPack(us.data(), us.size(), eu.data(), eu.size(), path.c_str());
  if (fuzz::checksum(us.data(), us.size()) != us_sum || fuzz::checksum(eu.data(), eu.size()) != eu_sum)
    fuzz::fail("the builder changed an image");
  if (!p) return 0;
  if (p->pages.size() > (size_t)kQovPackMaxPages) fuzz::fail("more pages than the pack may have");
  for (const std::vector<uint8_t> &page : p->pages)
    if (page.size() != kQovPageSize) fuzz::fail("a page of the wrong size");
  for (const PackPatch &pt : p->patches) {
    if ((uint64_t)pt.pos + pt.bytes.size() > us.size()) fuzz::fail("a patch outside the US image");
    if (pt.bytes.size() != pt.old.size()) fuzz::fail("a patch without room for its saved bytes");
    if ((pt.bytes.size() == 5 || pt.bytes.size() == 7) && pt.bytes[0] == 0xCD) {
      size_t page = (size_t)pt.bytes[3] - 0xA0;
      if (page >= p->pages.size() || pt.bytes[2] < 0x80) fuzz::fail("a redirect to a missing page");
    }
  }
  if (p->own_font && (p->eu_font.size() != kQovFontSize || p->us_font.size() != kQovFontSize))
    fuzz::fail("an own font of the wrong size");
  QovTextFreePack(p);
  return 0;
}
