// A language pack under construction: the overlay pages the game reads at
// banks $A0-$AE, the byte patches that redirect US texts into them, the
// fonts and the counters; and the loaded text-structure description of the
// US image it is built against.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "game/qov_text_codec.h"

constexpr int kQovPackMaxPages = 15;  // indices 0-14; page 15 belongs to MSU-1
constexpr uint32_t kQovPageSize = 0x8000;
constexpr uint32_t kQovFontSize = 8192;

struct PackPatch {
  uint32_t pos = 0;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> old;  // filled when applied
  bool applied = false;      // written into the running image
};

struct LanguagePack {
  std::string code, name;
  std::vector<std::vector<uint8_t>> pages;  // each kQovPageSize bytes
  std::vector<PackPatch> patches;
  std::vector<uint8_t> eu_font, us_font;
  bool own_font = false;
  int dialogue_translated = 0, dialogue_records = 0;
  int menu_translated = 0, menu_total = 0;
  int sprite_texts = 0;
};

// Builds the pack of a European image for the US image, as the structure
// file describes; nullptr (after one "[i18n] cannot build a pack (reason)"
// line) when the European image is not a language ROM or the structure or a
// text engine is missing. Neither image is changed.
LanguagePack *QovTextBuildPack(const uint8_t *us, uint64_t us_size, const uint8_t *eu, uint64_t eu_size,
                               const char *structure_path);
// Frees a pack; nullptr is allowed.
void QovTextFreePack(LanguagePack *pack);

// Opens a zeroed page; -1 when the pack already has kQovPackMaxPages.
int QovPackNewPage(LanguagePack &pack);
void AddPatch(LanguagePack &pack, uint32_t pos, const uint8_t *bytes, uint32_t len);

struct StructText {
  std::string name;
  bool unk16 = false;
  uint32_t address = 0;
  uint32_t second = 0;
  bool has_second = false;
  bool scene_title = false;
};
struct StructTable {
  std::string name;
  uint32_t address = 0;
  std::vector<int> entries;  // S indices, -1: empty
  std::vector<uint8_t> plus_m;
};
struct MenuTable {
  uint32_t address = 0;
  uint32_t count = 0;
};

struct TextStructure {
  std::vector<StructText> s;
  std::vector<StructTable> t;
  std::vector<uint32_t> f;
  uint32_t n[3] = {};
  std::vector<std::pair<uint32_t, uint32_t>> q;
  uint32_t z[2] = {};
  uint32_t e_address = 0;
  int e_count = 0;
  std::vector<uint32_t> a;
  std::vector<MenuTable> p;
};

// Translates the menu texts named by the A lines: pairs them with their
// European counterparts, writes those into menu pages of the pack and
// redirects the US texts with 5-byte patches.
void AddAscii(const TextStructure &st, const TextRom &us, const TextRom &eu, LanguagePack &pack);

// Reads a text-structure file. 1 when it holds at least one S line and no
// count or line goes past its limit; else 0 with the reason in *why and
// *out unchanged.
int LoadStructure(TextStructure *out, const char *path, std::string *why);

// "es", "fr", "de" or "it" for a European image of the game (no copier
// header), else nullptr.
const char *QovTextRomLanguage(const uint8_t *data, uint64_t size);
// The display name of a language code ("Español", ...), the code itself
// for a code without one.
const char *QovLanguageName(const char *code);

// A code site that names a dialogue text: the instruction's position, the
// text it names, its kind (COP $19, $6B, $BF, or $A0 for LDY # then JSL)
// and the structure text it stands for (-1: none).
struct TextSite {
  uint32_t pos = 0, target = 0;
  uint8_t kind = 0;
  int s = -1;
};
// Every site of the image (at most 16384); an LDY site gives one site per
// bank of `banks`.
size_t QovTextSites(const uint8_t *img, uint64_t size, std::vector<TextSite> &out, const std::vector<uint8_t> &banks);
// The title of scene `scene` through the scene table, or 0.
uint32_t SceneTitle(const TextRom &r, uint32_t table, int count, int scene);
// The European position of the US code position p, found by `before` bytes
// in front and `after` bytes behind its operand of `operand` bytes; 0 when
// none.
uint32_t FindByContext(const TextRom &us, const TextRom &eu, uint32_t p, int before, int operand, int after);

// The hand-made translations: (structure text name, language code, text
// whose "|"-separated parts replace the text's glyph runs).
struct HandText {
  const char *name, *code, *text;
};
const HandText *QovHandTable(size_t *count);
// The row's text, or nullptr when there is none or it is empty.
const char *QovHandText(const char *name, const char *code);
// For tests: the rows QovHandText looks in (nullptr: the shipped table).
void QovHandSetTableForTest(const HandText *rows, size_t count);
