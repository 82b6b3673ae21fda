// The codegen host in a scratch project tree: a fake generator (a Python
// script that prints progress lines and exits as told), a tiny CMake
// project whose target records its argument vector, pack zips made with
// Python's zipfile, and the real cmake, ninja, cc, python3 and unzip.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <signal.h>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/codegen_host.h"
#include "launcher/codegen_host_internal.h"
#include "launcher/launcher_profile.h"
#include "launcher/launcher_spawn.h"
#include "tests/launcher/launcher_scratch.h"

namespace {

// The mode is read from mode.txt under the project root at the start of a run, so a test switches
// behaviour by rewriting that file; without it the mode is "ok". The arguments and environment are
// saved before the mode is acted on, so even the "kill" run leaves generator_args.txt. The events
// are flushed one by one, and the junk lines of "noisy" come after the first four outputs, which
// keeps the order of the early reports the same as in "ok".
const char kFakeGenerator[] = R"PY(import json, os, sys
args = sys.argv[1:]
root = args[args.index("--project-root") + 1]
with open(os.path.join(root, "generator_args.txt"), "w") as f:
    f.write("\n".join(args) + "\n")
    f.write("PATH=" + os.environ.get("PATH", "") + "\n")
    f.write("TESSIK_TOOLCHAIN_DIR=" + os.environ.get("TESSIK_TOOLCHAIN_DIR", "") + "\n")
mode = open(os.path.join(root, "mode.txt")).read().strip() if os.path.exists(os.path.join(root, "mode.txt")) else "ok"
def ev(**k):
    print(json.dumps(k, separators=(",", ":")), flush=True)
if mode == "kill":
    os.kill(os.getpid(), 9)
ev(event="phase", phase="scan", message="Scanning banks", pct=0.25)
ev(event="phase", pct=0.5)
ev(event="log", message="bank 00 done")
print("plain output line")
if mode == "noisy":
    print("{" + "x" * 5000)
    print("{\"event\":\"phase\",\"message\":\"broken")
    print("{")
if mode == "verify":
    print("error: checksum mismatch")
    sys.exit(3)
if mode == "fail":
    for i in range(8):
        print("error: line %d failed" % i)
    sys.exit(1)
out = os.path.join(root, args[args.index("--out-dir") + 1])
os.makedirs(out, exist_ok=True)
open(os.path.join(out, "dispatch_v2.c"), "w").write("int dispatch_v2;\n")
ev(event="phase", phase="done", message="Generated", pct=1.0)
)PY";

// The target is called probe, which SetUp also puts into cfg.cmake_target and cfg.exe_name; the
// three have to agree or a rebuild looks for a program that cmake does not make. It does not
// depend on src/gen, so a rebuild can be tested without running the generator first.
const char kProbeCMake[] = R"CM(cmake_minimum_required(VERSION 3.16)
project(probe C)
add_executable(probe probe.c)
)CM";
const char kProbeC[] = R"C(#include <stdio.h>
int main(int argc, char **argv) {
  FILE *f = fopen("probe_args.txt", "w");
  for (int i = 0; i < argc; i++) fprintf(f, "%s\n", argv[i]);
  fclose(f);
  return 0;
}
)C";

// Keeps the reports in order of arrival, so that tests can check the first, a numbered and the
// last one.
struct Progress {
  std::vector<std::pair<std::string, float>> reports;
};
// Matches the host's plain function pointer, with the collector passed as the untyped job. A null
// text is turned into "(null)", since building a std::string from null is undefined, and tests can
// then check that the host sent no text.
void record(void *job, const char *text, float f) {
  ((Progress *)job)->reports.push_back({text ? text : "(null)", f});
}

// Builds a fresh project, home folder and ROM under the scratch folder for each test. The host is
// not attached to the project until a test calls apply(), which lets tests prepare files and
// variables first, or check how the host behaves with no project at all.
class Codegen : public LauncherScratch {
 protected:
  // The base SetUp has to run first, because the paths below are built on its work folder. The
  // files written here are the smallest tree that counts as a project: the generator script plus a
  // zoveve config.
  void SetUp() override {
    LauncherScratch::SetUp();
    // The host's state outlives a single test in this process. GenerateRefusals and
    // RebuildWithoutAProjectAndAMissingProgram expect no project before apply(), so nothing may
    // carry over from the test before.
    cg_reset_for_tests();
    // These variables steer root discovery, tool choice and downloads. A value from the
    // developer's shell would change the results, so a test starts with none of them and sets what
    // it needs.
    for (const char *v : {"ZORVANE_PROJECT_ROOT", "ZORVANE_BUILD_DIR", "ZORVANE_FORCE_SETUP", "TESSIK_TOOLCHAIN_DIR",
                          "TESSIK_TOOLCHAIN_CACHE", "TESSIK_DATA_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "CMAKE", "PYTHON",
                          "ZORVANE_TOOLCHAIN_SITE", "ZORVANE_TOOLCHAIN_REPO", "ZORVANE_TOOLCHAIN_API"})
      unsetenv(v);
    // Copied into a string because the pointer from getenv may stop being valid once setenv
    // changes HOME a few lines below.
    old_home = getenv("HOME") ? getenv("HOME") : "";
    home = work + "/home";
    mkdir(home.c_str(), 0755);
    setenv("HOME", home.c_str(), 1);
    root = work + "/project";
    write(root + "/zorvane/zorvane_cli.py", kFakeGenerator);
    write(root + "/zoveve/bank00.cfg", "bank 00\n");
    write(root + "/CMakeLists.txt", kProbeCMake);
    write(root + "/probe.c", kProbeC);
    // Spaces and both kinds of quotes would break the path if it were pasted into a shell command.
    // GeneratorEventsAndExitStatusTable checks that it reaches the generator as one argument.
    rom = put("my rom 'one' \"two\".sfc", test_pattern(0x8000, 4));
    memset(&cfg, 0, sizeof(cfg));
    cfg.cmake_target = "probe";
    cfg.exe_name = "probe";
    cfg.cfg_roots = 1;
    // Starts from zero so that a field the host leaves alone reads as 0 or null, which is what
    // NoGeneratorLeavesTheProfileUntouched tests for.
    memset(&profile, 0, sizeof(profile));
    cg_set_download_limits(30, 3);
  }
  // HOME and the variables go back before the base class clears its scratch folder, so a later
  // test does not inherit paths into a tree that belonged to this one.
  void TearDown() override {
    setenv("HOME", old_home.c_str(), 1);
    for (const char *v : {"ZORVANE_PROJECT_ROOT", "ZORVANE_BUILD_DIR", "ZORVANE_FORCE_SETUP", "TESSIK_TOOLCHAIN_DIR",
                          "TESSIK_TOOLCHAIN_CACHE"})
      unsetenv(v);
    cg_reset_for_tests();
    LauncherScratch::TearDown();
  }
  // Makes the parent folders on the way: for "/a/b/c" the search starts behind the leading slash
  // and creates "/a", then "/a/b". A folder that is already there makes mkdir fail, which is
  // ignored. An existing file is replaced. The stream is a temporary, so the text is flushed and
  // closed before chmod sets the exact mode, whatever the umask is.
  static void write(const std::string &path, const std::string &text, mode_t mode = 0644) {
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
      mkdir(path.substr(0, at).c_str(), 0755);
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
  }
  // Names the root through the variable, so the result does not depend on the working folder of
  // the test process. Calling it again applies the host afresh with whatever variables are set by
  // then.
  void apply() {
    setenv("ZORVANE_PROJECT_ROOT", root.c_str(), 1);
    zorvane_codegen_host_apply(&profile, &cfg);
  }
  // A pack zip: bin/cmake and bin/ninja wrap the system tools, bin/clang
  // runs cc; `extra` adds hostile members (Python statements on z).
  std::string make_zip(const std::string &name, const std::string &prefix, const std::string &extra = "",
                       bool with_cmake = true) {
    // The paths are pasted into Python source between single quotes, so name, prefix and the
    // scratch path must not contain one. A prefix such as "cmake-clang-v1/" puts the pack one
    // folder down in the archive; an empty one puts bin at the top.
    std::string zip = work + "/" + name;
    // A zip keeps the Unix mode in the upper 16 bits of external_attr, hence the shift. The
    // regular-file type with 0o755 gives 0o100755, which lets unzip restore the execute bit;
    // without it the unpacked tools could not be run.
    std::string py = "import zipfile, stat\nz = zipfile.ZipFile('" + zip + "', 'w')\n"
                     "def exe(n, body):\n"
                     "    i = zipfile.ZipInfo(n)\n"
                     "    i.external_attr = (stat.S_IFREG | 0o755) << 16\n"
                     "    z.writestr(i, body)\n";
    // The doubled backslashes leave \n for Python, which turns it into the line break after the #!
    // line. Leaving this member out gives a well-formed zip that is still no pack.
    if (with_cmake) py += "exe('" + prefix + "bin/cmake', '#!/bin/sh\\nexec /usr/bin/cmake \"$@\"\\n')\n";
    // env.sh leaves the file env_sh_ran if anything ever sources or runs it, which tests look for.
    // The 1.4.0 here is the current version that the update checks expect to read back. The extra
    // statements go before z.close(), while the archive can still take members.
    py += "exe('" + prefix + "bin/ninja', '#!/bin/sh\\nexec /usr/bin/ninja \"$@\"\\n')\n"
          "exe('" + prefix + "bin/clang', '#!/bin/sh\\nexec cc \"$@\"\\n')\n"
          "exe('" + prefix + "env.sh', 'touch " + work + "/env_sh_ran\\n')\n"
          "z.writestr('" + prefix + "tessik-toolchain.json', '{\"version\":\"1.4.0\"}')\n" + extra + "z.close()\n";
    std::string script = work + "/mkzip.py";
    write(script, py);
    // An EXPECT and not an ASSERT, because the fatal form returns without a value and does not
    // compile in a function that returns a string.
    EXPECT_EQ(system(("python3 '" + script + "'").c_str()), 0);
    return zip;
  }
  std::string read(const std::string &p) { return text_of(p); }

