// HD post-effects. The frame is downsampled by 2 (or 4 from 1024 columns
// on) into float images; the tilt-shift copy and the glow are box-blurred
// there and packed to 8 bits; the full-size pass then samples them
// bilinearly and grades every pixel in fixed point.
#include "enhance/hdfx.h"

#include <pthread.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

HdFxParams g_params;
bool g_init;
// A null gate lets bands 1 to 7 start threads; otherwise it is asked per band, and a false answer
// keeps that band on the caller.
HdFxThreadGate g_gate;

// Size keeps the old samples when the dimensions are unchanged, so whoever fills a reused image
// must write every sample.
struct HdFxImage {
  int width = 0, height = 0;
  std::vector<float> px;  // r, g, b per pixel
  void Size(int w, int h) {
    if (w == width && h == height) return;
    width = w;
    height = h;
    px.assign((size_t)w * h * 3, 0.0f);
  }
};

// These buffers persist between frames to avoid reallocating, and all calls share them, so two
// HdFx_Apply calls must not overlap.
HdFxImage base, dof, glow, em;
std::vector<uint32_t> pdof, pglow;
// Per-column tables for the row pass: left sample column, weight of its right neighbour (0 to
// 255), and squared distance from the centre column.
std::vector<int16_t> cx0;
std::vector<uint8_t> cax;
std::vector<int32_t> vcol;
int cw = -1;
// Strengths in 1/256 steps, so 256 means 1.0.
int g_bloom256, g_sat256, g_con256;
int64_t g_vig;
const HdFxParams *g_p;

void Init() {
  if (g_init) return;
  g_init = true;
  HdFx_Defaults(&g_params);
}

// Rows [0, n) in 8 bands: bands 1-7 on threads, band 0 on the caller.
template <typename Fn>
void RunBands(int n, Fn fn) {
  struct Band {
    Fn *fn;
    int first, end;
    static void *Run(void *p) {
      Band *b = (Band *)p;
      (*b->fn)(b->first, b->end);
      return nullptr;
    }
  };
  Band bands[8];
  pthread_t threads[8];
  bool started[8] = {};
  // Neighbouring bands share a bound, so rows are neither skipped nor done twice: n = 540 gives
  // 0-67, 67-135 and so on up to 540. With n below 8 some bands are empty.
  for (int b = 0; b < 8; b++) bands[b] = {&fn, n * b / 8, n * (b + 1) / 8};
  for (int b = 1; b < 8; b++) {
    // If the gate refuses or the thread can't be created, the band runs right here, so the work is
    // complete either way.
    if ((!g_gate || g_gate(b)) && pthread_create(&threads[b], nullptr, Band::Run, &bands[b]) == 0)
      started[b] = true;
    else
      Band::Run(&bands[b]);
  }
  Band::Run(&bands[0]);
  // The threads point into bands and fn on this stack frame, so they must be joined before
  // returning.
  for (int b = 1; b < 8; b++)
    if (started[b]) pthread_join(threads[b], nullptr);
}

void DownsampleRows(HdFxImage *t, const uint32_t *src, int pitch, int f, int first, int end) {
  // Brings a full-white block to 1.0: with f = 4 the sum is 16 * 255 = 4080.
  const float scale = 1.0f / (255.0f * (float)(f * f));
  for (int Y = first; Y < end; Y++) {
    float *out = t->px.data() + (size_t)Y * t->width * 3;
    for (int X = 0; X < t->width; X++) {
      uint32_t r = 0, g = 0, b = 0;
      for (int j = 0; j < f; j++) {
        // The pitch counts pixels, not bytes.
        const uint32_t *s = src + (size_t)(Y * f + j) * (size_t)pitch + (size_t)X * f;
        for (int i = 0; i < f; i++) {
          r += (s[i] >> 16) & 0xFF;
          g += (s[i] >> 8) & 0xFF;
          b += s[i] & 0xFF;
        }
      }
      out[3 * X] = (float)r * scale;
      out[3 * X + 1] = (float)g * scale;
      out[3 * X + 2] = (float)b * scale;
    }
  }
}

void Downsample(HdFxImage *t, const uint32_t *src, int width, int height, int pitch, int f) {
  // The division drops leftover columns and rows that don't fill a whole f by f block.
  t->Size(width / f, height / f);
  RunBands(t->height, [&](int first, int end) { DownsampleRows(t, src, pitch, f, first, end); });
}

