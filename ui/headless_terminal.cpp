/*
 * Feeds queued events to the program as its input and records the frames it presents in return.
 * Read serves arrived events before scripted ones, and each arrived event has its time in a
 * parallel queue, so the two are filled and emptied together.
 */
#include "ui/headless_terminal.h"

namespace tunelo::ui {

void HeadlessTerminal::Present(const CellScreen& screen) {
  ++presents_;
  frames_.push_back(screen);
  if (frames_.size() > kKeptFrames) frames_.pop_front();
}

std::optional<InputEvent> HeadlessTerminal::Read(std::chrono::milliseconds timeout) {
  auto take = [](std::deque<InputEvent>& from) {
    InputEvent event = from.front();
    from.pop_front();
    return event;
  };
  auto take_arrived = [&] {
    last_arrival_ = arrived_at_.front();
    arrived_at_.pop_front();
    return take(arrived_);
  };
  if (!arrived_.empty()) return take_arrived();
  if (timeout.count() == 0) return std::nullopt;
  // The hook may add to either queue, so arrived input is looked at again after it.
  if (script_.empty() && idle_hook_) idle_hook_(*this);
  if (!arrived_.empty()) return take_arrived();
  // Scripted events carry no time; without the reset LastArrival would still give that of an
  // earlier event.
  last_arrival_.reset();
  if (!script_.empty()) return take(script_);
  if (timeout.count() > 0) return std::nullopt;
  return HangUpEvent{0};
}

void HeadlessTerminal::PushClick(int row, int column) {
  Push(MouseEvent{MouseEvent::Action::Press, 0, row, column});
  Push(MouseEvent{MouseEvent::Action::Release, 0, row, column});
}

void HeadlessTerminal::ArriveClick(int row, int column) {
  Arrive(MouseEvent{MouseEvent::Action::Press, 0, row, column});
  Arrive(MouseEvent{MouseEvent::Action::Release, 0, row, column});
}

const CellScreen& HeadlessTerminal::LastFrame() const {
  return frames_.empty() ? blank_ : frames_.back();
}

}  // namespace tunelo::ui
