#pragma once
// The program's handlers, bound by name, and the events waiting for them.

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "ui/ui.h"

namespace tunelo::ui {

struct PendingEvent {
  int serial = 0;  // the window's
  std::string source;
  Event event = Event::Click;
  std::string handler;  // set: runs this handler by name (a key command), not a binding
  EventCause cause;     // the input that posted it
};

class EventDispatch {
 public:
  explicit EventDispatch(Handlers handlers) : handlers_(std::move(handlers)) {}

  bool HasHandler(std::string_view name) const { return handlers_.contains(name); }

  // Queues an event, delivered by the loop after what it is doing.
  void Post(int serial, std::string source, Event event);
  // Queues a run of the handler named so, for the window with the serial.
  void PostHandler(int serial, std::string handler);
  std::optional<PendingEvent> Next();
  void Clear() { pending_.clear(); }

  // Runs the handler bound to the source's event in the window, if any.
  void Call(const WindowDescription& window, const std::string& source, Event event);
  // Runs the pending event: its named handler, or the window's binding.
  void Call(const WindowDescription& window, const PendingEvent& event);
  // Whether a handler is running.
  bool InHandler() const { return running_ > 0; }

  // The input being handled: the events posted meanwhile carry it as their cause.
  void SetPostingCause(const EventCause& cause) { posting_cause_ = cause; }
  // The cause of the event whose handler runs.
  const EventCause& RunningCause() const { return running_cause_; }

 private:
  void Run(const std::string& handler);

  Handlers handlers_;
  EventCause posting_cause_;
  EventCause running_cause_;
  std::deque<PendingEvent> pending_;
  int running_ = 0;
};

}  // namespace tunelo::ui
