// The program's handlers and the events waiting for them.

#include "ui/events.h"

namespace tunelo::ui {

// Queues events and later runs the program's handlers for them. Post and PostHandler add to the
// end of one queue, each entry carrying the cause current at that moment, and Next takes from the
// front. Call then runs the handler named in the entry, or else the first binding matching source
// and event; without a match nothing happens.
void EventDispatch::Post(int serial, std::string source, Event event) {
  pending_.push_back({serial, std::move(source), event, {}, posting_cause_});
}

std::optional<PendingEvent> EventDispatch::Next() {
  if (pending_.empty()) return std::nullopt;
  PendingEvent event = std::move(pending_.front());
  pending_.pop_front();
  return event;
}

void EventDispatch::PostHandler(int serial, std::string handler) {
  pending_.push_back({serial, {}, Event::Click, std::move(handler), posting_cause_});
}

void EventDispatch::Call(const WindowDescription& window, const std::string& source, Event event) {
  for (const EventBinding& binding : window.bindings) {
    if (binding.source == source && binding.event == event) {
      Run(binding.handler);
      return;
    }
  }
}

void EventDispatch::Call(const WindowDescription& window, const PendingEvent& event) {
  // Calls may nest, so the outer cause is put back on leaving, even by an exception.
  const EventCause outer = running_cause_;
  running_cause_ = event.cause;
  struct Restore {
    EventCause& cause;
    EventCause before;
    ~Restore() { cause = before; }
  } restore{running_cause_, outer};
  if (event.handler.empty()) {
    Call(window, event.source, event.event);
  } else {
    Run(event.handler);
  }
}

void EventDispatch::Run(const std::string& name) {
  Handler handler = handlers_.find(name)->second;
  // Counts handlers in progress, nested ones included, and counts down even if one throws.
  struct Running {
    int& count;
    explicit Running(int& c) : count(c) { ++count; }
    ~Running() { --count; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
  } running(running_);
  handler();
}

}  // namespace tunelo::ui