  std::string root, rom, home, old_home;
  CodegenHostConfig cfg;
  LauncherProfile profile;
};

// The variable still names the folder, and its zoveve config is still there; the missing script
// alone is enough for the host to decline. The profile was zeroed in SetUp, so zeros and null here
// mean that nothing was filled in.
TEST_F(Codegen, NoGeneratorLeavesTheProfileUntouched) {
  unlink((root + "/zorvane/zorvane_cli.py").c_str());
  apply();
  EXPECT_EQ(profile.codegen_ready, 0);
  EXPECT_EQ(profile.toolchain_step, 0);
  EXPECT_EQ(profile.prepare_generate, nullptr);
  EXPECT_STREQ(zorvane_codegen_host_project_root(), "");
}

// Pins the limit of the upward search. From depth 7 the start and six folders above it are looked
// at first and the root is the eighth, so it is found; from depth 8 the root would be the ninth.
TEST_F(Codegen, RootDiscoveryTable) {
  // From the working folder, at most 8 folders up (the start counts).
  struct Case {
    int depth;
    bool found;
  };
  for (Case c : {Case{0, true}, Case{3, true}, Case{7, true}, Case{8, false}}) {
    std::string dir = root;
    for (int i = 0; i < c.depth; i++) dir += "/d" + std::to_string(i);
    // The file itself does not matter: writing it creates the whole chain of folders that chdir
    // needs.
    write(dir + "/.keep", "");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    char out[1024] = "";
    unsetenv("ZORVANE_PROJECT_ROOT");
    EXPECT_EQ(cg_find_project_root(out, sizeof(out)), c.found) << "depth " << c.depth;
    if (c.found) EXPECT_EQ(std::string(out), root);
  }
  // Leaves the project tree, so that a search from the working folder cannot find the first
  // project and hide the refusal expected below for the folder named by the variable.
  ASSERT_EQ(chdir(work.c_str()), 0);
  // The variable names the root; a folder without the marker does not count.
  std::string other = work + "/other";
  write(other + "/zorvane/zorvane_cli.py", kFakeGenerator);
  char out[1024];
  setenv("ZORVANE_PROJECT_ROOT", other.c_str(), 1);
  EXPECT_FALSE(cg_find_project_root(out, sizeof(out)));
  write(other + "/zoveve/bank00.cfg", "");
  EXPECT_TRUE(cg_find_project_root(out, sizeof(out)));
  EXPECT_EQ(std::string(out), other);
  // Trailing slashes are dropped before the last part is cut: "/a/b//" is taken as "/a/b" and
  // gives "/a". A path with nothing left in front of its last part gives ".", and that holds for
  // "/a" too, not "/".
  EXPECT_EQ(cg_parent("/a"), ".");
  EXPECT_EQ(cg_parent("/a/b//"), "/a");
  EXPECT_EQ(cg_parent("a"), ".");
}

TEST_F(Codegen, ApplyRebuildModeAndTheSetupRequest) {
  apply();
  EXPECT_EQ(profile.codegen_ready, 1);
  EXPECT_EQ(profile.toolchain_step, 1);
  EXPECT_NE(profile.rebuild, nullptr);
  EXPECT_EQ(profile.rebuild_restarts, 1);
  EXPECT_STREQ(profile.generate_label, "Generate & rebuild\xE2\x80\xA6");
  // The sources marker is missing: setup even with the force variable "0".
  EXPECT_EQ(profile.force_setup, 1);
  EXPECT_EQ(profile.setup_wizard, 1);
  EXPECT_EQ(zorvane_codegen_host_sources_missing(&cfg), 1);
  EXPECT_EQ(std::string(zorvane_codegen_host_generator()), root + "/zorvane/zorvane_cli.py");
  // This one file is what the host takes as the sign that sources were generated; even an empty
  // one counts.
  write(root + "/src/gen/dispatch_v2.c", "");
  EXPECT_EQ(zorvane_codegen_host_sources_missing(&cfg), 0);
  struct Case {
    const char *force;
    int want;
  };
  // An empty value and one that starts with 0 leave setup off, so "0yes" is off although it is not
  // exactly "0". The sources exist by now, so the variable alone decides.
  for (Case c : {Case{"0", 0}, Case{"", 0}, Case{"0yes", 0}, Case{"1", 1}, Case{"yes", 1}}) {
    // Cleared in each round, or a force_setup of 1 from one case could still be standing in the
    // next.
    memset(&profile, 0, sizeof(profile));
    setenv("ZORVANE_FORCE_SETUP", c.force, 1);
    apply();
    EXPECT_EQ(profile.force_setup, c.want) << '"' << c.force << '"';
  }
}

// A path of 1201 characters is more than the host takes for a build folder. It does not give up
// altogether: generating stays on offer, rebuild stays null, and the label and status text tell
// the user to build by hand.
TEST_F(Codegen, BuildFolderThatDoesNotFitGivesGenerateOnly) {
  setenv("ZORVANE_BUILD_DIR", ("/" + std::string(1200, 'b')).c_str(), 1);
  apply();
  EXPECT_EQ(profile.codegen_ready, 1);
  EXPECT_EQ(profile.rebuild, nullptr);
  EXPECT_STREQ(profile.generate_label, "Generate sources\xE2\x80\xA6");
  EXPECT_STREQ(profile.prepare_status_text, "Sources generated. Rebuild manually, then relaunch.");
}

// The result is 1 when the second version is newer than the first. Parts compare as numbers, so
// 1.9 is not newer than 1.10, though it would be as text. A missing part counts as 0, which makes
// 2.0.1 newer than v2; a leading v or V is skipped, and parts without digits never make a version
// newer.
TEST_F(Codegen, VersionCompareTable) {
  struct Case {
    const char *a, *b;
    int want;
  };
  const Case cases[] = {{"1.2", "v1.2.1", 1}, {"1.10", "1.9", 0}, {"1.2.3", "1.2.3", 0}, {"v2", "2.0.1", 1},
                        {"2.0.1", "2", 0},    {"V1", "v1", 0},      {"1.x", "1.y", 0},     {"", "1", 1},
                        {"1", "", 0},         {"abc", "abd", 0}};
  for (const Case &c : cases) EXPECT_EQ(cg_version_newer(c.a, c.b), c.want) << c.a << " vs " << c.b;
}

