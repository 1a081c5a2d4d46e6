// The program's handlers and the events waiting for them.

#include "ui/events.h"

namespace tunelo::ui {

void EventDispatch::Post(int serial, std::string source, Event event) {
  pending_.push_back({serial, std::move(source), event});
}

std::optional<PendingEvent> EventDispatch::Next() {
  if (pending_.empty()) return std::nullopt;
  PendingEvent event = std::move(pending_.front());
  pending_.pop_front();
  return event;
}

void EventDispatch::Call(const WindowDescription& window, const std::string& source, Event event) {
  for (const EventBinding& binding : window.bindings) {
    if (binding.source != source || binding.event != event) continue;
    Handler handler = handlers_.find(binding.handler)->second;
    struct Running {
      int& count;
      explicit Running(int& c) : count(c) { ++count; }
      ~Running() { --count; }
      Running(const Running&) = delete;
      Running& operator=(const Running&) = delete;
    } running(running_);
    handler();
    return;
  }
}

}  // namespace tunelo::ui
