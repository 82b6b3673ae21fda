// snes_rom_checksum: writes the checksum and its complement into the
// internal header of a linked SNES ROM image.
//
//   snes_rom_checksum [--check] file.sfc
//
// The header is the 64-byte block at $7FC0 (LoROM) or $FFC0 (HiROM) of the
// image. It is found by its map-mode byte (low nibble 0/2/3 at $7FC0, 1/5 at
// $FFC0) and a complement/checksum pair that already adds up to $FFFF: the
// header macro of tests/roms writes $FFFF/$0000 as a placeholder. Because any
// valid pair contributes $FF+$FF+$00+$00 = $1FE to the byte sum, the sum taken
// with the placeholder in place is the final checksum, and running the tool
// twice changes nothing. The image must be a power of two of at least 32 KiB
// and match the header's ROM-size byte (test ROMs are laid out exactly).
//
// --check only verifies: exit 0 when the stored checksum is right.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static uint16_t rd16(const uint8_t *p) {
  return (uint16_t)(p[0] | p[1] << 8);
}

static int header_plausible(const uint8_t *img, size_t size, size_t pos) {
  if (pos + 64 > size) return 0;
  const uint8_t *h = img + pos;
  uint8_t map = h[21];
  if ((map & 0xE0) != 0x20) return 0;
  int low = map & 0x0F;
  int lo_ok = (low == 0 || low == 2 || low == 3);
  int hi_ok = (low == 1 || low == 5);
  if (pos == 0x7FC0 ? !lo_ok : !hi_ok) return 0;
  return (rd16(h + 28) ^ rd16(h + 30)) == 0xFFFF;
}

int main(int argc, char **argv) {
  int check_only = 0;
  const char *path = NULL;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--check") == 0)
      check_only = 1;
    else
      path = argv[i];
  }
  if (!path) {
    fprintf(stderr, "usage: snes_rom_checksum [--check] file.sfc\n");
    return 2;
  }
  FILE *f = fopen(path, "rb");
  if (!f) {
    fprintf(stderr, "[romsum] cannot open '%s'\n", path);
    return 1;
  }
  fseek(f, 0, SEEK_END);
  long len = ftell(f);
  fseek(f, 0, SEEK_SET);
  if (len < 0x8000 || len > (16 << 20) || (len & (len - 1))) {
    fprintf(stderr, "[romsum] '%s': size %ld is not a power of two between 32 KiB and 16 MiB\n",
            path, len);
    fclose(f);
    return 1;
  }
  size_t size = (size_t)len;
  uint8_t *img = (uint8_t *)malloc(size);
  if (!img || fread(img, 1, size, f) != size) {
    fprintf(stderr, "[romsum] cannot read '%s'\n", path);
    fclose(f);
    free(img);
    return 1;
  }
  fclose(f);

  size_t pos = 0;
  int found = 0;
  static const size_t kPositions[] = {0xFFC0, 0x7FC0};
  for (size_t cand : kPositions) {
    if (header_plausible(img, size, cand)) {
      if (found) {
        fprintf(stderr, "[romsum] '%s': headers at both $7FC0 and $FFC0\n", path);
        free(img);
        return 1;
      }
      pos = cand;
      found = 1;
    }
  }
  if (!found) {
    fprintf(stderr, "[romsum] '%s': no internal header with a checksum placeholder\n", path);
    free(img);
    return 1;
  }
  uint8_t *h = img + pos;
  size_t declared = (size_t)1024 << (h[23] & 31);
  if (declared != size) {
    fprintf(stderr, "[romsum] '%s': header ROM size $%02X means %zu bytes, image has %zu\n", path,
            h[23], declared, size);
    free(img);
    return 1;
  }
  uint16_t stored = rd16(h + 30);
  // Sum with a placeholder pair in place (any valid pair sums the same).
  h[28] = 0xFF;
  h[29] = 0xFF;
  h[30] = 0x00;
  h[31] = 0x00;
  uint32_t sum = 0;
  for (size_t i = 0; i < size; i++) sum += img[i];
  uint16_t checksum = (uint16_t)sum;
  uint16_t complement = (uint16_t)(checksum ^ 0xFFFF);
  if (check_only) {
    free(img);
    if (stored != checksum) {
      fprintf(stderr, "[romsum] '%s': checksum $%04X, should be $%04X\n", path, stored, checksum);
      return 1;
    }
    return 0;
  }
  h[28] = (uint8_t)complement;
  h[29] = (uint8_t)(complement >> 8);
  h[30] = (uint8_t)checksum;
  h[31] = (uint8_t)(checksum >> 8);
  f = fopen(path, "r+b");
  if (!f || fseek(f, (long)pos + 28, SEEK_SET) != 0 || fwrite(h + 28, 1, 4, f) != 4 ||
      fclose(f) != 0) {
    fprintf(stderr, "[romsum] cannot write '%s'\n", path);
    free(img);
    return 1;
  }
  printf("[romsum] %s: %s header, checksum $%04X\n", path, pos == 0x7FC0 ? "LoROM" : "HiROM",
         checksum);
  free(img);
  return 0;
}
