// The loaded windows and their order.

#include "ui/window_stack.h"

#include <algorithm>

#include "ui/controls.h"
#include "ui/window_controls.h"

namespace tunelo::ui {

namespace {

// Keeps the loaded windows in one vector whose order is the z-order, the last on top. Mutators
// take a serial and look the window up afresh, because activating or closing a window moves the
// others in the vector; a serial that is no longer there leaves everything as it was. Activate is
// the centre: showing, closing, restoring and cycling lead to it, and it sets the order, the
// active serial and the got-focus event. Frames are not stored but worked out from the normal
// place, the sizing and the status line when asked for.
void FillPrinted(Window& window) {
  for (auto& row : window.printed) {
    row.fill(Cell{' ', Number(window.fore_colour), Number(window.back_colour)});
  }
}

}  // namespace

int Window::ControlIndex(std::string_view name) const {
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if (controls[i].name == name) return static_cast<int>(i);
  }
  throw IllegalFunctionCall();
}

WindowLayout WindowStack::Layout(const Window& window) const {
  return LayoutWindow(Describe(window),
                      FrameFor(Placed(window), window.sizing, window.before_minimize, maximized_));
}

// Adjusts only the rectangle returned. The stored place stays, so a window pushed up by the status
// line drops back when the line goes, unless Place has stored a new one meanwhile.
Rect WindowStack::Placed(const Rect& normal) const {
  // Without a status line a window may reach below the screen, as it may beside it.
  return status_line_ ? KeepAbove(normal, WindowArea(true).Bottom()) : normal;
}

Rect WindowStack::IconRect(const Window& window) const {
  return ui::IconRect(window.icon_slot, WindowArea(status_line_).Bottom());
}

// The maximized rectangle is cached, so it must change together with the flag; Layout, IconRect
// and Placed then give the new positions without a window being touched.
void WindowStack::SetStatusLine(bool shows) {
  status_line_ = shows;
  maximized_ = MaximizedRect(shows);
}

const Window* WindowStack::Find(std::string_view name) const {
  for (const Window& window : windows_) {
    if (Describe(window).name == name) return &window;
  }
  return nullptr;
}

const Window* WindowStack::FindSerial(int serial) const {
  for (const Window& window : windows_) {
    if (window.serial == serial) return &window;
  }
  return nullptr;
}

// The pointer is good only until the vector changes: after Activate it may point at a different
// window, and after Add or Close it may dangle. Look the window up again after those calls.
Window* WindowStack::Mutable(int serial) {
  for (Window& window : windows_) {
    if (window.serial == serial) return &window;
  }
  return nullptr;
}

// The range check comes before the cast, so -1, which stands for the window itself, yields nullptr
// here and callers must handle it on their own.
ControlDescription* WindowStack::MutableControl(int serial, int control) {
  Window* window = Mutable(serial);
  if (!window || control < 0 || control >= static_cast<int>(window->controls.size())) {
    return nullptr;
  }
  return &window->controls[static_cast<std::size_t>(control)];
}

// The window gets its own copy of the caption, colours and controls, so later changes leave the
// description alone and a reload starts from it again. The active window does not change here.
int WindowStack::Add(int description, int serial) {
  const WindowDescription& d = descriptions_[static_cast<std::size_t>(description)];
  Window window;
  window.description = description;
  window.serial = serial;
  window.caption = d.caption;
  window.back_colour = d.back_colour;
  window.fore_colour = d.fore_colour;
  window.normal = {d.top, d.left, d.height, d.width};
  window.controls = d.controls;
  window.held.assign(window.controls.size(), false);
  // Without a focusable control the focus stays -1, the window itself.
  auto first = std::find_if(window.controls.begin(), window.controls.end(), Focusable);
  if (first != window.controls.end()) {
    window.focus = static_cast<int>(first - window.controls.begin());
  }
  // Each view starts at the size its control describes; FitViews later brings it to the window's
  // real inside.
  for (std::size_t i = 0; i < window.controls.size(); ++i) {
    const ControlDescription& c = window.controls[i];
    if (c.kind == ControlKind::TextView) {
      window.views.emplace(static_cast<int>(i), TextView(c.height, c.width));
    }
  }
  // Must follow the colours above, since the blank cells take them from the window.
  FillPrinted(window);
  windows_.push_back(std::move(window));
  return serial;
}

void WindowStack::Show(int serial) {
  Window* window = Mutable(serial);
  if (!window) return;
  // Set before activating, because Activate posts got-focus only for a window that is visible.
  window->visible = true;
  if (window->sizing == Sizing::Minimized) {
    RestoreSize(serial);
  } else {
    Activate(serial);
  }
}

void WindowStack::PostGotFocus(const Window& window) {
  events_.Post(window.serial, Describe(window).name, Event::GotFocus);
}

