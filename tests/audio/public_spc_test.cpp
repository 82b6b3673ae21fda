// Public SPC700 test ROMs (instruction tests that report PASS/FAIL rows on
// screen) and audio demos, read from the shared test ROM folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "machine/audio_lock.h"
#include "runtime/common_rtl_audio.h"
#include "tests/audio/rom_rig.h"
#include "tests/audio/tone_analysis.h"

namespace {

std::string shared(const std::string &rel) { return std::string(ZORVANE_SHARED_TESTROMS) + "/" + rel; }
bool exists(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// BG1's 32x32 map as text. The font's glyph tiles are found from the word
// "Test" in the title row, so no assumption about the font's first tile.
std::vector<std::string> screen_text(const Ppu *ppu, int *offset_out) {
  uint16_t base = (uint16_t)((ppu->bgsc[0] & 0xFC) << 8);
  std::vector<std::string> rows;
  int off = -1;
  for (int r = 0; r < 32 && off < 0; r++)
    for (int c = 0; c + 3 < 32; c++) {
      const uint16_t *m = &ppu->vram[(uint16_t)(base + r * 32 + c) & 0x7FFF];
      int t0 = m[0] & 0x3FF, t1 = m[1] & 0x3FF, t2 = m[2] & 0x3FF, t3 = m[3] & 0x3FF;
      if (t1 - t0 == 'e' - 'T' && t2 - t0 == 's' - 'T' && t3 - t0 == 't' - 'T') {
        off = 'T' - t0;
        break;
      }
    }
  if (offset_out) *offset_out = off;
  for (int r = 0; r < 28; r++) {
    std::string s;
    for (int c = 0; c < 32; c++) {
      int t = ppu->vram[(uint16_t)(base + r * 32 + c) & 0x7FFF] & 0x3FF;
      int ch = off < 0 ? '?' : t + off;
      s.push_back(ch >= 0x20 && ch < 0x7F ? (char)ch : ' ');
    }
    rows.push_back(s);
  }
  return rows;
}

int count(const std::vector<std::string> &rows, const char *word) {
  int n = 0;
  for (auto &r : rows)
    for (size_t p = r.find(word); p != std::string::npos; p = r.find(word, p + 1)) n++;
  return n;
}

// Final screen of each ROM as its author's screenshot shows it: the last
// group's opcode and its two result rows (blanks collapsed).
struct PublicCase {
  const char *name;
  const char *opcode;
  const char *row1, *row2;
};
const PublicCase kPublic[] = {
    {"ADC", "(Opcode: $7A)", "$0000 00111 PASS", "$FFFE 11100 PASS"},
    {"AND", "(Opcode: $6A)", "$00 00010 PASS", "$FF 10001 PASS"},
    {"DEC", "(Opcode: $1A)", "$0000 00010 PASS", "$8000 10000 PASS"},
    {"EOR", "(Opcode: $8A)", "$00 00011 PASS", "$FF 10000 PASS"},
    {"INC", "(Opcode: $3A)", "$0000 00010 PASS", "$8000 10000 PASS"},
    {"ORA", "(Opcode: $2A)", "$00 00010 PASS", "$FF 10001 PASS"},
    {"SBC", "(Opcode: $9A)", "$0000 00111 PASS", "$FFFF 11100 PASS"},
};
void PrintTo(const PublicCase &c, std::ostream *os) { *os << c.name; }

std::string squeeze(const std::string &s) {
  std::string o;
  for (char c : s) {
    if (c == ' ' && (o.empty() || o.back() == ' ')) continue;
    o.push_back(c);
  }
  while (!o.empty() && o.back() == ' ') o.pop_back();
  if (!o.empty() && o[0] == ' ') o.erase(0, 1);
  return o;
}

bool has_row(const std::vector<std::string> &rows, const char *want) {
  for (auto &r : rows)
    if (squeeze(r) == want) return true;
  return false;
}

class PublicSpcCpu : public ::testing::TestWithParam<PublicCase> {};

TEST_P(PublicSpcCpu, AllGroupsPassUpToTheFinalScreen) {
  const PublicCase &c = GetParam();
  std::string name = c.name;
  std::string path = shared("CPUTest/SPC700/" + name + "/SPC700" + name + ".sfc");
  if (!exists(path)) GTEST_SKIP() << "public test ROM not found: " << path;
  RomRig r;
  ASSERT_TRUE(r.load_file(path));
  // The ROM stops at the first FAIL; every screen on the way is watched.
  int fails = 0, offset = -1;
  bool final_seen = false;
  std::vector<std::string> last;
  for (int f = 0; f < 30000 && !final_seen && !fails; f++) {
    ASSERT_TRUE(r.run_frames(1)) << "CPU stopped";
    if (f % 8) continue;
    auto rows = screen_text(r.snes->ppu, &offset);
    if (offset < 0) continue;
    last = rows;
    fails += count(rows, "FAIL");
    bool on_final = false;
    for (auto &row : rows) on_final |= row.find(c.opcode) != std::string::npos;
    final_seen = on_final && has_row(rows, c.row1) && has_row(rows, c.row2);
  }
  std::string dump;
  for (auto &row : last) dump += row + "\n";
  EXPECT_GE(offset, 0) << "no text found on screen";
  EXPECT_EQ(fails, 0) << dump;
  EXPECT_TRUE(final_seen) << dump;
}

INSTANTIATE_TEST_SUITE_P(Shared, PublicSpcCpu, ::testing::ValuesIn(kPublic),
                         [](const ::testing::TestParamInfo<PublicCase> &i) { return std::string(i.param.name); });

}  // namespace
