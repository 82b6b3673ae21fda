// Menu text translation: a US and a European image with the menu engine,
// menu texts at different positions and the code sites that draw them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "game/qov_text_pack.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Ascii(const std::string &s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes v;
  for (const Bytes &p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}
Bytes Le24(uint32_t v) { return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16)}; }

constexpr uint32_t kMenuEngineAt = 0x0100;
constexpr uint32_t kDict = 0x0800;

// One image: the menu engine, its code table and the dictionary loader,
// texts, and for each site index k a site 02 BD with context bytes of its
// own at base + $20 k.
struct Image {
  Bytes img = Bytes(0x10000, 0xEA);
  TextRom rom;
  Image() {
    static const uint8_t sig[11] = {0x08, 0x8B, 0xE2, 0x20, 0xB9, 0x00, 0x00, 0xC8, 0xC9, 0x12, 0xB0};
    memcpy(img.data() + kMenuEngineAt, sig, sizeof sig);
    Put16(kMenuEngineAt + 21, 0x0200);  // code table
    Put16(0x0200 + 32, 0x0300);          // code $10's handler
    const Bytes ld = {0xE2, 0x20, 0xA9, 0xC0, 0x48, 0xAB, 0xC2, 0x20, 0xB9, (uint8_t)kDict, (uint8_t)(kDict >> 8)};
    Put(0x0304, ld);
    Put16(kDict, 0x0900);
    Put(0x0900, Cat({Ascii("Potion"), {0x00}}));
    rom.image = img.data();
    rom.size = img.size();
  }
  void Put16(uint32_t at, uint32_t v) {
    img[at] = (uint8_t)v;
    img[at + 1] = (uint8_t)(v >> 8);
  }
  void Put(uint32_t at, const Bytes &b) { memcpy(img.data() + at, b.data(), b.size()); }
  void Site(uint32_t base, int k, uint32_t target) {
    uint32_t at = base + 0x20 * (uint32_t)k;
    for (int i = 1; i <= 8; i++) img[at - i] = (uint8_t)(0x30 + 16 * k + i);
    Put(at, Cat({{0x02, 0xBD}, Le24(0xC00000 | target)}));
    for (int i = 5; i <= 10; i++) img[at + i] = (uint8_t)(0x90 + 16 * k + i);
  }
};

struct Pair {
  Image us, eu;
  TextStructure st;
  LanguagePack pack;
  // Text k: US at $4000 + $40 k, European at $5000 + $40 k; a site for it
  // when `site`.
  uint32_t Us(int k) { return 0x4000 + 0x40 * (uint32_t)k; }
  uint32_t Eu(int k) { return 0x5000 + 0x40 * (uint32_t)k; }
  void Text(int k, const Bytes &u, const Bytes &e, bool site = true) {
    us.Put(Us(k), u);
    eu.Put(Eu(k), e);
    st.a.push_back(Us(k));
    if (site) {
      us.Site(0x1000, k, Us(k));
      eu.Site(0x1010, k, Eu(k));  // the European code sits 16 bytes later
    }
  }
  std::string Run() {
    testing::internal::CaptureStderr();
    AddAscii(st, us.rom, eu.rom, pack);
    return testing::internal::GetCapturedStderr();
  }
  // The bytes the redirect of US text k points at.
  const PackPatch *PatchAt(uint32_t pos) {
    for (const PackPatch &p : pack.patches)
      if (p.pos == pos) return &p;
    return nullptr;
  }
  Bytes Target(uint32_t us_pos, size_t n) {
    const PackPatch *p = PatchAt(us_pos);
    if (!p || p->bytes.size() != 5 || p->bytes[0] != 0x02 || p->bytes[4] != 0x00) return {};
    uint32_t page = p->bytes[3] - 0xA0u, off = (p->bytes[1] | p->bytes[2] << 8) - 0x8000u;
    if (page >= pack.pages.size() || off + n > kQovPageSize) return {};
    return Bytes(pack.pages[page].begin() + off, pack.pages[page].begin() + off + (long)n);
  }
};

struct ReportOn {
  ReportOn() { setenv("QOV_I18N_REPORT", "1", 1); }
  ~ReportOn() { unsetenv("QOV_I18N_REPORT"); }
};

TEST(MenuText, PairedTextsMoveIntoANewPageAfterThePacksPages) {
  Pair p;
  p.Text(0, Cat({Ascii("Buy"), {0x00}}), Cat({Ascii("Comprar"), {0x00}}));
  p.Text(1, Cat({Ascii("Sell "), {0x10, 0x00}, {0x00}}), Cat({Ascii("Vender "), {0x10, 0x00}, {0x00}}));
  p.Text(2, Cat({{0x0C, 0x40, 0x41, 0xFF}, Ascii("HP"), {0x00}}), Cat({{0x0C, 0x40, 0x41, 0xFF}, Ascii("PV"), {0x00}}));
  ASSERT_EQ(QovPackNewPage(p.pack), 0);  // the dialogue's and the font's pages
  ASSERT_EQ(QovPackNewPage(p.pack), 1);
  std::string out = p.Run();
  EXPECT_EQ(out, "");
  EXPECT_EQ(p.pack.menu_translated, 3);
  EXPECT_EQ(p.pack.menu_total, 3);
  ASSERT_EQ(p.pack.pages.size(), 3u);
  ASSERT_EQ(p.pack.patches.size(), 3u);
  EXPECT_EQ(p.pack.patches[0].bytes, (Bytes{0x02, 0x00, 0x80, 0xA2, 0x00})) << "page 2 from its start";
  EXPECT_EQ(p.Target(p.Us(0), 8), Cat({Ascii("Comprar"), {0x00}}));
  // The dictionary word is spelled out in the page.
  EXPECT_EQ(p.Target(p.Us(1), 14), Cat({Ascii("Vender Potion"), {0x00}}));
  EXPECT_EQ(p.Target(p.Us(2), 7), (Bytes{0x0C, 0x40, 0x41, 0xFF, 'P', 'V', 0x00}));
}

TEST(MenuText, TextsReachedThroughJumpsAndPointerTables) {
  Pair p;
  // Text 0 jumps (02) to text 1 and names table P by 04; texts 1-3 have no
  // site of their own.
  const uint32_t us_tab = 0x6000, eu_tab = 0x6100;
  p.Text(0, Cat({Ascii("Menu"), {0x02}, Le24(0xC00000 | p.Us(1)), {0x04}, Le24(0xC00000 | us_tab), {0x01, 0x00}, {0x00}}),
         Cat({Ascii("Menu"), {0x02}, Le24(0xC00000 | p.Eu(1)), {0x04}, Le24(0xC00000 | eu_tab), {0x01, 0x00}, {0x00}}));
  p.Text(1, Cat({Ascii("Items"), {0x00}}), Cat({Ascii("Objetos"), {0x00}}), false);
  p.Text(2, Cat({Ascii("Yes"), {0x00}}), Cat({Ascii("Si"), {0x00}}), false);
  p.Text(3, Cat({Ascii("No"), {0x00}}), Cat({Ascii("Non"), {0x00}}), false);
  p.us.Put16(us_tab, p.Us(2)), p.us.Put16(us_tab + 2, p.Us(3));
  p.eu.Put16(eu_tab, p.Eu(2)), p.eu.Put16(eu_tab + 2, p.Eu(3));
  p.st.p.push_back({us_tab, 2});
  p.Run();
  EXPECT_EQ(p.pack.menu_translated, 4);
  EXPECT_EQ(p.Target(p.Us(1), 8), Cat({Ascii("Objetos"), {0x00}}));
  EXPECT_EQ(p.Target(p.Us(2), 3), Cat({Ascii("Si"), {0x00}}));
  EXPECT_EQ(p.Target(p.Us(3), 4), Cat({Ascii("Non"), {0x00}}));
  // Text 0's links keep the US targets.
  EXPECT_EQ(p.Target(p.Us(0), 15), Cat({Ascii("Menu"), {0x02}, Le24(0xC00000 | p.Us(1)), {0x04},
                                         Le24(0xC00000 | us_tab), {0x01, 0x00}, {0x00}}));
}

TEST(MenuText, UntranslatedTextsAreReported) {
  ReportOn on;
  Pair p;
  p.Text(0, Cat({Ascii("Buy"), {0x00}}), Cat({Ascii("Comprar"), {0x00}}));
  // Text 1's next known address (an S text) lies 4 bytes above it.
  p.Text(1, Cat({Ascii("Bye"), {0x00}}), Cat({Ascii("Adios"), {0x00}}));
  StructText s;
  s.address = p.Us(1) + 4;
  p.st.s.push_back(s);
  // Text 2: the European text has a drawn run more.
  p.Text(2, Cat({Ascii("HP"), {0x0C, 0x40, 0x41, 0xFF}, {0x00}}),
         Cat({Ascii("PV"), {0x0C, 0x40, 0x41, 0xFF, 0x0C, 0x50, 0xFF}, {0x00}}));
  // Text 3: no site, nothing reaches it.
  p.Text(3, Cat({Ascii("Lost"), {0x00}}), Cat({Ascii("Perdido"), {0x00}}), false);
  std::string out = p.Run();
  char line[128];
  snprintf(line, sizeof line, "[i18n] menu untranslated %06X (only 4 bytes)\n", (unsigned)p.Us(1));
  EXPECT_NE(out.find(line), std::string::npos) << out;
  snprintf(line, sizeof line, "[i18n] menu untranslated %06X (differs, 1/2 drawn runs)\n", (unsigned)p.Us(2));
  EXPECT_NE(out.find(line), std::string::npos) << out;
  snprintf(line, sizeof line, "[i18n] menu untranslated %06X (no pair)\n", (unsigned)p.Us(3));
  EXPECT_NE(out.find(line), std::string::npos) << out;
  EXPECT_EQ(p.pack.menu_translated, 1);
  EXPECT_EQ(p.pack.menu_total, 4);
  EXPECT_EQ(p.pack.patches.size(), 1u);
  EXPECT_EQ(p.PatchAt(p.Us(1)), nullptr);
  // Without the variable the same build says nothing.
  unsetenv("QOV_I18N_REPORT");
  Pair q;
  q.Text(3, Cat({Ascii("Lost"), {0x00}}), Cat({Ascii("Perdido"), {0x00}}), false);
  EXPECT_EQ(q.Run(), "");
}

