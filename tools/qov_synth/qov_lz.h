// A packer for the game's LZ stream (a 16-bit size, then flag bits: 1 and
// a literal byte, or 0 with an 8-bit position in the 256-byte window and a
// 4-bit count of 2..17 bytes). The synthetic images carry their fonts in it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qovsynth {

// Greedy longest matches against the window as the expander keeps it
// (spaces, write index $EF). Data of more than 65535 bytes gives nothing.
std::vector<uint8_t> LzPack(const uint8_t *data, size_t n);

}  // namespace qovsynth
