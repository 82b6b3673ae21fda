// IPS, IPS32 and BPS appliers. All sizes are carried in 64 bits and every
// sum is checked before it is used, so a crafted offset near 4 GiB, a run
// that would wrap, or a BPS number with bits past 64 ends the patch instead
// of writing out of bounds; results are capped at kRomPatchMaxResult.
#include "launcher/ips_patch.h"

#include <stdlib.h>
#include <string.h>

#include "launcher/launcher_hash.h"

namespace {

// Takes the most significant byte first, so 00 01 10 gives 0x110 = 272. n must not exceed 4, or
// the leading bytes are shifted out.
uint32_t be(const uint8_t *p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; i++) v = v << 8 | p[i];
  return v;
}
uint32_t le32(const uint8_t *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// A growable result: length bytes valid, capacity allocated.
struct Result {
  uint8_t *data = nullptr;
  uint64_t length = 0, capacity = 0;
  ~Result() { free(data); }
  // Makes bytes 0 to end - 1 valid and never shortens the result. It may move data, so a pointer
  // into the buffer must be formed after this call. On false the old buffer is intact and still
  // owned here.
  bool reach(uint64_t end) {
    if (end > kRomPatchMaxResult) return false;
    if (end > capacity) {
      // Doubling keeps reallocations few when records append in small pieces: from 4096, an end of
      // 10000 gives 16384. The clamp cannot fall below end, which passed the same limit.
      uint64_t cap = capacity ? capacity : 4096;
      while (cap < end) cap *= 2;
      if (cap > kRomPatchMaxResult) cap = kRomPatchMaxResult;
      uint8_t *p = (uint8_t *)realloc(data, cap);
      if (!p) return false;
      data = p, capacity = cap;
    }
    if (end > length) {
      // realloc leaves new bytes undefined, and a gap before a record must read as zero. With 4
      // valid bytes, a 2-byte record at offset 10 zeroes bytes 4 to 11, then overwrites 10 and 11.
      memset(data + length, 0, end - length);
      length = end;
    }
    return true;
  }
  void hand_out(uint8_t **out, size_t *out_length) {
    *out = data;
    *out_length = (size_t)length;
    // The caller owns the buffer now; without this the destructor would free it.
    data = nullptr;
  }
};

}  // namespace

int ips_detect_format(const uint8_t *patch, size_t length) {
  if (!patch || length < 4) return 0;
  if (length >= 5 && memcmp(patch, "IPS32", 5) == 0) return 2;
  if (length >= 5 && memcmp(patch, "PATCH", 5) == 0) return 1;
  if (memcmp(patch, "BPS1", 4) == 0) return 3;
  return 0;
}

int rom_patch_apply(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
                    uint8_t **out, size_t *out_length) {
  if (!patch || !out || !out_length) return 0;
  if (patch_length >= 5 && (memcmp(patch, "PATCH", 5) == 0 || memcmp(patch, "IPS32", 5) == 0))
    return ips_apply(source, source_length, patch, patch_length, out, out_length);
  if (patch_length >= 4 && memcmp(patch, "BPS1", 4) == 0)
    return bps_apply(source, source_length, patch, patch_length, out, out_length);
  return 0;
}

int ips_apply(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
              uint8_t **out, size_t *out_length) {
  if (!patch || !out || !out_length || patch_length <= 4) return 0;
  if (source_length && !source) return 0;
  int w;
  const char *marker;
  if (patch_length >= 5 && memcmp(patch, "PATCH", 5) == 0) w = 3, marker = "EOF";
  else if (patch_length >= 5 && memcmp(patch, "IPS32", 5) == 0) w = 4, marker = "EEOF";
  else return 0;
  // The signature and the end marker must both fit: 5 + 3 = 8 bytes, or 5 + 4 = 9.
  if (patch_length < (size_t)(w == 3 ? 8 : 9)) return 0;
  if (source_length > kRomPatchMaxResult) return 0;

  Result r;
  if (source_length) {
    r.data = (uint8_t *)malloc(source_length);
    if (!r.data) return 0;
    memcpy(r.data, source, source_length);
    r.length = r.capacity = source_length;
  } else {
    // An empty source still gets a buffer, so a patch without records yields a non-null result of
    // length 0.
    r.data = (uint8_t *)malloc(4096);
    if (!r.data) return 0;
    r.capacity = 4096;
  }

  uint64_t pos = 5, n = patch_length;
  while (pos + w <= n) {
    // The marker stands where a record's offset would, so it is tested before those bytes are read
    // as one.
    if (memcmp(patch + pos, marker, (size_t)w) == 0) break;
    uint64_t offset = be(patch + pos, w);
    pos += w;
    if (pos + 2 > n) return 0;
    uint64_t count = be(patch + pos, 2);
    pos += 2;
    if (count) {
      if (pos + count > n) return 0;
      if (!r.reach(offset + count)) return 0;
      memcpy(r.data + offset, patch + pos, count);
      pos += count;
    } else {
      if (pos + 3 > n) return 0;
      // A count of zero marks a run: two bytes of length, then the byte to repeat. Offset 00 00
      // 10, run 00 04 and value FF fill bytes 16 to 19.
      uint64_t run = be(patch + pos, 2);
      uint8_t value = patch[pos + 2];
      pos += 3;
      if (!r.reach(offset + run)) return 0;
      memset(r.data + offset, value, run);
    }
  }
  r.hand_out(out, out_length);
  return 1;
}

