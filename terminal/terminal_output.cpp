#include "terminal/terminal_output.h"

#include <curses.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "terminal/terminal_glyphs.h"
#include "ui/cp437.h"

namespace tunelo::ui {
namespace {

// Colour numbers to ANSI colour numbers: 1 is blue here but red in ANSI.
constexpr std::array<short, 8> kAnsiOfColour = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                                COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                                COLOR_YELLOW, COLOR_WHITE};

short Ansi(int colour) {
  return static_cast<short>(kAnsiOfColour[static_cast<std::size_t>(colour & 7)] + (colour & 8));
}

constexpr int kGrey = 8;
// Pressed captions, black on grey, are drawn where the terminal has 256 colours in the
// fixed colours #000000 on #808080 (5.3:1): a theme's own black and bright black can be
// as close as 1.7:1 (#2e3436 on #555753), unreadable.
constexpr short kFixedBlack = 16;
constexpr short kFixedGrey = 244;
constexpr std::uint8_t kLightShade = 0xB0;  // code page 437 light shade

// The notice in lines no wider than the terminal, word by word.
std::vector<std::string> WrapWords(const std::string& text, int width) {
  std::vector<std::string> lines(1);
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    if (!lines.back().empty() && static_cast<int>(lines.back().size() + 1 + word.size()) > width) {
      lines.emplace_back();
    }
    if (!lines.back().empty()) lines.back() += ' ';
    lines.back() += word;
  }
  return lines;
}

// Eight colours: bright foregrounds in bold, bright backgrounds dark. Grey, the
// background of what is held pressed, would then be black: instead a pressed cell is
// light on black, its blanks in a light shade, so that a pressed key looks pressed with
// its caption kept, on a white key and on a black one alike.
void EightColours(int& fore, int& back, std::uint8_t& glyph, attr_t& attributes) {
  if (back == kGrey) {
    const bool blank = glyph == ' ' || glyph == 0 || glyph == 255 || fore == back;
    glyph = blank ? kLightShade : glyph;
    fore = blank ? 7 : (fore & 8) | 7;
    back = 0;
  }
  if ((fore & 8) != 0) attributes |= A_BOLD;
  if ((fore & 7) == (back & 7) && (fore & 8) == 0) {
    glyph = ' ';  // invisible anyway; saves a colour pair
    fore = back == 7 ? 0 : 7;
  }
}

}  // namespace

TerminalOutput::TerminalOutput(bool utf8) : utf8_(utf8) {
  sixteen_colours_ = COLORS >= 16;
  // Where there are pairs enough for every combination, blank cells outside the screen
  // keep the terminal's own colours (which also lets ncurses clear with one escape
  // sequence instead of writing blanks). Elsewhere pair 0 stays white on black and
  // serves that combination, so that 63 pairs do for eight colours.
  const int pairs_needed = sixteen_colours_ ? 256 : 64;
  pair_zero_is_white_on_black_ = COLOR_PAIRS <= pairs_needed || use_default_colors() != OK;
  getmaxyx(stdscr, rows_, columns_);
  viewport_ = ViewportFor(rows_, columns_);
  // The first Present() clears the terminal and draws the whole frame.
}

short TerminalOutput::PairFor(int fore, int back) {
  if (!sixteen_colours_) {
    fore &= 7;
    back &= 7;
  }
  if (fore == 7 && back == 0 && pair_zero_is_white_on_black_) return 0;
  const auto index = static_cast<std::size_t>(fore * 16 + back);
  if (pairs_[index] != 0) return pairs_[index];
  if (next_pair_ >= COLOR_PAIRS) return 0;  // no room: the terminal's default colours
  short fore_drawn = Ansi(fore), back_drawn = Ansi(back);
  if (COLORS >= 256 && back == kGrey) {
    back_drawn = kFixedGrey;
    if (fore == 0) fore_drawn = kFixedBlack;
  }
  init_pair(next_pair_, fore_drawn, back_drawn);
  pairs_[index] = next_pair_;
  return next_pair_++;
}

void TerminalOutput::DrawCell(int row, int column, const Cell& cell) {
  const int y = row + viewport_.row_offset;
  const int x = column + viewport_.column_offset;
  if (y < 0 || y >= rows_ || x < 0 || x >= columns_) return;
  attr_t attributes = A_NORMAL;
  int fore = cell.fore & 15;
  int back = cell.back & 15;
  std::uint8_t glyph = cell.glyph;
  if (!sixteen_colours_) EightColours(fore, back, glyph, attributes);
  const wchar_t text[2] = {
      utf8_ ? static_cast<wchar_t>(Cp437ToUnicode(glyph))
            : static_cast<wchar_t>(static_cast<unsigned char>(Cp437ToAscii(glyph))),
      0};
  cchar_t out;
  setcchar(&out, text, attributes, PairFor(fore, back), nullptr);
  // At the bottom-right cell the cursor cannot move on: ERR, but the cell is set.
  mvwadd_wch(stdscr, y, x, &out);
}

void TerminalOutput::DrawNotice() {
  erase();
  const std::vector<std::string> lines = WrapWords(TooSmallNotice(rows_, columns_), columns_);
  const int top = std::max(0, (rows_ - static_cast<int>(lines.size())) / 2);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int width = static_cast<int>(lines[i].size());
    mvwaddnstr(stdscr, top + static_cast<int>(i), std::max(0, (columns_ - width) / 2),
               lines[i].c_str(), columns_);
  }
}

void TerminalOutput::Draw() {
  if (!viewport_.fits) {
    if (shown_valid_) return;  // the notice is up
    DrawNotice();
    shown_valid_ = true;
  } else if (have_frame_) {
    for (int row = 0; row < kScreenRows; ++row) {
      for (int column = 0; column < kScreenColumns; ++column) {
        const Cell& cell = wanted_.At(row, column);
        if (shown_valid_ && shown_.At(row, column) == cell) continue;
        DrawCell(row, column, cell);
      }
    }
    shown_ = wanted_;
    shown_valid_ = true;
  }
  wnoutrefresh(stdscr);
  doupdate();
}

void TerminalOutput::Present(const CellScreen& screen) {
  wanted_ = screen;
  have_frame_ = true;
  Draw();
}

void TerminalOutput::Resize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resize_term(size.ws_row, size.ws_col);
  }
  getmaxyx(stdscr, rows_, columns_);
  viewport_ = ViewportFor(rows_, columns_);
  erase();
  clearok(curscr, TRUE);
  shown_valid_ = false;
  Draw();
}

}  // namespace tunelo::ui
