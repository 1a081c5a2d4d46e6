// What a user does with the mouse and the keys: clicks, drags, focus, access keys, menus,
// the control menu, closing, got focus, the message box, printing.

#include <gtest/gtest.h>

#include "tests/support/golden.h"
#include "tests/ui/desk.h"

namespace tunelo::test {
namespace {

using ui::Key;
using Log = std::vector<std::string>;

// Screen places of the desk's controls (Main's inside starts at row 3, column 1).
constexpr int kAlphaRow = 5, kAlphaColumn = 8;
constexpr int kBetaColumn = 22;

class DeskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desk.Start());
    ASSERT_EQ(desk.Take(), (Log{"main_load", "main_focus"}));
  }
  Desk desk;
};

TEST_F(DeskTest, ClicksReachTheTopmostControlUnderThePointer) {
  struct Case {
    int row, column;
    Log expected;
  };
  const Case cases[] = {
      {kAlphaRow, kAlphaColumn, {"click_Alpha"}},
      {4, 3, {"click_Alpha"}},    // the button's own border
      {8, 10, {"click_Left"}},    // a label reports clicks like a button
      {9, 10, {}},                // a label without a binding
      {10, 41, {}},               // the frame
      {10, 45, {"click_Inner"}},  // a button above the frame
      {10, 58, {}},               // a disabled button
      {15, 5, {"click_Key"}},     // a label that reports on press
      {19, 1, {"click_K1"}},      // overlapping keys: the later one is on top
      {19, 5, {"click_K2"}},      //
      {19, 9, {"click_K3"}},      //
      {14, 64, {"click_Late"}},   // a one-row button
      {7, 8, {}},                 // the inside
      {2, 30, {}},                // the menu bar beyond the titles
      {0, 0, {}},                 // the desktop
      {24, 40, {}},               //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "click at row " << c.row << ", column " << c.column);
    ASSERT_TRUE(desk.Click(c.row, c.column));
    EXPECT_EQ(desk.Take(), c.expected);
  }
}

TEST_F(DeskTest, ButtonsReportOnReleaseOverThemKeysOnPress) {
  desk.Press(kAlphaRow, kAlphaColumn);
  EXPECT_EQ(desk.Take(), Log{});
  desk.Release(kAlphaRow, kAlphaColumn);
  EXPECT_EQ(desk.Take(), Log{"click_Alpha"});

  desk.Press(kAlphaRow, kAlphaColumn);
  desk.Release(kAlphaRow, kBetaColumn);  // let go over another button
  EXPECT_EQ(desk.Take(), Log{});

  desk.Press(kAlphaRow, kAlphaColumn);
  desk.MoveTo(kAlphaRow, kBetaColumn);  // away and back again
  desk.MoveTo(kAlphaRow, kAlphaColumn + 1);
  desk.Release(kAlphaRow, kAlphaColumn + 1);
  EXPECT_EQ(desk.Take(), Log{"click_Alpha"});

  desk.Press(19, 1);
  EXPECT_EQ(desk.Take(), Log{"click_K1"});
  desk.Release(19, 1);
  desk.Press(19, 2);
  desk.Release(19, 9);
  EXPECT_EQ(desk.Take(), Log{"click_K1"});
}

TEST_F(DeskTest, DragTheTitleBarToMove) {
  desk.Press(1, 40);
  desk.MoveTo(3, 42);
  desk.MoveTo(5, 45);
  desk.Release(5, 45);
  EXPECT_EQ(desk.Screen().At(5, 5).glyph, 218);
  EXPECT_EQ(desk.Screen().At(1, 0).glyph, 176);  // desktop where the corner was
  EXPECT_EQ(desk.Take(), Log{});
  desk.Click(kAlphaRow + 4, kAlphaColumn + 5);  // Alpha has moved with its window
  EXPECT_EQ(desk.Take(), Log{"click_Alpha"});

  desk.Press(5, 40);
  desk.MoveTo(-10, -200);  // a corner of the title bar stays on the screen
  desk.Release(-10, -200);
  EXPECT_EQ(desk.Screen().At(0, 2).glyph, 191);
  EXPECT_EQ(desk.Screen().At(0, 3).glyph, 176);
}

