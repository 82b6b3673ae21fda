// The save-state browser on a small fake machine: navigation, the guard that
// hides buttons from the game after closing, slot files and thumbnails in a
// scratch save folder.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "host/snes_osd.h"
#include "host/snes_savestate_menu.h"
#include "machine/state_stream.h"
#include "runtime/common_rtl_state.h"
#include "test_util.h"

namespace {

// Button bits shared by the open poll, the navigation poll and the guest filter. They combine with
// |, so the opening chord kSelect | kR is 0x804.
enum : uint32_t { kB = 0x1, kSelect = 0x4, kUp = 0x10, kDown = 0x20, kA = 0x100, kX = 0x200, kR = 0x800 };

// The whole state of the fake machine. A test fills it with one byte value, saves, fills it with
// another, and a load has to bring the first value back.
uint8_t g_ram[64];
bool Present() { return true; }
void Walk(StateStream *s, uint32_t) { state_stream_xfer(s, g_ram, sizeof g_ram); }
RtlStateHooks g_hooks;

// Without CAP_DAC_OVERRIDE (for a test run as root) permission bits apply.
struct ScopedNoDacOverride {
  // Pid 0 means the calling thread. Version 3 of the interface uses two data words of 32
  // capabilities each, and CAP_DAC_OVERRIDE lies in the first.
  __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  bool had = false;
  ScopedNoDacOverride() {
    // On failure had stays false, so the destructor changes nothing.
    if (syscall(SYS_capget, &head, data) != 0) return;
    had = data[0].effective & (1u << CAP_DAC_OVERRIDE);
    // Only the effective bit goes. The permitted set is left as it was, which is what lets the
    // destructor raise the bit again.
    data[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
    syscall(SYS_capset, &head, data);
  }
  ~ScopedNoDacOverride() {
    if (!had) return;
    data[0].effective |= 1u << CAP_DAC_OVERRIDE;
    syscall(SYS_capset, &head, data);
  }
};

struct SaveMenu : ::testing::Test {
  TempDir dir;
  std::string root;
  // The menu, OSD and state hooks are global, so each test starts by resetting them. The save
  // folder is only named here, not created: a test that writes slot files by hand calls
  // RtlEnsureSaveDir first.
  void SetUp() override {
    g_hooks = RtlStateHooks{};
    g_hooks.machine_present = Present;
    g_hooks.walk = Walk;
    RtlStateSetHooks(&g_hooks);
    root = dir / "saves";
    RtlSetSaveRoot(root.c_str());
    memset(g_ram, 0x11, sizeof g_ram);
    snes_savestate_menu_reset();
    snes_osd_reset();
  }
  // Runs before the members root and dir are destroyed, so the runtime is detached from the
  // scratch folder while its path still exists.
  void TearDown() override {
    RtlSetSaveRoot(nullptr);
    RtlStateSetHooks(nullptr);
    snes_savestate_menu_reset();
  }
  void Open() {
    // The chord opens the menu only when it becomes held, so a poll with nothing pressed has to
    // come first in case an earlier poll left it down.
    snes_savestate_menu_poll_open(0);
    ASSERT_TRUE(snes_savestate_menu_poll_open(kSelect | kR));
    // A poll with no buttons, so that the first Tap afterwards is seen as a new press.
    snes_savestate_menu_poll_nav(0, 0);
  }
  // A press and release of buttons at a time.
  void Tap(uint32_t bits, uint32_t t = 0) {
    // Press and release carry the same time, so a tap can never last long enough to repeat.
    snes_savestate_menu_poll_nav(bits, t);
    snes_savestate_menu_poll_nav(0, t);
  }
  // Slots count from 0 here and in the OSD text, while the menu's status counts from 1: index 0 is
  // "SLOT 01" there.
  std::string Slot(int i) {
    char p[512];
    RtlSaveSlotPath(i, p, sizeof p);
    return p;
  }
  std::string Thumb(int i) {
    char p[512];
    snes_savestate_thumb_path(i, p, sizeof p);
    return p;
  }
  // A single colour survives scaling from 256x224 to the 128x112 thumbnail unchanged, so tests can
  // compare thumbnail pixels exactly.
  void NoteFrame(uint32_t colour) {
    std::vector<uint32_t> frame(256 * 224, colour);
    snes_savestate_menu_note_frame(frame.data(), 256, 224);
  }
  // The panel pixel at the middle of the first row's thumbnail box.
  uint32_t ThumbPixel(int row) {
    // Takes a panel row, not a slot. The two agree only while the list starts at slot 0. Rows are
    // 112 pixels apart: row 0 is sampled at (128, 72), row 1 at (128, 184).
    const uint32_t *px;
    int w, h;
    EXPECT_TRUE(snes_savestate_menu_overlay_image(&px, &w, &h));
    return px[(52 + 112 * row + 20) * w + 108 + 20];
  }
};

TEST_F(SaveMenu, OpensOnSelectRBecomingHeld) {
  EXPECT_FALSE(snes_savestate_menu_poll_open(kSelect));
  EXPECT_TRUE(snes_savestate_menu_poll_open(kSelect | kR));
  EXPECT_TRUE(snes_savestate_menu_is_open());
  snes_savestate_menu_close();
  // Still held from before: no new opening until released.
  EXPECT_FALSE(snes_savestate_menu_poll_open(kSelect | kR));
  EXPECT_FALSE(snes_savestate_menu_poll_open(0));
  EXPECT_TRUE(snes_savestate_menu_poll_open(kSelect | kR));
}

TEST_F(SaveMenu, UpAndDownWrapAroundTheTwelveSlots) {
  Open();
  Tap(kUp);
  EXPECT_EQ(snes_savestate_menu_selected(), 11);
  Tap(kDown);
  EXPECT_EQ(snes_savestate_menu_selected(), 0);
  Tap(kDown);
  EXPECT_EQ(snes_savestate_menu_selected(), 1);
}

TEST_F(SaveMenu, HeldDirectionRepeatsAfter350ThenEvery90Ms) {
  Open();
  // The press at 1000 moves at once. The first repeat is due at 1350, so 1349 still shows 1, and
  // later ones follow at 1440, 1530 and 1620.
  struct {
    uint32_t t;
    int sel;
  } steps[] = {{1000, 1}, {1200, 1}, {1349, 1}, {1350, 2}, {1439, 2}, {1440, 3}, {1530, 4}, {1620, 5}};
  for (auto s : steps) {
    snes_savestate_menu_poll_nav(kDown, s.t);
    EXPECT_EQ(snes_savestate_menu_selected(), s.sel) << "at " << s.t;
  }
  // The next repeat would be due at 1710. Releasing at 1700 and pressing at 1701 therefore shows
  // that the move to 6 comes from the new press.
  snes_savestate_menu_poll_nav(0, 1700);
  snes_savestate_menu_poll_nav(kDown, 1701);  // a new press moves at once
  EXPECT_EQ(snes_savestate_menu_selected(), 6);
}

TEST_F(SaveMenu, NumberKeysJumpToSlots) {
  Open();
  // The keys follow the number row from left to right, so 0 comes after 9 and picks index 9.
  // Ending on 5 leaves index 4 for the repeat check below.
  struct {
    SDL_Keycode key;
    int sel;
  } keys[] = {{SDLK_1, 0}, {SDLK_9, 8}, {SDLK_0, 9}, {SDLK_MINUS, 10}, {SDLK_EQUALS, 11}, {SDLK_5, 4}};
  for (auto k : keys) {
    snes_savestate_menu_handle_key((int32_t)k.key, 0);
    EXPECT_EQ(snes_savestate_menu_selected(), k.sel) << SDL_GetKeyName(k.key);
  }
  snes_savestate_menu_handle_key((int32_t)SDLK_2, 1);  // key repeats are ignored
  EXPECT_EQ(snes_savestate_menu_selected(), 4);
  snes_savestate_menu_handle_key((int32_t)SDLK_ESCAPE, 0);
  EXPECT_FALSE(snes_savestate_menu_is_open());
}

TEST_F(SaveMenu, LoadingAnEmptySlotKeepsTheBrowserOpen) {
  Open();
  snes_savestate_menu_handle_key((int32_t)SDLK_3, 0);
  Tap(kA);
  EXPECT_TRUE(snes_savestate_menu_is_open());
  EXPECT_STREQ(snes_savestate_menu_status(), "SLOT 03 IS EMPTY");
  EXPECT_STREQ(snes_osd_message_text(), "Slot 2 empty");
  Tap(kDown);  // a move clears the status
  EXPECT_STREQ(snes_savestate_menu_status(), "");
}

TEST_F(SaveMenu, BHeldAtClosingStaysHiddenFromTheGameUntilReleased) {
  Open();
  snes_savestate_menu_poll_nav(kB, 0);
  EXPECT_FALSE(snes_savestate_menu_is_open());
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(kB), 0u);
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(kB | kA), kA);
  // A call without B counts as its release, so the B in the next call is a new press and gets
  // through.
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(kA), kA);
  EXPECT_EQ(snes_savestate_menu_filter_guest_input(kB), kB);
}

