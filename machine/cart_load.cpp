// ROM loading: four header positions are scored, the best one decides the
// board, and the image is padded to a power of two with its tail mirrored.
//
// Positions $81C0 and $101C0 stand for images that carry a 512-byte copier
// header in front. Boards with a coprocessor are recognised and refused: this
// build emulates none of the chips, and a board without its chip would read
// an unbacked register window.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/cart.h"
#include "machine/snes.h"
#include "mods/mod_runtime.h"

enum {
  kMinImage = 32768,
  kCopierHeader = 512,
  kMaxImage = kCartMaxRomSize + kCopierHeader,
};

static const char *const kChipNames[] = {"none",  "LoROM", "HiROM", "SuperFX", "CX4",
                                         "DSP-1", "DSP-1", "SA-1",  "S-DD1"};

static void sanitise(char *dst, const uint8_t *src, int n) {
  for (int i = 0; i < n; i++) dst[i] = (src[i] >= 0x20 && src[i] <= 0x7E) ? (char)src[i] : '.';
  dst[n] = 0;
}

static uint32_t size_code(uint8_t b) { return (uint32_t)((uint64_t)1024 << (b & 31)); }

void cart_read_header(const uint8_t *image, size_t size, uint32_t position, CartHeader *h) {
  memset(h, 0, sizeof(*h));
  h->position = position;
  h->boardByPosition = position < 0x9000 ? kCartLoRom : kCartHiRom;
  h->score = -50;
  if (!image || (size_t)position + 64 > size) return;
  const uint8_t *p = image + position;
  h->kind = 1;
  if (p[20] == 0) h->kind = 2;
  if (p[26] == 0x33) h->kind = 3;
  sanitise(h->title, p, 21);
  h->mapHi = p[21] >> 4;
  h->mapLo = p[21] & 15;
  h->chipHi = p[22] >> 4;
  h->chipLo = p[22] & 15;
  h->romSize = size_code(p[23]);
  h->sramSize = size_code(p[24]);
  h->region = p[25];
  h->maker = p[26];
  h->version = p[27];
  h->checksumComplement = (uint16_t)(p[28] | p[29] << 8);
  h->checksum = (uint16_t)(p[30] | p[31] << 8);
  if (position >= 16) {
    if (h->kind == 3) {
      sanitise(h->makerCode, p - 16, 2);
      sanitise(h->gameCode, p - 14, 4);
      h->extFlashSize = size_code(p[-4]);
      h->extRamSize = size_code(p[-3]);
      h->extSpecial = p[-2];
    }
    if (h->kind >= 2) h->subType = p[-1];
  }
  h->pal = (h->region >= 2 && h->region <= 12) || h->region == 17;

  int score = 8;
  const bool loOk = h->mapLo <= 3 || h->mapLo == 5;
  const bool hiOk = h->mapHi == 2 || h->mapHi == 3;
  score += (loOk && hiOk) ? 10 : loOk ? 1 : hiOk ? 3 : -6;
  if (h->chipHi >= 6 && h->chipHi <= 13) score -= 7;
  if (!(h->chipLo <= 6 || h->chipLo == 9 || h->chipLo == 10)) score -= 7;
  if (h->region < 0x15) score += 7;
  score += ((uint32_t)h->checksum + h->checksumComplement == 0xFFFF) ? 8 : -6;
  uint16_t reset = (uint16_t)(p[60] | p[61] << 8);
  score += (reset & 0x8000) ? 8 : -20;
  uint64_t op = (uint64_t)position + (reset & 0x7FFF) - 0x7FC0;
  if ((int64_t)op < 0 || op >= size) {
    score -= 20;
  } else {
    uint8_t o = image[op];
    if (o == 0x78 || o == 0x18) score += 6;
    else if (o == 0x4C || o == 0x5C || o == 0x9C) score += 3;
    else if (o == 0x00 || o == 0xFF || o == 0xDB) score -= 6;
  }
  h->score = (int16_t)score;
}