TEST_F(DeskTest, DragTheCornerOrABorderToResize) {
  struct Case {
    int from_row, from_column, to_row, to_column;
    int corner_row, corner_column;  // of the bottom-right corner afterwards
  };
  const Case cases[] = {
      {23, 78, 20, 60, 20, 60},  // the corner
      {10, 60, 10, 70, 20, 70},  // the right border
      {20, 30, 22, 30, 22, 70},  // the bottom border
      {22, 70, 2, 2, 4, 11},     // no smaller than a title bar and one row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "drag from " << c.from_row << "," << c.from_column);
    desk.Press(c.from_row, c.from_column);
    desk.MoveTo(c.to_row, c.to_column);
    desk.Release(c.to_row, c.to_column);
    EXPECT_EQ(desk.Screen().At(c.corner_row, c.corner_column).glyph, 217);
    EXPECT_EQ(desk.Screen().At(1, 0).glyph, 218);
  }
}

TEST_F(DeskTest, MaximizeAndRestore) {
  desk.Click(1, 75);  // maximize: the top row stays desktop
  EXPECT_EQ(desk.Screen().At(0, 0).glyph, 176);
  EXPECT_EQ(desk.Screen().At(1, 0).glyph, 218);
  EXPECT_EQ(desk.Screen().At(24, 79).glyph, 217);
  desk.Press(1, 40);  // a maximized window does not move
  desk.MoveTo(6, 40);
  desk.Release(6, 40);
  EXPECT_EQ(desk.Screen().At(1, 0).glyph, 218);
  EXPECT_EQ(desk.Screen().At(24, 79).glyph, 217);
  desk.Click(1, 77);  // restore
  EXPECT_EQ(desk.Screen().At(1, 0).glyph, 218);
  EXPECT_EQ(desk.Screen().At(23, 78).glyph, 217);
  EXPECT_EQ(desk.Take(), Log{});
}

TEST_F(DeskTest, TabWalksTheCreationOrderSkippingLabelsFramesAndDisabledButtons) {
  const Log order = {"click_Beta", "click_Echo", "click_Exit", "click_Inner", "click_K1",
                     "click_K2",   "click_K3",   "click_Late", "click_Alpha", "click_Beta"};
  for (const std::string& expected : order) {
    desk.Key(Key::Tab);
    desk.Key(Key::Enter);
    EXPECT_EQ(desk.Take(), Log{expected});
  }
  const Log back = {"click_Alpha", "click_Late", "click_K3"};
  for (const std::string& expected : back) {
    desk.Key(Key::Tab, false, false, true);
    desk.Key(Key::Space);
    EXPECT_EQ(desk.Take(), Log{expected});
  }
  desk.Key(Key::BackTab);
  desk.Key(Key::Enter);
  EXPECT_EQ(desk.Take(), Log{"click_K2"});
}

TEST_F(DeskTest, AClickedButtonTakesTheFocus) {
  desk.Click(kAlphaRow, kBetaColumn);
  desk.Take();
  desk.Key(Key::Tab);
  desk.Key(Key::Enter);
  EXPECT_EQ(desk.Take(), Log{"click_Echo"});
}

TEST_F(DeskTest, AccessKeys) {
  desk.Alt('a');
  EXPECT_EQ(desk.Take(), Log{"click_Alpha"});
  desk.Alt('B');
  EXPECT_EQ(desk.Take(), Log{"click_Beta"});
  desk.Key(Key::Escape);  // for terminals that eat Alt: Esc, then the letter
  desk.Letter('i');
  EXPECT_EQ(desk.Take(), Log{"click_Inner"});
  desk.Alt('o');     // a disabled button
  desk.Alt('z');     // nobody's
  desk.Letter('a');  // without Alt
  EXPECT_EQ(desk.Take(), Log{});

  // Echo and Exit share E: each press moves the focus on, and presses neither.
  desk.Alt('e');
  EXPECT_EQ(desk.Take(), Log{});
  desk.Key(Key::Enter);
  EXPECT_EQ(desk.Take(), Log{"click_Echo"});
  desk.Alt('e');
  desk.Key(Key::Enter);
  EXPECT_EQ(desk.Take(), Log{"click_Exit"});
  desk.Alt('e');
  desk.Alt('E');
  desk.Key(Key::Enter);
  EXPECT_EQ(desk.Take(), Log{"click_Exit"});
  EXPECT_TRUE(MatchesGolden(desk.Screen(), "ui_focus_exit"));
}

