/*
 * Checks launcher_message_box by its return value and by what it writes to stderr. One test
 * installs a handler that records each call in a global list, since a plain function pointer
 * carries no context. The others run without a handler and set environment variables so that no
 * box opens and the call returns 0.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string>
#include <vector>

#include "launcher/launcher_msgbox.h"

namespace {

struct Shown {
  std::string title, message, icon;
};
std::vector<Shown> g_shown;

int RecordBox(const char *title, const char *message, const char *icon) {
  // The icon may arrive as null and is stored as a marker, because building a std::string from
  // null is undefined.
  g_shown.push_back({title, message, icon ? icon : "<null>"});
  return 1;
}

class MessageBox : public ::testing::Test {
 protected:
  void SetUp() override { g_shown.clear(); }
  // The handler is process-wide; left in place, it would answer the tests that expect 0.
  void TearDown() override { launcher_message_box_set_handler(nullptr); }
};

TEST_F(MessageBox, HandlerReceivesTextAndStderrEchoes) {
  launcher_message_box_set_handler(RecordBox);
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_message_box("Select file", "That file type is not allowed.", "warning"), 1);
  EXPECT_EQ(launcher_message_box(nullptr, nullptr, nullptr), 1);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(g_shown.size(), 2u);
  EXPECT_EQ(g_shown[0].title, "Select file");
  EXPECT_EQ(g_shown[0].message, "That file type is not allowed.");
  EXPECT_EQ(g_shown[0].icon, "warning");
  EXPECT_EQ(g_shown[1].title, "");
  EXPECT_EQ(g_shown[1].message, "");
  // Searched for, not compared whole, because the call with null arguments ran under the same
  // capture.
  EXPECT_NE(err.find("[launcher] Select file: That file type is not allowed.\n"), std::string::npos)
      << err;
}

// Without any display the box is not attempted: the message lands on stderr
// and the call returns at once with 0.
TEST_F(MessageBox, NoDisplayFallsBackToStderr) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_message_box("Error", "ROM could not be read", "error"), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[launcher] Error: ROM could not be read\n");
}

// The switch keeps the box off even with a display named.
TEST_F(MessageBox, SwitchKeepsBoxOffOnADisplay) {
  setenv("DISPLAY", ":9999", 1);
  setenv("ZOVEVE_NO_MESSAGE_BOX", "1", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_message_box("Note", "text", "info"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[launcher] Note: text\n");
  unsetenv("ZOVEVE_NO_MESSAGE_BOX");
}

}  // namespace
