// Binds the snapshot code to the real machine (g_snes), the runtime and the
// registered game record. The game's part is read from the record on every
// use, since the record is registered after start-up begins.
#include "machine/audio_lock.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "machine/snes_saveload.h"
#include "mods/mod_audio.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_state.h"
#include "runtime/cpu_state.h"
#include "runtime/host_report.h"

static bool machine_present(void) { return g_snes != nullptr; }

static void walk(StateStream *s, uint32_t version) {
  snes_saveload_set_version((int)version);
  snes_saveload(g_snes, s);
}

static size_t body_size(uint32_t version) { return snes_saveload_layout(g_snes, (int)version, nullptr); }

static int check(const uint8_t *body, size_t len, uint32_t version, char *why, size_t why_size) {
  return snes_saveload_check(g_snes, body, len, (int)version, why, why_size);
}

// After a load: the beam follows the CPU's clock again, mod sounds of the
// old timeline stop, and the widescreen sprite history starts over. A
// rollback leaves mod sounds playing: hidden frames never start any (they
// skip the mods' frame callbacks), so every voice belongs to a real frame.
static void resync(bool rollback) {
  g_snes->masterClock = g_cpu.master;
  if (!rollback) snes_mod_audio_stop_all();
  PpuResetWidescreenOamHistory(g_snes->ppu);
}

static void breadcrumb(const char *op, const char *path) { host_report_breadcrumb("savestate %s: %s", op, path); }

static uint8_t *sram(int32_t *size) {
  *size = g_sram_size;
  return g_sram;
}

const RtlStateHooks *rtl_state_machine_hooks(void) {
  static RtlStateHooks h;
  h = RtlStateHooks{};
  h.machine_present = machine_present;
  h.walk = walk;
  h.body_size = body_size;
  h.check = check;
  h.resync = resync;
  h.lock = RtlApuLock;
  h.unlock = RtlApuUnlock;
  h.bump_generation = RtlBumpStateGeneration;
  h.breadcrumb = breadcrumb;
  h.sram = sram;
  if (const RtlGameInfo *g = g_rtl_game_info) {
    h.game_id = g->game_id;
    h.save_stem = g->save_stem;
    h.game_save = g->state_save;
    h.game_load = g->state_load;
    h.game_after_load = g->after_load;
    h.min_state_version = g->min_state_version;
  }
  return &h;
}
