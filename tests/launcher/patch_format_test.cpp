// IPS, IPS32 and BPS appliers as case tables: each case is a source, a
// patch and the result it must give (or a refusal that leaves the outputs
// untouched).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "launcher/ips_patch.h"
#include "launcher/launcher_hash.h"
#include "tests/support/bps_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Assembles patches byte by byte and runs them through rom_patch_apply. The small encoders return
// byte strings that cat joins into records, actions and whole patches, so a case can spoil one
// field and leave the rest valid. The two case functions gather these into tables, and run_case
// takes one case through the applier and compares the outputs. For BPS the checksums must come
// last, over the final bytes, or a case would be refused for its CRC and not for the field it
// means to test.
Bytes str(const std::string &s) { return Bytes(s.begin(), s.end()); }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes r;
  for (const auto &p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}
// Big-endian, cut to the low n bytes: be(0x454F46, 3) gives 45 4F 46, which is also the text
// "EOF". One of the IPS cases relies on that clash.
Bytes be(uint64_t v, int n) {
  Bytes r;
  for (int i = n - 1; i >= 0; i--) r.push_back((uint8_t)(v >> (8 * i)));
  return r;
}
Bytes le32(uint32_t v) { return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)}; }
uint32_t crc(const Bytes &b) { return nulvo_crc32_compute(b.data(), b.size()); }

// An IPS data record and a run record.
Bytes rec(uint64_t off, const Bytes &data, int w = 3) { return cat({be(off, w), be(data.size(), 2), data}); }
// A length field of zero marks a run; the real count and the fill byte follow it. For the same
// reason rec must not be given empty data.
Bytes run(uint64_t off, uint16_t count, uint8_t v, int w = 3) { return cat({be(off, w), be(0, 2), be(count, 2), {v}}); }

// BPS pieces through the shared builder: a number alone, and a patch
// (without metadata) around a body, with its three CRCs.
Bytes num(uint64_t v) {
  BpsBuilder b(0, 0);
  // The constructor has already written a patch header; dropping it leaves just the coded number.
  b.p.clear();
  b.Num(v);
  return b.p;
}
// The low two bits hold the kind and the rest holds length minus one, so action(1, 3) codes 2 * 4
// + 1 = 9. A length of zero cannot be expressed and would wrap.
Bytes action(int kind, uint64_t length) { return num(((length - 1) << 2) | (uint64_t)kind); }
// The sign goes into bit 0 and the magnitude above it: offset(8) codes 16, offset(-1) codes 3.
Bytes offset(int64_t d) { return num(((uint64_t)(d < 0 ? -d : d) << 1) | (d < 0 ? 1 : 0)); }
std::string text(const Bytes &b) { return std::string(b.begin(), b.end()); }
// The default ~0ull means "use the real size". Passing another value makes the header disagree
// with the data while the checksums stay correct, so the size check alone is put to the test.
Bytes bps(const Bytes &source, const Bytes &target, const Bytes &body, uint64_t source_size = ~0ull,
          uint64_t target_size = ~0ull) {
  BpsBuilder b(source_size == ~0ull ? source.size() : source_size, target_size == ~0ull ? target.size() : target_size);
  b.p.insert(b.p.end(), body.begin(), body.end());
  return b.Finish(text(source), text(target));
}
// Re-seals a patch whose bytes a case changed after assembly.
Bytes reseal(Bytes p) {
  // The last four bytes are the patch's own CRC, which covers everything before them; p must hold
  // at least those four.
  p.resize(p.size() - 4);
  Bytes c = le32(crc(p));
  p.insert(p.end(), c.begin(), c.end());
  return p;
}

// For a case with ok false, want is not looked at, so the tables leave it empty.
struct PatchCase {
  const char *name;
  Bytes source, patch;
  bool ok;
  Bytes want;
};

// GoogleTest finds this by argument type and prints the case name instead of dumping the byte
// vectors.
void PrintTo(const PatchCase &c, std::ostream *os) { *os << c.name; }

const Bytes kSrc = str("ABCDEFGHIJ");

