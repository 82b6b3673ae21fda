// Registration tables of the mod runtime's machine-facing services. Filters
// and callbacks run in registration order; the tables are fixed-size so the
// per-frame and per-write paths never allocate.
#include "mods/mod_runtime.h"

// Slots below the matching count are valid, while those above it may hold old pointers, so the
// walks stop at the count.
static ModInputFilterFn *s_input_filters[kModMaxHooks];
static int s_input_filter_count;
static ModFrameCallbackFn *s_frame_callbacks[kModMaxHooks];
static int s_frame_callback_count;
static ModApuWriteFilterFn *s_apu_filters[kModMaxHooks];
static int s_apu_filter_count;
static uint32_t s_synthetic_sram;

int snes_mod_register_input_filter_c(ModInputFilterFn *fn) {
  // The bound is tested before the increment, so the index written stays below kModMaxHooks; a
  // full table answers 0 and keeps its entries.
  if (!fn || s_input_filter_count >= kModMaxHooks) return 0;
  s_input_filters[s_input_filter_count++] = fn;
  return 1;
}

int snes_mod_register_frame_callback_c(ModFrameCallbackFn *fn) {
  if (!fn || s_frame_callback_count >= kModMaxHooks) return 0;
  s_frame_callbacks[s_frame_callback_count++] = fn;
  return 1;
}

int snes_mod_register_apu_write_filter_c(ModApuWriteFilterFn *fn) {
  if (!fn || s_apu_filter_count >= kModMaxHooks) return 0;
  s_apu_filters[s_apu_filter_count++] = fn;
  return 1;
}

// Resetting the counts is enough to drop the hooks, since registration then overwrites the slots
// from 0. The SRAM size must go too, or the next request would be refused.
void snes_mod_runtime_clear_hooks_c(void) {
  s_input_filter_count = 0;
  s_frame_callback_count = 0;
  s_apu_filter_count = 0;
  s_synthetic_sram = 0;
}

uint32_t snes_mod_filter_inputs_c(uint32_t input) {
  for (int i = 0; i < s_input_filter_count; i++) input = s_input_filters[i](input);
  return input;
}

void snes_mod_runtime_frame_tick_c(void) {
  for (int i = 0; i < s_frame_callback_count; i++) s_frame_callbacks[i]();
}

int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value) {
  for (int i = 0; i < s_apu_filter_count; i++)
    if (s_apu_filters[i](address, value)) return 1;
  return 0;
}

int snes_mod_request_synthetic_sram_c(uint32_t bytes) {
  // The last test wants a single bit set: 4096 & 4095 is 0 and passes, 5000 & 4999 is not and
  // fails.
  if (s_synthetic_sram || bytes < 1024 || bytes > 131072 || (bytes & (bytes - 1))) return 0;
  s_synthetic_sram = bytes;
  return 1;
}

uint32_t snes_mod_runtime_synthetic_sram_size_c(void) { return s_synthetic_sram; }
