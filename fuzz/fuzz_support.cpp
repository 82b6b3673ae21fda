/*
 * Gives the harnesses a scratch folder, file helpers and one booted machine that lives as long as
 * the process. The folder and the machine are each set up once and kept in file-level statics.
 * boot_machine() must come before the functions that save, checksum, restore or reload the
 * machine. A harness takes a state or checksum, runs its input, then compares or restores. Broken
 * setup and failed checks end in abort(), while read_file() and collect_files() report failure
 * through their results.
 */
#include "fuzz/fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "coproc/coproc.h"
#include "game/game_rtl.h"
#include "host/crc32.h"
#include "machine/cart.h"
#include "machine/snes.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_state.h"

namespace fuzz {
namespace {

std::string s_dir;

void remove_dir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing inside an exit handler.
  if (!s_dir.empty()) std::filesystem::remove_all(s_dir, ec);
}

const RtlGameInfo kFuzzGame = GameRtlInfo("fuzz");
bool s_booted;
std::vector<uint8_t> s_rom_image;

}  // namespace

const std::string &scratch_dir() {
  if (s_dir.empty()) {
    // In memory where the system has it: a stalled disk would pass for a
    // slow input.
    char shm[] = "/dev/shm/zorvane_fuzz_XXXXXX", tmp[] = "/tmp/zorvane_fuzz_XXXXXX";
    // mkdtemp fills in the X's in place, so the templates are writable arrays, and the result is
    // copied into s_dir before they go out of scope.
    const char *made = mkdtemp(shm);
    if (!made) made = mkdtemp(tmp);
    if (!made) fail("cannot make a scratch folder");
    s_dir = made;
    // Reached once, since s_dir is set from here on. abort() runs no exit handlers, so after
    // fail() the folder and its last input stay on disk.
    atexit(remove_dir);
  }
  return s_dir;
}

std::string write_scratch(const char *name, const uint8_t *data, size_t size) {
  std::string path = scratch_dir() + "/" + name;
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) fail("cannot write a scratch file");
  if (size && fwrite(data, 1, size, f) != size) fail("cannot write a scratch file");
  // Buffered bytes may reach the disk only here, so a full disk can first show up as a failed
  // close.
  if (fclose(f) != 0) fail("cannot write a scratch file");
  return path;
}

void remove_scratch(const char *name) { unlink((scratch_dir() + "/" + name).c_str()); }

uint32_t checksum(const void *data, size_t size) { return crc32_compute(data, size); }

std::vector<uint8_t> read_file(const char *path) {
  std::vector<uint8_t> out;
  FILE *f = fopen(path, "rb");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

bool collect_files(const std::vector<std::string> &names, std::vector<std::string> *files) {
  for (const std::string &n : names) {
    std::error_code ec;
    if (std::filesystem::is_directory(n, ec)) {
      for (auto it = std::filesystem::recursive_directory_iterator(n, ec);
           !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec)) files->push_back(it->path().string());
    } else if (std::filesystem::is_regular_file(n, ec)) {
      files->push_back(n);
    } else {
      // Files found under earlier names stay in the list, unsorted.
      fprintf(stderr, "[fuzz] no such file or folder: %s\n", n.c_str());
      return false;
    }
  }
  // Directory order is unspecified; sorting makes runs repeatable.
  std::sort(files->begin(), files->end());
  return true;
}

void boot_machine() {
  if (s_booted) return;
  std::vector<uint8_t> rom = read_file(ZORVANE_FUZZ_ROM);
  if (rom.empty()) fail("cannot read the test ROM " ZORVANE_FUZZ_ROM);
  // The coprocessor boards the program runs, as it installs them.
  coproc_install();
  RtlRegisterGame(&kFuzzGame);
  if (!SnesInit(rom.data(), (int32_t)rom.size())) fail("the test ROM does not load");
  // Copied from the cartridge, not from the file's bytes, so a reload starts from what the first
  // load produced.
  s_rom_image.assign(g_snes->cart->rom, g_snes->cart->rom + g_snes->cart->romSize);
  s_booted = true;
}

const std::vector<uint8_t> &test_rom_image() { return s_rom_image; }

void reload_test_rom(const std::vector<uint8_t> &state) {
  if (!snes_loadRom(g_snes, s_rom_image.data(), s_rom_image.size())) fail("the test ROM does not load again");
  rtl_refresh_cart_globals();
  restore_machine(state);
}

std::vector<uint8_t> machine_state() {
  // The call without a buffer yields the size needed; the second must write exactly that many
  // bytes.
  size_t need = RtlSaveSnapshotToMemory(nullptr, 0);
  std::vector<uint8_t> out(need);
  if (!need || RtlSaveSnapshotToMemory(out.data(), out.size()) != need) fail("the machine cannot be saved");
  return out;
}

uint32_t machine_checksum() {
  std::vector<uint8_t> s = machine_state();
  uint32_t a = checksum(s.data(), s.size());
  uint32_t b = checksum(g_ram, sizeof g_ram);
  // Plain XOR would cancel equal checksums (5 ^ 5 is 0). Multiplying by an odd number is
  // one-to-one modulo 2^32, so a change in b alone still changes the result.
  return a ^ (b * 0x9E3779B1u);
}

void restore_machine(const std::vector<uint8_t> &state) {
  if (!RtlLoadSnapshotFromMemory(state.data(), state.size())) fail("the machine cannot be restored");
}

void expect_unchanged(uint32_t before, uint32_t after, const char *what) {
  if (before == after) return;
  fprintf(stderr, "[fuzz] a refused input changed %s (%08X before, %08X after)\n", what, before, after);
  abort();
}

void fail(const char *message) {
  fprintf(stderr, "[fuzz] %s\n", message);
  abort();
}

}  // namespace fuzz

namespace fuzz {
const std::vector<uint8_t> &bps_source() {
  static std::vector<uint8_t> s;
  if (s.empty()) {
    s.resize(32768);
    uint32_t x = 0x12345678;
    for (uint8_t &b : s) {
      x = x * 1103515245u + 12345u;
      // The top byte is used because the low byte of this generator repeats within 256 steps. BPS
      // patches carry a checksum of their source, so other constants or another length would make
      // existing seeds fail it.
      b = (uint8_t)(x >> 24);
    }
  }
  return s;
}
}  // namespace fuzz
