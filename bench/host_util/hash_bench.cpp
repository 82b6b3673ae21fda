// Hashes a 4 MiB pseudo-random buffer (the size of a large SNES ROM) with
// CRC-32 and SHA-256 and prints the throughput of each. Start-up hashes the
// ROM once; the mod runtime hashes package files.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <vector>

#include "host/crc32.h"
#include "host/sha256.h"

static double now_s(void) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

int main(int argc, char **argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 20;
  if (rounds < 1) rounds = 1;
  std::vector<uint8_t> buf(4u << 20);
  uint32_t x = 1;
  for (auto &b : buf) b = (uint8_t)((x = x * 1664525u + 1013904223u) >> 24);

  uint32_t crc = 0;
  double t0 = now_s();
  for (int i = 0; i < rounds; i++) crc = crc32_compute(buf.data(), buf.size());
  double t1 = now_s();
  uint8_t d[32] = {0};
  for (int i = 0; i < rounds; i++) sha256_compute(buf.data(), buf.size(), d);
  double t2 = now_s();
  double mib = (double)buf.size() * rounds / (1 << 20);
  printf("[bench] crc32:  %.0f MiB/s (%d x 4 MiB, %08X)\n", mib / (t1 - t0), rounds, crc);
  printf("[bench] sha256: %.0f MiB/s (%d x 4 MiB, %02x%02x...)\n", mib / (t2 - t1), rounds, d[0],
         d[1]);
  return 0;
}
