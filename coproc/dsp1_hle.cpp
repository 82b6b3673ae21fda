// DSP-1 built-in command set: the data-port protocol (input words, output
// words, busy countdowns, the access ring) and the command maths in fixed
// point. A command it does not know stops it until reset.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "coproc/dsp1.h"

namespace {

// Runs the built-in command set as a state machine fed one byte at a time. A byte written in the
// idle state picks a command, the next bytes fill its input words, and the last one computes all
// outputs at once; reads then hand these out low byte first. Busy counts hold back the ready bit
// rqm, so the host sees a delay although the maths is already done. Command $02 leaves a
// projection in the chip state that $06 and $0A need, so it must come first.
int32_t mul15(int32_t a, int32_t b) { return (int32_t)(((int64_t)a * b) >> 15); }

// The range is symmetric: -$8000 becomes -$7FFF, so a saturated result can be negated without
// overflow.
int16_t sat16(int64_t v) { return (int16_t)(v > 0x7FFF ? 0x7FFF : v < -0x7FFF ? -0x7FFF : v); }

// v × 2^shift (rounded toward minus infinity), saturated to ±$7FFF.
int16_t scale_sat(int64_t v, int shift) {
  if (shift >= 0) {
    // A left shift of 16 takes any nonzero value past 16 bits, so the sign alone decides. Below
    // 2^46, a shift of 15 stays within 2^61 and cannot overflow the 64-bit product.
    if (shift >= 16 || v > (INT64_C(1) << 46) || v < -(INT64_C(1) << 46)) return v > 0 ? 0x7FFF : v < 0 ? -0x7FFF : 0;
    return sat16(v * (INT64_C(1) << shift));
  }
  // From 63 places on, the floored result is -1 or 0 whatever the magnitude, and a shift count of
  // 64 would be undefined.
  if (shift < -62) return sat16(v < 0 ? -1 : 0);
  return sat16(v >> -shift);
}

// A value m × 2^e with m normalised (bits 15 and 14 differ; 15 shifts at
// most for small values).
struct Norm {
  int16_t m;
  int e;
};

// Large values lose low bits by flooring: 100000 becomes 25000 with e = 2. Small ones move up: 1
// becomes $4000 with e = -14, and -1 becomes -$8000 with e = -15. Zero cannot be normalised; the
// limit of 15 shifts ends the loop with m = 0.
Norm normalise(int64_t v) {
  int e = 0;
  while (v > 0x7FFF || v < -0x8000) {
    v >>= 1;
    e++;
  }
  int shifts = 0;
  while (shifts < 15 && ((v >= 0 && v < 0x4000) || (v < 0 && v >= -0x4000))) {
    v <<= 1;
    shifts++;
  }
  return {(int16_t)v, e - shifts};
}

// sin(i · π/128) × 32768 clamped to -$8000..$7FFF, on the 256-step grid of
// the first half turn (i = 0..255), plus the quarter turn beyond it.
struct SinGrid {
  // 256 steps plus a quarter turn of 64, so the cosine of step i is read as v[i + 64] with no wrap
  // of the index.
  int16_t v[320];
  SinGrid() {
    for (int i = 0; i < 320; i++) {
      double s = std::sin(i * 256.0 * M_PI / 32768.0) * 32768.0;
      long r = std::lround(s);
      v[i] = (int16_t)(r > 0x7FFF ? 0x7FFF : r < -0x8000 ? -0x8000 : r);
    }
  }
};
const SinGrid &grid() {
  static const SinGrid g;
  return g;
}

struct Shape {
  int8_t inputs, outputs;
};

// Decides which commands exist, with counts in 16-bit words. A command added here also needs a
// case in dsp1_hle_execute_state, and dsp1_hle_latency returns 0 for one it does not list.
bool shape_of(uint8_t command, Shape *s) {
  switch (command) {
    case 0x00:
    case 0x20: *s = {2, 1}; return true;
    case 0x02: *s = {7, 4}; return true;
    case 0x04: *s = {2, 2}; return true;
    case 0x06: *s = {3, 3}; return true;
    case 0x08: *s = {3, 2}; return true;
    case 0x0A: *s = {1, 4}; return true;
    case 0x0C: *s = {3, 2}; return true;
    case 0x10: *s = {2, 2}; return true;
    case 0x18: *s = {4, 1}; return true;
    case 0x28: *s = {3, 1}; return true;
    case 0x80: *s = {0, 0}; return true;
    default: return false;
  }
}

uint32_t isqrt64(uint64_t v) {
  // A double has 53 bits of mantissa, so the root of a large v may be slightly off; the two loops
  // below settle it to the exact floor.
  uint64_t r = (uint64_t)std::sqrt((double)v);
  while (r * r > v) r--;
  while ((r + 1) * (r + 1) <= v) r++;
  return (uint32_t)r;
}

bool distance(int16_t x, int16_t y, int16_t z, int16_t *out) {
  int64_t s = (int64_t)x * x + (int64_t)y * y + (int64_t)z * z;
  if (!s) {
    *out = 0;
    return true;
  }
  // Normalise in pairs of bits, so the root's shift is whole, until bit 29
  // or 28 is the top one: up for small sums (28 shifts at most), down for
  // sums of 2^30 and more (up to 3 x 2^30). The mantissa, 16 bits of the
  // sum from bit 15 up, then lies in $2000-$7FFF for every sum.
  int e = 0;
  while (s >= (INT64_C(1) << 30)) {
    s >>= 2;
    e -= 2;
  }
  while (e < 28 && s < (INT64_C(1) << 28)) {
    s <<= 2;
    e += 2;
  }
  uint16_t f = (uint16_t)(s >> 15);
  // The top bits pick a segment, 16 to 63 here, and the low nine bits interpolate between the
  // roots at its two ends.
  uint32_t idx = f >> 9;
  uint32_t r0 = isqrt64(((uint64_t)idx * 0x3FFF0005u) >> 6);
  uint32_t r1 = isqrt64(((uint64_t)(idx + 1) * 0x3FFF0005u) >> 6);
  int64_t diff = (int64_t)r1 - r0;
  int64_t r = r0 + ((diff * (f & 0x1FF)) >> 9);
  if (f & 0x200) r -= diff;
  // e is even, so the root moves by half of it. A sum of 25 was raised by 24 bits, so its root
  // comes down by 12.
  r = e >= 0 ? r >> (e / 2) : r << (-e / 2);
  *out = sat16(r);
  return true;
}

bool parameter(Dsp1Projection *p, const int16_t *in, int16_t *out) {
  int16_t fx = in[0], fy = in[1], fz = in[2], lfe = in[3], les = in[4], aas = in[5], azs = in[6];
  // Cleared before the range check and set as the last step, so after a refused angle $06 and $0A
  // fail instead of using stale values.
  p->valid = 0;
  // With $8000 as half a turn, $3800 is 78.75 degrees. The limit keeps cosAzs well above zero, as
  // its reciprocal is taken further down.
  if (azs < -0x3800 || azs > 0x3800) return false;
  p->sinAas = dsp1_sin(aas);
  p->cosAas = dsp1_cos(aas);
  p->sinAzs = dsp1_sin(azs);
  p->cosAzs = dsp1_cos(azs);
  p->nx = (int16_t)mul15(p->sinAzs, -p->sinAas);
  p->ny = (int16_t)mul15(p->cosAas, p->sinAzs);
  p->nz = (int16_t)mul15(p->cosAzs, 0x7FFF);
  // The products are floored one by one. Folding them into (lfe - les) × n would change the low
  // bit of some results.
  p->centreX = (int16_t)(fx + mul15(lfe, p->nx) - mul15(les, p->nx));
  p->centreY = (int16_t)(fy + mul15(lfe, p->ny) - mul15(les, p->ny));
  p->centreZ = (int16_t)(fz + mul15(lfe, p->nz) - mul15(les, p->nz));
  p->les = les;
  Norm l = normalise(les), cz = normalise(p->centreZ);
  p->lesMant = l.m;
  p->lesExp = (int16_t)l.e;
  p->centreZMant = cz.m;
  p->centreZExp = (int16_t)cz.e;
  p->cosAzsLes = (int16_t)mul15(p->cosAzs, les);
  dsp1_inverse(p->cosAzs, 0, &p->invCosAzsMant, &p->invCosAzsExp);
  // Vva = -Les · tan(Azs): the normalised Les times -sin, times 1/cos.
  int64_t t = (int64_t)l.m * -(int32_t)p->sinAzs;             // × 2^(l.e - 15)
  int64_t v = (t >> 15) * p->invCosAzsMant;                     // × 2^(l.e + invExp - 15)
  out[0] = 0;
  // With les = 256 and azs = $2000 (45 degrees), t >> 15 is -11585, 1/cos is 23172 with exponent
  // 1, and the shift of -20 floors the result to -257.
  out[1] = scale_sat(v, l.e + p->invCosAzsExp - 15);
  out[2] = p->centreX;
  out[3] = p->centreY;
  p->valid = 1;
  return true;
}

// 1/v as m × 2^e through the chip's inverse.
Norm reciprocal(int64_t v) {
  Norm n = normalise(v);
  int16_t im, ie;
  dsp1_inverse(n.m, 0, &im, &ie);
  // dsp1_inverse has fractions of 2^15 at both ends, hence the 30. The exponent of v is negated
  // because it belongs to the divisor.
  return {im, ie - 30 - n.e};
}

bool project(const Dsp1Projection *p, const int16_t *in, int16_t *out) {
  if (!p->valid) return false;
  int64_t dx = (int64_t)in[0] - p->centreX, dy = (int64_t)in[1] - p->centreY, dz = (int64_t)in[2] - p->centreZ;
  // Depth: Les less half the offset along the view normal (units 2^-15).
  int64_t dot = dx * p->nx + dy * p->ny + dz * p->nz;
  int64_t depth = ((int64_t)p->les << 15) - dot / 2;
  Norm inv = reciprocal(depth);                              // 1/depth in units 2^15
  int64_t tm = ((int64_t)p->lesMant * inv.m) >> 15;          // t = Les / depth
  // One 15 makes up for the shift in tm, the other for depth being in units of 2^-15. At the
  // projection centre with les = 256, tm is 16383 and te is -14, so out[2] comes to 255.
  int te = p->lesExp + inv.e + 15 + 15;
  int32_t ux = mul15(p->cosAas, 0x7FFF), uy = mul15(p->sinAas, 0x7FFF);
  int32_t vx = mul15(p->cosAzs, -p->sinAas), vy = mul15(p->cosAzs, p->cosAas), vz = mul15(-p->sinAzs, 0x7FFF);
  int64_t h = dx * ux + dy * uy;            // units 2^-15
  int64_t vv = dx * vx + dy * vy + dz * vz;
  Norm hn = normalise(h), vn = normalise(vv);
  out[0] = scale_sat(tm * hn.m, te + hn.e - 15);
  out[1] = scale_sat(tm * vn.m, te + vn.e - 15);
  out[2] = scale_sat(tm, te + 8);
  return true;
}

bool raster(const Dsp1Projection *p, int16_t line, int16_t *out) {
  if (!p->valid) return false;
  int64_t denom = mul15(p->sinAzs, line) + mul15(p->cosAzs, p->les);
  // A denominator of 0 makes the inverse return its largest value, and u then saturates unless les
  // is 0 too.
  Norm d = normalise(denom);
  int16_t im, ie;
  dsp1_inverse(d.m, 7, &im, &ie);
  // 1/denom = im × 2^(ie - 23 - d.e); u = 256 · Les / denom in 8.8.
  int16_t u = scale_sat((int64_t)p->les * im, ie - 15 - d.e);
  int16_t v = scale_sat((int64_t)u * p->invCosAzsMant, p->invCosAzsExp - 15);
  out[0] = (int16_t)mul15(u, p->cosAas);
  out[1] = (int16_t)mul15(v, -p->sinAas);
  out[2] = (int16_t)mul15(u, p->sinAas);
  out[3] = (int16_t)mul15(v, p->cosAas);
  return true;
}

}  // namespace