TEST_F(Codegen, JsonLookupTable) {
  struct Case {
    const char *json, *key;
    bool found;
    const char *value;
  };
  const Case cases[] = {
      {"{\"version\":\"1.4.0\"}", "version", true, "1.4.0"},
      {"{\"version\": \"1.4.0\"}", "version", false, ""},  // no white space allowed
      {"{\"tag_name\":\"a\\\"b\\\\c\\n\"}", "tag_name", true, "a\"b\\c\n"},
      {"{\"m\":\"\\u0041\\u00e9\\u00zz\"}", "m", true, "A?" "?zz"},
      {"{\"m\":\"\"}", "m", false, ""},
      {"{\"m\":\"unterminated", "m", true, "unterminated"},
      {"{\"x\":\"1\"}", "m", false, ""},
  };
  for (const Case &c : cases) {
    // Left unset on purpose: the lookup has to write an empty string when it finds nothing, and
    // the comparison below would read garbage if it did not.
    char out[64];
    EXPECT_EQ(cg_json_string(c.json, c.key, out, sizeof(out)), c.found) << c.json;
    EXPECT_STREQ(out, c.value) << c.json;
  }
  // Room for three characters and the terminator, so 123456 is cut to 123. A cut value still
  // counts as found, so callers cannot tell from the result that text was lost.
  char small[4];
  EXPECT_TRUE(cg_json_string("{\"v\":\"123456\"}", "v", small, sizeof(small)));
  EXPECT_STREQ(small, "123");
}

// Runs the generator once per mode. Status 3 has a message of its own, a death by signal is
// reported like exit 1, and broken JSON lines in "noisy" do not turn a successful run into a
// failure.
TEST_F(Codegen, GeneratorEventsAndExitStatusTable) {
  apply();
  struct Case {
    const char *mode;
    int ok;
    const char *error_start;
  };
  const Case cases[] = {{"ok", 1, ""},
                        {"verify", 0, "ROM verification failed (wrong dump)."},
                        {"fail", 0, "zorvane generate failed (exit 1)."},
                        {"kill", 0, "zorvane generate failed (exit 1)."},
                        {"noisy", 1, ""}};
  for (const Case &c : cases) {
    write(root + "/mode.txt", c.mode);
    Progress p;
    // Emptied in each round so that the text of a failed mode cannot show up in the checks of the
    // next one.
    char out[512] = "", err[256] = "";
    int ok = cg_prepare_generate(nullptr, rom.c_str(), out, sizeof(out), err, sizeof(err), record, &p);
    EXPECT_EQ(ok, c.ok) << c.mode << ": " << err;
    // Only the beginning is compared, because a general failure goes on with error lines and the
    // log path.
    EXPECT_EQ(std::string(err).substr(0, strlen(c.error_start)), c.error_start) << c.mode;
    // The checksum failure is the complete text: the error line that the script printed and the
    // log path are not added to it.
    if (!strcmp(c.mode, "verify")) EXPECT_STREQ(err, "ROM verification failed (wrong dump).");
    if (c.ok) {
      EXPECT_EQ(std::string(out), rom);
      // Five are the starting report, the three events indexed below and the closing one. More may
      // come in between, so the last is checked through back() and not by a number.
      ASSERT_GE(p.reports.size(), 5u);
      EXPECT_EQ(p.reports[0], std::make_pair(std::string("Starting zorvane generate\xE2\x80\xA6"), 0.02f));
      EXPECT_EQ(p.reports[1], std::make_pair(std::string("Scanning banks"), 0.25f));
      EXPECT_EQ(p.reports[2], std::make_pair(std::string("(null)"), 0.5f));  // neither message nor phase
      // A log event carries no pct, and -1 passes that on as "no fraction known", so a progress
      // bar can stay where it is.
      EXPECT_EQ(p.reports[3], std::make_pair(std::string("bank 00 done"), -1.0f));
      EXPECT_EQ(p.reports.back(), std::make_pair(std::string("Generate complete"), 1.0f));
    }
  }
  // The argument vector, the ROM path with its quotes as one argument.
  std::string args = read(root + "/generator_args.txt");
  // The script writes one argument per line, so matching one unbroken piece checks the order as
  // well as the values, and the ROM path has to fill exactly one line.
  EXPECT_NE(args.find("generate\n--project-root\n" + root + "\n--rom\n" + rom + "\n--cfg-dir\nzoveve\n--out-dir\n"
                      "src/gen\n--funcs-h\nzoveve/funcs.h\n--cfg-roots\n--json-progress\n"),
            std::string::npos)
      << args;
  // The failure text holds the newest two error lines and the log path.
  write(root + "/mode.txt", "fail");
  char out[512], err[256];
  cg_prepare_generate(nullptr, rom.c_str(), out, sizeof(out), err, sizeof(err), nullptr, nullptr);
  EXPECT_NE(std::string(err).find("\nerror: line 7 failed\nerror: line 6 failed\nLog: "), std::string::npos) << err;
  EXPECT_NE(read(root + "/build/zorvane_rebuild.log").find("==== zorvane generate ===="), std::string::npos);
}

// The first call has a good ROM, so only the missing project can refuse it. After apply() the same
// call gets as far as the ROM check, which shows that the tools are checked first.
TEST_F(Codegen, GenerateRefusals) {
  char out[512], err[256];
  EXPECT_EQ(cg_prepare_generate(nullptr, rom.c_str(), out, sizeof(out), err, sizeof(err), nullptr, nullptr), 0);
  EXPECT_STREQ(err, "Local codegen tools are not available.");
  apply();
  EXPECT_EQ(cg_prepare_generate(nullptr, "", out, sizeof(out), err, sizeof(err), nullptr, nullptr), 0);
  EXPECT_STREQ(err, "No ROM selected.");
}

TEST_F(Codegen, CmakeFractionNeverPasses095) {
  EXPECT_FLOAT_EQ(cg_cmake_fraction(0.3f, 0), 0.3f);
  EXPECT_FLOAT_EQ(cg_cmake_fraction(0.3f, 79), 0.3f + 0.5f * 0.79f > 0.95f ? 0.95f : 0.3f + 0.5f * 0.79f);
  EXPECT_FLOAT_EQ(cg_cmake_fraction(0.3f, 80), 0.3f);  // the 81st line starts over
  EXPECT_FLOAT_EQ(cg_cmake_fraction(0.05f, 40), 0.25f);
  for (long k = 0; k < 400; k++) EXPECT_LE(cg_cmake_fraction(0.9f, k), 0.95f);
}

// Drives the step log directly, without a child process: open a step, feed it lines, then ask for
// the failure text.
TEST_F(Codegen, StepLogHintAndErrorRing) {
  apply();
  cg_step_open("cmake --build");
  // This line brings up the hint about future-dated files. Eight error lines follow it and the
  // hint still appears, so it must not depend on being among the newest lines.
  cg_step_line("ninja: still dirty after 100 tries");
  for (int i = 0; i < 8; i++) cg_step_line(("FAILED: obj" + std::to_string(i)).c_str());
  char err[512];
  cg_step_failure("cmake --build", 2, err, sizeof(err));
  std::string e = err;
  // Position 0 means that the text starts with the headline and that the hint comes straight after
  // it, ahead of the error lines.
  EXPECT_EQ(e.rfind("cmake --build failed (exit 2).\nFiles in this folder are dated in the future", 0), 0u) << e;
  EXPECT_NE(e.find("\nFAILED: obj7\nFAILED: obj6\nLog: "), std::string::npos) << e;
  EXPECT_EQ(e.find("obj5"), std::string::npos);
  // A new step clears the kept lines.
  cg_step_open("x");
  cg_step_failure("x", 1, err, sizeof(err));
  EXPECT_EQ(std::string(err).find("FAILED"), std::string::npos);
}

TEST_F(Codegen, ToolsWithoutAPackAndPlantedPacksIgnored) {
  // Packs planted beside the executable, in the project and unrecorded in
  // the cache are not used.
  for (const std::string &dir : {exe + "/toolchain", root + "/toolchain", home + "/.local/share/tessik/toolchains/"
                                                                                 "cmake-clang-v1/latest"})
    write(dir + "/bin/cmake", "#!/bin/sh\ntouch " + work + "/planted_ran\n", 0755);
  apply();
  CgTools t;
  ASSERT_TRUE(cg_resolve_tools(&t)) << t.error;
  // An empty pack means the tools come from the system. The planted scripts are executable and sit
  // at bin/cmake, so it is not a missing file that keeps them out.
  EXPECT_EQ(t.pack, "");
  EXPECT_EQ(t.cmake.find("/toolchain"), std::string::npos) << t.cmake;
  EXPECT_STREQ(zorvane_codegen_host_pack(), "");
}

