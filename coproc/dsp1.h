// DSP-1: a uPD77C25 signal processor behind a data port and a status port.
// Two back ends: the low-level core running a firmware image the player
// supplies (8192 bytes: 2048 24-bit program words, 1024 16-bit data words),
// and a firmware-free built-in set of commands that stops with a message on
// any command it does not know.
#pragma once
#include <cstddef>
#include <cstdint>

struct StateStream;

enum {
  kDsp1StateSize = 716,
  kDsp1FirmwareSize = 8192,
  kDsp1RingSize = 32,
  // One second of the chip's clock: the most one sync runs before its
  // guard (plus 4096).
  kDsp1SyncGuardCycles = 7600000,
};

// One flag set per accumulator.
struct Dsp1Flags {
  uint8_t ov0, ov1, z, c, s0, s1;
};

struct Dsp1Regs {
  uint16_t stack[16];
  uint16_t pc, rp, dp, sp, si, so;
  int16_t k, l, m, n;
  uint16_t a, b, tr, trb, dr;
  uint8_t p0, p1, ei, sic, soc, drc, dma, drs, usf0, usf1, rqm;
  uint8_t siAck, soAck, reserved;
};

// The built-in back end's projection state (set by command $02).
struct Dsp1Projection {
  int16_t sinAas, cosAas, sinAzs, cosAzs;
  int16_t nx, ny, nz;
  int16_t centreX, centreY, centreZ;
  int16_t lesMant, lesExp, les;
  int16_t centreZMant, centreZExp;
  int16_t cosAzsLes;
  int16_t invCosAzsMant, invCosAzsExp;
  uint8_t valid, reserved;
};

enum { kDsp1Idle = 0, kDsp1Input = 1, kDsp1Output = 2, kDsp1Failed = 3 };

struct Dsp1Hle {
  Dsp1Projection proj;
  uint16_t input[7];
  uint16_t output[4];
  uint8_t state, command, inputsExpected, outputsPending, inputByte, outputByte, hostWroteDuringOutput,
      failedCommand;
  uint32_t busy;
  uint16_t lastParams[7];
  uint8_t reserved[2];
  uint64_t accessClock;
  uint8_t accessSeen, reserved2[7];
};

struct Dsp1RingEntry {
  uint64_t master;
  uint8_t byte, write, sr, state, command, inputByte, outputByte;
};

struct Dsp1 {
  uint32_t program[2048];
  uint16_t dataRom[1024];
  uint16_t dataRam[256];
  Dsp1Regs r;
  Dsp1Flags fa, fb;
  uint32_t firmware, hle, missingReports, syncing;
  uint64_t lastClock;
  uint32_t remainder;
  int64_t budget;
  uint64_t instructions, hostReads, hostWrites;
  uint64_t commandCount[256];
  // Timing trace.
  uint64_t traceCycleAtAccess;
  uint8_t traceCommand;
  uint16_t traceAccesses;
  uint16_t traceWords[7];
  uint8_t traceWordCount;
  uint64_t cycles;  // DSP cycles run (trace reference)
  Dsp1RingEntry ring[kDsp1RingSize];
  uint64_t ringCount;
  Dsp1Hle h;
};

Dsp1 *dsp1_create(void);
void dsp1_destroy(Dsp1 *chip);
void dsp1_reset(Dsp1 *chip);
// 1 with a firmware image found, 0 with the built-in back end.
int dsp1_load_firmware(Dsp1 *chip, const char *romPath);
// One candidate file: 1 when it was loaded.
int dsp1_load_firmware_file(Dsp1 *chip, const char *path);
// Loads an 8192-byte image from memory; `name` is printed. 1 on success.
int dsp1_load_firmware_image(Dsp1 *chip, const uint8_t *image, size_t size, const char *name);
void dsp1_sync(Dsp1 *chip, uint64_t masterClock);
uint8_t dsp1_read(Dsp1 *chip, int statusPort);
void dsp1_write(Dsp1 *chip, int statusPort, uint8_t byte);
void dsp1_saveload(Dsp1 *chip, StateStream *stream);
// Passes the last master clock (8 bytes), which the save block leaves out:
// the runtime keeps it with the machine's clock.
void dsp1_saveload_clock(Dsp1 *chip, StateStream *stream);
// 1 when a saved block (716 bytes as dsp1_saveload writes it) may be
// loaded; else 0 with the reason.
int dsp1_check_state(const uint8_t *block, size_t size, char *why, size_t whySize);

uint8_t dsp1_read_data_ram(const Dsp1 *chip, uint32_t byteAddress);
void dsp1_write_data_ram(Dsp1 *chip, uint32_t byteAddress, uint8_t byte);
int dsp1_firmware_loaded(const Dsp1 *chip);
int dsp1_hle_active(const Dsp1 *chip);
int dsp1_hle_failed(const Dsp1 *chip);
int dsp1_hle_failed_command(const Dsp1 *chip);
uint64_t dsp1_instructions_executed(const Dsp1 *chip);
uint64_t dsp1_host_reads(const Dsp1 *chip);
uint64_t dsp1_host_writes(const Dsp1 *chip);
uint64_t dsp1_command_count(const Dsp1 *chip, uint8_t command);
uint16_t dsp1_status(const Dsp1 *chip);

// The built-in command set.
bool dsp1_hle_command_shape(uint8_t command, int *inputs, int *outputs);
bool dsp1_hle_execute(uint8_t command, const int16_t *inputs, int inputCount, int16_t *outputs, int outputCapacity,
                      int *outputCount);
bool dsp1_hle_execute_state(Dsp1Projection *state, uint8_t command, const int16_t *inputs, int inputCount,
                            int16_t *outputs, int outputCapacity, int *outputCount);
void dsp1_hle_state_reset(Dsp1Projection *state);
// Busy cycles after the last input byte of a command (the $06 table reads
// the last $02 inputs).
uint32_t dsp1_hle_latency(uint8_t command, const uint16_t *inputs, const uint16_t *lastParams);
void dsp1_inverse(int16_t coefficient, int16_t exponent, int16_t *iCoefficient, int16_t *iExponent);
int16_t dsp1_sin(int16_t angle);
int16_t dsp1_cos(int16_t angle);