// Normalises the mantissa to $4000-$7FFF, divides out a first guess and sharpens it with one
// Newton step. $6000 with exponent 0 (0.75) gives a guess of 21845 and ends as 21848 with exponent
// 1, about 1.3335. Zero has no reciprocal and returns a fixed pair.
void dsp1_inverse(int16_t coefficient, int16_t exponent, int16_t *iCoefficient, int16_t *iExponent) {
  if (coefficient == 0) {
    *iCoefficient = 0x7FFF;
    *iExponent = 0x002F;
    return;
  }
  bool negative = coefficient < 0;
  int32_t mag = negative ? -(int32_t)coefficient : coefficient;
  int e = exponent;
  bool shifted = false;
  if (mag > 0x7FFF) {
    mag >>= 1;
    e++;
    shifted = true;
  }
  while (mag < 0x4000) {
    mag <<= 1;
    e--;
  }
  int32_t o;
  if (mag == 0x4000) {
    // The mantissa is exactly one half here. A positive result of 1.0 does not fit, so it becomes
    // $7FFF; the negative one is exact as -$4000 with the exponent one higher.
    if (!negative) {
      o = 0x7FFF;
    } else {
      o = -0x4000;
      e--;
    }
  } else {
    int32_t l = mag & ~(shifted ? 0x3F : 0x7F);
    o = (0x20000000 + l / 2) / l;
    if (o > 0x7FFF) o = 0x7FFF;
    // o stands for half the reciprocal, which gives the step its form 2 × (o - m × o × o). The
    // guess ignored the low mantissa bits; this step uses them all.
    o = 2 * (o - mul15(mul15(mag, o), o));
    if (o > 0x7FFF) o = 0x7FFF;
    if (negative) o = -o;
  }
  *iCoefficient = (int16_t)o;
  *iExponent = (int16_t)(1 - e);
}

