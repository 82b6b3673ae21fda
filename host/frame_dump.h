// Frame dumps (--framedump DIR): after each emulated frame of the range
// ZORVANE_FRAMEDUMP_START..ZORVANE_FRAMEDUMP_END (inclusive; every frame
// by default), the 128 KiB work RAM as frame_NNNNNN_wram.bin and a JSON
// record with its CRC-32 as frame_NNNNNN.json.
#pragma once
#include <cstdint>

// Keeps the folder, reads the range, creates the folder and installs the
// frame driver's hook. False when the folder cannot be made.
bool FrameDump_Init(const char *dir);
void framedump_callback(int32_t frame, const uint8_t *wram);
