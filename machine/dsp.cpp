// S-DSP model, stepped once per output sample.
//
// Per sample, voices 0-7 in order: pitch (with modulation by the previous
// voice), BRR block decode when the pitch counter passes a block, Gaussian
// interpolation (or noise), envelope, volume. Then main volume, echo read,
// 8-tap FIR, echo write-back with feedback, echo volume, noise LFSR, ring.
// Key-on/off are looked at only every other sample, as on the chip.
#include "machine/dsp.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>

#include "machine/audio_trace.h"
#include "machine/dsp_shadow.h"

static_assert(sizeof(DspVoice) == 86, "voice block");
static_assert(offsetof(DspVoice, decode_buffer) == 6 && offsetof(DspVoice, srcn) == 44 &&
                  offsetof(DspVoice, rate_periods) == 56 && offsetof(DspVoice, envelope) == 76 &&
                  offsetof(DspVoice, voice_out) == 80 && offsetof(DspVoice, echo_enable) == 84,
              "voice layout");
static_assert(offsetof(DspState, voices) == 128 && offsetof(DspState, dir_page) == 816 &&
                  offsetof(DspState, noise_sample) == 824 && offsetof(DspState, echo_writes) == 830 &&
                  offsetof(DspState, echo_address) == 834 && offsetof(DspState, fir_index) == 842 &&
                  offsetof(DspState, fir_coefficients) == 843 && offsetof(DspState, fir_left) == 852 &&
                  offsetof(DspState, ring) == 884 && offsetof(DspState, ring_write) == 33652 &&
                  offsetof(DspState, ring_read) == 33656,
              "dsp layout");
static_assert(sizeof(DspState) == kDspSaveBlockSize, "dsp save block");