// With the ten-byte source, a record at offset 12 leaves bytes 10 and 11 to be zero-filled and
// gives 13 bytes in all. The run at 0xFFFFFFFF with count 0xFFFF guards the sum: in 32 bits it
// would wrap to 0xFFFE and seem to fit. In IPS32, "EOF" plus a zero byte reads as offset
// 0x454F4600, far too large to accept.
std::vector<PatchCase> ips_cases() {
  return {
      {"OnlyMagicAndEofCopiesTheSource", kSrc, str("PATCHEOF"), true, kSrc},
      {"DataRecordOverwrites", kSrc, cat({str("PATCH"), rec(2, str("xy")), str("EOF")}), true, str("ABxyEFGHIJ")},
      {"RecordPastTheEndGrowsAndZeroFills", kSrc, cat({str("PATCH"), rec(12, str("Z")), str("EOF")}), true,
       cat({kSrc, {0, 0}, str("Z")})},
      {"NoEofOnARecordBoundarySucceeds", kSrc, cat({str("PATCH"), rec(0, str("a"))}), true, str("aBCDEFGHIJ")},
      {"CutInsideARecordFails", kSrc, cat({str("PATCH"), rec(0, str("abc"))}).size() ? [] {
         Bytes p = cat({str("PATCH"), rec(0, str("abc"))});
         // The record still announces three bytes but two are left.
         p.pop_back();
         return p;
       }() : Bytes{},
       false, {}},
      {"CutInsideTheLengthFails", kSrc, cat({str("PATCH"), be(1, 3), {0}}), false, {}},
      {"RunRecordFills", kSrc, cat({str("PATCH"), run(1, 3, '*'), str("EOF")}), true, str("A***EFGHIJ")},
      {"RunOfZeroOnlyGrowsToItsOffset", kSrc, cat({str("PATCH"), run(14, 0, '*'), str("EOF")}), true,
       cat({kSrc, {0, 0, 0, 0}})},
      {"OffsetEqualToTheMarkerEndsThePatch", kSrc, cat({str("PATCH"), rec(0x454F46, str("!")), str("EOF")}), true, kSrc},
      {"BytesAfterEofIgnored", kSrc, cat({str("PATCH"), rec(0, str("q")), str("EOF"), str("garbage")}), true,
       str("qBCDEFGHIJ")},
      {"EmptySourceGrows", {}, cat({str("PATCH"), rec(3, str("hi")), str("EOF")}), true, {0, 0, 0, 'h', 'i'}},
      {"TooShortFails", kSrc, str("PATCHEO"), false, {}},
      {"MagicAloneFails", kSrc, str("PATCH"), false, {}},
      {"ResultOverTheCapFails", kSrc, cat({str("PATCH"), rec(0xFFFFFF, Bytes(0xFFFF, 1)), str("EOF")}), false, {}},
      {"RunOverTheCapFails", kSrc, cat({str("PATCH"), run(0xFFFFF0, 0xFFFF, 1), str("EOF")}), false, {}},
      {"Ips32RecordAndEeof", kSrc, cat({str("IPS32"), rec(0x00000009, str("!"), 4), str("EEOF")}), true,
       str("ABCDEFGHI!")},
      {"Ips32OffsetNear4GiBFails", kSrc, cat({str("IPS32"), rec(0xFFFFFFF0, str("boom"), 4), str("EEOF")}), false, {}},
      {"Ips32RunNear4GiBFails", kSrc, cat({str("IPS32"), run(0xFFFFFFFF, 0xFFFF, 7, 4), str("EEOF")}), false, {}},
      {"Ips32TooShortFails", kSrc, str("IPS32EEO"), false, {}},
      {"Ips32ThreeByteEofIsAnOffset", kSrc, cat({str("IPS32"), str("EOF"), {0}, be(1, 2), str("x"), str("EEOF")}), false,
       {}},
  };
}

