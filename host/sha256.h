// SHA-256 (FIPS 180-4) of a whole buffer. Used to identify the ROM image and
// to digest mod packages.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Writes the 32-byte digest of data[0..len) to out, in the standard
// big-endian byte order. data may be null when len is 0.
void sha256_compute(const void *data, size_t len, uint8_t out[32]);

// Formats a digest as 64 lower-case hex digits plus a NUL (65 bytes).
void sha256_to_hex(const uint8_t digest[32], char out[65]);
