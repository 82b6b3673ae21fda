// manifest.toml texts fed to the reader: each case gives a package (checked
// by a few fields) or the one exact message, with its line.
#include <functional>

#include "mods/mod_package.h"
#include "mods_fixture.h"

using namespace Zorvane;
using namespace modtest;

namespace {

// Head() spans lines 1-8 and Feature() lines 9-13, so text appended to
// kBase starts on line 14.
const std::string kBase = Head("pkg", "1.0") + FeatureSection("f");

std::string OptionSection(const std::string &body) { return "\n[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"Speed\"\n" + body; }
std::string ResourceSection(const std::string &feature, const std::string &id, const std::string &body = "") {
  return "\n[[resource]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"File\"\n" + body;
}

// One row of the table: a manifest text and the single outcome expected from it. A row carries
// either a message or a check on the package, because the check runs only when the read is
// expected to succeed.
struct Case {
  // Becomes part of the GoogleTest test name, so it must be unique in the table and made of
  // letters, digits and underscores only.
  const char *name;
  std::string text;
  std::string error;  // empty: the read succeeds
  // May be null or left out, which leaves an empty function. The test looks before calling it,
  // since calling an empty std::function throws.
  std::function<void(const Package &)> check;
};

std::string Field(const std::string &key, int line) {
  return "invalid or unsupported manifest field '" + key + "' on line " + std::to_string(line);
}

std::string WithVersion(const std::string &version) {
  return "format_version = 1\nid = \"pkg\"\nversion = " + version + "\nname = \"n\"\n[[target]]\ngame_id = \"g\"\n"
         "rom_sha256 = \"" + kSha + "\"\n" + FeatureSection("f");
}

// The longest id accepted. Appending one character gives the 97-character id that must be refused,
// both through a whole manifest and by valid_id directly.
const std::string kId96(96, 'a');

std::vector<Case> Cases() {
  return {
      {"MinimalPackage", kBase, "",
       [](const Package &p) {
         EXPECT_EQ(p.format_version, 1);
         EXPECT_EQ(p.id, "pkg");
         EXPECT_EQ(p.version, "1.0");
         // A failed ASSERT returns from this lambda only, which is enough to keep the indexing
         // below from reading an empty vector.
         ASSERT_EQ(p.features.size(), 1u);
         EXPECT_EQ(p.features[0].group, "General");
         EXPECT_FALSE(p.features[0].default_enabled);
         EXPECT_EQ(p.targets[0].rom_sha256, kSha);
       }},
      {"NoFormatVersion", "id = \"pkg\"\nversion = \"1\"\nname = \"n\"\n", "manifest is missing required package fields"},
      {"FormatVersionTwo", "format_version = 2\n" + kBase.substr(kBase.find('\n') + 1), Field("format_version", 1)},
      {"HashInsideQuotesKept", kBase + "\n[[feature]]\nid = \"g\"\nname = \"A # B\" # the comment\n", "",
       [](const Package &p) { EXPECT_EQ(p.features[1].name, "A # B"); }},
      {"EscapedQuotesAndTab", kBase + "\n[[feature]]\nid = \"g\"\nname = \"say \\\"hi\\\"\\there\\\\\"\n", "",
       [](const Package &p) { EXPECT_EQ(p.features[1].name, "say \"hi\"\there\\"); }},
      {"UnicodeEscapeRefused", kBase + "description = \"\\u0041\"\n", Field("description", 14)},
      {"SingleQuotesRefused", kBase + "description = 'x'\n", Field("description", 14)},
      {"BareWordRefused", kBase + "description = word\n", Field("description", 14)},
      {"UnterminatedString", kBase + "description = \"open\n", Field("description", 14)},
      {"BackslashBeforeClosingQuote", kBase + "description = \"x\\\"\n", Field("description", 14)},
      {"SingleBracketHeader", "format_version = 1\nid = \"pkg\"\n[package]\n", "invalid manifest line 3"},
      {"HeaderWithInnerSpaces", Head("pkg", "1") + "[[  target  ]]\ngame_id = \"other\"\nrom_sha256 = \"" + kSha +
                                    "\"\n" + FeatureSection("f"),
       "", [](const Package &p) { EXPECT_EQ(p.targets.size(), 2u); }},
      {"TargetsIsNoSection", Head("pkg", "1") + "[[targets]]\n", "unsupported manifest section [[targets]]"},
      {"OpenHeaderIsAPlainLine", Head("pkg", "1") + "[[feature\n", "invalid manifest line 9"},
      {"BlankAndCommentLinesCount", "format_version = 1\n\n# a comment\n   \nbogus\n", "invalid manifest line 5"},
      {"ByteOrderMarkIsPartOfTheKey", "\xEF\xBB\xBF" + kBase, Field("\xEF\xBB\xBF" "format_version", 1)},
      {"WindowsLineEndings",
       [] {
         // Rewrites each line feed of kBase as carriage return plus line feed. The name must then
         // come out without a stray carriage return, and the header lines must still be
         // recognised.
         std::string s;
         for (char c : kBase) s += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return s;
       }(),
       "", [](const Package &p) { EXPECT_EQ(p.name, "Package pkg"); }},
      {"KeyAfterLastLineWithoutNewline", kBase + "\n[[feature]]\nid = \"g\"\nname = \"G\"", "",
       [](const Package &p) { EXPECT_EQ(p.features[1].name, "G"); }},
      {"LaterKeyWins", kBase + "\n[[feature]]\nid = \"g\"\nname = \"one\"\nname = \"two\"\n", "",
       [](const Package &p) { EXPECT_EQ(p.features[1].name, "two"); }},
      {"ValueMayHoldEquals", kBase + "\n[[feature]]\nid = \"g\"\nname = \"a=b\"\n", "",
       [](const Package &p) { EXPECT_EQ(p.features[1].name, "a=b"); }},
      {"UnknownTopLevelKey", "format_version = 1\nhomepage = \"x\"\n", Field("homepage", 2)},
      {"ResolverMustBeDeclarative", "format_version = 1\nresolver = \"lua\"\n", Field("resolver", 2)},
      {"SaveCompatibilityAccepted", "save_compatibility = \"any\"\n" + kBase, "", nullptr},
      {"Id96Accepted", Head(kId96, "1") + FeatureSection("f"), "", [](const Package &p) { EXPECT_EQ(p.id, kId96); }},
      {"Id97Refused", Head(kId96 + "a", "1") + FeatureSection("f"), "manifest is missing required package fields"},
      {"IdWithUpperCase", Head("Pkg", "1") + FeatureSection("f"), "manifest is missing required package fields"},
      {"IdWithTrailingDot", Head("pkg.", "1") + FeatureSection("f"), "manifest is missing required package fields"},
      {"NoFeature", Head("pkg", "1"), "manifest is missing required package fields"},
      {"UpperCaseTargetDigest", Head("pkg", "1", "ABCDEF" + kSha.substr(6)) + FeatureSection("f"),
       "manifest has an invalid target"},
      {"EmptyGameId", "format_version = 1\nid = \"p\"\nversion = \"1\"\nname = \"n\"\n[[target]]\nrom_sha256 = \"" +
                          kSha + "\"\n" + FeatureSection("f"),
       "manifest has an invalid target"},
      {"DuplicateFeature", kBase + FeatureSection("f"), "manifest has an invalid or duplicate feature"},
      {"FeatureWithoutName", kBase + "\n[[feature]]\nid = \"g\"\n", "manifest has an invalid or duplicate feature"},
      {"SizeZero", kBase + ResourceSection("f", "r", "size = 0\n"), Field("size", 19)},
      {"SizeNegative", kBase + ResourceSection("f", "r", "size = -5\n"), Field("size", 19)},
      {"SizePlusSign", kBase + ResourceSection("f", "r", "size = +5\n"), "",
       [](const Package &p) { EXPECT_EQ(p.resources[0].size, 5); }},
      {"HexadecimalMin", kBase + OptionSection("type = \"integer\"\nmin = 0x10\n"), Field("min", 20)},
      {"Int64Overflow", kBase + OptionSection("type = \"integer\"\nmax = 9223372036854775808\n"), Field("max", 20)},
      {"Int64Extremes",
       kBase + OptionSection("type = \"integer\"\nmin = -9223372036854775808\nmax = 9223372036854775807\nstep = 3\n"
                      "default = 9223372036854775807\n"),
       "",
       [](const Package &p) {
         // Both ends of the signed 64-bit range must parse exactly. The default lies 2^64 - 1 =
         // 18446744073709551615 above min, which is 3 times 6148914691236517205, so step 3 reaches
         // it.
         EXPECT_EQ(p.options[0].min, INT64_MIN);
         EXPECT_EQ(p.options[0].default_value, "9223372036854775807");
       }},
      // The distance from min is 2^64 - 1, odd: step 2 refuses it (and the
      // step check must not overflow on the way).
      {"StepFromLowestMinComputedWide",
       kBase + OptionSection("type = \"integer\"\nmin = -9223372036854775808\nmax = 9223372036854775807\nstep = 2\n"
                      "default = 9223372036854775807\n"),
       "Speed is outside its allowed range"},
      {"IntegerDefaultNormalised", kBase + OptionSection("type = \"integer\"\nmax = 10\ndefault = +007\n"), "",
       [](const Package &p) { EXPECT_EQ(p.options[0].default_value, "7"); }},
      {"IntegerWithoutDefault", kBase + OptionSection("type = \"integer\"\nmax = 9\n"), "Speed is outside its allowed range"},
      {"StepZeroNeverValid", kBase + OptionSection("type = \"integer\"\nmax = 9\nstep = 0\ndefault = 0\n"),
       "Speed is outside its allowed range"},
      {"BooleanBadDefault", kBase + OptionSection("default = \"yes\"\n"), "Speed must be true or false"},
      {"UnknownOptionType", kBase + OptionSection("type = \"float\"\n"), Field("type", 19)},
      {"ChoiceWithoutChoices", kBase + OptionSection("type = \"choice\"\ndefault = \"a\"\n"), "Speed has an unknown choice"},
      {"ChoiceWithoutLabel",
       kBase + OptionSection("type = \"choice\"\ndefault = \"a\"\n") + "[[option.choice]]\nvalue = \"a\"\n",
       "choice option has no valid choices"},
      {"BooleanDefaultOnChoiceOption",
       kBase + OptionSection("type = \"choice\"\ndefault = true\n") +
           "[[option.choice]]\nvalue = \"false\"\nlabel = \"Off\"\n[[option.choice]]\nvalue = \"true\"\nlabel = \"On\"\n",
       "",
       [](const Package &p) {
         // The bare true is kept as the text "true", which then matches the second choice. The
         // default stands before the choices in the manifest, so it can be matched against them
         // only once they have been read.
         EXPECT_EQ(p.options[0].default_value, "true");
         ASSERT_EQ(p.options[0].choices.size(), 2u);
         EXPECT_EQ(p.options[0].choices[1].label, "On");
       }},
      {"ChoiceBeforeAnyOption", kBase + "[[option.choice]]\n", "option.choice appears before option"},
      {"OptionOfUnknownFeature", kBase + "\n[[option]]\nfeature = \"x\"\nid = \"o\"\nlabel = \"L\"\n",
       "manifest has an invalid option"},
      {"DuplicateOption", kBase + OptionSection("") + OptionSection(""), "manifest has an invalid option"},
      {"PluginBeforeItsFeature", kBase + "[[plugin]]\nfeature = \"g\"\nid = \"p.one\"\n" + FeatureSection("g"),
       "plugin has an invalid feature or id"},
      {"PluginWithBadId", kBase + "[[plugin]]\nfeature = \"f\"\nid = \"Bad\"\n", "plugin has an invalid feature or id"},
      {"EmptyPluginSection", kBase + "[[plugin]]\n", "", [](const Package &p) { EXPECT_TRUE(p.features[0].plugins.empty()); }},
      {"PluginsKeptWithDuplicates",
       kBase + "[[plugin]]\nfeature = \"f\"\nid = \"p.a\"\n[[plugin]]\nfeature = \"f\"\nid = \"p.a\"\n", "",
       [](const Package &p) { EXPECT_EQ(p.features[0].plugins, (std::vector<std::string>{"p.a", "p.a"})); }},
      {"ResourceIdsPerFeature", kBase + FeatureSection("g") + ResourceSection("f", "r") + ResourceSection("g", "r") + OptionSection(""), "",
       [](const Package &p) { EXPECT_EQ(p.resources.size(), 2u); }},
      {"OptionAndResourceShareAnId", kBase + OptionSection("") + ResourceSection("f", "o"), "", nullptr},
      {"DuplicateResource", kBase + ResourceSection("f", "r") + ResourceSection("f", "r"), "manifest has an invalid resource"},
      {"ExternalRomIsAResource", kBase + "[[external_rom]]\nfeature = \"f\"\nid = \"x\"\nlabel = \"L\"\nformat = \"n64\"\n",
       "",
       [](const Package &p) {
         // The section sets only a format, so the patterns and the description must be derived
         // from "n64". The entry is also required although the text never says so.
         EXPECT_EQ(p.resources[0].file_patterns, "*.z64,*.v64,*.n64");
         EXPECT_EQ(p.resources[0].file_description, "Nintendo 64 ROM");
         EXPECT_TRUE(p.resources[0].required);
       }},
      {"PickerDefaults",
       kBase + ResourceSection("f", "a", "format = \"folder\"\n") + ResourceSection("f", "b") +
           ResourceSection("f", "c", "format = \"n64\"\nfile_patterns = \"*.rom\"\n"),
       "",
       [](const Package &p) {
         // Three resources cover the three ways the picker fields are filled. A folder gets
         // neither patterns nor a description, and a resource without a format gets the general
         // "*" and "Owner resource". With format n64 and its own file_patterns, the explicit
         // pattern wins while the description still comes from the format.
         EXPECT_EQ(p.resources[0].file_patterns, "");
         EXPECT_EQ(p.resources[0].file_description, "");
         EXPECT_EQ(p.resources[1].file_patterns, "*");
         EXPECT_EQ(p.resources[1].file_description, "Owner resource");
         EXPECT_EQ(p.resources[2].file_patterns, "*.rom");
         EXPECT_EQ(p.resources[2].file_description, "Nintendo 64 ROM");
       }},
      {"UpperCaseResourceSha1", kBase + ResourceSection("f", "r", "normalized_sha1 = \"" + std::string(40, 'A') + "\"\n"),
       "manifest has an invalid resource sha1"},
      // Versions name a folder under packages/<id>/: one plain segment only.
      {"VersionOf31Bytes", WithVersion("\"" + std::string(31, '9') + "\""), "", nullptr},
      {"VersionOf32Bytes", WithVersion("\"" + std::string(32, '9') + "\""), Field("version", 3)},
      {"VersionDotDot", WithVersion("\"..\""), Field("version", 3)},
      {"VersionDot", WithVersion("\".\""), Field("version", 3)},
      {"VersionWithSlash", WithVersion("\"1.0/../../x\""), Field("version", 3)},
      {"VersionAbsolute", WithVersion("\"/tmp/evil\""), Field("version", 3)},
      {"VersionWithBackslash", WithVersion("\"1\\\\0\""), Field("version", 3)},
      {"VersionWithTab", WithVersion("\"1\\t0\""), Field("version", 3)},
      {"VersionWithLineFeed", WithVersion("\"1\\n0\""), Field("version", 3)},
      {"VersionWithNul", WithVersion(std::string("\"1\0" "0\"", 5)), Field("version", 3)},
      {"VersionEmpty", WithVersion("\"\""), "manifest is missing required package fields"},
  };
}

class ManifestRead : public ::testing::TestWithParam<Case> {};

TEST_P(ManifestRead, GivesThePackageOrTheMessage) {
  const Case &c = GetParam();
  Tree t;
  auto path = t.dir / "manifest.toml";
  WriteText(path, c.text);
  Package p;
  std::string error;
  bool ok = read_manifest(path, &p, &error);
  if (c.error.empty()) {
    // Stops here on failure, so the check never looks into a package that was not fully read; the
    // reader's message is printed instead.
    ASSERT_TRUE(ok) << error;
    if (c.check) c.check(p);
  } else {
    // Not an ASSERT, so when a bad manifest is accepted the message comparison below still runs
    // and reports too.
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, c.error);
  }
}