int16_t dsp1_sin(int16_t a) {
  // -$8000 negated in 16 bits is itself, so without this exit the sign recursion below would not
  // end.
  if (a == (int16_t)0x8000) return 0;
  if (a < 0) return (int16_t)-dsp1_sin((int16_t)-a);
  const SinGrid &g = grid();
  int i = (a & 0xFF00) >> 8;
  int32_t s = g.v[i], c = g.v[i + 64];
  // 102944 / 32768 is pi, so d is the low byte of the angle in radians, in units of 2^-15. The
  // result follows the tangent from the grid point: angle $80 gives s = 0, d = 402 and a sine of
  // 401.
  int32_t d = ((a & 0xFF) * 102944) >> 15;
  int32_t r = s + ((c * d) >> 15);
  return (int16_t)(r > 0x7FFF ? 0x7FFF : r);
}

int16_t dsp1_cos(int16_t a) {
  if (a == (int16_t)0x8000) return (int16_t)0x8000;
  if (a < 0) a = (int16_t)-a;
  const SinGrid &g = grid();
  int i = (a & 0xFF00) >> 8;
  int32_t s = g.v[i], c = g.v[i + 64];
  int32_t d = ((a & 0xFF) * 102944) >> 15;
  int32_t r = c - ((s * d) >> 15);
  return (int16_t)(r < -0x7FFF ? -0x7FFF : r);
}

