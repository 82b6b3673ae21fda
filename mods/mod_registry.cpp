// The plugin registry and the hook lists. Each registry is a function-local
// static, so static initialisers that register before main work whatever
// order they run in. The plugin map, the reset list and the resolvers live
// for the whole process; the frame, input and APU-write lists and the SRAM
// request are rebuilt by every activation from what the plugins register.
#include <map>
#include <string>
#include <vector>

#include "mods/mod_package.h"
#include "mods/mod_runtime.h"
#include "mods/mod_state.h"

namespace Zorvane {

namespace {

// A map keeps each entry at a fixed address while others are added, which is what lets
// register_plugin and find_registered_plugin hand out pointers; a vector of plugins could move
// them on growth.
std::map<std::string, RegisteredPlugin> &registered_plugins() {
  static std::map<std::string, RegisteredPlugin> m;
  return m;
}
std::vector<ModResetCallback> &reset_callbacks() {
  static std::vector<ModResetCallback> v;
  return v;
}
std::vector<ModFrameCallback> &frame_callbacks() {
  static std::vector<ModFrameCallback> v;
  return v;
}
std::vector<ModInputFilter> &input_filters() {
  static std::vector<ModInputFilter> v;
  return v;
}
std::vector<ModApuWriteFilter> &apu_write_callbacks() {
  static std::vector<ModApuWriteFilter> v;
  return v;
}
std::map<std::string, ModResourceResolver> &resource_resolvers() {
  static std::map<std::string, ModResourceResolver> m;
  return m;
}
uint32_t &synthetic_sram_size() {
  static uint32_t size;
  return size;
}

// Puts fn at the end unless it is there already; a repeat answers 1 and leaves the order as it
// was. Refusing null here and in add_first is what lets the input and APU walks call their entries
// unchecked.
template <typename Fn>
int add_once(std::vector<Fn> &list, Fn fn) {
  if (!fn) return 0;
  for (Fn f : list)
    if (f == fn) return 1;
  list.push_back(fn);
  return 1;
}

// As add_once, but a new one goes before those registered already.
template <typename Fn>
int add_first(std::vector<Fn> &list, Fn fn) {
  if (!fn) return 0;
  for (Fn f : list)
    if (f == fn) return 1;
  // New functions added this way end up in reverse: adding A and then B to [C] gives [B, A, C].
  list.insert(list.begin(), fn);
  return 1;
}

template <typename Fn>
int remove_one(std::vector<Fn> &list, Fn fn) {
  for (size_t i = 0; i < list.size(); i++)
    if (list[i] == fn) {
      // Erasing shifts the later entries down and so keeps their order. Stopping at the first
      // match is enough, because add_once and add_first let a function in once.
      list.erase(list.begin() + (long)i);
      return 1;
    }
  return 0;
}

RegisteredPlugin *register_plugin(const char *id, ModActivationFn fn) {
  if (!id || !fn || !valid_id(id)) return nullptr;
  auto &m = registered_plugins();
  auto it = m.find(id);
  // The same id and function get the existing entry, so registering again can still add the
  // presentation mark, and a plain registration leaves a mark already set alone.
  if (it != m.end()) return it->second.fn == fn ? &it->second : nullptr;
  RegisteredPlugin &p = m[id];
  p.fn = fn;
  return &p;
}

}  // namespace

const RegisteredPlugin *find_registered_plugin(const std::string &id) {
  auto &m = registered_plugins();
  auto it = m.find(id);
  return it == m.end() ? nullptr : &it->second;
}

// Null covers both a key that was never stored and one stored with a null function.
ModResourceResolver find_resource_resolver(const std::string &key) {
  auto &m = resource_resolvers();
  auto it = m.find(key);
  return it == m.end() ? nullptr : it->second;
}

// Has to run before the activation functions: they register into these lists, and hooks from the
// previous activation would otherwise stay. Zeroing the size lets the next activation ask for a
// different one.
void reset_activation_hooks() {
  frame_callbacks().clear();
  input_filters().clear();
  apu_write_callbacks().clear();
  synthetic_sram_size() = 0;
}

void run_reset_callbacks() {
  auto &v = reset_callbacks();
  // Indexing and rereading the size keeps the walk valid when a callback registers another one and
  // the vector reallocates; the new one runs in this same pass.
  for (size_t i = 0; i < v.size(); i++)
    if (v[i]) v[i]();
}

}  // namespace Zorvane