// One box pass of radius r along a line of n samples spaced `step` floats.
void BoxLine(float *p, int n, size_t step, int r, std::vector<float> &tmp) {
  // The line is overwritten in place, so the window must read from a copy.
  tmp.resize((size_t)n);
  for (int i = 0; i < n; i++) tmp[(size_t)i] = p[(size_t)i * step];
  double sum = 0;
  int lo = 0, hi = -1;  // the window [lo, hi] within the line
  for (int i = 0; i < n; i++) {
    // The window is cut off at the ends and the sum divided by the samples really in it, so edges
    // don't darken. With r = 3, sample 0 averages 4 values and sample 3 averages 7. The running
    // sum makes the cost independent of r.
    int want_hi = i + r < n - 1 ? i + r : n - 1, want_lo = i - r > 0 ? i - r : 0;
    while (hi < want_hi) sum += tmp[(size_t)++hi];
    while (lo < want_lo) sum -= tmp[(size_t)lo++];
    p[(size_t)i * step] = (float)(sum / (hi - lo + 1));
  }
}

void BoxBlur(HdFxImage *im, int r) {
  std::vector<float> tmp;
  const int w = im->width, h = im->height;
  float *px = im->px.data();
  for (int y = 0; y < h; y++)
    for (int c = 0; c < 3; c++) BoxLine(px + (size_t)y * w * 3 + c, w, 3, r, tmp);
  for (int x = 0; x < w; x++)
    for (int c = 0; c < 3; c++) BoxLine(px + (size_t)x * 3 + c, h, (size_t)w * 3, r, tmp);
}

void ToPacked(const HdFxImage &im, std::vector<uint32_t> *out) {
  const size_t n = (size_t)im.width * im.height;
  // The vector never shrinks, so it can be longer than the image; readers index by the image
  // width.
  if (out->size() < n) out->resize(n);
  auto q = [](float v) {
    int i = (int)(v * 255.0f);
    return (uint32_t)(i < 0 ? 0 : i > 255 ? 255 : i);
  };
  for (size_t i = 0; i < n; i++)
    (*out)[i] = q(im.px[3 * i]) << 16 | q(im.px[3 * i + 1]) << 8 | q(im.px[3 * i + 2]);
}

// dof and glow are null when their effect is off. They hold dw by dh pixels without padding.
struct HdFxRowJob {
  uint32_t *pixels;
  int width, height, pitch, f;
  const uint32_t *dof, *glow;
  int dw, dh;
};

inline int Ch(uint32_t p, int s) { return (int)((p >> s) & 0xFF); }