// The chip's Gaussian interpolation table.
const int16_t gaussValues[512] = {
    0x000, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000,
    0x001, 0x001, 0x001, 0x001, 0x001, 0x001, 0x001, 0x001, 0x001, 0x001, 0x001, 0x002, 0x002, 0x002, 0x002, 0x002,
    0x002, 0x002, 0x003, 0x003, 0x003, 0x003, 0x003, 0x004, 0x004, 0x004, 0x004, 0x004, 0x005, 0x005, 0x005, 0x005,
    0x006, 0x006, 0x006, 0x006, 0x007, 0x007, 0x007, 0x008, 0x008, 0x008, 0x009, 0x009, 0x009, 0x00A, 0x00A, 0x00A,
    0x00B, 0x00B, 0x00B, 0x00C, 0x00C, 0x00D, 0x00D, 0x00E, 0x00E, 0x00F, 0x00F, 0x00F, 0x010, 0x010, 0x011, 0x011,
    0x012, 0x013, 0x013, 0x014, 0x014, 0x015, 0x015, 0x016, 0x017, 0x017, 0x018, 0x018, 0x019, 0x01A, 0x01B, 0x01B,
    0x01C, 0x01D, 0x01D, 0x01E, 0x01F, 0x020, 0x020, 0x021, 0x022, 0x023, 0x024, 0x024, 0x025, 0x026, 0x027, 0x028,
    0x029, 0x02A, 0x02B, 0x02C, 0x02D, 0x02E, 0x02F, 0x030, 0x031, 0x032, 0x033, 0x034, 0x035, 0x036, 0x037, 0x038,
    0x03A, 0x03B, 0x03C, 0x03D, 0x03E, 0x040, 0x041, 0x042, 0x043, 0x045, 0x046, 0x047, 0x049, 0x04A, 0x04C, 0x04D,
    0x04E, 0x050, 0x051, 0x053, 0x054, 0x056, 0x057, 0x059, 0x05A, 0x05C, 0x05E, 0x05F, 0x061, 0x063, 0x064, 0x066,
    0x068, 0x06A, 0x06B, 0x06D, 0x06F, 0x071, 0x073, 0x075, 0x076, 0x078, 0x07A, 0x07C, 0x07E, 0x080, 0x082, 0x084,
    0x086, 0x089, 0x08B, 0x08D, 0x08F, 0x091, 0x093, 0x096, 0x098, 0x09A, 0x09C, 0x09F, 0x0A1, 0x0A3, 0x0A6, 0x0A8,
    0x0AB, 0x0AD, 0x0AF, 0x0B2, 0x0B4, 0x0B7, 0x0BA, 0x0BC, 0x0BF, 0x0C1, 0x0C4, 0x0C7, 0x0C9, 0x0CC, 0x0CF, 0x0D2,
    0x0D4, 0x0D7, 0x0DA, 0x0DD, 0x0E0, 0x0E3, 0x0E6, 0x0E9, 0x0EC, 0x0EF, 0x0F2, 0x0F5, 0x0F8, 0x0FB, 0x0FE, 0x101,
    0x104, 0x107, 0x10B, 0x10E, 0x111, 0x114, 0x118, 0x11B, 0x11E, 0x122, 0x125, 0x129, 0x12C, 0x130, 0x133, 0x137,
    0x13A, 0x13E, 0x141, 0x145, 0x148, 0x14C, 0x150, 0x153, 0x157, 0x15B, 0x15F, 0x162, 0x166, 0x16A, 0x16E, 0x172,
    0x176, 0x17A, 0x17D, 0x181, 0x185, 0x189, 0x18D, 0x191, 0x195, 0x19A, 0x19E, 0x1A2, 0x1A6, 0x1AA, 0x1AE, 0x1B2,
    0x1B7, 0x1BB, 0x1BF, 0x1C3, 0x1C8, 0x1CC, 0x1D0, 0x1D5, 0x1D9, 0x1DD, 0x1E2, 0x1E6, 0x1EB, 0x1EF, 0x1F3, 0x1F8,
    0x1FC, 0x201, 0x205, 0x20A, 0x20F, 0x213, 0x218, 0x21C, 0x221, 0x226, 0x22A, 0x22F, 0x233, 0x238, 0x23D, 0x241,
    0x246, 0x24B, 0x250, 0x254, 0x259, 0x25E, 0x263, 0x267, 0x26C, 0x271, 0x276, 0x27B, 0x280, 0x284, 0x289, 0x28E,
    0x293, 0x298, 0x29D, 0x2A2, 0x2A6, 0x2AB, 0x2B0, 0x2B5, 0x2BA, 0x2BF, 0x2C4, 0x2C9, 0x2CE, 0x2D3, 0x2D8, 0x2DC,
    0x2E1, 0x2E6, 0x2EB, 0x2F0, 0x2F5, 0x2FA, 0x2FF, 0x304, 0x309, 0x30E, 0x313, 0x318, 0x31D, 0x322, 0x326, 0x32B,
    0x330, 0x335, 0x33A, 0x33F, 0x344, 0x349, 0x34E, 0x353, 0x357, 0x35C, 0x361, 0x366, 0x36B, 0x370, 0x374, 0x379,
    0x37E, 0x383, 0x388, 0x38C, 0x391, 0x396, 0x39B, 0x39F, 0x3A4, 0x3A9, 0x3AD, 0x3B2, 0x3B7, 0x3BB, 0x3C0, 0x3C5,
    0x3C9, 0x3CE, 0x3D2, 0x3D7, 0x3DC, 0x3E0, 0x3E5, 0x3E9, 0x3ED, 0x3F2, 0x3F6, 0x3FB, 0x3FF, 0x403, 0x408, 0x40C,
    0x410, 0x415, 0x419, 0x41D, 0x421, 0x425, 0x42A, 0x42E, 0x432, 0x436, 0x43A, 0x43E, 0x442, 0x446, 0x44A, 0x44E,
    0x452, 0x455, 0x459, 0x45D, 0x461, 0x465, 0x468, 0x46C, 0x470, 0x473, 0x477, 0x47A, 0x47E, 0x481, 0x485, 0x488,
    0x48C, 0x48F, 0x492, 0x496, 0x499, 0x49C, 0x49F, 0x4A2, 0x4A6, 0x4A9, 0x4AC, 0x4AF, 0x4B2, 0x4B5, 0x4B7, 0x4BA,
    0x4BD, 0x4C0, 0x4C3, 0x4C5, 0x4C8, 0x4CB, 0x4CD, 0x4D0, 0x4D2, 0x4D5, 0x4D7, 0x4D9, 0x4DC, 0x4DE, 0x4E0, 0x4E3,
    0x4E5, 0x4E7, 0x4E9, 0x4EB, 0x4ED, 0x4EF, 0x4F1, 0x4F3, 0x4F5, 0x4F6, 0x4F8, 0x4FA, 0x4FB, 0x4FD, 0x4FF, 0x500,
    0x502, 0x503, 0x504, 0x506, 0x507, 0x508, 0x50A, 0x50B, 0x50C, 0x50D, 0x50E, 0x50F, 0x510, 0x511, 0x511, 0x512,
    0x513, 0x514, 0x514, 0x515, 0x516, 0x516, 0x517, 0x517, 0x517, 0x518, 0x518, 0x518, 0x518, 0x518, 0x519, 0x519,
};

// Samples between envelope / noise steps; index 0 never steps.
const uint16_t rateValues[32] = {0,   2048, 1536, 1280, 1024, 768, 640, 512, 384, 320, 256,
                                 192, 160,  128,  96,   80,   64,  48,  40,  32,  24,  20,
                                 16,  12,   10,   8,    6,    5,   4,   3,   2,   1};

// The optional floating-point re-mix exists only when its switch is on;
// otherwise the pointer stays null and the hardware mix is the output.
Dsp *dsp_init(uint8_t *aram) {
  Dsp *dsp = (Dsp *)calloc(1, sizeof(Dsp));
  if (!dsp) return nullptr;
  dsp->aram = aram;
  // Marks of an ARAM no machine tracks; the APU points this at its own.
  static uint8_t s_untracked_marks[0x10000 / kStatePageSize];
  dsp->aram_dirty = s_untracked_marks;
  dsp->shadow = dsp_shadow_create();
  return dsp;
}

void dsp_free(Dsp *dsp) {
  if (!dsp) return;
  dsp_shadow_free(dsp->shadow);
  free(dsp);
}

static inline int clamp16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

