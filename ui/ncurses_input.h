#pragma once
// The parts of the terminal back-end that need no terminal: where the 80x25 screen
// sits on a terminal of a given size, what the terminal's mouse reports and function
// keys mean, and how a glyph shows without UTF-8. Kept apart so that tests can check
// them in a table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/terminal.h"

namespace tunelo::ui {

// Terminal row = screen row + row_offset, terminal column = screen column +
// column_offset. Screen rows that fall outside the terminal are left out (on a
// 24-row terminal the top one). A terminal that is too small shows a notice instead.
struct Viewport {
  bool fits = true;
  int row_offset = 0;
  int column_offset = 0;
  friend bool operator==(const Viewport&, const Viewport&) = default;
};

Viewport ViewportFor(int terminal_rows, int terminal_columns);

// "Tunelo needs a terminal of at least 80x24; this one is 70x20"
std::string TooSmallNotice(int terminal_rows, int terminal_columns);

// An SGR mouse report's parameters and final byte: "0;10;5" and 'M' (press) or 'm'
// (release); x and y count from 1 on the terminal. Nothing for a wheel, for a report
// outside the screen or when the viewport does not fit, or for a malformed report.
std::optional<MouseEvent> DecodeSgrMouse(std::string_view parameters, char final_byte,
                                         const Viewport& viewport);

// Function key n as ncurses numbers them for xterm-like terminals: 1-12 plain, 13-24
// with Shift, 25-36 with Ctrl, 37-48 with Ctrl+Shift, 49-60 with Alt. Only F4 and F10
// mean something to the window system.
std::optional<KeyEvent> DecodeFunctionKey(int n);

// A key sent as ESC [ parameters final-byte that the terminfo entry does not name:
// "1" '~' Home, "4" '~' End, 'A' Up, 'Z' Shift+Tab and the like.
std::optional<KeyEvent> DecodeControlSequenceKey(std::string_view parameters, char final_byte);

// What a code page 437 glyph shows as outside a UTF-8 locale: the nearest ASCII
// character (box drawing as + - = |, shades as : % #).
char Cp437ToAscii(std::uint8_t glyph);

}  // namespace tunelo::ui