void RunRows(const HdFxRowJob &j, int first, int end) {
  const HdFxParams &P = *g_p;
  for (int y = first; y < end; y++) {
    // Maps pixel centres: with f = 2, row 3 lands at 1.25, giving y0 = 1 and wy = 64.
    float fy = (float)((y + 0.5) / j.f - 0.5);
    int y0 = fy < 0 ? 0 : (int)fy;
    // Keeps row y0 + 1 inside the image. At dh = 270, row 539 maps to 269.25; y0 becomes 268 and
    // wy clamps to 256, which picks row 269 alone.
    if (y0 >= j.dh - 1) y0 = j.dh - 2;
    int wy = (int)((fy - (float)y0) * 256.0f);
    wy = wy < 0 ? 0 : wy > 256 ? 256 : wy;
    int t = 0;
    if (P.tiltshift > 0) {
      // d is the distance outside the sharp band. The blur grows with its square: with width 0.18,
      // d = 0.16 gives q = 0.5 and a quarter of the strength. The full-strength test comes first,
      // so the division never sees a zero or negative divisor.
      float d = std::fabs((float)y / (float)j.height - P.focus_center) - P.focus_width;
      float s = 0;
      if (d <= 0) s = 0;
      else if (d >= 0.5f - P.focus_width) s = P.tiltshift;
      else {
        float q = d / (0.5f - P.focus_width);
        s = P.tiltshift * q * q;
      }
      t = (int)(s * 256.0f);
    }
    const double dyf = y - j.height * 0.5;
    const int64_t dy2 = (int64_t)(dyf * dyf);
    uint32_t *row = j.pixels + (size_t)y * (size_t)j.pitch;
    const size_t r0 = (size_t)y0 * (size_t)j.dw, r1 = r0 + (size_t)j.dw;
    for (int x = 0; x < j.width; x++) {
      const uint32_t p = row[x];
      int c[3] = {Ch(p, 16), Ch(p, 8), Ch(p, 0)};
      const int x0 = cx0[(size_t)x];
      const uint32_t wx = cax[(size_t)x];
      auto sample = [&](const uint32_t *img, int ch) {
        const int s = 16 - 8 * ch;
        uint32_t h0 = ((img[r0 + x0] >> s & 0xFF) * (256 - wx) + (img[r0 + x0 + 1] >> s & 0xFF) * wx) >> 8;
        uint32_t h1 = ((img[r1 + x0] >> s & 0xFF) * (256 - wx) + (img[r1 + x0 + 1] >> s & 0xFF) * wx) >> 8;
        return (int)((h0 * (uint32_t)(256 - wy) + h1 * (uint32_t)wy) >> 8);
      };
      if (t != 0 && j.dof)
        for (int k = 0; k < 3; k++) c[k] += ((sample(j.dof, k) - c[k]) * t) >> 8;
      if (j.glow)
        for (int k = 0; k < 3; k++) c[k] += (g_bloom256 * sample(j.glow, k)) >> 8;
      // The luma weights add up to 256, so greys pass unchanged. Channels may be outside 0 to 255
      // here; they are clamped once, after the last step.
      if (g_sat256 != 256) {
        const int L = (54 * c[0] + 183 * c[1] + 19 * c[2]) >> 8;
        for (int k = 0; k < 3; k++) c[k] = L + ((g_sat256 * (c[k] - L)) >> 8);
      }
      if (g_con256 != 256)
        for (int k = 0; k < 3; k++) c[k] = ((g_con256 * (c[k] - 128)) >> 8) + 128;
      if (g_vig != 0) {
        // v is the brightness kept, in 1/65536 steps. At vignette 0.5 a corner keeps about 0.4; at
        // 1 it would go negative, hence the clamp.
        int64_t v = 65536 - ((g_vig * ((int64_t)vcol[(size_t)x] + dy2)) >> 16);
        if (v < 0) v = 0;
        for (int k = 0; k < 3; k++) c[k] = (int)((v * c[k]) >> 16);
      }
      for (int &k : c) k = k < 0 ? 0 : k > 255 ? 255 : k;
      // The top byte of the pixel is written as 0.
      row[x] = (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | (uint32_t)c[2];
    }
  }
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v < hi ? v : hi); }

}  // namespace

void HdFx_Defaults(HdFxParams *p) {
  // Values follow the declaration order of HdFxParams. They leave HdFx_Active false.
  if (p) *p = {0.0f, 0.55f, 0.18f, 0.0f, 0.75f, 0.0f, 1.0f, 1.0f};
}

// Returns the live settings; writing through the pointer bypasses the ranges in HdFx_Set.
HdFxParams *HdFx_Params(void) {
  Init();
  return &g_params;
}

// Out-of-range values are clamped and still return 1: contrast 5 is stored as 2. Null, non-finite
// or unknown input returns 0 and changes nothing.
int HdFx_Set(HdFxParams *p, const char *name, float v) {
  if (!p || !name || !std::isfinite(v)) return 0;
  struct Field {
    const char *name;
    float HdFxParams::*field;
    float lo, hi;
  };
  static const Field fields[] = {
      {"tiltshift", &HdFxParams::tiltshift, 0, 1},   {"focus_center", &HdFxParams::focus_center, 0, 1},
      {"focus_width", &HdFxParams::focus_width, 0, 1}, {"bloom", &HdFxParams::bloom, 0, 2},
      {"bloom_threshold", &HdFxParams::bloom_threshold, 0, 1}, {"vignette", &HdFxParams::vignette, 0, 1},
      {"contrast", &HdFxParams::contrast, 0.5f, 2},  {"saturation", &HdFxParams::saturation, 0, 2},
  };
  for (const Field &f : fields) {
    if (strcmp(f.name, name) == 0) {
      p->*f.field = Clamp(v, f.lo, f.hi);
      return 1;
    }
  }
  return 0;
}

