// Hand-made translations for texts the European releases lack or word
// differently: one row per text and language. A row whose text is empty
// has no translation yet, and that text stays in English.
#include <cstring>

#include "game/qov_text_pack.h"

namespace {

#define QOV_HAND_ROWS(name) {name, "es", ""}, {name, "fr", ""}, {name, "de", ""}

const HandText kHand[48] = {
    QOV_HAND_ROWS("widestring_01CB66"), QOV_HAND_ROWS("widestring_0384C4"), QOV_HAND_ROWS("widestring_0389FF"),
    QOV_HAND_ROWS("widestring_039961"), QOV_HAND_ROWS("widestring_05EB2E"), QOV_HAND_ROWS("widestring_05F8F7"),
    QOV_HAND_ROWS("widestring_06C714"), QOV_HAND_ROWS("widestring_06C799"), QOV_HAND_ROWS("widestring_0799AF"),
    QOV_HAND_ROWS("widestring_07B5FA"), QOV_HAND_ROWS("widestring_0892FF"), QOV_HAND_ROWS("widestring_08931A"),
    QOV_HAND_ROWS("widestring_0893DE"), QOV_HAND_ROWS("widestring_0894D2"), QOV_HAND_ROWS("widestring_08BC9F"),
    QOV_HAND_ROWS("widestring_09CCB3"),
};

#undef QOV_HAND_ROWS

const HandText *g_rows = kHand;
size_t g_count = sizeof kHand / sizeof kHand[0];

}  // namespace

const HandText *QovHandTable(size_t *count) {
  if (count) *count = sizeof kHand / sizeof kHand[0];
  return kHand;
}

void QovHandSetTableForTest(const HandText *rows, size_t count) {
  g_rows = rows ? rows : kHand;
  g_count = rows ? count : sizeof kHand / sizeof kHand[0];
}

const char *QovHandText(const char *name, const char *code) {
  if (!name || !code) return nullptr;
  for (size_t i = 0; i < g_count; i++) {
    const HandText &h = g_rows[i];
    if (strcmp(h.name, name) == 0 && strcmp(h.code, code) == 0) return h.text[0] ? h.text : nullptr;
  }
  return nullptr;
}
