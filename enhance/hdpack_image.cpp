// HD pack sheets: PNG files at scale 1, 2 or 4, held at 4x as ARGB texels,
// and the 8x8 previews of their cells.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <stb_image.h>

#include "enhance/hdpack_internal.h"

namespace hdpack {

bool SafeRelativeName(const char *name) {
  if (!name || !*name || name[0] == '/' || name[0] == '\\') return false;
  if (((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') && name[1] == ':') return false;
  const char *p = name;
  while (*p) {
    const char *e = p;
    while (*e && *e != '/' && *e != '\\') e++;
    if (e - p == 2 && p[0] == '.' && p[1] == '.') return false;
    p = *e ? e + 1 : e;
  }
  return true;
}

bool JoinPath(char *buf, size_t cap, const char *dir, const char *name) {
  int n = snprintf(buf, cap, "%s/%s", dir, name);
  return n >= 0 && (size_t)n < cap;
}

}  // namespace hdpack

namespace {

// Sheets larger than this at 4x are refused before anything is allocated.
constexpr int64_t kMaxSide = 16384;
constexpr int64_t kMaxBytes = 256ll << 20;

// A PNG file is read whole (at most this much) and its chunks are checked
// before the decoder sees it: the signature, every length and CRC, IHDR
// first and IEND last.
constexpr long kMaxFile = 256l << 20;

uint32_t Be32(const unsigned char *p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

uint32_t PngCrc(const unsigned char *p, size_t n) {
  static uint32_t table[256];
  if (!table[1]) {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
  }
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// The declared size when the chunk layout is sound.
bool CheckPng(const std::vector<unsigned char> &d, int64_t *w, int64_t *h) {
  static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (d.size() < 8 || memcmp(d.data(), sig, 8) != 0) return false;
  size_t at = 8;
  bool first = true;
  while (d.size() - at >= 12) {
    const uint32_t len = Be32(&d[at]);
    if (len > d.size() - at - 12) return false;
    const unsigned char *type = &d[at + 4];
    if (PngCrc(type, (size_t)len + 4) != Be32(type + 4 + len)) return false;
    if (first) {
      if (memcmp(type, "IHDR", 4) != 0 || len != 13) return false;
      *w = Be32(type + 4);
      *h = Be32(type + 8);
      first = false;
    }
    if (memcmp(type, "IEND", 4) == 0) return !first;
    at += (size_t)len + 12;
  }
  return false;
}

uint32_t *Decode(FILE *f, int k, int *out_w, int *out_h) {
  if (fseek(f, 0, SEEK_END) != 0) return nullptr;
  const long size = ftell(f);
  if (size < 8 || size > kMaxFile || fseek(f, 0, SEEK_SET) != 0) return nullptr;
  std::vector<unsigned char> data((size_t)size);
  if (fread(data.data(), 1, data.size(), f) != data.size()) return nullptr;
  int64_t dw = 0, dh = 0;
  if (!CheckPng(data, &dw, &dh) || dw <= 0 || dh <= 0) return nullptr;
  const int64_t W = dw * k, H = dh * k;
  if (W > kMaxSide || H > kMaxSide || W * H * 4 > kMaxBytes) return nullptr;
  int w = 0, h = 0, comp = 0;
  unsigned char *rgba = stbi_load_from_memory(data.data(), (int)data.size(), &w, &h, &comp, 4);
  if (!rgba) return nullptr;
  if (w != dw || h != dh) {
    stbi_image_free(rgba);
    return nullptr;
  }
  uint32_t *sheet = (uint32_t *)malloc((size_t)(W * H) * sizeof(uint32_t));
  if (sheet) {
    for (int64_t y = 0; y < H; y++) {
      const unsigned char *src = rgba + (size_t)(y / k) * (size_t)w * 4;
      uint32_t *dst = sheet + (size_t)(y * W);
      for (int64_t x = 0; x < W; x++) {
        const unsigned char *s = src + (x / k) * 4;
        dst[x] = (uint32_t)s[3] << 24 | (uint32_t)s[0] << 16 | (uint32_t)s[1] << 8 | s[2];
      }
    }
    *out_w = (int)W;
    *out_h = (int)H;
  }
  stbi_image_free(rgba);
  return sheet;
}

}  // namespace

uint32_t *DecodeAt4x(const char *dir, const char *name, int scale, int *out_w, int *out_h) {
  char path[1024];
  const bool whole = hdpack::JoinPath(path, sizeof(path), dir, name);
  const int k = scale == 4 ? 1 : scale == 2 ? 2 : 4;
  uint32_t *sheet = nullptr;
  // A name that leaves the pack or a path that does not fit is not opened.
  if (whole && hdpack::SafeRelativeName(name)) {
    if (FILE *f = fopen(path, "rb")) {
      sheet = Decode(f, k, out_w, out_h);
      fclose(f);
    }
  }
  if (!sheet) fprintf(stderr, "[hdpack] cannot read %s%s\n", path, whole ? "" : "...");
  return sheet;
}

void HdPack_Preview(const uint32_t *sheet, int stride, int x, int y, uint32_t out[64]) {
  for (int py = 0; py < 8; py++) {
    for (int px = 0; px < 8; px++) {
      uint32_t n = 0, r = 0, g = 0, b = 0;
      for (int j = 0; j < 4; j++) {
        const uint32_t *row = sheet + (size_t)(y + 4 * py + j) * (size_t)stride + x + 4 * px;
        for (int i = 0; i < 4; i++) {
          uint32_t t = row[i];
          if (!(t >> 31)) continue;
          n++;
          r += (t >> 16) & 0xFF;
          g += (t >> 8) & 0xFF;
          b += t & 0xFF;
        }
      }
      out[py * 8 + px] = n < 8 ? 0 : 0xFF000000u | (r / n) << 16 | (g / n) << 8 | (b / n);
    }
  }
}
