#include <gtest/gtest.h>
#include <sys/stat.h>

// The build tree layout the other tests rely on.
TEST(Build, TestRomFolderIsConfigured) {
  EXPECT_STRNE(ZORVANE_TEST_ROM_DIR, "");
  struct stat st;
  EXPECT_EQ(stat(ZORVANE_SOURCE_DIR "/CMakeLists.txt", &st), 0);
}
