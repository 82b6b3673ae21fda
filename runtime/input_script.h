// Input scripts: a text file of timed presses, work-RAM pokes and state
// loads, stepped once per emulated frame. The desktop program (--script)
// and the headless runner (romrun --script) read the same files through
// this one parser and cursor.
//
//   # comment
//   wait 10              the next entry starts 10 frames later
//   press a+b 3          hold A and B for 3 frames (default 1)
//   loadstate 2          load save-state slot 2 once
//   poke 0010 ABCD       write bytes at a work-RAM offset for one frame
//   pokefor 0010 AB 30   the same for 30 frames
//   forcepoke 0010 AB    from then on before and after every frame
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

enum : uint32_t {
  kScriptLoadState = 1u << 31,  // low 4 bits: the slot
  kScriptPoke = 1u << 30,
  kScriptForcePoke = 1u << 29,
};

struct ScriptEntry {
  uint32_t kind;  // a joypad mask for a press, else one of the flags above
  uint32_t count;
  uint32_t wait;
  uint32_t address;
  std::vector<uint8_t> bytes;
};

struct ScriptPoke {
  uint32_t address;
  std::vector<uint8_t> bytes;
};

struct InputScript {
  std::vector<ScriptEntry> entries;
  size_t index = 0;
  int phase = 1;  // 1 waiting, 0 running
  uint32_t counter = 0;
  std::vector<ScriptPoke> force;
};

// What a script does that is not work RAM or the pad: a state load. The
// callback's result is ignored; without one the load is refused with a
// message.
struct ScriptHooks {
  void (*load_state)(void *ctx, int slot);
  void *ctx;
};

// The joypad bit of each name, or of several joined by "+", "," or "|";
// unknown names are reported and add nothing.
uint32_t ParseButtonMask(const char *text);
// Even, non-zero count of hex digits that fit in the 128 KiB work RAM at
// address; false (and no bytes) otherwise.
bool ParseHexBytes(uint32_t address, const char *hex, std::vector<uint8_t> *out);
// Reads a script file; messages go to standard error. False when the file
// cannot be opened.
bool LoadScript(InputScript *s, const char *path);
// The same from text in memory (name is used in messages).
void ParseScriptText(InputScript *s, const char *text, size_t length, const char *name);
// Before a frame: the force-pokes, then the entry due now. Returns the
// buttons to add to this frame's input.
uint32_t ScriptBeforeFrame(InputScript *s, uint8_t *wram, const ScriptHooks *hooks);
// After the frame: the force-pokes again.
void ScriptAfterFrame(InputScript *s, uint8_t *wram);
// True while entries remain.
bool ScriptActive(const InputScript *s);

// One state-trace line (romrun --state-trace and ZORVANE_STATE_TRACE):
// frame, work-RAM CRC-32, then A X Y S D DB PB P of the main CPU.
void StateTraceLine(char *buf, size_t size, uint32_t frame, uint32_t wram_crc);
