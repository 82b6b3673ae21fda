/*
 * Builds a 32768-entry table of packed sRGB colours for one television kind and recolours 32-bit
 * frames by lookup. Each entry passes through a gamma curve, a matrix from the kind's primaries to
 * sRGB, a black lift and the sRGB encoding. Setup must succeed before mapping alters a pixel;
 * until then frames are copied through. The table and the active flag are shared by the whole
 * process.
 */
#include "machine/color_lut.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Allocated by the first build and reused by later ones. Turning mapping off leaves it in place,
// so snes_color_lut_entry can still return the last built colours.
uint32_t *g_lut = nullptr;
// Set to 1 only after the whole table is filled, so snes_color_lut_map may use g_lut without a
// null check.
int g_active = 0;

struct Chroma {
  double x, y;
};

// `white` scales the linear level before the matrix; `black` is the floor the result is lifted to
// afterwards.
struct KindParams {
  double gamma, black, white;
  Chroma red, green;
};

constexpr Chroma kBlue = {0.155, 0.07};
constexpr Chroma kD65 = {0.3127, 0.329};
// Indexed by SnesColorLutKind, so the rows must keep the order of that enum.
constexpr KindParams kKinds[4] = {
    {1.0, 0.0, 1.0, {0.64, 0.33}, {0.30, 0.60}},  // raw: never built
    {2.4, 0.004, 0.92, {0.63, 0.34}, {0.31, 0.595}},
    {2.5, 0.012, 0.9, {0.63, 0.34}, {0.31, 0.595}},
    {2.35, 0.002, 0.95, {0.625, 0.34}, {0.28, 0.595}},
};

struct Space {
  Chroma r, g, b, white;
};
constexpr Space kSrgb = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.329}};

typedef double Mat3[3][3];

// Divides the adjugate by the determinant, so the primaries must not lie on one line. `out` must
// not be `m`, which is still read while `out` is written.
void inverse(const Mat3 m, Mat3 out) {
  double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  double k = 1.0 / det;
  out[0][0] = c00 * k;
  out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * k;
  out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k;
  out[1][0] = c01 * k;
  out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k;
  out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * k;
  out[2][0] = c02 * k;
  out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * k;
  out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k;
}

// RGB -> XYZ: columns are the primaries' XYZ (Y = 1), scaled so that
// (1, 1, 1) lands on the white point with Y = 1.
void rgb_to_xyz(const Space &s, Mat3 out) {
  const Chroma p[3] = {s.r, s.g, s.b};
  Mat3 m;
  for (int i = 0; i < 3; i++) {
    m[0][i] = p[i].x / p[i].y;
    m[1][i] = 1.0;
    m[2][i] = (1.0 - p[i].x - p[i].y) / p[i].y;
  }
  // The white point as XYZ with Y = 1; D65 gives about (0.9505, 1, 1.0891). Solving m * scale = w
  // yields the weight of each primary.
  double w[3] = {s.white.x / s.white.y, 1.0, (1.0 - s.white.x - s.white.y) / s.white.y};
  Mat3 inv;
  inverse(m, inv);
  double scale[3];
  for (int i = 0; i < 3; i++) scale[i] = inv[i][0] * w[0] + inv[i][1] * w[1] + inv[i][2] * w[2];
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) out[r][c] = m[r][c] * scale[c];
}

void multiply(const Mat3 a, const Mat3 b, Mat3 out) {
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
}

double encode_srgb(double x) {
  double v = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055;
  if (v < 0) v = 0;
  if (v > 1) v = 1;
  return v;
}

