// The translation table behind the text-translation engine: its records,
// the reader, the language chain and the text encoder. Only the engine
// (text_xlate.cpp) and its tests use these.
//
// The table is a line-based text file. "#" outside double quotes starts a
// comment; "[[name]]" opens a section (glyph, rom_patch, ram_patch, entry,
// glyph_label, vram_patch; other names are skipped); every other non-blank
// line is key = value, with quoted strings (\" \\ \n \r \t escapes), quoted
// hex bytes ("41 42-43:44_45") or bare numbers (decimal or 0x hex).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Zorvane::xlate {

struct Glyph {
  std::string text;            // one UTF-8 character
  std::vector<uint8_t> bytes;  // the game's encoding of it
};

struct Patch {
  std::string kind;  // the section that made it; recorded only
  uint32_t address = 0;
  std::vector<uint8_t> source_bytes;
  std::map<std::string, std::vector<uint8_t>> hex_by_language;
  std::map<std::string, std::string> text_by_language;
  uint32_t guard_address = 0;
  std::vector<uint8_t> guard_bytes;
};

struct State {
  std::string table_path;
  std::string default_language = "en";
  std::string language = "off";
  std::map<std::string, std::string> fallbacks;
  std::string last_error;
  std::vector<Glyph> glyphs;
  std::vector<Patch> rom_patches, ram_patches, vram_patches;
  bool enabled = false;
  bool rom_dirty = true;
  bool vram_dirty = true;
  uint64_t ram_applies = 0, rom_applies = 0, vram_applies = 0;
};

// The engine's only state object.
State &state();

std::string trim(const std::string &text);
bool parse_string(const std::string &value, std::string *out);
bool parse_hex(const std::string &value, std::vector<uint8_t> *out);
bool parse_u32(const std::string &value, uint32_t *out);
// The largest table file read; a table of a whole game's text is a few
// megabytes.
constexpr uint64_t kMaxTableBytes = 16ull << 20;

// Reads the table at `path` into state(), appending; false with *error set
// on a file that cannot be opened or read, is not a regular file or is
// larger than kMaxTableBytes (state() untouched then), or on an invalid
// line.
bool parse_table(const std::string &path, std::string *error);
// The codes to try for `language` (empty: the default language), following
// fallbacks: at most 8, none for "off", ending at the first repeat.
std::vector<std::string> language_chain(const std::string &language);
// UTF-8 text to the game's bytes through the glyphs; ASCII without a glyph
// stands for itself.
bool encode_text(const std::string &text, std::vector<uint8_t> *out, std::string *error);

}  // namespace Zorvane::xlate
