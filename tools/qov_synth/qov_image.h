// The synthetic game image: a HiROM image of 2 or 4 MiB around the small
// program of tests/roms/qov_synth.s, with the data the game layer looks for
// planted at the game's own offsets (the sprite-cull words, the song table
// with its seven-block songs, the candidate references of the scanned
// range, the slot table) and a scene script that the program runs frame by
// frame. Tests build variants in process; the build writes the standard
// images with the qov_synth tool.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qovsynth {

// ROM offsets the program reads (tests/roms/qov_synth.s keeps the same).
constexpr uint32_t kTagOffset = 0x1F000;
constexpr uint32_t kCellsOffset = 0x1F010;
constexpr uint32_t kScriptOffset = 0x100000;
constexpr uint32_t kScriptBank = 0xD0;
// ROM offsets of the game's data.
constexpr uint32_t kSongTable = 0x1CBA6;
constexpr uint32_t kSlotTable = 0x2EB86;
constexpr uint32_t kStoryFlags = 0x1AADE;  // 256 bytes: nonzero = a flag of the story
constexpr int kStoryFlagCount = 20;        // planted: indices 0, 3, 6, ...
constexpr uint32_t kScanFirst = 0xD8000;
constexpr uint32_t kSongArea = 0x180000;  // songs 1-30 at $D8:0000 + $200 x song
constexpr uint32_t kExtraSong = 0xD11233;
constexpr uint32_t kEightBlockSong = 0xD9F000;  // song 10's data: one block too many
constexpr uint32_t kOutsidePointer = 0xA08000;  // offset $208000: past a 2 MiB image
// WRAM cells of the program itself.
constexpr uint16_t kTagCell = 0x1F00;
constexpr uint16_t kRomCullCell = 0x1F40;  // copy of the ROM word at $3C61A
constexpr uint16_t kPadCell = 0x1F90;
constexpr uint16_t kPressCell = 0x1F92;  // presses of A the program saw
constexpr uint16_t kMenuOkCell = 0x1FA0;  // nonzero: Select opens the game's menu

struct CullWord {
  uint32_t offset;
  uint16_t plain;
};
extern const CullWord kCullWords[10];

enum Op : uint8_t {
  kOpWord = 1,
  kOpByte = 2,
  kOpApu = 3,
  kOpPpu = 4,
  kOpVram = 5,
  kOpOam = 6,
  kOpPtr = 7,
  kOpRomWord = 8,
  kOpCgram = 9,
};

// The scene script: records run at the NMI of their frame (the image holds
// them sorted by frame, the records of one frame in the order given).
struct Script {
  std::vector<uint8_t> bytes;
  Script &At(uint16_t frame, Op op, uint16_t a, uint16_t b, uint8_t bank = 0);
  Script &Word(uint16_t frame, uint16_t cell, uint16_t v) { return At(frame, kOpWord, cell, v); }
  Script &Byte(uint16_t frame, uint16_t cell, uint8_t v) { return At(frame, kOpByte, cell, v); }
  Script &Apu(uint16_t frame, uint8_t v) { return At(frame, kOpApu, 0, v); }
  Script &Ppu(uint16_t frame, uint8_t reg, uint8_t v) { return At(frame, kOpPpu, reg, v); }
  // A 24-bit pointer from the ROM (HiROM address bank:addr) into WRAM.
  Script &Pointer(uint16_t frame, uint32_t rom_offset, uint16_t cell);
  Script &RomWord(uint16_t frame, uint32_t rom_offset, uint16_t cell);
  // Sprite i at (x, y), 8-bit x.
  Script &Sprite(uint16_t frame, uint8_t i, uint8_t x, uint8_t y) { return At(frame, kOpOam, i, (uint16_t)(x | y << 8)); }
};

// Scene frames of the default script.
enum Scene : uint16_t {
  kSceneRoomEdge = 1,    // camera 0 in a 256-wide room
  kSceneMidRoom = 60,    // camera $200 in a $800-wide room
  kSceneMode7 = 120,     // BG mode 7
  kSceneHud = 180,       // mid-room with the status bar's signature in BG3
  kSceneInventory = 240, // the inventory page: two copies of item 6
  kSceneStack255 = 270,  // hidden count 255
  kSceneLastCopy = 280,  // the visible copy used up
  kSceneFade = 290,      // brightness 7
  kSceneInventoryEnd = 299,  // also: from here the menu opens on Select
  kSceneNoMenu = 100,        // the text box closes; the menu does not open yet (nor the page scene within 120 frames)
  // The music runs beside the pictures, from the start.
  kSceneSong5 = 10,      // upload handshake of song 5
  kSceneFadeOut = 100,   // $F1
  kSceneSong3 = 140,     // song 3
  kSceneStop = 180,      // $F0
  // New Game+: the file screen (the finished bit read from save file 1 in
  // battery RAM), HP losses, the ending ($E5), the final screen ($F0) and a
  // button on it later.
  kSceneFileScreen = 400,
  kSceneFileLeave = 406,
  kSceneHpFull = 408,
  kSceneHpLoss1 = 410,
  kSceneHpLoss2 = 412,
  kSceneHpZero = 414,
  kSceneEnding = 430,
  kSceneFinal = 440,
  kSceneFinalButton = 760,
};
constexpr int kRunSong5 = 5, kRunSong3 = 3;