// Moves the window to the end, then lifts the windows kept above it. With A, B, C from the bottom
// and B kept above its owner A, activating A gives B, C, A and then C, A, B: A is active though B
// is drawn over it.
void WindowStack::Activate(int serial) {
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const Window& w) { return w.serial == serial; });
  if (it == windows_.end()) return;
  std::rotate(it, it + 1, windows_.end());
  windows_.back().activated = ++activations_;
  // Refers into the descriptions, not into the vector of windows, so it stays valid while the
  // partition moves windows about.
  const std::string& name = Describe(windows_.back()).name;
  std::stable_partition(windows_.begin(), windows_.end(), [&](const Window& w) {
    const WindowDescription& d = Describe(w);
    return !(d.above_owner && d.owner == name);
  });
  // The order and the activation count are already updated, but a window that was active before
  // gets no second got-focus event.
  if (active_ == serial) return;
  active_ = serial;
  const Window& window = *FindSerial(serial);
  // A hidden or minimized window becomes active silently; RestoreSize and Maximize see to the
  // event once it has its size back.
  if (window.visible && window.sizing != Sizing::Minimized) PostGotFocus(window);
}

void WindowStack::ActivateNext() {
  // The one activated longest ago: the bottom-most, but for windows kept above their owner.
  const Window* next = nullptr;
  // With A, B and C activated as 1, 2 and 3 and C active, A is chosen and becomes 4, then B
  // becomes 5, then C comes round again. If no other window is visible, nothing happens.
  for (const Window& window : windows_) {
    if (window.visible && window.serial != active_ &&
        (!next || window.activated < next->activated)) {
      next = &window;
    }
  }
  if (next) Activate(next->serial);
}

void WindowStack::ActivateTopmost() {
  // The first pass passes over minimized windows; the second accepts them, so an icon becomes
  // active only when no open window is left.
  for (int pass = 0; pass < 2; ++pass) {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
      if (it->visible && (pass == 1 || it->sizing != Sizing::Minimized)) {
        Activate(it->serial);
        // Must leave at once: Activate has reordered the vector under the iterator.
        return;
      }
    }
  }
}

void WindowStack::Close(int serial) {
  Window* window = Mutable(serial);
  if (!window) return;
  const std::string name = Describe(*window).name;
  // Searches from the start each time, since the recursive call erases from the vector. Closing an
  // active owned window may briefly activate this one; its got-focus event then finds no window in
  // RunPending and is skipped.
  for (;;) {
    auto owned = std::find_if(windows_.begin(), windows_.end(),
                              [&](const Window& w) { return Describe(w).owner == name; });
    if (owned == windows_.end()) break;
    Close(owned->serial);
  }
  std::erase_if(windows_, [&](const Window& w) { return w.serial == serial; });
  if (active_ == serial) {
    // Cleared first, so that no window counts as active if none of the remaining ones is visible.
    active_ = 0;
    ActivateTopmost();
  }
}

void WindowStack::Minimize(int serial) {
  Window* window = Mutable(serial);
  // Minimizing twice must stop here, or before_minimize would become Minimized and RestoreSize
  // could not bring the window back.
  if (!window || window->sizing == Sizing::Minimized) return;
  int slot = 0;
  // Takes the lowest free slot: with slots 0 and 2 in use the icon goes to 1. Other icons keep
  // their slots when one is restored.
  while (std::any_of(windows_.begin(), windows_.end(), [&](const Window& w) {
    return w.sizing == Sizing::Minimized && w.icon_slot == slot;
  })) {
    ++slot;
  }
  window->before_minimize = window->sizing;
  window->sizing = Sizing::Minimized;
  window->icon_slot = slot;
}

void WindowStack::Maximize(int serial) {
  Window* window = Mutable(serial);
  if (!window || window->sizing == Sizing::Maximized) return;
  const bool was_minimized = window->sizing == Sizing::Minimized;
  window->sizing = Sizing::Maximized;
  window->icon_slot = -1;
  if (was_minimized) {
    // Read before Activate, which makes it true. An already active window gets no event from
    // Activate, so it is posted here; otherwise the event would be missing or doubled.
    const bool was_active = active_ == serial;
    Activate(serial);
    if (was_active) PostGotFocus(*FindSerial(serial));
  }
}

void WindowStack::RestoreSize(int serial) {
  Window* window = Mutable(serial);
  if (!window || window->sizing == Sizing::Normal) return;
  if (window->sizing == Sizing::Maximized) {
    window->sizing = Sizing::Normal;
    return;
  }
  // May be Maximized: a window minimized from full size returns to full size, and a second restore
  // takes it to its normal place.
  window->sizing = window->before_minimize;
  window->icon_slot = -1;
  const bool was_active = active_ == serial;
  Activate(serial);
  if (was_active) PostGotFocus(*FindSerial(serial));
}

TextView* WindowStack::View(int serial, int control) {
  Window* window = Mutable(serial);
  if (!window) return nullptr;
  const auto view = window->views.find(control);
  return view == window->views.end() ? nullptr : &view->second;
}