// Walks down the order for Python from the bottom: with none in the pack the system's is taken,
// then PYTHON wins over the system's, and at last a python3 inside the pack wins over PYTHON. A
// pack named by the variable needs no install record, unlike one in the cache.
TEST_F(Codegen, NamedPackAndPythonFallbacks) {
  std::string pack = work + "/mypack";
  write(pack + "/bin/cmake", "#!/bin/sh\n", 0755);
  setenv("TESSIK_TOOLCHAIN_DIR", pack.c_str(), 1);
  CgTools t;
  ASSERT_TRUE(cg_resolve_tools(&t)) << t.error;
  EXPECT_EQ(t.pack, pack);
  EXPECT_EQ(t.cmake, pack + "/bin/cmake");
  EXPECT_EQ(t.python.find(pack), std::string::npos);  // none in the pack: the system's
  std::string py = work + "/py/python3";
  write(py, "", 0755);
  setenv("PYTHON", py.c_str(), 1);
  ASSERT_TRUE(cg_resolve_tools(&t));
  EXPECT_EQ(t.python, py);
  write(pack + "/python/bin/python3", "", 0755);
  ASSERT_TRUE(cg_resolve_tools(&t));
  EXPECT_EQ(t.python, pack + "/python/bin/python3");
  // The pack one level below the named folder.
  std::string outer = work + "/outer";
  write(outer + "/cmake-clang-v1/bin/cmake", "", 0755);
  setenv("TESSIK_TOOLCHAIN_DIR", outer.c_str(), 1);
  ASSERT_TRUE(cg_resolve_tools(&t));
  EXPECT_EQ(t.pack, outer + "/cmake-clang-v1");
  unsetenv("PYTHON");
}

// The name p/binx starts with the text p/bin but is another folder, so p/bin still has to be added
// in front. In the second round p/bin is a whole element already, so only p/python is added and
// p/bin is not listed twice.
TEST_F(Codegen, ChildEnvironmentPutsThePackFirstByWholeElements) {
  std::string pack = work + "/p";
  write(pack + "/bin/cmake", "", 0755);
  mkdir((pack + "/python").c_str(), 0755);
  // Kept as a copy because setenv may invalidate the pointer. It is put back at the end of this
  // test, as the fixture does not restore PATH.
  std::string old_path = getenv("PATH");
  setenv("PATH", (pack + "/binx:/usr/bin").c_str(), 1);
  // The result is a list of NAME=value strings for the child. It is built without touching this
  // process, which the checks at the end confirm.
  std::vector<std::string> env = cg_child_env(pack);
  std::string path;
  for (const std::string &e : env)
    if (e.rfind("PATH=", 0) == 0) path = e.substr(5);
  EXPECT_EQ(path, pack + "/bin:" + pack + "/python:" + pack + "/binx:/usr/bin");
  EXPECT_NE(std::find(env.begin(), env.end(), "TESSIK_TOOLCHAIN_DIR=" + pack), env.end());
  setenv("PATH", (pack + "/bin:/usr/bin").c_str(), 1);
  env = cg_child_env(pack);
  for (const std::string &e : env)
    if (e.rfind("PATH=", 0) == 0) path = e.substr(5);
  EXPECT_EQ(path, pack + "/python:" + pack + "/bin:/usr/bin");
  // The launcher's own environment stays as it was.
  EXPECT_EQ(std::string(getenv("PATH")), pack + "/bin:/usr/bin");
  EXPECT_EQ(getenv("TESSIK_TOOLCHAIN_DIR"), nullptr);
  setenv("PATH", old_path.c_str(), 1);
}

TEST_F(Codegen, EnsureModesWithoutADownloadAddress) {
  apply();
  char err[256];
  // Tools resolve from the system: modes 0 and 1 need nothing.
  EXPECT_EQ(cg_ensure_toolchain(nullptr, 0, nullptr, err, sizeof(err), nullptr, nullptr), 1);
  EXPECT_EQ(cg_ensure_toolchain(nullptr, 1, nullptr, err, sizeof(err), nullptr, nullptr), 1);
  // Mode 2 always downloads: here no address is set.
  Progress p;
  EXPECT_EQ(cg_ensure_toolchain(nullptr, 2, nullptr, err, sizeof(err), record, &p), 0);
  EXPECT_NE(std::string(err).find("No toolchain download address is set"), std::string::npos) << err;
  ASSERT_FALSE(p.reports.empty());
  EXPECT_EQ(p.reports[0].first, "Downloading toolchain update\xE2\x80\xA6");
  // An http address is refused.
  setenv("ZORVANE_TOOLCHAIN_SITE", "http://127.0.0.1:1", 1);
  setenv("ZORVANE_TOOLCHAIN_REPO", "o/r", 1);
  EXPECT_EQ(cg_ensure_toolchain(nullptr, 2, nullptr, err, sizeof(err), nullptr, nullptr), 0);
  EXPECT_NE(std::string(err).find("must use https"), std::string::npos) << err;
  unsetenv("ZORVANE_TOOLCHAIN_SITE");
  unsetenv("ZORVANE_TOOLCHAIN_REPO");
}

// Follows an offline install from the zip to the tools in use: unpack under the cache, record the
// result, resolve the pack, read its version. The last part shows that the record covers the
// content and not just the path.
TEST_F(Codegen, ZipInstallIsRecordedAndUsed) {
  std::string cache = work + "/cache";
  setenv("TESSIK_TOOLCHAIN_CACHE", cache.c_str(), 1);
  std::string zip = make_zip("pack.zip", "cmake-clang-v1/");
  apply();
  Progress p;
  char err[256] = "";
  ASSERT_EQ(cg_ensure_toolchain(nullptr, 2, zip.c_str(), err, sizeof(err), record, &p), 1) << err;
  EXPECT_EQ(p.reports.front().first, "Installing toolchain from zip\xE2\x80\xA6");
  EXPECT_EQ(p.reports.back(), std::make_pair(std::string("Toolchain ready"), 1.0f));
  CgTools t;
  ASSERT_TRUE(cg_resolve_tools(&t));
  // The zip was made with a folder prefix, so the pack is found one level below offline. With an
  // empty prefix, as in the next test, it is offline itself.
  EXPECT_EQ(t.pack, cache + "/offline/cmake-clang-v1");
  char cur[64], latest[64];
  EXPECT_EQ(cg_toolchain_update_available(nullptr, cur, sizeof(cur), latest, sizeof(latest)), 0);
  EXPECT_STREQ(cur, "1.4.0");  // read, then no release address to ask
  // A pack changed after its install is not used any more.
  write(t.pack + "/bin/cmake", "#!/bin/sh\necho changed\n", 0755);
  ASSERT_TRUE(cg_resolve_tools(&t));
  EXPECT_EQ(t.pack, "");
}

