// config.ini: the INI reader with its sections, keys, key maps and
// "!include" lines (which here can only name files of the scratch folder),
// then the in-place rewrite of the settings the host manages, read again.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/pzt_config.h"

namespace {

const char kExtra[] = "[Graphics]\nWindowScale=3\n[KeyMap]\nControls=Up, Down, Left, Right, Right Shift, Return, x, z, s, a, c, v\n";

// An include line naming anything but a plain file name would read files
// outside the scratch folder.
bool includes_outside(const uint8_t *data, size_t size) {
  std::string text((const char *)data, size);
  for (size_t at = text.find("!include"); at != std::string::npos; at = text.find("!include", at + 1)) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.find('/') != std::string::npos || line.find('\\') != std::string::npos ||
        line.find("..") != std::string::npos)
      return true;
  }
  return false;
}

bool terminated(const char *s, size_t n) { return memchr(s, 0, n) != nullptr; }

void check_record(const char *when) {
  if (!terminated(g_config.player_name, sizeof g_config.player_name) ||
      !terminated(g_config.rewind_gesture, sizeof g_config.rewind_gesture) ||
      !terminated(g_config.renderer, sizeof g_config.renderer)) {
    fprintf(stderr, "[fuzz] %s: ", when);
    fuzz::fail("a text setting is not terminated inside its field");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::write_scratch("extra.ini", (const uint8_t *)kExtra, sizeof kExtra - 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (includes_outside(data, size)) return 0;
  std::string path = fuzz::write_scratch("config.ini", data, size);
  ConfigResetAll();
  ParseConfigFile(path.c_str());
  check_record("after reading");
  WriteConfigFile(path.c_str());
  ConfigResetAll();
  ParseConfigFile(path.c_str());
  check_record("after the rewrite");
  ConfigResetAll();
  return 0;
}
