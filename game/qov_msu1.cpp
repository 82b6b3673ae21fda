// The MSU-1 soundtrack: songs that have a track in the pack are pointed at
// silent copies of a song (a 32 KiB page the cartridge shows at $AF:8000),
// so the game uploads silence to its sound processor while the matching
// track plays from the pack. The game's writes to APU port 0 start, stop
// and fade the tracks; a state load or reset restarts the track of the
// song in work RAM.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/qov_game.h"
#include "machine/cart.h"
#include "machine/msu1.h"
#include "mods/mod_runtime.h"

namespace {

constexpr uint32_t kTable = 0x1CBA6;
constexpr int kTableSongs = 30;
// Song numbers count from 1, so this one sits at index 26 of the table.
constexpr int kTemplateSong = 27;
constexpr int32_t kExtraSong = 0xD11233;
// A reference is five bytes long, so one starting at the last offset ends at DAFFF.
constexpr uint32_t kScanFirst = 0xD8000, kScanLast = 0xDAFFB;
constexpr int32_t kCopyBase = 0xAF8000;
// 64 copies of 512 bytes fill the 32 KiB bank exactly.
constexpr int kCopySize = 512, kMaxCopies = 64, kMaxKnown = 128;
constexpr uint32_t kBankSize = 32768;

// Indexed by song number; 0 means the song has no track. Several songs may share one: 1, 2 and 13
// all use track 6.
const uint8_t kTrack[32] = {0,  6,  6,  7,  5,  9, 10, 12, 15, 16, 11, 8, 17, 6, 19, 18,
                            20, 13, 2, 21, 22, 14, 4,  0,  24, 23, 25, 0, 3,  0, 26, 1};

// Ties a song's original pointer to the address of its silent copy and to the track that replaces
// it.
struct Copy {
  int32_t song;
  int32_t copy;
  uint8_t track;
};

// Pointers of recognised songs, with or without a track. SongStart uses them to tell a song that
// must silence the pack from a pointer it knows nothing about.
int32_t g_known[kMaxKnown];
int g_nknown;
Copy g_copies[kMaxCopies];
int g_ncopies;
// Owned here but shown to the cartridge as an overlay, so it must be detached before it is freed.
uint8_t *g_bank;
// g_track is 0 when nothing plays. g_loading follows an upload: 0 idle, 1 after FF, 2
// transferring, 3 transfer gone quiet. g_quiet counts frames since the last write to port 0.
int g_track, g_volume, g_fading, g_loading, g_quiet, g_log;
uint64_t g_generation;
bool g_have_generation;

// Every read of the image goes through here: nothing outside it is seen.
struct Rom {
  const uint8_t *data;
  uint64_t size;
  // Subtracts instead of adding off and len, so huge values cannot wrap around and pass.
  bool Has(uint64_t off, uint64_t len) const { return off <= size && len <= size - off; }
  uint32_t U8(uint64_t off) const { return Has(off, 1) ? data[off] : 0; }
  uint32_t U16(uint64_t off) const { return Has(off, 2) ? (uint32_t)(data[off] | data[off + 1] << 8) : 0; }
  // A pointer that was read is 24-bit and never negative, which leaves -1 free to mean outside the
  // image.
  int32_t Ptr(uint64_t off) const {
    return Has(off, 3) ? (int32_t)(data[off] | data[off + 1] << 8 | (uint32_t)data[off + 2] << 16) : -1;
  }
};

// Drops the two top bits of the bank: D11233 becomes offset 111233.
uint64_t Offset(int32_t ptr) { return (uint32_t)ptr & 0x3FFFFFu; }

// Seven blocks of 1 to $4000 bytes, then the length-0 block, all inside.
bool ValidSong(const Rom &rom, int32_t ptr) {
  uint64_t off = Offset(ptr);
  for (int b = 0; b < 7; b++) {
    if (!rom.Has(off, 4)) return false;
    uint32_t len = rom.U16(off);
    if (len < 1 || len > 0x4000 || !rom.Has(off + 4, len)) return false;
    // Skips the 4-byte header, a length word and a destination word, and then the data.
    off += 4 + len;
  }
  return rom.Has(off, 2) && rom.U16(off) == 0;
}

bool Known(int32_t p) {
  for (int i = 0; i < g_nknown; i++)
    if (g_known[i] == p) return true;
  return false;
}

void AddKnown(int32_t p) {
  if (!Known(p) && g_nknown < kMaxKnown) g_known[g_nknown++] = p;
}

// Walks the blocks of a copy to the first 2-byte block for address 0FFE and sets its data to 00
// FF. A zero length or the end of the copy ends the walk; a block of 6 bytes at offset 0 puts the
// next header at 10.
void QuickClear(uint8_t *copy) {
  int off = 0;
  while (off + 4 <= kCopySize) {
    int len = copy[off] | copy[off + 1] << 8;
    int dest = copy[off + 2] | copy[off + 3] << 8;
    if (len == 0) return;
    if (len == 2 && dest == 0x0FFE) {
      if (off + 6 <= kCopySize) {
        copy[off + 4] = 0x00;
        copy[off + 5] = 0xFF;
      }
      return;
    }
    off += 4 + len;
  }
}

void Play(int song, int track) {
  // Starting the song that already plays at full volume changes nothing, so the track does not
  // jump back to its beginning. A fading track does restart.
  if (g_track == track && !g_fading && g_volume == 255) return;
  msu1_write(0x2004, (uint8_t)track);
  // The high byte goes last, as writing it is what selects the track on an MSU-1.
  msu1_write(0x2005, 0);
  msu1_write(0x2006, 255);
  bool once = (track >= 23 && track <= 26) || track > 27;
  // In the control register bit 0 plays and bit 1 repeats, so 3 loops and 1 plays once.
  msu1_write(0x2007, once ? 1 : 3);
  g_track = track;
  g_volume = 255;
  g_fading = 0;
  if (g_log) fprintf(stderr, "[msu1] song %02X -> track %d%s\n", song, track, once ? "" : " (loop)");
}

void Stop(void) {
  if (!g_track) return;
  msu1_write(0x2007, 0);
  if (g_log) fprintf(stderr, "[msu1] stop track %d\n", g_track);
  g_track = 0;
  g_fading = 0;
}

// Null when the pointer is not one of the silent copies, as for a song the pack does not replace.
const Copy *ByCopyAddress(int32_t ptr) {
  const Copy *hit = nullptr;
  for (int i = 0; i < g_ncopies; i++)
    if (g_copies[i].copy == ptr) hit = &g_copies[i];
  return hit;
}

// Finds the song by the pointer the game has just used. Redirected references make that the
// address of a copy, which names the track. A known song without a copy stops the pack's music so
// the two don't overlap; an unknown pointer leaves it alone.
void SongStart(void) {
  bool current = QovRam8(kQovSongFromCurrent) == 0xFF && QovRam8(kQovSongFromCurrent + 1) == 0xFF;
  int32_t ptr = (int32_t)QovRam24(current ? kQovSongPtr : kQovUploadPtr);
  const Copy *c = ByCopyAddress(ptr);
  int song = c ? QovRam8(kQovSongNumber) : 0;
  if (g_log) fprintf(stderr, "[msu1] start: song pointer %06X (id %02X)\n", (unsigned)ptr, song);
  if (c)
    Play(song, c->track);
  else if (Known(ptr))
    Stop();
}

// Tells commands from upload data on the same port. FF then CC opens a transfer, whose bytes are
// ignored until the port has been quiet; a 01 after that starts the song. The return value is 0 in
// all cases.
int ApuWrite(uint16_t address, uint8_t value) {
  if (address != 0x2140) return 0;
  g_quiet = 0;
  switch (g_loading) {
    case 2: break;
    case 1:
      if (value == 0xCC) g_loading = 2;
      break;
    case 3:
      // Another CC means a further transfer follows, so the song start is still to come.
      if (value == 0xCC) {
        g_loading = 2;
        break;
      }
      // Any other value ends the upload. If it is not 01 it falls through and is handled as an
      // ordinary command, so a stop or fade is not lost.
      g_loading = 0;
      if (value == 0x01) {
        SongStart();
        break;
      }
      [[fallthrough]];
    case 0:
      if (value == 0xF0)
        Stop();
      else if ((value == 0xF1 || value == 0xF2) && g_track)
        g_fading = 1;
      else if (value == 0xFF)
        g_loading = 1;
      break;
  }
  return 0;
}

void Frame(void) {
  uint64_t gen = RtlStateGeneration();
  // The first frame only records the generation, so starting up is not mistaken for a state load.
  if (!g_have_generation) {
    g_have_generation = true;
    g_generation = gen;
  } else if (gen != g_generation) {
    g_generation = gen;
    int32_t ptr = (int32_t)QovRam24(kQovSongPtr);
    const Copy *c = ByCopyAddress(ptr);
    g_loading = 0;
    g_fading = 0;
    if (g_log)
      fprintf(stderr, "[msu1] state loaded: song %06X -> %s %d\n", (unsigned)ptr, c ? "track" : "none",
              c ? c->track : 0);
    if (c) {
      // Forgetting the track defeats the early return in Play, so the restart happens even if the
      // same song was playing.
      g_track = 0;
      Play(QovRam8(kQovSongNumber), c->track);
    } else {
      Stop();
    }
  }
  msu1_pump();
  // The first frame after a write raises g_quiet to 1 and the second to 2, which ends the
  // transfer.
  if (g_loading == 2 && ++g_quiet > 1) g_loading = 3;
  if (g_fading && g_track) {
    // From 255 a fade takes 32 frames: after 31 steps the volume is 7, and the next step falls
    // below zero and stops the track.
    g_volume -= 8;
    if (g_volume > 0)
      msu1_write(0x2006, (uint8_t)g_volume);
    else
      Stop();
  }
}

// The copy for song pointer p (made from the template when there is room);
// -1 when neither exists nor can be made.
int32_t CopyFor(const Rom &rom, int32_t p, int track, int32_t tmpl, uint32_t *used) {
  // All references to one song share a single copy.
  for (int i = 0; i < g_ncopies; i++)
    if (g_copies[i].song == p) return g_copies[i].copy;
  if (g_ncopies >= kMaxCopies || *used + kCopySize > kBankSize) return -1;
  // Reads 512 bytes unchecked; Activate has already made sure the template lies inside the ROM.
  memcpy(g_bank + *used, rom.data + Offset(tmpl), kCopySize);
  QuickClear(g_bank + *used);
  int32_t addr = kCopyBase + (int32_t)*used;
  g_copies[g_ncopies++] = {p, addr, (uint8_t)track};
  *used += kCopySize;
  return addr;
}

void WritePtr(uint8_t *at, int32_t v) {
  at[0] = (uint8_t)v;
  at[1] = (uint8_t)(v >> 8);
  at[2] = (uint8_t)(v >> 16);
}

// The song number j (1..30, not the template) whose table pointer is p and
// which has a track; 0 when none.
int SongOf(const int32_t *table, int32_t p) {
  // When several songs share a pointer, the lowest number that has a track wins.
  for (int j = 1; j <= kTableSongs; j++)
    if (j != kTemplateSong && table[j - 1] == p && kTrack[j]) return j;
  return 0;
}

void Activate(void) {
  g_log = getenv("QOV_MSU_QUIET") ? 0 : 1;
  if (QovRandomizerActive()) {
    fprintf(stderr, "[msu1] off: a randomizer seed is loaded\n");
    return;
  }
  Cart *cart = QovCart();
  if (!cart || !msu1_enabled()) {
    fprintf(stderr, "[msu1] no MSU-1 pack selected\n");
    return;
  }
  Rom rom{cart->rom, cart->romSize};
  if (rom.size < 0x200000) return;
  // Taken before any pointer is rewritten. SongOf must compare with these original values, since
  // the loops below change the table in the ROM itself.
  int32_t table[kTableSongs];
  for (int k = 0; k < kTableSongs; k++) table[k] = rom.Ptr(kTable + 3 * (uint64_t)k);
  int32_t tmpl = table[kTemplateSong - 1];
  if (tmpl < 0 || !rom.Has(Offset(tmpl), kCopySize)) return;
  g_nknown = 0;
  for (int k = 0; k < kTableSongs; k++) AddKnown(table[k]);
  AddKnown(kExtraSong);
  bool present[32] = {};
  for (unsigned n = 1; n <= 31; n++) present[n] = msu1_track_present(n) != 0;

  if (g_bank) {
    // A second activation: the ROM already points at the first one's copies.
    cart_set_overlay_bank(cart, 15, nullptr);
    free(g_bank);
  }
  g_bank = (uint8_t *)calloc(1, kBankSize);
  if (!g_bank) return;
  g_ncopies = 0;
  uint32_t used = 0;
  int refs = 0;
  for (int k = 0; k < kTableSongs; k++) {
    int32_t p = table[k];
    int track;
    if (p == kExtraSong) {
      if (!present[1]) continue;
      track = 1;
    } else {
      int j = SongOf(table, p);
      if (!j) continue;
      track = kTrack[j];
      // Songs whose track is 23 to 26 keep their own pointer and are played by the game.
      if (!present[track] || (track >= 23 && track <= 26)) continue;
    }
    int32_t addr = CopyFor(rom, p, track, tmpl, &used);
    if (addr < 0) continue;
    WritePtr(cart->rom + kTable + 3 * k, addr);
    refs++;
  }
  for (uint64_t r = kScanFirst; r <= kScanLast && rom.Has(r, 5); r++) {
    uint32_t id = rom.U8(r), kind = rom.U8(r + 1), bank = rom.U8(r + 4);
    // Looks for song number, kind and a three-byte pointer at every offset: 05 01 33 12 D1 reads
    // as song 5, kind 1, pointer D11233. The ranges discard most chance matches, and ValidSong
    // tests the data behind the rest.
    if (id < 1 || id > 31 || kind > 2 || bank < 0x80 || bank > 0xDF) continue;
    int32_t p = rom.Ptr(r + 2);
    bool valid = ValidSong(rom, p);
    // Added even when no track exists, so that starting this song stops a track still playing.
    if (valid) AddKnown(p);
    int track;
    if (p == kExtraSong) {
      track = 1;
    } else {
      int j = SongOf(table, p);
      if (!j) continue;
      track = kTrack[j];
    }
    if (!present[track] || (track >= 23 && track <= 26) || !valid) continue;
    int32_t addr = CopyFor(rom, p, track, tmpl, &used);
    if (addr < 0) continue;
    WritePtr(cart->rom + r + 2, addr);
    refs++;
  }
  // The callbacks are registered only when at least one song was redirected.
  if (g_ncopies) {
    cart_set_overlay_bank(cart, 15, g_bank);
    snes_mod_register_apu_write_callback(ApuWrite);
    snes_mod_register_frame_callback(Frame);
    fprintf(stderr, "[msu1] %d songs on MSU-1 (%d references)\n", g_ncopies, refs);
  } else {
    fprintf(stderr, "[msu1] the pack has none of the game's tracks\n");
    free(g_bank);
    g_bank = nullptr;
  }
}

}  // namespace

// For the tests: the playback state.
void QovMsu1Playback(int *track, int *volume, int *fading, int *loading) {
  *track = g_track;
  *volume = g_volume;
  *fading = g_fading;
  *loading = g_loading;
}

__attribute__((constructor(QOV_STARTUP_MSU1))) void register_qov_msu1(void) {
  snes_mod_register_activation_plugin("qov.msu1", Activate);
}
