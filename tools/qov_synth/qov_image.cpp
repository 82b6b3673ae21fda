#include "tools/qov_synth/qov_image.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qovsynth {

const CullWord kCullWords[10] = {
    {0x3C617, 0x068A}, {0x3C61A, 0x0100}, {0x3C62A, 0x068A}, {0x3C62D, 0x0100}, {0x3C729, 0x0010},
    {0x3C7BE, 0x0110}, {0x3C8E5, 0x0110}, {0x3C8EA, 0x000F}, {0x3C9C2, 0x0110}, {0x3C9C7, 0x000F},
};

namespace {

void Put16(std::vector<uint8_t> &img, uint32_t off, uint16_t v) {
  img[off] = (uint8_t)v;
  img[off + 1] = (uint8_t)(v >> 8);
}
void Put24(std::vector<uint8_t> &img, uint32_t off, uint32_t v) {
  Put16(img, off, (uint16_t)v);
  img[off + 2] = (uint8_t)(v >> 16);
}
uint32_t OffsetOf(uint32_t ptr) { return ptr & 0x3FFFFF; }

// A song: `blocks` upload blocks, the fifth of them the two bytes at
// $0FFE, then the end block.
void PlantSong(std::vector<uint8_t> &img, uint32_t ptr, int blocks, uint8_t fill) {
  uint32_t off = OffsetOf(ptr);
  for (int b = 0; b < blocks; b++) {
    uint16_t len = b == 4 ? 2 : 16;
    Put16(img, off, len);
    Put16(img, off + 2, b == 4 ? 0x0FFE : (uint16_t)(0x2000 + 16 * b));
    for (int i = 0; i < len; i++) img[off + 4 + i] = (uint8_t)(fill + i);
    off += 4 + len;
  }
  Put16(img, off, 0);
}

void PlantReference(std::vector<uint8_t> &img, uint32_t at, uint8_t id, uint8_t kind, uint32_t ptr) {
  img[at] = id;
  img[at + 1] = kind;
  Put24(img, at + 2, ptr);
}

}  // namespace

Script &Script::At(uint16_t frame, Op op, uint16_t a, uint16_t b, uint8_t bank) {
  const uint8_t rec[8] = {(uint8_t)frame, (uint8_t)(frame >> 8), op, bank,
                          (uint8_t)a,     (uint8_t)(a >> 8),     (uint8_t)b, (uint8_t)(b >> 8)};
  bytes.insert(bytes.end(), rec, rec + 8);
  return *this;
}

Script &Script::Pointer(uint16_t frame, uint32_t rom_offset, uint16_t cell) {
  return At(frame, kOpPtr, (uint16_t)rom_offset, cell, (uint8_t)(0xC0 + (rom_offset >> 16)));
}

Script &Script::RomWord(uint16_t frame, uint32_t rom_offset, uint16_t cell) {
  return At(frame, kOpRomWord, (uint16_t)rom_offset, cell, (uint8_t)(0xC0 + (rom_offset >> 16)));
}

uint32_t SongPointer(int song) {
  if (song == 2) return SongPointer(1);  // two entries share one song
  if (song == 10) return kEightBlockSong;
  return 0xD80000 + 0x200u * (uint32_t)song;
}

void SlotPosition(int s, int *x, int *y) {
  *x = 136 + 28 * (s % 4);
  *y = 72 + 24 * (s / 4);
}

Script DefaultScript() {
  Script s;
  // The hero in play with a text box waiting; low HP, DP and strength.
  s.Word(kSceneRoomEdge, 0x09AA, 1).Byte(kSceneRoomEdge, 0x09ED, 0x20);
  s.Word(kSceneRoomEdge, 0x0ACA, 40).Word(kSceneRoomEdge, 0x0ACE, 5).Word(kSceneRoomEdge, 0x0AD6, 3);
  s.Word(kSceneRoomEdge, 0x0ADE, 1).Word(kSceneRoomEdge, 0x0AC4, 0xFFFF);
  s.Word(kSceneRoomEdge, 0x068A, 0).Word(kSceneRoomEdge, 0x0692, 0x0100);
  s.RomWord(kSceneRoomEdge + 1, 0x3C61A, kRomCullCell);
  // Mid-room: camera and BG1 scroll $200 (the text stays put: the map wraps at 256).
  s.Word(kSceneMidRoom, 0x068A, 0x0200).Word(kSceneMidRoom, 0x0692, 0x0800);
  s.Ppu(kSceneMidRoom, 0x0D, 0x00).Ppu(kSceneMidRoom, 0x0D, 0x02);
  s.RomWord(kSceneMidRoom + 1, 0x3C61A, kRomCullCell);
  s.Ppu(kSceneMode7, 0x05, 0x07);
  s.Ppu(kSceneHud, 0x05, 0x00);
  s.At(kSceneHud, kOpVram, 0x7C00 + 43, 0x00EF).At(kSceneHud, kOpVram, 0x7C00 + 47, 0x001E);
  s.At(kSceneHud, kOpVram, 0x7C00 + 52, 0x00EF);
  // The inventory page: items 6, 6, 3 in slots 0-2, slot 0 equipped, icons shown.
  s.Word(kSceneInventory, 0x0644, 0x00FF);
  s.Byte(kSceneInventory, 0x0AB4, 6).Byte(kSceneInventory, 0x0AB5, 6).Byte(kSceneInventory, 0x0AB6, 3);
  s.Word(kSceneInventory, 0x0AC4, 0).Word(kSceneInventory, 0x0AC6, 6);
  for (int i = 0; i < 3; i++) {
    int x, y;
    SlotPosition(i, &x, &y);
    s.Sprite(kSceneInventory, (uint8_t)i, (uint8_t)(x - 8), (uint8_t)(y - 16));
  }
  s.Byte(kSceneStack255, 0x0B55, 255);
  s.Byte(kSceneLastCopy, 0x0AB4, 0);
  s.Ppu(kSceneFade, 0x00, 0x07);
  s.Ppu(kSceneInventoryEnd, 0x00, 0x0F).Word(kSceneInventoryEnd, 0x0644, 0);
  // Songs 5 and 3: the pointer (as the table holds it then) at $003E and
  // $0687, then the upload handshake on port 0.
  for (auto [at, song] : {std::pair<uint16_t, int>{kSceneSong5, kRunSong5}, {kSceneSong3, kRunSong3}}) {
    s.Byte(at, 0x06F2, (uint8_t)song);
    s.Pointer(at, kSongTable + 3 * (song - 1), 0x003E).Pointer(at, kSongTable + 3 * (song - 1), 0x0687);
    s.Apu(at + 2, 0xFF).Apu(at + 3, 0xCC).Apu(at + 7, 0x01);
  }
  s.Apu(kSceneFadeOut, 0xF1);
  s.Apu(kSceneStop, 0xF0);
  return s;
}

