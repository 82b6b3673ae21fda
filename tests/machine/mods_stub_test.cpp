// The mod runtime's registry as the machine and the runtime meet it: plugin
// ids, duplicates kept once, the hook walks, the synthetic SRAM rule, and
// activation, which does nothing before a successful initialisation.
#include <gtest/gtest.h>

#include <string>

#include "mods/mod_runtime.h"
#include "mods/mod_state.h"
#include "tests/support/test_support.h"

namespace {

// Log of the hook calls. The callbacks below append one letter each, so a test can check which of
// them ran and in what order. The tests share it, and SetUp empties it.
std::string g_order;
// Adding and doubling give different results when swapped: 5 becomes 12 if the addition runs first
// and 11 if the doubling does, so the filtered word shows the order as well as the log.
uint32_t add_one(uint32_t w) { g_order += "a"; return w + 1; }
uint32_t times_two(uint32_t w) { g_order += "b"; return w * 2; }
void tick_a() { g_order += "A"; }
void tick_b() { g_order += "B"; }
int pass(uint16_t, uint8_t) { g_order += "p"; return 0; }
// A nonzero return claims the write. Other addresses return 0 and go on to the next callback.
int eat_2140(uint16_t a, uint8_t) { g_order += "e"; return a == 0x2140; }
int never(uint16_t, uint8_t) { g_order += "n"; return 0; }
void plugin_f() {}
void plugin_g() {}
// Each resolver writes its own digit as a string, so the buffer tells which one was called.
int resolver_1(char *out, unsigned) { out[0] = '1', out[1] = 0; return 1; }
int resolver_2(char *out, unsigned) { out[0] = '2', out[1] = 0; return 1; }

// Hooks are cleared before and after each test, so one test's registrations cannot add letters to
// the log of another.
struct ModRegistry : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(test_mods_clear_hooks());
    g_order.clear();
  }
  void TearDown() override { EXPECT_TRUE(test_mods_clear_hooks()); }
};

TEST_F(ModRegistry, PluginIdRule) {
  // 96 characters are the longest id accepted here; the refused list uses the same string with one
  // more character.
  const std::string id96(96, 'x');
  for (std::string ok : {std::string("a"), std::string("7"), std::string("id.inner"), std::string("a-b_c"), id96})
    EXPECT_EQ(snes_mod_register_activation_plugin(ok.c_str(), plugin_f), 1) << ok;
  for (std::string bad : {std::string(""), id96 + "x", std::string(".lead"), std::string("trail."),
                          std::string("Upper")})
    EXPECT_EQ(snes_mod_register_activation_plugin(bad.c_str(), plugin_f), 0) << bad;
  EXPECT_EQ(snes_mod_register_activation_plugin(nullptr, plugin_f), 0);
  EXPECT_EQ(snes_mod_register_activation_plugin("null.fn", nullptr), 0);
  // A refused registration must leave no entry behind.
  EXPECT_EQ(Zorvane::find_registered_plugin("null.fn"), nullptr);
}

TEST_F(ModRegistry, AnIdKeepsItsFirstFunctionAndItsPresentationMark) {
  // Repeating an id with the same function succeeds. With another function it is refused,
  // whichever of the two entry points is used.
  EXPECT_EQ(snes_mod_register_activation_plugin("reg.same", plugin_f), 1);
  EXPECT_EQ(snes_mod_register_activation_plugin("reg.same", plugin_f), 1);
  EXPECT_EQ(snes_mod_register_activation_plugin("reg.same", plugin_g), 0);
  EXPECT_EQ(snes_mod_register_presentation_plugin("reg.same", plugin_g), 0);
  const Zorvane::RegisteredPlugin *p = Zorvane::find_registered_plugin("reg.same");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->fn, plugin_f);
  EXPECT_FALSE(p->presentation);
  // The mark goes one way: a presentation call with the matching function sets it, and a later
  // activation call does not take it away.
  EXPECT_EQ(snes_mod_register_presentation_plugin("reg.same", plugin_f), 1);
  EXPECT_EQ(snes_mod_register_activation_plugin("reg.same", plugin_f), 1);
  EXPECT_TRUE(Zorvane::find_registered_plugin("reg.same")->presentation);
}

