// Opening a diagnostic output file named by a switch (statistics, write
// logs, coverage manifests).
#pragma once

#include <cstdio>

// Opens `path` for writing ("w" truncates, "a" appends). Only a regular file
// (or a new one) is taken: a FIFO, a device or a directory is refused at once
// instead of blocking the run or writing somewhere odd. On failure returns
// null and sets *why to a short reason for the message.
FILE *log_file_open(const char *path, bool append, const char **why);
