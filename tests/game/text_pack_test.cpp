// The pack builder on the synthetic image pair: what it translates, the
// pages and patches it writes, and the texts the patched US image then
// reads; faulty structure files and images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "game/qov_text_pack.h"
#include "tests/support/test_support.h"
#include "tools/qov_synth/qov_image.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes Program() { return test_read_file(ZORVANE_TEST_ROM_DIR "/qov_synth_prog.sfc"); }

Bytes Image(int language) {
  qovsynth::Options o = qovsynth::DefaultOptions();
  o.language = language;
  return qovsynth::BuildImage(Program(), o);
}

bool Has(const std::string &out, const std::string &s) { return out.find(s) != std::string::npos; }

struct Pair : ::testing::Test {
  fs::path dir = test_temp_dir("qov_pack");
  Bytes us = Image(0), eu = Image(1);
  qovsynth::TextData ut = qovsynth::DefaultText(0), et = qovsynth::DefaultText(1);
  std::string structure = qovsynth::StructureFile(ut);
  std::string out;  // what the build printed
  void TearDown() override {
    test_remove_tree(dir.string());
    unsetenv("QOV_I18N_REPORT");
  }
  LanguagePack *Build(const std::string &text) {
    std::ofstream((dir / "structure.txt").string(), std::ios::binary) << text;
    testing::internal::CaptureStderr();
    LanguagePack *p = QovTextBuildPack(us.data(), us.size(), eu.data(), eu.size(), (dir / "structure.txt").c_str());
    out = testing::internal::GetCapturedStderr();
    return p;
  }
  LanguagePack *Build() { return Build(structure); }
  const qovsynth::Planted &Text(const qovsynth::TextData &t, const std::string &name) {
    for (const auto &p : t.dialogue)
      if (p.name == name) return p;
    ADD_FAILURE() << name;
    return t.dialogue[0];
  }
  // The US image with the pack's patches, read as the game reads it: CD
  // into the pack's pages (banks $A0+), D1 within the bank.
  Bytes Patched(const LanguagePack &p) {
    Bytes img = us;
    for (const PackPatch &pt : p.patches) {
      EXPECT_LE(pt.pos + pt.bytes.size(), img.size());
      memcpy(img.data() + pt.pos, pt.bytes.data(), pt.bytes.size());
    }
    return img;
  }
  // The glyphs and codes the game reads from the text at a US address,
  // following CD into the pages and D1 within the bank.
  std::vector<uint8_t> Read(const LanguagePack &p, const Bytes &img, uint32_t addr) {
    std::vector<uint8_t> seen;
    uint32_t bank = addr >> 16, at = addr & 0xFFFF;
    for (int steps = 0; steps < 4096; steps++) {
      const uint8_t *src;
      if (bank >= 0xA0 && bank < 0xA0 + p.pages.size() && at >= 0x8000) {
        src = p.pages[bank - 0xA0].data() + (at - 0x8000);
      } else {
        uint32_t off = (bank & 0x3F) << 16 | at;
        if (off >= img.size()) break;
        src = img.data() + off;
      }
      uint8_t c = src[0];
      if (c == 0xCD) {
        bank = src[3], at = src[1] | src[2] << 8;
        continue;
      }
      if (c == 0xD1) {
        at = src[1] | src[2] << 8;
        continue;
      }
      if (c == 0xCA || c == 0xC0) break;
      seen.push_back(c);
      if (c >= 0xC0) {
        // skip the arguments as the game does
        static const uint8_t args[27] = {0, 2, 1, 1, 0, 4, 4, 2, 0, 1, 0, 0, 1, 3, 0, 0, 0, 2, 1, 0, 3, 1, 1, 1, 0, 1, 1};
        if (c == 0xD8) {
          int n = 1;
          while (src[n]) n++;
          at += (uint32_t)n + 1;
          continue;
        }
        at += 1u + args[c - 0xC0];
        continue;
      }
      at++;
    }
    return seen;
  }
  static std::vector<uint8_t> GlyphsOnly(const std::vector<uint8_t> &v) {
    std::vector<uint8_t> g;
    for (uint8_t c : v)
      if (c < 0xC0) g.push_back(c);
    return g;
  }
};

