// bench/compare_outputs.sh: the output identity check of a tuning step. A
// build compared with itself is identical; an "older build" whose romrun
// changes one of the written files is caught and named.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "romrun_run.h"

namespace {

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string script(void) { return std::string(ZORVANE_SOURCE_DIR) + "/bench/compare_outputs.sh"; }

// A scratch folder of this test, emptied first.
std::string scratch(const char *name) {
  std::string d = temp_path(name);
  run("rm -rf '" + d + "'");
  mkdir(d.c_str(), 0755);
  return d;
}

// Compares `old_build` with this build on one project ROM for a few frames;
// the public ROMs are left out (an empty folder stands in for them, or with
// `public_folder` false a folder that does not exist).
RunResult compare(const std::string &old_build, const std::string &work, bool public_folder = true) {
  std::string none = work + (public_folder ? "/no-public-roms" : "/missing-public-roms");
  if (public_folder) mkdir(none.c_str(), 0755);
  return run("ZORVANE_SHARED_TESTROMS='" + none + "' bash '" + script() + "' --jobs 2 --frames 40 --runahead-frames 20" +
             " --roms runtime_nmi.sfc --scratch '" + work + "/cmp' '" + old_build + "' '" + ZORVANE_BINARY_DIR + "'");
}

// An older build whose romrun runs this one and then changes the file given
// after `option` (appends a byte), or changes nothing when option is empty.
std::string doctored_build(const std::string &work, const std::string &option) {
  std::string dir = work + "/old";
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "/bin").c_str(), 0755);
  std::string path = dir + "/bin/romrun";
  FILE *f = fopen(path.c_str(), "w");
  if (!f) return "";
  fprintf(f,
          "#!/usr/bin/env bash\n"
          "'%s' \"$@\"; rc=$?\n"
          "prev=\n"
          "for a in \"$@\"; do\n"
          "  if [ -n '%s' ] && [ \"$prev\" = '%s' ]; then printf x >>\"$a\"; fi\n"
          "  prev=$a\n"
          "done\n"
          "exit $rc\n",
          romrun().c_str(), option.c_str(), option.c_str());
  fclose(f);
  chmod(path.c_str(), 0755);
  return dir;
}

TEST(CompareOutputs, BuildAgainstItselfIsIdentical) {
  std::string work = scratch("cmp_same");
  RunResult r = compare(ZORVANE_BINARY_DIR, work);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("[compare] 1 ROMs (1 project, 0 public)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[compare] 2 runs compared"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[compare] 5 run-ahead checks"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[compare] IDENTICAL"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("DIFFERENT"), std::string::npos) << r.out;
  EXPECT_FALSE(exists(work + "/cmp/runs")) << "identical runs are not kept";
}

// Without the public ROMs' folder the compare still runs the project's ROMs,
// and says that the public ones are missing.
TEST(CompareOutputs, MissingPublicRomsAreNamed) {
  std::string work = scratch("cmp_nopublic");
  RunResult r = compare(ZORVANE_BINARY_DIR, work, false);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("WARNING: no public test ROMs at " + work + "/missing-public-roms"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("[compare] IDENTICAL"), std::string::npos) << r.out;
}

TEST(CompareOutputs, WrapperThatChangesNothingIsIdentical) {
  std::string work = scratch("cmp_wrap");
  RunResult r = compare(doctored_build(work, ""), work);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("[compare] IDENTICAL"), std::string::npos) << r.out;
}

struct Doctored {
  const char *option;  // the romrun option whose file the older build changes
  const char *named;   // how the difference is reported
};

class CompareOutputsDoctored : public ::testing::TestWithParam<Doctored> {};

TEST_P(CompareOutputsDoctored, ChangedFileIsReported) {
  std::string work = scratch((std::string("cmp_") + (GetParam().option + 2)).c_str());
  RunResult r = compare(doctored_build(work, GetParam().option), work);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find(GetParam().named), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[compare] DIFFERENCES FOUND"), std::string::npos) << r.out;
  EXPECT_TRUE(exists(work + "/cmp/runs/old")) << "the files of a difference are kept";
}

INSTANTIATE_TEST_SUITE_P(Outputs, CompareOutputsDoctored,
                         ::testing::Values(Doctored{"--screenshot", "(idle): .png"},
                                           Doctored{"--wav", "(noidle): .wav"},
                                           Doctored{"--state-trace", "(idle): .trace"},
                                           Doctored{"--save-state", "(noidle): .state"}),
                         [](const ::testing::TestParamInfo<Doctored> &i) {
                           std::string n = i.param.option + 2;
                           for (char &c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

TEST(CompareOutputs, NeitherBuildNorRevisionIsAUsageError) {
  std::string work = scratch("cmp_bad");
  RunResult r = compare(work + "/nothing-here", work);
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("neither a build folder"), std::string::npos) << r.out;
}

}  // namespace
