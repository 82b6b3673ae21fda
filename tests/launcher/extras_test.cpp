// The other consoles' extras and the netplay socket helpers: UDP probes on
// the loopback address, endpoint texts, the memory-card image byte by byte,
// card and pak inspection, multitap and stylus rules, the battery save's
// import and clear, the solar texts and both password stores.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_extras.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_net.h"
#include "launcher/launcher_util.h"
#include "tests/launcher/launcher_scratch.h"
#include "tests/launcher/netplay_fake.h"
#include "tests/support/test_support.h"

namespace {

// ---------------------------------------------------------------------------
// UDP probes and endpoints

// A run of `count` consecutive held loopback ports, or empty when none
// could be found.
std::vector<std::unique_ptr<HeldPort>> hold_run(int count) {
  // Bases step by 997 through 20000, 20997 and so on below 60000. A try that meets a taken port is
  // dropped whole: its vector goes out of scope before the next base is tried.
  for (int base = 20000; base < 60000; base += 997) {
    std::vector<std::unique_ptr<HeldPort>> run;
    for (int i = 0; i < count; i++) {
      auto h = std::make_unique<HeldPort>(base + i);
      // A port that could not be bound is not pushed, so the size check after the loop rejects the
      // short run.
      if (h->fd < 0) break;
      run.push_back(std::move(h));
    }
    if ((int)run.size() == count) return run;
  }
  return {};
}

// The probe address is set through a free function and outlives a test. It is pinned to loopback
// before each test and put back to the wildcard afterwards, so no later test inherits it.
class Udp : public testing::Test {
 protected:
  void SetUp() override { launcher_udp_set_probe_address("127.0.0.1"); }
  void TearDown() override { launcher_udp_set_probe_address(nullptr); }
};

TEST_F(Udp, ProbeAddressDefaultsToTheWildcardAndRefusesNonsense) {
  EXPECT_STREQ(launcher_udp_probe_address(), "127.0.0.1");
  launcher_udp_set_probe_address("not an address");
  EXPECT_STREQ(launcher_udp_probe_address(), "0.0.0.0");
  launcher_udp_set_probe_address(nullptr);
  EXPECT_STREQ(launcher_udp_probe_address(), "0.0.0.0");
}

TEST_F(Udp, PortAvailableSeesAHeldPortAndRefusesOutOfRange) {
  HeldPort held;
  ASSERT_GT(held.port, 0);
  EXPECT_EQ(launcher_udp_port_available(held.port), 0);
  int port = held.port;
  close(held.fd);
  // The descriptor was closed by hand, so the holder must stop naming it: the system may give the
  // same number to another file.
  held.fd = -1;
  EXPECT_EQ(launcher_udp_port_available(port), 1);
  for (int bad : {0, -1, 65536, 100000}) EXPECT_EQ(launcher_udp_port_available(bad), 0) << bad;
}

// With 33 held ports and the last one released, base to base + 31 are taken and base + 32 is free.
// Thirty-two tries end one port short and the thirty-third finds it. From base + 5 it is the 28th
// try that succeeds.
TEST_F(Udp, FindFreePortSkipsHeldPortsWithinItsTries) {
  auto run = hold_run(33);
  ASSERT_EQ(run.size(), 33u);
  int base = run[0]->port;
  run.pop_back();  // base + 32 is free again
  EXPECT_EQ(launcher_udp_find_free_port(base, 32), -1);
  EXPECT_EQ(launcher_udp_find_free_port(base, 0), -1);   // 0 tries mean 32
  EXPECT_EQ(launcher_udp_find_free_port(base, -5), -1);  // so do negative ones
  EXPECT_EQ(launcher_udp_find_free_port(base, 33), base + 32);
  EXPECT_EQ(launcher_udp_find_free_port(base + 5, 100), base + 32);
}

TEST_F(Udp, FindFreePortStopsAtTheEndOfTheRange) {
  HeldPort last(65535);
  if (last.fd < 0) GTEST_SKIP() << "port 65535 is taken on this machine";
  // Ten tries are allowed but only one port is left to test, so the search gives up at 65535
  // instead of wrapping round to low numbers.
  EXPECT_EQ(launcher_udp_find_free_port(65535, 10), -1);
}

// A single try tests nothing but the start itself, which makes the substituted start visible: 0
// and 70000 fail while 7777 is held, and -3 returns 7777 once it is free.
TEST_F(Udp, AStartOutsideTheRangeBecomes7777) {
  HeldPort p7777(7777);
  if (p7777.fd < 0) GTEST_SKIP() << "port 7777 is taken on this machine";
  EXPECT_EQ(launcher_udp_find_free_port(0, 1), -1);
  EXPECT_EQ(launcher_udp_find_free_port(70000, 1), -1);
  close(p7777.fd);
  p7777.fd = -1;
  EXPECT_EQ(launcher_udp_find_free_port(-3, 1), 7777);
}

// The guest range is the 32 ports 7778 to 7809. With all of them held the call fails and must
// leave the caller's text alone. Index 3 is 7778 + 3 = 7781, the first free port after the reset.
TEST_F(Udp, GuestBindTakesTheFirstFreePortFrom7778) {
  std::vector<std::unique_ptr<HeldPort>> held;
  for (int p = 7778; p <= 7809; p++) held.push_back(std::make_unique<HeldPort>(p));
  for (auto &h : held)
    if (h->fd < 0) GTEST_SKIP() << "a guest port is taken on this machine";
  char out[32] = "unchanged";
  EXPECT_EQ(launcher_udp_prepare_guest_bind(out, sizeof(out)), -1);
  EXPECT_STREQ(out, "unchanged");
  held[3].reset();  // 7781 free
  EXPECT_EQ(launcher_udp_prepare_guest_bind(out, sizeof(out)), 0);
  EXPECT_STREQ(out, "0.0.0.0:7781");
  // The text with its terminator takes 13 bytes and would fit in 15, so this refusal comes from a
  // minimum buffer size and not from the length of this particular result.
  EXPECT_EQ(launcher_udp_prepare_guest_bind(out, 15), -1);
  EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 32), -1);
}

