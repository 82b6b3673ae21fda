// The machine's address decoding: the 24-bit A bus, the B bus at
// $2100-$21FF and the CPU's I/O registers at $4016/$4017 and $4200-$421F.
#pragma once
#include <cstdint>

struct Snes;

// The last value written to $420C; the game's frame renderer arms HDMA with it.
extern uint8_t g_zorvane_last_hdmaen;

uint8_t snes_read(Snes *snes, uint32_t addr);
void snes_write(Snes *snes, uint32_t addr, uint8_t value);
// reg is the low byte of a $21xx address.
uint8_t snes_readBBus(Snes *snes, uint8_t reg);
// A sound port ($2140-$217F; reg its low byte), as snes_readBBus reads it.
// `synced`: the caller, holding the audio lock, has just caught the APU up to
// the CPU on the frame's timeline, so the read's own catch-up (which would
// find it there) is left out.
uint8_t snes_readApuPort(Snes *snes, uint8_t reg, bool synced);
// The same for a caller that holds the audio lock.
uint8_t snes_readApuPortLocked(Snes *snes, uint8_t reg, bool synced);
void snes_writeBBus(Snes *snes, uint8_t reg, uint8_t value);
uint8_t snes_readReg(Snes *snes, uint16_t addr);
void snes_writeReg(Snes *snes, uint16_t addr, uint8_t value);
// The optional register write trace (ZORVANE_REGW_TRACE).
void snes_regw_trace(Snes *snes, uint16_t addr, uint8_t value);
// Cost in master clocks of a $420B write with value v: 12 plus (n + 1) x 8
// per enabled channel (a count of 0 is 65536).
uint64_t snes_generalDmaCost(const Snes *snes, uint8_t v);
