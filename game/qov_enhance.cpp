// The game's small enhancements and cheats, each a plugin of the mod
// runtime: the run button, hold-to-advance for dialogue, hot-swapping the
// equipped item, the HD package's presentation filter, and floors for HP,
// DP and stats. Every cheat turns achievements off for the rest of the run.
#include <cstdlib>
#include <cstring>

#include "game/qov_game.h"
#include "host/snes_ra.h"
#include "host/present_filter.h"
#include "machine/snes.h"
#include "mods/mod_runtime.h"

namespace {

enum : uint16_t {
  kB = 0x0001, kY = 0x0002, kSelect = 0x0004, kUp = 0x0010, kDown = 0x0020, kLeft = 0x0040, kRight = 0x0080,
  kA = 0x0100, kX = 0x0200, kL = 0x0400, kR = 0x0800,
};

const uint8_t kPeriods[4] = {0, 32, 16, 8};
const char *const kFeat[3] = {"infinite_hp", "dp", "stats"};
const char kRaCheats[] = "cheats are on";

uint16_t g_run_mask;
uint16_t g_swap_mod;
uint16_t g_swap_prev;
uint8_t g_advance_period;
int g_cheat_hp, g_cheat_dp, g_cheat_stats;
uint16_t g_min_dp = 99;
uint16_t g_min_str, g_min_def, g_min_maxhp;

uint16_t Pad1(void) { return g_snes ? (uint16_t)(g_snes->pad1 & 0xFFF) : 0; }

// The option's value, or the fallback when the runtime has none; the
// buffer's size cuts longer values.
template <size_t N>
void Option(const char *pkg, const char *feat, const char *opt, const char *fallback, char (&buf)[N]) {
  strncpy(buf, fallback, N - 1);
  buf[N - 1] = 0;
  if (!snes_mod_runtime_feature_option_value_c(pkg, feat, opt, buf, N)) {
    strncpy(buf, fallback, N - 1);
    buf[N - 1] = 0;
  }
}

// A number with base detection, kept in 16 bits; `empty` when there is no
// usable value.
uint16_t Number(const char *pkg, const char *feat, const char *opt, uint16_t empty) {
  char buf[32];
  Option(pkg, feat, opt, "", buf);
  if (!buf[0]) return empty;
  return (uint16_t)strtoul(buf, nullptr, 0);
}

void RunFrame(void) {
  uint16_t pad = Pad1();
  if (!(pad & g_run_mask) || !QovRam16(kQovInPlay) || QovRam16(kQovSpeedX) || QovRam16(kQovSpeedY) ||
      (QovRam16(kQovHeroState) & 0x3800))
    return;
  if (pad & kRight)
    QovSetRam16(kQovSpeedX, 3);
  else if (pad & kLeft)
    QovSetRam16(kQovSpeedX, 0xFFFD);
  else if (pad & kDown)
    QovSetRam16(kQovSpeedY, 3);
  else if (pad & kUp)
    QovSetRam16(kQovSpeedY, 0xFFFD);
  else
    return;
  QovSetRam16(kQovSpeedAux, 0);
}

void SwapFrame(void) {
  uint16_t buttons = Pad1();
  uint16_t old = g_swap_prev;
  g_swap_prev = buttons;
  uint16_t went_down = buttons & (uint16_t)~old;
  if (!(buttons & g_swap_mod) || !(went_down & (kL | kR)) || !QovRam16(kQovInPlay) ||
      (QovRam8(kQovTextBits) & 0x40))
    return;
  int cur = (int16_t)QovRam16(kQovSelected);
  int found = -1;
  if (went_down & kR) {
    for (int s = cur + 1; s < kQovSlots; s++)
      if (s >= 0 && QovRam8(kQovInventory + s)) {
        found = s;
        break;
      }
  } else {
    for (int s = cur < 0 ? kQovSlots - 1 : cur - 1; s >= 0; s--)
      if (s < kQovSlots && QovRam8(kQovInventory + s)) {
        found = s;
        break;
      }
  }
  if (found >= 0) {
    QovSetRam16(kQovSelected, (uint16_t)found);
    QovSetRam16(kQovEquipped, QovRam8(kQovInventory + found));
  } else {
    QovSetRam16(kQovSelected, 0xFFFF);
    QovSetRam16(kQovEquipped, 0);
  }
  QovSetRam8(kQovSwapNote, 0x10);
}

uint32_t HoldAdvanceFilter(uint32_t word) {
  if (g_advance_period && QovRam16(kQovInPlay) && (word & 0x0103) && (QovRam8(kQovTextBits) & 0x20) &&
      QovRam16(kQovAdvanceBlock) == 0 && QovRam8(kQovFrameCounter) % g_advance_period == 0)
    return word & ~0x0103u;
  return word;
}

void InfiniteHpFrame(void) {
  if (!g_cheat_hp || !QovRam16(kQovInPlay)) return;
  uint16_t hp = QovRam16(kQovHp), max = QovRam16(kQovMaxHp);
  if (hp && hp < max) QovSetRam16(kQovHp, max);
}

void DpFrame(void) {
  if (g_cheat_dp && QovRam16(kQovDp) < g_min_dp) QovSetRam16(kQovDp, g_min_dp);
}

void StatsFrame(void) {
  if (!g_cheat_stats || !QovRam16(kQovInPlay)) return;
  if (QovRam16(kQovStrength) < g_min_str) QovSetRam16(kQovStrength, g_min_str);
  if (QovRam16(kQovDefense) < g_min_def) QovSetRam16(kQovDefense, g_min_def);
  if (QovRam16(kQovMaxHp) < g_min_maxhp) {
    QovSetRam16(kQovMaxHp, g_min_maxhp);
    QovSetRam16(kQovHp, g_min_maxhp);
  }
}

// The three floors in their order, as one hook.
void CheatsFrame(void) {
  InfiniteHpFrame();
  DpFrame();
  StatsFrame();
}

// The filter and the floors are registered only while they can act: a
// registered hook makes every frame depend on more than the machine and its
// input (run-ahead then keeps no hidden frame). They go at the head of their
// lists, where the reset that registered them first used to put them.
void SyncHooks(void) {
  if (g_advance_period)
    snes_mod_register_input_filter_first(HoldAdvanceFilter);
  else
    snes_mod_remove_input_filter(HoldAdvanceFilter);
  if (g_cheat_hp || g_cheat_dp || g_cheat_stats)
    snes_mod_register_frame_callback_first(CheatsFrame);
  else
    snes_mod_remove_frame_callback(CheatsFrame);
}

}  // namespace