// ---- the game's text ----
// The dialogue engine (its signature, the D6/D7 handler words at +154 and
// +156 leading to the dictionary loaders), its two dictionaries, dialogue
// texts, the menu engine with its code table and dictionary, menu texts,
// and the BG3 font as an LZ stream behind a 3-byte pointer plus the same
// 8192 bytes raw.
constexpr uint32_t kTextEngine = 0x140000;
constexpr uint32_t kTextDict0 = 0x141000;
constexpr uint32_t kTextDict1 = 0x141100;
constexpr uint32_t kMenuEngine = 0x142000;
constexpr uint32_t kMenuCodeTable = 0x142100;
constexpr uint32_t kMenuDict = 0x142400;
constexpr uint32_t kFontPointer = 0x143000;
constexpr uint32_t kFontRaw = 0x160000;
constexpr uint32_t kFontStream = 0x170000;
constexpr uint32_t kFontSize = 8192;
constexpr uint32_t kMenuSites = 0x144000;  // 02 BD sites, $20 apart
// European images keep their texts and sites this much further on.
constexpr uint32_t kEuShift = 0x10;
// The code sites that name dialogue texts, the scene table (at the same
// address in every image), the sprite-text table with the code that loads
// it, its free area, the short strings' code, their free area (all $FF).
constexpr uint32_t kDialogueSites = 0x15C000;  // $20 apart
constexpr uint32_t kSceneTable = 0x158300;
constexpr int kSceneCount = 2;
constexpr uint32_t kSpriteTable = 0x159000;
constexpr uint32_t kSpriteLoader = 0x15A000;
constexpr uint32_t kSpriteFree = 0x159800, kSpriteFreeEnd = 0x159A00;
constexpr uint32_t kQSites = 0x15B000;  // $20 apart
constexpr uint32_t kQFree = 0x15BC00, kQFreeEnd = 0x15BD00;
// The text the program draws on BG3 each frame when Options::show_text is
// set: a 3-byte pointer at this offset (0: none). The program follows CD
// into any bank (the pack's pages at $A0+) and D1 within the bank.
constexpr uint32_t kShowTextPointer = 0x1F080;

// A run of bytes planted at an image offset.
struct Planted {
  std::string name;
  uint32_t at;
  std::vector<uint8_t> bytes;
};
struct TextData {
  uint32_t shift = 0;                   // kEuShift in a European image
  std::vector<Planted> dict0, dict1;    // dictionary entries (each ends in CA)
  std::vector<Planted> dialogue;        // whole texts, terminator included
  std::vector<Planted> tables;          // C5 pointer tables
  std::vector<Planted> menu_dict;       // menu dictionary entries (each ends in 0)
  std::vector<Planted> menus;           // menu texts
  std::vector<uint32_t> menu_sites;     // the code drawing menus 0, 1, ...
  struct Site {
    std::string text;  // the dialogue text it names
    uint8_t kind;      // 0x19, 0x6B, 0xBF or 0xA0 (LDY # then JSL)
    uint32_t at;
  };
  std::vector<Site> sites;
  std::vector<Planted> scenes;          // scene records, $FF, then the title
  std::vector<uint32_t> scene_titles;   // title address per scene
  std::vector<Planted> sprite_strings;  // strings of the sprite-text table
  std::vector<uint8_t> sprite_table;    // 3-byte entries, then a zero glyph
  std::vector<Planted> q_strings;       // the short strings
  std::vector<uint32_t> q_sites;        // the LDA # of each (its operand at +1)
  std::vector<uint8_t> font;            // 8192 bytes of BG3 tiles
  std::vector<uint8_t> font_stream;     // the font packed
};
// variant 0: the US image; variant 1 the European one: other words, another
// font, texts and sites kEuShift bytes further on.
TextData DefaultText(int variant = 0);
// A text-structure description of the US texts (S, T, E, F, N, Q, Z and A
// lines).
std::string StructureFile(const TextData &us);
// Plain ASCII to dialogue glyphs (letters, digits, space and . , ! ?).
std::vector<uint8_t> Glyphs(const std::string &s);
// HiROM address of an image offset ($C0+ bank).
inline uint32_t HiRom(uint32_t off) { return 0xC00000 | off; }

struct Options {
  uint32_t size = 2u << 20;  // 2 or 4 MiB
  bool text = true;          // the game's text engines, texts and font
  int language = 0;          // 1-4: a European image (SPN, FRA, GRM, ITA)
  uint16_t tag = 0x0001;
  bool copier_header = false;  // 512 bytes in front
  bool show_text = false;      // the program draws the "next" dialogue text
  Script script;
  std::vector<uint16_t> cells;
};

Script DefaultScript();
std::vector<uint16_t> DefaultCells();
Options DefaultOptions();

// The HiROM address of song k (1-30) in the table, as planted.
uint32_t SongPointer(int song);
// The icon position of slot s (0-15) on the inventory page.
void SlotPosition(int s, int *x, int *y);

// program: the assembled 128 KiB HiROM program. Empty on a bad program.
std::vector<uint8_t> BuildImage(const std::vector<uint8_t> &program, const Options &o);
// Sets the internal header's checksum pair for an image without a copier
// header.
void FixChecksum(std::vector<uint8_t> &image);

}  // namespace qovsynth