bool dsp1_hle_command_shape(uint8_t command, int *inputs, int *outputs) {
  Shape s;
  if (!shape_of(command, &s)) return false;
  if (inputs) *inputs = s.inputs;
  if (outputs) *outputs = s.outputs;
  return true;
}

void dsp1_hle_state_reset(Dsp1Projection *p) {
  if (p) memset(p, 0, sizeof *p);
}

bool dsp1_hle_execute_state(Dsp1Projection *p, uint8_t command, const int16_t *in, int inputCount, int16_t *out,
                            int outputCapacity, int *outputCount) {
  Shape s;
  // The input count must match exactly, while the output buffer may be larger. outputCount is
  // written before the maths, so it is set even when $02, $06 or $0A then fails.
  if (!shape_of(command, &s) || inputCount != s.inputs || outputCapacity < s.outputs || (s.inputs && !in) ||
      (s.outputs && !out))
    return false;
  if (outputCount) *outputCount = s.outputs;
  switch (command) {
    case 0x00: out[0] = (int16_t)mul15(in[0], in[1]); return true;
    case 0x20: out[0] = (int16_t)(mul15(in[0], in[1]) | 1); return true;
    case 0x04:
      out[0] = (int16_t)mul15(in[1], dsp1_sin(in[0]));
      out[1] = (int16_t)mul15(in[1], dsp1_cos(in[0]));
      return true;
    case 0x08: {
      // The doubled sum goes out low word first: 3, 4, 0 gives 50 and 0.
      int32_t r = (int32_t)(((int64_t)in[0] * in[0] + (int64_t)in[1] * in[1] + (int64_t)in[2] * in[2]) * 2);
      out[0] = (int16_t)(uint16_t)r;
      out[1] = (int16_t)(uint16_t)((uint32_t)r >> 16);
      return true;
    }
    case 0x0C: {
      int16_t sn = dsp1_sin(in[0]), cs = dsp1_cos(in[0]);
      out[0] = (int16_t)(mul15(in[1], cs) + mul15(sn, in[2]));
      out[1] = (int16_t)(mul15(cs, in[2]) - mul15(sn, in[1]));
      return true;
    }
    case 0x10: dsp1_inverse(in[0], in[1], &out[0], &out[1]); return true;
    case 0x18: {
      int64_t r = (int64_t)in[0] * in[0] + (int64_t)in[1] * in[1] + (int64_t)in[2] * in[2] - (int64_t)in[3] * in[3];
      out[0] = (int16_t)(r >> 15);
      return true;
    }
    case 0x28: return distance(in[0], in[1], in[2], &out[0]);
    case 0x02: {
      Dsp1Projection scratch;
      return parameter(p ? p : &scratch, in, out);
    }
    case 0x06: return p && project(p, in, out);
    case 0x0A: return p && raster(p, in[0], out);
    case 0x80: return true;
    default: return false;
  }
}

