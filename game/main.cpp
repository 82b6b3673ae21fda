// Program entry: the game-host descriptor of this game and its runtime game
// record, handed to the desktop host.
#include "game/game_rtl.h"
#include "game/qov_companion.h"
#include "game/qov_game.h"
#include "game/qov_settings.h"
#include "host/host_main.h"
#include "runtime/common_rtl.h"

// A build pinned to another image (the tests' copy of the program) names a
// generated header with both digests.
#ifdef ZORVANE_ROM_DIGEST_HEADER
#include ZORVANE_ROM_DIGEST_HEADER
#endif
#ifndef ZORVANE_ROM_SHA256
#define ZORVANE_ROM_SHA256 ""
#endif
#ifndef ZORVANE_ROM_CRC32
#define ZORVANE_ROM_CRC32 ""
#endif

static const RtlGameInfo kGameInfo = {
    /*game_id=*/"quillaneofvornusa",
    /*machine_init=*/nullptr,
    /*run_one_frame=*/GameRunOneFrame,
    /*draw_ppu_frame=*/GameDrawPpuFrame,
    /*reserved_hook0=*/nullptr,
    /*save_stem=*/"save",
    /*state_save=*/GameStateSave,
    /*state_load=*/GameStateLoad,
    /*after_load=*/nullptr,
    /*reserved_hook1=*/nullptr,
    /*tier2_capture_default=*/0,
    /*min_state_version=*/0,
    /*rollback_extra_bound=*/nullptr,
    /*rollback_save=*/nullptr,
    /*rollback_load=*/nullptr,
};

static GameHost MakeGameHost(void) {
  GameHost g = {};
  g.display_name = "Quillane Of Vorn Usa";
  g.window_title = "Myrrak Zoveve";
  g.launcher_title = nullptr;
  g.region = "USA";
  g.default_rom_name = "rom.sfc";
  // The digests of the one supported dump are build settings; empty ones
  // make the identity invalid, so no hash is expected anywhere.
  g.rom_sha256_hex = ZORVANE_ROM_SHA256;
  g.rom_crc32_hex = ZORVANE_ROM_CRC32;
  g.mod_game_id = "quillaneofvornusa-usa";
  g.version = "1.0.1";
  g.env_prefix = nullptr;
  g.sram_path = "saves/save.srm";
  g.default_config_ini = nullptr;
  g.game_info = &kGameInfo;
  g.launcher_max_players = 1;
  g.launcher_reserved = 0;
  g.launcher_widescreen = 1;
  g.launcher_msu1 = 0;
  g.simulation_hz = 0;
  g.frame_width = 0;
  g.frame_height = 0;
  g.widescreen = 1;
  g.state_menu_defaults = 0;
  g.aspect_option = 0;
  g.shader_option = 1;
  g.settings_install = QovSettingsInstall;
  g.on_reset = GameSessionReset;
  g.before_run_frame = QovBeforeRunFrame;
  g.after_run_frame = QovAfterRunFrame;
  g.prepare_frame = QovPrepareFrame;
  g.begin_sim_frame = QovBeginSimFrame;
  g.end_sim_frame = QovEndSimFrame;
  g.companion_open = QovCompanionOpen;
  g.companion_nav = QovCompanionNav;
  g.companion_key = QovCompanionKey;
  g.companion_pointer = QovCompanionPointer;
  g.companion_image = QovCompanionImage;
  g.companion_live = QovCompanionLive;
  return g;
}
static const GameHost kGameHost = MakeGameHost();

int main(int argc, char **argv) { return zorvane_desktop_main(&kGameHost, argc, argv); }
