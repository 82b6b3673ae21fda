// The desktop's own file choosers, used to pick the ROM when no path is
// given and none is remembered.
#pragma once
#include <stddef.h>

// 1 with the chosen path in buf; 0 when every chooser is missing, cancelled
// or failed.
int zorvane_pick_rom_file(char *buf, size_t size);

// Runs argv[0] (searched on PATH) with the given argument vector, stdout
// read through a pipe and stderr discarded. Stores the first output line
// (at most 1023 characters, trailing CR/LF removed) and returns the exit
// status, or -1 when the program could not be started.
int zorvane_run_capture_line(const char *const *argv, char *line, size_t size);