TEST_F(DeskTest, AcceleratorsClickTheirControlsAsTheMouseDoes) {
  struct Case {
    ui::KeyEvent key;
    Log expected;
  };
  const Case cases[] = {
      {{Key::Character, 'k'}, {"click_K1"}},
      {{Key::Character, 'K'}, {"click_K1"}},   // Shift or Caps Lock
      {{Key::Character, '#'}, {"click_Key"}},  // a label
      {{Key::Character, 'l'}, {"click_Late"}},
      {{Key::Character, 'i'}, {"click_K2"}},
      {{Key::Character, 'i', true}, {"click_Inner"}},  // Alt keeps the access key
      {{Key::Character, 'k', true}, {}},               // and Alt+k is no accelerator
      {{Key::Character, 'k', false, true}, {}},        // nor Ctrl+k
      {{Key::Character, 'o'}, {}},                     // a disabled button
      {{Key::Character, 'q'}, {}},                     // no such control
      {{Key::Character, 'z'}, {}},                     // no accelerator
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key.character << (c.key.alt ? " alt" : "")
                                    << (c.key.ctrl ? " ctrl" : ""));
    desk.system.Deliver(c.key);
    EXPECT_EQ(desk.Take(), c.expected);
  }
  // Esc, then the letter, is Alt+letter.
  desk.Key(Key::Escape);
  desk.Letter('i');
  EXPECT_EQ(desk.Take(), Log{"click_Inner"});
  // A button an accelerator clicks takes the focus, as a press on it would: Enter, Space
  // and Tab go on from there as ever.
  desk.Letter('l');
  desk.Key(Key::Enter);
  desk.Key(Key::Space);
  EXPECT_EQ(desk.Take(), (Log{"click_Late", "click_Late", "click_Late"}));
  desk.Key(Key::Tab);
  desk.Key(Key::Enter);
  EXPECT_EQ(desk.Take(), Log{"click_Alpha"});
}

TEST_F(DeskTest, AnOpenMenuAnotherWindowOrAMinimizedOneTakesNoAccelerator) {
  desk.Key(Key::F10);
  desk.Letter('k');  // the menu has it
  desk.Key(Key::Escape);
  desk.Key(Key::F9);  // the menu's second key
  desk.Letter('k');
  desk.Key(Key::F9);  // closes it again
  EXPECT_EQ(desk.Take(), Log{});
  desk.Letter('k');
  EXPECT_EQ(desk.Take(), Log{"click_K1"});
  desk.system.ShowWindow("Info");  // a window without accelerators
  desk.Take();
  desk.Letter('k');
  EXPECT_EQ(desk.Take(), Log{});
  desk.Key(Key::F6);
  EXPECT_EQ(desk.Take(), Log{"main_focus"});
  desk.Key(Key::Space, true);
  desk.Letter('n');  // Main minimized
  desk.Letter('k');
  EXPECT_EQ(desk.Take(), Log{});
}

