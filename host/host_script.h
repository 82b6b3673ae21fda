// The desktop program's input script (--script) and state trace
// (ZORVANE_STATE_TRACE): stepped around every emulated frame.
#pragma once
#include <cstdint>

// Loads the script (null: none) and opens the state trace when asked for.
// `aftermath` runs after a scripted state load.
void HostScript_Start(const char *script_path, void (*aftermath)(void));
// Before a frame: force-pokes, the entry due now; the buttons to add.
uint32_t HostScript_BeforeFrame(void);
// After the frame ran: the force-pokes again.
void HostScript_AfterFrame(void);
// Once the frame is drawn and handed on: the state-trace line (numbered by
// the frame driver's counter, as romrun numbers them).
void HostScript_TraceFrame(void);
void HostScript_Shutdown(void);
