#pragma once
// The screen in the format of the golden files (tests/golden/): 25 rows of characters
// as UTF-8, "fore:", 25 rows of foreground colours, "back:", 25 rows of background
// colours, one hexadecimal digit a cell. The tmux tests read it to compare a captured
// pane with what the program drew.

#include <string>

#include "ui/cp437.h"
#include "ui/terminal.h"

namespace tunelo::ui {

inline std::string DumpScreen(const CellScreen& screen) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      AppendUtf8(out, Cp437ToUnicode(screen.At(row, column).glyph));
    }
    out += '\n';
  }
  for (const char* part : {"fore:", "back:"}) {
    out += part;
    out += '\n';
    for (int row = 0; row < kScreenRows; ++row) {
      for (int column = 0; column < kScreenColumns; ++column) {
        const Cell& cell = screen.At(row, column);
        out += kHex[(part[0] == 'f' ? cell.fore : cell.back) & 15];
      }
      out += '\n';
    }
  }
  return out;
}

}  // namespace tunelo::ui
