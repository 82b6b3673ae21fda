// Tier-2 capture through romrun: the coverage manifest and the journal parse
// as JSON and list the boot ROM's calls, folded, one per site, target, mode
// and kind; the switch words; nothing written while it is off; paths.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "romrun_run.h"

namespace {

// A small JSON reader: enough to check that the files parse and to read
// their members.
struct Json {
  // A value that was not read keeps these defaults: kNull, 0, false and empty text.
  enum Type { kNull, kBool, kNumber, kString, kArray, kObject } type = kNull;
  double number = 0;
  bool boolean = false;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> members;
  // An absent key gives one shared empty value instead of an insertion or a crash, so lookups can
  // be chained. A missing text member then reads as "" and fails the comparison that wanted a
  // word.
  const Json &operator[](const std::string &k) const {
    static const Json none;
    auto it = members.find(k);
    return it == members.end() ? none : it->second;
  }
};

// Recursive-descent reader over a borrowed string, which must outlive it. i is the shared cursor;
// once ok turns false it stays false, so one check after the parse covers all nested values.
struct JsonReader {
  const std::string &s;
  size_t i = 0;
  bool ok = true;
  void ws() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\t' || s[i] == '\r')) i++;
  }
  // Skips white space even when c does not follow, but steps over c itself on a match, so value()
  // can use it to probe for an optional comma or closing bracket.
  bool eat(char c) {
    ws();
    if (i < s.size() && s[i] == c) {
      i++;
      return true;
    }
    return false;
  }
  // The comma expressions set ok and return the text gathered so far, so callers must look at ok
  // and not at the result.
  std::string str() {
    std::string out;
    if (!eat('"')) return ok = false, out;
    while (i < s.size() && s[i] != '"') {
      // Without the cast, bytes of 0x80 and up would be negative where char is signed and would be
      // refused as control characters.
      if ((unsigned char)s[i] < 0x20) return ok = false, out;
      if (s[i] == '\\') {
        if (++i >= s.size()) return ok = false, out;
        // The four hex digits are skipped, not decoded: with the u at index 5, i goes to 9 and the
        // increment below takes it to 10. Other escapes keep the escaped character itself, which
        // is enough for \" and \\.
        if (s[i] == 'u') i += 4;
        else out += s[i];
        i++;
        continue;
      }
      out += s[i++];
    }
    // The text ended before the closing quote. The step below may then leave i past the end, which
    // the i < s.size() tests allow for.
    if (i >= s.size()) ok = false;
    i++;
    return out;
  }
  Json value() {
    Json v;
    ws();
    if (i >= s.size()) return ok = false, v;
    char c = s[i];
    if (c == '{') {
      i++;
      v.type = Json::kObject;
      // The empty object is taken first because the loop demands a key on each pass; for the same
      // reason a comma before the closing brace fails.
      if (eat('}')) return v;
      do {
        std::string k = str();
        if (!eat(':')) return ok = false, v;
        // A repeated key keeps its last value.
        v.members[k] = value();
      } while (ok && eat(','));
      if (!eat('}')) ok = false;
    } else if (c == '[') {
      i++;
      v.type = Json::kArray;
      if (eat(']')) return v;
      // As with objects, a trailing comma fails: in "[1,]" the second value() starts at the
      // bracket, where strtod finds no number.
      do v.items.push_back(value());
      while (ok && eat(','));
      if (!eat(']')) ok = false;
    } else if (c == '"') {
      v.type = Json::kString;
      v.text = str();
    } else if (!s.compare(i, 4, "true") || !s.compare(i, 5, "false")) {
      v.type = Json::kBool;
      v.boolean = s[i] == 't';
      i += v.boolean ? 4 : 5;
    } else {
      // Whatever is left must be a number. strtod reports through end how far it got; no progress
      // means the text is not a value known here.
      char *end = nullptr;
      v.number = strtod(s.c_str() + i, &end);
      if (end == s.c_str() + i) return ok = false, v;
      v.type = Json::kNumber;
      i = (size_t)(end - s.c_str());
    }
    return v;
  }
};

// The whole text must be one value with at most white space after it, so "{} x" is refused. *out
// is written on failure too and then holds a partial value.
bool parse_json(const std::string &text, Json *out) {
  JsonReader r{text};
  *out = r.value();
  r.ws();
  return r.ok && r.i == text.size();
}

// A fresh folder for each run, so default file names can be looked for.
std::string fresh_dir(const char *name) {
  std::string d = temp_path(name);
  // Old files go first, so that output of an earlier run cannot pass for output of this one.
  run("rm -rf '" + d + "' && mkdir -p '" + d + "'");
  return d;
}

