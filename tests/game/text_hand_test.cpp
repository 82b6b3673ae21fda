// The hand-translation table: every text in three languages, and a row
// without text counts as no translation.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "game/qov_text_pack.h"

namespace {

TEST(HandTexts, SixteenTextsInThreeLanguages) {
  size_t n = 0;
  const HandText *t = QovHandTable(&n);
  // 16 names times 3 languages gives 48 rows; the assert ends the test here on another count,
  // before the loop reads the table.
  ASSERT_EQ(n, 48u);
  std::map<std::string, std::set<std::string>> langs;
  for (size_t i = 0; i < n; i++) {
    EXPECT_EQ(std::string(t[i].name).rfind("widestring_", 0), 0u) << t[i].name;
    // insert().second is false when the code is already in the name's set, so a repeated row shows
    // up here; the set comparison below would hide it.
    EXPECT_TRUE(langs[t[i].name].insert(t[i].code).second) << "a second row for " << t[i].name << "/" << t[i].code;
  }
  EXPECT_EQ(langs.size(), 16u);
  for (const auto &[name, codes] : langs) EXPECT_EQ(codes, (std::set<std::string>{"es", "fr", "de"})) << name;
}

TEST(HandTexts, LookupFollowsTheRows) {
  size_t n = 0;
  const HandText *t = QovHandTable(&n);
  for (size_t i = 0; i < n; i++) {
    const char *got = QovHandText(t[i].name, t[i].code);
    // Reads the first character, so a row's text may be empty but not null.
    if (t[i].text[0]) EXPECT_STREQ(got, t[i].text);
    else EXPECT_EQ(got, nullptr) << t[i].name << "/" << t[i].code << ": an empty row stays in English";
  }
  // The name comes from a real row, so only the language can make this lookup miss; the next check
  // turns that round.
  EXPECT_EQ(QovHandText(t[0].name, "it"), nullptr) << "no Italian rows";
  EXPECT_EQ(QovHandText("widestring_000000", "es"), nullptr);
  EXPECT_EQ(QovHandText(nullptr, "es"), nullptr);
}

}  // namespace
