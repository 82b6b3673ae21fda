// Text sites, scene titles and code positions found again by context.
#include <gtest/gtest.h>

#include <cstring>

#include "game/qov_text_pack.h"

namespace {

using Bytes = std::vector<uint8_t>;

TextRom Rom(const Bytes &b) {
  TextRom r;
  r.image = b.data();
  r.size = b.size();
  return r;
}

TEST(TextSites, EveryKind) {
  Bytes img(0x30000, 0xEA);
  auto put = [&](uint32_t at, Bytes b) { memcpy(img.data() + at, b.data(), b.size()); };
  put(0x20100, {0x02, 0x19, 0x07, 0x34, 0x12, 0xC5});  // COP $19: 24-bit target
  put(0x20200, {0x02, 0x6B, 0x78, 0x56});              // COP $6B: in the site's bank
  put(0x20300, {0x02, 0xBF, 0x00, 0x90});
  put(0x20400, {0xA0, 0x22, 0x11, 0x22});              // LDY #$1122 then JSL
  std::vector<TextSite> s;
  ASSERT_EQ(QovTextSites(img.data(), img.size(), s, {0x05, 0x07}), 5u);
  EXPECT_EQ(s[0].pos, 0x20100u);
  EXPECT_EQ(s[0].target, 0x051234u);
  EXPECT_EQ(s[0].kind, 0x19);
  EXPECT_EQ(s[1].target, 0x025678u);
  EXPECT_EQ(s[1].kind, 0x6B);
  EXPECT_EQ(s[2].target, 0x029000u);
  EXPECT_EQ(s[2].kind, 0xBF);
  EXPECT_EQ(s[3].target, 0x051122u);
  EXPECT_EQ(s[4].target, 0x071122u);
  EXPECT_EQ(s[4].kind, 0xA0);
  EXPECT_EQ(s[4].s, -1);
  // Without banks the LDY form names nothing.
  EXPECT_EQ(QovTextSites(img.data(), img.size(), s, {}), 3u);
}

TEST(TextSites, EdgesOfTheScan) {
  Bytes img(64, 0xEA);
  img[15] = 0x02, img[16] = 0x6B;  // before position 16: not scanned
  img[46] = 0x02, img[47] = 0x6B;  // the last position scanned (size - 18)
  img[47 + 1] = 0x00;
  std::vector<TextSite> s;
  ASSERT_EQ(QovTextSites(img.data(), img.size(), s, {}), 1u);
  EXPECT_EQ(s[0].pos, 46u);
  img[46] = 0xEA, img[47] = 0x02, img[48] = 0x6B;
  EXPECT_EQ(QovTextSites(img.data(), img.size(), s, {}), 0u);
  Bytes tiny(32, 0x02);
  EXPECT_EQ(QovTextSites(tiny.data(), tiny.size(), s, {0}), 0u) << "images of 32 bytes or less";
  // 16384 sites at most.
  Bytes many(0x10000, 0xEA);
  for (size_t p = 16; p + 18 <= many.size(); p += 2) many[p] = 0x02, many[p + 1] = 0x6B;
  EXPECT_EQ(QovTextSites(many.data(), many.size(), s, {}), 16384u);
}

TEST(SceneTitles, RecordsOfSevenAndNineBytes) {
  Bytes img(0x1000, 0x00);
  TextRom r = Rom(img);
  img[0x100] = 0x00, img[0x101] = 0x02;  // scene 0 at $0200
  img[0x102] = 0x00, img[0x103] = 0x03;  // scene 1 at $0300
  // Scene 0: a record with byte 6 = 0 (7 bytes), one with byte 6 = 1 (9), then $FF.
  memset(img.data() + 0x200, 0x11, 16);
  img[0x206] = 0x00;
  img[0x207 + 6] = 0x01;
  img[0x207 + 9] = 0xFF;
  EXPECT_EQ(SceneTitle(r, 0x100, 2, 0), 0x207u + 9 + 1);
  // Scene 1: 256 records of 7 bytes, no $FF: nothing.
  for (int i = 0; i < 256; i++) memset(img.data() + 0x300 + 7 * i, i == 0 ? 0x22 : 0x33, 7), img[0x300 + 7 * i + 6] = 0;
  img[0x300 + 7 * 256] = 0xFF;
  EXPECT_EQ(SceneTitle(r, 0x100, 2, 1), 0u);
  img[0x300 + 7 * 255] = 0xFF;
  EXPECT_EQ(SceneTitle(r, 0x100, 2, 1), 0x300u + 7 * 255 + 1);
  EXPECT_EQ(SceneTitle(r, 0x100, 2, 2), 0u) << "past the count";
  // A record cut by the image's end, and a table word past it.
  Bytes cut(0x208, 0x11);
  cut[0x100] = 0x00, cut[0x101] = 0x02;
  TextRom rc = Rom(cut);
  EXPECT_EQ(SceneTitle(rc, 0x100, 1, 0), 0u);
  EXPECT_EQ(SceneTitle(rc, 0x207, 1, 0), 0u);
}

struct ContextCase {
  const char *name;
  uint32_t eu_at;  // where the context sits in the European image (0: nowhere)
  uint32_t p;
  size_t eu_size;
  uint32_t want;
};

class FindContext : public testing::TestWithParam<ContextCase> {};

TEST_P(FindContext, Case) {
  const ContextCase &c = GetParam();
  Bytes us(0x400), eu(c.eu_size, 0x77);
  for (size_t i = 0; i < us.size(); i++) us[i] = (uint8_t)(i * 13 + 5);
  // The US code at $200: 6 bytes before, a 3-byte operand, 5 bytes after.
  if (c.eu_at) {
    memcpy(eu.data() + c.eu_at - 6, us.data() + 0x200 - 6, 6);
    eu[c.eu_at] = 0x01, eu[c.eu_at + 1] = 0x02, eu[c.eu_at + 2] = 0x03;  // another operand
    memcpy(eu.data() + c.eu_at + 3, us.data() + 0x203, 5);
  }
  EXPECT_EQ(FindByContext(Rom(us), Rom(eu), c.p, 6, 3, 5), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Images, FindContext,
    testing::Values(ContextCase{"SamePosition", 0x200, 0x200, 0x400, 0x200},
                    ContextCase{"Shifted", 0x2A0, 0x200, 0x400, 0x2A0},
                    ContextCase{"EarlierInTheImage", 0x010, 0x200, 0x400, 0x010},
                    ContextCase{"Nowhere", 0, 0x200, 0x400, 0},
                    ContextCase{"EuropeanImageEndsBeforeTheCode", 0x0F0, 0x200, 0x150, 0x0F0},
                    ContextCase{"FewerBytesBeforeThanAsked", 0x200, 5, 0x400, 0},
                    ContextCase{"UsImageEndsInTheContext", 0x200, 0x3F9, 0x400, 0}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace
