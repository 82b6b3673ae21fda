// European cartridges of the game: their header title names the game's
// European release and three letters after it name the language.
#include <cstring>

#include "game/qov_text_pack.h"

const char *QovTextRomLanguage(const uint8_t *data, uint64_t size) {
  static const char kTitle[] = "QUILLANE OF VELK ";
  static const struct {
    const char *tag, *code;
  } kCodes[] = {{"SPN", "es"}, {"FRA", "fr"}, {"GRM", "de"}, {"ITA", "it"}};
  if (!data || size < 0x10000) return nullptr;
  if (memcmp(data + 0xFFC0, kTitle, sizeof kTitle - 1) != 0) return nullptr;
  for (const auto &c : kCodes)
    if (memcmp(data + 0xFFD1, c.tag, 3) == 0) return c.code;
  return nullptr;
}

const char *QovLanguageName(const char *code) {
  static const struct {
    const char *code, *name;
  } kNames[] = {{"es", "Español"}, {"fr", "Français"}, {"de", "Deutsch"}, {"it", "Italiano"}};
  if (!code) return "";
  for (const auto &n : kNames)
    if (!strcmp(n.code, code)) return n.name;
  return code;
}