std::vector<uint16_t> DefaultCells() {
  return {kTagCell, 0x0036, 0x068A, 0x0692, 0x1E00, kRomCullCell, 0x0644, 0x0AB4, 0x0AB6,
          0x0AC4,   0x0B55, 0x06F2, kPadCell, 0x0ACE, 0x0AD6, 0x0ADE, 0x09B2, 0x06F8, kPressCell};
}

Options DefaultOptions() {
  Options o;
  o.script = DefaultScript();
  o.cells = DefaultCells();
  return o;
}

void FixChecksum(std::vector<uint8_t> &img) {
  if (img.size() < 0x10000) return;
  Put16(img, 0xFFDC, 0xFFFF);
  Put16(img, 0xFFDE, 0x0000);
  uint32_t sum = 0;
  for (uint8_t b : img) sum += b;
  Put16(img, 0xFFDE, (uint16_t)sum);
  Put16(img, 0xFFDC, (uint16_t)~sum);
}

std::vector<uint8_t> BuildImage(const std::vector<uint8_t> &program, const Options &o) {
  if (program.size() != 0x20000 || (o.size != (2u << 20) && o.size != (4u << 20))) return {};
  if (o.script.bytes.size() > 0x10000 || o.cells.size() > 24) return {};
  std::vector<uint8_t> img(o.size, 0xFF);
  memcpy(img.data(), program.data(), program.size());
  img[0xFFD7] = o.size == (2u << 20) ? 0x0B : 0x0C;
  Put16(img, kTagOffset, o.tag);
  Put16(img, kCellsOffset, (uint16_t)o.cells.size());
  for (size_t i = 0; i < o.cells.size(); i++) Put16(img, kCellsOffset + 2 + 2 * (uint32_t)i, o.cells[i]);
  // The program walks the records in frame order: sort them (stably, so
  // the records of one frame keep their order) and end the list.
  std::vector<std::array<uint8_t, 8>> recs(o.script.bytes.size() / 8);
  memcpy(recs.data(), o.script.bytes.data(), recs.size() * 8);
  std::stable_sort(recs.begin(), recs.end(), [](const auto &a, const auto &b) {
    return (a[0] | a[1] << 8) < (b[0] | b[1] << 8);
  });
  if (recs.empty() || recs.back()[0] != 0xFF || recs.back()[1] != 0xFF) recs.push_back({0xFF, 0xFF});
  if (recs.size() * 8 > 0x10000) return {};
  memcpy(img.data() + kScriptOffset, recs.data(), recs.size() * 8);
  for (const CullWord &w : kCullWords) Put16(img, w.offset, w.plain);
  for (int s = 0; s < 16; s++) {
    int x, y;
    SlotPosition(s, &x, &y);
    Put16(img, kSlotTable + 4 * s, (uint16_t)x);
    Put16(img, kSlotTable + 4 * s + 2, (uint16_t)y);
  }
  for (int k = 1; k <= 30; k++) {
    Put24(img, kSongTable + 3 * (k - 1), SongPointer(k));
    if (k != 2 && k != 10) PlantSong(img, SongPointer(k), 7, (uint8_t)(k * 8));
  }
  PlantSong(img, kEightBlockSong, 8, 0x80);
  PlantSong(img, kExtraSong, 7, 0x90);
  // The scanned range: song 5 again (a second reference), the extra song,
  // song 10's eight-block data, a pointer past the image, and song 24,
  // whose track is never replaced.
  PlantReference(img, kScanFirst + 0x00, 0x05, 0, SongPointer(5));
  PlantReference(img, kScanFirst + 0x10, 0x01, 0, kExtraSong);
  PlantReference(img, kScanFirst + 0x20, 0x07, 1, kEightBlockSong);
  PlantReference(img, kScanFirst + 0x30, 0x03, 2, kOutsidePointer);
  PlantReference(img, kScanFirst + 0x40, 0x1F, 0, SongPointer(24));
  FixChecksum(img);
  if (o.copier_header) img.insert(img.begin(), 512, 0);
  return img;
}

}  // namespace qovsynth