using namespace Zorvane;

int snes_mod_register_activation_plugin(const char *id, ModActivationFn fn) { return register_plugin(id, fn) != nullptr; }

int snes_mod_register_presentation_plugin(const char *id, ModActivationFn fn) {
  RegisteredPlugin *p = register_plugin(id, fn);
  if (!p) return 0;
  p->presentation = true;
  return 1;
}

int snes_mod_register_reset_callback(ModResetCallback fn) { return add_once(reset_callbacks(), fn); }
size_t snes_mod_reset_callbacks_c(ModResetCallback *out, size_t cap) {
  auto &v = reset_callbacks();
  // A null out turns the call into a count. With 5 registered and cap 3, three are copied and 5 is
  // returned, so the caller can see that its array was short.
  for (size_t i = 0; out && i < v.size() && i < cap; i++) out[i] = v[i];
  return v.size();
}
int snes_mod_register_frame_callback(ModFrameCallback fn) { return add_once(frame_callbacks(), fn); }
int snes_mod_register_input_filter(ModInputFilter fn) { return add_once(input_filters(), fn); }
int snes_mod_register_apu_write_callback(ModApuWriteFilter fn) { return add_once(apu_write_callbacks(), fn); }
int snes_mod_register_frame_callback_first(ModFrameCallback fn) { return add_first(frame_callbacks(), fn); }
int snes_mod_register_input_filter_first(ModInputFilter fn) { return add_first(input_filters(), fn); }
int snes_mod_remove_frame_callback(ModFrameCallback fn) { return remove_one(frame_callbacks(), fn); }
int snes_mod_remove_input_filter(ModInputFilter fn) { return remove_one(input_filters(), fn); }

int snes_mod_register_resource_resolver(const char *package_id, const char *feature_id, const char *resource_id,
                                        ModResourceResolver fn) {
  if (!package_id || !feature_id || !resource_id) return 0;
  resource_resolvers()[resolver_key(package_id, feature_id, resource_id)] = fn;
  return 1;
}

int snes_mod_request_synthetic_sram_c(uint32_t bytes) {
  // A power of two shares no bit with the number below it: 0x2000 & 0x1FFF is 0, while 3072 gives
  // 0xC00 & 0xBFF = 0x800 and is refused. Zero already fails the lower bound.
  if (bytes < 1024 || bytes > 131072 || (bytes & (bytes - 1))) return 0;
  uint32_t &size = synthetic_sram_size();
  if (size && size != bytes) return 0;
  size = bytes;
  return 1;
}

uint32_t snes_mod_runtime_synthetic_sram_size_c(void) { return synthetic_sram_size(); }

uint32_t snes_mod_filter_inputs_c(uint32_t word) {
  auto &v = input_filters();
  // Each filter gets the previous one's result, so order matters; with no filters the word comes
  // back unchanged.
  for (size_t i = 0; i < v.size(); i++) word = v[i](word);
  return word;
}

int snes_mod_frame_hooks_active_c(void) {
  return !frame_callbacks().empty() || !input_filters().empty() || !apu_write_callbacks().empty();
}

void snes_mod_runtime_frame_tick_c(void) {
  auto &v = frame_callbacks();
  for (size_t i = 0; i < v.size(); i++)
    if (v[i]) v[i]();
}

int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value) {
  auto &v = apu_write_callbacks();
  for (size_t i = 0; i < v.size(); i++)
    if (v[i](address, value)) return 1;
  return 0;
}
