// New Game+: after the ending a prompt offers to mark the save file as
// finished; loading a finished file offers to start it again with the
// inventory and story cleared, the hero's numbers kept, a run counter
// raised and every loss of HP made larger. Also the completion percentage
// the settings and the companion screen show.
#include <cstdio>
#include <cstring>

#include "game/qov_game.h"
#include "game/qov_i18n.h"
#include "game/qov_ngplus.h"
#include "host/snes_host_services.h"
#include "host/snes_ra.h"
#include "machine/cart.h"
#include "machine/snes.h"
#include "mods/mod_runtime.h"
#include "runtime/common_rtl_state.h"

namespace {

// Work RAM addresses. In kNgpByte bit 7 marks a finished file and the low seven bits count the New
// Game+ runs.
enum : uint32_t {
  kFileFlag = 0x0642,
  kButtons = 0x0660,
  kNgpByte = 0x0B54,
  kFileIndex = 0x0D8C,
  kFlagBits = 0x0A60,
  kHidden = 0x0B56,
};
enum : uint8_t { kModeEnding = 0xE5, kModeFinal = 0xF0, kModeFileScreen = 0xFA };
constexpr uint32_t kFlagTable = 0x1AADE;
constexpr uint32_t kFileBytes = 512;
constexpr uint32_t kNgpInFile = 0x154;
// The last 4 of the 512 bytes hold the seal: a sum word, then an XOR word.
constexpr uint32_t kSumInFile = 0x1FC;

// HP at the end of the previous frame, with the extra loss already taken off.
uint16_t g_last_hp;
bool g_saw_epilogue;
int g_end_frames;
bool g_asked_end;
bool g_applied;

bool Spanish(void) {
  const char *l = QovI18nLanguage();
  return l && strcmp(l, "es") == 0;
}

// Either answer ends in a reset; only a yes marks the game, first in work RAM and then in the
// battery file.
void AfterEndAnswer(int yes) {
  if (yes) {
    QovSetRam8(kNgpByte, QovRam8(kNgpByte) | 0x80);
    Cart *cart = QovCart();
    uint16_t index = QovRam16(kFileIndex);
    // Files start after the first 512 bytes. Index 2 occupies 1536 to 2047, so it needs 2048 bytes
    // of SRAM, which is what 512 * (2 + 2) asks for.
    if (cart && cart->sram && index <= 2 && cart->sramSize >= kFileBytes * (index + 2u)) {
      uint8_t *file = cart->sram + kFileBytes * (index + 1u);
      unsigned n = (unsigned)index + 1;
      if (!QovSaveFileSealed(file)) {
        // Sealing it would pass the damage off as a good file.
        fprintf(stderr, "[ngplus] save file %u is damaged (its checksum is wrong): it is not marked and left unchanged\n",
                n);
      } else {
        file[kNgpInFile] |= 0x80;
        // The marked byte is covered by the checksum, so the file must be sealed again after the
        // change.
        QovSaveFileSeal(file);
        if (RtlSramFileKept())
          fprintf(stderr, "[ngplus] save file %u marked as finished for this session only: the battery file is kept\n", n);
        else
          fprintf(stderr, "[ngplus] save file %u marked as finished\n", n);
      }
    }
  }
  snes_host_request_reset();
}

// A no leaves everything as it is, including the finished mark, so the question returns on a later
// visit to the file screen.
void AfterNgpAnswer(int yes) {
  if (!yes) return;
  SnesRa_SetBlocked("New Game+ changes the save");
  QovSetRam16(0x0AAC, QovRam16(0x0AB2));
  // Both ends are included in the cleared range.
  auto clear = [](uint32_t first, uint32_t last) {
    for (uint32_t a = first; a <= last; a++) QovSetRam8(a, 0);
  };
  clear(0x0A00, 0x0A5F);
  clear(0x0A80, 0x0AA1);
  clear(kQovInventory, kQovInventory + kQovSlots - 1);
  clear(0x0AD4, 0x0AD5);
  clear(kQovEquipped, kQovEquipped + 1);
  clear(0x0B28, 0x0B33);
  QovSetRam16(kQovSelected, 0xFFFF);
  // Adds one run and drops the finished mark in the same step: 80 becomes 1 and 81 becomes 2.
  // Without the mark the prompt stays away until this run is finished too.
  uint8_t count = (uint8_t)((QovRam8(kNgpByte) + 1) & 0x7F);
  QovSetRam8(kNgpByte, count);
  QovSetRam16(kFileFlag, 8);
  QovSetRam16(0x064C, 0x0050);
  QovSetRam16(0x064E, 0x00A0);
  QovSetRam16(0x0650, 0);
  QovSetRam16(0x0652, 0x1200);
  // Clears bits 11 and 13 and keeps the others.
  QovSetRam16(kQovHeroState, QovRam16(kQovHeroState) & (uint16_t) ~((1u << 11) | (1u << 13)));
  fprintf(stderr, "[ngplus] New Game Plus #%u\n", (unsigned)count);
}

void AskEnd(void) {
  if (Spanish())
    snes_host_request_prompt("\xC2\xA1JUEGO COMPLETADO!\n\xC2\xBFGUARDAR LA PARTIDA\nCOMO COMPLETADA?",
                             "S\xC3\x8D, GUARDAR", "NO", AfterEndAnswer);
  else
    snes_host_request_prompt("GAME COMPLETE!\nSAVE THE FILE\nAS FINISHED?", "YES, SAVE", "NO", AfterEndAnswer);
}

void AskNgp(void) {
  if (Spanish())
    snes_host_request_prompt("PARTIDA COMPLETADA.\n\xC2\xBF" "EMPEZAR NEW GAME+?\n(M\xC3\x81S DIFICULTAD)",
                             "S\xC3\x8D, NEW GAME+", "NO, CONTINUAR", AfterNgpAnswer);
  else
    snes_host_request_prompt("FINISHED FILE.\nSTART NEW GAME+?\n(HARDER)", "YES, NEW GAME+", "NO, CONTINUE",
                             AfterNgpAnswer);
}

void Frame(void) {
  if (!g_snes) return;
  uint8_t ngp = QovRam8(kNgpByte);
  uint16_t hp = QovRam16(kQovHp);
  // Only a loss during play that leaves HP above 0 is enlarged, so healing and a fatal hit pass
  // unchanged.
  if ((ngp & 0x7F) && QovRam16(kQovInPlay) && hp < g_last_hp && hp != 0) {
    // The first run doubles a loss and later runs triple it. Going from 100 to 90 ends at 80 with
    // a counter of 1 and at 70 with 2 or more; the result stops at 0.
    int extra = (g_last_hp - hp) * ((ngp & 0x7E) ? 2 : 1);
    int left = hp - extra;
    hp = (uint16_t)(left > 0 ? left : 0);
    QovSetRam16(kQovHp, hp);
  }
  // Stores the reduced value; otherwise the next frame would take the extra loss for a new hit.
  g_last_hp = hp;
  uint8_t mode = QovRam8(kQovGameMode);
  if (mode == kModeEnding) {
    g_saw_epilogue = true;
    g_end_frames = 0;
    g_asked_end = false;
    g_applied = false;
  } else if (mode == kModeFinal) {
    // The final mode counts only after the ending mode has been seen, so reaching it another way
    // asks nothing.
    if (g_saw_epilogue) {
      g_end_frames++;
      // The question waits for more than 300 frames and then for a button, or comes by itself
      // after 3600. g_asked_end keeps it from being asked every frame.
      if (g_end_frames > 300 && !g_asked_end &&
          ((QovRam16(kButtons) & 0xF0F0) || g_end_frames > 3600)) {
        g_asked_end = true;
        AskEnd();
      }
    } else {
      g_end_frames = 0;
      g_asked_end = false;
    }
    g_applied = false;
  } else {
    g_end_frames = 0;
    g_asked_end = false;
    if (mode == kModeFileScreen) {
      // g_applied limits the question to one per visit; leaving the file screen arms it again.
      if (QovRam16(kFileFlag) && (QovRam8(kNgpByte) & 0x80) && !g_applied) {
        g_applied = true;
        AskNgp();
      }
    } else {
      g_applied = false;
    }
  }
}

void Activate(void) {
  if (QovRandomizerActive()) return;
  snes_mod_register_frame_callback(Frame);
}

}  // namespace