TEST_F(Codegen, PackRecordIsKeptOutsideTheCacheAndCoversEveryProgram) {
  std::string cache = work + "/cache";
  setenv("TESSIK_TOOLCHAIN_CACHE", cache.c_str(), 1);
  // A planted pack with a record of its own beside it in the cache, in the
  // form "path<TAB>sha256 of bin/cmake": whoever can plant the one can
  // plant the other, so it is no record.
  std::string planted = cache + "/latest";
  // The marker files are planted as well. They say which folders may be replaced or deleted, and
  // must not be enough to make a folder count as an installed pack.
  write(cache + "/.zorvane-toolchain", "");
  write(planted + "/.zorvane-toolchain", "");
  write(planted + "/bin/cmake", "#!/bin/sh\ntouch " + work + "/planted_ran\n", 0755);
  std::string sum = work + "/sum.txt";
  ASSERT_EQ(system(("sha256sum '" + planted + "/bin/cmake' > '" + sum + "'").c_str()), 0);
  // sha256sum prints the 64 hex digits first and then the file name, so the first 64 characters
  // are the digest alone.
  std::string line = planted + "\t" + read(sum).substr(0, 64) + "\n";
  write(cache + "/zorvane-packs.txt", line);
  write(cache + "/toolchain-packs.txt", line);
  apply();
  CgTools t;
  ASSERT_TRUE(cg_resolve_tools(&t)) << t.error;
  EXPECT_EQ(t.pack, "");
  // A real install, then a python added to it afterwards: the generator
  // would run that file, so the pack no longer counts.
  std::string zip = make_zip("pack.zip", "");
  char err[256] = "";
  ASSERT_EQ(cg_ensure_toolchain(nullptr, 2, zip.c_str(), err, sizeof(err), nullptr, nullptr), 1) << err;
  ASSERT_TRUE(cg_resolve_tools(&t));
  ASSERT_EQ(t.pack, cache + "/offline");
  // Nothing that was installed is changed here; a program is added where the resolver looks for
  // Python. The added file must count against the pack just as a changed one does.
  write(t.pack + "/python/bin/python3", "#!/bin/sh\ntouch " + work + "/python_ran\n", 0755);
  ASSERT_TRUE(cg_resolve_tools(&t));
  EXPECT_EQ(t.pack, "");
  EXPECT_EQ(t.python.find(cache), std::string::npos) << t.python;
  // A changed ninja or clang too.
  ASSERT_EQ(unlink((cache + "/offline/python/bin/python3").c_str()), 0);
  ASSERT_TRUE(cg_resolve_tools(&t));
  ASSERT_EQ(t.pack, cache + "/offline");
  // Each program is changed, checked and written back in turn, so a refusal belongs to that one
  // file. Writing the same bytes back is enough for the pack to be accepted again, although the
  // file has a new time stamp.
  for (const char *rel : {"bin/ninja", "bin/clang"}) {
    std::string p = cache + "/offline/" + rel, before = read(p);
    write(p, before + "# changed\n", 0755);
    ASSERT_TRUE(cg_resolve_tools(&t));
    EXPECT_EQ(t.pack, "") << rel;
    write(p, before, 0755);
  }
  ASSERT_TRUE(cg_resolve_tools(&t));
  EXPECT_EQ(t.pack, cache + "/offline");
}

// The type of a member sits in the mode bits of external_attr, while a separate byte says which
// system made the entry. Trusting the mode only for some values of that byte would let a link
// through, so the same link is tried under four values. The check returns the reason as text, and
// an empty string means accepted.
TEST_F(Codegen, ZipCheckRefusesLinksWhateverTheMadeBySystem) {
  for (int system_byte : {0, 3, 16, 19}) {
    std::string extra = "i = zipfile.ZipInfo('l')\ni.create_system = " + std::to_string(system_byte) +
                        "\ni.external_attr = (stat.S_IFLNK | 0o777) << 16\nz.writestr(i, '/etc')\n";
    std::string zip = make_zip("link" + std::to_string(system_byte) + ".zip", "", extra);
    EXPECT_NE(cg_zip_check(zip.c_str()).find("link or a device"), std::string::npos) << "made by " << system_byte;
  }
  // A plain pack made on any of them passes.
  EXPECT_EQ(cg_zip_check(make_zip("plain.zip", "").c_str()), "");
}

TEST_F(Codegen, HostileZipsChangeNothingOutsideTheCache) {
  std::string cache = work + "/cache";
  setenv("TESSIK_TOOLCHAIN_CACHE", cache.c_str(), 1);
  std::string good = make_zip("good.zip", "");
  apply();
  char err[256];
  // A good pack goes in first, so the refused zips below have something to damage; its bin/cmake
  // is compared after each of them.
  ASSERT_EQ(cg_ensure_toolchain(nullptr, 2, good.c_str(), err, sizeof(err), nullptr, nullptr), 1) << err;
  std::string kept = read(cache + "/offline/bin/cmake");
  struct Case {
    const char *name, *extra;
    bool with_cmake;
    const char *why;
  };
  // Each entry is an otherwise complete pack with one thing wrong, and the reason is checked so
  // that a refusal on other grounds does not pass. "a/../../escaped" starts inside the folder and
  // ends above it, so looking at the front of the name is not enough to catch it.
  const Case cases[] = {
      {"dotdot.zip", "z.writestr('../escaped', 'x')\n", true, "outside its folder"},
      {"deep.zip", "z.writestr('a/../../escaped', 'x')\n", true, "outside its folder"},
      {"abs.zip", "z.writestr('/tmp/escaped_abs', 'x')\n", true, "outside its folder"},
      {"link.zip",
       "i = zipfile.ZipInfo('bin/evil')\ni.external_attr = (stat.S_IFLNK | 0o777) << 16\nz.writestr(i, '/etc')\n",
       true, "link or a device"},
      {"fifo.zip", "i = zipfile.ZipInfo('f')\ni.external_attr = (stat.S_IFIFO | 0o644) << 16\nz.writestr(i, '')\n",
       true, "link or a device"},
      {"nocmake.zip", "", false, "no bin/cmake"},
  };
  for (const Case &c : cases) {
    std::string zip = make_zip(c.name, "", c.extra, c.with_cmake);
    EXPECT_EQ(cg_ensure_toolchain(nullptr, 2, zip.c_str(), err, sizeof(err), nullptr, nullptr), 0) << c.name;
    EXPECT_NE(std::string(err).find(c.why), std::string::npos) << c.name << ": " << err;
    EXPECT_FALSE(exists(work + "/escaped")) << c.name;
    EXPECT_FALSE(exists("/tmp/escaped_abs")) << c.name;
    EXPECT_EQ(read(cache + "/offline/bin/cmake"), kept) << c.name << ": the old pack stays";
  }
  EXPECT_FALSE(exists(work + "/env_sh_ran"));
  // Not a zip at all, and a missing file.
  write(work + "/junk.zip", "not a zip");
  EXPECT_EQ(cg_ensure_toolchain(nullptr, 2, (work + "/junk.zip").c_str(), err, sizeof(err), nullptr, nullptr), 0);
  // For a missing file the message names the path in full, so the user can see which file was
  // looked for.
  EXPECT_EQ(cg_ensure_toolchain(nullptr, 2, (work + "/none.zip").c_str(), err, sizeof(err), nullptr, nullptr), 0);
  EXPECT_STREQ(err, ("Toolchain zip not found: " + work + "/none.zip").c_str());
}

// The user's folders happen to have the names the launcher uses in its cache. A folder is the
// launcher's only if it holds the marker file, so without one the install has to refuse and leave
// the contents as they are.
TEST_F(Codegen, CacheVariableAimedAtHomeDeletesNothingOfTheUsers) {
  setenv("TESSIK_TOOLCHAIN_CACHE", home.c_str(), 1);
  write(home + "/offline/my notes.txt", "keep me");
  write(home + "/latest/photo.jpg", "keep me too");
  // A link back to the home folder itself: removal that followed it would delete everything the
  // user has.
  symlink(home.c_str(), (home + "/dl").c_str());
  std::string zip = make_zip("pack.zip", "");
  apply();
  char err[256];
  EXPECT_EQ(cg_ensure_toolchain(nullptr, 2, zip.c_str(), err, sizeof(err), nullptr, nullptr), 0);
  EXPECT_NE(std::string(err).find("was not made by the launcher"), std::string::npos) << err;
  EXPECT_EQ(read(home + "/offline/my notes.txt"), "keep me");
  EXPECT_EQ(read(home + "/latest/photo.jpg"), "keep me too");
  EXPECT_FALSE(cg_remove_marked_tree(home + "/latest"));
  EXPECT_FALSE(cg_remove_marked_tree(home + "/dl"));  // a link: never
  EXPECT_EQ(read(home + "/latest/photo.jpg"), "keep me too");
}

