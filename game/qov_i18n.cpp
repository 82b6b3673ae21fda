// Language selection and language ROMs: finds European cartridges of the
// game, chooses the starting language, remembers the player's choice and
// applies a language pack to the running US game between frames.
#include "game/qov_i18n.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL3/SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "game/qov_text_pack.h"
#include "host/host_paths.h"
#include "machine/cart.h"
#include "machine/ppu.h"
#include "machine/snes.h"
#include "mods/mod_runtime.h"
#include "runtime/common_rtl.h"

namespace {

constexpr const char *kPackage = "qov.languages";
constexpr const char *kFeature = "language";
constexpr int kMaxLangs = 8;
constexpr uint64_t kMaxRomFile = 8u << 20;
constexpr uint32_t kCopierHeader = 512;

struct LanguageRom {
  char code[8] = {};
  char path[1024] = {};
  LanguagePack *pack = nullptr;
};

struct RomTable {
  LanguageRom e[kMaxLangs];
  int n = 0;
};

const char *const kResources[3] = {"rom_es", "rom_fr", "rom_de"};

RomTable g_langs;
bool g_scanned = false;
char g_pending[9] = {};  // a code of at most 7 characters, or "original"
bool g_has_pending = false;
LanguagePack *g_active = nullptr;
uint8_t *g_usa = nullptr;
uint32_t g_usa_size = 0;

// The resolvers' own table, rescanned when it is older than 2 seconds.
RomTable g_found;
time_t g_found_last = 0;
bool g_found_scanned = false;

char g_dir[1024];
bool g_dir_known = false;

int g_test_frame = -1;  // -1 not read yet, -2 none or done
char g_test_code[9] = {};

const bool *SdlKeys(void) { return SDL_GetKeyboardState(nullptr); }
const bool *(*g_key_source)(void) = SdlKeys;

const char *Dir() {
  if (!g_dir_known) {
    if (!zorvane_exe_dir_path("", g_dir, sizeof g_dir)) g_dir[0] = 0;
    g_dir_known = true;
  }
  return g_dir;
}

// A path beside the program; false when it does not fit.
bool DirPath(char *out, size_t size, const char *name) {
  int n = snprintf(out, size, "%s%s", Dir(), name);
  return n >= 0 && (size_t)n < size;
}

void SetPending(const char *code) {
  // Codes are kept to 7 characters; "original" is the one longer word.
  size_t n = strcmp(code, "original") ? strnlen(code, 7) : 8;
  memcpy(g_pending, code, n);
  g_pending[n] = 0;
  g_has_pending = true;
}

bool TextBoxOpen() { return g_snes && (QovRam8(kQovTextBits) & 0x20); }

// The image offset of a file's ROM image: a 512-byte copier header is
// dropped.
uint64_t HeaderSkip(uint64_t size) { return size % 32768 == kCopierHeader ? kCopierHeader : 0; }

// The language of a candidate file. Recognising needs only the file's size
// and the header's title and code bytes, so only those are read.
const char *FileLanguage(const char *path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  const char *code = nullptr;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && (uint64_t)st.st_size <= kMaxRomFile) {
    uint64_t skip = HeaderSkip((uint64_t)st.st_size);
    uint64_t image = (uint64_t)st.st_size - skip;
    if (image >= 0x10000) {
      static uint8_t head[0x10000];
      memset(head + 0xFFC0, 0, 0x40);
      ssize_t r = pread(fd, head + 0xFFC0, 0x14, (off_t)(skip + 0xFFC0));
      if (r == 0x14) code = QovTextRomLanguage(head, sizeof head);
    }
  }
  close(fd);
  return code;
}

void ConsiderInto(RomTable &t, const char *path) {
  if (!path || !*path || strlen(path) > 1023) return;
  const char *code = FileLanguage(path);
  if (!code || t.n >= kMaxLangs) return;
  for (int i = 0; i < t.n; i++)
    if (!strcmp(t.e[i].code, code)) return;  // the first ROM of a language wins
  LanguageRom &e = t.e[t.n++];
  snprintf(e.code, sizeof e.code, "%s", code);
  snprintf(e.path, sizeof e.path, "%s", path);
  e.pack = nullptr;
}

bool IsRomName(const char *name) {
  const char *dot = strrchr(name, '.');
  return dot && (!strcasecmp(dot, ".sfc") || !strcasecmp(dot, ".smc"));
}

// Joins a folder and a name; false when the path would need more than 1023
// characters (such a file is not considered).
bool Join(char *out, const char *dir, const char *name) {
  int n = snprintf(out, 1024, "%s/%s", dir, name);
  return n >= 0 && n < 1024;
}

