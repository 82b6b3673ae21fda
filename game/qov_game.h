// The game layer's shared pieces: the work-RAM cells its features read and
// write, the machine parts they reach, and the entry points the frame hooks
// and the other features call.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"

struct Ppu;
struct Cart;

// ---- work RAM (bank $7E) ----
inline uint8_t QovRam8(uint32_t a) { return g_ram[a & (kRtlWramSize - 1)]; }
inline uint16_t QovRam16(uint32_t a) {
  return (uint16_t)(g_ram[a & (kRtlWramSize - 1)] | g_ram[(a + 1) & (kRtlWramSize - 1)] << 8);
}
inline uint32_t QovRam24(uint32_t a) { return QovRam16(a) | (uint32_t)QovRam8(a + 2) << 16; }
inline void QovSetRam8(uint32_t a, uint8_t v) {
  g_ram[a & (kRtlWramSize - 1)] = v;
  cpu_mark_wram(a);
}
inline void QovSetRam16(uint32_t a, uint16_t v) {
  QovSetRam8(a, (uint8_t)v);
  QovSetRam8(a + 1, (uint8_t)(v >> 8));
}

enum : uint32_t {
  kQovFrameCounter = 0x0036,
  kQovUploadPtr = 0x003E,
  kQovGameMode = 0x0644,
  kQovAdvanceBlock = 0x065C,
  kQovSongPtr = 0x0687,
  kQovCameraX = 0x068A,
  kQovRoomRight = 0x0692,
  kQovSongNumber = 0x06F2,
  kQovSwapNote = 0x06F8,
  kQovSongFromCurrent = 0x06FA,  // with $06FB: both $FF
  kQovInPlay = 0x09AA,
  kQovHeroState = 0x09AE,
  kQovSpeedX = 0x09B2,
  kQovSpeedY = 0x09B4,
  kQovSpeedAux = 0x09B8,
  kQovTextBits = 0x09ED,
  kQovAmbriths = 0x0AB0,
  kQovInventory = 0x0AB4,  // 16 slots
  kQovSelected = 0x0AC4,
  kQovEquipped = 0x0AC6,
  kQovMaxHp = 0x0ACA,
  kQovHp = 0x0ACE,
  kQovDp = 0x0AD6,
  kQovDefense = 0x0ADC,
  kQovStrength = 0x0ADE,
  kQovCullCamera = 0x1E00,
};
enum { kQovModeMenu = 0xFF, kQovSlots = 16 };
// The host's frame buffer: 800 x 240 pixels at whatever pitch it draws.
enum { kQovFrameBufferPixels = 800 * 240 };

// ---- machine parts; null before the machine exists ----
Ppu *QovPpu(void);
Cart *QovCart(void);  // null without a cartridge or ROM
// The PPU's brightness factor 0..255 (255 at full brightness).
int QovBrightness(const Ppu *ppu);

// ---- features ----
bool QovRandomizerActive(void);
void QovWidescreenBeforeFrame(void);
void QovWidescreenBeginFrame(void);
int QovHoldAdvanceGet(void);
void QovHoldAdvanceSet(int choice);
int QovCheatGet(int index);
int QovCheatSet(unsigned index, int on);
void QovInventoryOverlay(void);
int QovInventoryPageShown(void);
int QovInventoryAllAmbriths(void);

// ---- frame hooks of the game-host descriptor ----
void QovBeforeRunFrame(void);
void QovPrepareFrame(int drawable_w, int drawable_h, int *frame_w, int *frame_h);
void QovBeginSimFrame(uint32_t frame);
void QovEndSimFrame(const uint32_t *pixels, uint32_t frame);

// ---- start-up constructors, in their order ----
// i18n is 101 and New Game+ 106; the others are this layer's modules.
#define QOV_STARTUP_I18N 101
#define QOV_STARTUP_MODS 102
#define QOV_STARTUP_MSU1 103
#define QOV_STARTUP_INVENTORY 104
#define QOV_STARTUP_IPS 105
#define QOV_STARTUP_NGPLUS 106
#define QOV_STARTUP_RANDOMIZER 107
// The priority must be on the declaration too: g++ drops a constructor's
// priority when an earlier declaration lacks it, and the constructor then
// runs after every prioritised one, in link order.
#define QOV_STARTUP(n) __attribute__((constructor(n)))
QOV_STARTUP(QOV_STARTUP_MODS) void register_qov_mods(void);
QOV_STARTUP(QOV_STARTUP_MSU1) void register_qov_msu1(void);
QOV_STARTUP(QOV_STARTUP_INVENTORY) void register_qov_inventory(void);
QOV_STARTUP(QOV_STARTUP_IPS) void register_qov_ips(void);
QOV_STARTUP(QOV_STARTUP_RANDOMIZER) void register_qov_randomizer(void);
// The reset callbacks the constructors register: the enhancements' first
// (input filter, cheats, presentation filter), then the inventory's.
void QovResetEnhancements(void);
void QovResetInventory(void);

// Checks a whole IPS patch against a ROM image and applies it when every
// record fits: the number of records, or -1 with the image unchanged.
long QovIpsApply(const uint8_t *patch, size_t size, uint8_t *rom, uint64_t rom_size);
// The sprite-cull patch: the margin in force (0 = the ROM holds its own
// words) and whether the image was refused.
int QovCullMargin(void);
int QovCullRefused(void);

// A seed file: a 2 or 4 MiB HiROM image (after a 512-byte copier header,
// if any) with the loaded image's reset vector. True with the image's place
// in the file; false leaves both untouched.
bool QovSeedImage(const uint8_t *file, size_t size, const uint8_t *rom, size_t rom_size, size_t *offset,
                  size_t *image_size);
// The largest seed file read (8 MiB and a header: anything larger is
// refused unread).
uint64_t QovSeedFileMax(void);

// Reads a regular file whole when its size (from the file's status, before
// anything is read) lies in [min_size, max_size]. 1 on success; 0 leaves
// *out untouched.
int QovReadFileLimited(const char *path, uint64_t min_size, uint64_t max_size, uint8_t **out, size_t *size);
// Whether something exists at `path`, asked without opening it (a named pipe
// would block the open).
int QovPathExists(const char *path);
