// The code-generation host. Children (the generator, cmake, curl, unzip)
// start directly with argument vectors: no shell reads any path, and no
// shell file of a toolchain pack runs. The launcher's own environment is
// never changed; only cmake and the generator get the pack's folders on
// their PATH. A pack counts only when the launcher installed it (its path
// and digest recorded in the cache) or TESSIK_TOOLCHAIN_DIR names it.
#include "launcher/codegen_host.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher/codegen_host_internal.h"
#include "launcher/launcher_hash.h"
#include "launcher/launcher_internal.h"
#include "launcher/launcher_profile.h"
#include "launcher/launcher_spawn.h"

// Finds or installs a toolchain pack, runs the generator and cmake as child processes, and offers
// these steps to the launcher as callbacks. zorvane_codegen_host_apply has to run first: it fills
// the file-wide globals with the project root, the paths and the build target, and hooks the
// callbacks into the profile. The generate and rebuild steps resolve the tools again into those
// globals, open a section of the step log and pass the child's lines through one filter that keeps
// recent errors for the failure text. Downloaded and hand-picked zips share one path: check,
// unpack beside the target, swap in, record.
extern "C" int zoveve_launcher_relaunch_exe(char *buf, size_t size) __attribute__((weak));
extern char **environ;

namespace {

const char kAsset[] = "cmake-clang-v1-linux-x64.zip";
// Proof that the launcher made a folder. own_dir writes it, and cg_remove_marked_tree deletes
// nothing without it, so a folder has to get the marker before anything is unpacked into it.
const char kMarker[] = ".zorvane-toolchain";
// The largest pack zip the download takes.
constexpr long long kMaxPackBytes = 2LL << 30;
// The longest the pack download may take, in seconds.
constexpr int kMaxPackSeconds = 2 * 60 * 60;
// Unpacked members, in count and total size.
constexpr long kMaxMembers = 200000;
constexpr unsigned long long kMaxUnpacked = 8ULL << 30;

// Borrowed, not copied: the config given to apply has to outlive the callbacks, because
// run_generator still reads the expected hashes from it. Autowire meets this by pointing it at
// g_auto_cfg, whose strings live in the static buffers below.
const CodegenHostConfig *g_cfg;
CodegenHostConfig g_auto_cfg;
char g_auto_name[256], g_auto_exe[256];
int g_ready;
char g_project_root[1024], g_cli_path[1100], g_build_dir[1100], g_exe_path[1100], g_exe_dir[1100];
char g_toolchain_root[1100], g_cmake[512], g_python[512];
char g_cfg_dir[256], g_out_dir[256], g_funcs_h[256], g_cmake_target[256];
int g_has_funcs_h, g_cfg_roots;
FILE *g_step_log;
char g_step_log_path[1400];
// The latest error lines of the current step, oldest first. cg_step_line drops the first row when
// all six are taken, and cg_step_open empties the list.
char g_step_errs[6][200];
int g_step_err_n;
char g_step_hint[240];
char g_release_page[512];
int g_stall_seconds = 30, g_retries = 3;

const char *dflt(const char *v, const char *d) { return v && *v ? v : d; }

bool is_reg(const std::string &p) {
  struct stat st;
  return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
bool is_dir(const std::string &p) {
  struct stat st;
  return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
// Uses lstat, so a symbolic link to a folder does not count, while is_dir accepts one. find_pack
// wants this for the pack folders in a cache.
bool is_real_dir(const std::string &p) {
  struct stat st;
  return !p.empty() && lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
// An empty a gives b unchanged, which apply relies on when it passes a complete build path through
// cg_join with an empty first part.
std::string join(const std::string &a, const std::string &b) {
  if (a.empty() || a.back() == '/' || a.back() == '\\') return a + b;
  return a + "/" + b;
}
std::string env_or(const char *name) {
  const char *v = getenv(name);
  return v ? v : "";
}

// Makes each missing prefix in turn: "/a/b" yields "", "/a" and "/a/b", and the empty one before
// the leading slash is skipped. EEXIST is tolerated because another process may make the same
// folder in between; the closing is_dir still fails when a plain file holds the name.
bool mkdirs(const std::string &path) {
  if (path.empty()) return false;
  std::string cur;
  size_t i = 0;
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    cur = path.substr(0, slash);
    if (!cur.empty() && !is_dir(cur) && mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
    i = slash + 1;
  }
  return is_dir(path);
}

// Cuts text that does not fit and ends it with a NUL. A null or zero-sized buffer is ignored, so
// callers can pass on optional error buffers unchecked. The attribute lets the compiler check the
// arguments against the format.
void fmt(char *out, size_t size, const char *f, ...) __attribute__((format(printf, 3, 4)));
void fmt(char *out, size_t size, const char *f, ...) {
  if (!out || !size) return;
  va_list ap;
  va_start(ap, f);
  vsnprintf(out, size, f, ap);
  va_end(ap);
}

void report(LauncherProgressFn progress, void *job, const char *text, float fraction) {
  if (progress) progress(job, text, fraction);
}

// A search-path lookup in the launcher's own PATH.
std::string on_path(const char *name) {
  char p[4096];
  return launcher_find_program(name, p, sizeof(p)) ? std::string(p) : std::string();
}

// SHA-256 of a regular file, in hex; "" when it cannot be read.
std::string file_sha256(const std::string &path) {
  // O_NONBLOCK keeps a FIFO from stalling the open before fstat can reject it, and O_NOFOLLOW
  // makes a link at the last component fail, which comes back as "".
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return "";
  struct stat st;
  std::string hex;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    uint8_t d[32];
    // mmap refuses a length of zero, so an empty file is hashed without a mapping.
    if (st.st_size == 0) {
      nulvo_sha256_compute("", 0, d);
    } else {
      void *map = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (map == MAP_FAILED) {
        close(fd);
        return "";
      }
      nulvo_sha256_compute(map, (size_t)st.st_size, d);
      munmap(map, (size_t)st.st_size);
    }
    static const char *hx = "0123456789abcdef";
    for (uint8_t b : d) {
      hex += hx[b >> 4];
      hex += hx[b & 15];
    }
  }
  close(fd);
  return hex;
}

// A file that cannot be read and an empty one both give "", so callers treat a missing install
// record or digest file simply as one without content.
std::string read_small(const std::string &path, size_t cap) {
  uint8_t *data = nullptr;
  size_t len = 0;
  if (!lm_read_regular_file(path.c_str(), &data, &len, cap)) return "";
  std::string s((const char *)data, len);
  free(data);
  return s;
}

// The install record: one "path<TAB>digest" line per pack the launcher
// unpacked. It lives in the launcher's own state folder, not in the cache
// beside the packs it vouches for, and the digest covers every program the
// launcher may run from a pack (a program added after the install changes
// it as much as one that was changed).
std::string record_path() {
  std::string d = env_or("XDG_STATE_HOME");
  if (d.empty()) {
    std::string h = env_or("HOME");
    if (h.empty()) return "";
    d = join(h, ".local/state");
  }
  return join(d, "zorvane/toolchain-packs.txt");
}
// The order is part of the digest, since pack_digest hashes one line per entry in this sequence.
// Adding, removing or moving an entry changes the digest of existing packs, and find_pack then
// stops accepting those already recorded in the cache.
const char *const kPackPrograms[] = {"bin/cmake",          "bin/ninja",    "bin/clang",
                                     "python/bin/python3", "python/python", "python/python3"};
// "" when bin/cmake is missing or one of the programs is not a regular file.
std::string pack_digest(const std::string &root) {
  std::string all;
  for (const char *rel : kPackPrograms) {
    std::string p = join(root, rel);
    struct stat st;
    // An absent optional program is written as "-", for example "bin/ninja=-". It thus has its own
    // place in the hashed text, and a file that turns up there later gives another digest.
    std::string d = "-";
    if (lstat(p.c_str(), &st) == 0) {
      d = S_ISREG(st.st_mode) ? file_sha256(p) : "";
      if (d.empty()) return "";
    } else if (errno != ENOENT || !strcmp(rel, "bin/cmake")) {
      return "";
    }
    all += std::string(rel) + "=" + d + "\n";
  }
  uint8_t h[32];
  nulvo_sha256_compute(all.data(), all.size(), h);
  static const char *hx = "0123456789abcdef";
  std::string hex;
  for (uint8_t c : h) {
    hex += hx[c >> 4];
    hex += hx[c & 15];
  }
  return hex;
}
// Recomputes the digest from the files on disk and looks for a whole line of root, tab and digest.
// A pack whose digest cannot be formed is refused, and so is one missing from the record. A last
// line without a line feed still counts.
bool pack_recorded(const std::string &root) {
  std::string rec = read_small(record_path(), 1 << 20);
  std::string digest = pack_digest(root);
  if (digest.empty()) return false;
  std::string want = root + "\t" + digest;
  size_t at = 0;
  while (at < rec.size()) {
    size_t nl = rec.find('\n', at);
    if (nl == std::string::npos) nl = rec.size();
    if (rec.compare(at, nl - at, want) == 0 && nl - at == want.size()) return true;
    at = nl + 1;
  }
  return false;
}
bool record_pack(const std::string &root) {
  std::string rp = record_path();
  if (rp.empty() || !mkdirs(cg_parent(rp))) return false;
  std::string digest = pack_digest(root);
  if (digest.empty()) return false;
  std::string rec = read_small(rp, 1 << 20), kept;
  size_t at = 0;
  while (at < rec.size()) {
    size_t nl = rec.find('\n', at);
    if (nl == std::string::npos) nl = rec.size();
    std::string line = rec.substr(at, nl - at);
    // Drops the earlier lines for this root, so a reinstalled pack has one current digest. The tab
    // belongs to the compared prefix: with root "/c/latest" a line for "/c/latest2" is kept.
    if (!line.empty() && line.compare(0, root.size() + 1, root + "\t") != 0) kept += line + "\n";
    at = nl + 1;
  }
  kept += root + "\t" + digest + "\n";
  return lm_write_file_atomic(rp.c_str(), kept.data(), kept.size()) != 0;
}

bool holds_cmake(const std::string &dir) { return is_reg(join(dir, "bin/cmake")); }

// The pack in use: the one TESSIK_TOOLCHAIN_DIR names, else a recorded one
// in a cache base.
std::string find_pack() {
  std::string root;
  std::string named = env_or("TESSIK_TOOLCHAIN_DIR");
  // A folder named in the environment is used without a look at the install record. When it holds
  // no pack, the search goes on in the cache bases.
  if (!named.empty() && is_dir(named) && cg_pack_below(named, &root)) return root;
  for (const std::string &base : cg_cache_bases()) {
    if (!is_dir(base)) continue;
    // The downloaded pack is tried before one installed from a picked zip. A pack that fails the
    // record check leaves its path in root, which is why the end of the function returns "" and
    // not root.
    for (const char *sub : {"latest", "offline"}) {
      std::string dir = join(base, sub);
      if (!is_real_dir(dir)) continue;
      if (cg_pack_below(dir, &root) && pack_recorded(root)) return root;
    }
  }
  return "";
}

// Step log --------------------------------------------------------------

void open_log() {
  // Does nothing once the log is open or while no build folder is known. The file is opened for
  // appending, so sections of earlier runs stay in it, and it is kept open across steps.
  if (g_step_log || !g_build_dir[0]) return;
  mkdirs(g_build_dir);
  fmt(g_step_log_path, sizeof(g_step_log_path), "%s", join(g_build_dir, "zorvane_rebuild.log").c_str());
  int fd = open(g_step_log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd >= 0) g_step_log = fdopen(fd, "a");
}

// Child runs -------------------------------------------------------------

// Runs a child; each line goes to on_line. -1 with errno text in err when
// it could not start.
int run_child(const std::vector<std::string> &argv, const std::vector<std::string> &env, bool merge,
              const std::function<void(const char *)> &on_line, int *start_errno) {
  LauncherChildRun run;
  run.argv = argv;
  run.env = env;
  run.merge_stderr = merge;
  return launcher_run_child_lines(run, on_line, start_errno);
}

// An absolute program path: a bare name from the launcher's PATH.
std::string program_path(const std::string &p) {
  // A path with a slash is taken as it stands. A bare name is looked up in the launcher's own
  // PATH, not in the one built for the child, and gives "" when it is not found.
  if (p.find('/') != std::string::npos) return p;
  return on_path(p.c_str());
}

// Builds the generator's argument vector from the globals, so apply and resolve_into_globals must
// have run. Output lines go to cg_generator_line, which sorts JSON events from plain text. Returns
// 1 on success; on failure it returns 0 with the reason in err.
int run_generator(const std::string &rom, LauncherProgressFn progress, void *job, char *err, size_t err_size) {
  std::vector<std::string> a = {program_path(g_python), g_cli_path, "generate", "--project-root", g_project_root,
                                "--rom", rom, "--cfg-dir", g_cfg_dir, "--out-dir", g_out_dir};
  if (g_has_funcs_h) {
    a.push_back("--funcs-h");
    a.push_back(g_funcs_h);
  }
  if (g_cfg_roots) a.push_back("--cfg-roots");
  if (g_cfg->expected_crc32 && *g_cfg->expected_crc32) {
    a.push_back("--expected-crc32");
    a.push_back(g_cfg->expected_crc32);
  }
  if (g_cfg->expected_sha256 && *g_cfg->expected_sha256) {
    a.push_back("--expected-sha256");
    a.push_back(g_cfg->expected_sha256);
  }
  a.push_back("--json-progress");
  int e = 0;
  int rc = run_child(a, cg_child_env(g_toolchain_root), false,
                     [&](const char *line) { cg_generator_line(line, progress, job); }, &e);
  if (rc < 0) {
    fmt(err, err_size, "Failed to spawn zorvane generate: %s", strerror(e));
    return 0;
  }
  if (rc == 0) return 1;
  // Exit code 3 is the generator's answer for a ROM that fails verification. It gets a message of
  // its own, without the error lines and log path that cg_step_failure adds.
  if (rc == 3) {
    fmt(err, err_size, "ROM verification failed (wrong dump).");
    return 0;
  }
  cg_step_failure("zorvane generate", rc >= 128 ? 1 : rc, err, err_size);
  return 0;
}

int run_cmake(const std::vector<std::string> &args, const char *label, float base, LauncherProgressFn progress,
              void *job, char *err, size_t err_size) {
  std::vector<std::string> a = {program_path(g_cmake)};
  a.insert(a.end(), args.begin(), args.end());
  // Counts the non-empty output lines. cmake's output is not parsed for its progress, so this
  // count alone moves the bar, through cg_cmake_fraction.
  long k = 0;
  int e = 0;
  int rc = run_child(a, cg_child_env(g_toolchain_root), true,
                     [&](const char *line) {
                       if (!*line) return;
                       cg_step_line(line);
                       if (progress) progress(job, nullptr, cg_cmake_fraction(base, k));
                       k++;
                     },
                     &e);
  if (rc < 0) {
    fmt(err, err_size, "Failed to spawn cmake %s: %s", label, strerror(e));
    return 0;
  }
  if (rc == 0) return 1;
  std::string step = std::string("cmake ") + label;
  cg_step_failure(step.c_str(), rc >= 128 ? 1 : rc, err, err_size);
  return 0;
}

bool resolve_into_globals(char *err, size_t err_size) {
  CgTools t;
  bool ok = cg_resolve_tools(&t);
  // The globals are overwritten even when the search fails, with as much as was found: cmake
  // present but python missing leaves g_cmake set and g_python empty. Callers have to go by the
  // return value. The ninja path is not stored here, so configure asks cg_resolve_tools for it
  // again.
  fmt(g_toolchain_root, sizeof(g_toolchain_root), "%s", t.pack.c_str());
  fmt(g_cmake, sizeof(g_cmake), "%s", t.cmake.c_str());
  fmt(g_python, sizeof(g_python), "%s", t.python.c_str());
  if (!ok) fmt(err, err_size, "%s", t.error.c_str());
  return ok;
}

// Download ---------------------------------------------------------------

std::string setting(const char *name) { return env_or(name); }
bool https_only(const std::string &url) { return url.rfind("https://", 0) == 0; }

// curl with https only (redirects too), a size cap, a connect time-out and
// a speed floor; the exit code, 1 when it was killed, could not start or
// sent more than max_bytes. The body comes through a pipe and is counted
// here: curl's own size cap holds only when the server sends a length.
int curl_fetch(const std::string &url, const std::string &out, long long max_bytes, int max_time) {
  std::string curl = on_path("curl");
  if (curl.empty()) return 1;
  // With -f an HTTP error page becomes a failing exit code and is not saved as if it were the
  // file. The speed pair ends a transfer that stays below 1024 bytes a second for g_stall_seconds.
  std::vector<std::string> a = {curl, "-fsSL", "--proto", "=https", "--proto-redir", "=https",
                                "--connect-timeout", "5", "--max-filesize", std::to_string(max_bytes),
                                "--speed-limit", "1024", "--speed-time", std::to_string(g_stall_seconds)};
  if (g_retries > 0) {
    a.insert(a.end(), {"--retry", std::to_string(g_retries), "--retry-delay", "2"});
  }
  if (max_time > 0) a.insert(a.end(), {"--max-time", std::to_string(max_time)});
  a.push_back(url);
  int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return 1;
  long long total = 0;
  bool over = false, write_failed = false;
  LauncherChildRun run;
  run.argv = a;
  run.on_data = [&](const char *data, size_t n) {
    // Counted before anything is written, so the file cannot grow past max_bytes: with a cap of
    // 4096 and 4000 bytes stored, a block of 200 makes 4200 and is refused whole.
    total += (long long)n;
    if (total > max_bytes) {
      over = true;
      return false;
    }
    // write may take only part of the block, so the loop moves on by what was accepted and tries
    // again after an interrupted call.
    while (n > 0) {
      ssize_t w = write(fd, data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        write_failed = true;
        return false;
      }
      data += w;
      n -= (size_t)w;
    }
    return true;
  };
  int rc = launcher_run_child_lines(run, [](const char *) {}, nullptr);
  // close can report a write error that was held back until now, so its result counts as much as
  // that of write. In both cases handled next the partial file is removed; after other failures
  // the callers remove it.
  if (close(fd) != 0) write_failed = true;
  if (over || write_failed) {
    lm_remove_regular_file(out.c_str());
    return 1;
  }
  if (rc < 0 || rc >= 128) return 1;
  return rc;
}

std::string download_url() {
  std::string site = setting("ZORVANE_TOOLCHAIN_SITE"), repo = setting("ZORVANE_TOOLCHAIN_REPO");
  if (site.empty() || repo.empty()) return "";
  return join(site, repo) + "/releases/latest/download/" + kAsset;
}
std::string query_url() {
  std::string api = setting("ZORVANE_TOOLCHAIN_API"), repo = setting("ZORVANE_TOOLCHAIN_REPO");
  if (api.empty() || repo.empty()) return "";
  return join(api, "repos/" + repo) + "/releases/latest";
}

// A cache folder of the launcher's own: one it makes here (the marker goes
// in at once), or one that already carries the marker. A folder that exists
// without it belongs to someone else and is neither marked nor used.
bool own_dir(const std::string &dir) {
  struct stat st;
  if (lstat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) && is_reg(join(dir, kMarker));
  // The last folder has to be made by this very mkdir. If something appears under the name after
  // the lstat above, mkdir fails with EEXIST and the folder gets no marker.
  if (!mkdirs(cg_parent(dir)) || mkdir(dir.c_str(), 0755) != 0) return false;
  int fd = open(join(dir, kMarker).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  close(fd);
  return true;
}
// The cache base: made (and marked) when it is missing, else used as it
// stands. Only the launcher's own folders inside it are ever replaced or
// deleted, so a base aimed at a user's folder gets no marker.
bool use_base(const std::string &base) {
  struct stat st;
  if (lstat(base.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  return own_dir(base);
}

bool download_pack(const std::string &base, int mode, LauncherProgressFn progress, void *job, char *err,
                   size_t err_size) {
  report(progress, job,
         mode == 2 ? "Downloading toolchain update\xE2\x80\xA6"
                   : "Downloading portable cmake/clang (this is large; one time per machine)\xE2\x80\xA6",
         0.05f);
  std::string url = download_url();
  if (url.empty()) {
    fmt(err, err_size,
        "No toolchain download address is set (ZORVANE_TOOLCHAIN_SITE and ZORVANE_TOOLCHAIN_REPO). Pick a "
        "cmake-clang-v1 zip you downloaded.");
    return false;
  }
  if (!https_only(url)) {
    fmt(err, err_size, "The toolchain download address must use https: %s", url.c_str());
    return false;
  }
  std::string dl = join(base, "dl");
  if (!own_dir(dl)) {
    fmt(err, err_size, "%s is not a folder the launcher made; it was left alone (set TESSIK_TOOLCHAIN_CACHE).",
        dl.c_str());
    return false;
  }
  std::string file = join(dl, kAsset), sum = file + ".sha256";
  // Leftovers of an interrupted download go first, so that the checks further down can only see
  // what this run fetched.
  lm_remove_regular_file(file.c_str());
  lm_remove_regular_file(sum.c_str());
  int rc = curl_fetch(url, file, kMaxPackBytes, kMaxPackSeconds);
  // Asked before the exit code is judged, because a cancelled curl also ends with a failure and
  // would otherwise be shown as a network problem.
  if (launcher_spawn_cancelled()) {
    lm_remove_regular_file(file.c_str());
    fmt(err, err_size, "Cancelled.");
    return false;
  }
  if (rc != 0) {
    lm_remove_regular_file(file.c_str());
    fmt(err, err_size,
        "Toolchain download failed (curl exit %lu). Check your network, or pick a cmake-clang-v1 zip you "
        "downloaded.",
        (unsigned long)rc);
    return false;
  }
  if (!is_reg(file)) return false;
  // The published digest, over https too, before anything is unpacked.
  rc = curl_fetch(url + ".sha256", sum, 4096, 30);
  std::string text = read_small(sum, 4096), want;
  lm_remove_regular_file(sum.c_str());
  // Takes the first unbroken run of hex digits and lowers its case to match file_sha256. In the
  // usual form of digest, blanks and file name, the first blank ends the run; a run that is not 64
  // digits long is refused below.
  for (char c : text) {
    if (isxdigit((unsigned char)c)) want += (char)tolower((unsigned char)c);
    else if (!want.empty()) break;
  }
  std::string got = file_sha256(file);
  if (rc != 0 || want.size() != 64 || got != want) {
    lm_remove_regular_file(file.c_str());
    fmt(err, err_size, rc != 0 || want.size() != 64
                           ? "The toolchain's published SHA-256 could not be fetched; the download was deleted."
                           : "The downloaded toolchain does not match its published SHA-256; it was deleted.");
    return false;
  }
  report(progress, job, "Unpacking toolchain\xE2\x80\xA6", 0.7f);
  std::string why;
  // A download is installed as "latest" and a picked zip as "offline", so neither replaces the
  // other.
  bool ok = cg_unpack_pack(file.c_str(), base, "latest", &why);
  lm_remove_regular_file(file.c_str());
  if (!ok) fmt(err, err_size, "%s", why.c_str());
  return ok;
}

uint16_t le16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

// Looks at what unzip really wrote, as a second test after cg_zip_check has read the archive's own
// directory. Folders and regular files pass; a link, device, socket or FIFO does not. An
// unreadable folder, a failed lstat or nesting deeper than 64 also counts as special, so in doubt
// the pack is refused.
bool walk_has_special(const std::string &dir, int depth) {
  if (depth > 64) return true;
  DIR *d = opendir(dir.c_str());
  if (!d) return true;
  bool bad = false;
  while (struct dirent *e = readdir(d)) {
    if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
    std::string p = join(dir, e->d_name);
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) {
      bad = true;
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      if (walk_has_special(p, depth + 1)) {
        bad = true;
        break;
      }
    } else if (!S_ISREG(st.st_mode)) {
      bad = true;
      break;
    }
  }
  closedir(d);
  return bad;
}

}  // namespace

// Paths -------------------------------------------------------------------

bool cg_join(const char *a, const char *b, char *out, size_t size) {
  // Fails without touching out when the joined path and its NUL do not fit, so a cut path cannot
  // come into use.
  std::string j = join(a ? a : "", b ? b : "");
  if (j.size() + 1 > size) return false;
  memcpy(out, j.c_str(), j.size() + 1);
  return true;
}

// Strips trailing separators, then the last name, then the separators before it: "/a/b/" gives
// "/a", "a//b" gives "a", and "b" gives ".". The parent of "." is again ".", which is what ends
// the upward search in cg_find_project_root.
std::string cg_parent(const std::string &path) {
  std::string p = path;
  while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  while (!p.empty() && p.back() != '/' && p.back() != '\\') p.pop_back();
  while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  return p.empty() ? "." : p;
}

namespace {
// Both the generator script and the marker file have to be there, so a folder holding just one of
// them does not pass as the project root.
bool root_ok(const std::string &dir) {
  const CodegenHostConfig *c = g_cfg;
  const char *script = dflt(c ? c->generator_script : nullptr, "zorvane/zorvane_cli.py");
  const char *marker = dflt(c ? c->root_marker : nullptr, "zoveve/bank00.cfg");
  return is_reg(join(dir, script)) && is_reg(join(dir, marker));
}
}  // namespace

bool cg_find_project_root(char *out, size_t size) {
  // Candidates are tried in a fixed order: the folder from the environment, the one compiled in,
  // then the working directory and the program's folder with their parents. A named folder that
  // fails root_ok is no error; the search simply goes on.
  const char *var = dflt(g_cfg ? g_cfg->project_root_env : nullptr, "ZORVANE_PROJECT_ROOT");
  std::string named = env_or(var);
  std::vector<std::string> firsts;
  if (!named.empty()) firsts.push_back(named);
#ifdef ZORVANE_SOURCE_ROOT
  firsts.push_back(ZORVANE_SOURCE_ROOT);
#endif
  for (const std::string &f : firsts)
    if (root_ok(f) && f.size() < size) {
      memcpy(out, f.c_str(), f.size() + 1);
      return true;
    }
  std::vector<std::string> starts;
  char cwd[1024];
  if (getcwd(cwd, sizeof(cwd)) && cwd[0]) starts.push_back(cwd);
  if (g_exe_dir[0]) starts.push_back(g_exe_dir);
  for (const std::string &s : starts) {
    std::string cur = s;
    // Eight candidates for each start, counting the start itself, so a program deep in an
    // unrelated tree does not search without limit.
    for (int i = 0; i < 8; i++) {
      if (root_ok(cur) && cur.size() < size) {
        memcpy(out, cur.c_str(), cur.size() + 1);
        return true;
      }
      std::string up = cg_parent(cur);
      if (up == cur) break;
      cur = up;
    }
  }
  return false;
}

// Versions and JSON ----------------------------------------------------------

int cg_version_newer(const char *a, const char *b) {
  // Returns 1 when b is newer than a. Parts are compared as numbers, so "1.9" against "v1.10"
  // gives 1, since 9 is less than 10. When a runs out first it is the older one, as with "1.2"
  // against "1.2.1". Equal versions and null arguments give 0.
  if (!a || !b) return 0;
  if (*a == 'v' || *a == 'V') a++;
  if (*b == 'v' || *b == 'V') b++;
  for (int guard = 0; guard < 256; guard++) {
    if (!*a) return *b ? 1 : 0;
    if (!*b) return 0;
    unsigned long long x = 0, y = 0;
    bool any = false;
    while (*a >= '0' && *a <= '9') x = x * 10 + (unsigned)(*a++ - '0'), any = true;
    while (*b >= '0' && *b <= '9') y = y * 10 + (unsigned)(*b++ - '0'), any = true;
    if (x != y) return x < y ? 1 : 0;
    if (*a == '.') a++;
    if (*b == '.') b++;
    // A part that is not a number: step over one character so the
    // comparison always ends.
    if (!any) {
      // Other characters are passed over and not compared, so "1.0-rc1" against "1.0-rc2" is
      // decided by the final 1 and 2.
      if (*a && *a != '.' && (*a < '0' || *a > '9')) a++;
      if (*b && *b != '.' && (*b < '0' || *b > '9')) b++;
    }
  }
  return 0;
}

bool cg_json_string(const char *json, const char *key, char *out, size_t size) {
  if (size) out[0] = 0;
  if (!json || !key || !size) return false;
  // A plain text search, not a parser: it takes the first place where key, colon and opening quote
  // stand together without blanks, at whatever depth. A value that is not a string is not found.
  std::string needle = std::string("\"") + key + "\":\"";
  const char *p = strstr(json, needle.c_str());
  if (!p) return false;
  p += needle.size();
  size_t n = 0;
  auto put = [&](char c) {
    // Keeps one byte for the NUL. Once out is full, further characters are dropped while the scan
    // goes on to the closing quote, so a long value is cut and still counts as found.
    if (n + 1 < size) out[n++] = c;
  };
  while (*p && *p != '"') {
    if (*p == '\\' && p[1]) {
      p++;
      char c = *p++;
      switch (c) {
        case 'b': put('\b'); break;
        case 'f': put('\f'); break;
        case 'n': put('\n'); break;
        case 'r': put('\r'); break;
        case 't': put('\t'); break;
        case 'u': {
          unsigned v = 0;
          bool good = true;
          for (int i = 0; i < 4; i++) {
            char h = *p;
            if (!isxdigit((unsigned char)h)) {
              good = false;
              break;
            }
            v = v * 16 + (unsigned)(isdigit((unsigned char)h) ? h - '0' : (tolower((unsigned char)h) - 'a' + 10));
            p++;
          }
          put(good && v >= 0x20 && v <= 0x7E ? (char)v : '?');
          break;
        }
        default: put(c); break;
      }
    } else if (*p == '\\') {
      p++;
    } else {
      put(*p++);
    }
  }
  out[n] = 0;
  // An empty value counts as not found, so callers need no separate test for it.
  return n > 0;
}

// Tools and packs ------------------------------------------------------------

std::vector<std::string> cg_cache_bases() {
  // In order of preference. Installs go to the first entry alone, while find_pack searches them
  // all, so a change to the order also changes where new packs land.
  std::vector<std::string> v;
  auto add = [&](const std::string &s) {
    if (!s.empty() && s.size() < 1400 && v.size() < 4) v.push_back(s);
  };
  add(env_or("TESSIK_TOOLCHAIN_CACHE"));
  std::string d = env_or("TESSIK_DATA_HOME");
  if (!d.empty()) add(d + "/toolchains/cmake-clang-v1");
  d = env_or("XDG_DATA_HOME");
  if (!d.empty()) add(d + "/tessik/toolchains/cmake-clang-v1");
  d = env_or("HOME");
  if (!d.empty()) add(d + "/.local/share/tessik/toolchains/cmake-clang-v1");
  return v;
}

bool cg_pack_below(const std::string &dir, std::string *root) {
  if (!is_dir(dir)) return false;
  for (const std::string &c : {dir, join(dir, "latest"), join(dir, "offline")})
    if (holds_cmake(c)) {
      *root = c;
      return true;
    }
  DIR *d = opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (struct dirent *e = readdir(d)) {
    // Besides "." and ".." this passes over the ".incoming-" and ".old-" folders of
    // cg_unpack_pack, so an unfinished or replaced pack is not picked up from a cache base.
    if (e->d_name[0] == '.') continue;
    std::string c = join(dir, e->d_name);
    if (is_dir(c) && holds_cmake(c)) {
      *root = c;
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

bool cg_resolve_tools(CgTools *t) {
  *t = CgTools();
  // A pack takes precedence over the CMAKE and PYTHON variables and over PATH. Each tool then
  // falls back by itself: a pack without python still supplies cmake, while python comes from the
  // system.
  t->pack = find_pack();
  if (!t->pack.empty()) t->cmake = join(t->pack, "bin/cmake");
  else {
    std::string c = env_or("CMAKE");
    // The variable counts only when it leads to an existing file; otherwise the search falls
    // through to PATH.
    if (is_reg(c)) t->cmake = c;
    else if (!on_path("cmake").empty()) t->cmake = on_path("cmake");
    else {
      t->error = "cmake was not found (no toolchain pack, none on PATH).";
      return false;
    }
  }
  if (!t->pack.empty())
    for (const char *rel : {"python/bin/python3", "python/python", "python/python3"})
      if (is_reg(join(t->pack, rel))) {
        t->python = join(t->pack, rel);
        break;
      }
  if (t->python.empty()) {
    std::string p = env_or("PYTHON");
    if (is_reg(p)) t->python = p;
    else if (!on_path("python3").empty()) t->python = on_path("python3");
    else if (!on_path("python").empty()) t->python = on_path("python");
    else {
      t->error = "python3 was not found (no toolchain pack, none on PATH).";
      return false;
    }
  }
  // The compiler is only tested for presence and its path is not kept: cmake finds it through the
  // PATH that cg_child_env builds.
  bool cc = !t->pack.empty() && is_reg(join(t->pack, "bin/clang"));
  if (!cc) cc = !on_path("cc").empty() || !on_path("clang").empty() || !on_path("gcc").empty();
  if (!cc) {
    t->error = "No C compiler found (toolchain pack incomplete?).";
    return false;
  }
  // Ninja is optional. An empty path is no error here; configure then leaves the choice of
  // generator to cmake.
  if (!t->pack.empty() && is_reg(join(t->pack, "bin/ninja"))) t->ninja = join(t->pack, "bin/ninja");
  else t->ninja = on_path("ninja");
  return true;
}

std::vector<std::string> cg_child_env(const std::string &pack) {
  std::vector<std::string> env;
  if (pack.empty()) return env;  // this process's environment as it is
  std::string path;
  bool had_path = false;
  for (char **e = environ; e && *e; e++) {
    if (!strncmp(*e, "PATH=", 5)) {
      path = *e + 5;
      had_path = true;
    } else if (strncmp(*e, "TESSIK_TOOLCHAIN_DIR=", 21) != 0) {
      env.push_back(*e);
    }
  }
  // Compares whole PATH elements, so "/p/bin" is not taken as present because of "/p/bin2". A
  // folder already listed is left at its place and not moved to the front.
  auto has_element = [&](const std::string &dir) {
    size_t at = 0;
    while (at <= path.size()) {
      size_t c = path.find(':', at);
      if (c == std::string::npos) c = path.size();
      if (path.compare(at, c - at, dir) == 0 && c - at == dir.size()) return true;
      at = c + 1;
    }
    return false;
  };
  // Last first, so the pack's bin ends up in front.
  for (const std::string &dir : {join(pack, "python"), join(pack, "python/bin"), join(pack, "bin")}) {
    if (!is_dir(dir) || has_element(dir)) continue;
    path = had_path || !path.empty() ? dir + ":" + path : dir + ":";
    had_path = true;
  }
  env.push_back("PATH=" + path);
  // The inherited value was left out while copying, so the child sees this variable once, naming
  // the pack that was really chosen.
  env.push_back("TESSIK_TOOLCHAIN_DIR=" + pack);
  return env;
}

// Zips ------------------------------------------------------------------------

std::string cg_zip_check(const char *zip_path) {
  // Returns "" for an archive that may be unpacked, else the reason. Only the central directory is
  // read and nothing is extracted, so cg_unpack_pack can refuse a zip before it touches the cache.
  int fd = open(zip_path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "The toolchain zip cannot be read.";
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 22) {
    close(fd);
    return "The toolchain zip is not a zip archive.";
  }
  size_t len = (size_t)st.st_size;
  void *map = mmap(nullptr, len, PROT_READ, MAP_PRIVATE, fd, 0);
  // The mapping stays valid after the descriptor is closed, so munmap at the end is the only
  // cleanup left for the paths below.
  close(fd);
  if (map == MAP_FAILED) return "The toolchain zip cannot be read.";
  const uint8_t *z = (const uint8_t *)map;
  std::string why;
  // The end record, searched back over a comment of at most 64 KiB.
  long eocd = -1;
  for (long i = (long)len - 22; i >= 0 && i >= (long)len - 22 - 65535; i--)
    if (le32(z + i) == 0x06054b50) {
      eocd = i;
      break;
    }
  if (eocd < 0) why = "The toolchain zip is not a zip archive.";
  else {
    uint32_t count = le16(z + eocd + 10), cd_size = le32(z + eocd + 12), cd_off = le32(z + eocd + 16);
    // In the zip format these all-ones values mean that the real numbers stand in zip64 records,
    // which are not read here.
    if (count == 0xFFFF || cd_size == 0xFFFFFFFFu || cd_off == 0xFFFFFFFFu)
      why = "The toolchain zip uses a format this launcher does not read (zip64).";
    else if ((uint64_t)cd_off + cd_size > (uint64_t)eocd || count > kMaxMembers)
      why = "The toolchain zip is damaged.";
    else {
      uint64_t total = 0;
      size_t p = cd_off;
      for (uint32_t i = 0; i < count && why.empty(); i++) {
        // Both this test and the one on the name length measure against the end record, so neither
        // a header nor its name is read beyond it.
        if (p + 46 > (size_t)eocd || le32(z + p) != 0x02014b50) {
          why = "The toolchain zip is damaged.";
          break;
        }
        uint32_t usize = le32(z + p + 24);
        uint16_t nlen = le16(z + p + 28), xlen = le16(z + p + 30), clen = le16(z + p + 32);
        uint32_t attr = le32(z + p + 38);
        if (p + 46 + nlen > (size_t)eocd) {
          why = "The toolchain zip is damaged.";
          break;
        }
        std::string name((const char *)z + p + 46, nlen);
        // Adds up the sizes the archive declares. The sum has 64 bits, since a few 32-bit sizes
        // would already overflow a 32-bit total.
        total += usize;
        bool bad_name = name.empty() || name[0] == '/' || name.find('\\') != std::string::npos ||
                        name.find('\0') != std::string::npos || (name.size() > 1 && name[1] == ':');
        size_t at = 0;
        // Checks the name part by part between slashes: "a/../b" is refused at its second part,
        // while "a..b" passes because no part equals "..".
        while (!bad_name && at <= name.size()) {
          size_t s = name.find('/', at);
          if (s == std::string::npos) s = name.size();
          if (name.compare(at, s - at, "..") == 0 && s - at == 2) bad_name = true;
          at = s + 1;
        }
        if (bad_name) why = "The toolchain zip holds a member outside its folder: " + name.substr(0, 120);
        else {
          // Unzip takes Unix modes from several made-by systems, so the
          // type bits are read whatever the system byte says.
          unsigned mode = attr >> 16, type = mode & S_IFMT;
          if (type != 0 && type != S_IFREG && type != S_IFDIR)
            why = "The toolchain zip holds a link or a device: " + name.substr(0, 120);
        }
        // The fixed 46 bytes are followed by name, extra field and comment. With lengths 10, 4 and
        // 0 the next header lies 60 bytes on.
        p += 46 + nlen + xlen + clen;
      }
      if (why.empty() && total > kMaxUnpacked) why = "The toolchain zip unpacks to more than 8 GiB.";
    }
  }
  munmap(map, len);
  return why;
}

bool cg_remove_marked_tree(const std::string &dir) {
  struct stat st;
  // A folder that is already gone counts as removed, so callers may use this for cleaning up
  // without testing first.
  if (lstat(dir.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return false;  // a link or a file: never
  struct stat ms;
  if (lstat(join(dir, kMarker).c_str(), &ms) != 0 || !S_ISREG(ms.st_mode)) return false;
  // Depth-first, by descriptors, links unlinked and never followed.
  std::function<bool(int)> clear = [&](int fd) -> bool {
    // From here the stream owns the descriptor and closedir closes it; only when fdopendir fails
    // does it have to be closed by hand.
    DIR *d = fdopendir(fd);
    if (!d) {
      close(fd);
      return false;
    }
    bool ok = true;
    // The names are collected before anything is deleted, because removing entries while readdir
    // walks the folder leaves open which ones it still returns.
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    for (const std::string &n : names) {
      struct stat es;
      if (fstatat(dirfd(d), n.c_str(), &es, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(es.st_mode)) {
        int sub = openat(dirfd(d), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0 || !clear(sub)) ok = false;
        if (unlinkat(dirfd(d), n.c_str(), AT_REMOVEDIR) != 0) ok = false;
      } else if (unlinkat(dirfd(d), n.c_str(), 0) != 0) {
        ok = false;
      }
    }
    closedir(d);
    return ok;
  };
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = clear(fd);
  // rmdir is tried even after a failed entry, but the result is true only when everything below
  // went as well.
  return rmdir(dir.c_str()) == 0 && ok;
}

bool cg_unpack_pack(const char *zip, const std::string &base, const char *name, std::string *err) {
  // err has to be empty on entry: the test after unpacking takes any text in it as a failure.
  // Until the swap at the end, an installed pack stays untouched.
  if (!is_reg(zip ? zip : "")) {
    *err = std::string("Toolchain zip not found: ") + (zip ? zip : "");
    return false;
  }
  std::string why = cg_zip_check(zip);
  if (!why.empty()) {
    *err = why;
    return false;
  }
  if (!use_base(base)) {
    *err = "No writable toolchain cache (set TESSIK_TOOLCHAIN_CACHE).";
    return false;
  }
  static unsigned s_seq;
  // Lies inside the base so that the later rename stays within one folder. Process id and counter
  // keep two launchers, or two installs in one run, from sharing a name.
  std::string fresh = join(base, ".incoming-" + std::to_string(getpid()) + "-" + std::to_string(++s_seq));
  cg_remove_marked_tree(fresh);
  // Marks the folder before unzip runs. Without the marker the cleanup on the failure paths would
  // refuse to delete it, and it moves along with the rename, so the next install may replace the
  // pack.
  if (!own_dir(fresh)) {
    *err = "No writable toolchain cache (set TESSIK_TOOLCHAIN_CACHE).";
    return false;
  }
  std::string unzip = on_path("unzip");
  int rc = unzip.empty() ? -1 : run_child({unzip, "-q", "-o", zip, "-d", fresh}, {}, false, [](const char *) {}, nullptr);
  std::string root;
  if (rc != 0) *err = "Failed to extract the toolchain zip (unzip).";
  else if (walk_has_special(fresh, 0)) *err = "The toolchain zip unpacked a link or a device; it was removed.";
  else if (!cg_pack_below(fresh, &root)) *err = "The zip did not contain a cmake-clang-v1 pack (no bin/cmake).";
  if (!err->empty()) {
    cg_remove_marked_tree(fresh);
    return false;
  }
  std::string final_dir = join(base, name), old;
  struct stat st;
  if (lstat(final_dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode) || !is_reg(join(final_dir, kMarker))) {
      *err = final_dir + " exists and was not made by the launcher; it was left alone.";
      cg_remove_marked_tree(fresh);
      return false;
    }
    // The old pack is moved aside and not deleted, so it can be renamed back should the second
    // rename fail. It is removed only once the new one is in place.
    old = join(base, ".old-" + std::to_string(getpid()) + "-" + std::to_string(s_seq));
    if (rename(final_dir.c_str(), old.c_str()) != 0) {
      *err = "The old toolchain could not be moved aside.";
      cg_remove_marked_tree(fresh);
      return false;
    }
  }
  if (rename(fresh.c_str(), final_dir.c_str()) != 0) {
    if (!old.empty()) rename(old.c_str(), final_dir.c_str());
    *err = "The new toolchain could not be moved into place.";
    cg_remove_marked_tree(fresh);
    return false;
  }
  if (!old.empty()) cg_remove_marked_tree(old);
  // Carries the pack's place inside the temporary folder over to the final one: a root of fresh +
  // "/pack" becomes final_dir + "/pack". The record must name this final path, because find_pack
  // accepts a cached pack only under the path it was recorded with.
  std::string final_root = final_dir + root.substr(fresh.size());
  record_pack(final_root);
  return true;
}

// Sets each regular file below root that is dated later than the given moment to the current time
// and returns how many were changed. Links are neither followed nor touched, and entries that
// cannot be examined are passed over.
long cg_touch_future_files(const std::string &root, const std::string &skip, long long msec, long mnsec) {
  long touched = 0;
  struct stat sk;
  bool have_skip = stat(skip.c_str(), &sk) == 0;
  std::function<void(int, int)> walk = [&](int fd, int depth) {
    DIR *d = fdopendir(fd);
    if (!d) {
      close(fd);
      return;
    }
    while (struct dirent *e = readdir(d)) {
      if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
      struct stat st;
      if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        // The skipped folder is recognised by device and inode and not by its path, so another
        // spelling of the same folder still matches.
        if (have_skip && st.st_dev == sk.st_dev && st.st_ino == sk.st_ino) continue;
        if (depth > 128) continue;
        int sub = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) walk(sub, depth + 1);
      } else if (S_ISREG(st.st_mode)) {
        if (st.st_mtim.tv_sec > msec || (st.st_mtim.tv_sec == msec && st.st_mtim.tv_nsec > mnsec)) {
          if (utimensat(dirfd(d), e->d_name, nullptr, AT_SYMLINK_NOFOLLOW) == 0) touched++;
        }
      }
    }
    closedir(d);
  };
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) walk(fd, 0);
  return touched;
}

// Step log ----------------------------------------------------------------

void cg_step_open(const char *name) {
  // Clears the errors and the hint, so it has to run before the step's child starts; otherwise a
  // failure would be explained with lines from the step before.
  g_step_err_n = 0;
  g_step_hint[0] = 0;
  open_log();
  if (g_step_log) {
    fprintf(g_step_log, "\n==== %s ====\n", name);
    fflush(g_step_log);
  }
  fprintf(stderr, "zorvane-codegen: ==== %s ====\n", name);
}

void cg_step_line(const char *line) {
  fprintf(stderr, "  %s\n", line);
  if (g_step_log) {
    fprintf(g_step_log, "%s\n", line);
    // Flushed line by line, so the log is complete up to the last line even if the launcher dies
    // during a build.
    fflush(g_step_log);
  }
  if (!g_step_hint[0] && strstr(line, "still dirty after 100 tries"))
    fmt(g_step_hint, sizeof(g_step_hint), "%s",
        "Files in this folder are dated in the future (zip from another time zone). In this folder run: find . "
        "-exec touch {} +");
  static const char *const kErr[] = {"error", "Error", "ERROR", "FAILED", "undefined reference", "fatal",
                                     "No such file", "ninja: build stopped"};
  for (const char *k : kErr)
    if (strstr(line, k)) {
      // With six rows taken, rows 1 to 5 move down to 0 to 4 and the new line goes into row 5. The
      // break after storing keeps a line such as "fatal error" from being stored once for each
      // word it matches.
      if (g_step_err_n == 6) {
        memmove(g_step_errs[0], g_step_errs[1], sizeof(g_step_errs[0]) * 5);
        g_step_err_n = 5;
      }
      fmt(g_step_errs[g_step_err_n++], 200, "%.199s", line);
      break;
    }
}

const char *cg_step_log_path() { return g_step_log_path; }

void cg_step_failure(const char *step, int code, char *err, size_t size) {
  if (!err || !size) return;
  std::string s;
  char head[320];
  snprintf(head, sizeof(head), "%s failed (exit %d).", step, code);
  s = head;
  // The space left in the caller's buffer. Hint and log path are added only when a useful piece of
  // them fits, and the final fmt cuts whatever still runs over.
  auto room = [&]() { return s.size() < size ? size - s.size() : 0; };
  if (g_step_hint[0] && room() >= 8) s += std::string("\n") + g_step_hint;
  // The two latest error lines, newest first, go into the short text for the launcher. stderr gets
  // all the stored ones further down, oldest first.
  for (int i = g_step_err_n - 1, shown = 0; i >= 0 && shown < 2; i--, shown++) {
    char l[130];
    snprintf(l, sizeof(l), "\n%.120s", g_step_errs[i]);
    s += l;
  }
  if (room() >= 12 && g_step_log_path[0]) s += std::string("\nLog: ") + g_step_log_path;
  fmt(err, size, "%s", s.c_str());
  fprintf(stderr, "zorvane-codegen: %s failed (exit %d)\n", step, code);
  if (g_step_hint[0]) fprintf(stderr, "zorvane-codegen: %s\n", g_step_hint);
  for (int i = 0; i < g_step_err_n; i++) fprintf(stderr, "zorvane-codegen:   %s\n", g_step_errs[i]);
  fprintf(stderr, "zorvane-codegen: full log: %s\n", g_step_log_path);
}

// A line that does not start with a brace is ordinary output and goes to the step log. A JSON line
// is an event: a phase moves the progress display, while log and error messages also pass through
// cg_step_line, so that they can become part of the failure text.
void cg_generator_line(const char *line, LauncherProgressFn progress, void *job) {
  if (!line || !*line) return;
  if (line[0] != '{') {
    cg_step_line(line);
    return;
  }
  if (!progress) return;
  char ev[64], msg[4096], phase[64];
  cg_json_string(line, "event", ev, sizeof(ev));
  if (!strcmp(ev, "phase")) {
    cg_json_string(line, "message", msg, sizeof(msg));
    cg_json_string(line, "phase", phase, sizeof(phase));
    // -1 stands for a report without a percentage; it stays when "pct" is missing or is not
    // followed by a number.
    float pct = -1.0f;
    const char *p = strstr(line, "\"pct\":");
    if (p) {
      p += 6;
      while (*p == ' ') p++;
      char *end = nullptr;
      double v = strtod(p, &end);
      if (end != p) pct = (float)v;
    }
    progress(job, msg[0] ? msg : phase[0] ? phase : nullptr, pct);
  } else if (!strcmp(ev, "log") || !strcmp(ev, "error")) {
    if (cg_json_string(line, "message", msg, sizeof(msg))) {
      cg_step_line(msg);
      progress(job, msg, -1.0f);
    }
  }
}

float cg_cmake_fraction(float base, long k) {
  float f = base + 0.5f * ((float)(k % 80) / 100.0f);
  return f > 0.95f ? 0.95f : f;
}

int cg_fetch(const char *url, const char *out, long long max_bytes, int max_time) {
  return curl_fetch(url, out, max_bytes, max_time);
}

void cg_set_download_limits(int stall_seconds, int retries) {
  // A stall time of zero or less falls back to 30. Zero retries is a valid choice and is kept;
  // only a negative count falls back to 3.
  g_stall_seconds = stall_seconds > 0 ? stall_seconds : 30;
  g_retries = retries >= 0 ? retries : 3;
}

void cg_reset_for_tests() {
  g_cfg = nullptr;
  g_ready = 0;
  g_project_root[0] = g_cli_path[0] = g_build_dir[0] = g_exe_path[0] = g_toolchain_root[0] = 0;
  if (g_step_log) fclose(g_step_log);
  g_step_log = nullptr;
  g_step_log_path[0] = 0;
  g_step_err_n = 0;
  g_step_hint[0] = 0;
}

// Callbacks ---------------------------------------------------------------------

int cg_toolchain_is_ready(void *) {
  char e[256];
  // More than a query: each call searches again and refreshes the tool globals.
  return resolve_into_globals(e, sizeof(e));
}

int cg_ensure_toolchain(void *, int mode, const char *zip, char *err, size_t err_size, LauncherProgressFn progress,
                        void *job) {
  char e[256] = "";
  // Mode 2 asks for an update, so tools that already work do not end the call. In the other modes
  // they do, and a given zip is then not unpacked.
  if (mode != 2 && resolve_into_globals(e, sizeof(e))) return 1;
  std::vector<std::string> bases = cg_cache_bases();
  if (bases.empty() || !use_base(bases[0])) {
    fmt(err, err_size, "No writable toolchain cache (set TESSIK_TOOLCHAIN_CACHE).");
    return 0;
  }
  const std::string &base = bases[0];
  if (zip && *zip) {
    report(progress, job, "Installing toolchain from zip\xE2\x80\xA6", 0.05f);
    std::string why;
    if (!cg_unpack_pack(zip, base, "offline", &why)) {
      fmt(err, err_size, "%s", why.c_str());
      return 0;
    }
  } else if (mode == 1 || mode == 2) {
    if (!download_pack(base, mode, progress, job, err, err_size)) return 0;
  } else {
    fmt(err, err_size,
        "No portable toolchain found. Enable download, pick a cmake-clang-v1 zip, or set TESSIK_TOOLCHAIN_DIR. (%s)",
        e);
    return 0;
  }
  report(progress, job, "Checking toolchain\xE2\x80\xA6", 0.95f);
  // The search runs afresh instead of trusting the install, since find_pack may still prefer a
  // pack named in the environment and the new one may lack a tool.
  if (!resolve_into_globals(e, sizeof(e))) {
    fmt(err, err_size, "Toolchain installed but unusable: %s", e);
    return 0;
  }
  report(progress, job, "Toolchain ready", 1.0f);
  return 1;
}

int cg_toolchain_update_available(void *, char *cur, size_t cur_size, char *latest, size_t latest_size) {
  if (cur && cur_size) cur[0] = 0;
  if (latest && latest_size) latest[0] = 0;
  std::string pack = find_pack();
  if (pack.empty()) return 0;
  std::string manifest = read_small(join(pack, "tessik-toolchain.json"), 4095);
  if (!cg_json_string(manifest.c_str(), "version", cur, cur_size)) return 0;
  std::vector<std::string> bases = cg_cache_bases();
  if (bases.empty() || !use_base(bases[0]) || !own_dir(join(bases[0], "dl"))) return 0;
  std::string url = query_url();
  if (url.empty() || !https_only(url)) return 0;
  std::string out = join(bases[0], "dl/latest.json");
  // Retries are switched off for this short query, so that an unreachable server does not hold up
  // the launcher, and restored straight after the call because real downloads use the same global.
  int saved_retries = g_retries;
  g_retries = 0;
  int rc = curl_fetch(url, out, 65536, 15);
  g_retries = saved_retries;
  std::string answer = read_small(out, 8191 + 1);
  lm_remove_regular_file(out.c_str());
  if (rc != 0) return 0;
  if (answer.size() > 8191) answer.resize(8191);
  if (!cg_json_string(answer.c_str(), "tag_name", latest, latest_size)) return 0;
  return cg_version_newer(cur, latest);
}

int cg_prepare_generate(void *, const char *rom, char *out, size_t out_size, char *err, size_t err_size,
                        LauncherProgressFn progress, void *job) {
  if (!g_ready) {
    fmt(err, err_size, "Local codegen tools are not available.");
    return 0;
  }
  if (!rom || !*rom) {
    fmt(err, err_size, "No ROM selected.");
    return 0;
  }
  if (!resolve_into_globals(err, err_size)) return 0;
  cg_step_open("zorvane generate");
  report(progress, job, "Starting zorvane generate\xE2\x80\xA6", 0.02f);
  if (!run_generator(rom, progress, job, err, err_size)) return 0;
  // The result handed on is the ROM's own path; the generated sources stay in the project tree.
  fmt(out, out_size, "%s", rom);
  report(progress, job, "Generate complete", 1.0f);
  return 1;
}

namespace {
int configure(LauncherProgressFn progress, void *job, char *err, size_t err_size) {
  mkdirs(g_build_dir);
  // A file written just now carries the file system's own idea of the present. Comparing the tree
  // with that stamp, and not with the system clock, still works when the two differ, as on a
  // network drive.
  std::string marker = join(g_build_dir, ".zorvane_now");
  int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd >= 0) {
    struct stat ms;
    fstat(fd, &ms);
    close(fd);
    // Sources dated in the future look newer than whatever is built from them, which keeps ninja
    // running cmake again and again. This has to happen before configuring.
    cg_touch_future_files(g_project_root, g_build_dir, (long long)ms.st_mtim.tv_sec, ms.st_mtim.tv_nsec);
    cg_step_open("cmake configure");
    cg_step_line("checked for future-dated files (zip time zone)");
    unlink(marker.c_str());
  } else {
    cg_step_open("cmake configure");
  }
  CgTools t;
  cg_resolve_tools(&t);
  std::vector<std::string> a = {"-S", g_project_root, "-B", g_build_dir, "-DCMAKE_BUILD_TYPE=Release"};
  if (!t.ninja.empty()) {
    a.push_back("-G");
    a.push_back("Ninja");
    // A pack's ninja is named by its full path. A ninja from the system is left for cmake to find.
    if (g_toolchain_root[0]) a.push_back("-DCMAKE_MAKE_PROGRAM=" + t.ninja);
  }
  mkdirs(g_build_dir);
  return run_cmake(a, "configure", 0.05f, progress, job, err, err_size);
}
}  // namespace

int cg_rebuild_game(void *, const char *, char *out, size_t out_size, char *err, size_t err_size,
                    LauncherProgressFn progress, void *job) {
  if (!g_ready || !g_build_dir[0]) {
    fmt(err, err_size, "Project tree is not available.");
    return 0;
  }
  char e[256];
  if (!resolve_into_globals(e, sizeof(e))) {
    report(progress, job, "Toolchain missing \xE2\x80\x94 fetching\xE2\x80\xA6", 0.02f);
    if (!cg_ensure_toolchain(nullptr, 1, nullptr, err, err_size, progress, job)) return 0;
  }
  if (!g_cmake[0]) {
    fmt(err, err_size, "CMake build environment is not available.");
    return 0;
  }
  // The cache file is the sign of an earlier configure. While it exists this step is left out, and
  // cmake --build itself runs cmake again when the project files have changed.
  if (!is_reg(join(g_build_dir, "CMakeCache.txt"))) {
    report(progress, job, "Configuring build (first time)\xE2\x80\xA6", 0.05f);
    if (!configure(progress, job, err, err_size)) return 0;
  }
  report(progress, job, "Starting cmake --build\xE2\x80\xA6", 0.3f);
  cg_step_open("cmake --build");
  if (!run_cmake({"--build", g_build_dir, "--parallel", "--target", g_cmake_target}, "--build", 0.3f, progress, job,
                 err, err_size))
    return 0;
  // A successful build does not prove that the target writes a program of this name at this place,
  // so the file is checked before the launcher is told to start it.
  if (!is_reg(g_exe_path)) {
    fmt(err, err_size, "Build succeeded but binary missing: %s", g_exe_path);
    return 0;
  }
  // A cut path would start another program: refused.
  if (strlen(g_exe_path) >= out_size) {
    fmt(err, err_size, "The rebuilt program's path is too long to relaunch (at most %zu characters).",
        out_size ? out_size - 1 : 0);
    return 0;
  }
  fmt(out, out_size, "%s", g_exe_path);
  report(progress, job, "Build complete", 1.0f);
  return 1;
}

// Entry points -----------------------------------------------------------------

const char *zorvane_codegen_host_project_root() { return g_ready ? g_project_root : ""; }
const char *zorvane_codegen_host_generator() { return g_ready ? g_cli_path : ""; }
const char *zorvane_codegen_host_pack() { return g_toolchain_root; }
const char *zorvane_codegen_host_release_page() {
  std::string site = setting("ZORVANE_TOOLCHAIN_SITE"), repo = setting("ZORVANE_TOOLCHAIN_REPO");
  if (site.empty() || repo.empty() || !https_only(site)) return "";
  // Formatted into a static buffer: the next call overwrites the text, and the caller must not
  // free it.
  fmt(g_release_page, sizeof(g_release_page), "%s/releases", join(site, repo).c_str());
  return g_release_page;
}

void zorvane_codegen_host_apply(LauncherProfile *profile, const CodegenHostConfig *config) {
  if (!profile || !config || !config->cmake_target || !*config->cmake_target || !config->exe_name ||
      !*config->exe_name)
    return;
  // Clears what an earlier call left behind. On each early return below, g_ready stays 0 and the
  // profile keeps the values it came with.
  g_project_root[0] = g_cli_path[0] = g_python[0] = g_cmake[0] = g_build_dir[0] = g_exe_path[0] = 0;
  g_cfg = config;
  g_ready = 0;
  fmt(g_cfg_dir, sizeof(g_cfg_dir), "%s", dflt(config->cfg_dir, "zoveve"));
  fmt(g_out_dir, sizeof(g_out_dir), "%s", dflt(config->out_dir, "src/gen"));
  // Null and empty differ here: null passes the default header path to the generator, "" leaves
  // the option out, and other text is used as the path.
  g_has_funcs_h = !(config->funcs_h && !*config->funcs_h);
  fmt(g_funcs_h, sizeof(g_funcs_h), "%s", config->funcs_h ? config->funcs_h : "zoveve/funcs.h");
  fmt(g_cmake_target, sizeof(g_cmake_target), "%s", config->cmake_target);
  g_cfg_roots = config->cfg_roots != 0;
  char exe_dir[1024];
  // Because of the trailing "/." the first upward step lands on the program's folder itself:
  // "/g/bin/." is followed by "/g/bin" and then "/g".
  if (lm_exe_dir(exe_dir, sizeof(exe_dir))) fmt(g_exe_dir, sizeof(g_exe_dir), "%s/.", exe_dir);
  else g_exe_dir[0] = 0;
  if (!cg_find_project_root(g_project_root, sizeof(g_project_root))) return;
  if (!cg_join(g_project_root, dflt(config->generator_script, "zorvane/zorvane_cli.py"), g_cli_path,
               sizeof(g_cli_path)) ||
      !is_reg(g_cli_path)) {
    g_project_root[0] = g_cli_path[0] = 0;
    return;
  }
  char e[256];
  // The result is not needed: missing tools do not rule out the setup, because the toolchain step
  // can still fetch them.
  resolve_into_globals(e, sizeof(e));
  g_ready = 1;
  LauncherProfile *p = profile;
  p->codegen_ready = 1;
  p->toolchain_step = 1;
  p->toolchain_is_ready = cg_toolchain_is_ready;
  p->toolchain_ensure = cg_ensure_toolchain;
  p->toolchain_update_available = cg_toolchain_update_available;
  p->prepare_generate = cg_prepare_generate;
  p->prepare_status_text = "Sources ready \xE2\x80\x94 building\xE2\x80\xA6";
  p->setup_step_label = "2. Generate C sources & rebuild";
  // A build folder from the environment is taken as a complete path, while the configured name is
  // placed below the project root.
  std::string bdir = env_or(dflt(config->build_dir_env, "ZORVANE_BUILD_DIR"));
  bool fits = bdir.empty() ? cg_join(g_project_root, dflt(config->build_dir_name, "build"), g_build_dir,
                                     sizeof(g_build_dir))
                           : cg_join("", bdir.c_str(), g_build_dir, sizeof(g_build_dir));
  fits = fits && cg_join(g_build_dir, config->exe_name, g_exe_path, sizeof(g_exe_path));
  // Without usable build paths only the generate step is offered. The rebuild callback stays unset
  // here, and the texts tell the user to build by hand.
  if (!fits) {
    g_build_dir[0] = g_exe_path[0] = 0;
    p->generate_label = "Generate sources\xE2\x80\xA6";
    p->generate_description = dflt(config->generate_only_tooltip,
                                   "Regenerates sources with the local zorvane SDK. CMake/build dir not found \xE2\x80\x94 "
                                   "rebuild manually with cmake --build, then relaunch.");
    p->prepare_status_text = "Sources generated. Rebuild manually, then relaunch.";
  } else {
    p->rebuild = cg_rebuild_game;
    p->building_text = "Building game\xE2\x80\xA6";
    p->build_complete_text = "Build complete \xE2\x80\x94 restarting\xE2\x80\xA6";
    p->rebuild_step = 1;
    p->rebuild_restarts = 1;
    p->generate_label = "Generate & rebuild\xE2\x80\xA6";
    p->generate_description =
        dflt(config->rebuild_tooltip,
             "Regenerates sources with the local zorvane SDK, then runs cmake --build and restarts into the new "
             "binary. You must legally own this ROM.");
  }
  std::string marker = join(g_project_root, dflt(config->sources_marker, "src/gen/dispatch_v2.c"));
  std::string force = env_or(dflt(config->force_setup_env, "ZORVANE_FORCE_SETUP"));
  // Setup opens when the generated sources are missing or when the variable asks for it. An unset
  // or empty variable, or one starting with "0", does not force it; "1" or "yes" does.
  if (!is_reg(marker) || (!force.empty() && force[0] != '0')) {
    p->setup_wizard = 1;
    p->force_setup = 1;
    p->prepare_step = 1;
  }
}

int zorvane_codegen_host_sources_missing(const CodegenHostConfig *config) {
  if (!config || !config->cmake_target || !config->exe_name) return 0;
  const CodegenHostConfig *saved = g_cfg;
  // cg_find_project_root reads its names from g_cfg, so the config is swapped in for the one call
  // and the former one put back before any return. No project root also gives 0, as nothing could
  // be generated then.
  g_cfg = config;
  char root[1024];
  bool found = cg_find_project_root(root, sizeof(root));
  g_cfg = saved;
  if (!found) return 0;
  return !is_reg(join(root, dflt(config->sources_marker, "src/gen/dispatch_v2.c")));
}

void zorvane_codegen_host_autowire(LauncherProfile *profile, const char *display_name) {
  if (!profile) return;
  char exe[1024];
  // readlink adds no NUL, hence the byte held back for it and the explicit end below.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0) return;
  exe[n] = 0;
  const char *base = lm_base_name(exe);
  fmt(g_auto_exe, sizeof(g_auto_exe), "%s", base);
  size_t len = strlen(g_auto_exe);
  if (len > 4 && !strcasecmp(g_auto_exe + len - 4, ".exe")) g_auto_exe[len - 4] = 0;
  if (!g_auto_exe[0]) return;
  fmt(g_auto_name, sizeof(g_auto_name), "%s", dflt(display_name, "Game"));
  // The fields left at zero are filled by the defaults in apply. Target and program take the
  // running file's name, so the executable has to be called like its cmake target.
  memset(&g_auto_cfg, 0, sizeof(g_auto_cfg));
  g_auto_cfg.display_name = g_auto_name;
  g_auto_cfg.cfg_roots = 1;
  g_auto_cfg.cmake_target = g_auto_exe;
  g_auto_cfg.exe_name = g_auto_exe;
  zorvane_codegen_host_apply(profile, &g_auto_cfg);
}

void zorvane_codegen_host_relaunch_or_exit(const char *rom_path) {
  char exe[512] = "";
  // The function is a weak symbol: its address is null when the program does not define it, so it
  // is tested before the call.
  int have = zoveve_launcher_relaunch_exe ? zoveve_launcher_relaunch_exe(exe, sizeof(exe)) : 0;
  if (!have || !exe[0]) {
    fprintf(stderr, "zorvane-codegen: relaunch requested but no path\n");
    exit(1);
  }
  if (rom_path && *rom_path) {
    // rom.cfg holds the path as a single line, which a line feed inside the path would split. A
    // path that cannot be stored is only reported; the relaunch goes ahead without it.
    if (strchr(rom_path, '\n') || strlen(rom_path) > 511) {
      fprintf(stderr, "zorvane-codegen: the ROM path cannot be remembered in rom.cfg\n");
    } else {
      std::string line = std::string(rom_path) + "\n";
      if (!lm_write_file_atomic("rom.cfg", line.data(), line.size()))
        fprintf(stderr, "zorvane-codegen: rom.cfg could not be written\n");
    }
  }
  fprintf(stderr, "zorvane-codegen: relaunching %s\n", exe);
  fflush(stderr);
  char *const argv[] = {exe, (char *)"--launcher", nullptr};
  // Returns only on failure. On success the new program takes over this process, so whatever has
  // to be written must be written before this call.
  execv(exe, argv);
  fprintf(stderr, "zorvane-codegen: execv failed: %s\n", strerror(errno));
  exit(1);
}
