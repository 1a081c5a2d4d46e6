// The keys window: opened with F1 or F2 from every window, printed on each focus with
// every key of the list, the letter-key picture and the sound, closed as the information
// windows close, above the screen's bottom row.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/keyboard/piano_fixture.h"
#include "windows/keys.h"

namespace tunelo::keyboard_test {
namespace {

constexpr ui::KeyEvent kF1{ui::Key::F1};
constexpr ui::KeyEvent kF2{ui::Key::F2};
constexpr ui::KeyEvent kCtrlF4{ui::Key::F4, 0, false, true, false};
constexpr std::string_view kSound = "sound card, speaker model cone (--output, --speaker)";

class KeysWindowTest : public PianoTest {
 protected:
  void SetUp() override {
    PianoTest::SetUp();
    piano_.SetSoundText(std::string(kSound));
    start_ = Screen();
    TakeCalls();
  }
  int Focused() {
    const std::vector<std::string> calls = TakeCalls();
    return static_cast<int>(std::ranges::count(calls, "M4_GotFocus"));
  }
  ui::CellScreen start_;
};

TEST_F(KeysWindowTest, ListsEveryKeyThePictureAndTheSound) {
  Key(kF1);
  ASSERT_TRUE(system_.IsLoaded("M4"));
  EXPECT_TRUE(test::MatchesGolden(Screen(), "piano_keys_window"));
  std::string shown;
  for (int row = 0; row < ui::kScreenRows; ++row) shown += RowText(Screen(), row) + '\n';
  for (const windows::KeyRow& row : windows::KeyRows()) {
    EXPECT_NE(shown.find(std::string(row.keys) + ' '), std::string::npos) << row.keys;
    EXPECT_NE(shown.find(row.does), std::string::npos) << row.does;
  }
  // The picture's rows as --help and the README show them, one under the other.
  const std::optional<CellPosition> top = FindText(Screen(), "  q   w   e   r   t   y");
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(RowText(Screen(), top->row + 1).substr(static_cast<std::size_t>(top->column), 14),
            "  C3  D3  E3  ");
  EXPECT_TRUE(FindText(Screen(), "Sound: " + std::string(kSound)).has_value());
  // The status line's row stays free.
  EXPECT_EQ(RowText(Screen(), ui::kScreenRows - 1), RowText(start_, ui::kScreenRows - 1));
  for (int column = 0; column < ui::kScreenColumns; ++column) {
    EXPECT_EQ(Screen().At(ui::kScreenRows - 1, column), start_.At(ui::kScreenRows - 1, column));
  }
}

TEST_F(KeysWindowTest, F1AndF2OpenItFromEveryWindowOnceAndLeaveThePianoAlone) {
  Click("Staccato");
  Click("Recordbutton");
  Click("Command4");
  for (const ui::KeyEvent& key : {kF1, kF2}) {
    for (const char* from : {"", "Instructions", "About"}) {
      SCOPED_TRACE(std::string(key == kF1 ? "F1 from " : "F2 from ") + from);
      const ui::CellScreen before = Screen();
      if (*from != '\0') ChooseFromInfo(from);
      TakeCalls();
      Key(key);
      EXPECT_TRUE(system_.IsLoaded("M4"));
      EXPECT_EQ(Focused(), 1);
      const ui::CellScreen opened = Screen();
      Key(key);  // again, in the keys window: it stays as it is
      EXPECT_EQ(Focused(), 0);
      EXPECT_EQ(Screen(), opened);
      Key(kCtrlF4);
      EXPECT_FALSE(system_.IsLoaded("M4"));
      while (system_.IsLoaded("M2") || system_.IsLoaded("M3")) Key(kCtrlF4);
      EXPECT_EQ(Screen(), before);
    }
  }
  EXPECT_EQ(piano_.LengthMode(), 3);
  EXPECT_EQ(piano_.Recording(), 1);
  EXPECT_EQ(piano_.OctaveShift(), 0);
}

TEST_F(KeysWindowTest, ClosesByCtrlF4AndByItsControlMenuAndF6LeadsBackToThePiano) {
  Key(kF2);
  const ui::CellScreen opened = Screen();
  Key(kCtrlF4);
  EXPECT_FALSE(system_.IsLoaded("M4"));
  EXPECT_EQ(Screen(), start_);

  Key(kF1);
  EXPECT_EQ(Screen(), opened);
  TakeCalls();
  Key(ui::KeyEvent{ui::Key::F6});
  EXPECT_TRUE(system_.IsLoaded("M4"));
  // The piano in front hides the keys window whole: no corner of it is left beside it.
  EXPECT_EQ(Screen(), start_);
  Key(ui::KeyEvent{ui::Key::Character, 'z'});  // the piano is active: its keys play
  EXPECT_EQ(TakeSent(), (std::vector<std::string>{"L4", "o2c"}));
  Key(ui::KeyEvent{ui::Key::F6});  // back to the keys window, printed anew
  EXPECT_EQ(Focused(), 1);
  ClickAt(1, 2);  // the control-menu box
  const std::optional<CellPosition> close = FindText(Screen(), "Close");
  ASSERT_TRUE(close.has_value());
  ClickAt(close->row, close->column);
  EXPECT_FALSE(system_.IsLoaded("M4"));
  EXPECT_TRUE(system_.IsLoaded("M1"));
}

// A reference card: while the keys window is active, the letter keys play the piano and are
// recorded (pressed and, in touch mode, let go), and the other keys stay the window's.
TEST_F(KeysWindowTest, TheLetterKeysPlayAndRecordWhileItIsActive) {
  Click("Recordbutton");
  Key(kF1);
  const ui::CellScreen opened = Screen();
  TakeSent();
  TakeCalls();
  for (char key : {'z', 'Q', '/'}) Key(ui::KeyEvent{ui::Key::Character, key});
  EXPECT_EQ(TakeSent(), (std::vector<std::string>{"L4", "o2c", "L4", "o3c", "L4", "o3e"}));
  EXPECT_EQ(piano_.Composition(), "L4o2cL4o3cL4o3e");
  // Keys that are not the piano's letters: Page Up (the piano's octave key), Space, Tab,
  // Backspace and Alt+R (Record's access key) do nothing here.
  for (const ui::KeyEvent& key :
       {ui::KeyEvent{ui::Key::PageUp}, ui::KeyEvent{ui::Key::Space}, ui::KeyEvent{ui::Key::Tab},
        ui::KeyEvent{ui::Key::Backspace}, ui::KeyEvent{ui::Key::Character, 'r', true}}) {
    Key(key);
  }
  EXPECT_EQ(TakeSent(), std::vector<std::string>{});
  EXPECT_EQ(piano_.OctaveShift(), 0);
  EXPECT_EQ(piano_.Composition(), "L4o2cL4o3cL4o3e");
  EXPECT_EQ(Focused(), 0) << "the keys window stayed active";
  EXPECT_TRUE(FindText(Screen(), "The letter keys play these notes").has_value());
  EXPECT_EQ(Screen(), opened);

  // Touch mode (F5 on the piano): a letter's release in the keys window lets its note go.
  Key(ui::KeyEvent{ui::Key::F6});
  Key(ui::KeyEvent{ui::Key::F5});
  Key(ui::KeyEvent{ui::Key::F6});
  TakeCalls();
  ui::KeyEvent release{ui::Key::Character, 'z'};
  release.action = ui::KeyAction::Release;
  Key(ui::KeyEvent{ui::Key::Character, 'z'});
  Key(release);
  const std::vector<std::string> calls = TakeCalls();
  EXPECT_EQ(std::ranges::count(calls, "Command1_Click"), 1);
  EXPECT_EQ(std::ranges::count(calls, "Command1_Release"), 1);
}

}  // namespace
}  // namespace tunelo::keyboard_test