TEST(Tier2, ManifestAndJournalListTheBootRomsCalls) {
  std::string d = fresh_dir("tier2_on");
  // The cd makes both relative names land in the fresh folder.
  RunResult r = run("cd '" + d + "' && ZORVANE_TIER2=1 ZORVANE_TIER2_MANIFEST=t2.json ZORVANE_TIER2_JOURNAL=t2j.jsonl " +
                    romrun() + " --frames 60 " + rom("boot_hirom"));
  ASSERT_EQ(r.status, 0) << r.out;
  Json m;
  ASSERT_TRUE(parse_json(read_file(d + "/t2.json"), &m)) << read_file(d + "/t2.json");
  EXPECT_EQ(m["schema"].text, "zorvane tier2 coverage v1");
  const Json &disc = m["discoveries"];
  ASSERT_EQ(disc.type, Json::kArray);
  // A minimum of three keeps the loops below from passing on an empty list.
  ASSERT_GE(disc.items.size(), 3u);
  EXPECT_EQ(m["distinct_sites"].number, (double)disc.items.size());
  EXPECT_EQ(m["ram_routines"].type, Json::kArray);

  // Each tuple's site holds a JSR or JSL in the ROM, and a direct call's
  // operand is the target. HiROM: $00:8000-$FFFF is file offset $8000 on.
  std::string image = read_file(rom("boot_hirom"));
  // 131072 is 0x20000, so the operand reads below, at most at 0xFFFF + 2, stay inside the image.
  ASSERT_EQ(image.size(), 131072u);
  std::set<std::tuple<std::string, std::string, std::string, std::string>> seen;
  for (const Json &t : disc.items) {
    EXPECT_EQ(t["site_kind"].text, "call_gap");
    unsigned site = (unsigned)strtoul(t["site_pc24"].text.c_str(), nullptr, 16);
    unsigned target = (unsigned)strtoul(t["target_pc24"].text.c_str(), nullptr, 16);
    EXPECT_LT(site >> 16, 0x80u) << "folded";
    EXPECT_TRUE(seen.insert({t["site_pc24"].text, t["target_pc24"].text, t["entry_mx"].text, t["site_kind"].text}).second)
        << "one tuple per site, target, mode and kind";
    EXPECT_TRUE(t["entry_mx"].text == "M0X0" || t["entry_mx"].text == "M0X1" || t["entry_mx"].text == "M1X0" ||
                t["entry_mx"].text == "M1X1");
    EXPECT_GE(t["clean_hits"].number, 1);
    EXPECT_LE(t["first_frame"].number, t["last_frame"].number);
    // The offset rule holds for bank 0 as used here: site 0x008123 reads image[0x8123]. Another
    // bank must stop the test before a wrong byte is judged.
    ASSERT_EQ(site >> 16, 0u) << t["site_pc24"].text;
    uint8_t op = (uint8_t)image[site & 0xFFFF];
    // 0x20 is JSR absolute, 0x22 JSL and 0xFC JSR (absolute,X). The last takes its target from a
    // table, so its operand cannot be compared with it.
    ASSERT_TRUE(op == 0x20 || op == 0x22 || op == 0xFC) << t["site_pc24"].text << " op " << (int)op;
    if (op == 0x20) {
      // The operand is stored low byte first: bytes 20 34 92 call 0x9234. JSR stays in its bank,
      // hence the 16-bit comparison.
      EXPECT_EQ(target & 0xFFFF, (unsigned)((uint8_t)image[(site & 0xFFFF) + 1] | (uint8_t)image[(site & 0xFFFF) + 2] << 8));
    }
  }

  // The journal: one line per tuple, in the order of discovery.
  std::string journal = read_file(d + "/t2j.jsonl");
  std::vector<Json> lines;
  size_t at = 0;
  while (at < journal.size()) {
    size_t nl = journal.find('\n', at);
    // Each line must end in a newline. Going on without one would make nl + 1 wrap to 0 and read
    // the journal from its start again.
    ASSERT_NE(nl, std::string::npos);
    Json j;
    ASSERT_TRUE(parse_json(journal.substr(at, nl - at), &j)) << journal.substr(at, nl - at);
    lines.push_back(j);
    at = nl + 1;
  }
  // Equal lengths must hold before the loop indexes both lists with the same i.
  ASSERT_EQ(lines.size(), disc.items.size());
  for (size_t i = 0; i < lines.size(); i++) {
    EXPECT_EQ(lines[i]["schema"].text, "zorvane tier2 discovery v1");
    EXPECT_EQ(lines[i]["site_pc24"].text, disc.items[i]["site_pc24"].text);
    EXPECT_EQ(lines[i]["target_pc24"].text, disc.items[i]["target_pc24"].text);
    EXPECT_TRUE(lines[i]["outcome_pending"].boolean);
    EXPECT_EQ(lines[i]["capture_id"].text.rfind("romrun_", 0), 0u);
  }
}

