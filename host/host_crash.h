// Crash handling of the desktop program: the handler for SIGSEGV and
// SIGABRT, the report written at every exit, and the SDL description the
// report shows.
#pragma once

// Installs the crash handler and the SDL description of the report.
void HostCrash_Install(void);
// Registers the exit handler that writes last_run_report.json ("atexit").
void HostCrash_RegisterReportAtExit(void);
