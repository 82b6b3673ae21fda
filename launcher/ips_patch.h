// ROM patches in memory: IPS ("PATCH"), its 32-bit-offset form IPS32
// ("IPS32") and BPS ("BPS1"). The appliers never touch files and never
// change their inputs. On success they return 1 with a new malloc'd result
// (the caller frees it) and its length; every failure returns 0 and leaves
// the outputs untouched.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Largest result an applier produces: twice the largest cartridge the
// machine loads. Offsets, run lengths and BPS target sizes that would reach
// past it fail the patch.
constexpr uint64_t kRomPatchMaxResult = 16u << 20;

int rom_patch_apply(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
                    uint8_t **out, size_t *out_length);
int ips_apply(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
              uint8_t **out, size_t *out_length);
int bps_apply(const uint8_t *source, size_t source_length, const uint8_t *patch, size_t patch_length,
              uint8_t **out, size_t *out_length);
// 0 unknown, 1 IPS, 2 IPS32, 3 BPS.
int ips_detect_format(const uint8_t *patch, size_t length);
