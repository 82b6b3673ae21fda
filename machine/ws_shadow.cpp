/*
 * Remembers tilemap words of two background layers in a map addressed by world tile, and answers
 * for tiles beyond the left and right screen edges from it. Setters request and configure a layer;
 * WsShadowFrame then activates it and captures the visible tilemap, while VRAM writes and prefills
 * add cells in between. A request lasts for one frame call, so it has to be renewed before each.
 * WsShadowTile tries the remembered cell, then a repeating row pattern, then the blank tile, then
 * the caller's default. With retain set, rows count from the top of the view, and the columns to
 * its west are moved and extended to follow vertical motion.
 */
#include "machine/ws_shadow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "machine/ppu.h"
#include "machine/snes.h"

namespace {

constexpr int kWorldW = 4096, kWorldH = 512;
// 4096 * 512 gives 2,097,152 cells for each layer: 4 MiB of words, 2 MiB of stamps and 256 KiB for
// each bit array.
constexpr size_t kCells = (size_t)kWorldW * kWorldH;

struct Layer {
  bool requested, active, wide64, periodic, tracking, retain, rejectEcho;
  uint8_t shift = 3;
  int32_t worldX, worldY, dir, scrollX, scrollY;
  uint16_t mapAddr;
  uint16_t *world;
  // A known cell is either captured or, with its prefilled bit set, a guess that a capture may
  // replace. The prefilled bit can stay set after known is cleared, so it means something only
  // while known is set.
  uint8_t *known, *prefilled, *stamp;  // known / prefilled: one bit per cell
  uint32_t blank;                      // stored + 1; 0 = none
  int captureCols, westKeep, eastKeep, respect;
  struct {
    bool valid;
    int col, period;
  } periods[32];
  const uint16_t *vram;
  bool lastValid;
  int32_t lastWx, lastWy;
  uint16_t keyAddr;
  bool keyRetain;
  // Words and occupancy of the last retained capture, with a stride of 32 cells whatever snapCols
  // is.
  uint16_t snapWords[32 * 32];
  uint8_t snapOcc[32 * 32];
  int32_t snapCols, snapRows, snapWx, snapSy;
  bool snapValid;
  WsShadowMarginStats stats;
};

Layer g_layers[2];
int g_traceLines = 0;

// Any index but 0 and 1 gives null, which the public functions turn into a no-op or a neutral
// result.
inline Layer *layer_of(int layer) { return layer == 0 || layer == 1 ? &g_layers[layer] : nullptr; }
// Does no range check: callers test in_world or bound x and y themselves first.
inline size_t cell(int x, int y) { return (size_t)y * kWorldW + x; }
inline bool in_world(int x, int y) { return x >= 0 && x < kWorldW && y >= 0 && y < kWorldH; }
inline bool bit(const uint8_t *b, size_t i) { return (b[i >> 3] >> (i & 7)) & 1; }
inline void set_bit(uint8_t *b, size_t i, bool v) {
  if (v) b[i >> 3] |= (uint8_t)(1 << (i & 7));
  else b[i >> 3] &= (uint8_t)~(1 << (i & 7));
}
inline int sign(int v) { return (v > 0) - (v < 0); }
inline int tile_px(const Layer &L) { return 1 << L.shift; }
// The shift rounds towards lower tiles, so pixel -1 is tile -1, where a division would give tile
// 0.
inline int32_t tiles(const Layer &L, int32_t px) { return px >> L.shift; }

void free_arrays(Layer &L) {
  delete[] L.world;
  delete[] L.known;
  delete[] L.prefilled;
  delete[] L.stamp;
  L.world = nullptr;
  L.known = L.prefilled = L.stamp = nullptr;
}

// A non-null world stands for all four arrays. If one allocation fails, the others are released
// and the whole layer, settings included, goes back to its defaults.
bool allocate(Layer &L) {
  if (L.world) return true;
  L.world = new (std::nothrow) uint16_t[kCells]();
  L.known = new (std::nothrow) uint8_t[kCells / 8]();
  L.prefilled = new (std::nothrow) uint8_t[kCells / 8]();
  L.stamp = new (std::nothrow) uint8_t[kCells]();
  if (L.world && L.known && L.prefilled && L.stamp) return true;
  free_arrays(L);
  L = Layer();
  return false;
}

// Writes a world cell as a capture does: known set, prefilled cleared.
inline void put(Layer &L, int x, int y, uint16_t w) {
  size_t i = cell(x, y);
  L.world[i] = w;
  set_bit(L.known, i, true);
  set_bit(L.prefilled, i, false);
}

void clear_history(Layer &L) {
  if (L.world) {
    // The words themselves can stay, because a cell is read only when its known bit is set.
    memset(L.known, 0, kCells / 8);
    memset(L.prefilled, 0, kCells / 8);
    memset(L.stamp, 0, kCells);
  }
  L.lastValid = false;
  L.snapValid = false;
  memset(L.snapWords, 0, sizeof(L.snapWords));
  memset(L.snapOcc, 0, sizeof(L.snapOcc));
  L.snapCols = L.snapRows = L.snapWx = L.snapSy = 0;
}

uint8_t frame_stamp() {
  const SnesRuntimeHooks *h = snes_runtime_hooks();
  return (uint8_t)(h && h->frame_counter ? h->frame_counter() : 0);
}

// Deck row: the row with the most occupied cells (at least 5; later rows
// win ties), else the last row with any, else -1.
int deck_row(const uint8_t *occ, int cols, int rows) {
  int best = -1, bestCount = 0, lastAny = -1;
  for (int r = 0; r < rows; r++) {
    int n = 0;
    for (int c = 0; c < cols; c++) n += occ[r * 32 + c];
    if (n) lastAny = r;
    if (n >= 5 && n >= bestCount) best = r, bestCount = n;
  }
  return best >= 0 ? best : lastAny;
}

int row_count(const uint8_t *occ, int cols, int r) {
  int n = 0;
  for (int c = 0; c < cols; c++) n += occ[r * 32 + c];
  return n;
}

}  // namespace