static void clear_voice(DspVoice *v) {
  uint8_t pads[7] = {v->pad0, v->pad1, v->pad2, v->pad3, v->pad4, v->pad5, v->pad6};
  memset(v, 0, sizeof(*v));
  v->pad0 = pads[0], v->pad1 = pads[1], v->pad2 = pads[2], v->pad3 = pads[3];
  v->pad4 = pads[4], v->pad5 = pads[5], v->pad6 = pads[6];
}

// Sets the fields the model derives from register reg holding val. The
// register write, reset and a state load all go through here, so a field
// never says something other than its register does. Key-on, key-off and
// ENDX are events, not levels: only a write acts on them.
static void derive_register(DspState *s, uint8_t reg, uint8_t val) {
  int x = reg >> 4;
  DspVoice *v = &s->voices[x & 7];
  switch (reg & 15) {
    case 0x0: v->volume_left = (int8_t)val; break;
    case 0x1: v->volume_right = (int8_t)val; break;
    case 0x2: v->pitch = (uint16_t)((v->pitch & 0x3F00) | val); break;
    case 0x3: v->pitch = (uint16_t)((v->pitch & 0x00FF) | ((val & 0x3F) << 8)); break;
    case 0x4: v->srcn = val; break;
    case 0x5:
      v->rate_periods[0] = rateValues[(val & 15) * 2 + 1];
      v->rate_periods[1] = rateValues[((val >> 4) & 7) * 2 + 16];
      v->use_gain = !(val & 0x80);
      break;
    case 0x6:
      v->rate_periods[2] = rateValues[val & 31];
      v->sustain_level = (uint16_t)(((val >> 5) + 1) * 256);
      break;
    case 0x7:
      v->direct_gain = !(val & 0x80);
      if (val & 0x80) {
        v->gain_mode = (val >> 5) & 3;
        v->rate_periods[3] = rateValues[val & 31];
      } else {
        v->gain_value = (uint16_t)(val * 16);
      }
      break;
    case 0xF: s->fir_coefficients[x] = (int8_t)val; break;
    case 0xC:
      switch (reg) {
        case 0x0C: s->master_volume_left = (int8_t)val; break;
        case 0x1C: s->master_volume_right = (int8_t)val; break;
        case 0x2C: s->echo_volume_left = (int8_t)val; break;
        case 0x3C: s->echo_volume_right = (int8_t)val; break;
        case 0x6C:
          s->soft_reset = val >> 7;
          s->mute = (val >> 6) & 1;
          s->echo_writes = !(val & 0x20);
          s->noise_period = rateValues[val & 31];
          break;
      }
      break;
    case 0xD:
      switch (reg) {
        case 0x0D: s->echo_feedback = (int8_t)val; break;
        case 0x2D:
          for (int i = 0; i < 8; i++) s->voices[i].pitch_mod = (val >> i) & 1;
          break;
        case 0x3D:
          for (int i = 0; i < 8; i++) s->voices[i].use_noise = (val >> i) & 1;
          break;
        case 0x4D:
          for (int i = 0; i < 8; i++) s->voices[i].echo_enable = (val >> i) & 1;
          break;
        case 0x5D: s->dir_page = (uint16_t)(val << 8); break;
        case 0x6D: s->echo_address = (uint16_t)(val << 8); break;
        case 0x7D: s->echo_delay = (val & 15) ? (uint16_t)((val & 15) * 512) : 1; break;
      }
      break;
    default: break;
  }
}

static void derive_all_registers(DspState *s) {
  for (int r = 0; r < 128; r++) derive_register(s, (uint8_t)r, s->regs[r]);
}

// Power-on: every register reads 0 except FLG, which holds soft reset, mute
// and echo writes off ($E0) until the sound driver clears it, and ENDX ($FF).
void dsp_reset(Dsp *dsp) {
  DspState *s = &dsp->s;
  memset(s->regs, 0, sizeof(s->regs));
  s->regs[0x6C] = 0xE0;
  s->regs[0x7C] = 0xFF;
  for (auto &v : s->voices) clear_voice(&v);
  s->even_sample = 0;
  s->noise_sample = (int16_t)0xC000;
  s->noise_counter = 0;
  s->echo_remain = 1;
  s->echo_index = 0;
  s->fir_index = 0;
  memset(s->fir_left, 0, sizeof(s->fir_left));
  memset(s->fir_right, 0, sizeof(s->fir_right));
  memset(s->ring, 0, sizeof(s->ring));
  state_page_sync_forget(&dsp->ring_sync);
  s->ring_write = s->ring_read = 0;
  derive_all_registers(s);
}

uint8_t dsp_read(Dsp *dsp, uint8_t reg) { return dsp->s.regs[reg & 0x7F]; }

void dsp_write(Dsp *dsp, uint8_t reg, uint8_t val) {
  DspState *s = &dsp->s;
  reg &= 0x7F;
  audio_trace_on_reg_write(reg, val);
  switch (reg) {
    case 0x4C:
      for (int i = 0; i < 8; i++) s->voices[i].key_on = (val >> i) & 1;
      break;
    case 0x5C:
      for (int i = 0; i < 8; i++) s->voices[i].key_off = (val >> i) & 1;
      break;
    case 0x7C: val = 0; break;  // ENDX: any write clears it
    default: derive_register(s, reg, val); break;
  }
  s->regs[reg] = val;
}

