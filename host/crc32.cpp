// Table-driven CRC-32. The table is built on first use; every caller runs on
// the main thread, but the build is idempotent so a race would only compute
// the same table twice.
#include "host/crc32.h"

static uint32_t s_crc_table[256];
static bool s_crc_ready;

static void crc32_build_table(void) {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
    s_crc_table[i] = c;
  }
  s_crc_ready = true;
}

uint32_t crc32_update(uint32_t reg, const void *data, size_t len) {
  if (!s_crc_ready) crc32_build_table();
  const uint8_t *p = (const uint8_t *)data;
  if (!p) return reg;
  for (size_t i = 0; i < len; i++) reg = (reg >> 8) ^ s_crc_table[(reg ^ p[i]) & 0xFF];
  return reg;
}

uint32_t crc32_compute(const void *data, size_t len) {
  return ~crc32_update(0xFFFFFFFFu, data, len);
}