// A window that lends its plain keys to its owner (a reference card): a key it has no
// accelerator for clicks the owner's control while the window stays active; its own
// accelerators and every other key stay its own. (The piano's keys window test lets go of
// such a key too.)
TEST(OwnerAccelerators, APlainKeyTheWindowDoesNotUseClicksItsOwnersControl) {
  std::vector<ui::WindowDescription> windows = DeskWindows();
  windows[1].owner_accelerators = true;  // Info, owned by Main
  windows[1].accelerators = {{'l', "Nothing"}};
  Desk desk(windows);
  ASSERT_TRUE(desk.Start());
  desk.system.ShowWindow("Info");
  desk.Take();
  struct Case {
    ui::KeyEvent key;
    Log expected;
  };
  const Case cases[] = {
      {{Key::Character, 'k'}, {"click_K1"}},  // Main's key
      {{Key::Character, '#'}, {"click_Key"}},
      {{Key::Character, 'l'}, {}},        // Info's own accelerator, for no control
      {{Key::Character, 'k', true}, {}},  // Alt+k: Info's access keys
      {{Key::Tab}, {}},
      {{Key::Enter}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "key " << static_cast<int>(c.key.key) << " " << c.key.character);
    desk.system.Deliver(c.key);
    EXPECT_EQ(desk.Take(), c.expected);
  }
  EXPECT_TRUE(desk.system.IsLoaded("Info"));
  desk.Key(Key::F6);  // Info was still the active one: F6 brings Main
  EXPECT_EQ(desk.Take(), Log{"main_focus"});
}

TEST_F(DeskTest, MenusByMouse) {
  desk.Click(2, 3);  // "File"
  desk.Click(4, 5);  // its first item
  EXPECT_EQ(desk.Take(), (Log{"open_info", "info_focus"}));
  EXPECT_TRUE(desk.system.IsLoaded("Info"));

  desk.Click(22, 70);  // back to Main
  desk.Take();
  desk.Press(2, 10);  // "Help", dragged down to its item
  desk.MoveTo(4, 12);
  desk.Release(4, 12);
  EXPECT_EQ(desk.Take(), Log{"about"});

  desk.Click(2, 3);
  desk.Click(kAlphaRow, kBetaColumn);  // a click elsewhere only closes the menu
  EXPECT_EQ(desk.Take(), Log{});
  desk.Click(kAlphaRow, kBetaColumn);
  EXPECT_EQ(desk.Take(), Log{"click_Beta"});

  desk.Click(2, 3);
  desk.Click(2, 3);  // the title again closes it
  desk.Click(4, 5);  // so this reaches the button below
  EXPECT_EQ(desk.Take(), Log{"click_Alpha"});
}

TEST_F(DeskTest, MenusByKeys) {
  struct Case {
    std::vector<ui::KeyEvent> keys;
    Log expected;
  };
  const ui::KeyEvent enter{Key::Enter}, down{Key::Down}, up{Key::Up}, right{Key::Right},
      escape{Key::Escape}, f10{Key::F10};
  const Case cases[] = {
      {{f10, enter}, {"open_info", "info_focus"}},
      {{f10, down, enter}, {"open_free", "free_focus"}},
      {{f10, up, enter}, {"open_free", "free_focus"}},
      {{f10, right, enter}, {"about"}},
      {{f10, right, right, enter}, {"open_info", "info_focus"}},
      {{{Key::Character, 'h', true}, enter}, {"about"}},
      {{{Key::Character, 'f', true}, {Key::Character, 'r'}}, {"open_free", "free_focus"}},
      {{f10, escape, enter}, {"click_Alpha"}},  // closed: Enter presses the focused button
  };
  for (const Case& c : cases) {
    Desk fresh;
    fresh.Start();
    fresh.Take();
    for (const ui::KeyEvent& key : c.keys) fresh.system.Deliver(key);
    EXPECT_EQ(fresh.Take(), c.expected) << "case " << (&c - cases);
  }
}

