// What the harnesses share: a private scratch folder, the machine booted
// from one of the project's own test ROMs, and the check that a refused
// input left the state it promised to keep.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// A folder of this process (zorvane_fuzz_XXXXXX in /dev/shm, else /tmp),
// made on first use and removed at exit.
const std::string &scratch_dir();
// Writes bytes to scratch_dir()/name and returns the path.
std::string write_scratch(const char *name, const uint8_t *data, size_t size);
// Removes a file of the scratch folder (missing is fine).
void remove_scratch(const char *name);

uint32_t checksum(const void *data, size_t size);

// Registers the frame-driver game record and starts the machine on the
// test ROM; ends the process when that fails. Safe to call again.
void boot_machine();
// The machine as a save state (the program's own writer).
std::vector<uint8_t> machine_state();
// Checksum of the save state and of work RAM.
uint32_t machine_checksum();
// Loads a state taken by machine_state(); ends the process when it fails.
void restore_machine(const std::vector<uint8_t> &state);
// The test ROM's image as the cartridge holds it after boot_machine().
const std::vector<uint8_t> &test_rom_image();
// After a harness loaded another image: the test ROM goes back in and the
// state is loaded.
void reload_test_rom(const std::vector<uint8_t> &state);

// Ends the process with a message when `before` != `after`: a loader
// refused an input and still changed what it promised to keep.
void expect_unchanged(uint32_t before, uint32_t after, const char *what);
[[noreturn]] void fail(const char *message);

// The whole file, empty when it cannot be read.
std::vector<uint8_t> read_file(const char *path);
// Every regular file under the folders (and the files) named, sorted;
// false with a message when a name is neither.
bool collect_files(const std::vector<std::string> &names, std::vector<std::string> *files);

}  // namespace fuzz

namespace fuzz {
// The source image the BPS harness patches (32 KiB, the same in every
// build): seeds made against it reach the patch body.
const std::vector<uint8_t> &bps_source();
}  // namespace fuzz
