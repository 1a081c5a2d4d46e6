#pragma once
// Drawing the desktop (its status line included), a window (border, title bar, menu bar, what was
// printed, its controls) and the icon of a minimized window.

#include <cstdint>
#include <optional>
#include <string>

#include "ui/window_stack.h"

namespace tunelo::ui {

struct Desktop {
  Colour back = Colour::Black, fore = Colour::White;
  std::uint8_t pattern = 176;
  std::optional<std::string> status_line;  // on the bottom row, as the program set it
};

// How a window shows at the moment.
struct WindowState {
  bool active = false;
  int open_menu = -1;        // the menu bar's title whose menu is open, or -1
  int pressed_control = -1;  // the control held down under the pointer, or -1
};

void DrawDesktop(CellScreen& screen, const Desktop& desktop);
void DrawWindow(CellScreen& screen, const Window& window, const WindowDescription& description,
                const WindowLayout& layout, WindowState state);
void DrawIcon(CellScreen& screen, const Window& window, const Rect& rect, bool active);

}  // namespace tunelo::ui