bool dsp1_hle_execute(uint8_t command, const int16_t *inputs, int inputCount, int16_t *outputs, int outputCapacity,
                      int *outputCount) {
  // With no projection passed, $06 and $0A fail here; $02 still returns its outputs from a scratch
  // copy.
  return dsp1_hle_execute_state(nullptr, command, inputs, inputCount, outputs, outputCapacity, outputCount);
}

uint32_t dsp1_hle_latency(uint8_t command, const uint16_t *in, const uint16_t *last) {
  switch (command) {
    case 0x00:
    case 0x20:
    case 0x04:
    case 0x0C: return 4;
    case 0x08:
    case 0x18: return 6;
    case 0x0A: return 130;
    case 0x10: return 40;
    case 0x28: return 65;
    case 0x80: return 2;
    case 0x02:
      switch (in[0]) {
        case 0x0880: return 529;
        case 0x0800: return 483;
        case 0x0EE0: return in[5] == 0x8000 ? 505 : in[5] == 0x00C0 ? 517 : 521;
        default: return 503;
      }
    case 0x06: {
      // The delay depends on the view set by the last $02: with last[0] = $0800, a y of $0B00
      // costs 336 cycles and $0B10 costs 334.
      uint16_t x = in[0], y = in[1], fx = last[0], aas = last[5];
      if (fx == 0x0800) return y < 0x0B10 ? 336 : 334;
      if (fx != 0x0EE0) return 338;
      if (x <= 0x0430) return aas == 0x00C0 ? 327 : aas == 0x8000 ? 339 : 334;
      if (x == 0x0E60) return aas == 0x00C0 ? ((y & 0x80) ? 351 : 353) : aas == 0x8000 ? 353 : 356;
      if (x == 0x0EE0) {
        if (aas == 0x00C0) return (y == 0x0BD0 || y == 0x0B10) ? 346 : y == 0x0A50 ? 342 : 344;
        if (aas == 0x8000) return 321;
        return y == 0x0BD0 ? 298 : 338;
      }
      return 338;
    }
    default: return 0;
  }
}

