/*
 * Recorders discard their arguments; the dump writes constant JSON members with a trailing comma.
 */
#include "machine/ppu_dma_trace.h"

#include <stdio.h>

void ppudma_record_dma(int, uint8_t, uint32_t, uint16_t) {}
void ppudma_frame_snapshot(uint32_t) {}

size_t ppudma_dump_json(char *dst, size_t cap) {
  int n = snprintf(dst, cap,
                   "  \"ppu_frames\": {\"disabled\":true,\"snaps\":[]},\n  \"wram_probes\": {\"disabled\":true},\n"
                   "  \"dma_events\": {\"disabled\":true,\"events\":[]},\n");
  if (n < 0 || cap == 0) return 0;
  // On truncation n is the full untruncated length, but only cap - 1 characters were stored.
  return (size_t)n < cap ? (size_t)n : cap - 1;
}
