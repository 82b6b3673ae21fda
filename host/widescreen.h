// Copy of the PPU's frame (already laid out at its widescreen width) into
// the presenter's buffer, with optional BMP frame dumps for diagnosis.
#pragma once
#include <stdint.h>

void RtlWidescreenPresent(uint32_t *dst, int dst_pitch, const uint32_t *src, int width, int height);
// Forgets the dump settings so the next present reads the environment again.
void RtlWidescreenDumpReset(void);
// Writes one dump file: 54-byte header, then the pixels top row first.
int RtlWriteFrameBmp(const char *path, const uint32_t *src, int width, int height);