// The name becomes the last part of the test's name, so it must be unique and made of letters and
// digits. The endpoint may be null.
struct PortCase {
  const char *name, *endpoint;
  int want;
};
class EndpointPort : public testing::TestWithParam<PortCase> {};
TEST_P(EndpointPort, Reads) { EXPECT_EQ(launcher_endpoint_port(GetParam().endpoint), GetParam().want); }
// The port is read after the last colon and must be plain digits from 1 to 65535. Everything else,
// a leading plus sign included, gives 7777, so a caller cannot tell a fallback from an endpoint
// that really says 7777.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndpointPort,
    testing::Values(PortCase{"HostAndPort", "10.0.0.2:9000", 9000}, PortCase{"NotANumber", "host:abc", 7777},
                    PortCase{"Empty", "", 7777}, PortCase{"NothingAfterTheColon", "host:", 7777},
                    PortCase{"OnlyAColon", ":", 7777}, PortCase{"Ipv6LoopbackLastColon", "::1:7800", 7800},
                    PortCase{"Zero", "host:0", 7777}, PortCase{"TooLarge", "host:65536", 7777},
                    PortCase{"Huge", "host:99999999999999", 7777}, PortCase{"NoColon", "9000", 7777},
                    PortCase{"Null", nullptr, 7777}, PortCase{"Sign", "host:+80", 7777}),
    [](const auto &i) { return std::string(i.param.name); });