static inline uint16_t aram_word(const uint8_t *aram, uint16_t a) {
  return (uint16_t)(aram[a] | aram[(uint16_t)(a + 1)] << 8);
}

// The 16 samples of one BRR block from its 8 data bytes at `at`: each
// nibble scaled by the range (ranges 13-15 give -2048 or 0), the filter
// adding from the two samples before, clamped and kept as 15 bits.
template <int Filter>
static inline void brr_samples(const uint8_t *aram, uint16_t at, int range, int16_t *out, int &old, int &older) {
  const bool big = range > 12;
  const int scale = big ? 0 : 1 << range;
  int o = old, oo = older;
  for (int b = 0; b < 8; b++) {
    const uint8_t byte = aram[(uint16_t)(at + b)];
    const int nibbles[2] = {(int8_t)byte >> 4, (int8_t)(uint8_t)(byte << 4) >> 4};
    for (int n : nibbles) {
      int smp = big ? (n < 0 ? -2048 : 0) : (n * scale) >> 1;
      if (Filter == 1) smp += o + (-o >> 4);
      if (Filter == 2) smp += 2 * o + ((-3 * o) >> 5) - oo + (oo >> 4);
      if (Filter == 3) smp += 2 * o + ((-13 * o) >> 6) - oo + ((3 * oo) >> 4);
      smp = clamp16(smp);
      smp = (int16_t)(smp * 2) >> 1;  // the chip keeps 15 bits
      *out++ = (int16_t)smp;
      oo = o;
      o = smp;
    }
  }
  old = o;
  older = oo;
}

// Decodes the next 9-byte BRR block of voice vi into decode_buffer[3..18].
static void decode_brr(Dsp *dsp, int vi) {
  DspState *s = &dsp->s;
  DspVoice *v = &s->voices[vi];
  const uint8_t *aram = dsp->aram;
  if (v->brr_flags == 1 || v->brr_flags == 3) {
    v->decode_address = aram_word(aram, (uint16_t)(s->dir_page + v->srcn * 4 + 2));
    s->regs[0x7C] |= (uint8_t)(1 << vi);
    if (v->brr_flags == 1) {
      v->env_state = 4;
      v->envelope = 0;
    }
  }
  v->decode_buffer[0] = v->decode_buffer[16];
  v->decode_buffer[1] = v->decode_buffer[17];
  v->decode_buffer[2] = v->decode_buffer[18];
  const uint16_t at = v->decode_address;
  const uint8_t header = aram[at];
  v->brr_flags = header & 3;
  int old = v->brr_old, older = v->brr_older;
  int16_t *out = v->decode_buffer + 3;
  switch ((header >> 2) & 3) {
    case 0: brr_samples<0>(aram, (uint16_t)(at + 1), header >> 4, out, old, older); break;
    case 1: brr_samples<1>(aram, (uint16_t)(at + 1), header >> 4, out, old, older); break;
    case 2: brr_samples<2>(aram, (uint16_t)(at + 1), header >> 4, out, old, older); break;
    default: brr_samples<3>(aram, (uint16_t)(at + 1), header >> 4, out, old, older); break;
  }
  v->decode_address = (uint16_t)(at + 9);
  v->brr_old = (int16_t)old;
  v->brr_older = (int16_t)older;
}

bool dsp_echo_may_write(const Dsp *dsp, uint16_t a, uint32_t n) {
  const DspState *s = &dsp->s;
  if (!s->echo_writes || n == 0) return false;
  // The index runs on to echo_index + echo_remain, then 0 .. echo_delay - 1
  // (a remain of 0 counts down through the whole 16-bit range).
  uint32_t reach = (uint32_t)s->echo_index + (s->echo_remain ? s->echo_remain : 0x10000u);
  if (s->echo_delay > reach) reach = s->echo_delay;
  uint64_t bytes = 4ull * reach;
  // Offsets from the buffer start; the buffer starts at offset 0, so bytes
  // that wrap past the top of ARAM meet it too.
  uint32_t from = (uint16_t)(a - s->echo_address);
  return bytes >= 0x10000 || from < bytes || from + n > 0x10000;
}

// The four weights of each interpolation position in one row, oldest tap
// first: positions are looked up once, not four times.
struct GaussRows {
  int16_t w[256][4];
  GaussRows() {
    for (int i = 0; i < 256; i++) {
      w[i][0] = gaussValues[255 - i];
      w[i][1] = gaussValues[511 - i];
      w[i][2] = gaussValues[256 + i];
      w[i][3] = gaussValues[i];
    }
  }
};
static const GaussRows s_gauss;

static inline int16_t gauss_sample(const DspVoice *v, int p, int i) {
  const int16_t *b = v->decode_buffer + p;
  const int16_t *w = s_gauss.w[i];
  int sum = (w[0] * b[0]) >> 10;
  sum += (w[1] * b[1]) >> 10;
  sum += (w[2] * b[2]) >> 10;
  sum = (int16_t)sum;
  sum += (w[3] * b[3]) >> 10;
  return (int16_t)(clamp16(sum) >> 1);
}