// Covers the download path with the cache variable aimed at a folder full of the user's things.
// The refusal must come before a marker is written, because a marker would make the folder look
// deletable the next time.
TEST_F(Codegen, CacheVariableAimedAtHomeMarksNothingAndKeepsTheUsersDownloads) {
  setenv("TESSIK_TOOLCHAIN_CACHE", home.c_str(), 1);
  setenv("ZORVANE_TOOLCHAIN_SITE", "https://127.0.0.1:1", 1);
  setenv("ZORVANE_TOOLCHAIN_REPO", "a/b", 1);
  write(home + "/latest/keep", "1");
  write(home + "/offline/keep", "2");
  // Exactly the name a download would be stored under, so writing or tidying up the archive there
  // would destroy it.
  write(home + "/dl/cmake-clang-v1-linux-x64.zip", "the user's own file");
  apply();
  char err[256] = "";
  EXPECT_EQ(cg_ensure_toolchain(nullptr, 2, nullptr, err, sizeof(err), nullptr, nullptr), 0);
  // The message is about the folder and not about curl, which shows that the refusal does not come
  // from the address that cannot be reached.
  EXPECT_NE(std::string(err).find("not a folder the launcher made"), std::string::npos) << err;
  EXPECT_EQ(read(home + "/dl/cmake-clang-v1-linux-x64.zip"), "the user's own file");
  EXPECT_FALSE(exists(home + "/.zorvane-toolchain"));
  EXPECT_FALSE(exists(home + "/dl/.zorvane-toolchain"));
  EXPECT_FALSE(cg_remove_marked_tree(home));
  EXPECT_EQ(read(home + "/latest/keep"), "1");
  // A zip install into that base: its own folders only, and no record or
  // marker lands in the user's folder.
  ASSERT_EQ(system(("rm -r '" + home + "/offline'").c_str()), 0);
  std::string zip = make_zip("pack.zip", "");
  ASSERT_EQ(cg_ensure_toolchain(nullptr, 2, zip.c_str(), err, sizeof(err), nullptr, nullptr), 1) << err;
  EXPECT_TRUE(exists(home + "/offline/.zorvane-toolchain"));
  EXPECT_FALSE(exists(home + "/.zorvane-toolchain"));
  EXPECT_FALSE(exists(home + "/zorvane-packs.txt"));
  char cur[64], latest[64];
  // The version query keeps its answer under dl as well, so it too must leave that folder unmarked
  // and the user's zip alone.
  EXPECT_EQ(cg_toolchain_update_available(nullptr, cur, sizeof(cur), latest, sizeof(latest)), 0);
  EXPECT_FALSE(exists(home + "/dl/.zorvane-toolchain"));
  EXPECT_EQ(read(home + "/dl/cmake-clang-v1-linux-x64.zip"), "the user's own file");
  unsetenv("ZORVANE_TOOLCHAIN_SITE");
  unsetenv("ZORVANE_TOOLCHAIN_REPO");
}

// Child runs: a grandchild that keeps the output pipe open (a detached
// helper the child started) holds neither a finished run nor a cancelled
// one. The grandchild prints its id once it is in a session of its own,
// and leaves a file when its sleep, far longer than any run, is over.
const char kDetaches[] = R"PY(import os, sys, time
if os.fork() == 0:
    os.setsid()
    print(os.getpid(), flush=True)
    time.sleep(30)
    open(sys.argv[2], "w").close()
    os._exit(0)
time.sleep(int(sys.argv[1]))
)PY";

// The defaults are the failing values, so a run that never fills them in cannot pass for a good
// one.
struct DetachedRun {
  int rc = -2;
  pid_t grandchild = 0;
  bool grandchild_done_at_return = true;
};
// Runs a child that forks a detached grandchild, and notes whether the grandchild's 30 seconds
// were over when the run returned. If the runner waited for the pipe to close, it would return
// after the file had been written. No fixture is involved, so the temporary folder is made and
// removed here.
DetachedRun run_detaching(const std::string &child_seconds, bool cancel_on_first_line) {
  char py[4096];
  EXPECT_EQ(launcher_find_program("python3", py, sizeof(py)), 1);
  char dir[] = "/tmp/childrun.XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  std::string woke = std::string(dir) + "/woke";
  LauncherChildRun run;
  // With -c, Python's sys.argv[0] is "-c" itself, so the seconds arrive as argv[1] and the path of
  // the file as argv[2].
  run.argv = {py, "-c", kDetaches, child_seconds, woke};
  DetachedRun r;
  r.rc = launcher_run_child_lines(run, [&](const char *line) {
    // The first line is the grandchild's process id; later lines must not overwrite it.
    if (!r.grandchild) r.grandchild = (pid_t)atoi(line);
    if (cancel_on_first_line) launcher_cancel_running_child();
  });
  // Looked up right after the return and before the kill, as this is the moment the tests ask
  // about.
  r.grandchild_done_at_return = access(woke.c_str(), F_OK) == 0;
  // The grandchild has a session of its own and would sleep on after the run. The guard matters
  // because kill with id 0 signals the caller's whole process group, the test program included.
  if (r.grandchild > 0) kill(r.grandchild, SIGKILL);
  // Drops the cancel request so that it does not carry over to the next run in this process.
  launcher_spawn_clear_cancel();
  unlink(woke.c_str());
  rmdir(dir);
  return r;
}

TEST(ChildRun, AGrandchildHoldingThePipeDoesNotHoldAFinishedRun) {
  DetachedRun r = run_detaching("0", false);
  EXPECT_EQ(r.rc, 0);
  ASSERT_GT(r.grandchild, 0);
  EXPECT_FALSE(r.grandchild_done_at_return) << "the run waited for the grandchild to end";
}

TEST(ChildRun, CancelEndsTheRunThoughAGrandchildHoldsThePipe) {
  // The child sleeps for 60 seconds, longer than the grandchild's 30, so only the cancel can end
  // the run before the file appears. The expected status is 128 + 15 = 143, the shell's way of
  // reporting SIGTERM.
  DetachedRun r = run_detaching("60", true);
  EXPECT_EQ(r.rc, 128 + SIGTERM);
  ASSERT_GT(r.grandchild, 0);
  EXPECT_FALSE(r.grandchild_done_at_return) << "the run waited for the grandchild to end";
}

// With on_data set the bytes go there unsplit and the line callback must stay silent. The
// unfinished last line "cd" has to arrive too, without an added line break.
TEST(ChildRun, RawOutputAndAStopFromTheReader) {
  char py[4096];
  ASSERT_EQ(launcher_find_program("python3", py, sizeof(py)), 1);
  LauncherChildRun run;
  run.argv = {py, "-c", "import sys\nsys.stdout.write('ab\\ncd')\n"};
  std::string got;
  run.on_data = [&](const char *d, size_t n) {
    got.append(d, n);
    return true;
  };
  EXPECT_EQ(launcher_run_child_lines(run, [](const char *) { ADD_FAILURE() << "lines in raw mode"; }), 0);
  EXPECT_EQ(got, "ab\ncd");
  // A reader that stops ends a child that would write forever.
  run.argv = {py, "-c", "import sys\nwhile True: sys.stdout.write('x' * 65536)\n"};
  long long total = 0;
  // Returning false asks the runner to stop. Blocks are counted until 100000 bytes are reached,
  // and the child, which never ends by itself, is then killed: 128 + 9 = 137, not the SIGTERM
  // status that a cancel gives.
  run.on_data = [&](const char *, size_t n) {
    total += (long long)n;
    return total < 100000;
  };
  EXPECT_EQ(launcher_run_child_lines(run, [](const char *) {}), 128 + SIGKILL);
  EXPECT_GE(total, 100000);
}

// The marker allows the whole tree to go. The link inside it has to be removed as a link, with the
// file behind it left in place.
TEST_F(Codegen, MarkedTreeRemovalFollowsNoLink) {
  std::string outside = work + "/outside";
  write(outside + "/precious", "x");
  std::string dir = work + "/marked";
  write(dir + "/.zorvane-toolchain", "");
  write(dir + "/sub/file", "y");
  symlink(outside.c_str(), (dir + "/sub/link").c_str());
  EXPECT_TRUE(cg_remove_marked_tree(dir));
  EXPECT_FALSE(exists(dir));
  EXPECT_EQ(read(outside + "/precious"), "x");
}

TEST_F(Codegen, FutureDatedWalkSkipsTheBuildFolderAndLinks) {
  write(root + "/src/a.c", "");
  write(root + "/build/b.o", "");
  write(work + "/outside.c", "");
  symlink((work + "/outside.c").c_str(), (root + "/src/link.c").c_str());
  // Two entries because utimensat takes the access time and the modification time. One day ahead
  // is well past the limit of one hour used below.
  struct timespec future[2] = {{time(nullptr) + 86400, 0}, {time(nullptr) + 86400, 0}};
  for (const std::string &f : {root + "/src/a.c", root + "/build/b.o", work + "/outside.c"})
    utimensat(AT_FDCWD, f.c_str(), future, 0);
  // Three files are dated ahead but only src/a.c is counted: b.o lies in the folder given as the
  // one to skip, and outside.c is reached only through a link. The limit is now plus 3600 seconds,
  // so a clock that is slightly off does not cause files to be touched.
  long n = cg_touch_future_files(root, root + "/build", time(nullptr) + 3600, 0);
  EXPECT_EQ(n, 1);
  // "Now" from the fine clock: a file system may stamp a file from it, and
  // time() reads a coarser one, which can still show the second before.
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct stat st;
  stat((root + "/src/a.c").c_str(), &st);
  EXPECT_LE(st.st_mtime, now.tv_sec);
  stat((root + "/build/b.o").c_str(), &st);
  EXPECT_GT(st.st_mtime, time(nullptr) + 3600);
  stat((work + "/outside.c").c_str(), &st);
  EXPECT_GT(st.st_mtime, time(nullptr) + 3600);
}