// The size is the capacity reported to the function, not that of the 128-byte buffer behind it, so
// small buffers can be tried without overrunning anything. For a refusal the wanted text equals
// the endpoint.
struct SetPortCase {
  const char *name, *endpoint;
  size_t size;
  int port, result;
  const char *want;
};
class EndpointSetPort : public testing::TestWithParam<SetPortCase> {};
TEST_P(EndpointSetPort, Rewrites) {
  const SetPortCase &c = GetParam();
  char buf[128];
  // The function edits its argument in place, so the literal is first copied into a writable
  // buffer.
  snprintf(buf, sizeof(buf), "%s", c.endpoint);
  EXPECT_EQ(launcher_endpoint_set_port(buf, c.size, c.port), c.result);
  EXPECT_STREQ(buf, c.want);
}
// Everything before the last colon is kept as the host, and an empty host becomes 0.0.0.0. The new
// text must fit with its terminator: "a:2" needs 4 bytes, so size 3 fails, and "abcdef:65535"
// needs 13, so size 8 fails. A failure leaves the old text whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, EndpointSetPort,
    testing::Values(SetPortCase{"ColonAndPortGetsTheWildcard", ":7777", 64, 9000, 0, "0.0.0.0:9000"},
                    SetPortCase{"OnlyAColon", ":", 64, 8000, 0, "0.0.0.0:8000"},
                    SetPortCase{"HostKept", "10.0.0.2:1", 64, 2, 0, "10.0.0.2:2"},
                    SetPortCase{"NoColonIsAllHost", "lanbox", 64, 5, 0, "lanbox:5"},
                    SetPortCase{"Ipv6HostBeforeTheLastColon", "::1:7777", 64, 8000, 0, "::1:8000"},
                    SetPortCase{"SizeThree", "a:1", 3, 2, -1, "a:1"},
                    SetPortCase{"PortZero", "a:1", 64, 0, -1, "a:1"},
                    SetPortCase{"Port65536", "a:1", 64, 65536, -1, "a:1"},
                    SetPortCase{"DoesNotFit", "abcdef:1", 8, 65535, -1, "abcdef:1"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(EndpointSetPortNull, RefusesNull) { EXPECT_EQ(launcher_endpoint_set_port(nullptr, 64, 80), -1); }

// ---------------------------------------------------------------------------
// Memory-card image

uint8_t frame_xor(const uint8_t *f) {
  uint8_t x = 0;
  // A frame is 128 bytes and its last byte is the checksum, so only the 127 bytes before it are
  // folded in. For frame 0 that is 'M' ^ 'C' = 0x4D ^ 0x43 = 0x0E.
  for (int i = 0; i < 127; i++) x ^= f[i];
  return x;
}

class Memcard : public LauncherScratch {};

TEST_F(Memcard, FormattedImageIsExactByteByByte) {
  std::string path = work + "/card.mcd";
  ASSERT_EQ(nulvo_memcard_format_file(path.c_str()), 0);
  std::vector<uint8_t> img = test_read_file(path);
  ASSERT_EQ(img.size(), 131072u);
  // The expected image starts as zeros, so a byte not set below, such as those of frames 36 to 62,
  // has to be zero in the file too.
  std::vector<uint8_t> want(131072, 0);
  // Frame 0: "MC", zeros, checksum.
  want[0] = 'M', want[1] = 'C', want[127] = 0x0E;
  for (int i = 1; i <= 15; i++) {
    uint8_t *f = &want[i * 128];
    // The two 0xFF bytes cancel under XOR, which leaves the 0xA0 of byte 0 as the checksum.
    f[0] = 0xA0, f[8] = f[9] = 0xFF, f[127] = 0xA0;
  }
  for (int i = 16; i <= 35; i++) {
    uint8_t *f = &want[i * 128];
    // Six 0xFF bytes are an even number and cancel out, hence the zero checksum.
    f[0] = f[1] = f[2] = f[3] = f[8] = f[9] = 0xFF;
    f[127] = 0x00;
  }
  // Frame 63 is the last one of the first 8192 bytes (64 * 128) and repeats frame 0, checksum
  // included.
  memcpy(&want[63 * 128], &want[0], 128);
  std::fill(want.begin() + 8192, want.end(), 0xFF);
  EXPECT_TRUE(img == want);
  // Every directory and broken-frame checksum is the XOR of its frame.
  for (int i = 0; i <= 35; i++) EXPECT_EQ(img[i * 128 + 127], frame_xor(&img[i * 128])) << "frame " << i;
  EXPECT_EQ(img[127], 0x0E);
}

TEST_F(Memcard, FullDiskKeepsTheOldFileAndFails) {
  std::string path = put_text("card.mcd", "old card");
  {
    // The limit is half of the 131072 bytes an image needs, so the write breaks off partway. The
    // old file must survive that, which rules out truncating it in place. The braces end the limit
    // before the later calls.
    FileSizeLimit limit(65536);
    EXPECT_EQ(nulvo_memcard_format_file(path.c_str()), -1);
  }
  EXPECT_EQ(text_of(path), "old card");
  EXPECT_EQ(nulvo_memcard_format_file(""), -1);
  EXPECT_EQ(nulvo_memcard_format_file(nullptr), -1);
  EXPECT_EQ(nulvo_memcard_format_file((work + "/no/such/folder/c.mcd").c_str()), -1);
}

// ---------------------------------------------------------------------------
// Model extras

struct Inspector {
  // The model hands this object back to the callbacks through user_data. Tests change result and
  // mask between calls to steer the next inspection, then read what the callback was given.
  int calls = 0;
  // The callback's return value: 0 is a failed inspection, 1 a valid card, 3 a valid card with a
  // flag.
  int result = 1;
  uint16_t mask = 0x0007;
  std::string last_path, last_save;
  // Kept apart from last_save, which is empty both for a null save and for an empty text.
  bool save_null = false;
};

int inspect_card(void *user, const char *path, uint16_t *mask) {
  auto *in = static_cast<Inspector *>(user);
  // The mask is handed over even when the result is 0, so a model that reports no used blocks
  // after a failure must have dropped it by itself.
  in->calls++;
  in->last_path = path;
  *mask = in->mask;
  return in->result;
}

int inspect_pak(void *user, const char *rom, const char *save, void *info, size_t size) {
  auto *in = static_cast<Inspector *>(user);
  in->calls++;
  in->last_path = rom;
  in->save_null = save == nullptr;
  in->last_save = save ? save : "";
  // A size other than the struct's own means the two sides disagree on its layout, so nothing is
  // written. Otherwise the struct is filled even when the result is a failure.
  if (size != sizeof(LauncherTpakInfo)) return 0;
  auto *t = static_cast<LauncherTpakInfo *>(info);
  snprintf(t->trainer, sizeof(t->trainer), "ASH");
  snprintf(t->id, sizeof(t->id), "12345");
  t->has_save = 1;
  return in->result;
}

// Tests fill the profile and settings first and then call init(). A later change to them is
// followed by another init(), which builds a fresh model.
class Extras : public LauncherScratch {
 protected:
  void SetUp() override {
    LauncherScratch::SetUp();
    // Zeroing switches every optional feature and callback off, so a test turns on just what it
    // needs. It has to come before the two assignments below, which it would wipe.
    memset(&p, 0, sizeof(p));
    memset(&s, 0, sizeof(s));
    p.console_name = "SUPER NINTENDO";
    p.user_data = &in;
  }
  void init() {
    // The previous model is destroyed here, so a pointer obtained from it must not be used after a
    // second init().
    m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), &s, &p, nullptr);
  }
  LauncherProfile p;
  LauncherSettings s;
  Inspector in;
  std::unique_ptr<LauncherModel> m;
};

// With no inspection callback the model answers with fixed preview masks. 0x25 has bits 0, 2 and 5
// set, which makes three used blocks. Slot 2 does not exist and reads as 0.
TEST_F(Extras, CardMasksPreviewWithoutAnInspectionSource) {
  init();
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 0x25);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0x09);
  EXPECT_EQ(launcher_memcard_used_count(0x25), 3);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 2), 0);
}