int16_t dsp_getSample(Dsp *dsp, int vi, int p, int i) { return gauss_sample(&dsp->s.voices[vi], p, i); }

// Returns the envelope after this sample's step (0 = the voice is silent).
static inline int step_envelope(DspState *s, DspVoice *v, const uint8_t *aram) {
  int e = v->envelope;
  if (s->even_sample) {
    if (v->key_off) {
      v->env_state = 4;
    } else if (v->key_on) {
      v->key_on = 0;
      v->brr_flags = 0;
      v->decode_address = aram_word(aram, (uint16_t)(s->dir_page + v->srcn * 4));
      memset(v->decode_buffer, 0, sizeof(v->decode_buffer));
      v->env_state = 0;
      e = 0;
    }
  }
  if (s->soft_reset) {
    v->env_state = 4;
    return 0;
  }
  if (v->env_state == 4) {
    e -= 8;
    return e < 0 ? 0 : e;
  }
  if (v->use_gain && v->direct_gain) return v->gain_value;
  int period;
  if (v->use_gain) period = v->rate_periods[3];
  else period = v->rate_periods[v->env_state < 2 ? v->env_state : 2];
  if (period == 0) return e;
  if (++v->rate_counter < period) return e;
  v->rate_counter = 0;
  if (!v->use_gain) {
    if (v->env_state == 0) {
      e += v->rate_periods[0] == 1 ? 1024 : 32;
      if (e > 2047) e = 2047;
      if (e >= 2016) v->env_state = 1;
    } else {
      e -= ((e - 1) >> 8) + 1;
      if (v->env_state == 1 && e < v->sustain_level) v->env_state = 2;
    }
    return e;
  }
  switch (v->gain_mode) {
    case 0: e -= 32; if (e < 0) e = 0; break;
    case 1: e -= ((e - 1) >> 8) + 1; break;
    case 2: e += 32; if (e > 2047) e = 2047; break;
    default: e += e < 1536 ? 32 : 8; if (e > 2047) e = 2047; break;
  }
  if (v->env_state == 0 && e >= 2016) v->env_state = 1;
  else if (v->env_state == 1 && e < v->sustain_level) v->env_state = 2;
  return e;
}

// The 8-tap echo filter over the history ring, newest sample at fi: tap
// k < 7 weighs the sample k + 1 places after fi (the oldest first), tap 7
// the newest. The first seven products are summed and wrapped to 16 bits,
// then the newest one is added.
static inline void fir_taps(const DspState *s, int fi, int *out_l, int *out_r) {
  // Slot h gets coefficient (h + 7 - fi) & 7: the coefficient bytes rotated
  // by 7 - fi places, then widened to 16-bit lanes.
  uint64_t c;
  memcpy(&c, s->fir_coefficients, 8);
  const unsigned rot = (unsigned)((7 - fi) & 7) * 8;
  if (rot) c = c >> rot | c << (64 - rot);
  const __m128i c8 = _mm_cvtsi64_si128((long long)c);
  const __m128i coef = _mm_srai_epi16(_mm_unpacklo_epi8(c8, c8), 8);
  __m128i hl, hr;
  memcpy(&hl, s->fir_left, 16);
  memcpy(&hr, s->fir_right, 16);
  // Exact 32-bit products, each shifted by 6 before the sum.
  const __m128i lo_l = _mm_mullo_epi16(hl, coef), hi_l = _mm_mulhi_epi16(hl, coef);
  const __m128i lo_r = _mm_mullo_epi16(hr, coef), hi_r = _mm_mulhi_epi16(hr, coef);
  __m128i sl = _mm_add_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(lo_l, hi_l), 6),
                             _mm_srai_epi32(_mm_unpackhi_epi16(lo_l, hi_l), 6));
  __m128i sr = _mm_add_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(lo_r, hi_r), 6),
                             _mm_srai_epi32(_mm_unpackhi_epi16(lo_r, hi_r), 6));
  // Horizontal sums: left in lane 0, right in lane 2 after the fold.
  __m128i lr = _mm_add_epi32(_mm_unpacklo_epi64(sl, sr), _mm_unpackhi_epi64(sl, sr));
  lr = _mm_add_epi32(lr, _mm_srli_epi64(lr, 32));
  const int all_l = _mm_cvtsi128_si32(lr);
  const int all_r = _mm_cvtsi128_si32(_mm_srli_si128(lr, 8));
  const int newest_l = (s->fir_coefficients[7] * s->fir_left[fi]) >> 6;
  const int newest_r = (s->fir_coefficients[7] * s->fir_right[fi]) >> 6;
  *out_l = (int16_t)(all_l - newest_l) + newest_l;
  *out_r = (int16_t)(all_r - newest_r) + newest_r;
}

