// Little-endian 32-bit fields of the snapshot container and the rollback
// block (version words, lengths), read and written byte by byte so they
// need no alignment and come out the same on any host.
#pragma once
#include <cstdint>

static inline uint32_t rtl_le32_get(const uint8_t *p) {
  return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}
static inline void rtl_le32_put(uint8_t *p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}