TEST_F(Extras, CardsAreInspectedAtInitAndWhenSet) {
  p.memcard_inspect = inspect_card;
  snprintf(s.memcard_path[0], sizeof(s.memcard_path[0]), "%s", (work + "/a.mcd").c_str());
  init();
  EXPECT_EQ(in.calls, 1);  // slot 1 has no card
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 0x0007);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0);  // uninspected
  // The flag shows up as bit 14 of the reported mask: 0x0003 becomes 0x4003. The count takes that
  // bit like the others, so bits 0, 1 and 14 give 3.
  in.result = 3;  // valid and flagged
  in.mask = 0x0003;
  launcher_model_set_memcard_path(m.get(), 1, "/cards/b.mcd");
  EXPECT_STREQ(m->settings.memcard_path[1], "/cards/b.mcd");
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0x4003);
  EXPECT_EQ(launcher_memcard_used_count(0x4003), 3);
  EXPECT_EQ(m->memcard_valid[1], 1);
  in.result = 0;
  // A card that fails inspection still keeps its path in the settings, as the last check of this
  // test shows; only its validity and mask are cleared.
  launcher_model_set_memcard_path(m.get(), 1, "/cards/bad.mcd");
  EXPECT_EQ(m->memcard_valid[1], 0);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0);
  std::string longpath(600, 'x');
  launcher_model_set_memcard_path(m.get(), 1, longpath.c_str());
  EXPECT_STREQ(m->settings.memcard_path[1], "/cards/bad.mcd");  // refused, not cut
}

// The slot takes the path only after the file has been formatted. When that fails, slot 1 stays
// empty, no partial file remains, and the status names the file without its folder.
TEST_F(Extras, NewCardFormatsSetsAndInspects) {
  p.memcard_inspect = inspect_card;
  in.mask = 0;
  init();
  std::string path = work + "/new.mcd";
  EXPECT_EQ(launcher_model_new_memcard(m.get(), 0, path.c_str()), 0);
  EXPECT_EQ(test_read_file(path).size(), 131072u);
  EXPECT_EQ(in.last_path, path);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 0);
  EXPECT_STREQ(m->settings.memcard_path[0], path.c_str());
  {
    FileSizeLimit limit(4096);
    EXPECT_EQ(launcher_model_new_memcard(m.get(), 1, (work + "/full.mcd").c_str()), -1);
  }
  EXPECT_STREQ(m->sram_status, "Could not write the memory card full.mcd.");
  EXPECT_STREQ(m->settings.memcard_path[1], "");
  EXPECT_FALSE(exists(work + "/full.mcd"));
}

TEST_F(Extras, ToggleCardFlipsTheSlot) {
  s.memcard_enabled[0] = -1;  // below 0 reads as off
  init();
  EXPECT_EQ(m->settings.memcard_enabled[0], 0);
  launcher_model_toggle_memcard(m.get(), 0);
  EXPECT_EQ(m->settings.memcard_enabled[0], 1);
  launcher_model_toggle_memcard(m.get(), 0);
  EXPECT_EQ(m->settings.memcard_enabled[0], 0);
}

// Both conditions count: the console must be the PlayStation and the game must allow more than two
// players. The six configured players stay hidden behind a visible count of two until the multitap
// is on.
TEST_F(Extras, MultitapNeedsThePsxWithMoreThanTwoPlayers) {
  init();
  EXPECT_EQ(launcher_model_multitap_available(m.get()), 0);  // SNES
  p.console_name = "PLAYSTATION";
  p.max_players = 2;
  init();
  EXPECT_EQ(launcher_model_multitap_available(m.get()), 0);
  p.max_players = 8;
  s.players = 6;
  init();
  ASSERT_EQ(launcher_model_multitap_available(m.get()), 1);
  EXPECT_EQ(launcher_model_visible_player_count(m.get()), 2);  // no multitap yet
  launcher_model_toggle_multitap(m.get());
  EXPECT_EQ(launcher_model_multitap_enabled(m.get()), 1);
  EXPECT_EQ(launcher_model_visible_player_count(m.get()), 6);
  // Players are counted from 0 here, so 5 is the last of six visible ones. With the multitap off
  // only 0 and 1 remain, and the selection moves to 1.
  m->config_player = 5;
  launcher_model_toggle_multitap(m.get());
  EXPECT_EQ(launcher_model_multitap_enabled(m.get()), 0);
  EXPECT_EQ(m->config_player, 1);  // pulled below the two visible players
}

TEST_F(Extras, VisiblePlayersAreClampedOutsideThePsx) {
  p.max_players = 8;
  init();
  // The value is written into the model after init, so it is the reading that has to clamp it: 12
  // becomes the maximum of 8, and 0 becomes 1.
  m->settings.players = 12;
  EXPECT_EQ(launcher_model_visible_player_count(m.get()), 8);
  m->settings.players = 0;
  EXPECT_EQ(launcher_model_visible_player_count(m.get()), 1);
}

