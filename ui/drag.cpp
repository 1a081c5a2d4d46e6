// Drags and key tracking.

#include "ui/drag.h"

#include <algorithm>

namespace tunelo::ui {

// Turns pointer moves and arrow keys into a new normal place for one window. TrackLayer holds the
// drag or the key track, finds the window again by its serial at each event, and writes the result
// into its normal place. A drag measures from the place and pointer position at the press, so a
// move cut short at a limit leaves no error in the next one. A key track steps one cell from the
// current place and keeps the original for Escape.
Rect Drag::DraggedFrame(const Rect& now, int minimum_height, int row, int column) const {
  const int down = row - grab_row, right = column - grab_column;
  if (kind == Kind::MoveWindow) {
    return KeepOnScreen({start.top + down, start.left + right, start.height, start.width});
  }
  Rect frame = now;
  if (height) {
    // The upper limit is raised to the minimum where too little screen is left below the top,
    // since std::clamp needs its limits in order.
    frame.height = std::clamp(start.height + down, minimum_height,
                              std::max(minimum_height, kScreenRows - now.top));
  }
  if (width) {
    frame.width = std::clamp(start.width + right, kMinimumWindowWidth,
                             std::max(kMinimumWindowWidth, kScreenColumns - now.left));
  }
  return frame;
}

bool KeyTrack::Key(const KeyEvent& key, Rect& frame, int minimum_height) const {
  const int down = key.key == Key::Down ? 1 : key.key == Key::Up ? -1 : 0;
  const int right = key.key == Key::Right ? 1 : key.key == Key::Left ? -1 : 0;
  if (key.key == Key::Enter) return false;
  if (key.key == Key::Escape) {
    frame = original;
    return false;
  }
  if (size) {
    frame.height = std::clamp(frame.height + down, minimum_height, kScreenRows);
    frame.width = std::clamp(frame.width + right, kMinimumWindowWidth, kScreenColumns);
  } else {
    frame.top += down;
    frame.left += right;
    frame = KeepOnScreen(frame);
  }
  return true;
}

}  // namespace tunelo::ui

namespace tunelo::ui {

void TrackLayer::StartKeyTrack(int serial, bool size) {
  if (const Window* window = windows_.FindSerial(serial)) {
    track_ = KeyTrack{serial, size, window->normal};
  }
}

bool TrackLayer::Handle(const InputEvent& event) {
  if (const auto* key = std::get_if<KeyEvent>(&event)) return Key(*key);
  if (const auto* mouse = std::get_if<MouseEvent>(&event)) return Mouse(*mouse);
  return false;
}

bool TrackLayer::Key(const KeyEvent& key) {
  if (!track_) return false;
  Window* tracked = windows_.FindSerial(track_->serial);
  // A key is taken even when it ends the tracking or the window is gone, so the closing Enter or
  // Escape reaches no later layer.
  if (!tracked ||
      !track_->Key(key, tracked->normal, MinimumWindowHeight(windows_.Describe(*tracked)))) {
    track_.reset();
  }
  return true;
}

bool TrackLayer::Mouse(const MouseEvent& mouse) {
  if (!drag_ || mouse.action == MouseEvent::Action::Press) return false;
  if (mouse.action == MouseEvent::Action::Release) {
    drag_.reset();
    return true;
  }
  if (Window* window = windows_.FindSerial(drag_->serial)) {
    window->normal = drag_->DraggedFrame(
        window->normal, MinimumWindowHeight(windows_.Describe(*window)), mouse.row, mouse.column);
  }
  return true;
}

}  // namespace tunelo::ui
