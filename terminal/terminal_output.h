#pragma once
// The painting half of the terminal back-end: the cell screen through ncurses' wide
// character calls, only the cells that changed, one doupdate() a frame. Code page 437
// glyphs go out as Unicode (as ASCII outside a UTF-8 locale), the sixteen colour
// numbers as the terminal's ANSI colours (with eight, bright foregrounds in bold, bright
// backgrounds dark, and the grey of what is pressed as light on black, its blanks
// shaded). A terminal too small for the screen shows a notice.

#include <array>

#include "terminal/terminal_viewport.h"
#include "ui/terminal.h"

namespace tunelo::ui {

class TerminalOutput final : public ScreenPlace {
 public:
  // On the ncurses screen just started, with colours.
  explicit TerminalOutput(bool utf8);

  // Draws what changed since the last frame.
  void Present(const CellScreen& screen);
  // Takes the terminal's new size and draws everything again.
  void Resize() override;
  // Where the screen sits on the terminal now.
  const Viewport& Where() const override { return viewport_; }

 private:
  short PairFor(int fore, int back);
  void DrawCell(int row, int column, const Cell& cell);
  void DrawNotice();
  void Draw();

  bool utf8_;
  bool sixteen_colours_ = true;
  bool pair_zero_is_white_on_black_ = true;
  Viewport viewport_;
  int rows_ = 0;
  int columns_ = 0;
  CellScreen shown_;  // what is on the terminal, when shown_valid_
  bool shown_valid_ = false;
  CellScreen wanted_;  // the last frame presented, when have_frame_
  bool have_frame_ = false;
  std::array<short, 256> pairs_{};  // colour pair by fore * 16 + back; 0 not made yet
  short next_pair_ = 1;
};

}  // namespace tunelo::ui
