// The window system's face: construction, the services, and loading windows.

#include <poll.h>

#include <algorithm>
#include <stdexcept>

#include "ui/window_system_impl.h"

namespace tunelo::ui {
namespace {

// Turns the program's calls, made with window and control names, into serials and indices for the
// window stack, then redraws. Start, Deliver and RunStartWindow run their work inside Guard, where
// a ProgramEnd or another exception thrown by a handler becomes the exit status. Windows post
// events while they change; RunPending hands them to handlers afterwards, while the Load event is
// called directly before a window first shows. The names are checked against the handlers and
// owners at construction, so a window system that exists has consistent descriptions.
Colour CheckedColour(int colour) {
  if (colour < 0 || colour > 15) throw InvalidPropertyValue();
  return static_cast<Colour>(colour);
}

}  // namespace

// Throws std::invalid_argument at the first description that does not hold together, so a misspelt
// handler is found at construction rather than when its key is pressed.
WindowSystem::Impl::Impl(Terminal& terminal_, std::vector<WindowDescription> described,
                         Handlers handlers)
    : terminal(terminal_), descriptions(std::move(described)), events(std::move(handlers)) {
  for (const WindowDescription& window : descriptions) {
    auto check_handler = [&](const std::string& handler) {
      if (!events.HasHandler(handler)) {
        throw std::invalid_argument("window " + window.name + ": no handler named " + handler);
      }
    };
    for (const EventBinding& binding : window.bindings) check_handler(binding.handler);
    for (const KeyCommand& command : window.key_commands) check_handler(command.handler);
    if (window.InsideHeight() < 1 || window.InsideWidth() < 1) {
      throw std::invalid_argument("window " + window.name +
                                  ": the border and the menu bar leave no inside");
    }
    // An empty owner means none. The whole list is searched, so an owner may be described after
    // the windows it owns.
    if (!window.owner.empty() && std::none_of(descriptions.begin(), descriptions.end(),
                                              [&](auto& d) { return d.name == window.owner; })) {
      throw std::invalid_argument("window " + window.name + ": no owner named " + window.owner);
    }
  }
}

int WindowSystem::Impl::DescriptionIndex(std::string_view name) const {
  for (std::size_t i = 0; i < descriptions.size(); ++i) {
    if (descriptions[i].name == name) return static_cast<int>(i);
  }
  throw IllegalFunctionCall();
}

// The reference lasts only until windows are added, reordered or closed, which is why callers go
// on with its serial. A window that is described but not loaded throws too.
const Window& WindowSystem::Impl::Loaded(std::string_view name) const {
  if (const Window* window = windows.Find(name)) return *window;
  throw IllegalFunctionCall();
}

int WindowSystem::Impl::ControlOf(const Window& window, std::string_view control) const {
  return control.empty() ? -1 : window.ControlIndex(control);
}

// Serials count up and are not reused, so an event still queued for a closed window cannot reach
// the same window loaded again. The Load handler runs while the window is still hidden, and what
// it sets is there at the first showing.
int WindowSystem::Impl::Load(int description) {
  const int serial = windows.Add(description, next_serial++);
  const WindowDescription& d = descriptions[static_cast<std::size_t>(description)];
  events.Call(d, d.name, Event::Load);
  return serial;
}

void WindowSystem::Impl::ShowLoaded(std::string_view name) {
  const int description = DescriptionIndex(name);
  const Window* loaded = windows.Find(name);
  // A window already loaded is only shown again, with its state kept and no second Load event.
  windows.Show(loaded ? loaded->serial : Load(description));
}

void WindowSystem::Impl::RunPending() {
  // Runs until the queue is empty, so events that handlers post on the way are handled in the same
  // call.
  while (std::optional<PendingEvent> event = events.Next()) {
    // A window minimized since it was activated (its minimize button activates it first)
    // gets the focus event when it is restored, not now.
    const Window* window = windows.FindSerial(event->serial);
    // An earlier handler may have closed the window since the event was posted.
    if (!window) continue;
    if (event->event == Event::GotFocus && window->sizing == Sizing::Minimized) continue;
    wait = {};  // each handler's wait begins afresh
    events.Call(windows.Describe(*window), *event);
  }
}

WindowSystem::WindowSystem(Terminal& terminal, std::vector<WindowDescription> windows,
                           Handlers handlers)
    : impl_(std::make_unique<Impl>(terminal, std::move(windows), std::move(handlers))) {}

// Without an exit status the program is being left outside Guard's way out, so the end actions run
// here, before the terminal is restored.
WindowSystem::~WindowSystem() {
  if (!impl_->Ended()) {
    impl_->at_end.RunOnce();
    impl_->terminal.Restore();
  }
}

bool WindowSystem::Start(std::string_view window) {
  Impl& s = *impl_;
  return s.Guard([&] {
    // Set before the window shows, as the input layers read it by reference. It is an index, not a
    // serial, so it still holds after the window is closed and loaded again.
    s.start_window = s.DescriptionIndex(window);
    s.ShowLoaded(window);
    // Comes after ShowLoaded, so frames begin only once the Load handler has finished setting the
    // window up.
    s.presenter.Begin();
    s.RunPending();
    // The first handlers may already have closed every window, which ends the program with status
    // 0.
    if (s.windows.Empty()) throw ProgramEnd{0, true};
    s.Redraw();
    s.ReadWaitingInput();
  });
}

void WindowSystem::Impl::Keep(const InputEvent& event) {
  const Window* active = windows.Active();
  // A window that takes text takes every key typed and a paste whole; only keys that
  // play share a repeat's entry or are dropped in a paste.
  const bool takes_text = active && !active->views.empty();
  // The terminal's own time for the event is used where it has one; typed text without one is
  // dated now.
  if (const auto arrived = terminal.LastArrival()) {
    takes_text ? queue.PushTyped(event, *arrived) : queue.PushArrived(event, *arrived);
  } else {
    takes_text ? queue.PushTyped(event, InputQueue::Clock::now()) : queue.Push(event);
  }
}

bool WindowSystem::KeyReleasesReported() const {
  return impl_->terminal.ReportsReleases();
}

std::size_t WindowSystem::TakeDroppedKeys() {
  return impl_->queue.TakeDroppedKeys();
}

// Returns only when the queue is empty, so earlier waiting events are handled as well as this one.
// False means that the program has ended.
bool WindowSystem::Deliver(const InputEvent& event) {
  Impl& s = *impl_;
  return s.Guard([&] {
    s.queue.Push(event);
    while (!s.queue.Empty()) s.Step();
  });
}

int WindowSystem::RunStartWindow(std::string_view window) {
  Impl& s = *impl_;
  if (!Start(window)) return s.status;
  // Each pass takes one queued event, or waits for one, and Guard ends the loop once a status is
  // set.
  while (s.Guard([&] {
    if (s.queue.Empty()) {
      // The descriptor wakes the terminal only during this read and is taken off again straight
      // after.
      s.terminal.AlsoWakeOn(s.outside.fd);
      std::optional<InputEvent> event = s.terminal.Read(s.hooks.IdleWait());
      s.terminal.AlsoWakeOn(-1);
      // Input from the terminal goes first: the outside descriptor is looked at only when the read
      // brought no event.
      if (!event && s.RunOutside()) {
        if (s.windows.Empty()) throw ProgramEnd{0, true};
        s.Redraw();
        return;
      }
      if (!event) {
        // The wait ran out with nothing to run, so the loop simply goes round and waits again.
        if (!s.hooks.between) return;
        s.RunBetween();
        if (s.windows.Empty()) throw ProgramEnd{0, true};
        s.Redraw();
        return;
      }
      // Goes through the queue even when it was empty, so the rules for typed text and repeated
      // keys apply to it too.
      s.Keep(*event);
    }
    s.Step();
  })) {
  }
  return s.status;
}

void WindowSystem::ReadOutsideInput(int fd, std::string window, std::string handler) {
  impl_->outside = {fd, std::move(window), std::move(handler)};
}

// The handler must read what has come: poll reports the descriptor as ready again on the next pass
// while data is left.
bool WindowSystem::Impl::RunOutside() {
  if (outside.fd < 0) return false;
  pollfd ready{.fd = outside.fd, .events = POLLIN, .revents = 0};
  // A timeout of 0 makes this a test that does not wait; an error counts as not ready.
  if (::poll(&ready, 1, 0) <= 0 || (ready.revents & POLLIN) == 0) return false;
  const Window* window = windows.Find(outside.window);
  if (!window) {
    outside.fd = -1;  // no one to take it: no more waking for it
    return false;
  }
  events.PostHandler(window->serial, outside.handler);
  RunPending();
  // The between-events action follows here as well, so the caller need not run it after an outside
  // event.
  RunBetween();
  return true;
}

void WindowSystem::BetweenEvents(std::function<bool()> action) {
  impl_->hooks.between = std::move(action);
}

EventCause WindowSystem::RunningCause() const {
  return impl_->events.InHandler() ? impl_->events.RunningCause() : EventCause{};
}

int WindowSystem::ExitStatus() const {
  return impl_->status;
}

void WindowSystem::ShowWindow(std::string_view window) {
  impl_->ShowLoaded(window);
  // Inside a handler the events stay queued for later: running them here would nest other handlers
  // in it and reset the wait of the one that is running.
  if (!impl_->events.InHandler()) impl_->RunPending();
  impl_->Redraw();
}

void WindowSystem::ClearWindow(std::string_view window) {
  impl_->windows.ClearPrinted(impl_->Loaded(window).serial);
  impl_->Redraw();
}

void WindowSystem::PrintLine(std::string_view window, std::string_view text) {
  impl_->windows.PrintLine(impl_->Loaded(window).serial, text);
  impl_->Redraw();
}

void WindowSystem::SetBackColour(std::string_view window, std::string_view control, int colour) {
  // Checked before the lookup, so 16 or -1 throws with nothing changed. An empty control name
  // gives -1, the window's own colour.
  const Colour checked = CheckedColour(colour);
  const Window& w = impl_->Loaded(window);
  impl_->windows.SetBackColour(w.serial, impl_->ControlOf(w, control), checked);
  impl_->Redraw();
}

void WindowSystem::SetForeColour(std::string_view window, std::string_view control, int colour) {
  const Colour checked = CheckedColour(colour);
  const Window& w = impl_->Loaded(window);
  impl_->windows.SetForeColour(w.serial, impl_->ControlOf(w, control), checked);
  impl_->Redraw();
}

void WindowSystem::SetCaption(std::string_view window, std::string_view control,
                              std::string_view text) {
  const Window& w = impl_->Loaded(window);
  impl_->windows.SetCaption(w.serial, impl_->ControlOf(w, control), text);
  impl_->Redraw();
}

void WindowSystem::SetPressed(std::string_view window, std::string_view control, bool pressed) {
  const Window& w = impl_->Loaded(window);
  // Uses ControlIndex directly, so here an empty name does not stand for the window as it does in
  // SetCaption.
  if (impl_->windows.SetPressed(w.serial, w.ControlIndex(control), pressed)) impl_->Redraw();
}

// Changes made through the reference are not drawn by themselves; ShowChanges does that. A control
// of another kind throws.
TextView& WindowSystem::View(std::string_view window, std::string_view control) {
  const Window& w = impl_->Loaded(window);
  TextView* view = impl_->windows.View(w.serial, w.ControlIndex(control));
  if (!view) throw IllegalFunctionCall();
  return *view;
}

void WindowSystem::ShowChanges() {
  impl_->Redraw();
}

// Values are checked before they are stored, so a bad one throws and leaves the desktop as it was.
void WindowSystem::SetDesktop(DesktopSetting setting, int value) {
  Desktop& desktop = impl_->desktop;
  switch (setting) {
    case DesktopSetting::BackColour:
      desktop.back = CheckedColour(value);
      break;
    case DesktopSetting::ForeColour:
      desktop.fore = CheckedColour(value);
      break;
    case DesktopSetting::Pattern:
      // The pattern must fit one byte; without the check 256 would be stored as 0.
      if (value < 0 || value > 255) throw InvalidPropertyValue();
      desktop.pattern = static_cast<std::uint8_t>(value);
      break;
  }
  impl_->Redraw();
}

// The text and the stack's flag go together: one is drawn, the other keeps frames and icons off
// that row. An empty text still takes the row; only ClearStatusLine gives it back.
void WindowSystem::SetStatusLine(std::string_view text) {
  impl_->desktop.status_line = std::string(text);
  impl_->windows.SetStatusLine(true);
  impl_->Redraw();
}

void WindowSystem::ClearStatusLine() {
  impl_->desktop.status_line.reset();
  impl_->windows.SetStatusLine(false);
  impl_->Redraw();
}

// Does not return: the exception unwinds the calling handler up to Guard. ProgramEnd is not a
// std::exception, so a handler catching those lets it pass, but one that catches everything must
// rethrow it.
void WindowSystem::EndProgram() {
  throw ProgramEnd{0, true};
}

void WindowSystem::AtEnd(std::function<void()> action) {
  impl_->at_end.Add(std::move(action));
}

const CellScreen& WindowSystem::Screen() const {
  return impl_->presenter.Screen();
}

// True for hidden and minimized windows too, since loaded does not mean shown.
bool WindowSystem::IsLoaded(std::string_view window) const {
  return impl_->windows.Find(window) != nullptr;
}

}  // namespace tunelo::ui
