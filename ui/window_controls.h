#pragma once
// A window's controls under the mouse and the keyboard: which one a cell belongs to,
// walking the tab order, access keys, default and cancel buttons.

#include "ui/window_stack.h"

namespace tunelo::ui {

// The topmost visible control at a screen cell of the window's inside, or -1.
int ControlAt(const Window& window, const WindowLayout& layout, int row, int column);

// The tab stop step stops on from the focus (negative: back), wrapping around; the focus
// as it is when the window has no tab stop.
int NextFocus(const Window& window, int step);

// What an access key does: the control that takes the focus (-1: none has the letter), and
// whether it is clicked, which it is when it is alone with its letter; when several share
// it, the focus moves from one to the next.
struct AccessKeyHit {
  int focus = -1;
  bool click = false;
};
AccessKeyHit AccessKey(const Window& window, char letter);

// The control that the window's accelerator for a plain key clicks, or -1 (none, or
// hidden, disabled or not clickable).
int Accelerated(const Window& window, const WindowDescription& description, char key);

// The control that clicks on press (ClickOn::Press) that the accelerator for a plain key
// clicks, or -1; the focus stays.
int PressAccelerated(const Window& window, const WindowDescription& description, char key);

// The focused control if it can be pressed, else the enabled default (Enter) or cancel
// (Esc) button, or -1.
int FocusedButton(const Window& window);
int DefaultButton(const Window& window);
int CancelButton(const Window& window);

// Queues the control's click event.
void PostClick(EventDispatch& events, const Window& window, int control);
// Queues the release event of a control that clicks on press.
void PostRelease(EventDispatch& events, const Window& window, int control);

}  // namespace tunelo::ui
