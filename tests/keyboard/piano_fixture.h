#pragma once
// The piano on the real window system and a headless terminal, with the real handlers and
// the real player in virtual time. Clicks are mouse presses and releases at a control's
// screen cell, delivered as the event loop would deliver them, so the layout is tested
// with every click.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keyboard/piano.h"
#include "keyboard/saved_composition.h"
#include "music/music.h"
#include "music/player.h"
#include "tests/support/golden.h"
#include "ui/headless_terminal.h"
#include "ui/ui.h"
#include "windows/windows.h"

namespace tunelo::keyboard_test {

struct CellPosition {
  int row = 0;
  int column = 0;
};

// Where a control of a window lies on the screen: the middle cell of its rectangle.
CellPosition ControlCell(const ui::WindowDescription& window, std::string_view control);

// The first place text shows on the screen, searched row by row.
std::optional<CellPosition> FindText(const ui::CellScreen& screen, std::string_view text);

// One row of the screen as code page 437 bytes.
inline std::string RowText(const ui::CellScreen& screen, int row) {
  return test::Glyphs(screen, row, 0, ui::kScreenColumns);
}

class PianoTest : public ::testing::Test {
 protected:
  PianoTest();
  void SetUp() override;

  const ui::CellScreen& Screen() const { return system_.Screen(); }

  // A press and a release at a screen cell, or at a control of M1.
  void ClickAt(int row, int column);
  void Click(std::string_view control);
  void ClickTimes(std::string_view control, int times);
  void Key(const ui::KeyEvent& key);
  // Opens the menu Info and chooses an item by its caption.
  void ChooseFromInfo(std::string_view item);

  // Closes the next message box with Esc once it is up, keeping the screen it showed.
  void AnswerNextMessageBox();
  std::vector<ui::CellScreen> message_screens_;

  // From here on the composition is kept in the file at PATH, saved only by Flush(); the
  // status line names it `shown` (PATH when empty).
  void KeepIn(const std::string& path, std::string shown = {});

  // Lets the player run out; returns the ticks that passed.
  std::uint64_t RunPlayerOut();

  // The strings handed to PlayMusic since the last call.
  std::vector<std::string> TakeSent();
  // The handlers called since the last call, by name.
  std::vector<std::string> TakeCalls();

  music::Player player_;
  music::VirtualClock clock_{player_};
  music::ScopedToneOutput attached_{player_, clock_};
  ui::HeadlessTerminal terminal_;
  std::vector<std::string> sent_;
  std::vector<std::string> calls_;
  ui::WindowDescription m1_ = windows::M1();
  std::optional<keyboard::SavedComposition> saved_;  // outlives the window system's end
  // Built with handlers bound to piano_, which is built next; no handler runs before Start.
  ui::WindowSystem system_;
  keyboard::Piano piano_;
};

}  // namespace tunelo::keyboard_test
