// Session logs: everything the program prints goes to "logs/myrrak-zoveve.log"
// and, through the "log-mirror" thread, to the standard error stream as it
// was before (normally the terminal). The previous session's log is kept as
// "previous-session.log"; "session-active.flag" marks a running session, so
// one that was killed is noted in "unclean-previous.log" at the next start.
#pragma once
#include <stddef.h>

// Start-up call, right after the crash handlers are installed. Does nothing
// when ZORVANE_LOG_FILE is exactly "0".
void HostLogs_Init(const char *program, const char *build);
// The same in a given folder (which must exist and be writable).
void HostLogs_InitIn(const char *dir, const char *program, const char *build);
// From the crash handler (signal context: no allocation, no blocking lock):
// drains the mirror, keeps crash-latest.log, crash-<time>.log and
// crash-latest-report.json (the crash copies hold the log's last 8 MiB),
// removes the flag file. Nothing when inactive.
void HostLogs_OnCrash(const char *reason);
// The log directory while the log runs, else null.
const char *HostLogs_Dir(void);
// Copies the log to the terminal now (the mirror does it every 25 ms).
void HostLogs_Drain(void);
// The same for a signal handler about to end the process with _exit: the
// lock is only tried (for up to 50 ms). False when the copy was left out.
bool HostLogs_DrainBeforeExit(void);
// Takes or releases the mirror's lock from outside (a crash drill).
void HostLogs_HoldDrainLockForDrill(bool hold);