void ScanDirInto(RomTable &t, const char *dir) {
  DIR *d = opendir(dir);
  if (!d) return;
  char path[1024];
  while (struct dirent *ent = readdir(d)) {
    if (ent->d_name[0] == '.') continue;
    if (!Join(path, dir, ent->d_name)) continue;
    if (IsRomName(ent->d_name)) {
      ConsiderInto(t, path);
      continue;
    }
    DIR *sub = opendir(path);
    if (!sub) continue;
    char inner[1024];
    while (struct dirent *e2 = readdir(sub)) {
      if (e2->d_name[0] == '.' || !IsRomName(e2->d_name)) continue;
      if (Join(inner, path, e2->d_name)) ConsiderInto(t, inner);
    }
    closedir(sub);
  }
  closedir(d);
}

void ScanLanguages() {
  g_scanned = true;
  char buf[1024];
  for (const char *res : kResources) {
    buf[0] = 0;
    if (snes_mod_runtime_feature_resource_path_c(kPackage, kFeature, res, buf, sizeof buf)) ConsiderInto(g_langs, buf);
  }
  if (DirPath(buf, sizeof buf, "languages")) ScanDirInto(g_langs, buf);
  const char *extra = getenv("QOV_LANG_ROMS");
  if (extra && *extra) ScanDirInto(g_langs, extra);
  for (int i = 0; i < g_langs.n; i++)
    fprintf(stderr, "[i18n] language available: %s (%s)\n", g_langs.e[i].code, g_langs.e[i].path);
}

void EnsureScanned() {
  if (!g_scanned) ScanLanguages();
}

int FoundInLanguagesDir(const char *code, char *out, unsigned size) {
  time_t now = time(nullptr);
  if (!g_found_scanned || now - g_found_last > 2) {
    g_found = RomTable();
    char dir[1024];
    if (DirPath(dir, sizeof dir, "languages")) ScanDirInto(g_found, dir);
    g_found_scanned = true;
    g_found_last = now;
  }
  for (int i = 0; i < g_found.n; i++) {
    if (strcmp(g_found.e[i].code, code)) continue;
    size_t len = strlen(g_found.e[i].path);
    if (!out || len + 1 > size) return 0;
    memcpy(out, g_found.e[i].path, len + 1);
    return 1;
  }
  return 0;
}

int ResolveEs(char *out, unsigned size) { return FoundInLanguagesDir("es", out, size); }
int ResolveFr(char *out, unsigned size) { return FoundInLanguagesDir("fr", out, size); }
int ResolveDe(char *out, unsigned size) { return FoundInLanguagesDir("de", out, size); }

void ActivateFromMods(void) {
  char code[16] = {};
  if (!snes_mod_runtime_feature_option_value_c(kPackage, kFeature, "code", code, sizeof code) || !code[0]) return;
  if (g_has_pending || g_active) return;
  const char *env = getenv("QOV_LANG");
  if ((env && *env) || QovRandomizerActive()) return;
  SetPending(code);
}

// Writes language.txt through a temporary file in the same folder, renamed
// over the old one, so that a failed write never leaves it cut short.
int WriteLanguageFile(const char *code) {
  char path[1024], tmp[1024];
  if (!DirPath(path, sizeof path, "language.txt") || !DirPath(tmp, sizeof tmp, "language.txt.XXXXXX")) return 0;
  int fd = mkstemp(tmp);
  if (fd < 0) return 0;
  char line[32];
  int n = snprintf(line, sizeof line, "%s\n", code);
  bool ok = n > 0 && (size_t)n < sizeof line;
  for (int done = 0; ok && done < n;) {
    ssize_t w = write(fd, line + done, (size_t)(n - done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) ok = false;
    else done += (int)w;
  }
  // A file created by mkstemp is private; language.txt is an ordinary file.
  if (ok) fchmod(fd, 0644);
  if (close(fd) != 0) ok = false;
  if (ok && rename(tmp, path) != 0) ok = false;
  if (!ok) unlink(tmp);
  return ok ? 1 : 0;
}

// The first word (at most 15 characters) of language.txt, or "".
void ReadLanguageFile(char out[16]) {
  out[0] = 0;
  char path[1024];
  if (!DirPath(path, sizeof path, "language.txt")) return;
  // Only the first word counts, so only the head of the file is read, whatever
  // its size; anything but a regular file is passed over.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  uint8_t data[4096];
  ssize_t size = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    do size = pread(fd, data, sizeof data, 0);
    while (size < 0 && errno == EINTR);
  }
  close(fd);
  ssize_t i = 0, n = 0;
  while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) i++;
  while (i < size && n < 15 && data[i] > ' ') out[n++] = (char)data[i++];
  out[n] = 0;
}

