// The launcher's code-generation host: toolchain download, source
// generation, rebuild and relaunch into the rebuilt program.
#pragma once

struct LauncherProfile;

void zorvane_codegen_host_autowire(LauncherProfile *profile, const char *display_name);
// Replaces the process with the rebuilt program; returns only when that is
// impossible.
void zorvane_codegen_host_relaunch_or_exit(const char *rom_path);
