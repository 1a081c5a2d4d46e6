/*
 * Centres the cell screen on the terminal and shifts mouse positions back by the same offsets.
 */
#include "terminal/terminal_viewport.h"

namespace tunelo::ui {

Viewport ViewportFor(int terminal_rows, int terminal_columns) {
  if (terminal_rows < kScreenRows - 1 || terminal_columns < kScreenColumns) {
    return {.fits = false};
  }
  // On 24 rows the top screen row goes: at start it shows only desktop.
  const int row_offset = terminal_rows == kScreenRows - 1 ? -1 : (terminal_rows - kScreenRows) / 2;
  // The 24-row case needs its own branch because division truncates towards zero: (24 - 25) / 2 is
  // 0, not -1. Elsewhere an odd spare line goes below or right: 30 rows give offset 2.
  return {.fits = true,
          .row_offset = row_offset,
          .column_offset = (terminal_columns - kScreenColumns) / 2};
}

std::string TooSmallNotice(int terminal_rows, int terminal_columns) {
  return "Tunelo needs a terminal of at least " + std::to_string(kScreenColumns) + "x" +
         std::to_string(kScreenRows - 1) + "; this one is " + std::to_string(terminal_columns) +
         "x" + std::to_string(terminal_rows);
}

std::optional<MouseEvent> MouseOnScreen(MouseEvent event, const Viewport& viewport) {
  if (!viewport.fits) return std::nullopt;
  event.row -= viewport.row_offset;
  event.column -= viewport.column_offset;
  // Tested after the shift, so the margins around a centred screen yield nothing.
  if (!CellScreen::Contains(event.row, event.column)) return std::nullopt;
  return event;
}

}  // namespace tunelo::ui