// Runs the real cmake and ninja on the probe project. The scratch tree has no build folder yet, so
// the configure step has to run before the build.
TEST_F(Codegen, RebuildConfiguresBuildsAndReportsTheProgram) {
  write(root + "/src/gen/dispatch_v2.c", "");
  apply();
  Progress p;
  char out[512] = "", err[256] = "";
  ASSERT_EQ(cg_rebuild_game(nullptr, "", out, sizeof(out), err, sizeof(err), record, &p), 1) << err;
  EXPECT_EQ(std::string(out), root + "/build/probe");
  EXPECT_TRUE(exists(root + "/build/probe"));
  bool configured = false;
  for (auto &r : p.reports) {
    if (r.first == "Configuring build (first time)\xE2\x80\xA6") configured = true;
    // Only the upper bound is checked, since -1 is used for reports without a fraction.
    EXPECT_LE(r.second, 1.0f);
  }
  EXPECT_TRUE(configured);
  EXPECT_EQ(p.reports.back(), std::make_pair(std::string("Build complete"), 1.0f));
  std::string log = read(root + "/build/zorvane_rebuild.log");
  EXPECT_NE(log.find("==== cmake configure ====\nchecked for future-dated files (zip time zone)"), std::string::npos);
  EXPECT_NE(log.find("==== cmake --build ===="), std::string::npos);
  // The helper file in the build folder has to be gone when the run is over.
  EXPECT_FALSE(exists(root + "/build/.zorvane_now"));
  // A broken source fails with the step's text.
  write(root + "/probe.c", "int main( { broken");
  // The build folder is configured by now, so the broken source shows up in the build step. The
  // exit number is left open because it comes from the tools.
  ASSERT_EQ(cg_rebuild_game(nullptr, "", out, sizeof(out), err, sizeof(err), nullptr, nullptr), 0);
  EXPECT_EQ(std::string(err).rfind("cmake --build failed (exit ", 0), 0u) << err;
  EXPECT_NE(std::string(err).find("\nLog: "), std::string::npos) << err;
}

TEST_F(Codegen, RebuiltProgramPathLongerThanTheRelaunchTakesIsRefused) {
  write(root + "/src/gen/dispatch_v2.c", "");
  // A build folder deep enough that the program's path passes 511
  // characters, which the relaunch's 512-byte hand-over would cut.
  std::string deep = work + "/b";
  while (deep.size() + strlen("/probe") < 560) deep += "/" + std::string(60, 'd');
  // The loop above adds 61 characters a turn, in names of 60 that file systems accept, and stops
  // once the path with "/probe" has at least 560 characters, so it is past 511 however long the
  // scratch path is.
  setenv("ZORVANE_BUILD_DIR", deep.c_str(), 1);
  apply();
  char out[512] = "", err[256] = "";
  EXPECT_EQ(cg_rebuild_game(nullptr, "", out, sizeof(out), err, sizeof(err), nullptr, nullptr), 0);
  EXPECT_NE(std::string(err).find("too long to relaunch"), std::string::npos) << err;
  // The refusal leaves no shortened path behind, which a caller might otherwise try to start.
  EXPECT_STREQ(out, "");
  EXPECT_TRUE(exists(deep + "/probe")) << "the build itself ran";
  unsetenv("ZORVANE_BUILD_DIR");
}

TEST_F(Codegen, RebuildWithoutAProjectAndAMissingProgram) {
  char out[512], err[256];
  EXPECT_EQ(cg_rebuild_game(nullptr, "", out, sizeof(out), err, sizeof(err), nullptr, nullptr), 0);
  EXPECT_STREQ(err, "Project tree is not available.");
  // The target stays probe, so the build works and only the name looked for afterwards is wrong.
  // The error has to tell this apart from a failed build.
  cfg.exe_name = "not-built";
  apply();
  EXPECT_EQ(cg_rebuild_game(nullptr, "", out, sizeof(out), err, sizeof(err), nullptr, nullptr), 0);
  EXPECT_STREQ(err, ("Build succeeded but binary missing: " + root + "/build/not-built").c_str());
}

// The named pack wraps the system's cmake and carries an env.sh that leaves a trace when run. The
// pack's folders still have to reach the generator, so the host must set the environment itself
// and not through that script.
TEST_F(Codegen, EnvShOfAPackNeverRuns) {
  std::string pack = work + "/namedpack";
  write(pack + "/bin/cmake", "#!/bin/sh\nexec /usr/bin/cmake \"$@\"\n", 0755);
  write(pack + "/env.sh", "touch " + work + "/env_sh_ran\n", 0755);
  setenv("TESSIK_TOOLCHAIN_DIR", pack.c_str(), 1);
  apply();
  char out[512], err[256];
  ASSERT_EQ(cg_prepare_generate(nullptr, rom.c_str(), out, sizeof(out), err, sizeof(err), nullptr, nullptr), 1) << err;
  EXPECT_FALSE(exists(work + "/env_sh_ran"));
  std::string args = read(root + "/generator_args.txt");
  // The pack's bin on the generator's PATH, ahead of the system's folders
  // (a Python launcher of the machine may put its own folders first).
  size_t at = args.find(":" + pack + "/bin:");
  if (at == std::string::npos) at = args.find("PATH=" + pack + "/bin:");
  EXPECT_NE(at, std::string::npos) << args;
  EXPECT_LT(at, args.find(":/usr/bin")) << args;
  EXPECT_NE(args.find("TESSIK_TOOLCHAIN_DIR=" + pack + "\n"), std::string::npos) << args;
}

TEST_F(Codegen, RelaunchWithoutAPathEndsWithStatusOne) {
  // The call ends its process, so it runs in a forked copy and the test reads the status. No
  // program has been built, which leaves nothing to start again.
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open("/dev/null", O_WRONLY);
    dup2(fd, 2);
    zorvane_codegen_host_relaunch_or_exit("rom.sfc");
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Tells a normal exit from a death by signal, for which the exit status would have no meaning.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_FALSE(exists(work + "/rom.cfg"));
}

}  // namespace

namespace {

// Serves files from a folder over TLS. The mode file is read again for each request, so a test can
// switch to "stall" or "chunked" without a restart. Port 0 lets the system choose a free port; its
// number is written to a temporary name and then renamed, so the waiting test never reads half of
// it. In chunked mode 80 pieces of 65536 bytes go out, and a client that hangs up early is
// tolerated.
const char kServer[] = R"PY(import http.server, ssl, sys, os, time, threading
root, portfile, mode_file = sys.argv[1], sys.argv[2], sys.argv[3]
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        mode = open(mode_file).read().strip()
        if mode == "stall":
            time.sleep(30)
            return
        if mode == "chunked":
            # 5 MiB with no length, as a broken or hostile server may send.
            self.protocol_version = "HTTP/1.1"
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Connection", "close")
            self.end_headers()
            piece = b"0" * 65536
            try:
                for _ in range(80):
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                self.wfile.write(b"0\r\n\r\n")
            except OSError:
                pass
            self.close_connection = True
            return
        p = os.path.join(root, self.path.lstrip("/"))
        if not os.path.isfile(p):
            self.send_response(404); self.end_headers(); return
        data = open(p, "rb").read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(os.path.join(root, "..", "cert.pem"), os.path.join(root, "..", "key.pem"))
srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
open(portfile + ".tmp", "w").write(str(srv.server_address[1]))
os.rename(portfile + ".tmp", portfile)
srv.serve_forever()
)PY";

