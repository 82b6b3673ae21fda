// Binds the snapshot code to the real machine and the registered game.
#include "runtime/common_rtl_state.h"

static bool no_machine(void) { return false; }

static const RtlStateHooks kMachineHooks = [] {
  RtlStateHooks h = {};
  h.machine_present = no_machine;
  return h;
}();

const RtlStateHooks *rtl_state_machine_hooks(void) { return &kMachineHooks; }
