// Enhancements, cheats and the inventory features on the synthetic image,
// with input through the frame driver's joypad word.
#include <algorithm>

#include "game_fixture.h"
#include "host/present_filter.h"
#include "machine/apu.h"
#include "machine/audio_lock.h"
#include "machine/dsp.h"
#include "runtime/snes_runahead.h"

using namespace qovtest;

namespace {

enum : uint32_t { kB = 0x001, kY = 0x002, kRight = 0x080, kDown = 0x020, kA = 0x100, kX = 0x200, kR = 0x800 };

Feature Enh(const std::string &id, const std::string &plugin, const std::string &opt = "", const std::string &v = "") {
  Feature f{id, plugin, {}, {}};
  if (!opt.empty()) f.options.push_back({opt, v});
  return f;
}

TEST(HoldAdvance, HeldAIsReleasedOnFramesWhoseCounterIsAMultipleOfThePeriod) {
  for (auto [speed, period] : {std::pair<const char *, int>{"fast", 8}, {"slow", 32}, {"normal", 16}}) {
    World w;
    w.Build();
    w.Package("qov.enhancements", {Enh("hold_advance", "qov.hold_advance", "speed", speed)});
    w.Start();
    EXPECT_EQ(QovHoldAdvanceGet(), period == 32 ? 1 : period == 16 ? 2 : 3);
    w.RunTo(3);
    int released = 0;
    for (int i = 0; i < 70; i++) {
      int counter = QovRam8(kQovFrameCounter);  // what the filter sees
      w.Frame(kA);
      bool held = (QovRam16(qovsynth::kPadCell) & 0x0080) != 0;  // A in the auto-read word
      EXPECT_EQ(held, counter % period != 0) << speed << " counter " << counter;
      released += !held;
    }
    EXPECT_GE(released, 70 / period);
    // With the text box closed the button stays held.
    QovSetRam8(kQovTextBits, 0);
    w.Frame(kA);
    w.Frame(kA);
    EXPECT_NE(QovRam16(qovsynth::kPadCell) & 0x0080, 0);
  }
}

TEST(Run, HeldRunButtonWithRightAndDownSetsOnlyTheXSpeed) {
  World w;
  w.Build();
  w.Package("qov.enhancements", {Enh("run", "qov.run", "button", "X")});
  w.Start();
  w.RunTo(5);
  QovSetRam16(kQovSpeedAux, 0x7777);
  w.Frame(kX | kRight | kDown);
  EXPECT_EQ(QovRam16(kQovSpeedX), 3);
  EXPECT_EQ(QovRam16(kQovSpeedY), 0);
  EXPECT_EQ(QovRam16(kQovSpeedAux), 0);
  // Moving already: nothing changes.
  QovSetRam16(kQovSpeedX, 1);
  w.Frame(kX | kDown);
  EXPECT_EQ(QovRam16(kQovSpeedY), 0);
}

TEST(HotSwap, RSearchesForwardAndEndsWithNothingEquipped) {
  World w;
  w.Build();
  w.Package("qov.enhancements", {Enh("hotswap", "qov.hotswap", "modifier", "Y")});
  w.Start();
  w.RunTo(5);
  QovSetRam8(kQovInventory + 3, 9);
  w.Frame(kY);
  w.Frame(kY | kR);
  EXPECT_EQ(QovRam16(kQovSelected), 3);
  EXPECT_EQ(QovRam16(kQovEquipped), 9);
  EXPECT_EQ(QovRam8(kQovSwapNote), 0x10);
  QovSetRam8(kQovSwapNote, 0);
  w.Frame(kY);
  w.Frame(kY | kR);  // nothing after slot 3
  EXPECT_EQ(QovRam16(kQovSelected), 0xFFFF);
  EXPECT_EQ(QovRam16(kQovEquipped), 0);
  EXPECT_EQ(QovRam8(kQovSwapNote), 0x10);
  // Holding R does not repeat; with no item at all the selection is none.
  QovSetRam8(kQovInventory + 3, 0);
  QovSetRam8(kQovSwapNote, 0);
  w.Frame(kY | kR);
  EXPECT_EQ(QovRam8(kQovSwapNote), 0);
  w.Frame(kY);
  w.Frame(kY | kR);
  EXPECT_EQ(QovRam16(kQovSelected), 0xFFFF);
  EXPECT_EQ(QovRam8(kQovSwapNote), 0x10);
  // From no selection R starts at slot 0, L at slot 15.
  QovSetRam8(kQovInventory + 0, 4);
  QovSetRam8(kQovInventory + 15, 5);
  w.Frame(kY);
  w.Frame(kY | kR);
  EXPECT_EQ(QovRam16(kQovSelected), 0);
  EXPECT_EQ(QovRam16(kQovEquipped), 4);
  QovSetRam16(kQovSelected, 0xFFFF);
  w.Frame(kY);
  w.Frame(kY | 0x400);  // L
  EXPECT_EQ(QovRam16(kQovSelected), 15);
  EXPECT_EQ(QovRam16(kQovEquipped), 5);
  // A menu open (bit 6 of $09ED) blocks it.
  QovSetRam8(kQovTextBits, 0x40);
  w.Frame(kY);
  w.Frame(kY | 0x400);
  EXPECT_EQ(QovRam16(kQovSelected), 15);
}

// The start-up constructors take their places among other modules' by
// priority: a module registering at the MSU-1's place (between the
// enhancements and the inventory) has its reset callback run between theirs.
void ResetAtTheMsu1sPlace(void) {}
__attribute__((constructor(QOV_STARTUP_MSU1))) void RegisterAtTheMsu1sPlace(void) {
  snes_mod_register_reset_callback(ResetAtTheMsu1sPlace);
}

TEST(StartUp, ResetCallbacksRunInTheConstructorsOrder) {
  std::vector<ModResetCallback> order(snes_mod_reset_callbacks_c(nullptr, 0));
  ASSERT_EQ(snes_mod_reset_callbacks_c(order.data(), order.size()), order.size());
  auto at = [&](ModResetCallback fn) {
    EXPECT_EQ(std::count(order.begin(), order.end(), fn), 1);
    return std::find(order.begin(), order.end(), fn) - order.begin();
  };
  long enh = at(&QovResetEnhancements), mid = at(&ResetAtTheMsu1sPlace), inv = at(&QovResetInventory);
  EXPECT_LT(enh, mid);
  EXPECT_LT(mid, inv);
  EXPECT_LT(inv, (long)order.size());
}

TEST(HdFilter, OptionPicksThePresentationFilter) {
  // Without the option the fallback (empty) gives the sharp filter too.
  for (auto [v, want] : {std::pair<const char *, int>{"smooth", 2}, {"sharp", 1}, {nullptr, 1}}) {
    World w;
    w.Build();
    w.Package("qov.graphics", {v ? Enh("hd", "qov.hd", "filter", v) : Enh("hd", "qov.hd")});
    w.Start();
    EXPECT_EQ(PresentFilter_Get(), want) << v;
  }
  World w;
  w.Build();
  PresentFilter_Set(2);
  w.Start();
  EXPECT_EQ(PresentFilter_Get(), 0);
}

struct FloorCase {
  const char *name, *value;
  uint16_t floor;
};

struct DpFloor : ::testing::TestWithParam<FloorCase> {};

TEST_P(DpFloor, AmountIsReadWithBaseDetection) {
  World w;
  w.Build();
  // A null value: the feature has no such option, the call fails.
  w.Package("qov.cheats", {GetParam().value ? Enh("dp", "qov.cheat.dp", "amount", GetParam().value)
                                            : Enh("dp", "qov.cheat.dp")});
  w.Start();
  uint16_t dp, s, d, m;
  QovCheatFloors(&dp, &s, &d, &m);
  EXPECT_EQ(dp, GetParam().floor);
  EXPECT_STREQ(BlockedReason().c_str(), "cheats are on");
  w.RunTo(5);
  w.Frame();
  EXPECT_EQ(QovRam16(kQovDp), GetParam().floor > 3 ? GetParam().floor : 3);
}

INSTANTIATE_TEST_SUITE_P(
    Amounts, DpFloor,
    ::testing::Values(FloorCase{"Hex", "0x20", 32}, FloorCase{"Octal", "010", 8}, FloorCase{"NoOption", nullptr, 99},
                      FloorCase{"Decimal", "250", 250}, FloorCase{"KeptIn16Bits", "99999", (uint16_t)99999},
                      // 40 characters are cut to 31: "1" and thirty zeros overflow to all ones.
                      FloorCase{"FortyCharacters", "1000000000000000000000000000000000000000", 0xFFFF}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Cheats, HpAndStatsFloorsAndTheSettingsSwitch) {
  World w;
  w.Build();
  Feature stats{"stats", "qov.cheat.stats", {{"strength", "20"}, {"defense", "0x10"}, {"max_hp", "60"}}, {}};
  w.Package("qov.cheats", {Enh("infinite_hp", "qov.cheat.hp"), stats, Enh("dp", "")});
  w.Start();
  w.RunTo(5);
  EXPECT_EQ(QovRam16(kQovStrength), 20);
  EXPECT_EQ(QovRam16(kQovDefense), 16);
  EXPECT_EQ(QovRam16(kQovMaxHp), 60);
  EXPECT_EQ(QovRam16(kQovHp), 60);
  QovSetRam16(kQovHp, 7);
  w.Frame();
  EXPECT_EQ(QovRam16(kQovHp), 60);
  QovSetRam16(kQovHp, 0);  // HP 0 is left alone
  w.Frame();
  EXPECT_EQ(QovRam16(kQovHp), 0);
  // From the settings: DP on, saved as enabled; index 3 refused.
  EXPECT_EQ(QovCheatGet(1), 0);
  SnesRa_SetBlocked(nullptr);
  EXPECT_EQ(QovCheatSet(1, 1), 1);
  EXPECT_EQ(QovCheatGet(1), 1);
  EXPECT_STREQ(BlockedReason().c_str(), "cheats are on");
  EXPECT_EQ(QovCheatSet(3, 1), 0);
  w.Frame();
  EXPECT_EQ(QovRam16(kQovDp), 99);
  std::string state = ReadText((w.root / "state.toml").string());
  size_t at = state.find("id = \"dp\"");
  ASSERT_NE(at, std::string::npos) << state;
  EXPECT_EQ(state.compare(state.find("enabled", at), 14, "enabled = true"), 0) << state;
}

// The game's own hooks are registered only while switched on: without them a
// frame depends on nothing but the machine and its input, and run-ahead on
// a held input shows the hidden frames it kept. A cheat switched on from
// the settings between two frames still acts in the next real frame, and
// the keeping stops while it is on.
struct RunAheadWorld {
  static World *w;
  static void Draw(void *, int) {
    PpuBeginDrawing(g_snes->ppu, w->frame.data(), (size_t)(256 + 2 * w->ext) * 4, kPpuRenderNew);
    PpuSetExtraSpace(g_snes->ppu, w->ext);
    GameDrawPpuFrame();
  }
  // Real frames at run-ahead 2 on input 0, each frame's samples taken as an
  // audio device would; the kept frames shown among them.
  static uint64_t Frames(int n) {
    uint64_t kept = snes_runahead_stats().kept_frames;
    for (int i = 0; i < n; i++) {
      QovBeforeRunFrame();
      EXPECT_EQ(snes_runahead_run_frame(0), 1);
      RtlApuLock();
      dsp_advance(g_snes->apu->dsp, dsp_available(g_snes->apu->dsp));
      RtlApuUnlock();
    }
    return snes_runahead_stats().kept_frames - kept;
  }
};
World *RunAheadWorld::w;

TEST(Cheats, HooksComeAndGoWithTheSwitchesAndRunAheadKeepsFramesWithoutThem) {
  World w;
  w.Build();
  w.Start();
  w.RunTo(5);
  EXPECT_EQ(snes_mod_frame_hooks_active_c(), 0);
  RunAheadWorld::w = &w;
  snes_runahead_set_capture(RunAheadWorld::Draw, nullptr);
  snes_runahead_set_frames(2);
  EXPECT_EQ(RunAheadWorld::Frames(10), 9u);  // all but the first

  QovSetRam16(kQovDp, 3);
  QovCheatSet(1, 1);  // 1 once the choice is saved; there is no cheats package here
  EXPECT_EQ(snes_mod_frame_hooks_active_c(), 1);
  EXPECT_EQ(RunAheadWorld::Frames(1), 0u);
  EXPECT_EQ(QovRam16(kQovDp), 99);
  EXPECT_EQ(RunAheadWorld::Frames(5), 0u);

  QovCheatSet(1, 0);
  EXPECT_EQ(snes_mod_frame_hooks_active_c(), 0);
  QovSetRam16(kQovDp, 3);
  EXPECT_EQ(RunAheadWorld::Frames(6), 5u);
  EXPECT_EQ(QovRam16(kQovDp), 3);

  QovHoldAdvanceSet(2);
  EXPECT_EQ(snes_mod_frame_hooks_active_c(), 1);
  EXPECT_EQ(QovHoldAdvanceGet(), 2);
  QovHoldAdvanceSet(0);
  EXPECT_EQ(snes_mod_frame_hooks_active_c(), 0);
  snes_runahead_set_capture(nullptr, nullptr);
  snes_runahead_set_frames(0);
  snes_runahead_shutdown();
}

// ---- inventory ----

struct Inventory : ::testing::Test {
  World w;
  void SetUp() override { w.Build(); }
  void Enable(bool stacking = true, bool equipped = true) {
    std::vector<Feature> f;
    if (stacking) f.push_back(Enh("stacking", "qov.stacking"));
    if (equipped) f.push_back(Enh("equipped", "qov.equipped"));
    w.Package("qov.enhancements", f);
  }
  // Pixels of the overlay's digit grey in the glyph box of digit d (0 = the
  // last) beside slot s; for earlier digits only the six columns the next
  // digit's box does not cover.
  int DigitPixels(int s, int d, uint32_t colour = 0xF8F8F8) {
    int x, y, n = 0;
    qovsynth::SlotPosition(s, &x, &y);
    int last = d == 0 ? x + 13 : x + 11 - 6 * d;
    for (int r = y - 5; r <= y + 2; r++)
      for (int c = x + 6 - 6 * d; c <= last; c++) n += w.Pixel(w.ext + c, r) == colour;
    return n;
  }
  int FramePixels(int s, uint32_t colour) {
    int x, y, n = 0;
    qovsynth::SlotPosition(s, &x, &y);
    for (int c = x - 10; c <= x + 9; c++) n += (w.Pixel(w.ext + c, y - 13) == colour) + (w.Pixel(w.ext + c, y + 2) == colour);
    return n;
  }
};

TEST_F(Inventory, SecondCopyIsStackedAndThePageShowsTheCountAndTheFrame) {
  Enable();
  w.Start();
  w.RunTo(qovsynth::kSceneInventory + 3);
  EXPECT_EQ(QovRam8(kQovInventory + 0), 6);
  EXPECT_EQ(QovRam8(kQovInventory + 1), 0);
  EXPECT_EQ(QovRam8(kQovInventory + 2), 3);
  EXPECT_EQ(QovRam8(0x0B55), 1);
  EXPECT_TRUE(QovInventoryPageShown());
  // "2": the glyph of the font in BG3's characters, one digit.
  EXPECT_GT(DigitPixels(0, 0), 4);
  EXPECT_EQ(DigitPixels(0, 1), 0);
  EXPECT_EQ(DigitPixels(2, 0), 0);  // item 3 does not stack
  EXPECT_EQ(FramePixels(0, 0xF8D050), 40);
  EXPECT_EQ(FramePixels(2, 0xF8D050), 0);
}

TEST_F(Inventory, CountOf255Shows256AndTheLastCopyIsPutBack) {
  Enable();
  w.Start();
  w.RunTo(qovsynth::kSceneStack255 + 2);
  EXPECT_EQ(QovRam8(0x0B55), 255);
  for (int d = 0; d < 3; d++) EXPECT_GT(DigitPixels(0, d), 4) << d;
  // A second copy once more: the count stays at 255.
  QovSetRam8(kQovInventory + 5, 6);
  w.Frame();
  EXPECT_EQ(QovRam8(kQovInventory + 5), 0);
  EXPECT_EQ(QovRam8(0x0B55), 255);
  w.RunTo(qovsynth::kSceneLastCopy + 2);
  EXPECT_EQ(QovRam8(kQovInventory + 0), 6);
  EXPECT_EQ(QovRam8(0x0B55), 254);
}

TEST_F(Inventory, FadingScreenIsNoPageAndDrawsDimmed) {
  Enable();
  w.Start();
  w.RunTo(qovsynth::kSceneFade + 2);
  EXPECT_FALSE(QovInventoryPageShown());
  EXPECT_EQ(FramePixels(0, 0xF8D050), 0);
  uint32_t dim = (248u * 119 / 255) << 16 | (208u * 119 / 255) << 8 | (80u * 119 / 255);
  EXPECT_EQ(FramePixels(0, dim), 40);
  // Forced blank: brightness 0. The overlay still draws, in black: the
  // pixels it wrote while fading turn black over what the frame held, and
  // no other pixel changes.
  auto drawn = [&](uint8_t inidisp) {
    for (uint32_t &p : w.frame) p = 0x123456;
    g_snes->ppu->inidisp = inidisp;
    QovInventoryOverlay();
    std::vector<std::pair<size_t, uint32_t>> changed;
    for (size_t i = 0; i < w.frame.size(); i++)
      if ((w.frame[i] & 0xFFFFFF) != 0x123456) changed.push_back({i, w.frame[i] & 0xFFFFFF});
    return changed;
  };
  auto fading = drawn(g_snes->ppu->inidisp);
  auto blank = drawn(0x80);
  EXPECT_EQ(FramePixels(0, 0), 40);
  ASSERT_EQ(blank.size(), fading.size());
  ASSERT_GT(blank.size(), 40u);  // the frame and the count's digits
  for (size_t i = 0; i < blank.size(); i++) {
    EXPECT_EQ(blank[i].first, fading[i].first);
    EXPECT_EQ(blank[i].second, 0u) << "pixel " << blank[i].first;
  }
}

TEST_F(Inventory, OffWithoutTheFeaturesAndOffThePage) {
  w.Start();
  w.RunTo(qovsynth::kSceneInventory + 3);
  EXPECT_EQ(QovRam8(kQovInventory + 1), 6);
  EXPECT_EQ(FramePixels(0, 0xF8D050), 0);
}

// Slot positions near the frame's edges (a patched table could hold any):
// pixels left of column 0 or above row 0 are skipped, not written into the
// row before.
TEST(InventoryEdges, PixelsOutsideTheFrameAreSkipped) {
  World w;
  w.ext = 0;
  w.Build();
  // Slot 0 at (3, 8): its frame starts 7 columns and 5 rows outside.
  w.image[qovsynth::kSlotTable] = 3;
  w.image[qovsynth::kSlotTable + 1] = 0;
  w.image[qovsynth::kSlotTable + 2] = 8;
  w.image[qovsynth::kSlotTable + 3] = 0;
  w.Reimage();
  w.Package("qov.enhancements", {Enh("equipped", "qov.equipped")});
  w.Start();
  w.RunTo(qovsynth::kSceneInventory + 1);
  g_snes->ppu->oam[0] = (uint16_t)(0 | (uint8_t)(8 - 16) << 8);  // an icon at slot 0's place
  g_snes->ppu->oam[1] = 0;
  g_snes->ppu->highOam[0] = 0;
  for (uint32_t &p : w.frame) p = 0x123456;
  QovInventoryOverlay();
  // Row 10 (y + 2) holds the frame's bottom line from column 0; the columns
  // left of 0 would have landed at the end of the row before.
  EXPECT_EQ(w.Pixel(0, 8 + 2), 0xF8D050u);
  EXPECT_EQ(w.Pixel(12, 0), 0xF8D050u);  // the right column from row 0
  // Columns -7 to -1 of rows 0 to 10 would be the last 7 columns of rows -1
  // to 9; row -1 lies before the buffer.
  for (int y = 0; y <= 9; y++)
    for (int x = 249; x < 256; x++) EXPECT_EQ(w.Pixel(x, y), 0x123456u) << x << "," << y;
}

TEST(AllAmbriths, FillsToFiftyAndTakesTheItemAwayAtFifty) {
  World w;
  w.Build();
  Feature stacking = Enh("stacking", "qov.stacking");
  stacking.on = false;
  w.Package("qov.enhancements", {stacking});
  w.Start();
  w.RunTo(5);
  QovSetRam8(kQovAmbriths, 0x47);
  QovSetRam8(kQovInventory + 4, 1);
  QovSetRam8(kQovInventory + 6, 1);
  EXPECT_EQ(QovInventoryAllAmbriths(), 3);
  EXPECT_EQ(QovRam8(kQovInventory + 4), 1);
  EXPECT_EQ(QovRam8(kQovInventory + 6), 0);
  EXPECT_EQ(QovRam8(0x0B56), 2);
  // Stacking is now on and saved.
  QovSetRam8(kQovInventory + 9, 1);
  w.Frame();
  EXPECT_EQ(QovRam8(kQovInventory + 9), 0);
  EXPECT_EQ(QovRam8(0x0B56), 3);
  EXPECT_NE(ReadText((w.root / "state.toml").string()).find("id = \"stacking\""), std::string::npos);
  QovSetRam8(kQovAmbriths, 0x50);
  EXPECT_EQ(QovInventoryAllAmbriths(), 0);
  for (int s = 0; s < 16; s++) EXPECT_NE(QovRam8(kQovInventory + s), 1) << s;
  EXPECT_EQ(QovRam8(0x0B56), 0);
  // Counts that are not BCD are read digit by digit: $3F is 45, $FA is 160.
  QovSetRam8(kQovAmbriths, 0x3F);
  EXPECT_EQ(QovInventoryAllAmbriths(), 5);
  EXPECT_EQ(QovRam8(0x0B56), 4);
  QovSetRam8(kQovAmbriths, 0xFA);
  EXPECT_EQ(QovInventoryAllAmbriths(), 0);
  // No empty slot for a missing Ambrith: nothing changes.
  for (int s = 0; s < 16; s++) QovSetRam8(kQovInventory + s, 9);
  QovSetRam8(kQovAmbriths, 0x10);
  EXPECT_EQ(QovInventoryAllAmbriths(), -1);
  for (int s = 0; s < 16; s++) EXPECT_EQ(QovRam8(kQovInventory + s), 9) << s;
}

}  // namespace
