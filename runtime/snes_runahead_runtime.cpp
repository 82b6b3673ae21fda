// Binds rollback and run-ahead to the real runtime.
#include "runtime/snes_runahead.h"

static bool no_machine(void) { return false; }

static const RtlRollbackHooks kRuntimeHooks = [] {
  RtlRollbackHooks h = {};
  h.machine_present = no_machine;
  return h;
}();

const RtlRollbackHooks *rtl_rollback_runtime_hooks(void) { return &kRuntimeHooks; }