void dsp_cycle(Dsp *dsp) {
  DspState *s = &dsp->s;
  const uint8_t *aram = dsp->aram;
  int sum_l = 0, sum_r = 0, echo_l = 0, echo_r = 0;
  int prev_out = 0;
  for (int vi = 0; vi < 8; vi++) {
    DspVoice *v = &s->voices[vi];
    // A voice that is released to zero, has no pitch (so its counter stands
    // and no block is decoded, modulated or not), no key-on waiting and
    // shows zeros already does nothing at all this sample.
    if (v->env_state == 4 && v->envelope == 0 &&
        !(v->pitch | v->key_on | v->voice_out | s->regs[vi * 16 + 8] | s->regs[vi * 16 + 9])) {
      prev_out = 0;
      continue;
    }
    int pitch = v->pitch;
    if (vi > 0 && v->pitch_mod) {
      pitch = (uint16_t)((((prev_out >> 4) + 1024) * pitch) >> 10);
      if (pitch > 0x3FFF) pitch = 0x3FFF;
    }
    if (v->pitch_counter + pitch > 0xFFFF) decode_brr(dsp, vi);
    v->pitch_counter = (uint16_t)(v->pitch_counter + pitch);
    // A released voice at zero stays silent this sample unless a key-on is
    // handled now: its envelope step gives 0 again (release and soft reset
    // keep it released, a key-off only releases it once more), so its
    // output, its ENVX and OUTX are 0 and it adds nothing to the sums.
    if (v->env_state == 4 && v->envelope == 0 && !(s->even_sample && v->key_on && !v->key_off)) {
      v->voice_out = 0;
      s->regs[vi * 16 + 8] = 0;
      s->regs[vi * 16 + 9] = 0;
      prev_out = 0;
      continue;
    }
    int smp = v->use_noise ? s->noise_sample
                           : gauss_sample(v, v->pitch_counter >> 12, (v->pitch_counter >> 4) & 255);
    int e = step_envelope(s, v, aram);
    int prod = smp * e;
    int out = (int16_t)(prod >> 11);
    // Read before the register stores: a byte store may alias any field.
    const int volume_left = v->volume_left, volume_right = v->volume_right;
    const bool echo_on = v->echo_enable;
    v->envelope = (uint16_t)e;
    v->voice_out = (int16_t)out;
    s->regs[vi * 16 + 8] = (uint8_t)(e >> 4);
    s->regs[vi * 16 + 9] = (uint8_t)(prod >> 18);
    int l = (out * volume_left) >> 6, r = (out * volume_right) >> 6;
    sum_l = clamp16(sum_l + l);
    sum_r = clamp16(sum_r + r);
    if (echo_on) {
      echo_l = clamp16(echo_l + l);
      echo_r = clamp16(echo_r + r);
    }
    prev_out = out;
  }
  int left = clamp16((s->master_volume_left * sum_l) >> 7);
  int right = clamp16((s->master_volume_right * sum_r) >> 7);
  if (dsp->shadow) dsp_shadow_process(dsp->shadow, dsp, left, right, &left, &right);

  // Echo: read the oldest frame, filter, write back the new one.
  uint16_t a = (uint16_t)(s->echo_address + 4 * s->echo_index);
  uint8_t *ram = dsp->aram;
  int in_l = (int16_t)(ram[a] | ram[(uint16_t)(a + 1)] << 8) >> 1;
  int in_r = (int16_t)(ram[(uint16_t)(a + 2)] | ram[(uint16_t)(a + 3)] << 8) >> 1;
  int fi = s->fir_index & 7;
  s->fir_left[fi] = (int16_t)in_l;
  s->fir_right[fi] = (int16_t)in_r;
  // The filter output feeds the write-back and the echo volumes only: with
  // writes off and the echo silent or muted, the history is all it keeps.
  int fir_l = 0, fir_r = 0;
  if (s->echo_writes || (!s->mute && (s->echo_volume_left || s->echo_volume_right))) {
    fir_taps(s, fi, &fir_l, &fir_r);
    fir_l = clamp16(fir_l) & ~1;
    fir_r = clamp16(fir_r) & ~1;
  }
  if (s->echo_writes) {
    int wl = clamp16(echo_l + ((fir_l * s->echo_feedback) >> 7)) & ~1;
    int wr = clamp16(echo_r + ((fir_r * s->echo_feedback) >> 7)) & ~1;
    ram[a] = (uint8_t)wl;
    ram[(uint16_t)(a + 1)] = (uint8_t)(wl >> 8);
    ram[(uint16_t)(a + 2)] = (uint8_t)wr;
    ram[(uint16_t)(a + 3)] = (uint8_t)(wr >> 8);
    state_page_mark(dsp->aram_dirty, a);
    state_page_mark(dsp->aram_dirty, (uint16_t)(a + 3));
  }
  s->fir_index = (uint8_t)((fi + 1) & 7);
  uint16_t remain = s->echo_remain;
  s->echo_index++;
  s->echo_remain--;
  if (remain == 1) {
    s->echo_index = 0;
    s->echo_remain = s->echo_delay;
  }
  if (s->mute) {
    left = right = 0;
  } else {
    left = clamp16(left + ((s->echo_volume_left * fir_l) >> 7));
    right = clamp16(right + ((s->echo_volume_right * fir_r) >> 7));
  }

  if (s->noise_period) {
    if (++s->noise_counter >= s->noise_period) {
      s->noise_counter = 0;
      int old = s->noise_sample;
      int nv = ((old >> 1) & 0x3FFF) | (((old ^ (old >> 1)) & 1) << 14);
      s->noise_sample = (int16_t)((int16_t)(nv << 1) >> 1);
    }
  }

  const bool full = s->ring_write - s->ring_read >= kDspRingFrames;
  if (!full) {
    uint32_t slot = (s->ring_write % kDspRingFrames) * 2;
    s->ring[slot] = (int16_t)left;
    s->ring[slot + 1] = (int16_t)right;
    state_page_mark(dsp->ring_dirty, slot * 2);
    s->ring_write++;
  }
  audio_trace_on_sample((int16_t)left, (int16_t)right, full, s->ring_write - s->ring_read);
  s->even_sample ^= 1;
}