struct SwitchWord {
  // Becomes part of the test's name and of its folder, so it must be unique and made of letters
  // and digits.
  const char *name;
  // nullptr leaves the assignment out of the command, which differs from an empty value.
  const char *value;
  bool writes;
};

class Tier2Switch : public ::testing::TestWithParam<SwitchWord> {};

// Whole words decide, in any case; the manifest then appears under its
// default name in the working folder.
TEST_P(Tier2Switch, DecidesByTheWholeWord) {
  const SwitchWord &c = GetParam();
  std::string d = fresh_dir((std::string("tier2_sw_") + c.name).c_str());
  std::string env = c.value ? std::string("ZORVANE_TIER2='") + c.value + "' " : "";
  RunResult r = run("cd '" + d + "' && " + env + romrun() + " --frames 10 " + rom("boot_hirom"));
  ASSERT_EQ(r.status, 0) << r.out;
  RunResult ls = run("ls '" + d + "'");
  // Comparing with c.writes checks both outcomes: a file for the words that switch on, none for
  // the others.
  EXPECT_EQ(ls.out.find("tier2_romrun_") != std::string::npos, c.writes) << ls.out;
  if (c.writes) {
    EXPECT_NE(ls.out.find(".json"), std::string::npos);
  }
}

// "offline" is the case that tells a whole-word comparison from a test for the prefix "off".
INSTANTIATE_TEST_SUITE_P(Words, Tier2Switch,
                         ::testing::Values(SwitchWord{"Unset", nullptr, false}, SwitchWord{"Zero", "0", false},
                                           SwitchWord{"Off", "off", false}, SwitchWord{"OffUpper", "OFF", false},
                                           SwitchWord{"False", "False", false}, SwitchWord{"No", "no", false},
                                           SwitchWord{"N", "n", false}, SwitchWord{"On", "on", true},
                                           SwitchWord{"OnMixed", "On", true}, SwitchWord{"One", "1", true},
                                           SwitchWord{"Offline", "offline", true}),
                         [](const ::testing::TestParamInfo<SwitchWord> &i) { return std::string(i.param.name); });

TEST(Tier2, UnwritableManifestAndJournalSayWhyAndTheRunIsUnchanged) {
  std::string d = fresh_dir("tier2_bad");
  // The baseline has no Tier-2 settings but the same frame count, as the checksums are compared
  // below.
  RunResult plain = run(romrun() + " --frames 20 " + rom("boot_hirom"));
  RunResult r = run("cd '" + d + "' && ZORVANE_TIER2=1 ZORVANE_TIER2_MANIFEST=/nonexistent-dir/t.json "
                    "ZORVANE_TIER2_JOURNAL=/nonexistent-dir/t.jsonl " +
                    romrun() + " --frames 20 " + rom("boot_hirom"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("[tier2] cannot write coverage manifest: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[tier2] cannot append dispatch-miss journal: "), std::string::npos) << r.out;
  // Cutting both lines at the checksum mark leaves anything printed before it out of the
  // comparison.
  EXPECT_EQ(last_line(r.out).substr(last_line(r.out).find("wram_crc32=")),
            last_line(plain.out).substr(last_line(plain.out).find("wram_crc32=")));
}

TEST(Tier2, JournalPathTooLongIsRefused) {
  std::string d = fresh_dir("tier2_long");
  // 506 characters without a ".json" ending: the journal name would need 512.
  std::string manifest = "/nonexistent-dir/";
  while (manifest.size() < 506) manifest += "d/";
  // The prefix has 17 characters and grows by 2, so the loop ends at 507; the cut to 506 removes
  // the last slash and the path ends in a file name.
  manifest.resize(506, 'm');
  RunResult r = run("cd '" + d + "' && ZORVANE_TIER2=1 ZORVANE_TIER2_MANIFEST=" + manifest + " " + romrun() +
                    " --frames 10 " + rom("boot_hirom"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("[tier2] manifest path is too long for journal suffix"), std::string::npos) << r.out;
}

}  // namespace
