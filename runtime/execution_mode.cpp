// Execution-mode policy (see execution_mode.h).
#include "runtime/execution_mode.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Settles one policy number from a build default and two environment variables, caches it, and
// answers questions about what a policy permits. Registered names and fallback counts live beside
// it in plain statics without a lock. Names registered before the first zorvane_execution_mode
// call appear in its log listing; later ones get only their own line.
constexpr uint32_t kMaxNames = 32;

bool s_resolved;
int s_policy;
const char *s_names[kMaxNames];
uint32_t s_name_count;
uint32_t s_fallbacks;

// Indexed by policy value, so the order must follow ZorvaneExecutionPolicy: entry 3 is "verify"
// for kExecVerify.
const char *const kPolicyNames[] = {"off", "on", "force", "verify", "auto"};

}  // namespace

const char *zorvane_execution_mode_name(int policy) {
  return policy >= 0 && policy <= 4 ? kPolicyNames[policy] : "off";
}
bool zorvane_execution_optimized_allowed(int policy) { return policy != kExecOff; }
bool zorvane_execution_publishes_floor(int policy) { return policy == kExecOff || policy == kExecVerify; }
bool zorvane_execution_fallback_is_failure(int policy) { return policy == kExecForce; }

int zorvane_execution_mode(int build_default) {
  // The first call fixes the answer: later calls ignore their build_default and any change of
  // environment until the reset.
  if (s_resolved) return s_policy;
  s_resolved = true;
  int policy = build_default;
  const char *source = "build default";
  if (const char *v = getenv("ZORVANE_EXECUTION_MODE"); v && *v) {
    static const struct {
      const char *name;
      int policy;
    } kWords[] = {{"off", kExecOff},       {"on", kExecOn},     {"force", kExecForce}, {"verify", kExecVerify},
                  {"auto", kExecAuto},     {"lle", kExecOff},   {"hle", kExecOn}};
    bool known = false;
    // Case is ignored, so "HLE" gives kExecOn. An unknown word leaves the build default standing.
    for (const auto &w : kWords)
      if (!strcasecmp(v, w.name)) {
        policy = w.policy;
        known = true;
        source = "ZORVANE_EXECUTION_MODE";
      }
    if (!known)
      fprintf(stderr, "[execution_mode] ignoring ZORVANE_EXECUTION_MODE='%s' (expected off|on|force|verify|auto)\n", v);
  }
  // Comes after the mode variable so that it wins: mode "force" with floor "1" ends as kExecOff. A
  // value starting with 0 has no effect.
  if (const char *f = getenv("ZORVANE_FORCE_FLOOR"); f && *f && f[0] != '0') {
    policy = kExecOff;
    source = "ZORVANE_FORCE_FLOOR";
  }
  s_policy = policy;
  fprintf(stderr, "[execution_mode] policy=%s (default %s, from %s) \xE2\x80\x94 optimized=%s publishes=%s registered=%u\n",
          zorvane_execution_mode_name(policy), zorvane_execution_mode_name(build_default), source,
          zorvane_execution_optimized_allowed(policy) ? "allowed" : "blocked",
          zorvane_execution_publishes_floor(policy) ? "floor" : "optimized", s_name_count);
  if (s_name_count == 0) {
    fprintf(stderr,
            "[execution_mode] no optimized replacements are registered in this build \xE2\x80\x94 every policy runs the "
            "faithful floor.\n");
  } else {
    for (uint32_t i = 0; i < s_name_count && i < kMaxNames; i++)
      fprintf(stderr, "[execution_mode]   optimization[%u]=%s\n", i, s_names[i]);
  }
  return policy;
}

void zorvane_execution_register_optimization(const char *name) {
  if (!name || !*name) return;
  // Keeps the pointer, not the text, so the name must stay valid. From the 33rd name on only the
  // count grows, hence the second bound in the listing loop.
  if (s_name_count < kMaxNames) s_names[s_name_count] = name;
  s_name_count++;
  fprintf(stderr, "[execution_mode] registered optimization: %s\n", name);
}

uint32_t zorvane_execution_optimization_count(void) { return s_name_count; }

uint32_t zorvane_execution_note_fallback(const char *name) {
  uint32_t total = ++s_fallbacks;
  // Limits the log to totals 1 to 8, then 256, 512 and so on.
  if (total <= 8 || total % 256 == 0)
    fprintf(stderr, "[execution_mode] FALLBACK to floor: %s (total %u)\n", name && *name ? name : "(unnamed)", total);
  return total;
}

uint32_t zorvane_execution_fallback_count(void) { return s_fallbacks; }

void zorvane_execution_reset_for_test(void) {
  s_resolved = false;
  s_policy = 0;
  s_name_count = 0;
  s_fallbacks = 0;
}