bool dsp_silent(const Dsp *dsp) {
  const DspState *s = &dsp->s;
  if (dsp->shadow || s->echo_writes || (!s->mute && (s->echo_volume_left || s->echo_volume_right))) return false;
  for (int vi = 0; vi < 8; vi++) {
    const DspVoice *v = &s->voices[vi];
    if (v->env_state != 4 || v->envelope || v->key_on || v->voice_out || s->regs[vi * 16 + 8] ||
        s->regs[vi * 16 + 9])
      return false;
  }
  return true;
}

// Moves the echo index n samples on without reading the buffer.
static void echo_skip(DspState *s, uint32_t n) {
  // The index counts up while the remain counts down; the sample that finds
  // a remain of 1 starts over at 0 with the delay (a remain of 0 first runs
  // through the whole 16-bit range).
  uint32_t to_reload = s->echo_remain ? s->echo_remain : 0x10000u;
  if (n < to_reload) {
    s->echo_index = (uint16_t)(s->echo_index + n);
    s->echo_remain = (uint16_t)(s->echo_remain - n);
    return;
  }
  uint32_t delay = s->echo_delay ? s->echo_delay : 0x10000u;
  n = (n - to_reload) % delay;
  s->echo_index = (uint16_t)n;
  s->echo_remain = (uint16_t)(delay - n);
}

// n samples of a silent S-DSP (dsp_silent holds and stays true: nothing in
// a silent sample can key a voice on or raise an envelope).
static void run_silent(Dsp *dsp, uint32_t n) {
  DspState *s = &dsp->s;
  const uint8_t *ram = dsp->aram;
  // Released voices with a pitch still walk through their samples: the
  // counter, the block decodes and the end flags go on. Voice outputs are
  // all 0, so pitch modulation leaves every pitch as it is.
  for (int vi = 0; vi < 8; vi++) {
    DspVoice *v = &s->voices[vi];
    if (!v->pitch) continue;
    for (uint32_t k = 0; k < n; k++) {
      if (v->pitch_counter + v->pitch > 0xFFFF) decode_brr(dsp, vi);
      v->pitch_counter = (uint16_t)(v->pitch_counter + v->pitch);
    }
  }
  // The echo history keeps only the last eight buffer reads.
  uint32_t quiet = n > 8 ? n - 8 : 0;
  echo_skip(s, quiet);
  int fi = (s->fir_index + quiet) & 7;
  for (uint32_t k = quiet; k < n; k++) {
    uint16_t a = (uint16_t)(s->echo_address + 4 * s->echo_index);
    s->fir_left[fi] = (int16_t)((int16_t)(ram[a] | ram[(uint16_t)(a + 1)] << 8) >> 1);
    s->fir_right[fi] = (int16_t)((int16_t)(ram[(uint16_t)(a + 2)] | ram[(uint16_t)(a + 3)] << 8) >> 1);
    fi = (fi + 1) & 7;
    echo_skip(s, 1);
  }
  s->fir_index = (uint8_t)fi;
  if (s->noise_period) {
    for (uint32_t left = n; left;) {
      if (s->noise_counter == 0xFFFF) {  // a loaded counter that wraps to 0 first
        s->noise_counter = 0;
        left--;
        continue;
      }
      uint32_t until = s->noise_counter + 1u >= s->noise_period ? 1 : s->noise_period - s->noise_counter;
      if (until > left) {
        s->noise_counter = (uint16_t)(s->noise_counter + left);
        break;
      }
      left -= until;
      s->noise_counter = 0;
      int old = s->noise_sample;
      int nv = ((old >> 1) & 0x3FFF) | (((old ^ (old >> 1)) & 1) << 14);
      s->noise_sample = (int16_t)((int16_t)(nv << 1) >> 1);
    }
  }
  uint32_t occupancy = s->ring_write - s->ring_read;
  uint32_t stored = occupancy >= kDspRingFrames ? 0 : kDspRingFrames - occupancy;
  if (stored > n) stored = n;
  for (uint32_t k = 0; k < stored; k++) {
    uint32_t slot = ((s->ring_write + k) % kDspRingFrames) * 2;
    s->ring[slot] = s->ring[slot + 1] = 0;
    state_page_mark(dsp->ring_dirty, slot * 2);
  }
  s->ring_write += stored;
  if (stored) audio_trace_on_silence(stored, 0, s->ring_write - s->ring_read);
  if (n > stored) audio_trace_on_silence(n - stored, 1, s->ring_write - s->ring_read);
  s->even_sample ^= (uint8_t)(n & 1);
}