// Only a negative value means off, so settings that were never touched (0) count as on. Toggling
// goes from 0 to -1 and then to 1, which keeps an explicit choice distinct from the default.
TEST_F(Extras, StylusSwitchesBetweenOneAndMinusOne) {
  init();
  launcher_model_toggle_virtual_stylus(m.get());
  EXPECT_EQ(m->settings.virtual_stylus, 0);  // no stylus feature: nothing
  EXPECT_EQ(launcher_model_virtual_stylus_enabled(m.get()), 0);
  p.stylus_feature = 1;
  init();
  EXPECT_EQ(launcher_model_virtual_stylus_enabled(m.get()), 1);  // 0 is not negative
  launcher_model_toggle_virtual_stylus(m.get());
  EXPECT_EQ(m->settings.virtual_stylus, -1);
  EXPECT_EQ(launcher_model_virtual_stylus_enabled(m.get()), 0);
  launcher_model_toggle_virtual_stylus(m.get());
  EXPECT_EQ(m->settings.virtual_stylus, 1);
}

TEST_F(Extras, TransferPakSetInspectAndClear) {
  p.tpak_count = 2;
  p.tpak_inspect = inspect_pak;
  init();
  EXPECT_EQ(in.calls, 0);  // no cartridge yet
  launcher_model_set_tpak_rom(m.get(), 1, "/gb/red.gb");
  EXPECT_EQ(launcher_model_tpak_enabled(m.get(), 1), 1);
  // An unset save path reaches the callback as null, not as an empty text.
  EXPECT_TRUE(in.save_null);
  const LauncherTpakInfo *info = launcher_model_tpak_info(m.get(), 1);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->trainer, "ASH");
  launcher_model_set_tpak_save(m.get(), 1, "/gb/red.sav");
  EXPECT_EQ(in.last_save, "/gb/red.sav");
  in.result = 0;
  launcher_model_set_tpak_save(m.get(), 1, "/gb/other.sav");
  EXPECT_EQ(launcher_model_tpak_info(m.get(), 1), nullptr);  // a failed inspection keeps nothing
  // The pak was still enabled after the failed inspection, so this toggle turns it off.
  launcher_model_toggle_tpak(m.get(), 1);
  EXPECT_EQ(launcher_model_tpak_enabled(m.get(), 1), 0);
  launcher_model_clear_tpak(m.get(), 1);
  EXPECT_STREQ(m->settings.tpak_rom[1], "");
  EXPECT_STREQ(m->settings.tpak_save[1], "");
  EXPECT_EQ(m->settings.tpak_enabled[1], 0);
  // With two paks the valid indexes are 0 and 1, so index 2 is ignored although the settings have
  // room for it.
  launcher_model_set_tpak_rom(m.get(), 2, "/gb/blue.gb");  // beyond the pak count
  EXPECT_STREQ(m->settings.tpak_rom[2], "");
}

TEST_F(Extras, AudioDeviceLabel) {
  init();
  EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "(system default)");
  launcher_model_set_audio_device(m.get(), "USB Headset");
  EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "USB Headset");
  std::string long_name(300, 'n');
  // An overlong device name is cut to 127 characters, unlike a card path, which is refused whole.
  launcher_model_set_audio_device(m.get(), long_name.c_str());
  EXPECT_EQ(strlen(m->settings.audio_device), 127u);
  launcher_model_set_audio_device(m.get(), "");
  EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "(system default)");
}

TEST_F(Extras, SolarTextsAreTrimmedAndValuesBounded) {
  init();
  launcher_model_set_solar_zip(m.get(), "  12345 ");
  EXPECT_STREQ(m->settings.solar_zip, "");  // no solar feature
  p.solar_feature = 1;
  init();
  launcher_model_set_solar_zip(m.get(), " \t 10115 \t");
  EXPECT_STREQ(m->settings.solar_zip, "10115");
  // Trimmed texts that are too long are cut: 15 characters are kept for the zip and 7 for the
  // country.
  launcher_model_set_solar_zip(m.get(), "1234567890123456789");
  EXPECT_STREQ(m->settings.solar_zip, "123456789012345");
  launcher_model_set_solar_country(m.get(), "  de  ");
  EXPECT_STREQ(m->settings.solar_country, "de");
  launcher_model_set_solar_country(m.get(), "abcdefghij");
  EXPECT_STREQ(m->settings.solar_country, "abcdefg");
  // A source other than 0 is stored as 1. The live setting is its inverse: source 1 gives
  // solar_live 0, and source 0 gives 1.
  launcher_model_set_solar_source(m.get(), 5);
  EXPECT_EQ(launcher_model_solar_source(m.get()), 1);
  EXPECT_EQ(m->settings.solar_live, 0);
  launcher_model_set_solar_source(m.get(), 0);
  EXPECT_EQ(m->settings.solar_live, 1);
  launcher_model_set_solar_manual_step(m.get(), 9);
  EXPECT_EQ(m->settings.solar_manual_step, 8);
  // Full sun is held between 300 and 1200, so 100 is raised to the lower bound and 5000 lowered to
  // the upper one.
  launcher_model_set_solar_full_sun(m.get(), 100);
  EXPECT_EQ(m->settings.solar_full_sun, 300);
  launcher_model_set_solar_full_sun(m.get(), 5000);
  EXPECT_EQ(m->settings.solar_full_sun, 1200);
}

