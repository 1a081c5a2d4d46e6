// Drags and key tracking.

#include "ui/drag.h"

namespace tunelo::ui {

// Works out window frames from mouse drags and from the arrow keys, and hands them to the window
// stack. A drag measures from where it began, not from the last move: grabbed at row 10 and now at
// row 13, a window sized by height grows from 8 to 11. A key track instead steps the window's
// current frame by one cell a key.
Rect Drag::DraggedFrame(int row, int column) const {
  const int down = row - grab_row, right = column - grab_column;
  Rect frame = start;
  if (kind == Kind::MoveWindow) {
    frame.top += down;
    frame.left += right;
    return frame;
  }
  if (height) frame.height += down;
  if (width) frame.width += right;
  return frame;
}

bool KeyTrack::Key(const KeyEvent& key, Rect& frame) const {
  const int down = key.key == Key::Down ? 1 : key.key == Key::Up ? -1 : 0;
  const int right = key.key == Key::Right ? 1 : key.key == Key::Left ? -1 : 0;
  if (key.key == Key::Enter) return false;
  if (key.key == Key::Escape) {
    // Escape ends the track too, but with the frame it started from, which the caller still has to
    // place.
    frame = original;
    return false;
  }
  if (size) {
    frame.height += down;
    frame.width += right;
  } else {
    frame.top += down;
    frame.left += right;
  }
  return true;
}

}  // namespace tunelo::ui

namespace tunelo::ui {

void TrackLayer::StartKeyTrack(int serial, bool size) {
  if (const Window* window = windows_.FindSerial(serial)) {
    track_ = KeyTrack{serial, size, windows_.Placed(*window)};
  }
}

bool TrackLayer::Handle(const InputEvent& event) {
  if (const auto* key = std::get_if<KeyEvent>(&event)) return Key(*key);
  if (const auto* mouse = std::get_if<MouseEvent>(&event)) return Mouse(*mouse);
  return false;
}

bool TrackLayer::Key(const KeyEvent& key) {
  if (!track_) return false;
  const Window* tracked = windows_.FindSerial(track_->serial);
  if (!tracked) {
    // The window has gone; the key that finds this out is used up.
    track_.reset();
    return true;
  }
  Rect frame = windows_.Placed(*tracked);
  const bool goes_on = track_->Key(key, frame);
  // Placed before the track is dropped: the serial is needed, and Escape's restored frame must
  // take effect.
  windows_.Place(track_->serial, frame);
  if (!goes_on) track_.reset();
  return true;
}

bool TrackLayer::Mouse(const MouseEvent& mouse) {
  if (!drag_ || mouse.action == MouseEvent::Action::Press) return false;
  if (mouse.action == MouseEvent::Action::Release) {
    drag_.reset();
    return true;
  }
  windows_.Place(drag_->serial, drag_->DraggedFrame(mouse.row, mouse.column));
  return true;
}

}  // namespace tunelo::ui
