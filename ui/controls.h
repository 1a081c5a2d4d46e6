#pragma once
// The control kinds, one table row each: how a control draws itself, where it catches
// the mouse, whether it takes the focus and whether a press on it is a click.

#include "ui/canvas.h"
#include "ui/ui.h"

namespace tunelo::ui {

// How a control is shown at the moment.
struct ControlState {
  bool focused = false;  // the focus is on it and its window is active
  bool pressed = false;  // the mouse button is down on it, the pointer over it
  bool held = false;     // the program shows it pressed (SetPressed)
};

struct ControlKindBehaviour {
  // Draws the control into rect (screen cells); the canvas is clipped to what shows.
  void (*draw)(Canvas& canvas, const ControlDescription& control, const Rect& rect,
               ControlState state);
  // Whether a cell of the screen catches the mouse for the control.
  bool (*hit)(const Rect& rect, int row, int column);
  // Tab stops, access keys, default and cancel buttons, and the focus on a press.
  bool takes_focus;
  // Whether a press on it starts (or is) its click; otherwise the press is caught.
  bool clicks;
};

const ControlKindBehaviour& BehaviourOf(ControlKind kind);

// Visible and enabled, of a kind that takes the focus (a command button).
bool Pressable(const ControlDescription& control);
// Pressable, and a tab stop.
bool Focusable(const ControlDescription& control);

}  // namespace tunelo::ui