// ---- the data port ----

void dsp1_hle_reset(Dsp1 *c) {
  // Also leaves the failed state and invalidates the projection, so $02 has to be sent again. The
  // access ring lies outside this block and survives.
  memset(&c->h, 0, sizeof c->h);
  c->h.state = kDsp1Idle;
  c->r.drc = 1;
  c->r.drs = 0;
  c->r.rqm = 1;
}

static void log_access(Dsp1 *c, uint8_t byte, bool write, uint8_t state, uint8_t inByte, uint8_t outByte) {
  // ringCount is not wrapped, so it gives the slot by modulo and still tells how many slots are
  // filled.
  Dsp1RingEntry &e = c->ring[c->ringCount % kDsp1RingSize];
  e.master = c->lastClock;
  e.byte = byte;
  e.write = write ? 1 : 0;
  e.sr = (uint8_t)(dsp1_status(c) >> 8);
  e.state = state;
  e.command = c->h.command;
  e.inputByte = inByte;
  e.outputByte = outByte;
  c->ringCount++;
  c->h.accessClock = c->lastClock;
  c->h.accessSeen = 1;
}

// A second access at the same master clock is credited six busy cycles: 40 becomes 34, and 6 or
// less ends the wait. This must run before log_access, which overwrites the stored clock.
static void access_latency(Dsp1 *c) {
  Dsp1Hle &h = c->h;
  if (h.accessSeen && h.accessClock == c->lastClock && h.busy) {
    if (h.busy > 6) {
      h.busy -= 6;
    } else {
      h.busy = 0;
      c->r.rqm = 1;
    }
  }
}

static void hle_fail(Dsp1 *c, uint8_t command) {
  Dsp1Hle &h = c->h;
  h.state = kDsp1Failed;
  h.failedCommand = command;
  h.busy = 0;
  c->r.drc = 1;
  c->r.drs = 0;
  c->r.rqm = 0;
  // Prints oldest first: with 40 accesses logged, entries 8 to 39.
  uint64_t n = c->ringCount < (uint64_t)kDsp1RingSize ? c->ringCount : (uint64_t)kDsp1RingSize;
  for (uint64_t i = c->ringCount - n; i < c->ringCount; i++) {
    const Dsp1RingEntry &e = c->ring[i % kDsp1RingSize];
    fprintf(stderr, "[dsp1-host] master=%llu %c=%02x sr=%02x phase=%u command=%02x input_byte=%u output_byte=%u\n",
            (unsigned long long)e.master, e.write ? 'W' : 'R', e.byte, e.sr, e.state, e.command, e.inputByte,
            e.outputByte);
  }
  fprintf(stderr, "[dsp1] HLE stopped on unsupported or invalid command %02x; provide DSP-1 firmware to continue\n",
          command);
}

// Computes the current command; false when the back end failed.
static bool run_command(Dsp1 *c) {
  Dsp1Hle &h = c->h;
  if (h.command == 0x02) memcpy(h.lastParams, h.input, sizeof h.lastParams);
  int16_t in[7], out[4] = {0, 0, 0, 0};
  for (int i = 0; i < 7; i++) in[i] = (int16_t)h.input[i];
  int n = 0;
  if (!dsp1_hle_execute_state(&h.proj, h.command, in, h.inputsExpected, out, 4, &n)) {
    hle_fail(c, h.command);
    return false;
  }
  for (int i = 0; i < 4; i++) h.output[i] = (uint16_t)out[i];
  h.outputsPending = (uint8_t)n;
  if (n) {
    h.state = kDsp1Output;
    c->r.drc = 0;
    h.outputByte = 0;
  } else {
    h.state = kDsp1Idle;
    h.inputByte = 0;
    c->r.drc = 1;
  }
  c->r.drs = 0;
  // Callers that want a delay must set busy and drop rqm after this call, or the ready bit would
  // be raised over them.
  c->r.rqm = 1;
  return true;
}