bool HdFx_Active(void) {
  Init();
  const HdFxParams &p = g_params;
  return p.tiltshift > 0 || p.bloom > 0 || p.vignette > 0 || p.contrast != 1 || p.saturation != 1;
}

void HdFx_SetThreadGate(HdFxThreadGate gate) { g_gate = gate; }

// Grades the pixels in place. Frames under 16 in either dimension are left alone. The emissive
// image may be null, is used only with bloom, and must have the frame's width and height.
void HdFx_Apply(uint32_t *pixels, int width, int height, int pitch, const uint32_t *emissive, int emissive_pitch) {
  Init();
  if (!pixels || !HdFx_Active() || width < 16 || height < 16) return;
  const HdFxParams &P = g_params;
  const int f = width >= 1024 ? 4 : 2;
  // Must precede the row pass, which overwrites the pixels.
  Downsample(&base, pixels, width, height, pitch, f);
  const int dw = base.width, dh = base.height;
  if (P.tiltshift > 0) {
    dof.Size(dw, dh);
    // Blurs a copy, because the bloom below still needs the sharp base.
    dof.px = base.px;
    BoxBlur(&dof, 3);
    BoxBlur(&dof, 3);
    ToPacked(dof, &pdof);
  }
  if (P.bloom > 0) {
    glow.Size(dw, dh);
    // The 0.001 keeps the divisor above zero at a threshold of 1.
    const float thr = P.bloom_threshold, div = 1.0f - thr + 0.001f;
    for (size_t i = 0; i < (size_t)dw * dh; i++) {
      const float r = base.px[3 * i], g = base.px[3 * i + 1], b = base.px[3 * i + 2];
      const float L = 0.7152f * g + 0.2126f * r + 0.0722f * b;
      const float k = L > thr ? (L - thr) / div : 0.0f;
      for (int c = 0; c < 3; c++) glow.px[3 * i + c] = L > thr ? base.px[3 * i + c] * k : 0.0f;
    }
    // Added after the threshold, so even dark emissive pixels glow.
    if (emissive) {
      Downsample(&em, emissive, width, height, emissive_pitch, f);
      for (size_t i = 0; i < glow.px.size(); i++) glow.px[i] += em.px[i];
    }
    BoxBlur(&glow, 4);
    BoxBlur(&glow, 4);
    ToPacked(glow, &pglow);
  }
  if (cw != width) {
    cw = width;
    cx0.assign((size_t)width, 0);
    cax.assign((size_t)width, 0);
    vcol.assign((size_t)width, 0);
  }
  for (int x = 0; x < width; x++) {
    float fx = (float)((x + 0.5) / f - 0.5);
    int x0 = fx < 0 ? 0 : (int)fx;
    if (x0 >= dw - 1) x0 = dw - 2;
    // Scaled by 255 rather than 256 so the weight fits a byte.
    int a = (int)((fx - (float)x0) * 255.0f);
    cx0[(size_t)x] = (int16_t)x0;
    cax[(size_t)x] = (uint8_t)(a < 0 ? 0 : a > 255 ? 255 : a);
    const double dx = x - width * 0.5;
    vcol[(size_t)x] = (int32_t)(dx * dx);
  }
  g_bloom256 = (int)(P.bloom * 256.0f);
  // Rounded so that 1.0 gives exactly 256, which the row pass skips.
  g_sat256 = (int)(P.saturation * 256.0f + 0.5f);
  g_con256 = (int)(P.contrast * 256.0f + 0.5f);
  const double hh = height * 0.5, hw = width * 0.5;
  // Needs 32 fraction bits: at 1920 by 1080 and vignette 1 this is about 4248, while 16 bits would
  // truncate it to 0.
  g_vig = (int64_t)(1.2 * P.vignette / (hh * hh + hw * hw) * 65536.0 * 65536.0);
  g_p = &g_params;
  const HdFxRowJob job = {pixels, width, height, pitch, f, P.tiltshift > 0 ? pdof.data() : nullptr,
                          P.bloom > 0 ? pglow.data() : nullptr, dw, dh};
  // The tables, strengths and g_p must be set by now, since the bands read them concurrently; each
  // band writes just its own rows.
  RunBands(height, [&](int first, int end) { RunRows(job, first, end); });
}
