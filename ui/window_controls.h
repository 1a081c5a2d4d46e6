#pragma once
// A window's controls under the mouse and the keyboard: which one a cell belongs to,
// walking the tab order, access keys, default and cancel buttons.

#include <optional>

#include "ui/window_stack.h"

namespace tunelo::ui {

// The topmost visible control at a screen cell of the window's inside, or -1.
int ControlAt(const Window& window, const WindowLayout& layout, int row, int column);

// Moves the focus step tab stops on (negative: back), wrapping around.
void MoveFocus(Window& window, int step);

// The control whose access key is letter: alone with it, the control is focused and
// returned (to be clicked); when several share it, the focus moves from one to the next
// and nothing is returned.
std::optional<int> AccessKey(Window& window, char letter);

// The control that the window's accelerator for a plain key clicks, or -1 (none, or
// hidden, disabled or not clickable). A button it clicks takes the focus, as on a press.
int Accelerated(Window& window, const WindowDescription& description, char key);

// The instrument key (ClickOn::Press) that the accelerator for a plain key clicks, or -1;
// the focus stays.
int InstrumentAccelerated(const Window& window, const WindowDescription& description, char key);

// The focused control if it can be pressed, else the enabled default (Enter) or cancel
// (Esc) button, or -1.
int FocusedButton(const Window& window);
int DefaultButton(const Window& window);
int CancelButton(const Window& window);

// Queues the control's click event.
void PostClick(EventDispatch& events, const Window& window, int control);
// Queues the instrument key's release event.
void PostRelease(EventDispatch& events, const Window& window, int control);

}  // namespace tunelo::ui