static void end_command(Dsp1 *c) {
  Dsp1Hle &h = c->h;
  h.state = kDsp1Idle;
  c->r.drc = 1;
  c->r.drs = 0;
  h.inputByte = h.outputByte = 0;
  h.inputsExpected = h.outputsPending = 0;
  h.hostWroteDuringOutput = 0;
  h.busy = 3;
  c->r.rqm = 0;
}

void dsp1_hle_data_write(Dsp1 *c, uint8_t byte) {
  Dsp1Hle &h = c->h;
  access_latency(c);
  log_access(c, byte, true, h.state, h.inputByte, h.outputByte);
  switch (h.state) {
    case kDsp1Idle: {
      c->commandCount[byte]++;
      Shape s;
      h.command = byte;
      if (!shape_of(byte, &s)) {
        hle_fail(c, byte);
        return;
      }
      memset(h.input, 0, sizeof h.input);
      memset(h.output, 0, sizeof h.output);
      h.inputByte = h.outputByte = 0;
      h.hostWroteDuringOutput = 0;
      h.inputsExpected = (uint8_t)s.inputs;
      h.outputsPending = (uint8_t)s.outputs;
      if (s.inputs) {
        h.state = kDsp1Input;
        c->r.drc = 0;
        c->r.drs = 0;
      } else if (!run_command(c)) {
        return;
      }
      h.busy = 2;
      c->r.rqm = 0;
      return;
    }
    case kDsp1Input: {
      // Words arrive low byte first: $34 then $12 stores $1234. No delay is set until the second
      // byte is in.
      int word = h.inputByte >> 1;
      if (h.inputByte & 1) h.input[word] = (uint16_t)((h.input[word] & 0x00FF) | byte << 8);
      else h.input[word] = (uint16_t)((h.input[word] & 0xFF00) | byte);
      h.inputByte++;
      c->r.drs = h.inputByte & 1;
      if (h.inputByte & 1) return;
      if (h.inputByte < 2 * h.inputsExpected) {
        h.busy = 2;
        c->r.rqm = 0;
        return;
      }
      if (!run_command(c)) return;
      // The outputs are already computed; the latency only keeps the host from reading them yet.
      h.busy = dsp1_hle_latency(h.command, h.input, h.lastParams);
      c->r.rqm = 0;
      return;
    }
    case kDsp1Output:
      // A write steps through the output as a read does, and the flag also ends a repeating $0A
      // after the current line.
      h.hostWroteDuringOutput = 1;
      h.outputByte++;
      c->r.drs = h.outputByte & 1;
      if (h.outputByte & 1) return;
      if (h.outputByte >= 2 * h.outputsPending) {
        end_command(c);
      } else {
        h.busy = 2;
        c->r.rqm = 0;
      }
      return;
    default: return;  // failed: logged and ignored
  }
}

uint8_t dsp1_hle_data_read(Dsp1 *c) {
  Dsp1Hle &h = c->h;
  access_latency(c);
  // Taken now so that the log shows the state the read met, not the one it leaves.
  uint8_t state = h.state, inByte = h.inputByte, outByte = h.outputByte;
  uint8_t v = 0;
  // While rqm is low a read returns 0 and does not advance.
  if (h.state == kDsp1Output && c->r.rqm) {
    uint16_t w = h.output[h.outputByte >> 1];
    v = (h.outputByte & 1) ? (uint8_t)(w >> 8) : (uint8_t)w;
    h.outputByte++;
    c->r.drs = h.outputByte & 1;
    if (!(h.outputByte & 1)) {
      if (h.outputByte < 2 * h.outputsPending) {
        h.busy = 2;
        c->r.rqm = 0;
      } else if (h.command == 0x0A && !h.hostWroteDuringOutput) {
        // The raster command goes on with the next line until the host
        // writes during the output.
        h.input[0]++;
        // Starts the output again at byte 0 with new words. The repeat waits 121 cycles instead of
        // the 130 of a fresh command.
        if (run_command(c)) {
          h.busy = 121;
          c->r.rqm = 0;
        }
      } else {
        end_command(c);
      }
    }
  }
  log_access(c, v, false, state, inByte, outByte);
  return v;
}
