// The launcher's own hashes: CRC-32 for ROM identity and BPS checks, SHA-256
// and SHA-1 for ROM identity and the patched-ROM cache names. Pure functions
// over caller memory; nothing is allocated and nothing is shared between
// calls, so any thread may call them.
#pragma once
#include <stddef.h>
#include <stdint.h>

// CRC-32 as zip and PNG use it: reflected polynomial 0xEDB88320, initial
// value 0xFFFFFFFF, final inversion. An empty input gives 0.
uint32_t nulvo_crc32_compute(const void *data, size_t length);
// SHA-256 (FIPS 180-4); data may be NULL when length is 0.
void nulvo_sha256_compute(const void *data, size_t length, uint8_t digest[32]);
// SHA-1 (FIPS 180-4); data may be NULL when length is 0.
void nulvo_sha1_compute(const void *data, size_t length, uint8_t digest[20]);
// 40 lower-case hex digits and a terminating zero.
void nulvo_sha1_hex(const uint8_t digest[20], char text[41]);

// Whether the CPU's SHA instructions may be used (where it has them; the
// default). Returns the previous setting. Tests switch them off to check the
// portable code against the same vectors.
int nulvo_hash_use_cpu_sha(int enable);