void QovResetEnhancements(void) {
  g_advance_period = 0;
  g_cheat_hp = g_cheat_dp = g_cheat_stats = 0;
  g_min_dp = 99;
  SyncHooks();
  SnesRa_SetBlocked(nullptr);
  PresentFilter_Set(0);
}

namespace {

void ActivateHd(void) {
  char v[16];
  Option("qov.graphics", "hd", "filter", "", v);
  PresentFilter_Set(strcmp(v, "smooth") == 0 ? 2 : 1);
}

void ActivateRun(void) {
  char v[16];
  Option("qov.enhancements", "run", "button", "Y", v);
  g_run_mask = !strcmp(v, "X") ? kX : !strcmp(v, "L") ? kL : !strcmp(v, "R") ? kR : kY;
  snes_mod_register_frame_callback(RunFrame);
}

void ActivateHoldAdvance(void) {
  char v[16];
  Option("qov.enhancements", "hold_advance", "speed", "normal", v);
  g_advance_period = !strcmp(v, "fast") ? 8 : !strcmp(v, "slow") ? 32 : 16;
  SyncHooks();
}

void ActivateSwap(void) {
  char v[16];
  Option("qov.enhancements", "hotswap", "modifier", "X", v);
  g_swap_mod = !strcmp(v, "Y") ? kY : !strcmp(v, "Select") ? kSelect : kX;
  g_swap_prev = 0;
  snes_mod_register_frame_callback(SwapFrame);
}

void ActivateInfiniteHp(void) {
  SnesRa_SetBlocked(kRaCheats);
  g_cheat_hp = 1;
  SyncHooks();
}

void ActivateDp(void) {
  SnesRa_SetBlocked(kRaCheats);
  g_min_dp = Number("qov.cheats", "dp", "amount", 99);
  g_cheat_dp = 1;
  SyncHooks();
}

void ActivateStats(void) {
  SnesRa_SetBlocked(kRaCheats);
  g_min_str = Number("qov.cheats", "stats", "strength", 0);
  g_min_def = Number("qov.cheats", "stats", "defense", 0);
  g_min_maxhp = Number("qov.cheats", "stats", "max_hp", 0);
  g_cheat_stats = 1;
  SyncHooks();
}

}  // namespace

int QovHoldAdvanceGet(void) {
  switch (g_advance_period) {
    case 0: return 0;
    case 32: return 1;
    case 16: return 2;
    default: return 3;
  }
}

void QovHoldAdvanceSet(int choice) {
  g_advance_period = kPeriods[choice & 3];
  SyncHooks();
}

int QovCheatGet(int index) { return index == 0 ? g_cheat_hp : index == 1 ? g_cheat_dp : g_cheat_stats; }

int QovCheatSet(unsigned index, int on) {
  if (index > 2) return 0;
  int *sw[3] = {&g_cheat_hp, &g_cheat_dp, &g_cheat_stats};
  *sw[index] = on;
  SyncHooks();
  if (on) SnesRa_SetBlocked(kRaCheats);
  return snes_mod_runtime_persist_feature_c("qov.cheats", kFeat[index], on, nullptr, nullptr);
}

// The floors in force, for the settings section and the tests.
void QovCheatFloors(uint16_t *dp, uint16_t *strength, uint16_t *defense, uint16_t *max_hp) {
  *dp = g_min_dp;
  *strength = g_min_str;
  *defense = g_min_def;
  *max_hp = g_min_maxhp;
}

__attribute__((constructor(QOV_STARTUP_MODS))) void register_qov_mods(void) {
  snes_mod_register_reset_callback(QovResetEnhancements);
  snes_mod_register_presentation_plugin("qov.hd", ActivateHd);
  snes_mod_register_activation_plugin("qov.run", ActivateRun);
  snes_mod_register_activation_plugin("qov.hold_advance", ActivateHoldAdvance);
  snes_mod_register_activation_plugin("qov.hotswap", ActivateSwap);
  snes_mod_register_activation_plugin("qov.cheat.hp", ActivateInfiniteHp);
  snes_mod_register_activation_plugin("qov.cheat.dp", ActivateDp);
  snes_mod_register_activation_plugin("qov.cheat.stats", ActivateStats);
}