// Battery save import and clear.
class Sram : public Extras {
 protected:
  void SetUp() override {
    // The base set-up has to run first: it provides the scratch folder and zeroes the profile,
    // which would erase a save path set earlier. The save file itself is not created here.
    Extras::SetUp();
    save = work + "/game.srm";
    p.sram_path = save.c_str();
    init();
  }
  std::string save;
};

TEST_F(Sram, ImportWithoutASaveMakesNoBackup) {
  std::string chosen = put_text("chosen.srm", "NEW SAVE");
  EXPECT_EQ(launcher_model_import_sram(m.get(), chosen.c_str()), 0);
  EXPECT_EQ(text_of(save), "NEW SAVE");
  EXPECT_FALSE(exists(save + ".bak"));
  EXPECT_STREQ(m->sram_status, "Imported chosen.srm.");
}

TEST_F(Sram, ImportBacksTheOldSaveUp) {
  put_text("game.srm", "OLD");
  std::string chosen = put_text("chosen.srm", "NEW");
  EXPECT_EQ(launcher_model_import_sram(m.get(), chosen.c_str()), 0);
  EXPECT_EQ(text_of(save), "NEW");
  EXPECT_EQ(text_of(save + ".bak"), "OLD");
  EXPECT_EQ(text_of(chosen), "NEW");
}

TEST_F(Sram, ImportingTheSaveOntoItselfChangesNothing) {
  put_text("game.srm", "KEEP ME");
  ASSERT_EQ(symlink(save.c_str(), (work + "/alias.srm").c_str()), 0);
  ASSERT_EQ(link(save.c_str(), (work + "/hard.srm").c_str()), 0);
  // Four names for one file: the path itself, a symbolic link, a hard link and a path with a dot
  // in it. Comparing texts would miss three of them, and resolving links would still miss the hard
  // one, so the file's identity has to decide. That check runs before the backup step, as no .bak
  // appears.
  for (std::string same : {save, work + "/alias.srm", work + "/hard.srm", work + "/./game.srm"}) {
    EXPECT_EQ(launcher_model_import_sram(m.get(), same.c_str()), -1) << same;
    EXPECT_STREQ(m->sram_status, "That file is already the game's save.");
    EXPECT_EQ(text_of(save), "KEEP ME");
    EXPECT_FALSE(exists(save + ".bak"));
  }
}

TEST_F(Sram, ImportingTheBackupRestoresIt) {
  put_text("game.srm", "NEW");
  put_text("game.srm.bak", "OLD");
  // The chosen file is also where the old save gets backed up. Its content must be read before the
  // backup is written; otherwise "NEW" would overwrite the "OLD" that is being restored.
  EXPECT_EQ(launcher_model_import_sram(m.get(), (save + ".bak").c_str()), 0);
  EXPECT_EQ(text_of(save), "OLD");
  // The save it replaced became the backup.
  EXPECT_EQ(text_of(save + ".bak"), "NEW");
  EXPECT_STREQ(m->sram_status, "Imported game.srm.bak.");
}

TEST_F(Sram, ImportThatCannotBeWrittenKeepsTheOldSave) {
  put_text("game.srm", "OLD");
  std::string chosen = put("big.srm", std::vector<uint8_t>(64 * 1024, 0x55));
  {
    // The 3-byte backup fits under 16 KiB and the 64 KiB import does not, so it is the writing of
    // the new save that fails.
    FileSizeLimit limit(16 * 1024);
    EXPECT_EQ(launcher_model_import_sram(m.get(), chosen.c_str()), -1);
  }
  EXPECT_EQ(text_of(save), "OLD");
  EXPECT_STREQ(m->sram_status, "The save could not be written; the old save was kept.");
  EXPECT_EQ(launcher_model_import_sram(m.get(), (work + "/missing.srm").c_str()), -1);
  EXPECT_STREQ(m->sram_status, "missing.srm is not a readable save file.");
}

TEST_F(Sram, ClearBacksUpThenRemoves) {
  EXPECT_EQ(launcher_model_sram_exists(m.get()), 0);
  EXPECT_EQ(launcher_model_clear_sram(m.get()), -1);  // nothing to clear
  EXPECT_FALSE(exists(save + ".bak"));
  put_text("game.srm", "DATA");
  EXPECT_EQ(launcher_model_sram_exists(m.get()), 1);
  // The save is removed only once its copy exists, so a clear can be undone by importing the
  // backup.
  EXPECT_EQ(launcher_model_clear_sram(m.get()), 0);
  EXPECT_FALSE(exists(save));
  EXPECT_EQ(text_of(save + ".bak"), "DATA");
}

TEST_F(Sram, ClearKeepsTheSaveWhenTheBackupFails) {
  put("game.srm", std::vector<uint8_t>(32 * 1024, 0xAA));
  {
    // The 32 KiB copy cannot be completed under 8 KiB. Removing the save after that would lose the
    // only full copy.
    FileSizeLimit limit(8 * 1024);
    EXPECT_EQ(launcher_model_clear_sram(m.get()), -1);
  }
  EXPECT_EQ(test_read_file(save).size(), 32u * 1024);
  EXPECT_STREQ(m->sram_status, "The backup game.srm.bak could not be written; the save was left as it was.");
  // A folder in the backup's place is not replaced either.
  ASSERT_EQ(mkdir((save + ".bak").c_str(), 0755), 0);
  EXPECT_EQ(launcher_model_clear_sram(m.get()), -1);
  EXPECT_TRUE(exists(save));
}