TEST_F(DeskTest, CtrlF4ClosesTheActiveWindowWithTheWindowsItOwnsButNeverTheStartUpWindow) {
  desk.system.ShowWindow("Info");
  desk.system.ShowWindow("Note");  // owned by Info
  desk.system.ShowWindow("Free");  // owned by nobody
  desk.Take();
  desk.Click(5, 12);  // Info
  EXPECT_EQ(desk.Take(), Log{"info_focus"});
  EXPECT_TRUE(desk.Key(Key::F4, false, true));
  EXPECT_FALSE(desk.system.IsLoaded("Info"));
  EXPECT_FALSE(desk.system.IsLoaded("Note"));
  EXPECT_TRUE(desk.system.IsLoaded("Free"));
  EXPECT_EQ(desk.Take(), Log{"free_focus"});  // the next window becomes the active one
  EXPECT_TRUE(desk.Key(Key::F4, false, true));
  EXPECT_EQ(desk.Take(), Log{"main_focus"});
  // On the start-up window Ctrl+F4 does nothing: Alt+F4 ends the program.
  EXPECT_TRUE(desk.Key(Key::F4, false, true));
  EXPECT_TRUE(desk.system.IsLoaded("Main"));
  EXPECT_EQ(desk.system.ExitStatus(), -1);
  EXPECT_FALSE(desk.Key(Key::F4, true));
  EXPECT_EQ(desk.system.ExitStatus(), 0);
}

TEST_F(DeskTest, F6AndCtrlF6VisitEveryWindowInTurn) {
  desk.system.ShowWindow("Info");
  desk.system.ShowWindow("Free");
  desk.Take();
  const struct {
    bool ctrl;
    Log expected;
  } steps[] = {{true, {"main_focus"}},
               {false, {"info_focus"}},
               {true, {"free_focus"}},
               {false, {"main_focus"}}};
  for (const auto& step : steps) {
    desk.Key(Key::F6, false, step.ctrl);
    EXPECT_EQ(desk.Take(), step.expected);
  }
  desk.Key(Key::F6);
  EXPECT_EQ(desk.Take(), Log{"info_focus"});
  desk.Key(Key::Space, true);
  desk.Letter('n');  // minimized, Info stays active as an icon
  desk.Key(Key::F6);
  desk.Key(Key::F6);
  EXPECT_EQ(desk.Take(), (Log{"free_focus", "main_focus"}));
  desk.Key(Key::F6);  // the icon is visited too, and Enter restores it
  EXPECT_EQ(desk.Take(), Log{});
  desk.Key(Key::Enter);
  EXPECT_EQ(desk.Take(), (Log{"info_focus"}));
}

TEST_F(DeskTest, AltF4ClosesTheStartUpWindowFromAnyWindow) {
  desk.system.ShowWindow("Info");
  desk.system.ShowWindow("Free");
  desk.Take();
  desk.Key(Key::F4, true);
  EXPECT_FALSE(desk.system.IsLoaded("Main"));
  EXPECT_FALSE(desk.system.IsLoaded("Info"));
  EXPECT_TRUE(desk.system.IsLoaded("Free"));
  EXPECT_EQ(desk.Take(), Log{});  // Free stayed the active window
}

TEST_F(DeskTest, ControlMenuCloseAndAClosedWindowComesBackAsDescribed) {
  desk.system.ShowWindow("Info");
  desk.system.ShowWindow("Note");
  desk.Click(4, 25);  // Info: activate it
  desk.Press(4, 25);  // and drag it
  desk.MoveTo(6, 27);
  desk.Release(6, 27);
  EXPECT_EQ(desk.Screen().At(6, 12).glyph, 218);
  desk.Take();
  desk.Click(6, 14);   // the control-menu box
  desk.Click(13, 15);  // "Close", the sixth entry
  EXPECT_FALSE(desk.system.IsLoaded("Info"));
  EXPECT_FALSE(desk.system.IsLoaded("Note"));
  EXPECT_TRUE(desk.system.IsLoaded("Main"));
  EXPECT_EQ(desk.Take(), Log{"main_focus"});
  desk.system.ShowWindow("Info");
  EXPECT_EQ(desk.Screen().At(4, 10).glyph, 218);
  EXPECT_EQ(desk.Screen().At(15, 49).glyph, 217);
}

