// PPU/DMA tracer: this build records nothing. The report members it would
// fill say so.
#pragma once
#include <stddef.h>
#include <stdint.h>

void ppudma_record_dma(int channel, uint8_t value);
void ppudma_frame_snapshot(void);
// Writes the tracer's report members into dst (terminated); their length.
size_t ppudma_dump_json(char *dst, size_t cap);