bool build(int kind) {
  if (!g_lut) {
    g_lut = new (std::nothrow) uint32_t[32768];
    if (!g_lut) {
      g_active = 0;
      return false;
    }
  }
  const KindParams &k = kKinds[kind];
  Space src = {k.red, k.green, kBlue, kD65};
  Mat3 toXyz, srgbToXyz, xyzToSrgb, conv;
  rgb_to_xyz(src, toXyz);
  rgb_to_xyz(kSrgb, srgbToXyz);
  inverse(srgbToXyz, xyzToSrgb);
  // The right-hand matrix applies first: source RGB to XYZ, then XYZ to sRGB. Both sides use the
  // same white point, so equal inputs stay neutral grey.
  multiply(xyzToSrgb, toXyz, conv);
  double level[32];
  // Full intensity lands on `white`, not 1: for the CRT row, level 31 gives 0.92 and level 16
  // about 0.188.
  for (int v = 0; v < 32; v++) level[v] = std::fmin(1.0, std::pow(v / 31.0, k.gamma) * k.white);
  for (int i = 0; i < 32768; i++) {
    double in[3] = {level[i & 31], level[(i >> 5) & 31], level[(i >> 10) & 31]};
    uint32_t packed = 0;
    for (int c = 0; c < 3; c++) {
      double v = conv[c][0] * in[0] + conv[c][1] * in[1] + conv[c][2] * in[2];
      // A negative result is a colour outside sRGB and goes to the black floor. Other values are
      // squeezed into black..1, so 0 becomes `black` and 1 stays 1.
      if (v < 0)
        v = k.black;
      else if (v > 1)
        v = 1;
      else
        v = v * (1.0 - k.black) + k.black;
      // Adding 0.5 rounds to nearest. Red is shifted in first and ends in bits 16-23, and the top
      // byte stays 0 for the pixel's alpha.
      packed = packed << 8 | (uint32_t)(encode_srgb(v) * 255.0 + 0.5);
    }
    g_lut[i] = packed;
  }
  g_active = 1;
  return true;
}

}  // namespace

int snes_color_lut_kind_from_name(const char *name, int *kind) {
  static const char *const kNames[4] = {"raw", "crt", "composite", "trinitron"};
  if (!name || !kind) return 0;
  for (int i = 0; i < 4; i++)
    if (std::strcmp(name, kNames[i]) == 0) {
      *kind = i;
      return 1;
    }
  return 0;
}

const char *snes_color_lut_kind_name(int kind) {
  switch (kind) {
    case kSnesColorLutCrt: return "CRT";
    case kSnesColorLutComposite: return "Composite";
    case kSnesColorLutTrinitron: return "Trinitron";
    default: return "Raw";
  }
}

int snes_color_lut_setup_kind(int kind) {
  // Cleared first, so an invalid kind or a failed build leaves mapping off.
  g_active = 0;
  if (kind == kSnesColorLutRaw) return 0;
  if (kind < kSnesColorLutCrt || kind > kSnesColorLutTrinitron) return -1;
  return build(kind) ? 1 : -1;
}

int snes_color_lut_setup() {
  const char *v = std::getenv("ZORVANE_SCREEN");
  if (!v || !*v || std::strcmp(v, "raw") == 0) {
    g_active = 0;
    return 0;
  }
  int kind;
  if (!snes_color_lut_kind_from_name(v, &kind)) return 0;
  return snes_color_lut_setup_kind(kind) == 1 ? 1 : 0;
}

int snes_color_lut_active() { return g_active; }

void snes_color_lut_map(const uint32_t *src, uint32_t *dst, size_t count) {
  if (!g_active) {
    if (src != dst) std::memmove(dst, src, count * sizeof(uint32_t));
    return;
  }
  for (size_t i = 0; i < count; i++) {
    uint32_t p = src[i];
    // Keeps the top five bits of each channel and reverses their order, since the table has red
    // lowest: 0xFFFF0000 gives index 31, 0xFF00FF00 gives 992.
    uint32_t idx = ((p >> 19) & 31) | ((p >> 11) & 31) << 5 | ((p >> 3) & 31) << 10;
    dst[i] = (p & 0xFF000000u) | g_lut[idx];
  }
}

uint32_t snes_color_lut_entry(uint16_t color15) { return g_lut ? g_lut[color15 & 0x7FFF] : 0; }
