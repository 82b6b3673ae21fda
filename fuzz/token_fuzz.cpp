// retroachievements.token: whatever the file holds, what is read back has
// no line breaks and fits its fields, and a name and token read from it are
// stored again (owner-only) and read back the same.
#include <sys/stat.h>

#include <cstring>

#include "fuzz/fuzz_support.h"
#include "host/snes_ra.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = fuzz::write_scratch("retroachievements.token", data, size);
  SnesRa_SetTokenPath(path.c_str());
  char user[128], token[256];
  int have = SnesRa_LoadToken(user, token);
  if (strlen(user) > 127 || strlen(token) > 255) fuzz::fail("a field was read past its size");
  if (strpbrk(user, "\r\n") || strpbrk(token, "\r\n")) fuzz::fail("a line break was kept");
  if (have != (user[0] && token[0])) fuzz::fail("the answer disagrees with the fields read");
  if (!have) return 0;
  if (!SnesRa_StoreToken(user, token)) fuzz::fail("a name and token read from the file could not be stored");
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || (st.st_mode & 0777) != 0600) fuzz::fail("the stored file is not owner-only");
  char user2[128], token2[256];
  if (!SnesRa_LoadToken(user2, token2) || strcmp(user, user2) != 0 || strcmp(token, token2) != 0)
    fuzz::fail("the stored file reads back as another login");
  return 0;
}