// Compares 16 bytes at two places of the BG3 font in video memory with the
// expected image and, when both agree, writes the replacement over it.
void SwapFontIn(Ppu *ppu, const uint8_t *expected, const uint8_t *replacement) {
  uint32_t base = (uint32_t)(ppu->bgnba[1] & 0x0F) * 0x1000;
  if (base > 0x7000) return;
  auto byte_at = [&](uint32_t off) -> uint8_t {
    uint16_t w = ppu->vram[base + off / 2];
    return (uint8_t)(off & 1 ? w >> 8 : w);
  };
  for (uint32_t at : {0x410u, 0x1400u})
    for (uint32_t k = 0; k < 16; k++)
      if (byte_at(at + k) != expected[at + k]) return;
  for (uint32_t w = 0; w < kQovFontSize / 2; w++) {
    ppu->vram[base + w] = (uint16_t)(replacement[2 * w] | replacement[2 * w + 1] << 8);
    PpuMarkVram(ppu, base + w);
  }
}

void SwapFont(const uint8_t *expected, const uint8_t *replacement) {
  if (g_ppu) SwapFontIn(g_ppu, expected, replacement);
  if (g_snes && g_snes->ppu && g_snes->ppu != g_ppu) SwapFontIn(g_snes->ppu, expected, replacement);
}

void Undo(Cart *cart) {
  LanguagePack *p = g_active;
  for (size_t i = p->patches.size(); i-- > 0;) {
    PackPatch &pt = p->patches[i];
    if (!pt.applied) continue;
    memcpy(cart->rom + pt.pos, pt.old.data(), pt.old.size());
    pt.applied = false;
  }
  if (p->own_font) SwapFont(p->eu_font.data(), p->us_font.data());
  for (int i = 0; i < kQovPackMaxPages; i++) cart_set_overlay_bank(cart, i, nullptr);
  g_active = nullptr;
}

// The pack of a discovered language; nullptr when none was found for the code
// (*found false) or when it was found but gives no pack (*found true, after
// the one line that says why).
LanguagePack *PackFor(const char *code, bool *found) {
  LanguageRom *e = nullptr;
  for (int i = 0; i < g_langs.n && !e; i++)
    if (!strcmp(g_langs.e[i].code, code)) e = &g_langs.e[i];
  *found = e != nullptr;
  if (!e) return nullptr;
  if (e->pack) return e->pack;
  uint8_t *file = nullptr;
  size_t size = 0;
  if (!QovReadFileLimited(e->path, 1, kMaxRomFile, &file, &size)) {
    fprintf(stderr, "[i18n] cannot read %s\n", e->path);
    return nullptr;
  }
  uint64_t skip = HeaderSkip(size);
  char structure[1024];
  if (DirPath(structure, sizeof structure, "i18n/structure.txt"))
    e->pack = QovTextBuildPack(g_usa, g_usa_size, file + skip, size - skip, structure);
  else
    fprintf(stderr, "[i18n] cannot build a pack (i18n/structure.txt: path too long)\n");
  free(file);
  return e->pack;
}

void Apply(Cart *cart, LanguagePack *p) {
  for (size_t i = 0; i < p->pages.size() && (int)i < kQovPackMaxPages; i++)
    cart_set_overlay_bank(cart, (int)i, p->pages[i].data());
  for (PackPatch &pt : p->patches) {
    pt.applied = false;
    if ((uint64_t)pt.pos + pt.bytes.size() > cart->romSize) continue;
    pt.old.assign(cart->rom + pt.pos, cart->rom + pt.pos + pt.bytes.size());
    memcpy(cart->rom + pt.pos, pt.bytes.data(), pt.bytes.size());
    pt.applied = true;
  }
  if (p->own_font) SwapFont(p->us_font.data(), p->eu_font.data());
  fprintf(stderr, "[i18n] language %s (%s): dialogue %d/%d, menus %d/%d, sprite text %d, %d banks, %d patches%s\n",
          p->code.c_str(), p->name.c_str(), p->dialogue_translated, p->dialogue_records, p->menu_translated,
          p->menu_total, p->sprite_texts, (int)p->pages.size(), (int)p->patches.size(),
          p->own_font ? ", own font" : "");
  g_active = p;
}

void TestHook() {
  if (g_test_frame == -1) {
    g_test_frame = -2;
    const char *v = getenv("QOV_LANG_TEST");
    int frame = 0;
    char code[9] = {};
    if (v && sscanf(v, "%d:%8s", &frame, code) == 2) {
      g_test_frame = frame < 0 ? -2 : frame;
      memcpy(g_test_code, code, sizeof code);
    }
  }
  if (g_test_frame < 0 || snes_frame_counter < g_test_frame) return;
  fprintf(stderr, "[i18n] test switch to %s at frame %d (text %s)\n", g_test_code, (int)snes_frame_counter,
          TextBoxOpen() ? "active: deferred" : "idle");
  g_test_frame = -2;
  if (!QovRandomizerActive()) SetPending(g_test_code);
}

}  // namespace