// Compares live row r with snapshot row r + dy in the world columns both cover. Equal occupied
// words earn 2, different occupied words 1, and a cell occupied on one side only earns 0 but still
// counts as compared. A positive dy therefore means the picture moved up. Snapshot columns 10 to
// 41 and live columns 12 to 43 share 30 columns, 12 to 41. The result is -1 with fewer than 4
// shared columns or fewer than 16 compared cells.
int ScoreLiveViewportDy(const uint16_t *snapWords, const uint8_t *snapOcc, int snapCols, int snapRows,
                        int snapWorldX, const uint16_t *liveWords, const uint8_t *liveOcc, int liveCols,
                        int liveRows, int liveWorldX, int dy, int *compared) {
  if (compared) *compared = 0;
  if (snapCols <= 0 || snapRows <= 0 || liveCols <= 0) return -1;
  int x0 = snapWorldX > liveWorldX ? snapWorldX : liveWorldX;
  int x1 = snapWorldX + snapCols < liveWorldX + liveCols ? snapWorldX + snapCols : liveWorldX + liveCols;
  if (x1 - x0 <= 3) return -1;
  int score = 0, n = 0;
  for (int r = 0; r < liveRows; r++) {
    int sr = r + dy;
    if (sr < 0 || sr >= snapRows) continue;
    for (int x = x0; x < x1; x++) {
      int si = sr * 32 + (x - snapWorldX), li = r * 32 + (x - liveWorldX);
      bool so = snapOcc[si], lo = liveOcc[li];
      if (!so && !lo) continue;
      n++;
      if (so && lo) score += snapWords[si] == liveWords[li] ? 2 : 1;
    }
  }
  if (compared) *compared = n;
  return n > 15 ? score : -1;
}

// Turns a tilemap address back into the world cell that shows it. Both layers are tried, since
// their tilemaps may overlap.
void WsShadowOnVramWrite(uint16_t wordAddr, uint16_t word) {
  for (Layer &L : g_layers) {
    if (!L.active || !L.world) continue;
    uint32_t size = L.wide64 ? 2048 : 1024;
    uint32_t off = (uint16_t)(wordAddr - L.mapAddr) & 0x7FFF;
    if (wordAddr < L.mapAddr || off >= size) continue;
    // The second 32x32 screen of a wide map follows the first in memory: offset 1056 is column 32,
    // row 1.
    int tc = (int)(off & 31) + (off >= 1024 ? 32 : 0), tr = (int)((off >> 5) & 31);
    int mask = L.wide64 ? 63 : 31;
    // Measures the distance from the first visible column, wrapped to the map width: with a
    // 32-column map scrolled to tile 30, map column 1 lies (1 - 30) & 31 = 3 columns into the
    // view.
    int x = tiles(L, L.worldX) + ((tc - tiles(L, L.scrollX)) & mask);
    int y = tiles(L, L.worldY) + ((tr - tiles(L, L.scrollY)) & 31);
    if (!in_world(x, y)) continue;
    put(L, x, y, word);
    L.stats.gameWords++;
    if (L.respect) L.stamp[cell(x, y)] = frame_stamp();
  }
}

int WsShadowLayerActive(int layer) {
  Layer *L = layer_of(layer);
  if (!L || !L->active) return 0;
  // The periodic fold reads VRAM directly, so such a layer works without a world map.
  if (L->periodic) return 1;
  return L->world != nullptr;
}

