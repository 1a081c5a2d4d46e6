// The piano's screens against their goldens, the information windows' focus and
// printing, and the ways the program ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/keyboard/piano_fixture.h"

namespace tunelo::keyboard_test {
namespace {

using Strings = std::vector<std::string>;

// Matches whole names only, so a longer handler name that merely contains the wanted one does not
// count. The int result compares with plain literals without a signed and unsigned mix.
int Count(const Strings& calls, std::string_view name) {
  return static_cast<int>(std::ranges::count(calls, std::string(name)));
}

TEST_F(PianoTest, ScreenAtStart) {
  EXPECT_TRUE(test::MatchesGolden(Screen(), "piano_start"));
}

TEST_F(PianoTest, ScreenWhileRecording) {
  Click("Recordbutton");
  EXPECT_TRUE(test::MatchesGolden(Screen(), "piano_recording"));
}

// The status line on the bottom row as the state changes.
TEST_F(PianoTest, StatusLineScreens) {
  Click("Legato");
  EXPECT_TRUE(test::MatchesGolden(Screen(), "piano_status_legato"));
  Click("Normal");
  Click("Ftempo");
  EXPECT_TRUE(test::MatchesGolden(Screen(), "piano_status_faster"));
  Key(ui::KeyEvent{ui::Key::PageUp});
  EXPECT_TRUE(test::MatchesGolden(Screen(), "piano_status_octave_up"));
  Key(ui::KeyEvent{ui::Key::F5});
  EXPECT_TRUE(test::MatchesGolden(Screen(), "piano_status_touch"));
}

TEST_F(PianoTest, StatusLineFollowsThePlayersTempoAfterAPlayback) {
  // Two tempos show while they differ: 200 is what the next playback will use, 120 what a clicked
  // key sounds at until then.
  EXPECT_NE(RowText(Screen(), 24).find("T200 keys 120"), std::string::npos);
  Click("Playbutton");
  EXPECT_EQ(piano_.KeysTempo(), 200);
  // The bars on both sides pin the whole field: with "keys" still in it, a blank and not a bar
  // would follow T200.
  EXPECT_NE(RowText(Screen(), 24).find("\xb3T200\xb3"), std::string::npos) << RowText(Screen(), 24);
  Click("Sltempo");
  // The button changes the playback's tempo alone, so the two differ again and both are shown: 200
  // - 25 = 175 beside the keys' 200.
  EXPECT_NE(RowText(Screen(), 24).find("T175 keys 200"), std::string::npos);
}

TEST_F(PianoTest, ScreensOfTheTempoLimits) {
  AnswerNextMessageBox();
  // From 200, five clicks reach 75 and the sixth shows the box. From 75, seven clicks reach 250
  // and the eighth shows the other one, which makes two screens.
  ClickTimes("Sltempo", 6);
  ClickTimes("Ftempo", 8);
  ASSERT_EQ(message_screens_.size(), 2u);
  EXPECT_TRUE(test::MatchesGolden(message_screens_[0], "piano_too_slow"));
  EXPECT_TRUE(test::MatchesGolden(message_screens_[1], "piano_too_fast"));
}

TEST_F(PianoTest, ScreensOfTheInformationWindows) {
  ChooseFromInfo("About");
  EXPECT_TRUE(test::MatchesGolden(Screen(), "piano_about"));
  Key(ui::KeyEvent{ui::Key::F4, 0, false, true, false});  // Ctrl+F4 closes it
  EXPECT_TRUE(test::MatchesGolden(Screen(), "piano_start"));
  ChooseFromInfo("Instructions");
  EXPECT_TRUE(test::MatchesGolden(Screen(), "piano_instructions"));
  // The Instructions window covers the piano's menu bar: its title bar brings it forward.
  ClickAt(1, 40);
  ChooseFromInfo("About");
  EXPECT_TRUE(test::MatchesGolden(Screen(), "piano_about_over_instructions"));
}

// The Instructions window opens above the status line, which stays whole below it when the
// window is maximized (rows 1 to 23) and when it is dragged down.
TEST_F(PianoTest, TheInstructionsWindowLeavesTheStatusLineVisible) {
  const std::string status = RowText(Screen(), 24);
  ASSERT_NE(status.find("Normal"), std::string::npos);
  ChooseFromInfo("Instructions");
  EXPECT_EQ(RowText(Screen(), 24), status);
  EXPECT_EQ(RowText(Screen(), 2).substr(0, 1), "\xda") << "its top-left corner on row 2";
  using Action = ui::MouseEvent::Action;
  ASSERT_TRUE(system_.Deliver(ui::MouseEvent{Action::Press, 0, 2, 40}));
  ASSERT_TRUE(system_.Deliver(ui::MouseEvent{Action::Move, 0, 6, 40}));
  ASSERT_TRUE(system_.Deliver(ui::MouseEvent{Action::Release, 0, 6, 40}));
  EXPECT_EQ(RowText(Screen(), 2).substr(0, 1), "\xda") << "dragged down, it stays";
  EXPECT_EQ(RowText(Screen(), 24), status);
  ClickAt(2, 77);  // its maximize button
  EXPECT_TRUE(test::MatchesGolden(Screen(), "piano_instructions_maximized"));
  EXPECT_EQ(RowText(Screen(), 24), status);
}

TEST_F(PianoTest, InstructionsArePrintedOncePerFocusInTheSamePlace) {
  TakeCalls();
  ChooseFromInfo("Instructions");
  EXPECT_EQ(Count(TakeCalls(), "M2_GotFocus"), 1);
  const ui::CellScreen first = Screen();
  // Line 1 on the inside's first row, line 16 on its sixteenth.
  EXPECT_EQ(RowText(first, 3).substr(1, 10), "Tunelo 1.0");
  EXPECT_EQ(RowText(first, 18).substr(1, 66), std::string(windows::M2Text()[15]));

  for (int round = 0; round < 3; ++round) {
    ClickAt(1, 40);  // M1's top border: M1 comes forward
    EXPECT_EQ(Count(TakeCalls(), "M2_GotFocus"), 0);
    ClickAt(12, 79);  // M2's right border, beside M1: M2 comes forward
    EXPECT_EQ(Count(TakeCalls(), "M2_GotFocus"), 1) << "round " << round;
    EXPECT_EQ(Screen(), first) << "round " << round;
  }
  ClickAt(1, 40);  // M1 forward, to reach its menu bar
  ChooseFromInfo("Instructions");
  EXPECT_EQ(Count(TakeCalls(), "M2_GotFocus"), 1) << "the same window, printed once more";
  EXPECT_EQ(Screen(), first);
}

TEST_F(PianoTest, AboutReopensAtItsStoredGeometry) {
  ChooseFromInfo("Instructions");
  ClickAt(1, 40);  // M1 forward, to reach its menu bar
  ChooseFromInfo("About");
  const ui::CellScreen opened = Screen();
  ASSERT_TRUE(system_.IsLoaded("M3"));
  // Drag the title bar two rows down and five columns right.
  using Action = ui::MouseEvent::Action;
  ASSERT_TRUE(system_.Deliver(ui::MouseEvent{Action::Press, 0, 3, 30}));
  ASSERT_TRUE(system_.Deliver(ui::MouseEvent{Action::Move, 0, 5, 35}));
  ASSERT_TRUE(system_.Deliver(ui::MouseEvent{Action::Release, 0, 5, 35}));
  EXPECT_NE(Screen(), opened) << "the window moved";
  Key(ui::KeyEvent{ui::Key::F4, 0, false, true, false});  // Ctrl+F4: Close
  EXPECT_FALSE(system_.IsLoaded("M3"));
  EXPECT_TRUE(system_.IsLoaded("M2"));
  ChooseFromInfo("About");
  EXPECT_EQ(Screen(), opened) << "opened afresh from its description";
}

TEST_F(PianoTest, InformationWindowsLeaveThePianoAlone) {
  Click("Staccato");
  Click("Recordbutton");
  Click("Command4");
  ChooseFromInfo("Instructions");
  ClickAt(1, 40);  // M1 forward, to reach its menu bar
  ChooseFromInfo("About");
  Key(ui::KeyEvent{ui::Key::F4, 0, false, true, false});  // Ctrl+F4 closes M3
  ClickAt(12, 79);  // M2's right border, beside M1: M2 comes forward
  Key(ui::KeyEvent{ui::Key::F4, 0, false, true, false});
  EXPECT_FALSE(system_.IsLoaded("M2"));
  EXPECT_FALSE(system_.IsLoaded("M3"));
  EXPECT_EQ(piano_.LengthMode(), 3);
  EXPECT_EQ(piano_.Recording(), 1);
  EXPECT_EQ(piano_.Composition(), "L8o2f");
  EXPECT_EQ(piano_.Tempo(), 200);
}

TEST_F(PianoTest, ExitbuttonEndsTheProgram) {
  bool stopped = false;
  // The callback refers to a local variable, so it has to run before the test body returns. The
  // release below is what runs it.
  system_.AtEnd([&] { stopped = true; });
  const CellPosition exit = ControlCell(m1_, "Exitbutton");
  using Action = ui::MouseEvent::Action;
  ASSERT_TRUE(system_.Deliver(ui::MouseEvent{Action::Press, 0, exit.row, exit.column}));
  // The press alone leaves the program running; the click completes on the release, and that is
  // the event whose delivery reports the end.
  EXPECT_FALSE(system_.Deliver(ui::MouseEvent{Action::Release, 0, exit.row, exit.column}));
  EXPECT_EQ(system_.ExitStatus(), 0);
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(system_.IsLoaded("M1"));
}

TEST_F(PianoTest, ClosingThePianoClosesItsInformationWindowsAndEnds) {
  ChooseFromInfo("Instructions");
  // Brings M1 to the front, so that Alt+F4 closes the piano and not the Instructions window opened
  // just before.
  ClickAt(1, 40);
  // The third field of the event is Alt; the Ctrl+F4 events in the other tests set the fourth
  // instead.
  EXPECT_FALSE(system_.Deliver(ui::KeyEvent{ui::Key::F4, 0, true, false, false}));  // Alt+F4
  EXPECT_EQ(system_.ExitStatus(), 0);
  EXPECT_FALSE(system_.IsLoaded("M2"));
}

}  // namespace
}  // namespace tunelo::keyboard_test