TEST(MenuText, OwnFontExtendsRisingRuns) {
  Pair p;
  p.pack.own_font = true;
  p.Text(0, Cat({Ascii("HP"), {0x0C, 0x40, 0x41, 0x42, 0xFF}, {0x00}}),
         Cat({Ascii("PV"), {0x0C, 0x40, 0x41, 0xFF, 0x0C, 0x50, 0xFF}, {0x00}}));
  // The European tile list: 40 41 42 then 43 44, ended by tile 0.
  p.eu.Put(0x7000, {0x40, 0x34, 0x41, 0x34, 0x42, 0x34, 0x43, 0x34, 0x44, 0x34, 0x00, 0x34, 0x45, 0x34});
  p.Run();
  EXPECT_EQ(p.pack.menu_translated, 1);
  EXPECT_EQ(p.Target(p.Us(0), 10), Cat({Ascii("HP"), {0x0C, 0x40, 0x41, 0x42, 0x43, 0x44, 0xFF}, {0x00}}));
}

TEST(MenuText, NoEngineOrNoALinesAddsNothing) {
  for (int variant = 0; variant < 2; variant++) {
    Pair p;
    p.Text(0, Cat({Ascii("Buy"), {0x00}}), Cat({Ascii("Comprar"), {0x00}}));
    if (variant == 0) p.eu.img[kMenuEngineAt + 3] = 0x00;  // the European engine's signature broken
    else p.st.a.clear();
    EXPECT_EQ(p.Run(), "[i18n] menu text engine not found; menus stay in English\n");
    EXPECT_TRUE(p.pack.patches.empty());
    EXPECT_TRUE(p.pack.pages.empty());
    EXPECT_EQ(p.pack.menu_total, 0);
  }
}

TEST(MenuText, NoPageBeyondFifteen) {
  Pair p;
  p.Text(0, Cat({Ascii("Buy"), {0x00}}), Cat({Ascii("Comprar"), {0x00}}));
  for (int i = 0; i < kQovPackMaxPages; i++) ASSERT_EQ(QovPackNewPage(p.pack), i);
  EXPECT_EQ(QovPackNewPage(p.pack), -1);
  p.Run();
  EXPECT_EQ(p.pack.pages.size(), (size_t)kQovPackMaxPages);
  EXPECT_TRUE(p.pack.patches.empty()) << "the text stays in English";
  EXPECT_EQ(p.pack.menu_translated, 0);
  EXPECT_EQ(p.pack.menu_total, 1);
}

TEST(MenuText, SiteContextDecidesThePairs) {
  // Two US texts and two European ones; the European sites come in the
  // other order in the image, their context bytes say which is which.
  Pair p;
  p.us.Put(p.Us(0), Cat({Ascii("One"), {0x00}}));
  p.us.Put(p.Us(1), Cat({Ascii("Two"), {0x00}}));
  p.eu.Put(p.Eu(0), Cat({Ascii("Uno"), {0x00}}));
  p.eu.Put(p.Eu(1), Cat({Ascii("Dos"), {0x00}}));
  p.st.a = {p.Us(0), p.Us(1)};
  p.us.Site(0x1000, 0, p.Us(0));
  p.us.Site(0x1000, 1, p.Us(1));
  p.eu.Site(0x1010, 0, p.Eu(0));
  p.eu.Site(0x1010, 1, p.Eu(1));
  // Swap the European site contexts: site 0 now carries text 1's context
  // and draws text 1.
  Image &e = p.eu;
  Bytes s0(e.img.begin() + 0x1010 - 8, e.img.begin() + 0x1010 + 11);
  Bytes s1(e.img.begin() + 0x1030 - 8, e.img.begin() + 0x1030 + 11);
  e.Put(0x1010 - 8, s1);
  e.Put(0x1030 - 8, s0);
  p.Run();
  // Only one of the two crossing pairs survives the longest path: on the
  // tie the walk takes the upper cell, so the first US text keeps its
  // pair, with its own text; the second stays in English.
  EXPECT_EQ(p.pack.menu_translated, 1);
  EXPECT_EQ(p.Target(p.Us(0), 4), Cat({Ascii("Uno"), {0x00}}));
  EXPECT_EQ(p.PatchAt(p.Us(1)), nullptr);
}

}  // namespace