TEST_F(Pair, SyntheticPairGivesTheExpectedCounters) {
  LanguagePack *p = Build();
  ASSERT_NE(p, nullptr) << out;
  EXPECT_EQ(p->code, "es");
  EXPECT_EQ(p->name, "Español");
  // Six S texts and the scene title the scene table adds; every one is
  // paired (sites, references, the EU scene table).
  EXPECT_EQ(p->dialogue_records, 7) << out;
  EXPECT_EQ(p->dialogue_translated, 7) << out;
  EXPECT_EQ(p->menu_translated, 3);
  EXPECT_EQ(p->menu_total, 3);
  // Two sprite strings (glyph $42 has no European one) and two Q strings.
  EXPECT_EQ(p->sprite_texts, 4);
  EXPECT_TRUE(p->own_font);
  // Dialogue, fonts and menus each on a page of their own.
  EXPECT_EQ(p->pages.size(), 3u);
  EXPECT_FALSE(Has(out, "cannot build")) << out;
  QovTextFreePack(p);
}

TEST_F(Pair, PatchedUsTextsReadTheEuropeanWords) {
  LanguagePack *p = Build();
  ASSERT_NE(p, nullptr) << out;
  Bytes img = Patched(*p);
  for (const char *name : {"naming", "next", "last", "title"}) {
    std::vector<uint8_t> got = GlyphsOnly(Read(*p, img, qovsynth::HiRom(Text(ut, name).at)));
    // The European text read in the European image itself.
    std::vector<uint8_t> e = GlyphsOnly(Read(LanguagePack(), eu, qovsynth::HiRom(Text(et, name).at)));
    EXPECT_EQ(got, e) << name << ": " << QovGlyphsToText(got.data(), got.size());
    EXPECT_NE(got, GlyphsOnly(Read(LanguagePack(), us, qovsynth::HiRom(Text(ut, name).at)))) << name;
  }
  QovTextFreePack(p);
}

TEST_F(Pair, RedirectsAreFiveBytesAndTitlesSeven) {
  LanguagePack *p = Build();
  ASSERT_NE(p, nullptr);
  int five = 0, seven = 0;
  for (const PackPatch &pt : p->patches) {
    if (pt.bytes.size() == 5 && pt.bytes[0] == 0xCD) {
      EXPECT_EQ(pt.bytes[4], 0xCA);
      EXPECT_GE(pt.bytes[3], 0xA0);
      five++;
    }
    if (pt.bytes.size() == 7 && pt.bytes[0] == 0xCD) {
      EXPECT_EQ(pt.bytes[4], 0xCC);
      EXPECT_EQ(pt.bytes[6], 0xCA);
      seven++;
    }
  }
  // greeting, naming, next, last and the title of an S line; the title the
  // scene table added takes seven; unk16 keeps its place.
  EXPECT_EQ(five, 5);
  EXPECT_EQ(seven, 1);
  for (const PackPatch &pt : p->patches) EXPECT_NE(pt.pos, Text(ut, "unk16").at);
  QovTextFreePack(p);
}

TEST_F(Pair, SpriteTextsAndShortStrings) {
  LanguagePack *p = Build();
  ASSERT_NE(p, nullptr);
  Bytes img = Patched(*p);
  // Entries $40 and $41 point into the free area and read the EU words;
  // $42 keeps its US string.
  for (int k = 0; k < 3; k++) {
    uint32_t e = qovsynth::kSpriteTable + 3 * (uint32_t)k;
    uint32_t ptr = img[e + 1] | img[e + 2] << 8;
    uint32_t at = (e & 0xFF0000) | ptr;
    if (k == 2) {
      EXPECT_EQ(at, ut.sprite_strings[2].at);
      continue;
    }
    EXPECT_GE(at, qovsynth::kSpriteFree);
    EXPECT_LT(at, qovsynth::kSpriteFreeEnd);
    EXPECT_TRUE(std::equal(et.sprite_strings[k].bytes.begin(), et.sprite_strings[k].bytes.end(), img.begin() + at));
  }
  for (size_t k = 0; k < ut.q_sites.size(); k++) {
    uint32_t op = ut.q_sites[k] + 1;
    uint32_t at = (op & 0xFF0000) | img[op] | img[op + 1] << 8;
    EXPECT_GE(at, qovsynth::kQFree);
    EXPECT_TRUE(std::equal(et.q_strings[k].bytes.begin(), et.q_strings[k].bytes.end(), img.begin() + at)) << k;
  }
  QovTextFreePack(p);
}