// Adds and XORs the 254 little-endian words before the seal, then mixes 3652 into both. An
// all-zero file would need 3652 in both words, so blank memory does not pass as sealed.
static void Checksum(const uint8_t *file, uint16_t *sum_out, uint16_t *xor_out) {
  uint16_t sum = 0, x = 0;
  for (uint32_t i = 0; i < kSumInFile; i += 2) {
    uint16_t w = (uint16_t)(file[i] | file[i + 1] << 8);
    sum = (uint16_t)(sum + w);
    x ^= w;
  }
  *sum_out = (uint16_t)(sum + 0x3652);
  *xor_out = x ^ 0x3652;
}

int QovSaveFileSealed(const uint8_t *file) {
  uint16_t sum, x;
  Checksum(file, &sum, &x);
  return (file[kSumInFile] | file[kSumInFile + 1] << 8) == sum && (file[kSumInFile + 2] | file[kSumInFile + 3] << 8) == x;
}

// Call it after the last change to the file; it writes four bytes at 1FC and needs the full
// 512-byte file.
void QovSaveFileSeal(uint8_t *file) {
  uint16_t sum, x;
  Checksum(file, &sum, &x);
  file[kSumInFile] = (uint8_t)sum;
  file[kSumInFile + 1] = (uint8_t)(sum >> 8);
  file[kSumInFile + 2] = (uint8_t)x;
  file[kSumInFile + 3] = (uint8_t)(x >> 8);
}