void dsp_run(Dsp *dsp, uint32_t n) {
  if (n > 1 && dsp_silent(dsp)) {
    run_silent(dsp, n);
    return;
  }
  for (uint32_t k = 0; k < n; k++) dsp_cycle(dsp);
}

static bool s_keep_output_ring;

void dsp_saveload_keep_output_ring(bool on) { s_keep_output_ring = on; }

void dsp_saveload(Dsp *dsp, StateStream *stream) {
  DspState *s = &dsp->s;
  constexpr size_t kRing = offsetof(DspState, ring), kAfter = offsetof(DspState, pad2);
  static_assert(offsetof(DspState, ring_read) + 4 == kAfter && kAfter + sizeof(s->pad2) == sizeof(DspState),
                "the output ring and its counters sit just before the last padding");
  if (s_keep_output_ring && !state_stream_saving(stream) && state_stream_mem_has_room(stream, sizeof(*s))) {
    state_stream_xfer(stream, s, kRing);
    state_stream_mem_skip(stream, kAfter - kRing);
    state_stream_xfer(stream, s->pad2, sizeof(s->pad2));
  } else if (state_stream_mem_has_room(stream, sizeof(*s))) {
    // A memory block with room cannot fail part-way: the ring goes by pages.
    state_stream_xfer(stream, s, kRing);
    state_stream_xfer_pages(stream, s->ring, sizeof(s->ring), dsp->ring_dirty, &dsp->ring_sync, "DSP ring");
    state_stream_xfer(stream, &s->ring_write, sizeof(*s) - kRing - sizeof(s->ring));
  } else {
    state_stream_xfer(stream, s, sizeof(*s));
    if (!state_stream_saving(stream)) state_page_sync_forget(&dsp->ring_sync);
  }
  // A loaded block may come from anywhere: the fields that follow from the
  // registers are taken from the registers, and the indexes the model uses
  // as array positions are kept inside their ranges.
  if (!state_stream_saving(stream)) derive_all_registers(s);
  s->fir_index &= 7;
  s->even_sample &= 1;
  if (s->ring_write - s->ring_read > kDspRingFrames) s->ring_read = s->ring_write - kDspRingFrames;
  for (auto &v : s->voices) {
    if (v.envelope > 2047) v.envelope = 2047;
    v.brr_flags &= 3;
  }
}

// ---- output ring ----
uint32_t dsp_available(const Dsp *dsp) { return dsp->s.ring_write - dsp->s.ring_read; }

void dsp_peek(const Dsp *dsp, uint32_t offset, int16_t *left, int16_t *right) {
  uint32_t slot = ((dsp->s.ring_read + offset) % kDspRingFrames) * 2;
  *left = dsp->s.ring[slot];
  *right = dsp->s.ring[slot + 1];
}

void dsp_advance(Dsp *dsp, uint32_t n) {
  uint32_t pending = dsp_available(dsp);
  if (n > pending) n = pending;
  dsp->s.ring_read += n;
}

uint32_t dsp_trimSamples(Dsp *dsp, uint32_t keep) {
  uint32_t pending = dsp_available(dsp);
  if (pending <= keep) return 0;
  uint32_t drop = pending - keep;
  dsp->s.ring_read += drop;
  return drop;
}

uint32_t dsp_getSamples(Dsp *dsp, int16_t *out, uint32_t count) {
  uint32_t n = dsp_available(dsp);
  if (n > count) n = count;
  for (uint32_t k = 0; k < n; k++) dsp_peek(dsp, k, &out[2 * k], &out[2 * k + 1]);
  dsp->s.ring_read += n;
  return n;
}

uint32_t dsp_output_ring_write(const Dsp *dsp) { return dsp ? dsp->s.ring_write : 0; }

void dsp_output_ring_set_write(Dsp *dsp, uint32_t value) {
  if (!dsp) return;
  if ((int32_t)(value - dsp->s.ring_read) < 0) value = dsp->s.ring_read;
  if (value - dsp->s.ring_read > kDspRingFrames) value = dsp->s.ring_read + kDspRingFrames;
  dsp->s.ring_write = value;
}

void dsp_output_ring_save(const Dsp *dsp, DspRingSnapshot *snap) {
  if (!dsp || !snap) return;
  memcpy(snap->bytes, dsp->s.ring, sizeof(dsp->s.ring));
  memcpy(snap->bytes + 32768, &dsp->s.ring_write, 4);
  memcpy(snap->bytes + 32772, &dsp->s.ring_read, 4);
}

void dsp_output_ring_restore(Dsp *dsp, const DspRingSnapshot *snap) {
  if (!dsp || !snap) return;
  memcpy(dsp->s.ring, snap->bytes, sizeof(dsp->s.ring));
  state_page_sync_forget(&dsp->ring_sync);
  memcpy(&dsp->s.ring_write, snap->bytes + 32768, 4);
  memcpy(&dsp->s.ring_read, snap->bytes + 32772, 4);
  if (dsp->s.ring_write - dsp->s.ring_read > kDspRingFrames)
    dsp->s.ring_read = dsp->s.ring_write - kDspRingFrames;
}
