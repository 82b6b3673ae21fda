// The launcher's code-generation host: from a source checkout it finds the
// project tree, makes sure a portable build toolchain is present, runs the
// project's code generator on the chosen ROM, rebuilds the program with
// cmake and relaunches into the rebuilt executable. It wires itself into
// the launcher through the profile's callbacks before the window opens.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct LauncherProfile;

// Text members: null or empty takes the default.
struct CodegenHostConfig {
  const char *display_name;  // "Game"
  const char *project_root_env;  // "ZORVANE_PROJECT_ROOT"
  const char *build_dir_env;  // "ZORVANE_BUILD_DIR"
  const char *force_setup_env;  // "ZORVANE_FORCE_SETUP"
  const char *generator_script;  // "zorvane/zorvane_cli.py", relative to the root
  const char *root_marker;  // "zoveve/bank00.cfg"
  const char *cfg_dir;  // "zoveve"
  const char *out_dir;  // "src/gen"
  const char *funcs_h;  // null: "zoveve/funcs.h"; "": the option is left out
  const char *sources_marker;  // "src/gen/dispatch_v2.c"
  const char *build_dir_name;  // "build"
  const char *cmake_target;  // required
  const char *exe_name;  // required
  const char *expected_crc32;
  const char *expected_sha256;
  uint32_t cfg_roots;
  const char *rebuild_tooltip;
  const void *reserved;
  const char *generate_only_tooltip;
};

void zorvane_codegen_host_autowire(LauncherProfile *profile, const char *display_name);
void zorvane_codegen_host_apply(LauncherProfile *profile, const CodegenHostConfig *config);
int zorvane_codegen_host_sources_missing(const CodegenHostConfig *config);
// Replaces the process with the rebuilt program; ends the process with
// status 1 when that is impossible.
[[noreturn]] void zorvane_codegen_host_relaunch_or_exit(const char *rom_path);

// What the wizard shows before the first run: the project root, the
// generator script and the toolchain pack in use ("" when none).
const char *zorvane_codegen_host_project_root();
const char *zorvane_codegen_host_generator();
const char *zorvane_codegen_host_pack();
// The toolchain's release page ("" when no release address is set).
const char *zorvane_codegen_host_release_page();