const char *QovI18nLanguage(void) { return g_active ? g_active->code.c_str() : "original"; }

int QovI18nAvailable(const char *code) {
  if (!code || !strcmp(code, "original")) return 1;
  EnsureScanned();
  for (int i = 0; i < g_langs.n; i++)
    if (!strcmp(g_langs.e[i].code, code)) return 1;
  return 0;
}

int QovI18nSetLanguage(const char *code) {
  if (QovRandomizerActive()) return 0;
  SetPending(code && *code ? code : "original");
  return 1;
}

void QovI18nInit(void) {
  char cand[16] = {};
  const char *env = getenv("QOV_LANG");
  if (env && *env) {
    snprintf(cand, sizeof cand, "%s", env);
  } else {
    if (snes_mod_runtime_feature_enabled_c(kPackage, kFeature)) return;
    ReadLanguageFile(cand);
  }
  if (cand[0] && !QovRandomizerActive()) SetPending(cand);
}

int QovI18nPersist(const char *code) {
  if (!code || !*code) code = "original";
  int written = WriteLanguageFile(code);
  char root[1024];
  if (snes_mod_runtime_package_root_c(kPackage, nullptr, root, sizeof root)) {
    if (!strcmp(code, "original"))
      snes_mod_runtime_persist_feature_c(kPackage, kFeature, 0, nullptr, nullptr);
    else
      snes_mod_runtime_persist_feature_c(kPackage, kFeature, 1, "code", code);
  }
  return written;
}

const char *QovI18nCycle(void) {
  EnsureScanned();
  const char *cur = g_has_pending ? g_pending : g_active ? g_active->code.c_str() : "original";
  int at = -1;
  for (int i = 0; i < g_langs.n; i++)
    if (!strcmp(g_langs.e[i].code, cur)) at = i;
  int next = at >= 0 ? at + 1 : 0;
  if (next < g_langs.n) {
    const char *code = g_langs.e[next].code;
    if (!QovRandomizerActive()) SetPending(code);
    QovI18nPersist(code);
    return QovLanguageName(code);
  }
  if (!QovRandomizerActive()) SetPending("original");
  QovI18nPersist("original");
  return g_langs.n ? "Original (English)" : "Original (no language ROMs in languages/)";
}

void QovI18nFrame(void) {
  TestHook();
  if (!g_has_pending) return;
  if (!g_snes) {
    g_has_pending = false;
    return;
  }
  if (TextBoxOpen()) return;  // retried every frame until the box closes
  g_has_pending = false;
  Cart *cart = QovCart();
  if (!cart) return;
  if (!g_usa) {
    g_usa = (uint8_t *)malloc(cart->romSize);
    if (!g_usa) return;
    memcpy(g_usa, cart->rom, cart->romSize);
    g_usa_size = cart->romSize;
  }
  if (g_active) Undo(cart);
  if (!strcmp(g_pending, "original")) return;
  EnsureScanned();
  bool found = false;
  LanguagePack *p = PackFor(g_pending, &found);
  if (!p) {
    if (found) return;  // the reason is already printed
    fprintf(stderr, "[i18n] no %s ROM found in %slanguages/ (or QOV_LANG_ROMS)\n", g_pending, Dir());
    return;
  }
  Apply(cart, p);
}

void QovI18nSetKeyboardSource(const bool *(*source)(void)) { g_key_source = source ? source : SdlKeys; }

const bool *QovI18nKeys(void) { return g_key_source(); }

void QovI18nResetForTest(void) {
  Cart *cart = QovCart();
  if (g_active && cart) Undo(cart);
  g_active = nullptr;
  for (RomTable *t : {&g_langs, &g_found})
    for (int i = 0; i < t->n; i++) QovTextFreePack(t->e[i].pack);
  g_langs = RomTable();
  g_found = RomTable();
  g_scanned = g_found_scanned = false;
  g_found_last = 0;
  g_has_pending = false;
  g_pending[0] = 0;
  free(g_usa);
  g_usa = nullptr;
  g_usa_size = 0;
  g_dir_known = false;
  g_test_frame = -1;
  QovFrameHooksResetForTest();
}

__attribute__((constructor(QOV_STARTUP_I18N))) void register_qov_i18n(void) {
  snes_mod_register_activation_plugin("qov.i18n", ActivateFromMods);
  snes_mod_register_resource_resolver(kPackage, kFeature, "rom_es", ResolveEs);
  snes_mod_register_resource_resolver(kPackage, kFeature, "rom_fr", ResolveFr);
  snes_mod_register_resource_resolver(kPackage, kFeature, "rom_de", ResolveDe);
}