TEST_F(DeskTest, ControlMenuByKeysMovesSizesAndKnowsWhatTheStateAllows) {
  desk.Key(Key::Space, true);  // the control menu; "Restore" is not enabled
  desk.Letter('r');
  EXPECT_EQ(desk.Screen().At(1, 0).glyph, 218);
  desk.Letter('m');  // Move: arrows move, Enter ends
  for (int i = 0; i < 3; ++i) desk.Key(Key::Right);
  desk.Key(Key::Down);
  desk.Key(Key::Enter);
  EXPECT_EQ(desk.Screen().At(2, 3).glyph, 218);
  desk.Key(Key::Space, true);
  desk.Letter('s');  // Size, then Esc puts it back
  desk.Key(Key::Up);
  EXPECT_EQ(desk.Screen().At(23, 3).glyph, 192);
  desk.Key(Key::Escape);
  EXPECT_EQ(desk.Screen().At(24, 3).glyph, 192);
  desk.Key(Key::Space, true);
  desk.Letter('x');  // maximize
  EXPECT_EQ(desk.Screen().At(1, 0).glyph, 218);
  EXPECT_EQ(desk.Screen().At(24, 79).glyph, 217);
  desk.Key(Key::Space, true);
  desk.Letter('m');  // not enabled while maximized
  desk.Key(Key::Right);
  EXPECT_EQ(desk.Screen().At(1, 0).glyph, 218);
  EXPECT_EQ(desk.Screen().At(24, 79).glyph, 217);
  desk.Key(Key::Escape);
  desk.Key(Key::Space, true);
  desk.Letter('r');
  EXPECT_EQ(desk.Screen().At(2, 3).glyph, 218);
  EXPECT_EQ(desk.Take(), Log{});
}

TEST_F(DeskTest, GotFocusOncePerActivation) {
  desk.system.ShowWindow("Info");
  EXPECT_EQ(desk.Take(), Log{"info_focus"});
  desk.system.ShowWindow("Info");  // already the active window
  EXPECT_EQ(desk.Take(), Log{});
  desk.Click(22, 70);  // Main
  desk.Click(22, 71);
  desk.Click(kAlphaRow, kAlphaColumn);
  EXPECT_EQ(desk.Take(), (Log{"main_focus", "click_Alpha"}));
  desk.system.ShowWindow("Info");  // open but inactive: brought forward
  EXPECT_EQ(desk.Take(), Log{"info_focus"});
  desk.Click(10, 20);  // inside Info, now on top
  EXPECT_EQ(desk.Take(), Log{});
  desk.Click(4, 47);  // Info's maximize button, and its restore button
  desk.Click(0, 77);
  EXPECT_EQ(desk.Take(), Log{});
}

TEST_F(DeskTest, GotFocusNeverWhileMinimizedAndOnRestoreWhileActive) {
  desk.system.ShowWindow("Info");
  desk.Take();
  desk.Click(4, 43);  // Info's minimize button: it stays the active window, as an icon
  EXPECT_EQ(desk.Take(), Log{});
  desk.Click(24, 3);  // the icon: restored while active
  EXPECT_EQ(desk.Take(), Log{"info_focus"});

  desk.Click(4, 43);
  desk.Click(22, 70);  // Main becomes active
  desk.system.SetCaption("Info", "", "Renamed");
  EXPECT_EQ(desk.Take(), Log{"main_focus"});
  desk.Click(24, 3);  // restored and activated: one event
  EXPECT_EQ(desk.Take(), Log{"info_focus"});

  desk.system.ShowWindow("Note");  // above Info, leaving Info's buttons in sight
  EXPECT_EQ(desk.Take(), Log{"note_focus"});
  desk.Click(4, 43);  // the minimize button of the inactive Info: active, but as an icon
  EXPECT_EQ(desk.Take(), Log{});
  desk.Click(24, 3);
  EXPECT_EQ(desk.Take(), Log{"info_focus"});

  desk.Click(4, 43);
  desk.system.ShowWindow("Info");  // showing restores it
  EXPECT_EQ(desk.Take(), Log{"info_focus"});
  desk.Key(Key::Space, true);
  desk.Letter('n');      // minimize from the control menu
  desk.Key(Key::Enter);  // Enter on the active icon restores it
  EXPECT_EQ(desk.Take(), Log{"info_focus"});
}