// A Q position with no two bytes of the US image under it gets no patch and
// is not counted; the other Q string still moves.
TEST_F(Pair, QPositionOutsideTheUsImageIsSkipped) {
  for (uint32_t outside : {(uint32_t)us.size() - 1, (uint32_t)us.size(), 0xFFFFFFFFu}) {
    std::string text = structure;
    size_t at = text.find("\nQ 0 ") + 1;
    ASSERT_NE(at, std::string::npos + 1);
    char line[32];
    snprintf(line, sizeof line, "Q 0 %X", outside);
    text.replace(at, text.find('\n', at) - at, line);
    LanguagePack *p = Build(text);
    ASSERT_NE(p, nullptr) << out;
    EXPECT_EQ(p->sprite_texts, 3) << std::hex << outside;
    for (const PackPatch &pt : p->patches) EXPECT_LE(pt.pos + pt.bytes.size(), us.size()) << std::hex << pt.pos;
    uint32_t op = ut.q_sites[1] + 1;
    Bytes img = Patched(*p);
    EXPECT_GE((op & 0xFF0000) | img[op] | img[op + 1] << 8, qovsynth::kQFree);
    QovTextFreePack(p);
  }
}

// The sprite-text step moves all of the table's strings or none: a free area
// over 16383 bytes, or a European string without its CA, leaves every entry
// on its US string (the two Q strings still move).
struct SpriteCase {
  const char *name;
  std::function<void(Pair &, std::string &)> edit;
  int sprite_texts;
};

void PrintTo(const SpriteCase &c, std::ostream *os) { *os << c.name; }

struct SpriteStep : Pair, ::testing::WithParamInterface<SpriteCase> {};

std::string WithNLine(std::string text, uint32_t end) {
  size_t at = text.find("\nN ") + 1;
  char line[48];
  snprintf(line, sizeof line, "N %X %X %X", qovsynth::kSpriteTable, qovsynth::kSpriteFree, end);
  return text.replace(at, text.find('\n', at) - at, line);
}

