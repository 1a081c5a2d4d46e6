// Viewport, mouse reports and function keys of the terminal back-end; no curses here.

#include "ui/ncurses_input.h"

#include <charconv>
#include <string>

namespace tunelo::ui {

Viewport ViewportFor(int terminal_rows, int terminal_columns) {
  if (terminal_rows < kScreenRows - 1 || terminal_columns < kScreenColumns) {
    return {.fits = false};
  }
  // On 24 rows the top screen row goes: at start it shows only desktop.
  const int row_offset = terminal_rows == kScreenRows - 1 ? -1 : (terminal_rows - kScreenRows) / 2;
  return {.fits = true,
          .row_offset = row_offset,
          .column_offset = (terminal_columns - kScreenColumns) / 2};
}

std::string TooSmallNotice(int terminal_rows, int terminal_columns) {
  return "Tunelo needs a terminal of at least " + std::to_string(kScreenColumns) + "x" +
         std::to_string(kScreenRows - 1) + "; this one is " + std::to_string(terminal_columns) +
         "x" + std::to_string(terminal_rows);
}

namespace {

// Reads "n;" or "n" at the front of text; false when no digits are there.
bool TakeNumber(std::string_view& text, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

bool TakeSemicolon(std::string_view& text) {
  if (text.empty() || text.front() != ';') return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<MouseEvent> DecodeSgrMouse(std::string_view parameters, char final_byte,
                                         const Viewport& viewport) {
  int code = 0, x = 0, y = 0;
  if (final_byte != 'M' && final_byte != 'm') return std::nullopt;
  if (!TakeNumber(parameters, code) || !TakeSemicolon(parameters) || !TakeNumber(parameters, x) ||
      !TakeSemicolon(parameters) || !TakeNumber(parameters, y) || !parameters.empty()) {
    return std::nullopt;
  }
  // Bits 2-4 are Shift, Alt and Ctrl, bit 5 motion, bits 6-7 the wheel and extra buttons.
  if (code < 0 || (code & (64 | 128)) != 0 || !viewport.fits) return std::nullopt;
  MouseEvent event;
  event.button = code & 3;
  const bool motion = (code & 32) != 0;
  if (event.button == 3) {
    if (!motion) return std::nullopt;  // a release without a button: not in SGR mode
    event.button = 0;                  // a move with no button held
  }
  event.action = motion              ? MouseEvent::Action::Move
                 : final_byte == 'm' ? MouseEvent::Action::Release
                                     : MouseEvent::Action::Press;
  event.row = y - 1 - viewport.row_offset;
  event.column = x - 1 - viewport.column_offset;
  if (!CellScreen::Contains(event.row, event.column)) return std::nullopt;
  return event;
}

std::optional<KeyEvent> DecodeFunctionKey(int n) {
  if (n < 1 || n > 60) return std::nullopt;
  const int group = (n - 1) / 12;  // 0 plain, 1 Shift, 2 Ctrl, 3 Ctrl+Shift, 4 Alt
  const int number = (n - 1) % 12 + 1;
  KeyEvent event;
  if (number == 4) {
    event.key = Key::F4;
  } else if (number == 10) {
    event.key = Key::F10;
  } else {
    return std::nullopt;
  }
  event.shift = group == 1 || group == 3;
  event.ctrl = group == 2 || group == 3;
  event.alt = group == 4;
  return event;
}

std::optional<KeyEvent> DecodeControlSequenceKey(std::string_view parameters, char final_byte) {
  // Modifiers come as a second parameter ("1;5" is Ctrl); keys with them are not ours.
  if (parameters.find(';') != std::string_view::npos) return std::nullopt;
  if (final_byte == '~') {
    if (parameters == "1" || parameters == "7") return KeyEvent{.key = Key::Home};
    if (parameters == "4" || parameters == "8") return KeyEvent{.key = Key::End};
    return std::nullopt;
  }
  if (!parameters.empty()) return std::nullopt;
  switch (final_byte) {
    case 'A':
      return KeyEvent{.key = Key::Up};
    case 'B':
      return KeyEvent{.key = Key::Down};
    case 'C':
      return KeyEvent{.key = Key::Right};
    case 'D':
      return KeyEvent{.key = Key::Left};
    case 'H':
      return KeyEvent{.key = Key::Home};
    case 'F':
      return KeyEvent{.key = Key::End};
    case 'Z':
      return KeyEvent{.key = Key::BackTab};
    default:
      return std::nullopt;
  }
}

}  // namespace tunelo::ui