std::vector<PatchCase> bps_cases() {
  const Bytes src = str("0123456789abcdef");
  std::vector<PatchCase> v;
  {
    // Source read, target read, source copy backwards, target copy forwards.
    Bytes want = cat({str("0123"), str("XYZ"), str("89a"), str("XYZ")});
    // Output grows to "0123", then "0123XYZ" from literals. The source cursor moves from 0 to 8
    // and yields "89a"; the target cursor moves from 0 to 4 and yields the "XYZ" written earlier.
    Bytes body = cat({action(0, 4), action(1, 3), str("XYZ"), action(2, 3), offset(8), action(3, 3), offset(4)});
    v.push_back({"AllFourActions", src, bps(src, want, body), true, want});
  }
  {
    // Metadata sits between the target size and the actions.
    Bytes want = str("0123");
    BpsBuilder b(src.size(), want.size(), "meta!");
    b.SourceRead(4);
    v.push_back({"MetadataSkipped", src, b.Finish(text(src), text(want)), true, want});
  }
  {
    Bytes want = str("XXXXX");
    // The copy reads position 0 while writing position 1, so each byte read was written one step
    // before. Copying the four bytes as one block would break this.
    Bytes body = cat({action(1, 1), str("X"), action(3, 4), offset(0)});
    v.push_back({"TargetCopyTrailingByOneRepeats", src, bps(src, want, body), true, want});
  }
  {
    Bytes want = str("XXXXX");
    // The read position equals the write position, 1, where no byte exists yet.
    Bytes body = cat({action(1, 1), str("X"), action(3, 4), offset(1)});
    v.push_back({"TargetCopyAtTheOutputPositionFails", src, bps(src, want, body), false, {}});
  }
  {
    Bytes want = str("0123");
    v.push_back({"WrongSourceSizeFails", src, bps(src, want, action(0, 4), src.size() + 1), false, {}});
    Bytes other = src;
    // One flipped bit keeps the size right, so the source CRC is what must catch it.
    other[3] ^= 1;
    v.push_back({"WrongSourceCrcFails", other, bps(src, want, action(0, 4)), false, {}});
    Bytes p = bps(src, want, action(0, 4));
    p[p.size() - 1] ^= 0x55;
    v.push_back({"WrongPatchCrcFails", src, p, false, {}});
    // The action yields "0123" while the footer carries the CRC of "0124"; everything before that
    // last check passes.
    Bytes q = bps(src, str("0124"), action(0, 4));
    v.push_back({"WrongTargetCrcFails", src, q, false, {}});
    // The four-byte target is already full when the extra byte is reached.
    Bytes t = bps(src, want, cat({action(0, 4), {0x80}}));
    v.push_back({"TrailingBytesBeforeTheFooterFail", src, t, false, {}});
    v.push_back({"SourceCopyBelowZeroFails", src, bps(src, want, cat({action(2, 4), offset(-1)})), false, {}});
    // 13 + 4 = 17, one past the 16-byte source.
    v.push_back({"SourceCopyPastTheSourceFails", src, bps(src, want, cat({action(2, 4), offset(13)})), false, {}});
    v.push_back({"SourceReadPastTheSourceFails", src, bps(src, Bytes(20, '0'), action(0, 20)), false, {}});
    v.push_back({"ActionLongerThanTheTargetFails", src, bps(src, want, action(0, 5)), false, {}});
    // Four literals are announced and two are present; the next bytes belong to the footer and
    // must not be taken as data.
    v.push_back({"TargetReadPastTheFooterFails", src, bps(src, want, cat({action(1, 4), str("ab")})), false, {}});
    v.push_back({"HugeTargetSizeFails", src, bps(src, want, action(0, 4), ~0ull, 1ull << 40), false, {}});
    v.push_back({"TargetOneOverTheCapFails", src, bps(src, want, action(0, 4), ~0ull, (16u << 20) + 1), false, {}});
    // Ten bytes without an end bit, and a number whose value passes 64 bits.
    Bytes runaway = cat({str("BPS1"), Bytes(10, 0x7F), Bytes(12, 0)});
    v.push_back({"NumberOfMoreThanTenBytesFails", src, reseal(runaway), false, {}});
    // The tenth byte does carry the end bit, so the length is allowed, but its seven bits would be
    // shifted by 63 and do not fit in 64.
    Bytes wide = cat({str("BPS1"), Bytes(9, 0x7F), {0xFF}, num(4), num(0), action(0, 4), Bytes(12, 0)});
    v.push_back({"NumberPast64BitsFails", src, reseal(wide), false, {}});
    // 4 + 3 + 11 = 18 bytes. The minimum of 19 is the magic, three one-byte numbers and three
    // CRCs.
    v.push_back({"ShorterThan19BytesFails", src, str("BPS1\x80\x80\x80xxxxxxxxxxx"), false, {}});
    Bytes empty_target = bps(src, {}, {});
    v.push_back({"EmptyTarget", src, empty_target, true, {}});
  }
  return v;
}