namespace {

// A BPS number that must end before `limit`; false when it runs past it,
// past ten bytes, or past 64 bits.
bool bps_number(const uint8_t *p, uint64_t *pos, uint64_t limit, uint64_t *value) {
  uint64_t v = 0, scale = 1;
  for (int i = 0; i < 10; i++) {
    if (*pos >= limit) return false;
    uint8_t b = p[(*pos)++];
    uint64_t add = (uint64_t)(b & 0x7F);
    if (add && scale > UINT64_MAX / add) return false;
    if (v > UINT64_MAX - add * scale) return false;
    v += add * scale;
    if (b & 0x80) {
      *value = v;
      return true;
    }
    if (scale > UINT64_MAX >> 7) return false;
    scale <<= 7;
    if (v > UINT64_MAX - scale) return false;
    // Each further byte adds its scale on top, so no value has two spellings: 7F 80 is 127 + 128 =
    // 255, and 00 80 is 128, not another zero.
    v += scale;
  }
  return false;
}

// Moves a copy cursor by a signed BPS offset; false when it would wrap or
// go below zero.
bool move_cursor(uint64_t *cursor, uint64_t d) {
  // The lowest bit is the sign, the rest the distance: d = 4 moves forward 2, d = 5 moves back 2.
  uint64_t mag = d >> 1;
  if (d & 1) {
    if (mag > *cursor) return false;
    *cursor -= mag;
  } else {
    if (*cursor > UINT64_MAX - mag) return false;
    *cursor += mag;
  }
  return true;
}

}  // namespace

int bps_apply(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
              uint8_t **out, size_t *out_length) {
  if (!patch || !out || !out_length || patch_length < 19 || memcmp(patch, "BPS1", 4) != 0) return 0;
  if (source_length && !source) return 0;
  // The last 12 bytes hold the checksums of source, target and patch, in that order. Reads through
  // pos stop at footer, so footer - pos cannot wrap.
  const uint64_t footer = patch_length - 12;
  if (le32(patch + patch_length - 4) != nulvo_crc32_compute(patch, patch_length - 4)) return 0;
  if (le32(patch + footer) != nulvo_crc32_compute(source, source_length)) return 0;
  uint64_t pos = 4, source_size, target_size, meta_size;
  if (!bps_number(patch, &pos, footer, &source_size) || !bps_number(patch, &pos, footer, &target_size) ||
      !bps_number(patch, &pos, footer, &meta_size))
    return 0;
  if (source_size != source_length) return 0;
  if (target_size > kRomPatchMaxResult) return 0;
  if (meta_size > footer - pos) return 0;
  pos += meta_size;

  uint8_t *t = (uint8_t *)malloc(target_size ? target_size : 1);
  if (!t) return 0;
  uint64_t at = 0, src_cursor = 0, tgt_cursor = 0;
  bool ok = true;
  while (ok && at < target_size) {
    uint64_t action;
    if (!bps_number(patch, &pos, footer, &action)) {
      ok = false;
      break;
    }
    // The low two bits choose the copy and the rest hold length - 1: action 13 is kind 1 with
    // length 3 + 1 = 4.
    uint64_t kind = action & 3, length = (action >> 2) + 1;
    if (length > target_size - at) {
      ok = false;
      break;
    }
    switch (kind) {
      case 0:  // source read
        if (at > source_length || length > source_length - at) ok = false;
        else memcpy(t + at, source + at, length);
        break;
      case 1:  // target read
        if (length > footer - pos) ok = false;
        else memcpy(t + at, patch + pos, length), pos += length;
        break;
      case 2: {  // source copy
        uint64_t d;
        if (!bps_number(patch, &pos, footer, &d) || !move_cursor(&src_cursor, d) || src_cursor > source_length ||
            length > source_length - src_cursor)
          ok = false;
        else memcpy(t + at, source + src_cursor, length), src_cursor += length;
        break;
      }
      default: {  // target copy, byte by byte so it may overlap its own output
        uint64_t d;
        if (!bps_number(patch, &pos, footer, &d) || !move_cursor(&tgt_cursor, d) || tgt_cursor >= at) {
          ok = false;
          break;
        }
        // The cursor starts below at and both advance together, so each byte read is already
        // written. With at = 1, cursor 0 and length 3, t[0] is repeated into t[1] to t[3].
        for (uint64_t i = 0; i < length; i++) t[at + i] = t[tgt_cursor++];
        break;
      }
    }
    if (ok) at += length;
  }
  // The actions must end exactly at the footer, and the target checksum is tested before the
  // outputs are set, so a mismatch never reaches the caller.
  if (!ok || pos != footer || le32(patch + footer + 4) != nulvo_crc32_compute(t, target_size)) {
    free(t);
    return 0;
  }
  *out = t;
  *out_length = (size_t)target_size;
  return 1;
}
