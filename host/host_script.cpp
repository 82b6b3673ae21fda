// Script and state-trace glue of the desktop program.
#include "host/host_script.h"

#include <stdio.h>

#include "host/crc32.h"
#include "host/host_main.h"
#include "host/util.h"
#include "runtime/common_rtl.h"
#include "runtime/common_rtl_state.h"
#include "runtime/cpu_state.h"
#include "runtime/input_script.h"

// Feeds a scripted input sequence into the frame loop and writes one trace line with a RAM
// checksum per traced frame. HostScript_Start fills the state below, which the per-frame calls
// test, so without a script or trace they do nothing and add no buttons.
static InputScript s_script;
static bool s_have_script;
static FILE *s_trace;
static void (*s_aftermath)(void);

static void LoadSlot(void *, int slot) {
  RtlSaveLoad(2, slot);
  // Must follow the load, so that the callback sees the restored state.
  if (s_aftermath) s_aftermath();
}

void HostScript_Start(const char *script_path, void (*aftermath)(void)) {
  s_aftermath = aftermath;
  if (script_path) s_have_script = LoadScript(&s_script, script_path);
  if (const char *path = HostGetenv("STATE_TRACE")) {
    s_trace = OpenOutputFile(path, false);
    if (!s_trace) fprintf(stderr, "state trace: cannot create %s\n", path);
  }
}

uint32_t HostScript_BeforeFrame(void) {
  if (!s_have_script) return 0;
  static const ScriptHooks hooks = {LoadSlot, nullptr};
  return ScriptBeforeFrame(&s_script, g_ram, &hooks);
}

void HostScript_AfterFrame(void) {
  if (s_have_script) ScriptAfterFrame(&s_script, g_ram);
}

void HostScript_TraceFrame(void) {
  if (s_trace) {
    char line[96];
    StateTraceLine(line, sizeof(line), (uint32_t)snes_frame_counter, crc32_compute(g_ram, sizeof(g_ram)));
    fputs(line, s_trace);
  }
}

void HostScript_Shutdown(void) {
  // Buffered lines may only reach the disk here, so a full disk can first show up as a failed
  // close.
  if (s_trace && fclose(s_trace) != 0) fprintf(stderr, "state trace: write failed\n");
  s_trace = NULL;
}