TEST_F(DeskTest, TheMessageBoxIsModal) {
  struct Case {
    std::vector<ui::InputEvent> closing;
  };
  using ui::MouseEvent;
  const MouseEvent ok_press{MouseEvent::Action::Press, 0, 13, 38};
  const MouseEvent ok_release{MouseEvent::Action::Release, 0, 13, 38};
  const Case cases[] = {
      {{ui::KeyEvent{Key::Enter}}},
      {{ui::KeyEvent{Key::Space}}},
      {{ui::KeyEvent{Key::Escape}}},
      {{ok_press, ok_release}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    Desk fresh;
    bool returned = false;
    fresh.actions["click_Alpha"] = [&] {
      fresh.system.MessageBox("Hi");
      returned = true;
    };
    fresh.Start();
    fresh.Take();
    // What happens while the box is open: nothing reacts.
    for (const ui::InputEvent& event : std::vector<ui::InputEvent>{
             MouseEvent{MouseEvent::Action::Press, 0, kAlphaRow, kBetaColumn},
             MouseEvent{MouseEvent::Action::Release, 0, kAlphaRow, kBetaColumn}, ok_press,
             MouseEvent{MouseEvent::Action::Release, 0, 3, 3},  // let go elsewhere
             ui::KeyEvent{Key::Character, 'b', true}, ui::KeyEvent{Key::Character, 'k'},
             ui::KeyEvent{Key::F4, false, true}, ui::KeyEvent{Key::F6}, ui::KeyEvent{Key::F10},
             ui::KeyEvent{Key::Tab}, MouseEvent{MouseEvent::Action::Press, 0, 1, 40},
             MouseEvent{MouseEvent::Action::Move, 0, 9, 40}}) {
      fresh.terminal.Push(event);
    }
    for (const ui::InputEvent& event : c.closing) fresh.terminal.Push(event);
    fresh.terminal.SetIdleHook([&](ui::HeadlessTerminal&) { ADD_FAILURE() << "still open"; });
    fresh.Click(kAlphaRow, kAlphaColumn);
    EXPECT_TRUE(returned);
    EXPECT_EQ(fresh.Take(), Log{"click_Alpha"});
    EXPECT_TRUE(fresh.system.IsLoaded("Main"));
    EXPECT_EQ(fresh.Screen().At(1, 0).glyph, 218);
    EXPECT_EQ(fresh.Screen().At(13, 38), (ui::Cell{' ', 0, 3}));  // gone
    fresh.terminal.SetIdleHook(nullptr);
  }
}

TEST_F(DeskTest, ServicesRedrawAtOnce) {
  int frames_before = 0;
  desk.actions["click_Alpha"] = [&] {
    frames_before = desk.terminal.Presents();
    desk.system.SetCaption("Main", "Left", "ON");
    EXPECT_EQ(Glyphs(desk.terminal.LastFrame(), 8, 3, 4), "ON  ");
    desk.system.SetBackColour("Main", "Left", 4);
    desk.system.SetForeColour("Main", "Left", 15);
    EXPECT_EQ(desk.terminal.LastFrame().At(8, 3), (ui::Cell{'O', 15, 4}));
    desk.system.SetCaption("Main", "", "New &title");
    EXPECT_EQ(Glyphs(desk.terminal.LastFrame(), 1, 32, 11), " New title ");
  };
  desk.Click(kAlphaRow, kAlphaColumn);
  EXPECT_EQ(desk.terminal.Presents(), frames_before + 4);
}

TEST_F(DeskTest, PrintLineRowsAndCutOff) {
  desk.system.ShowWindow("Info");  // inside: rows 5-14, columns 11-48
  desk.system.PrintLine("Info", "ab\rcd\nef\r\ngh");
  desk.system.PrintLine("Info", "");
  desk.system.PrintLine("Info", std::string(50, 'x'));
  const ui::CellScreen& s = desk.Screen();
  const char* rows[] = {"ab ", "cd ", "ef ", "gh "};
  for (int row = 5; row <= 8; ++row) EXPECT_EQ(Glyphs(s, row, 11, 3), rows[row - 5]);
  EXPECT_EQ(Glyphs(s, 9, 11, 38), std::string(38, ' '));
  EXPECT_EQ(Glyphs(s, 10, 11, 39), std::string(38, 'x') + "\xB3");  // the border stays
  EXPECT_EQ(s.At(5, 11), (ui::Cell{'a', 0, 15}));
  for (int i = 0; i < 10; ++i) desk.system.PrintLine("Info", "more");
  EXPECT_EQ(Glyphs(s, 5, 11, 2), "ab");  // no scrolling
  EXPECT_EQ(Glyphs(s, 14, 11, 4), "more");
  EXPECT_EQ(Glyphs(s, 15, 11, 4), "\xC4\xC4\xC4\xC4");  // cut off at the bottom
  desk.system.ClearWindow("Info");
  EXPECT_EQ(Glyphs(s, 5, 11, 2), "  ");
  desk.system.PrintLine("Info", "again");
  EXPECT_EQ(Glyphs(s, 5, 11, 5), "again");
}

TEST_F(DeskTest, PrintedOutputIsKeptWhenCoveredAndCutWhenShrunk) {
  desk.system.ShowWindow("Info");
  desk.system.PrintLine("Info", "kept text that is long enough");
  desk.Click(22, 70);  // Main covers Info
  EXPECT_NE(Glyphs(desk.Screen(), 5, 11, 4), "kept");
  desk.system.ShowWindow("Info");
  EXPECT_EQ(Glyphs(desk.Screen(), 5, 11, 9), "kept text");
  desk.Press(15, 49);  // shrink Info to its narrowest: an inside 10 wide
  desk.MoveTo(15, 20);
  desk.Release(15, 20);
  EXPECT_EQ(Glyphs(desk.Screen(), 5, 11, 11), "kept text \xB3");
}

TEST_F(DeskTest, InputDuringAHandlerWaitsInOrderWithEightMouseEntries) {
  desk.actions["click_Alpha"] = [&] {
    for (int i = 0; i < 6; ++i) desk.terminal.ArriveClick(kAlphaRow, kBetaColumn);
    for (int i = 0; i < 3; ++i) desk.terminal.Arrive(ui::KeyEvent{Key::Character, 'e', true});
  };
  desk.Click(kAlphaRow, kAlphaColumn);
  // Four clicks fit in eight entries; the repeated key shares one entry (the shared
  // letter moves the focus once: Echo).
  EXPECT_EQ(desk.Take(),
            (Log{"click_Alpha", "click_Beta", "click_Beta", "click_Beta", "click_Beta"}));
  desk.Key(Key::Enter);
  EXPECT_EQ(desk.Take(), Log{"click_Echo"});
}

TEST_F(DeskTest, MovesThatArriveTogetherShareOneEntry) {
  desk.actions["click_Alpha"] = [&] {
    using ui::MouseEvent;
    desk.terminal.Arrive(MouseEvent{MouseEvent::Action::Press, 0, 1, 40});
    for (int i = 1; i <= 30; ++i) {
      desk.terminal.Arrive(MouseEvent{MouseEvent::Action::Move, 0, 1 + i % 5, 40 + i % 7});
    }
    desk.terminal.Arrive(MouseEvent{MouseEvent::Action::Move, 0, 3, 43});
    desk.terminal.Arrive(MouseEvent{MouseEvent::Action::Release, 0, 3, 43});
    for (int i = 0; i < 5; ++i) desk.terminal.ArriveClick(kAlphaRow + 2, kBetaColumn + 3);
  };
  desk.Click(kAlphaRow, kAlphaColumn);
  EXPECT_EQ(desk.Screen().At(3, 3).glyph, 218);  // moved by the last move
  // Press, move and release took three entries: two clicks and a press fit after them.
  EXPECT_EQ(desk.Take(), (Log{"click_Alpha", "click_Beta", "click_Beta"}));
}

}  // namespace
}  // namespace tunelo::test
