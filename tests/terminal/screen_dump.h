#pragma once
// The screen as the tmux tests read it: 25 rows of characters (UTF-8), then 25 rows
// of colours, two hex digits (foreground, background) a cell.

#include <string>

#include "ui/ncurses_input.h"
#include "ui/terminal.h"

namespace tunelo::ui {

inline void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

inline std::string DumpScreen(const CellScreen& screen) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      AppendUtf8(out, Cp437ToUnicode(screen.At(row, column).glyph));
    }
    out += '\n';
  }
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      out += kHex[screen.At(row, column).fore & 15];
      out += kHex[screen.At(row, column).back & 15];
    }
    out += '\n';
  }
  return out;
}

}  // namespace tunelo::ui