// Adds a local HTTPS server to the project fixture, so that download, digest check and version
// query run through real curl. The server starts with nothing to offer: a test that wants a pack
// calls publish() first, and one that does not gets a 404.
class Download : public Codegen {
 protected:
  void SetUp() override {
    Codegen::SetUp();
    srv = work + "/srv";
    mkdir(srv.c_str(), 0755);
    // The certificate names the address in subjectAltName, since curl checks the host it connects
    // to against that entry. -nodes leaves the key without a passphrase, which the server could
    // not ask for.
    std::string cmd = "cd '" + work + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem "
                      "-days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0);
    write(work + "/server.py", kServer);
    // A word other than "stall" or "chunked" makes the server hand out files. This file lies in
    // the scratch folder and is not the generator's mode.txt in the project root.
    write(work + "/mode.txt", "serve");
    server = fork();
    if (server == 0) {
      // A process group of its own lets TearDown end the server and whatever it may have started
      // with one signal, without hitting the test program.
      setpgid(0, 0);
      execlp("python3", "python3", (work + "/server.py").c_str(), srv.c_str(), (work + "/port").c_str(),
             (work + "/mode.txt").c_str(), (char *)nullptr);
      // Reached only if python3 cannot be started; _exit leaves without running the exit handlers
      // copied from the test program.
      _exit(127);
    }
    // Waits up to 500 * 10 ms = 5 seconds. The port file appears after the socket is bound, so its
    // presence means that connections can be made.
    for (int i = 0; i < 500 && !exists(work + "/port"); i++) usleep(10000);
    ASSERT_TRUE(exists(work + "/port"));
    std::string base = "https://127.0.0.1:" + read(work + "/port");
    // Makes curl accept the self-signed certificate while checking stays switched on.
    setenv("CURL_CA_BUNDLE", (work + "/cert.pem").c_str(), 1);
    setenv("ZORVANE_TOOLCHAIN_SITE", base.c_str(), 1);
    setenv("ZORVANE_TOOLCHAIN_API", (base + "/api").c_str(), 1);
    setenv("ZORVANE_TOOLCHAIN_REPO", "o/r", 1);
    setenv("TESSIK_TOOLCHAIN_CACHE", (work + "/cache").c_str(), 1);
    // The first number is the time a stalled transfer is given, in seconds. Two keeps the stall
    // test short, well below the 30 seconds the server sleeps.
    cg_set_download_limits(2, 0);
  }
  void TearDown() override {
    // TearDown also runs when SetUp stops early, for example without openssl, and server is then
    // still -1. Negating that would send the signal to process 1.
    if (server > 0) {
      kill(-server, SIGKILL);
      waitpid(server, nullptr, 0);
    }
    for (const char *v : {"CURL_CA_BUNDLE", "ZORVANE_TOOLCHAIN_SITE", "ZORVANE_TOOLCHAIN_API", "ZORVANE_TOOLCHAIN_REPO"})
      unsetenv(v);
    Codegen::TearDown();
  }
  // Publishes a pack zip (and its digest, or `digest` instead).
  void publish(const std::string &digest = "") {
    // Built with a folder prefix, so the installed pack ends up one level below latest.
    std::string zip = make_zip("pub.zip", "cmake-clang-v1/");
    std::string dir = srv + "/o/r/releases/latest/download";
    // Only there to create the chain of folders; the rename below needs its target folder to
    // exist.
    write(dir + "/x", "");
    ASSERT_EQ(rename(zip.c_str(), (dir + "/cmake-clang-v1-linux-x64.zip").c_str()), 0);
    std::string sum = digest;
    if (sum.empty()) {
      std::string cmd = "sha256sum '" + dir + "/cmake-clang-v1-linux-x64.zip' > '" + dir +
                        "/cmake-clang-v1-linux-x64.zip.sha256'";
      ASSERT_EQ(system(cmd.c_str()), 0);
    } else {
      // Same layout as sha256sum writes: digest, two spaces, file name. A digest passed in by a
      // test therefore differs in its value and not in its form.
      write(dir + "/cmake-clang-v1-linux-x64.zip.sha256", sum + "  cmake-clang-v1-linux-x64.zip\n");
    }
    // v1.5.0 is newer than the 1.4.0 inside the pack, so the version query has an update to
    // report. The text has no spaces after the colons, which the JSON lookup needs.
    write(srv + "/api/repos/o/r/releases/latest", "{\"tag_name\":\"v1.5.0\",\"name\":\"x\"}");
  }
  std::string srv;
  pid_t server = -1;
};

// The full path of a good download: fetch, compare the digest, unpack, record and use. Afterwards
// neither the archive nor the version answer may be left in dl.
TEST_F(Download, DownloadsChecksTheDigestAndInstalls) {
  publish();
  apply();
  Progress p;
  char err[256] = "";
  ASSERT_EQ(cg_ensure_toolchain(nullptr, 2, nullptr, err, sizeof(err), record, &p), 1) << err;
  CgTools t;
  ASSERT_TRUE(cg_resolve_tools(&t));
  EXPECT_EQ(t.pack, work + "/cache/latest/cmake-clang-v1");
  EXPECT_FALSE(exists(work + "/cache/dl/cmake-clang-v1-linux-x64.zip"));
  bool unpacking = false;
  // The loop accepts the report anywhere in the list, because the number of download reports
  // before it can vary.
  for (auto &r : p.reports) unpacking |= r.first == "Unpacking toolchain\xE2\x80\xA6" && r.second == 0.7f;
  EXPECT_TRUE(unpacking);
  char cur[64], latest[64];
  EXPECT_EQ(cg_toolchain_update_available(nullptr, cur, sizeof(cur), latest, sizeof(latest)), 1);
  EXPECT_STREQ(cur, "1.4.0");
  EXPECT_STREQ(latest, "v1.5.0");
  EXPECT_FALSE(exists(work + "/cache/dl/latest.json"));
}

TEST_F(Download, DigestMismatchUnpacksNothing) {
  // Sixty-four hex digits are a well-formed digest, so the refusal has to come from the
  // comparison. The archive is deleted as well, so a later attempt cannot pick it up.
  publish(std::string(64, 'a'));
  apply();
  char err[256] = "";
  EXPECT_EQ(cg_ensure_toolchain(nullptr, 2, nullptr, err, sizeof(err), nullptr, nullptr), 0);
  EXPECT_NE(std::string(err).find("does not match its published SHA-256"), std::string::npos) << err;
  EXPECT_FALSE(exists(work + "/cache/latest"));
  EXPECT_FALSE(exists(work + "/cache/dl/cmake-clang-v1-linux-x64.zip"));
}

// Nothing has been published, so the server answers 404 and curl reports 22, its code for an HTTP
// error under --fail. The second part needs a server that accepts the connection and then stays
// silent.
TEST_F(Download, MissingAssetAndStalledServerFail) {
  apply();
  char err[256] = "";
  EXPECT_EQ(cg_ensure_toolchain(nullptr, 2, nullptr, err, sizeof(err), nullptr, nullptr), 0);
  EXPECT_NE(std::string(err).find("Toolchain download failed (curl exit 22)"), std::string::npos) << err;
  write(work + "/mode.txt", "stall");
  // The speed floor (2 s here) ends the stalled transfer: curl's time-out.
  EXPECT_EQ(cg_ensure_toolchain(nullptr, 2, nullptr, err, sizeof(err), nullptr, nullptr), 0);
  EXPECT_NE(std::string(err).find("Toolchain download failed (curl exit 28)"), std::string::npos) << err;
  char cur[64], latest[64];
  // The server is still stalled here. A query that gets no answer counts as no update and not as
  // an error for the user.
  EXPECT_EQ(cg_toolchain_update_available(nullptr, cur, sizeof(cur), latest, sizeof(latest)), 0);
}

// Without a Content-Length the size is not known beforehand, so the cap has to hold while the data
// arrives.
TEST_F(Download, SizeCapHoldsWithoutAContentLength) {
  write(work + "/mode.txt", "chunked");
  std::string out = work + "/cache_answer";
  std::string url = "https://127.0.0.1:" + read(work + "/port") + "/any.sha256";
  EXPECT_NE(cg_fetch(url.c_str(), out.c_str(), 4096, 30), 0);
  struct stat st;
  // Either outcome is fine: the file was removed, or it holds no more than the cap.
  EXPECT_TRUE(stat(out.c_str(), &st) != 0 || st.st_size <= 4096) << st.st_size << " bytes kept";
  // Under the cap the whole body arrives.
  EXPECT_EQ(cg_fetch(url.c_str(), out.c_str(), 6 << 20, 30), 0);
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 80 * 65536);
}

}  // namespace