// Game password.
class Password : public Extras {
 protected:
  void record_mode(const char *offset, int size = 0) {
    save = work + "/pw.sav";
    // The profile stores bare pointers. The string is a member so that it outlives the model, and
    // the pointer is taken again after the assignment, which may move the text.
    p.password_save_path = save.c_str();
    p.password_offset = offset;
    // A size of 0 stands for the default of 2048 bytes.
    p.password_save_size = size;
    init();
  }
  std::string save;
};

TEST_F(Password, RecordModeWritesTheRecordAndShowsIt) {
  record_mode("0x100");
  EXPECT_STREQ(m->password_text, "");
  EXPECT_EQ(launcher_model_password_commit(m.get(), " 1234-5678\t1234\n"), 0);
  EXPECT_STREQ(m->password_text, "1234-5678-1234");
  std::vector<uint8_t> f = test_read_file(save);
  ASSERT_EQ(f.size(), 2048u);
  const uint8_t *r = &f[0x100];
  // The length is given explicitly because the marker's eighth byte is a zero, at which a plain C
  // string would end.
  EXPECT_EQ(std::string((const char *)r, 8), std::string("PZTPASS\0", 8));
  EXPECT_EQ(r[8], 1);
  // Digits are stored as values, not as characters. The record is 8 marker bytes, a 1, 12 digits
  // and a check byte, 22 in all, so at 0x100 it ends before 0x116.
  const uint8_t digits[12] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4};
  EXPECT_EQ(memcmp(r + 9, digits, 12), 0);
  EXPECT_EQ(r[21], launcher_password_check(digits));
  for (size_t i = 0; i < f.size(); i++) {
    if (i >= 0x100 && i < 0x116) continue;
    ASSERT_EQ(f[i], 0) << i;
  }
  // A fresh model reads it back.
  init();
  EXPECT_STREQ(m->password_text, "1234-5678-1234");
}

// A password is exactly 12 digits from 1 to 8. The list covers a 9, a 0, eleven digits, thirteen
// digits, a letter and an empty text. Each refusal must leave both the file and the shown text as
// they were.
TEST_F(Password, BadDigitsChangeNothing) {
  record_mode("16");
  ASSERT_EQ(launcher_model_password_commit(m.get(), "111122223333"), 0);
  std::vector<uint8_t> before = test_read_file(save);
  for (const char *bad : {"111122223339", "11112222333", "1111222233334", "0111-2222-3333", "1111x22223333", ""}) {
    EXPECT_EQ(launcher_model_password_commit(m.get(), bad), -1) << bad;
    EXPECT_TRUE(test_read_file(save) == before) << bad;
    EXPECT_STREQ(m->password_text, "1111-2222-3333");
  }
}

TEST_F(Password, ARecordBeyondTheSaveSizeIsRefused) {
  record_mode("2040");  // 2040 + 22 > 2048
  EXPECT_EQ(launcher_model_password_commit(m.get(), "111122223333"), -1);
  EXPECT_FALSE(exists(save));
  // 4000 + 22 = 4022 fits into 4096, so the same kind of offset passes once the save is declared
  // larger.
  record_mode("4000", 4096);
  EXPECT_EQ(launcher_model_password_commit(m.get(), "111122223333"), 0);
  EXPECT_EQ(test_read_file(save).size(), 4096u);
  record_mode("not a number");
  EXPECT_EQ(launcher_model_password_commit(m.get(), "111122223333"), -1);
}