// Each row becomes its own test, named like
// Texts/ManifestRead.GivesThePackageOrTheMessage/MinimalPackage, so a single case can be selected
// with a filter.
INSTANTIATE_TEST_SUITE_P(Texts, ManifestRead, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// A plain TEST may share the ManifestRead name because the parameterised tests are registered
// under the Texts/ prefix, so the two fixture classes never meet in one suite.
TEST(ManifestRead, MissingFileNamesThePath) {
  Package p;
  std::string error;
  EXPECT_FALSE(read_manifest("/nonexistent/manifest.toml", &p, &error));
  EXPECT_EQ(error, "cannot open manifest: /nonexistent/manifest.toml");
}

// Checks both sides of the limit: a manifest of exactly kMaxManifestBytes is read, and one byte
// more is refused.
TEST(ManifestRead, SizeLimit) {
  Tree t;
  const auto path = t.dir / "manifest.toml";
  std::string text = kBase + "# ";
  // Pads a comment, so the filler adds size but no fields. With N bytes present, it adds
  // kMaxManifestBytes - N - 1 letters and one newline, which lands exactly on the limit.
  text += std::string(kMaxManifestBytes - text.size() - 1, 'x') + "\n";
  ASSERT_EQ(text.size(), kMaxManifestBytes);
  WriteText(path, text);
  Package p;
  std::string error;
  EXPECT_TRUE(read_manifest(path, &p, &error)) << error;
  // The extra byte is only a blank line, which the reader otherwise accepts, so size is the sole
  // reason for the refusal.
  WriteText(path, text + "\n");
  Package q;
  EXPECT_FALSE(read_manifest(path, &q, &error));
  EXPECT_EQ(error, "manifest is too large (over 16 MiB): " + path.string());
}

// Covers the characters that need escaping inside quotes, plus the empty string and a leading #,
// which must not be taken for a comment.
TEST(ManifestText, QuoteIsTheInverseOfParse) {
  const std::string texts[] = {"", "plain", "a\"b", "back\\slash", "tab\there", "line\nfeed\r", "# not a comment"};
  for (const std::string &s : texts) {
    std::string back;
    ASSERT_TRUE(parse_string(quote_toml(s), &back)) << quote_toml(s);
    EXPECT_EQ(back, s);
  }
  // Pins the written form as well, since a round trip would also pass if both functions shared a
  // wrong escape. The three characters a, quote and tab become seven: two enclosing quotes, the a,
  // and two escapes of two characters each.
  EXPECT_EQ(quote_toml("a\"\t"), "\"a\\\"\\t\"");
}

// Dots are allowed inside an id but not at either end; upper case, spaces, slashes and the empty
// string are refused.
TEST(ManifestText, IdRule) {
  for (const char *ok : {"a", "9", "a.b", "a-b_c", "qov.enhancements"}) EXPECT_TRUE(valid_id(ok)) << ok;
  for (const char *bad : {"", ".a", "a.", "A", "a b", "a/b"}) EXPECT_FALSE(valid_id(bad)) << bad;
  EXPECT_TRUE(valid_id(kId96));
  EXPECT_FALSE(valid_id(kId96 + "a"));
}

}  // namespace
