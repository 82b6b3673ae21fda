// Execution-mode policy for optimised replacements of game code: whether
// they may run, whether the faithful floor publishes results, and whether a
// fallback to the floor counts as a failure. Resolved once from the build
// default, ZORVANE_EXECUTION_MODE and ZORVANE_FORCE_FLOOR. This build
// registers no replacement; nothing resolves the policy.
#pragma once
#include <cstdint>

enum ZorvaneExecutionPolicy : int {
  kExecOff = 0,
  kExecOn = 1,
  kExecForce = 2,
  kExecVerify = 3,
  kExecAuto = 4,
};

int zorvane_execution_mode(int build_default);
const char *zorvane_execution_mode_name(int policy);
bool zorvane_execution_optimized_allowed(int policy);
bool zorvane_execution_publishes_floor(int policy);
bool zorvane_execution_fallback_is_failure(int policy);
void zorvane_execution_register_optimization(const char *name);
uint32_t zorvane_execution_optimization_count(void);
uint32_t zorvane_execution_note_fallback(const char *name);
uint32_t zorvane_execution_fallback_count(void);

// Forgets the resolved policy, the names and the counters (tests).
void zorvane_execution_reset_for_test(void);