TEST_F(ModRegistry, HooksRunInOrderAndDuplicatesOnce) {
  EXPECT_EQ(snes_mod_filter_inputs_c(0xC0000FFFu), 0xC0000FFFu);  // nothing registered
  ASSERT_EQ(snes_mod_register_input_filter(add_one), 1);
  ASSERT_EQ(snes_mod_register_input_filter(times_two), 1);
  EXPECT_EQ(snes_mod_register_input_filter(add_one), 1);  // kept once
  EXPECT_EQ(snes_mod_register_input_filter(nullptr), 0);
  EXPECT_EQ(snes_mod_filter_inputs_c(5), 12u);  // (5 + 1) * 2
  EXPECT_EQ(g_order, "ab");
  g_order.clear();
  // Registering tick_a again after tick_b neither adds a call nor moves it to the end, so the log
  // reads AB.
  EXPECT_EQ(snes_mod_register_frame_callback(tick_a), 1);
  EXPECT_EQ(snes_mod_register_frame_callback(tick_b), 1);
  EXPECT_EQ(snes_mod_register_frame_callback(tick_a), 1);
  EXPECT_EQ(snes_mod_register_frame_callback(nullptr), 0);
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(g_order, "AB");
  g_order.clear();
  snes_mod_register_apu_write_callback(pass);
  snes_mod_register_apu_write_callback(eat_2140);
  snes_mod_register_apu_write_callback(never);
  EXPECT_EQ(snes_mod_register_apu_write_callback(nullptr), 0);
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2140, 9), 1);
  EXPECT_EQ(g_order, "pe");  // the first consumer ends the walk
  g_order.clear();
  EXPECT_EQ(snes_mod_runtime_filter_apu_write_c(0x2141, 9), 0);
  EXPECT_EQ(g_order, "pen");
}

TEST_F(ModRegistry, SyntheticSramRequest) {
  // 1000 and 3000 are not powers of two; 512 and 262144 are, so size has limits too. A refused
  // size must not count as the first request, or 2048 below would fail.
  for (uint32_t bad : {512u, 1000u, 3000u, 262144u}) EXPECT_EQ(snes_mod_request_synthetic_sram_c(bad), 0) << bad;
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(2048), 1);
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(2048), 1);  // the same size again
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(4096), 0);  // the first wins
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 2048u);
  ASSERT_TRUE(test_mods_clear_hooks());  // an activation
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 0u);
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(4096), 1);
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(131072), 0);
}

TEST_F(ModRegistry, ActivationBeforeInitialisationLeavesTheHooks) {
  // A failed initialisation leaves the runtime uninitialised.
  ASSERT_EQ(snes_mod_runtime_initialize_c("/nonexistent", "game", "ABC"), 0);
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "invalid SNES mod target identity");
  snes_mod_register_frame_callback(tick_a);
  snes_mod_request_synthetic_sram_c(1024);
  // Had this call cleared the hooks, the log would stay empty and the SRAM size would read 0.
  snes_mod_runtime_activate_plugins_c();
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(g_order, "A");
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 1024u);
}

TEST_F(ModRegistry, ResolverRegisteredTwiceUsesTheSecond) {
  EXPECT_EQ(snes_mod_register_resource_resolver("pkg", "feat", nullptr, resolver_1), 0);
  EXPECT_EQ(snes_mod_register_resource_resolver("pkg", "feat", "res", resolver_1), 1);
  // The last registration wins for a resolver key, the opposite of plugin ids, where the first
  // function stays.
  EXPECT_EQ(snes_mod_register_resource_resolver("pkg", "feat", "res", resolver_2), 1);
  EXPECT_EQ(snes_mod_register_resource_resolver("Not An Id", "", "", nullptr), 1);  // no id rule here
  ModResourceResolver r = Zorvane::find_resource_resolver(Zorvane::resolver_key("pkg", "feat", "res"));
  ASSERT_NE(r, nullptr);
  char buf[8];
  r(buf, sizeof(buf));
  EXPECT_STREQ(buf, "2");
  // The newline keeps apart keys whose parts would otherwise run together, such as p, fr and pf,
  // r.
  EXPECT_EQ(Zorvane::resolver_key("p", "f", "r"), "p\nf\nr");
}

}  // namespace
