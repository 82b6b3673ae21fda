// CRC-32 (ISO-HDLC: the zlib/PNG polynomial). Used for ROM identification,
// mod package digests and BPS patch checks.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Standard CRC-32 of a buffer: reflected polynomial 0xEDB88320, initial value
// 0xFFFFFFFF, final complement. CRC of an empty buffer is 0.
uint32_t crc32_compute(const void *data, size_t len);

// One table-driven step over a buffer on a running register, without the
// initial value and the final complement. Feeding ~0 in, then complementing
// the result, gives crc32_compute; splitting a buffer into pieces and
// chaining the register gives the same value as one call.
uint32_t crc32_update(uint32_t reg, const void *data, size_t len);
