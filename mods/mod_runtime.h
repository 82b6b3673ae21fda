// The mod runtime's services used by the machine and the runtime: the input
// filter, the per-frame callbacks, the APU-write filter and the synthetic
// battery-RAM size. Plugins register their filters and callbacks here; with
// none registered every service passes its value through unchanged.
#pragma once
#include <cstdint>

typedef uint32_t ModInputFilterFn(uint32_t input);
typedef void ModFrameCallbackFn(void);
// Returns nonzero when it consumed the write.
typedef int ModApuWriteFilterFn(uint16_t address, uint8_t value);

enum { kModMaxHooks = 32 };

// Each returns 1 when registered, 0 for a null function or a full table.
int snes_mod_register_input_filter_c(ModInputFilterFn *fn);
int snes_mod_register_frame_callback_c(ModFrameCallbackFn *fn);
int snes_mod_register_apu_write_filter_c(ModApuWriteFilterFn *fn);
// Drops every registered filter and callback and the synthetic SRAM request.
void snes_mod_runtime_clear_hooks_c(void);

// The input word (two 12-bit pads, presence bits 30-31) through every input
// filter in registration order.
uint32_t snes_mod_filter_inputs_c(uint32_t input);
// Every frame callback in registration order.
void snes_mod_runtime_frame_tick_c(void);
// 1 when an APU-write filter consumed the write (the first nonzero ends it).
int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value);

// A power of two from 1024 to 131072, one value per activation; 1 accepted.
int snes_mod_request_synthetic_sram_c(uint32_t bytes);
// The size a plugin asked for, or 0.
uint32_t snes_mod_runtime_synthetic_sram_size_c(void);
