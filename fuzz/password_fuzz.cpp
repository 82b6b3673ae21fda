// The game password's save record and its one-line file: whatever the save
// holds, the display is empty or twelve digits 1..8 as "dddd-dddd-dddd",
// and a shown password written back shows the same again. The first byte
// picks the record's offset (in 8-byte steps) inside the rest.
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "launcher/launcher_extras.h"
#include "launcher/launcher_model.h"

namespace {
void check_display(const char *text) {
  size_t n = strlen(text);
  if (n == 0) return;
  if (n != 14) fuzz::fail("a shown password is not fourteen characters");
  for (size_t i = 0; i < n; i++) {
    bool dash = i == 4 || i == 9;
    if (dash ? text[i] != '-' : (text[i] < '1' || text[i] > '8')) fuzz::fail("a shown password has a stray character");
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  std::string offset = std::to_string((unsigned)data[0] * 8u);
  std::string save = fuzz::write_scratch("pw.sav", data + 1, size - 1);
  std::string line = fuzz::write_scratch("pw.txt", data + 1, size - 1);

  LauncherProfile p;
  memset(&p, 0, sizeof(p));
  p.password_save_path = save.c_str();
  p.password_offset = offset.c_str();
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), nullptr, &p, nullptr);
  check_display(m->password_text);
  std::string shown = m->password_text;
  if (!shown.empty()) {
    if (launcher_model_password_commit(m.get(), shown.c_str()) != 0) fuzz::fail("a shown password was refused");
    if (shown != m->password_text) fuzz::fail("a written password reads back differently");
  }

  memset(&p, 0, sizeof(p));
  p.password_path = line.c_str();
  launcher_model_init(m.get(), nullptr, &p, nullptr);
  if (strlen(m->password_text) > 127 || strpbrk(m->password_text, "\r\n"))
    fuzz::fail("the password file's line kept a line end or its length");
  return 0;
}
