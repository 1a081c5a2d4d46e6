#pragma once
// The loaded windows, bottom to top, and the one owner of their state: z-order, the active
// window, owners, minimizing, maximizing and restoring, the icons' slots, places and sizes,
// focus, printed output, captions, colours and pressed looks. Everything else reads the
// windows; each change goes through a mutator here, which keeps its rules. Activation
// posts got-focus events.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ui/events.h"
#include "ui/layout.h"
#include "ui/text_view.h"

namespace tunelo::ui {

using PrintLayer = std::array<std::array<Cell, kScreenColumns>, kScreenRows>;

// A loaded window as data. Only its WindowStack changes it: everything else reads it.
struct Window {
  int description = 0;  // index into the descriptions
  int serial = 0;       // tells a reloaded window from its earlier life
  std::string caption;
  Colour back_colour = Colour::White, fore_colour = Colour::Black;
  Rect normal;  // place and size when neither minimized nor maximized
  Sizing sizing = Sizing::Normal;
  Sizing before_minimize = Sizing::Normal;
  bool visible = false;
  std::vector<ControlDescription> controls;
  int focus = -1;  // focused control, or -1: the window itself
  // By control, one each: drawn pressed for the program (SetPressed).
  std::vector<bool> held;
  int icon_slot = -1;
  std::uint64_t activated = 0;    // when it was last activated, for walking the windows
  PrintLayer printed{};           // the inside's cells, printed output included
  std::map<int, TextView> views;  // by control, for the text views
  int print_row = 0, print_column = 0;

  // The index of the control named so, or throws IllegalFunctionCall.
  int ControlIndex(std::string_view name) const;
};

class WindowStack {
 public:
  WindowStack(const std::vector<WindowDescription>& descriptions, EventDispatch& events)
      : descriptions_(descriptions), events_(events) {}

  const WindowDescription& Describe(const Window& window) const {
    return descriptions_[static_cast<std::size_t>(window.description)];
  }
  WindowLayout Layout(const Window& window) const;
  // The window's normal place as it shows: above the status line while one shows.
  Rect Placed(const Window& window) const { return Placed(window.normal); }
  Rect IconRect(const Window& window) const;
  // While a status line shows on the bottom row, no window frame or icon takes that row:
  // a maximized window takes rows 1 to 23 (MaximizedRect), icons line up above it, and a
  // window whose place would reach it shows higher (Placed).
  void SetStatusLine(bool shows);

  // Bottom to top.
  const std::vector<Window>& Windows() const { return windows_; }
  bool Empty() const { return windows_.empty(); }
  const Window* Find(std::string_view name) const;
  const Window* FindSerial(int serial) const;
  int ActiveSerial() const { return active_; }
  const Window* Active() const { return FindSerial(active_); }

  // A new window from its description, on top, not yet shown. Returns its serial.
  int Add(int description, int serial);
  void Show(int serial);
  // Raises the window to the top and makes it the active one; a window that becomes
  // active while it shows gets its got-focus event.
  void Activate(int serial);
  // Activates the bottom-most visible window (minimized ones too), so that repeating it
  // visits every window in turn.
  void ActivateNext();
  // Closes the window and the windows it owns; the topmost remaining one becomes active.
  void Close(int serial);
  void Minimize(int serial);
  void Maximize(int serial);
  void RestoreSize(int serial);
  void Clear();

  // The window's normal place and size, kept where the user can reach it (KeepOnScreen),
  // no smaller than its description allows, and above the status line while one shows.
  void Place(int serial, Rect normal);

  // Focus: the control (one that takes the focus), step tab stops on (negative: back,
  // wrapping around), or what a click on the control does to it (a button takes it).
  void Focus(int serial, int control);
  void MoveFocus(int serial, int step);
  void FocusOnClick(int serial, int control);

  // Printed output: the inside filled with the background colour and the print position at
  // 0, 0; a line printed (PrintLine's rules).
  void ClearPrinted(int serial);
  void PrintLine(int serial, std::string_view text);

  // A control's look (control -1: the window's own caption and colours; a new background
  // colour clears what was printed, keeping the print position). SetPressed returns
  // whether the control's pressed look changed.
  void SetCaption(int serial, int control, std::string_view text);
  void SetBackColour(int serial, int control, Colour colour);
  void SetForeColour(int serial, int control, Colour colour);
  bool SetPressed(int serial, int control, bool pressed);

  // A text view control's view, for the program and the view's own keys; nullptr for
  // another kind of control. FitViews sizes every view to its window's inside as it is now.
  TextView* View(int serial, int control);
  void FitViews();

 private:
  void ActivateTopmost();
  void PostGotFocus(const Window& window);
  Rect Placed(const Rect& normal) const;
  Window* Mutable(int serial);
  ControlDescription* MutableControl(int serial, int control);

  const std::vector<WindowDescription>& descriptions_;
  EventDispatch& events_;
  std::vector<Window> windows_;
  int active_ = 0;  // serial of the active window, 0: none
  std::uint64_t activations_ = 0;
  Rect maximized_ = kMaximizedRect;
  bool status_line_ = false;
};

}  // namespace tunelo::ui