// Weighs collected items at 40 points, story flags at 40 and a nonzero New Game+ byte at 20. With
// 25 of 50 items, 30 of 60 flags and no New Game+ the result is 20 + 20 + 0 = 40. Returns -1
// outside play.
int QovCompletionPercent(void) {
  Cart *cart = QovCart();
  if (!g_snes || !QovRam16(kQovInPlay)) return -1;
  int total = 0, reached = 0;
  if (cart && cart->romSize >= kFlagTable + 256) {
    for (int j = 0; j < 256; j++) {
      // A nonzero table byte makes flag j count. Its state is bit j & 7 of byte j / 8, so flag 10
      // is bit 2 of byte 1.
      if (!cart->rom[kFlagTable + j]) continue;
      total++;
      if (QovRam8(kFlagBits + j / 8) >> (j & 7) & 1) reached++;
    }
  }
  uint8_t bcd = QovRam8(kQovAmbriths);
  // The counter is binary-coded decimal: 25 hex means 25, not 37.
  int amb = (bcd >> 4) * 10 + (bcd & 15);
  for (int s = 0; s < kQovSlots; s++) amb += QovRam8(kQovInventory + s) == 1;
  amb += QovRam8(kHidden);
  if (amb > 50) amb = 50;
  amb = amb * 40 / 50;
  // With no flags to count, this part gives its full 40 points, which also avoids dividing by
  // zero.
  int flags = total ? 40 * reached / total : 40;
  int p = amb + flags + (QovRam8(kNgpByte) ? 20 : 0);
  return p > 100 ? 100 : p;
}

// Puts the state kept between frames back to its starting values, so one test cannot affect the
// next.
void QovNgplusResetForTest(void) {
  g_last_hp = 0;
  g_saw_epilogue = false;
  g_end_frames = 0;
  g_asked_end = false;
  g_applied = false;
}

QOV_STARTUP(QOV_STARTUP_NGPLUS) void register_qov_ngplus(void) {
  snes_mod_register_activation_plugin("qov.ngplus", Activate);
}
