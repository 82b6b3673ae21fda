// Set-up the test folders share: reading a whole file (a ROM image, a state
// or slot file a test wrote), scratch folders, and booting a machine of its own on a ROM image
// with the 65816 interpreter on the machine's bus. Each rig then drives the
// interpreter with its own clocking (master clocks per cycle, beam sync, APU
// share), which is what the tests differ in.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/snes.h"
#include "runtime/interp816.h"

// The file's bytes; empty when it cannot be opened.
std::vector<uint8_t> test_read_file(const std::string &path);
// Everything `fn` writes to standard error while it runs.
std::string test_capture_stderr(void (*fn)(void *), void *ctx);

// A new empty folder /tmp/<stem>_XXXXXX; empty when it cannot be made.
std::string test_temp_dir(const char *stem);
// Removes a folder and everything in it (links are removed, not followed).
void test_remove_tree(const std::string &dir);

// Starts an X server of the test's own (Xvfb, `screen` e.g. "1024x768x24",
// no TCP) on the first free display number in [first, last) and waits up to
// 5 s for its socket: ":N" with the server's pid in *pid, or "" (and
// *pid = -1) when none could be started.
std::string test_start_xvfb(int first, int last, int *pid, const char *screen = "1024x768x24");
// Ends a server test_start_xvfb started (nothing for pid <= 0).
void test_stop_xvfb(int pid);

// Empties the mod runtime's frame, input and APU-write hooks and its SRAM
// request the way the program does: an activation of an initialised runtime
// (on a scratch mods root with nothing installed). 1 on success.
int test_mods_clear_hooks();

// Interpreter bus callbacks whose user pointer is the machine: reads and
// writes go straight to snes_read/snes_write.
uint8_t test_bus_read(void *snes, uint32_t addr24);
void test_bus_write(void *snes, uint32_t addr24, uint8_t value);

// A machine on its own work RAM and an interpreter on its bus (the
// callbacks above).
struct TestMachine {
  std::vector<uint8_t> wram = std::vector<uint8_t>(kSnesWramSize, 0);
  Snes *snes = nullptr;
  Interp816 *cpu = nullptr;
};

// Without runtime hooks: a new machine, the image loaded, a hard reset, and
// the interpreter reset to the image's reset vector. 0 when the image does
// not load (the machine stays for test_machine_free).
int test_machine_boot(TestMachine *m, const uint8_t *img, size_t len);
// The same from a file; 0 when it cannot be read or does not load.
int test_machine_boot_file(TestMachine *m, const std::string &path);
// Frees the interpreter and the machine (either may be missing).
void test_machine_free(TestMachine *m);
