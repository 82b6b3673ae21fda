// A tiny uPD77C25 assembler for tests: instruction words and 8192-byte
// firmware images (2048 program words of 3 bytes, 1024 data words of 2) in
// either byte order. Nothing of a real firmware is in here.
#pragma once
#include <cstdint>
#include <vector>

namespace upd {

enum Src { TRB = 0, A = 1, B = 2, TR = 3, DP = 4, RP = 5, ROM = 6, SGN = 7, DR = 8, DRNF = 9, SR = 10, SIM = 11,
           SIL = 12, K = 13, L = 14, MEM = 15 };
enum Dst { NON = 0, DA = 1, DB = 2, DTR = 3, DDP = 4, DRP = 5, DDR = 6, DSR = 7, SOL = 8, SOM = 9, DK = 10, KLR = 11,
           KLM = 12, DL = 13, DTRB = 14, DMEM = 15 };
enum Alu { NOP = 0, OR = 1, AND = 2, XOR = 3, SUB = 4, ADD = 5, SBB = 6, ADC = 7, DEC = 8, INC = 9, CMP = 10,
           SHR1 = 11, SHL1 = 12, SHL2 = 13, SHL4 = 14, XCHG = 15 };
enum P { PRAM = 0, PIDB = 1, PM = 2, PN = 3 };

// OP: ALU `alu` on accumulator `acc` (0 A, 1 B) with operand `p`, a move
// from src to dst, DP low nibble change `dpl` (0 none, 1 +1, 2 -1, 3 clear),
// DP high nibble XOR `dphm`, RP decrement `rpdec`. `rt` makes it RT.
inline uint32_t op(unsigned src, unsigned dst, unsigned alu = NOP, unsigned acc = 0, unsigned p = PIDB,
                   unsigned dpl = 0, unsigned dphm = 0, unsigned rpdec = 0, bool rt = false) {
  return (rt ? 1u : 0u) << 22 | (p & 3) << 20 | (alu & 15) << 16 | (acc & 1) << 15 | (dpl & 3) << 13 |
         (dphm & 15) << 9 | (rpdec & 1) << 8 | (src & 15) << 4 | (dst & 15);
}
inline uint32_t ld(uint16_t imm, unsigned dst) { return 3u << 22 | (uint32_t)imm << 6 | (dst & 15); }
inline uint32_t jp(unsigned brch, uint16_t target) { return 2u << 22 | (brch & 0x1FF) << 13 | (target & 0x7FF) << 2; }

enum Branch { JMP = 0x100, CALL = 0x140, JNCA = 0x080, JCA = 0x082, JNZA = 0x088, JZA = 0x08A, JNRQM = 0x0BC,
              JRQM = 0x0BE, JDPL0 = 0x0B0, JDPLF = 0x0B2 };

// The first word of every program: wait while the host has not taken DR.
constexpr uint32_t kEntry = 0x97C000;

struct Image {
  std::vector<uint32_t> program = std::vector<uint32_t>(2048, 0);
  std::vector<uint16_t> data = std::vector<uint16_t>(1024, 0);

  // Program words from word 1 on; word 0 is kEntry.
  explicit Image(const std::vector<uint32_t> &code = {}) {
    program[0] = kEntry;
    for (size_t i = 0; i < code.size() && i + 1 < program.size(); i++) program[i + 1] = code[i];
  }
  std::vector<uint8_t> bytes(bool bigEndian) const {
    std::vector<uint8_t> out(8192, 0);
    for (int i = 0; i < 2048; i++) {
      uint32_t w = program[i];
      uint8_t *p = &out[i * 3];
      if (bigEndian) {
        p[0] = (uint8_t)(w >> 16);
        p[1] = (uint8_t)(w >> 8);
        p[2] = (uint8_t)w;
      } else {
        p[0] = (uint8_t)w;
        p[1] = (uint8_t)(w >> 8);
        p[2] = (uint8_t)(w >> 16);
      }
    }
    for (int i = 0; i < 1024; i++) {
      uint8_t *p = &out[6144 + i * 2];
      p[bigEndian ? 1 : 0] = (uint8_t)data[i];
      p[bigEndian ? 0 : 1] = (uint8_t)(data[i] >> 8);
    }
    return out;
  }
};

}  // namespace upd