// The board type from the chosen header; -1 refuses the image.
static int board_type(const CartHeader *h) {
  int type = h->boardByPosition;
  bool sdd1 = false;
  switch (h->chipHi) {
    case 0x1: type = kCartSuperFx; break;
    case 0x3: type = kCartSa1; break;
    case 0xF:
      if (h->subType == 0x10) type = kCartCx4;
      else
        printf("Warning! Unmodelled custom coprocessor ($FFBF sub-type %02x) — its register window "
               "is unbacked; expect off-rails reads.\n",
               h->subType);
      break;
    case 0x0:
      if (h->chipLo == 3 || h->chipLo == 5) {
        if (h->mapHi == 2 && h->chipLo == 3 && h->mapLo == 0) type = kCartDsp1LoRom;
        else if (h->mapHi == 3 && h->mapLo == 1 && h->chipLo == 5 &&
                 strcmp(h->title, "SUPER MARIO KART     ") == 0)
          type = kCartDsp1HiRom;
        else {
          printf("Failed to load rom: unsupported NEC DSP board (map=%x, cartridge type=%02x)\n",
                 h->mapHi << 4 | h->mapLo, h->chipLo);
          return -1;
        }
      }
      break;
    case 0x4:
      if ((h->chipLo == 3 || h->chipLo == 5) && h->maker == 0x33) sdd1 = true;
      break;
    default: break;
  }
  if (strncmp(h->title, "STAR OCEAN", 10) == 0 || strncmp(h->title, "STREET FIGHTER ALPHA2", 21) == 0 ||
      strncmp(h->title, "STREET FIGHTER ZERO2", 20) == 0 || sdd1)
    type = kCartSdd1;
  return type;
}

int snes_loadRom(Snes *snes, const uint8_t *data, size_t size) {
  if (size < kMinImage) {
    printf("Failed to load rom: rom too small (%d bytes)\n", (int)size);
    return 0;
  }
  if (size > kMaxImage) {
    printf("Failed to load rom: rom too large (%zu bytes, at most %d)\n", size, (int)kMaxImage);
    return 0;
  }
  if (!snes || !snes->cart || !data) return 0;

  static const uint32_t kPositions[4] = {0x7FC0, 0x81C0, 0xFFC0, 0x101C0};
  CartHeader headers[4];
  for (int i = 0; i < 4; i++) cart_read_header(data, size, kPositions[i], &headers[i]);
  int best = 0;
  int bestScore = headers[0].score > 0 ? headers[0].score : 0;
  for (int i = 1; i < 4; i++) {
    if (headers[i].score > bestScore) {
      best = i;
      bestScore = headers[i].score;
    }
  }
  const CartHeader *h = &headers[best];
  if (best == 1 || best == 3) {
    data += kCopierHeader;
    size -= kCopierHeader;
  }
  if (size > kCartMaxRomSize) {
    printf("Failed to load rom: rom too large (%zu bytes, at most %d)\n", size, (int)kCartMaxRomSize);
    return 0;
  }
  int type = board_type(h);
  if (type < 0) return 0;
  printf("[snes_load] name=%s coproc=%d chips=%d maker=%02x -> cartType=%d\n", h->title, h->chipHi,
         h->chipLo, h->maker, type);
  if (type > kCartHiRom && !cart_chip(type)) {
    printf("Failed to load rom: the cartridge needs the %s coprocessor, which this build does not "
           "emulate\n",
           kChipNames[type]);
    return 0;
  }

  // Pad to a power of two (at least 32 KiB) and mirror the tail into it.
  uint32_t padded = kMinImage;
  while (padded < size) padded <<= 1;
  uint8_t *rom = (uint8_t *)malloc(padded);
  if (!rom) {
    printf("Failed to load rom: cannot allocate %u bytes\n", padded);
    return 0;
  }
  memcpy(rom, data, size);
  uint32_t length = (uint32_t)size;
  for (uint32_t bit = 1; length != padded && bit <= padded; bit <<= 1) {
    if (!(length & bit)) continue;
    if (length + bit > padded) break;
    memcpy(rom + length, rom + length - bit, bit);
    length += bit;
  }
  if (length != padded) memset(rom + length, 0, padded - length);

  // Battery RAM: the header's size unless the board has none, else a size
  // a mod asked for. A header may ask for up to 2 GiB; no board had more
  // than 128 KiB.
  // Coprocessor boards with battery RAM give its size in the header; a
  // size of 1 KiB or less there means none.
  uint32_t sram;
  if (type == kCartSuperFx)
    sram = h->sramSize > 1024 ? h->sramSize : 65536;
  else if (type == kCartSa1 || type == kCartSdd1 || type == kCartDsp1LoRom || type == kCartDsp1HiRom)
    sram = h->sramSize > 1024 ? h->sramSize : snes_mod_runtime_synthetic_sram_size_c();
  else if (type == kCartCx4)
    sram = snes_mod_runtime_synthetic_sram_size_c();
  else
    sram = (h->chipLo == 0 || h->sramSize == 0) ? snes_mod_runtime_synthetic_sram_size_c() : h->sramSize;
  if (sram > kCartMaxSramSize) {
    printf("[snes_load] header asks for %u bytes of battery RAM; using %d\n", sram,
           (int)kCartMaxSramSize);
    sram = kCartMaxSramSize;
  }
  int ok = cart_load(snes->cart, type, rom, padded, sram);
  free(rom);
  if (!ok) {
    printf("Failed to load rom: the cartridge could not be set up\n");
    return 0;
  }
  return 1;
}