void WindowStack::FitViews() {
  for (Window& window : windows_) {
    if (window.views.empty()) continue;
    const Rect inside = Layout(window).inside;
    for (auto& [index, view] : window.views) {
      // Resizes only on a real change, so a view whose window kept its size is left alone.
      if (view.Rows() != inside.height || view.Columns() != inside.width) {
        view.Resize(inside.height, inside.width);
      }
    }
  }
}

void WindowStack::Clear() {
  windows_.clear();
  active_ = 0;
}

void WindowStack::Place(int serial, Rect normal) {
  Window* window = Mutable(serial);
  if (!window) return;
  // A size that changes keeps the top-left corner and stops at the screen's right edge and
  // the window area's bottom; a place keeps part of the title bar on the screen.
  const int minimum_height = MinimumWindowHeight(Describe(*window));
  // Compared with the height as shown, which the status line may have altered. A plain move leaves
  // the height unclamped.
  if (normal.height != Placed(*window).height) {
    // With a bottom row of 23 and a top of 5, at most 19 rows fit. The inner max keeps the upper
    // bound from falling below the minimum near the edge, which std::clamp does not allow.
    normal.height =
        std::clamp(normal.height, minimum_height,
                   std::max(minimum_height, WindowArea(status_line_).Bottom() + 1 - normal.top));
  }
  if (normal.width != window->normal.width) {
    normal.width = std::clamp(normal.width, kMinimumWindowWidth,
                              std::max(kMinimumWindowWidth, kScreenColumns - normal.left));
  }
  window->normal = Placed(KeepOnScreen(normal));
}

// Checks that the control exists, not that it can take the focus; that is up to the caller, as
// FocusOnClick does.
void WindowStack::Focus(int serial, int control) {
  if (Window* window = Mutable(serial); window && MutableControl(serial, control)) {
    window->focus = control;
  }
}

void WindowStack::MoveFocus(int serial, int step) {
  if (Window* window = Mutable(serial)) window->focus = NextFocus(*window, step);
}

void WindowStack::FocusOnClick(int serial, int control) {
  const ControlDescription* clicked = MutableControl(serial, control);
  if (clicked && BehaviourOf(clicked->kind).takes_focus) Focus(serial, control);
}

void WindowStack::ClearPrinted(int serial) {
  Window* window = Mutable(serial);
  if (!window) return;
  FillPrinted(*window);
  window->print_row = 0;
  window->print_column = 0;
}

// Text beyond the right edge or the bottom is dropped: nothing wraps or scrolls. The line break at
// the end is added even to empty text, so "a\n" moves down two rows.
void WindowStack::PrintLine(int serial, std::string_view text) {
  Window* window = Mutable(serial);
  if (!window) return;
  Window& w = *window;
  const Rect inside = Layout(w).inside;
  // Bounded by the layer's own size as well, so the indices below stay inside the array whatever
  // the layout gives.
  const int rows = std::min(inside.height, kScreenRows);
  const int columns = std::min(inside.width, kScreenColumns);
  auto next_row = [&] {
    ++w.print_row;
    w.print_column = 0;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      // CR followed by LF is one line break, not two.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      next_row();
      continue;
    }
    if (c == '\n') {
      next_row();
      continue;
    }
    if (w.print_row < rows && w.print_column < columns) {
      w.printed[static_cast<std::size_t>(w.print_row)][static_cast<std::size_t>(w.print_column)] = {
          static_cast<std::uint8_t>(c), Number(w.fore_colour), Number(w.back_colour)};
    }
    ++w.print_column;
  }
  next_row();
}

void WindowStack::SetCaption(int serial, int control, std::string_view text) {
  if (control < 0) {
    if (Window* window = Mutable(serial)) window->caption = std::string(text);
  } else if (ControlDescription* c = MutableControl(serial, control)) {
    c->caption = std::string(text);
  }
}

void WindowStack::SetBackColour(int serial, int control, Colour colour) {
  if (control >= 0) {
    if (ControlDescription* c = MutableControl(serial, control)) c->back_colour = colour;
    return;
  }
  if (Window* window = Mutable(serial)) {
    window->back_colour = colour;
    // The refill reads the colour just set. The print position stays, so the next line lands below
    // where the erased text ended.
    FillPrinted(*window);
  }
}

void WindowStack::SetForeColour(int serial, int control, Colour colour) {
  if (control >= 0) {
    if (ControlDescription* c = MutableControl(serial, control)) c->fore_colour = colour;
  } else if (Window* window = Mutable(serial)) {
    // No refill: cells already printed carry their own foreground and keep it.
    window->fore_colour = colour;
  }
}

bool WindowStack::SetPressed(int serial, int control, bool pressed) {
  Window* window = Mutable(serial);
  if (!window || !MutableControl(serial, control)) return false;
  auto held = window->held.begin() + control;
  // False also when the look is already so, which lets the caller skip a redraw.
  if (*held == pressed) return false;
  *held = pressed;
  return true;
}

}  // namespace tunelo::ui
