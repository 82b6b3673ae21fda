// The mod runtime's state.toml: the player's choices read at start-up on a
// mods root with one installed package. The reader never refuses content
// (it skips what it does not know), so every input must initialise; what it
// read must survive a save and a second start unchanged, and the save must
// leave no temporary file behind.
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "mods/mod_runtime.h"
#include "mods/mod_state.h"

namespace {

const std::string kSha(64, 'a');
std::string s_root;

void activate_feature() {}

bool start() { return snes_mod_runtime_initialize_c(s_root.c_str(), "fuzz-game", kSha.c_str()) == 1; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  s_root = fuzz::scratch_dir() + "/mods/preloaded";
  std::filesystem::create_directories(s_root + "/packages/fuzz.pkg/1.0");
  std::string manifest =
      "format_version = 1\nid = \"fuzz.pkg\"\nversion = \"1.0\"\nname = \"Fuzz\"\n[[target]]\n"
      "game_id = \"fuzz-game\"\nrom_sha256 = \"" + kSha + "\"\n"
      "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n[[plugin]]\nfeature = \"f\"\nid = \"fuzz.plugin\"\n"
      "[[feature]]\nid = \"g\"\nname = \"G\"\n"
      "[[option]]\nfeature = \"f\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\nmax = 9\ndefault = 1\n"
      "[[resource]]\nfeature = \"g\"\nid = \"rom\"\nlabel = \"ROM\"\nrequired = false\n";
  std::string path = s_root + "/packages/fuzz.pkg/1.0/manifest.toml";
  FILE *f = fopen(path.c_str(), "wb");
  if (!f || fwrite(manifest.data(), 1, manifest.size(), f) != manifest.size() || fclose(f) != 0)
    fuzz::fail("cannot write the fixture package");
  snes_mod_register_activation_plugin("fuzz.plugin", activate_feature);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string state = s_root + "/state.toml";
  FILE *f = fopen(state.c_str(), "wb");
  if (!f || (size && fwrite(data, 1, size, f) != size) || fclose(f) != 0) fuzz::fail("cannot write state.toml");
  if (!start()) fuzz::fail("a state.toml that is a readable file stopped the mod runtime");
  Zorvane::Runtime &rt = Zorvane::state();
  const std::string read = Zorvane::format_state(rt);
  std::string error;
  if (!Zorvane::save_state(rt, &error)) fuzz::fail("state.toml could not be saved on a writable root");
  if (std::filesystem::exists(s_root + "/state.toml.tmp")) fuzz::fail("a save left state.toml.tmp behind");
  if (!start()) fuzz::fail("the saved state.toml stopped the mod runtime");
  if (Zorvane::format_state(Zorvane::state()) != read) fuzz::fail("state.toml did not read back as it was saved");
  return 0;
}
