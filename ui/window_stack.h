#pragma once
// The loaded windows, bottom to top: z-order, the active window, owners, minimizing,
// maximizing and restoring, and the icons' slots. Activation posts got-focus events.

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
  // By control: drawn pressed for the program (SetPressed).
  std::vector<bool> held;
  int icon_slot = -1;
  std::uint64_t activated = 0;    // when it was last activated, for walking the windows
  PrintLayer printed{};           // the inside's cells, printed output included
  std::map<int, TextView> views;  // by control, for the text views
  int print_row = 0, print_column = 0;

  // The inside filled with the background colour, the print position at 0, 0.
  void ClearPrinted();
  // The control named so, or throws IllegalFunctionCall.
  ControlDescription& Control(std::string_view name);
};

class WindowStack {
 public:
  WindowStack(const std::vector<WindowDescription>& descriptions, EventDispatch& events)
      : descriptions_(descriptions), events_(events) {}

  const WindowDescription& Describe(const Window& window) const {
    return descriptions_[static_cast<std::size_t>(window.description)];
  }
  WindowLayout Layout(const Window& window) const;
  // The frame maximized windows take (MaximizedRect).
  void SetMaximizedFrame(const Rect& frame) { maximized_ = frame; }

  // Bottom to top.
  std::vector<Window>& Windows() { return windows_; }
  const std::vector<Window>& Windows() const { return windows_; }
  bool Empty() const { return windows_.empty(); }
  Window* Find(std::string_view name);
  Window* FindSerial(int serial);
  int ActiveSerial() const { return active_; }
  Window* Active() { return FindSerial(active_); }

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

 private:
  void ActivateTopmost();
  void PostGotFocus(const Window& window);

  const std::vector<WindowDescription>& descriptions_;
  EventDispatch& events_;
  std::vector<Window> windows_;
  int active_ = 0;  // serial of the active window, 0: none
  std::uint64_t activations_ = 0;
  Rect maximized_ = kMaximizedRect;
};

}  // namespace tunelo::ui