uint16_t WsShadowTile(int layer, int x, int y, uint32_t addr, uint32_t tilemapAddr, uint16_t def) {
  Layer *L = layer_of(layer);
  if (!L || !L->active) return def;
  int T = tile_px(*L);
  bool left = x < 0;
  // Columns wholly inside the screen keep the caller's word: with 8-pixel tiles that is x from 0
  // to 247, and from 248 on the right margin begins.
  if (!left && x < 256 - T) return def;
  if (L->world) {
    int wx = (x + L->worldX) >> L->shift, wy = (y + L->worldY) >> L->shift;
    if (in_world(wx, wy) && bit(L->known, cell(wx, wy))) {
      (left ? L->stats.hitsLeft : L->stats.hitsRight)++;
      return L->world[cell(wx, wy)];
    }
  }
  (left ? L->stats.missesLeft : L->stats.missesRight)++;
  if (L->periodic && L->vram) {
    int row = (int)(((addr - tilemapAddr) >> 5) & 31);
    uint32_t rowBase = (tilemapAddr + (uint32_t)row * 32) & 0x7FFF;
    auto &pc = L->periods[row];
    if (!pc.valid) {
      pc.valid = true;
      pc.period = 0;
      // Finds the shortest repeat that holds across all 32 columns; a uniform row yields 4. The
      // answer, including 0 for no repeat, is cached until the next frame clears it.
      for (int p : {4, 8, 16}) {
        bool same = true;
        for (int c = 0; c + p < 32 && same; c++) same = L->vram[(rowBase + c) & 0x7FFF] == L->vram[(rowBase + c + p) & 0x7FFF];
        if (same) {
          pc.period = p;
          break;
        }
      }
      pc.col = 0;
    }
    if (pc.period) {
      // Steps by whole periods bring the column into 0 to 31 without changing the pattern's phase:
      // x = -8 with scroll 0, 8-pixel tiles and period 8 gives column -1, then 7.
      int col = (x + L->scrollX) >> L->shift;
      while (col < 0) col += pc.period;
      while (col > 31) col -= pc.period;
      L->stats.periodicHits++;
      return L->vram[(rowBase + col) & 0x7FFF];
    }
  }
  if (L->blank) {
    L->stats.blankReturns++;
    return (uint16_t)(L->blank - 1);
  }
  L->stats.defaultReturns++;
  return def;
}

int32_t WsShadowWorldX(int layer) { return layer_of(layer) ? layer_of(layer)->worldX : 0; }
int32_t WsShadowWorldY(int layer) { return layer_of(layer) ? layer_of(layer)->worldY : 0; }
int32_t WsShadowPresentWorldY(int layer) {
  Layer *L = layer_of(layer);
  if (!L) return 0;
  return L->retain ? L->scrollY : L->worldY;
}
int32_t WsShadowScrollX(int layer) { return layer_of(layer) ? layer_of(layer)->scrollX : 0; }
int32_t WsShadowScrollY(int layer) { return layer_of(layer) ? layer_of(layer)->scrollY : 0; }

void WsShadowSetWorld(int layer, int32_t worldX, int32_t worldY) {
  Layer *L = layer_of(layer);
  // The world map is allocated on the first call; if that fails the layer stays unrequested.
  if (!L || !allocate(*L)) return;
  L->requested = true;
  L->tracking = true;
  if (worldX != L->worldX) L->dir = worldX > L->worldX ? 1 : -1;
  L->worldX = worldX;
  L->worldY = worldY;
}

void WsShadowSetPeriodicFold(int layer) {
  if (Layer *L = layer_of(layer)) {
    L->requested = true;
    L->periodic = true;
  }
}
void WsShadowSetScroll(int layer, int32_t x, int32_t y) {
  if (Layer *L = layer_of(layer)) L->scrollX = x, L->scrollY = y;
}
void WsShadowSetBlankTile(int layer, uint32_t word) {
  // Adding 1 keeps word 0 usable as a blank tile; a value of 65536 or more turns the blank off.
  if (Layer *L = layer_of(layer)) L->blank = word < 65536 ? word + 1 : 0;
}
void WsShadowSetRetainHistory(int layer, bool on) {
  if (Layer *L = layer_of(layer)) L->retain = on;
}
void WsShadowSetCaptureCols(int layer, int cols) {
  if (Layer *L = layer_of(layer)) L->captureCols = cols < 0 ? 0 : cols;
}
static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
void WsShadowSetWestKeep(int layer, int cols) {
  // A width of 0 makes frame_layer fall back to 12 columns.
  if (Layer *L = layer_of(layer)) L->westKeep = clamp(cols, 0, 32);
}
void WsShadowSetEastKeep(int layer, int cols) {
  if (Layer *L = layer_of(layer)) L->eastKeep = clamp(cols, 0, 32);
}
void WsShadowSetRejectEastEcho(int layer, bool on) {
  if (Layer *L = layer_of(layer)) L->rejectEcho = on;
}
void WsShadowSetRespectGameWrites(int layer, int frames) {
  // Ages are counted in 8 bits, so the window has to stay below 256 frames.
  if (Layer *L = layer_of(layer)) L->respect = clamp(frames, 0, 250);
}