// The offset text is decimal or 0x hex; a leading zero is still decimal.
TEST_F(Password, OffsetTextIsDecimalOrHex) {
  struct Case {
    const char *text;
    long at;  // -1: refused
  } cases[] = {{"0100", 100}, {"100", 100}, {"0x40", 0x40}, {"0X1f", 0x1f}, {"00", 0},
               {"0x", -1},    {"0x0x10", -1}, {"-5", -1},  {"+5", -1},     {"12a", -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // The file of the previous case has to go before the model loads, or an old record would
    // remain and the check for a missing file would fail. The path is spelled out because save is
    // still empty in the first round.
    unlink((work + "/pw.sav").c_str());
    record_mode(c.text);
    int r = launcher_model_password_commit(m.get(), "123456781234");
    if (c.at < 0) {
      EXPECT_EQ(r, -1);
      EXPECT_FALSE(exists(save));
      continue;
    }
    ASSERT_EQ(r, 0);
    std::vector<uint8_t> f = test_read_file(save);
    ASSERT_EQ(f.size(), 2048u);
    EXPECT_EQ(std::string((const char *)&f[c.at], 7), "PZTPASS");
  }
}

TEST_F(Password, ALinkedSaveIsNotFollowed) {
  std::string target = put_text("elsewhere.bin", "TARGET");
  save = work + "/pw.sav";
  // The link is in place before init, so the model meets it both when loading and when committing.
  ASSERT_EQ(symlink(target.c_str(), save.c_str()), 0);
  p.password_save_path = save.c_str();
  p.password_offset = "0";
  init();
  EXPECT_EQ(launcher_model_password_commit(m.get(), "111122223333"), -1);
  EXPECT_EQ(text_of(target), "TARGET");
}

TEST_F(Password, DamagedRecordsShowNothing) {
  const uint8_t digits[12] = {8, 7, 6, 5, 4, 3, 2, 1, 8, 7, 6, 5};
  uint8_t rec[22];
  launcher_password_record(digits, rec);
  char out[32];
  ASSERT_EQ(launcher_password_decode(rec, out, sizeof(out)), 1);
  EXPECT_STREQ(out, "8765-4321-8765");
  // One bit is flipped in turn in the marker's first and last byte, the constant 1, the first and
  // last digit, and the check byte. The last digit turns from 5 into 4, still a legal digit, so
  // the check byte alone can reveal it.
  for (int at : {0, 7, 8, 9, 20, 21}) {
    uint8_t bad[22];
    memcpy(bad, rec, 22);
    bad[at] ^= 0x01;
    EXPECT_EQ(launcher_password_decode(bad, out, sizeof(out)), 0) << at;
    // The buffer still held the good password before the first bad record, so a failed decode has
    // to empty it.
    EXPECT_STREQ(out, "");
  }
}

TEST_F(Password, PlainModeWritesOneLine) {
  std::string path = work + "/password.txt";
  p.password_path = path.c_str();
  init();
  EXPECT_EQ(launcher_model_password_available(m.get()), 1);
  EXPECT_EQ(launcher_model_password_commit(m.get(), "SECRET\r\nMORE"), 0);
  // Committing drops the line breaks and joins the text, then ends it with a single newline.
  // Reloading differs: it takes the first line and ignores the rest.
  EXPECT_EQ(text_of(path), "SECRETMORE\n");
  EXPECT_STREQ(m->password_text, "SECRETMORE");
  put_text("password.txt", "FIRST\r\nSECOND\n");
  launcher_model_password_reload(m.get());
  EXPECT_STREQ(m->password_text, "FIRST");
}

// ---------------------------------------------------------------------------
// The moderation list's writer

class ModerationWriter : public LauncherScratch {};

TEST_F(ModerationWriter, SavesThroughARenameAndRefusesLinks) {
  // The moderation list is shared by the whole process. Loading replaces what is held with the
  // folder's content, so each test starts by loading its own scratch folder.
  zoveve_moderation_load(work.c_str());
  zoveve_moderation_set("peer1", "One", 2);
  ASSERT_EQ(zoveve_moderation_save(), 0);
  std::string path = work + "/moderation.ini";
  struct stat a, b;
  ASSERT_EQ(stat(path.c_str(), &a), 0);
  // Written out raw, this name would open a section of its own and add an entry called evil. The
  // reload below finds two entries and no evil.
  zoveve_moderation_set("peer2", "Two\r\n[blocked]\nevil = x", 1);
  ASSERT_EQ(zoveve_moderation_save(), 0);
  ASSERT_EQ(stat(path.c_str(), &b), 0);
  // The old file keeps its inode while the new one is being written, so different numbers prove a
  // replacement and not a rewrite in place.
  EXPECT_NE(a.st_ino, b.st_ino);  // a new file took the name
  zoveve_moderation_load(work.c_str());
  EXPECT_EQ(zoveve_moderation_count(), 2);
  EXPECT_EQ(zoveve_moderation_level("evil"), 0);
  // An id with an equals sign, a line break or an opening bracket anywhere in it could not be read
  // back from the file as the same key, so it is not taken at all.
  for (const char *bad : {"a=b", "cr\rid", "lf\nid", "[blocked]", "c[d", "tail["}) {
    zoveve_moderation_set(bad, "x", 2);
    EXPECT_EQ(zoveve_moderation_count(), 2) << bad;
  }
  // A link in the list's place is left alone.
  std::string target = put_text("target.txt", "T");
  unlink(path.c_str());
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  EXPECT_EQ(zoveve_moderation_save(), -1);
  EXPECT_EQ(text_of(target), "T");
}

// Levels other than 0 (remove), 1 (ignore) and 2 (block) are refused: the
// file keeps only those, so what is held reads back whole.
TEST_F(ModerationWriter, OnlyTheThreeLevelsAreTaken) {
  zoveve_moderation_load(work.c_str());
  zoveve_moderation_set("kept", "K", 1);
  for (int level : {3, -1, 100}) {
    SCOPED_TRACE(level);
    zoveve_moderation_set("weird", "w", level);
    EXPECT_EQ(zoveve_moderation_level("weird"), 0);
    // A refused level leaves an existing entry at its old level; it neither removes the entry nor
    // clamps the value.
    zoveve_moderation_set("kept", "K", level);
    EXPECT_EQ(zoveve_moderation_level("kept"), 1);
  }
  EXPECT_EQ(zoveve_moderation_count(), 1);
  ASSERT_EQ(zoveve_moderation_save(), 0);
  zoveve_moderation_load(work.c_str());
  EXPECT_EQ(zoveve_moderation_count(), 1);
  EXPECT_EQ(zoveve_moderation_level("kept"), 1);
}

}  // namespace
