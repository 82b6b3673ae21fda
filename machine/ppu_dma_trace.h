// PPU/DMA tracer: this build records nothing. The report members it would
// fill say so.
#pragma once
#include <stddef.h>
#include <stdint.h>

// One enabled channel of a general DMA: B address, 24-bit source, byte count.
void ppudma_record_dma(int channel, uint8_t b_address, uint32_t source, uint16_t size);
// Once per frame, with the frame counter.
void ppudma_frame_snapshot(uint32_t frame);
// Writes the tracer's report members into dst (terminated); their length.
size_t ppudma_dump_json(char *dst, size_t cap);
