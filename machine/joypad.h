// Controller ports $4016/$4017 with strobe and select lines, the automatic
// read into $4218-$421F, and a multitap on either port for up to 8 pad slots.
// Pad words carry 12 button bits: B, Y, Select, Start, Up, Down, Left, Right,
// A, X, L, R from bit 0 up.
#pragma once
#include <cstddef>
#include <cstdint>

struct Snes;
struct StateStream;

struct JoypadState {
  uint16_t pads[8];
  uint8_t connected[8];
  uint8_t multitap[2];
  uint8_t iobit6;         // $4201 bit 6: select line of port 1
  uint8_t iobit7;         // $4201 bit 7: select line of port 2
  uint16_t latched[8];
  uint8_t serialCount[4]; // index = port * 2 + data line
  uint16_t autoWords[4];  // $4218-$421F after an auto-read with a multitap
  uint8_t autoValid;
  uint8_t reserved;
};
enum { kJoypadStateSize = 58 };
static_assert(sizeof(JoypadState) == kJoypadStateSize, "joypad block is 58 bytes");
static_assert(offsetof(JoypadState, latched) == 28 && offsetof(JoypadState, autoWords) == 48,
              "joypad offsets are part of the save-state layout");

void joypad_reset_state(void);
void joypad_set_pad(int slot, uint16_t word);
uint16_t joypad_get_pad(int slot);
void joypad_set_connected(int slot, bool on);
int joypad_get_connected(int slot);
void joypad_set_multitap(int port, bool on);
int joypad_get_multitap(int port);
int joypad_player_count(void);

void joypad_write_strobe(Snes *snes, uint8_t value);
void joypad_write_iobit(Snes *snes, uint8_t value);
uint8_t joypad_read_iobit(void);
uint8_t joypad_read_port(Snes *snes, int port);
void joypad_auto_read(Snes *snes);
uint8_t joypad_auto_read_reg_addr(Snes *snes, uint16_t addr);
void joypad_saveload(StateStream *stream);

// Not used by the program but part of the unit's interface.
uint8_t joypad_read_serial(Snes *snes, int port);
uint8_t joypad_auto_read_reg(uint16_t word, int high);
uint16_t joypad_auto_read_word(uint16_t word);
const void *joypad_state_blob(size_t *size);
