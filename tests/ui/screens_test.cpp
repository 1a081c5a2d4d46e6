// Whole screens against golden files: borders, captions, controls, menus, the message box,
// window states and the desktop.

#include <gtest/gtest.h>

#include "tests/support/golden.h"
#include "tests/ui/desk.h"

namespace tunelo::test {
namespace {

using ui::DesktopSetting;
using ui::Key;

TEST(Screens, StartUpWindowWithItsControls) {
  Desk desk;
  ASSERT_TRUE(desk.Start());
  EXPECT_TRUE(MatchesGolden(desk.Screen(), "ui_start"));
  EXPECT_EQ(desk.terminal.LastFrame(), desk.Screen());
}

TEST(Screens, FocusMovedAndAccessKeys) {
  Desk desk;
  desk.Start();
  desk.Key(Key::Tab);
  desk.Key(Key::Tab);
  EXPECT_TRUE(MatchesGolden(desk.Screen(), "ui_focus_echo"));
}

// A focused button whose caption fills its inside is shown in reverse, its border whole;
// the icon of a minimized window lies below the window over it.
TEST(Screens, TightFocusAndAnIconBelowAWindow) {
  std::vector<WindowDescription> windows = DeskWindows();
  windows[0].controls[0].caption = "&Alphabetic";
  windows[3].top = 17;
  windows[3].left = 0;
  Desk desk(windows);
  desk.Start();
  desk.system.ShowWindow("Info");
  desk.Key(Key::Space, true);
  desk.Letter('n');                // Info minimized: its icon on the bottom row
  desk.system.ShowWindow("Free");  // its bottom border over the icon
  desk.Key(Key::F6);               // back to Main
  desk.Alt('a');
  EXPECT_EQ(desk.Take().back(), "click_Alpha");
  EXPECT_TRUE(MatchesGolden(desk.Screen(), "ui_tight_focus_icon_below"));
}

TEST(Screens, OpenMenu) {
  Desk desk;
  desk.Start();
  desk.Click(2, 2);  // "File" on the menu bar
  EXPECT_TRUE(MatchesGolden(desk.Screen(), "ui_menu_open"));
}

TEST(Screens, ControlMenuOfAnOwnedWindow) {
  Desk desk;
  desk.Start();
  desk.system.ShowWindow("Info");
  desk.Click(4, 12);  // Info's control-menu box
  EXPECT_TRUE(MatchesGolden(desk.Screen(), "ui_control_menu"));
}

TEST(Screens, MessageBox) {
  Desk desk;
  ui::CellScreen while_open;
  desk.actions["click_Alpha"] = [&] { desk.system.MessageBox("That's as slow as we go"); };
  desk.terminal.SetIdleHook([&](ui::HeadlessTerminal& terminal) {
    while_open = desk.Screen();
    terminal.Push(ui::KeyEvent{Key::Escape});
  });
  desk.Start();
  desk.Click(5, 8);
  EXPECT_TRUE(MatchesGolden(while_open, "ui_message_box"));
}

TEST(Screens, PrintedWindowAboveAnother) {
  Desk desk;
  desk.actions["info_focus"] = [&] {
    desk.system.ClearWindow("Info");
    desk.system.PrintLine("Info", "Kept output, first row");
    desk.system.PrintLine("Info", "");
    desk.system.PrintLine("Info", "  indented, and a line far too long to fit in here");
  };
  desk.Start();
  desk.system.ShowWindow("Info");
  EXPECT_TRUE(MatchesGolden(desk.Screen(), "ui_printed"));
}

TEST(Screens, MinimizedMovedAndDesktop) {
  Desk desk;
  desk.Start();
  desk.system.ShowWindow("Info");
  desk.Press(4, 20);  // Info's title bar
  desk.MoveTo(10, 25);
  desk.Release(10, 25);
  desk.system.ShowWindow("Free");
  desk.Click(12, 45 + 30 - 7);  // Free's minimize button
  desk.system.SetDesktop(DesktopSetting::BackColour, 0);
  desk.system.SetDesktop(DesktopSetting::ForeColour, 1);
  desk.system.SetDesktop(DesktopSetting::Pattern, 177);
  EXPECT_TRUE(MatchesGolden(desk.Screen(), "ui_moved_minimized_desktop"));
}

TEST(Screens, MaximizedWindow) {
  Desk desk;
  desk.Start();
  desk.system.ShowWindow("Note");
  desk.Click(8, 30 + 30 - 4);  // Note's maximize button
  EXPECT_TRUE(MatchesGolden(desk.Screen(), "ui_maximized"));
}

TEST(Screens, ResizedWindow) {
  Desk desk;
  desk.Start();
  desk.Press(23, 78);  // Main's bottom-right corner
  desk.MoveTo(15, 40);
  desk.Release(15, 40);
  EXPECT_TRUE(MatchesGolden(desk.Screen(), "ui_resized"));
}

}  // namespace
}  // namespace tunelo::test