TEST_F(SaveMenu, SaveThenLoadRoundTripsWithAThumbnail) {
  // The thumbnail is made from the last noted frame, so the frame has to be noted before the save.
  NoteFrame(0xFF336699);
  Open();
  Tap(kX);
  EXPECT_STREQ(snes_savestate_menu_status(), "SAVED SLOT 01");
  EXPECT_STREQ(snes_osd_message_text(), "Slot 0 saved");
  std::string t = ReadText(Thumb(0));
  // 12 header bytes (tag, width, height) plus 128 * 112 * 4 = 57344 pixel bytes.
  ASSERT_EQ(t.size(), 57356u);
  EXPECT_EQ(t.substr(0, 4), "STHB");
  // Width 0x80 = 128 and height 0x70 = 112, low byte first. The explicit length 8 keeps the zero
  // bytes, at which a plain literal would end.
  EXPECT_EQ(t.substr(4, 8), std::string("\x80\0\0\0\x70\0\0\0", 8));
  EXPECT_EQ(t.substr(12, 4), std::string("\x99\x66\x33\xFF", 4));
  EXPECT_EQ(ThumbPixel(0), 0xFF336699u);
  char label[32];
  snes_savestate_slot_label(0, label, sizeof label);
  EXPECT_EQ(strlen(label), 16u) << label;  // "YYYY-MM-DD HH:MM"
  snes_savestate_slot_label(1, label, sizeof label);
  EXPECT_STREQ(label, "NEW SLOT");

  // Differs from the 0x11 that was saved, so only a real load can put 0x11 back.
  memset(g_ram, 0x22, sizeof g_ram);
  Tap(kA);
  EXPECT_FALSE(snes_savestate_menu_is_open());
  EXPECT_EQ(g_ram[5], 0x11);
  EXPECT_STREQ(snes_osd_message_text(), "Slot 0 loaded");
}

struct ThumbCase {
  const char *name;
  uint32_t width, height;
  size_t pixels;  // pixel bytes written after the header
};

class ThumbFiles : public SaveMenu, public ::testing::WithParamInterface<ThumbCase> {};

TEST_P(ThumbFiles, OnlyWholeFilesOfTheRightSizeAreShown) {
  const ThumbCase &c = GetParam();
  ASSERT_TRUE(RtlEnsureSaveDir());
  // The slot needs a state file of its own, or the panel would have no saved slot to show a
  // thumbnail for.
  WriteText(Slot(0), "state");
  std::string f = "STHB";
  for (uint32_t v : {c.width, c.height})
    for (int i = 0; i < 4; i++) f.push_back((char)(v >> (8 * i)));
  f += std::string(c.pixels, '\x40');
  WriteText(Thumb(0), f);
  std::vector<uint32_t> out(kThumbW * kThumbH);
  // The header must give the exact size and the pixels must all be there: 57343 bytes is one too
  // few.
  bool good = c.width == 128 && c.height == 112 && c.pixels >= 57344;
  EXPECT_EQ(snes_savestate_slot_thumb(0, out.data()) != 0, good);
  // The file's alpha of 0x40 is not kept: thumbnails are opaque.
  if (good) {
    EXPECT_EQ(out[0], 0xFF404040u);
  }
  Open();
  EXPECT_EQ(ThumbPixel(0), good ? 0xFF404040u : 0xFF242A35u);
}

// A FIFO or a folder at the thumbnail's name gives the empty box at once.
TEST_F(SaveMenu, ThumbnailThatIsNoRegularFileShowsTheEmptyBox) {
  ASSERT_TRUE(RtlEnsureSaveDir());
  WriteText(Slot(0), "state");
  WriteText(Slot(1), "state");
  ASSERT_EQ(mkfifo(Thumb(0).c_str(), 0644), 0);
  ASSERT_EQ(mkdir(Thumb(1).c_str(), 0755), 0);
  std::vector<uint32_t> out(kThumbW * kThumbH);
  for (int slot : {0, 1}) {
    // Opening a FIFO for reading can block until a writer appears, so the read runs on another
    // thread and the test waits at most 3 seconds for it.
    auto read = std::async(std::launch::async, [&] { return snes_savestate_slot_thumb(slot, out.data()); });
    if (read.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
      // Blocked on the FIFO: a writer lets it go before failing.
      int fd = open(Thumb(slot).c_str(), O_WRONLY | O_NONBLOCK);
      // The non-blocking open succeeds only if a reader has the FIFO open. Closing it again gives
      // that reader end of file.
      if (fd >= 0) close(fd);
      // The thread uses out and slot by reference, so it must finish before the test returns.
      read.wait();
      FAIL() << "reading the thumbnail of slot " << slot << " blocked";
    }
    EXPECT_EQ(read.get(), 0) << slot;
  }
  Open();
  EXPECT_EQ(ThumbPixel(0), 0xFF242A35u);
  EXPECT_EQ(ThumbPixel(1), 0xFF242A35u);
}

// Each bad case departs from "whole" in one value only, so a failure points at the check that let
// it through.
INSTANTIATE_TEST_SUITE_P(SaveMenu, ThumbFiles,
                         ::testing::Values(ThumbCase{"whole", 128, 112, 57344}, ThumbCase{"height_224", 128, 224, 57344},
                                           ThumbCase{"short", 128, 112, 57343}, ThumbCase{"width_256", 256, 112, 57344},
                                           ThumbCase{"header_only", 128, 112, 0}),
                         [](const ::testing::TestParamInfo<ThumbCase> &i) { return std::string(i.param.name); });

TEST_F(SaveMenu, SavingWithoutAFrameRemovesTheOldThumbnail) {
  NoteFrame(0xFF00FF00);
  ASSERT_TRUE(snes_savestate_save_slot(0));
  ASSERT_TRUE(FileExists(Thumb(0)));
  // The second save succeeds without a picture. A thumbnail left from the first would show a scene
  // that does not belong to the new state.
  snes_savestate_menu_reset();  // a new session: no frame rendered yet
  ASSERT_TRUE(snes_savestate_save_slot(0));
  EXPECT_TRUE(FileExists(Slot(0)));
  EXPECT_FALSE(FileExists(Thumb(0)));
  Open();
  EXPECT_EQ(ThumbPixel(0), 0xFF242A35u);
}

TEST_F(SaveMenu, ReadOnlySaveFolderKeepsTheOldSlotAndThumbnail) {
  NoteFrame(0xFF123456);
  ASSERT_TRUE(snes_savestate_save_slot(0));
  std::string old_slot = ReadText(Slot(0)), old_thumb = ReadText(Thumb(0));
  // Without write permission on the folder no entry in it can be created, renamed or removed,
  // though existing files keep their own modes.
  ASSERT_EQ(chmod(root.c_str(), 0555), 0);
  {
    ScopedNoDacOverride no_override;
    std::string probe = root + "/probe";
    // Tries whether the mode really blocks writing here. If not, the failed save cannot be
    // provoked and the test is skipped, after the folder's mode is put back.
    if (FILE *f = fopen(probe.c_str(), "wb")) {
      fclose(f);
      unlink(probe.c_str());
      chmod(root.c_str(), 0755);
      GTEST_SKIP() << "the save folder stays writable here";
    }
    // Memory and frame both differ from the first save, so a partial overwrite would show in the
    // comparisons at the end.
    memset(g_ram, 0x77, sizeof g_ram);
    NoteFrame(0xFF654321);
    Open();
    Tap(kX);
    EXPECT_STREQ(snes_savestate_menu_status(), "SAVE FAILED: SLOT 01");
    EXPECT_TRUE(snes_savestate_menu_is_open());
  }
  chmod(root.c_str(), 0755);
  EXPECT_EQ(ReadText(Slot(0)), old_slot);
  EXPECT_EQ(ReadText(Thumb(0)), old_thumb);
}

TEST_F(SaveMenu, PanelListsThreeSlotsAroundTheSelection) {
  Open();
  snes_savestate_menu_handle_key((int32_t)SDLK_EQUALS, 0);  // slot 12: rows 10-12
  const uint32_t *px;
  int w, h;
  ASSERT_TRUE(snes_savestate_menu_overlay_image(&px, &w, &h));
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 448);
  // The selected row is the third: its box outlined in the highlight colour.
  EXPECT_EQ(px[(52 + 224) * 512 + 20], 0xFFFFD24Du);
  // The first row is not selected and has the plain outline. The third row's box lies two rows of
  // 112 lower, at y 276.
  EXPECT_EQ(px[52 * 512 + 20], 0xFF303746u);
  snes_savestate_menu_close();
  // A closed menu also sets the pointer to null, so a caller is not left with the last panel.
  EXPECT_FALSE(snes_savestate_menu_overlay_image(&px, &w, &h));
  EXPECT_EQ(px, nullptr);
}

}  // namespace
