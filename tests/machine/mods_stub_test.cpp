// The mod runtime's filter tables: order, chaining and the first consumer.
#include <gtest/gtest.h>

#include <string>

#include "mods/mod_runtime.h"

namespace {

std::string g_order;
uint32_t add_one(uint32_t w) { g_order += "a"; return w + 1; }
uint32_t times_two(uint32_t w) { g_order += "b"; return w * 2; }
void tick_a() { g_order += "A"; }
void tick_b() { g_order += "B"; }
int pass(uint16_t, uint8_t) { g_order += "p"; return 0; }
int eat_2140(uint16_t a, uint8_t) { g_order += "e"; return a == 0x2140; }
int never(uint16_t, uint8_t) { g_order += "n"; return 0; }

TEST(ModStubs, PassThroughWithNothingRegistered) {
  snes_mod_runtime_clear_hooks_c();
  EXPECT_EQ(snes_mod_filter_inputs_c(0xC0000FFFu), 0xC0000FFFu);
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2140, 1), 0);
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 0u);
  snes_mod_runtime_frame_tick_c();
}

TEST(ModStubs, FiltersRunInRegistrationOrder) {
  snes_mod_runtime_clear_hooks_c();
  g_order.clear();
  ASSERT_EQ(snes_mod_register_input_filter_c(add_one), 1);
  ASSERT_EQ(snes_mod_register_input_filter_c(times_two), 1);
  EXPECT_EQ(snes_mod_register_input_filter_c(nullptr), 0);
  EXPECT_EQ(snes_mod_filter_inputs_c(5), 12u);  // (5 + 1) * 2
  EXPECT_EQ(g_order, "ab");
  g_order.clear();
  snes_mod_register_frame_callback_c(tick_a);
  snes_mod_register_frame_callback_c(tick_b);
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(g_order, "AB");
  g_order.clear();
  snes_mod_register_apu_write_filter_c(pass);
  snes_mod_register_apu_write_filter_c(eat_2140);
  snes_mod_register_apu_write_filter_c(never);
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2140, 9), 1);
  EXPECT_EQ(g_order, "pe");  // the first consumer ends the search
  g_order.clear();
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2141, 9), 0);
  EXPECT_EQ(g_order, "pen");
  snes_mod_runtime_clear_hooks_c();
}

TEST(ModStubs, RegistrationTableIsBounded) {
  snes_mod_runtime_clear_hooks_c();
  for (int i = 0; i < kModMaxHooks; i++) ASSERT_EQ(snes_mod_register_frame_callback_c(tick_a), 1);
  EXPECT_EQ(snes_mod_register_frame_callback_c(tick_a), 0);
  snes_mod_runtime_clear_hooks_c();
}

TEST(ModStubs, SyntheticSramRequest) {
  const struct { uint32_t bytes; int ok; } cases[] = {
      {512, 0}, {1000, 0}, {3072, 0}, {262144, 0}, {1024, 1}, {131072, 1}};
  for (auto &c : cases) {
    snes_mod_runtime_clear_hooks_c();
    EXPECT_EQ(snes_mod_request_synthetic_sram_c(c.bytes), c.ok) << c.bytes;
    EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), c.ok ? c.bytes : 0u);
  }
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(2048), 0);  // one value per activation
  snes_mod_runtime_clear_hooks_c();
}

}  // namespace