TEST_P(SpriteStep, MovesAllOrNone) {
  std::string text = structure;
  GetParam().edit(*this, text);
  LanguagePack *p = Build(text);
  ASSERT_NE(p, nullptr) << out;
  EXPECT_EQ(p->sprite_texts, GetParam().sprite_texts);
  bool table_patched = false;
  for (const PackPatch &pt : p->patches)
    table_patched |= pt.pos >= qovsynth::kSpriteTable && pt.pos < qovsynth::kSpriteTable + 9;
  EXPECT_EQ(table_patched, GetParam().sprite_texts == 4);
  QovTextFreePack(p);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpriteStep,
    ::testing::Values(
        SpriteCase{"FreeAreaOf16383Bytes", [](Pair &, std::string &s) { s = WithNLine(s, qovsynth::kSpriteFree + 16383); },
                   4},
        SpriteCase{"FreeAreaOver16383Bytes",
                   [](Pair &, std::string &s) { s = WithNLine(s, qovsynth::kSpriteFree + 16384); }, 2},
        SpriteCase{"StringWithoutCa",
                   [](Pair &p, std::string &) {
                     // No CA within the 512 bytes from the first string on.
                     for (uint32_t k = 0; k < 512; k++)
                       if (p.eu[p.et.sprite_strings[0].at + k] == 0xCA) p.eu[p.et.sprite_strings[0].at + k] = 0x41;
                   },
                   2}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(Pair, FontPageHoldsTheEuropeanStream) {
  LanguagePack *p = Build();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->eu_font, et.font);
  EXPECT_EQ(p->us_font, ut.font);
  Bytes img = Patched(*p);
  uint32_t ptr = img[qovsynth::kFontPointer] | img[qovsynth::kFontPointer + 1] << 8 | img[qovsynth::kFontPointer + 2] << 16;
  ASSERT_GE(ptr >> 16, 0xA0u);
  const Bytes &page = p->pages[(ptr >> 16) - 0xA0];
  EXPECT_TRUE(std::equal(et.font_stream.begin(), et.font_stream.end(), page.begin() + (ptr & 0x7FFF)));
  QovTextFreePack(p);
}

TEST_F(Pair, ImagesAreNotChanged) {
  Bytes u0 = us, e0 = eu;
  LanguagePack *p = Build();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(us, u0);
  EXPECT_EQ(eu, e0);
  QovTextFreePack(p);
}

// The S lines of one text and its site: kept while the site names one text.
TEST_F(Pair, SiteNamingTwoTextsIsDropped) {
  const uint32_t greeting = Text(ut, "greeting").at, naming = Text(ut, "naming").at;
  auto translated = [&](const char *fmt, uint32_t a, uint32_t b) {
    char text[96];
    snprintf(text, sizeof text, fmt, a, b);
    LanguagePack *p = Build(text);
    EXPECT_NE(p, nullptr) << text;
    int n = p ? p->dialogue_translated : -1;
    QovTextFreePack(p);
    return n;
  };
  EXPECT_EQ(translated("S greeting text %X\n", greeting, 0), 1);
  EXPECT_EQ(translated("S greeting text %X\nS again text %X\n", greeting, greeting), 0);
  // An LDY site whose low 16 bits also name a text in another bank.
  EXPECT_EQ(translated("S naming text %X\n", naming, 0), 1);
  EXPECT_EQ(translated("S naming text %X\nS other text %X\n", naming, (naming & 0xFFFF) | 0x130000), 0);
}

TEST_F(Pair, NeighbourFourBytesAboveBlocksTheRedirect) {
  const uint32_t next = Text(ut, "next").at;
  char line[64];
  snprintf(line, sizeof line, "S near text %X\n", next + 4);
  LanguagePack *p = Build(structure + line);
  ASSERT_NE(p, nullptr);
  for (const PackPatch &pt : p->patches) {
    EXPECT_NE(pt.pos, next);
    EXPECT_NE(pt.pos, next + 4);  // its own text is 4 bytes long
  }
  Bytes img = Patched(*p);
  std::vector<uint8_t> got = GlyphsOnly(Read(*p, img, qovsynth::HiRom(next)));
  EXPECT_EQ(QovGlyphsToText(got.data(), got.size()).substr(0, 5), "Go on");
  QovTextFreePack(p);
}

// Texts of 4090 glyphs fill page 0 from bank $13, so bank $15 goes to page
// 1 while the pointer table names big1 on page 0: "last" (C5) fails the
// first pass, "next" (D1 to it) the second; both keep their US text and get
// no redirect, and the table writes the far text's US address.
TEST_F(Pair, FailingRecordsDropOutPassByPass) {
  std::string text = structure;
  for (int k = 0; k < 8; k++) {
    uint32_t at = 0x130000 + 0x1000 * (uint32_t)k;
    memset(us.data() + at, 0xAC, 4090);
    us[at + 4090] = 0xCA;
    char line[64];
    snprintf(line, sizeof line, "S big%d text %X\n", k, at);
    text += line;
  }
  size_t t = text.find("T table");
  text.insert(text.find('\n', t), " big1");
  LanguagePack *p = Build(text);
  ASSERT_NE(p, nullptr) << out;
  EXPECT_EQ(p->dialogue_records, 7 + 8);
  const uint32_t next = Text(ut, "next").at, last = Text(ut, "last").at, naming = Text(ut, "naming").at;
  bool naming_moved = false;
  for (const PackPatch &pt : p->patches) {
    EXPECT_NE(pt.pos, next);
    EXPECT_NE(pt.pos, last);
    naming_moved |= pt.pos == naming;
  }
  EXPECT_TRUE(naming_moved);
  Bytes img = Patched(*p);
  // naming now reads Spanish and continues into the US "next" and "last".
  std::vector<uint8_t> got = GlyphsOnly(Read(*p, img, qovsynth::HiRom(naming)));
  std::string shown = QovGlyphsToText(got.data(), got.size());
  EXPECT_NE(shown.find("Nombre"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Go onThe end"), std::string::npos) << shown;
  // The table on page 1 after the bank's texts: greeting's place there,
  // next's US address (next has no place), unk16's place, big1's US address.
  ASSERT_EQ(p->pages.size(), 4u);  // dialogue 0-1, fonts, menus
  uint16_t greeting_to = 0;
  for (const PackPatch &pt : p->patches)
    if (pt.pos == Text(ut, "greeting").at) {
      EXPECT_EQ(pt.bytes[3], 0xA1);
      greeting_to = (uint16_t)(pt.bytes[1] | pt.bytes[2] << 8);
    }
  ASSERT_NE(greeting_to, 0);
  const Bytes &page1 = p->pages[1];
  int tables = 0;
  for (size_t o = 0; o + 8 <= page1.size(); o += 1) {
    auto w = [&](int k) { return (uint16_t)(page1[o + 2 * k] | page1[o + 2 * k + 1] << 8); };
    if (w(0) == greeting_to && w(1) == (next & 0xFFFF) && (w(2) & 0x8000) && w(3) == 0x1000) tables++;
  }
  EXPECT_EQ(tables, 1);
  QovTextFreePack(p);
}

TEST_F(Pair, HalfSizeFirstFontMovesNoFontSilently) {
  // The EU stream claims 4096 bytes.
  uint32_t ptr = qovsynth::kFontStream + et.shift * 0;
  eu[ptr] = 0x00, eu[ptr + 1] = 0x10;
  LanguagePack *p = Build();
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(p->own_font);
  EXPECT_FALSE(Has(out, "font")) << out;
  for (const PackPatch &pt : p->patches) EXPECT_NE(pt.pos, qovsynth::kFontPointer);
  QovTextFreePack(p);
}

TEST_F(Pair, FontCutShortKeepsTheUsFontWithItsMessage) {
  // The EU pointer names a stream that runs past the image's end.
  uint32_t at = (uint32_t)eu.size() - 3;
  eu[at] = 0x00, eu[at + 1] = 0x20, eu[at + 2] = 0xFF;
  uint32_t cpu = 0xC00000 | at;
  eu[qovsynth::kFontPointer] = (uint8_t)cpu, eu[qovsynth::kFontPointer + 1] = (uint8_t)(cpu >> 8);
  eu[qovsynth::kFontPointer + 2] = (uint8_t)(cpu >> 16);
  LanguagePack *p = Build();
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(p->own_font);
  EXPECT_TRUE(Has(out, "[i18n] European font 0 not found; keeping the USA one\n")) << out;
  QovTextFreePack(p);
}

// Dialogue that fills all 15 pages leaves none for the font: the pack keeps
// the US font (no claim, no pointer patch) and the fonts step says nothing.
TEST_F(Pair, NoPageLeftForTheFontKeepsTheUsFont) {
  std::string text = structure;
  int banks = 0;
  for (uint32_t bank = 1; bank < 0x20 && banks < 15; bank++) {
    uint32_t base = bank << 16;
    bool filler = true;
    for (uint32_t k = 0; k < 0x5000 && filler; k++) filler = us[base + k] == us[base];
    if (!filler) continue;
    for (int k = 0; k < 5; k++) {  // five texts of 4090 glyphs fill one page
      uint32_t at = base + 0x1000 * (uint32_t)k;
      memset(us.data() + at, 0xAC, 4090);
      us[at + 4090] = 0xCA;
      char line[64];
      snprintf(line, sizeof line, "S fill%X_%d text %X\n", bank, k, at);
      text += line;
    }
    banks++;
  }
  ASSERT_EQ(banks, 15);
  LanguagePack *p = Build(text);
  ASSERT_NE(p, nullptr) << out;
  EXPECT_EQ(p->pages.size(), 15u);
  EXPECT_FALSE(p->own_font);
  EXPECT_TRUE(p->eu_font.empty() && p->us_font.empty());
  for (const PackPatch &pt : p->patches) EXPECT_NE(pt.pos, qovsynth::kFontPointer);
  EXPECT_FALSE(Has(out, "font")) << out;
  QovTextFreePack(p);
}

TEST_F(Pair, ReportListsWhatStaysEnglish) {
  setenv("QOV_I18N_REPORT", "1", 1);
  char line[64];
  // A text only the US image has: no site, no reference.
  memcpy(us.data() + 0x158400, "\x40\x41\x42\xCA", 4);
  snprintf(line, sizeof line, "S lonely text %X\n", 0x158400);
  LanguagePack *p = Build(structure + line);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(Has(out, "[i18n] untranslated lonely (no pair, 3 glyphs): ABC\n")) << out;
  EXPECT_EQ(p->dialogue_translated, p->dialogue_records - 1);
  QovTextFreePack(p);
}

// Hand texts replace the glyph runs of texts the European image lacks,
// when their parts are as many as the runs.
TEST_F(Pair, HandTextsNeedOnePartPerGlyphRun) {
  // Two texts only the US image has: two runs around a C1 code, and one run.
  const uint8_t two[] = {0x40, 0x41, 0xC1, 0x01, 0x02, 0x42, 0xCA}, one[] = {0x43, 0x44, 0x45, 0x46, 0x47, 0xCA};  // long enough for a redirect
  memcpy(us.data() + 0x158400, two, sizeof two);
  memcpy(us.data() + 0x158420, one, sizeof one);
  const HandText rows[] = {{"two_runs", "es", "Uno|Dos|Tres"}, {"one_run", "es", "Año"}};
  QovHandSetTableForTest(rows, 2);
  LanguagePack *p = Build(structure + "S two_runs text 158400\nS one_run text 158420\n");
  QovHandSetTableForTest(nullptr, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(Has(out, "[i18n] hand text two_runs/es: 3 parts for 2 runs\n")) << out;
  EXPECT_EQ(p->dialogue_records, 9);
  EXPECT_EQ(p->dialogue_translated, 8);  // one_run by its hand text; two_runs stays English
  Bytes img = Patched(*p);
  std::vector<uint8_t> got = Read(*p, img, 0xD58420);
  EXPECT_EQ(got, (std::vector<uint8_t>{0x40, 0x06, 0x8E})) << QovGlyphsToText(got.data(), got.size());
  got = Read(*p, img, 0xD58400);
  EXPECT_EQ(got, (std::vector<uint8_t>{0x40, 0x41, 0xC1, 0x42}));
  QovTextFreePack(p);
}

// Refused builds: one message each, no pack.
struct Refusal {
  const char *name;
  std::function<void(Pair &, std::string &)> edit;
  const char *reason;
};

void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

struct Refused : Pair, ::testing::WithParamInterface<Refusal> {};

TEST_P(Refused, OneMessageAndNoPack) {
  std::string text = structure;
  GetParam().edit(*this, text);
  LanguagePack *p = Build(text);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(out, std::string("[i18n] cannot build a pack (") + GetParam().reason + ")\n");
  QovTextFreePack(p);
}

std::string Repeat(const std::string &line, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += line;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(
        Refusal{"UsImageAsLanguage", [](Pair &p, std::string &) { p.eu = p.us; }, "not an Quillane of Velk ROM"},
        Refusal{"CodeBytesUsa", [](Pair &p, std::string &) { memcpy(p.eu.data() + 0xFFD1, "USA", 3); },
                "not an Quillane of Velk ROM"},
        Refusal{"ShortImage", [](Pair &p, std::string &) { p.eu.resize(0xFFFF); }, "not an Quillane of Velk ROM"},
        Refusal{"NoSLines", [](Pair &, std::string &s) { s = "F 143000\nA buy 148000\n"; },
                "i18n/structure.txt: no S lines"},
        Refusal{"TooManySLines", [](Pair &, std::string &s) { s += Repeat("S x text 158000\n", 4097); },
                "i18n/structure.txt: more than 4096 S lines"},
        Refusal{"TooManyTLines", [](Pair &, std::string &s) { s += Repeat("T t 158100 greeting\n", 33); },
                "i18n/structure.txt: more than 32 T lines"},
        Refusal{"TooManyNames", [](Pair &, std::string &s) { s += "T t 158100" + Repeat(" greeting", 257) + "\n"; },
                "i18n/structure.txt: more than 256 names on a T line"},
        Refusal{"LongLine", [](Pair &, std::string &s) { s += "# " + std::string(8200, 'x') + "\n"; },
                "i18n/structure.txt: a line longer than 8191 characters"},
        Refusal{"NoEuEngine", [](Pair &p, std::string &) { p.eu[qovsynth::kTextEngine] ^= 0xFF; },
                "no text engine in the European ROM"},
        Refusal{"NoUsEngine", [](Pair &p, std::string &) { p.us[qovsynth::kTextEngine + 3] ^= 0xFF; },
                "no text engine in the USA ROM"}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace
