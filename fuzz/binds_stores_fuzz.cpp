// The launcher's binding files: whatever a file holds, the in-place key
// writer keeps every other line and the value it wrote reads back, a
// hostile value never adds a line, and each store (keybinds.ini of the
// SNES branch, the NES, Genesis and Game Boy files) reads back what it
// wrote.
#include <cstring>
#include <string>
#include <vector>

#include "binds/binds_file.h"
#include "binds/gb_binds.h"
#include "binds/genesis_binds.h"
#include "binds/launcher_ini.h"
#include "binds/nes_binds.h"
#include "binds/nulvo_keybinds.h"
#include "binds/pad_binds.h"
#include "binds/psx_binds.h"
#include "fuzz/fuzz_support.h"

namespace {
std::vector<std::string> lines_of(const std::string &path) {
  std::vector<std::string> l;
  binds_read_lines(path.c_str(), &l);
  // A CR before the line feed goes at each rewrite (CRLF becomes LF).
  for (std::string &s : l)
    while (!s.empty() && s.back() == '\r') s.pop_back();
  return l;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Binding files are a few kilobytes; the megabyte images say nothing more.
  if (size > (64u << 10)) size = 64u << 10;
  // config.ini edits: a value that carries the input's first 40 bytes.
  std::string path = fuzz::write_scratch("config.ini", data, size);
  std::vector<std::string> before = lines_of(path);
  std::string value(reinterpret_cast<const char *>(data), size < 40 ? size : 40);
  value = std::string(value.c_str());  // up to a NUL
  launcher_ini_forget_cache();
  if (!launcher_ini_kv_write(path.c_str(), "GamepadMap", "Controls", value.c_str()))
    fuzz::fail("config.ini could not be edited");
  std::vector<std::string> after = lines_of(path);
  if (after.size() < before.size() || after.size() > before.size() + 3)
    fuzz::fail("the key writer added or dropped lines beyond one key and its section");
  if (after.size() == before.size()) {
    // One line takes the value; other lines of the key may only be
    // commented out.
    size_t changed = 0;
    for (size_t i = 0; i < before.size(); i++) changed += after[i] != before[i] && after[i] != "# " + before[i];
    if (changed > 1) fuzz::fail("the key writer changed more than one line of the file");
  } else {
    // Lines were added: the old ones all stay (or are commented out), in order.
    size_t i = 0;
    for (size_t j = 0; i < before.size() && j < after.size(); j++)
      if (after[j] == before[i] || after[j] == "# " + before[i]) i++;
    if (i != before.size()) fuzz::fail("the key writer lost a line of the file");
  }
  char out[1024];
  launcher_ini_forget_cache();
  if (launcher_ini_kv_read(path.c_str(), "GamepadMap", "Controls", out, sizeof out)) {
    std::string clean = binds_trim(binds_clean_value(value.c_str()));
    size_t hash = clean.find('#');
    if (hash != std::string::npos) clean = binds_trim(clean.substr(0, hash));
    if (clean.size() < 700 && std::string(out) != clean) fuzz::fail("the value written reads back as another");
  }

  // keybinds.ini of the SNES branch.
  fuzz::write_scratch("keybinds.ini", data, size);
  std::string anchor = fuzz::scratch_dir() + "/program";
  nulvo_keybinds_reset_player(1);
  nulvo_keybinds_reset_player(2);
  nulvo_keybinds_init(anchor.c_str());
  int32_t loaded[32];
  memcpy(loaded, nulvo_keybinds_get(), sizeof loaded);
  if (!nulvo_keybinds_save()) fuzz::fail("keybinds.ini could not be written back");
  nulvo_keybinds_init(anchor.c_str());
  if (memcmp(loaded, nulvo_keybinds_get(), sizeof loaded) != 0) fuzz::fail("keybinds.ini reads back as other keys");

  // The other consoles' files.
  std::string nes = fuzz::write_scratch("nes.ini", data, size);
  nlv_nes_binds_init(nes.c_str());
  nlv_nes_binds_set(nes.c_str(), 1, 3, 26);
  nlv_nes_zapper_set(nes.c_str(), 0, 1);
  nlv_nes_binds_init(nes.c_str());
  int mouse = -1, cross = -1;
  nlv_nes_zapper_get(nes.c_str(), &mouse, &cross);
  if (nlv_nes_binds_get(nes.c_str(), 1, 3) != 26 || mouse != 0 || cross != 1)
    fuzz::fail("the NES file reads back as other keys");
  std::string gen = fuzz::write_scratch("settings.ini", data, size);
  nlv_genesis_binds_init(gen.c_str());
  nlv_genesis_binds_set_pad(gen.c_str(), 0, 11, 2, 3, -1);
  nlv_genesis_binds_set_key(gen.c_str(), 0, 0, 77);
  nlv_genesis_binds_init(gen.c_str());
  int k = 0, c = 0, d = 0;
  nlv_genesis_binds_get_pad(gen.c_str(), 0, 11, &k, &c, &d);
  if (nlv_genesis_binds_get_key(gen.c_str(), 0, 0) != 77 || k != 2 || c != 3 || d != -1)
    fuzz::fail("the Genesis file reads back as other bindings");
  std::string gb = fuzz::write_scratch("runtime_prefs.ini", data, size);
  nlv_gb_binds_init(gb.c_str());
  nlv_gb_binds_set_slot(gb.c_str(), 6, 1, 44);
  nlv_gb_binds_init(gb.c_str());
  if (nlv_gb_binds_get_slot(gb.c_str(), 6, 1) != 44) fuzz::fail("the Game Boy file reads back as other keys");

  // The PlayStation keyboard store, the N64 input.cfg and input.ini.
  std::string psx = fuzz::write_scratch("psx_keybinds.ini", data, size);
  nlv_psx_binds_init(psx.c_str());
  int32_t keys[kPsxKbPlayers][kPsxKbKeys][2];
  for (int p = 0; p < kPsxKbPlayers; p++)
    for (int k = 0; k < kPsxKbKeys; k++)
      for (int sl = 0; sl < 2; sl++) keys[p][k][sl] = nlv_psx_binds_get(p, k, sl);
  nlv_psx_binds_save();
  nlv_psx_binds_init(psx.c_str());
  for (int p = 0; p < kPsxKbPlayers; p++)
    for (int k = 0; k < kPsxKbKeys; k++)
      for (int sl = 0; sl < 2; sl++)
        if (nlv_psx_binds_get(p, k, sl) != keys[p][k][sl] && keys[p][k][sl] < 512)
          fuzz::fail("the PlayStation keybinds.ini reads back as other keys");
  std::string n64 = fuzz::write_scratch("input.cfg", data, size);
  nlv_n64_binds_init(n64.c_str());
  nlv_n64_binds_set(1, 3, 1, 2, 7);
  nlv_n64_binds_init(n64.c_str());
  if (nlv_n64_binds_get(1, 3, 1).kind != 2 || nlv_n64_binds_get(1, 3, 1).value != 7)
    fuzz::fail("input.cfg reads back as other bindings");
  std::string ini = fuzz::write_scratch("input.ini", data, size);
  nlv_psx_pad_binds_init(ini.c_str());
  bool full = nlv_psx_pad_binds_known_count(ini.c_str()) >= kPadBindDevices && !nlv_psx_pad_binds_name(ini.c_str(), "00ab")[0];
  if (!nlv_psx_pad_binds_set(ini.c_str(), "00ab", 6, 1, 0, 0)) {
    if (full) return 0;  // sixteen other pads: no room for one more
    fuzz::fail("input.ini could not be written");
  }
  nlv_psx_pad_binds_init(ini.c_str());
  char label[48];
  nlv_psx_pad_binds_label(ini.c_str(), "00ab", 6, label, sizeof label);
  if (strcmp(label, "a") != 0) fuzz::fail("input.ini reads back as another mapping");
  return 0;
}
