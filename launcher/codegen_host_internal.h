// The codegen host's pieces, open to its tests.
#pragma once
#include <stddef.h>

#include <string>
#include <vector>

#include "launcher/launcher_profile.h"

// "a" + "/" + "b" (no separator when a is empty or ends in '/' or '\');
// false when it does not fit.
bool cg_join(const char *a, const char *b, char *out, size_t size);
// The parent as the discovery walk takes it ("/a" gives ".").
std::string cg_parent(const std::string &path);
// The project root search: the variable, the build-time root, then up to 8
// folders from the working folder and from the executable's folder.
bool cg_find_project_root(char *out, size_t size);
// 1 when installed < latest (a leading v skipped, numbers compared part by
// part).
int cg_version_newer(const char *installed, const char *latest);
// The JSON string lookup: false for a missing key or an empty value.
bool cg_json_string(const char *json, const char *key, char *out, size_t size);

struct CgTools {
  std::string pack;  // root of the pack in use, "" for none
  std::string cmake, python, ninja;
  std::string error;
};
bool cg_resolve_tools(CgTools *t);
// Pack root search below one folder: itself, "latest", "offline", then the
// first entry (dot names skipped) holding bin/cmake.
bool cg_pack_below(const std::string &dir, std::string *root);
// The cache bases in order (at most four).
std::vector<std::string> cg_cache_bases();
// The environment cmake and the generator get: this process's, with the
// pack's folders put first on PATH (each only when PATH lacks it as a whole
// element) and TESSIK_TOOLCHAIN_DIR naming the pack.
std::vector<std::string> cg_child_env(const std::string &pack);

// Zip members checked before anything is unpacked: "" when every member is
// a plain file or folder under the destination, else the reason.
std::string cg_zip_check(const char *zip_path);
// Unpacks a pack zip into dest (swapped in whole; the old pack stays when
// anything fails). false with the reason in err.
bool cg_unpack_pack(const char *zip, const std::string &base, const char *name, std::string *err);
// Removes a folder tree only when it carries the launcher's marker file;
// links are removed, never followed.
bool cg_remove_marked_tree(const std::string &dir);
// Sets the times of every regular file under root newer than `marker_time`
// to now, skipping `skip` (the build folder) and following no link.
// Returns the number of files touched.
long cg_touch_future_files(const std::string &root, const std::string &skip, long long marker_sec,
                           long marker_nsec);

// The step log and failure text.
void cg_step_open(const char *name);
void cg_step_line(const char *line);
void cg_step_failure(const char *step, int code, char *err, size_t size);
const char *cg_step_log_path();
// One generator output line (events when progress is given).
void cg_generator_line(const char *line, LauncherProgressFn progress, void *job);
// The fraction the k-th cmake line reports.
float cg_cmake_fraction(float base, long k);

// One https fetch into `out` with the download's limits; curl's exit code,
// 1 (and no file) when the body passed max_bytes.
int cg_fetch(const char *url, const char *out, long long max_bytes, int max_time);
// Download limits (tests shorten them).
void cg_set_download_limits(int stall_seconds, int retries);
// Host state reset for tests.
void cg_reset_for_tests();
// The callbacks the profile gets.
int cg_prepare_generate(void *user, const char *rom, char *out, size_t out_size, char *err, size_t err_size,
                        LauncherProgressFn progress, void *job);
int cg_rebuild_game(void *user, const char *input, char *out, size_t out_size, char *err, size_t err_size,
                    LauncherProgressFn progress, void *job);
int cg_ensure_toolchain(void *user, int mode, const char *zip, char *err, size_t err_size, LauncherProgressFn progress,
                        void *job);
int cg_toolchain_is_ready(void *user);
int cg_toolchain_update_available(void *user, char *cur, size_t cur_size, char *latest, size_t latest_size);