class IpsCases : public testing::TestWithParam<PatchCase> {};
class BpsCases : public testing::TestWithParam<PatchCase> {};

void run_case(const PatchCase &c) {
  uint8_t sentinel = 0;
  // A recognisable address and length show whether a refusal wrote to the outputs.
  uint8_t *out = &sentinel;
  size_t out_len = 12345;
  // The applier gets raw pointers into the case, so copies are needed to notice a write to its
  // inputs.
  const Bytes source_before = c.source, patch_before = c.patch;
  int ok = rom_patch_apply(c.source.data(), c.source.size(), c.patch.data(), c.patch.size(), &out, &out_len);
  EXPECT_EQ(ok, c.ok ? 1 : 0);
  EXPECT_EQ(c.source, source_before);
  EXPECT_EQ(c.patch, patch_before);
  if (!ok) {
    EXPECT_EQ(out, &sentinel);
    EXPECT_EQ(out_len, 12345u);
    return;
  }
  // Holds for EmptyTarget too: success must give a pointer even when the length is 0.
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(Bytes(out, out + out_len), c.want);
  // On success the caller owns the buffer and releases it with free.
  free(out);
}

TEST_P(IpsCases, Apply) { run_case(GetParam()); }
TEST_P(BpsCases, Apply) { run_case(GetParam()); }

// The case name becomes part of the test name, so names must be unique within a table and use only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, IpsCases, testing::ValuesIn(ips_cases()),
                         [](const testing::TestParamInfo<PatchCase> &i) { return std::string(i.param.name); });
INSTANTIATE_TEST_SUITE_P(Table, BpsCases, testing::ValuesIn(bps_cases()),
                         [](const testing::TestParamInfo<PatchCase> &i) { return std::string(i.param.name); });

// Format codes are 1 for IPS, 2 for IPS32, 3 for BPS and 0 for none. The magic must be whole and
// at the very start, as "BPS" and "XPATCH" show.
TEST(PatchFormat, DetectAndDispatch) {
  const struct {
    const char *bytes;
    size_t n;
    int format;
  } cases[] = {{"PATCH", 5, 1}, {"IPS32", 5, 2}, {"BPS1", 4, 3}, {"BPS", 3, 0},
               {"PATC", 4, 0},  {"XPATCH", 6, 0}, {"", 0, 0}};
  for (const auto &c : cases) EXPECT_EQ(ips_detect_format((const uint8_t *)c.bytes, c.n), c.format) << c.bytes;
  uint8_t *out = nullptr;
  size_t n = 0;
  EXPECT_EQ(rom_patch_apply(kSrc.data(), kSrc.size(), (const uint8_t *)"UPS1xxxxxxxxxxxxxxxxxxx", 23, &out, &n), 0);
  EXPECT_EQ(out, nullptr);
}

// The BPS number coder of the tests agrees with the applier on large
// values: a copy whose offset needs several bytes.
TEST(PatchFormat, BpsLongTarget) {
  Bytes src(70000);
  for (size_t i = 0; i < src.size(); i++) src[i] = (uint8_t)(i * 7);
  // The last 1000 of 70000 bytes: the copy starts at 69000 and ends exactly at the source's end,
  // so an offset read one too high would run past it.
  Bytes want(src.end() - 1000, src.end());
  Bytes p = bps(src, want, cat({action(2, 1000), offset(69000)}));
  uint8_t *out = nullptr;
  size_t n = 0;
  ASSERT_EQ(rom_patch_apply(src.data(), src.size(), p.data(), p.size(), &out, &n), 1);
  EXPECT_EQ(Bytes(out, out + n), want);
  free(out);
}

}  // namespace