// Offers a guess for a cell: unknown cells and earlier guesses take it, captured cells keep their
// word. Retained layers refuse it and take guesses only through WsShadowPrefillWestViewportTile.
void WsShadowPrefillTile(int layer, int x, int y, uint16_t word) {
  Layer *L = layer_of(layer);
  if (!L || !L->world || L->retain || !in_world(x, y)) return;
  size_t i = cell(x, y);
  if (!bit(L->known, i)) {
    L->stats.prefillNew++;
  } else if (bit(L->prefilled, i)) {
    L->stats.prefillReplaced++;
  } else {
    return;
  }
  L->world[i] = word;
  set_bit(L->known, i, true);
  set_bit(L->prefilled, i, true);
}

static bool recently_written(const Layer &L, size_t i) {
  // Only captured cells can be protected. With respect at 3, a cell the game wrote in frame 10 is
  // held in frames 10, 11 and 12, whose ages are 0, 1 and 2.
  if (!L.respect || !bit(L.known, i) || bit(L.prefilled, i)) return false;
  uint8_t age = (uint8_t)(frame_stamp() - L.stamp[i]);
  return age < L.respect;
}

// Overrides captured cells too, unless the game wrote them recently. The word is stored as a
// capture, so later prefills cannot replace it.
void WsShadowForceTile(int layer, int x, int y, uint16_t word) {
  Layer *L = layer_of(layer);
  if (!L || !L->world || !in_world(x, y)) return;
  size_t i = cell(x, y);
  if (recently_written(*L, i)) return;
  put(*L, x, y, word);
}

static bool in_viewport(const Layer &L, int x) {
  int wx = tiles(L, L.worldX);
  // Covers the whole columns of a 256-pixel view only: world x 80 with 8-pixel tiles gives columns
  // 10 to 41.
  return x >= wx && x < wx + (256 >> L.shift);
}

void WsShadowForceWestViewportTile(int layer, int x, int y, uint16_t word) {
  Layer *L = layer_of(layer);
  if (!L || !L->retain || !in_viewport(*L, x)) return;
  WsShadowForceTile(layer, x, y, word);
}

void WsShadowPrefillWestViewportTile(int layer, int x, int y, uint16_t word) {
  Layer *L = layer_of(layer);
  if (!L || !L->world || !L->retain || !in_viewport(*L, x) || !in_world(x, y)) return;
  size_t i = cell(x, y);
  // As in WsShadowPrefillTile, a captured word outranks a guess.
  if (bit(L->known, i) && !bit(L->prefilled, i)) return;
  (bit(L->known, i) ? L->stats.prefillReplaced : L->stats.prefillNew)++;
  L->world[i] = word;
  set_bit(L->known, i, true);
  set_bit(L->prefilled, i, true);
}

void WsShadowInvalidateTile(int layer, int x, int y) {
  Layer *L = layer_of(layer);
  if (L && L->world && in_world(x, y)) set_bit(L->known, cell(x, y), false);
}

int WsShadowLookupWorldTile(int layer, int x, int y, uint16_t *word) {
  Layer *L = layer_of(layer);
  if (!L || !L->world || !in_world(x, y) || !bit(L->known, cell(x, y))) return 0;
  if (word) *word = L->world[cell(x, y)];
  return 1;
}

int WsShadowDebugCell(int layer, int x, int y) {
  Layer *L = layer_of(layer);
  if (!L || !L->world || !in_world(x, y)) return 0;
  size_t i = cell(x, y);
  if (!bit(L->known, i)) return 0;
  // 2 is a prefilled cell and 1 a captured one; 0 covers unknown cells as well as bad arguments.
  return bit(L->prefilled, i) ? 2 : 1;
}

void WsShadowGetMarginStats(int layer, WsShadowMarginStats *out) {
  if (!out) return;
  Layer *L = layer_of(layer);
  if (!L) {
    memset(out, 0, sizeof(*out));
    return;
  }
  *out = L->stats;
}

// Drops history and statistics but keeps the arrays, the settings and any pending request.
void WsShadowReset(void) {
  for (Layer &L : g_layers) {
    clear_history(L);
    L.stats = WsShadowMarginStats();
    memset(L.periods, 0, sizeof(L.periods));
    L.keyAddr = 0;
    L.keyRetain = false;
  }
}

void WsShadowExtendEdges(int) {}
void WsShadowExtendSolidEdges(int) {}
void WsShadowContinueSeam(int) {}

namespace {

// This frame's visible tilemap: words and 0/1 occupancy with a stride of 32, C captured columns, R
// rows, and V columns that fit in 256 pixels.
struct Live {
  uint16_t w[32 * 32];
  uint8_t o[32 * 32];
  int C, R, V;
};

// Step 13: the west band moves one row up (+1) or down (-1).
void band_shift(Layer &L, const Live &lv, int apply, int K) {
  // Each column is lifted out and put back one row over. With apply = 1 and 29 rows, row 0 takes
  // row 1, and row 28 has no source and becomes unknown until the edge repair below fills it.
  const int R = lv.R, wxT = tiles(L, L.worldX);
  for (int x = wxT - K; x < wxT; x++) {
    if (x < 0 || x >= kWorldW) continue;
    uint16_t words[32];
    bool was[32];
    for (int r = 0; r < R; r++) {
      size_t i = cell(x, r);
      words[r] = L.world[i];
      was[r] = bit(L.known, i);
      set_bit(L.known, i, false);
    }
    for (int r = 0; r < R; r++) {
      int s = r + apply;
      // Going through put turns any shifted guess into a captured cell.
      if (s >= 0 && s < R && was[s]) put(L, x, r, words[s]);
    }
    bool any = false;
    for (int r = 0; r < R && !any; r++) any = bit(L.known, cell(x, r));
    if (!any) continue;
    // The row the shift opened: the bottom one after moving up, the top one after moving down.
    int e = apply > 0 ? R - 1 : 0;
    if (bit(L.known, cell(x, e))) continue;
    // Mirrors the column about the view's left edge: the nearest west column uses live column 0,
    // the third nearest column 2, limited to the last live column.
    int m = wxT - 1 - x;
    m = m < 0 ? 0 : (m > lv.C - 1 ? lv.C - 1 : m);
    if (lv.o[e * 32 + m]) {
      put(L, x, e, lv.w[e * 32 + m]);
      continue;
    }
    // With no live tile to borrow, the nearest known word in the same column is repeated; the
    // search ends there even if that word is empty.
    for (int r = e - apply; r >= 0 && r < R; r -= apply) {
      if (!bit(L.known, cell(x, r))) continue;
      uint16_t w = L.world[cell(x, r)];
      if (!WsShadowWordEmpty(w)) put(L, x, e, w);
      break;
    }
  }
}

inline bool known_solid(const Layer &L, int x, int r) {
  size_t i = cell(x, r);
  return bit(L.known, i) && !WsShadowWordEmpty(L.world[i]);
}

inline void fill_unknown(Layer &L, int x, int r, uint16_t w) {
  // Extension goes through this test, so it adds cells but does not alter known ones.
  if (!bit(L.known, cell(x, r))) put(L, x, r, w);
}

// Step 14: the west band's columns grow up and down along a matching live
// column.
void west_extension(Layer &L, const Live &lv, int K) {
  const int R = lv.R, wxT = tiles(L, L.worldX);
  for (int x = wxT - K; x < wxT; x++) {
    if (x < 0 || x >= kWorldW) continue;
    // First and last solid rows of the remembered column; growth happens above F and below Lr.
    int F = -1, Lr = -1;
    for (int r = 0; r < R; r++)
      if (known_solid(L, x, r)) {
        if (F < 0) F = r;
        Lr = r;
      }
    if (F < 0) continue;
    uint16_t wF = L.world[cell(x, F)], wL = L.world[cell(x, Lr)];
    int bestScore = -(1 << 30), bestCol = -1;
    int cols = lv.C < 12 ? lv.C : 12;
    for (int c = 0; c < cols; c++) {
      int sc = 0;
      for (int r = F; r <= Lr; r++)
        if (known_solid(L, x, r)) sc += lv.o[r * 32 + c] ? 2 : -1;
      if (sc > bestScore) bestScore = sc, bestCol = c;
    }
    // A single covered cell scores 2 and is enough; otherwise the mirrored live column stands in
    // and only its occupied cells are copied.
    bool match = bestCol >= 0 && bestScore > 1;
    int col;
    if (match) {
      col = bestCol;
    } else {
      int m = wxT - 1 - x;
      col = m < 0 ? 0 : (m > lv.C - 1 ? lv.C - 1 : m);
    }
    int LF = -1, LL = -1;
    for (int r = 0; r < R; r++)
      if (lv.o[r * 32 + col]) {
        if (LF < 0) LF = r;
        LL = r;
      }
    auto liveAt = [&](int r) { return lv.o[r * 32 + col]; };
    auto liveWord = [&](int r) { return lv.w[r * 32 + col]; };
    // Grows up to the top of the matched live column; gaps in that column repeat the remembered
    // column's own top word.
    if (match && LF >= 0 && LF < F) {
      for (int r = LF; r < F; r++) {
        if (liveAt(r)) fill_unknown(L, x, r, liveWord(r));
        else if (!WsShadowWordEmpty(wF)) fill_unknown(L, x, r, wF);
      }
    } else if (liveAt(F) && F > 0) {
      for (int r = 0; r < F; r++)
        if (liveAt(r)) fill_unknown(L, x, r, liveWord(r));
    }
    // Downward growth is left out altogether when echo rejection is on.
    if (!L.rejectEcho) {
      if (match && LL > Lr) {
        for (int r = Lr + 1; r <= LL; r++) {
          if (liveAt(r)) fill_unknown(L, x, r, liveWord(r));
          else if (!WsShadowWordEmpty(wL)) fill_unknown(L, x, r, wL);
        }
      } else if (liveAt(Lr)) {
        for (int r = Lr + 1; r < R; r++)
          if (liveAt(r)) fill_unknown(L, x, r, liveWord(r));
      }
    }
  }
}

// Estimates of vertical motion since the snapshot. Positive values mean the picture moved up;
// mass, reveal and deck_d are only signs, while est is a row count from -8 to 8.
struct Scores {
  int est = 0, best = -1, id = -1, mass = 0, reveal = 0, deck_d = 0;
};

Scores score_frame(const Layer &L, const Live &lv, int ldeck) {
  Scores s;
  const int wxT = tiles(L, L.worldX);
  for (int dy = -8; dy <= 8; dy++) {
    int n;
    int sc = ScoreLiveViewportDy(L.snapWords, L.snapOcc, L.snapCols, L.snapRows, L.snapWx, lv.w, lv.o, lv.C, lv.R,
                                 wxT, dy, &n);
    if (sc > s.best) s.best = sc, s.est = dy;
    if (dy == 0) s.id = sc;
  }
  // A shift must beat no shift by at least 2 points: a best of 40 against 39 unshifted counts as
  // no motion.
  if (s.best < 0 || (s.id >= 0 && s.best < s.id + 2)) s.est = 0;
  // Mass.
  int P[32] = {0}, Lc[32] = {0}, pt = 0, lt = 0;
  int snapRows = L.snapRows < 32 ? L.snapRows : 32;
  // The mass estimate compares how many cells are occupied in each row and ignores which words
  // they hold, so it can still see motion when tiles have changed. Both sides need at least 8
  // occupied cells.
  for (int i = 0; i < snapRows; i++) pt += P[i] = row_count(L.snapOcc, L.snapCols, i);
  for (int r = 0; r < lv.R; r++) lt += Lc[r] = row_count(lv.o, lv.C, r);
  if (L.snapRows > 0 && L.snapCols > 0 && pt >= 8 && lt >= 8) {
    int bestM = -1, bestS = 0, m0 = 0;
    for (int sh = -8; sh <= 8; sh++) {
      int M = 0;
      for (int r = 0; r < lv.R; r++)
        if (r + sh >= 0 && r + sh < snapRows) M += P[r + sh] < Lc[r] ? P[r + sh] : Lc[r];
      if (sh == 0) m0 = M;
      if (M > bestM) bestM = M, bestS = sh;
    }
    // The shifted overlap must exceed the unshifted one by more than 2: 53 against 50 counts, 52
    // does not.
    if (bestS != 0 && m0 + 2 < bestM) s.mass = sign(bestS);
  }
  // Reveal.
  if (L.snapRows > 2 && pt >= 8 && lt >= 8) {
    int liveTop = Lc[0] + (lv.R > 1 ? Lc[1] : 0), snapTop = P[0] + P[1];
    int liveBot = Lc[lv.R - 1] + (lv.R > 1 ? Lc[lv.R - 2] : 0);
    int snapBot = P[snapRows - 1] + P[snapRows - 2];
    // Asks for at least 3 cells and at least 2 more than before: from 0 it takes 3, from 4 it
    // takes 6.
    auto more = [](int a, int b) { return a > (2 > b + 1 ? 2 : b + 1); };
    if (more(liveTop, snapTop)) {
      s.reveal = -1;
    } else if (more(liveBot, snapBot)) {
      s.reveal = 1;
    } else {
      long ps = 0, ls = 0;
      for (int i = 0; i < snapRows; i++) ps += (long)i * P[i];
      for (int r = 0; r < lv.R; r++) ls += (long)r * Lc[r];
      // Average occupied row, rounded to the nearest: a row sum of 25 over 10 cells gives (10 +
      // 50) / 20 = 3.
      long pc = (pt + 2 * ps) / (2 * pt), lc = (lt + 2 * ls) / (2 * lt);
      s.reveal = pc < lc ? -1 : pc > lc ? 1 : 0;
    }
  }
  int sdeck = deck_row(L.snapOcc, L.snapCols, L.snapRows < 32 ? L.snapRows : 32);
  if (sdeck >= 0 && ldeck >= 0 && sdeck != ldeck) s.deck_d = sign(sdeck - ldeck);
  // The reveal sign stands only if the tile scores are unavailable or favour a shift by more than
  // 2 points; otherwise it is dropped.
  if (s.reveal && !(s.best < 0 || s.id < 0 || s.id + 2 < s.best)) s.reveal = 0;
  return s;
}

void frame_layer(Layer &L, int idx, const Ppu *ppu) {
  // 1. Activation.
  L.active = L.requested;
  // Consumes the request, so a layer that is not asked for again is switched off by the next frame
  // call.
  L.requested = false;
  if (!L.active) return;
  uint8_t sc = ppu->bgsc[idx];
  L.wide64 = sc & 1;
  L.shift = ((ppu->bgmode >> (4 + idx)) & 1) ? 4 : 3;
  L.tracking = false;
  if (L.periodic) {
    L.vram = ppu->vram;
    memset(L.periods, 0, sizeof(L.periods));
  }
  if (!L.world) return;
  // 2. Tilemap address and history key.
  L.mapAddr = (uint16_t)((sc & 0xFC) << 8);
  // Retained rows are tied to one tilemap, so history from another map address, or from before
  // retain was turned on, is discarded.
  if (L.retain && (!L.keyRetain || L.keyAddr != L.mapAddr)) clear_history(L);
  L.keyAddr = L.mapAddr;
  L.keyRetain = L.retain;
  // 3. Geometry.
  const int T = tile_px(L);
  Live lv;
  lv.V = 256 >> L.shift;
  int C = lv.V + ((L.worldX % T) != 0 ? 1 : 0);
  if (L.captureCols > C) C = L.captureCols;
  // 32 is the row stride of the live and snapshot arrays; a wider capture would spill into the
  // next row.
  if (C > 32) C = 32;
  lv.C = C;
  lv.R = L.shift == 3 ? 29 : 16;
  const int R = lv.R, D = L.shift == 3 ? 33 : 20, colMask = L.wide64 ? 63 : 31;
  const int wxT = tiles(L, L.worldX), wyT = tiles(L, L.worldY);
  // 4. Live words.
  memset(lv.w, 0, sizeof(lv.w));
  memset(lv.o, 0, sizeof(lv.o));
  for (int r = 0; r < R; r++)
    for (int c = 0; c < C; c++) {
      // Wraps within the map and picks the screen: in a wide map, column 40 is read from the
      // second screen at column 8.
      int k = (tiles(L, L.scrollX) + c) & colMask;
      int s = (L.wide64 && k > 31) ? 1024 : 0;
      uint16_t w = ppu->vram[(L.mapAddr + s + ((tiles(L, L.scrollY) + r) & 31) * 32 + (k & 31)) & 0x7FFF];
      lv.w[r * 32 + c] = w;
      lv.o[r * 32 + c] = !WsShadowWordEmpty(w);
    }
  // 5. Direct capture.
  if (!L.retain) {
    for (int r = 0; r < R; r++)
      for (int c = 0; c < C; c++)
        if (in_world(wxT + c, wyT + r)) put(L, wxT + c, wyT + r, lv.w[r * 32 + c]);
    // Without retain, rows are stored at their real world position, so none of the motion tracking
    // below is needed.
    return;
  }
  // 7. Wrap check.
  int wrap = 0;
  if (L.snapValid) {
    // The double modulo keeps the fine scroll non-negative. With 8-pixel tiles, going from 6 to 1
    // counts as crossing a tile edge, 3 to 4 does not. On a crossing the picture-based estimates
    // are skipped, leaving worldY as the only source of a correction.
    int f = ((L.snapSy % T) + T) % T, g = ((L.scrollY % T) + T) % T;
    wrap = (f >= T - 3 && g <= 2) || (f <= 2 && g >= T - 3);
  }
  const bool allowed = !wrap;
  // 8-9.
  int ldeck = deck_row(lv.o, C, R);
  int world_dty = 0;
  if (L.lastValid) {
    int d = wyT - L.lastWy;
    // A jump of more than 8 rows is treated as a change of place, not as scrolling.
    world_dty = d >= -8 && d <= 8 ? d : 0;
  }
  // 10. Scores.
  Scores s;
  if (L.snapValid && !wrap) s = score_frame(L, lv, ldeck);
  // 11. Correction.
  int apply;
  // The first estimate with an opinion wins, and each yields a step of one row at most. Echo
  // rejection cuts the list off after deck and mass.
  if (s.deck_d && allowed) apply = s.deck_d;
  else if (s.mass && allowed) apply = s.mass;
  else if (L.rejectEcho) apply = 0;
  else if (s.reveal && allowed) apply = s.reveal;
  else if (s.est && allowed) apply = sign(s.est);
  else if (world_dty == 0 || !L.snapValid) apply = 0;
  else {
    // Tests the worldY step on the leftmost columns, those next to the west band. A tie favours
    // staying put; if neither position can be scored, worldY is followed.
    int lim = C < 4 ? C : 4, n;
    int A = ScoreLiveViewportDy(L.snapWords, L.snapOcc, L.snapCols, L.snapRows, L.snapWx, lv.w, lv.o, lim, R, wxT,
                                world_dty, &n);
    int B = ScoreLiveViewportDy(L.snapWords, L.snapOcc, L.snapCols, L.snapRows, L.snapWx, lv.w, lv.o, lim, R, wxT, 0,
                                &n);
    apply = (B >= 0 && (A < 0 || A <= B)) ? 0 : sign(world_dty);
  }
  // 12. Trace.
  const char *env = getenv("ZORVANE_WS_YLOG");
  if (env && env[0] == '1' && g_traceLines < 200) {
    bool quiet = !s.est && !apply && !s.reveal && !s.mass && !world_dty && !s.deck_d;
    // The first 16 lines are printed regardless; after that only frames with some sign of motion,
    // up to 200 lines.
    if (g_traceLines < 16 || !quiet) {
      fprintf(stderr,
              "[ws_ylog] est=%d mass=%d reveal=%d deck_d=%d world_dty=%d apply=%d ldeck=%d best=%d id=%d wy=%u "
              "sy=%u wrap=%d\n",
              s.est, s.mass, s.reveal, s.deck_d, world_dty, apply, ldeck, s.best, s.id, (unsigned)L.worldY,
              (unsigned)L.scrollY, wrap);
      g_traceLines++;
    }
  }
  // 13-14. Band shift and west-band extension.
  const int K = L.westKeep ? L.westKeep : 12;
  // The shift has to come before the extension, which fills from this frame's rows and needs the
  // band lined up with them first.
  if (apply) band_shift(L, lv, apply, K);
  west_extension(L, lv, K);
  // 15. Last capture.
  L.lastValid = true;
  L.lastWx = wxT;
  L.lastWy = wyT;
  // 16. Capture (the world's y origin is not applied).
  for (int c = 0; c < C; c++) {
    int x = wxT + c;
    if (x < 0 || x >= kWorldW) continue;
    bool echo = false;
    // A captured column beyond the view that equals a visible column in every row is taken for the
    // tilemap repeating itself and is left unknown.
    if (L.rejectEcho && c >= lv.V) {
      for (int v = 0; v < lv.V && !echo; v++) {
        bool same = true;
        for (int r = 0; r < R && same; r++)
          same = lv.w[r * 32 + c] == lv.w[r * 32 + v] && lv.o[r * 32 + c] == lv.o[r * 32 + v];
        echo = same;
      }
    }
    for (int r = 0; r < R; r++) {
      if (echo) set_bit(L.known, cell(x, r), false);
      else put(L, x, r, lv.w[r * 32 + c]);
    }
  }
  // 17. Snapshot.
  L.snapCols = C;
  L.snapRows = R;
  L.snapWx = wxT;
  L.snapSy = L.scrollY;
  // Saved only after scoring, so that the next frame compares against this one.
  memcpy(L.snapWords, lv.w, sizeof(lv.w));
  memcpy(L.snapOcc, lv.o, sizeof(lv.o));
  L.snapValid = true;
  // 18. Forgetting.
  const int east = L.eastKeep > 0 ? L.eastKeep : 0;
  // Clears a strip on each side of the kept range. With wxT = 100, K = 12, C = 32 and east = 0,
  // columns 72 to 87 and 132 to 139 are forgotten, and 88 to 131 stay.
  for (int x = wxT - K - 16; x <= wxT + east + C + 7; x++) {
    if (x < 0 || x >= kWorldW) continue;
    if (!(x < wxT - K || x >= wxT + east + C)) continue;
    for (int r = 0; r < D && r < kWorldH; r++) set_bit(L.known, cell(x, r), false);
  }
}

}  // namespace

void WsShadowFrame(const Ppu *ppu) {
  if (!ppu) return;
  for (int i = 0; i < 2; i++) {
    Layer &L = g_layers[i];
    // A layer that is active but no longer requested still goes through frame_layer once, which is
    // what turns it off.
    if (!L.requested && !L.active) continue;
    frame_layer(L, i, ppu);
  }
}
