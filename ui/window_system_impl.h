#pragma once
// The inside of the window system: its parts, and the code that routes input to them,
// composes the screen and runs the loop.

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/drag.h"
#include "ui/events.h"
#include "ui/input_queue.h"
#include "ui/menus.h"
#include "ui/message_box.h"
#include "ui/ui.h"
#include "ui/window_draw.h"
#include "ui/window_stack.h"

namespace tunelo::ui {

// How the program ends: thrown from deep inside and caught where the loop is entered.
struct ProgramEnd {
  int status = 0;
  bool blank_screen = true;
};

// The actions that run once, on every way out, in the order added.
class EndActions {
 public:
  void Add(std::function<void()> action) { actions_.push_back(std::move(action)); }
  void RunOnce();

 private:
  std::vector<std::function<void()>> actions_;
  bool done_ = false;
};

struct WindowSystem::Impl {
  Impl(Terminal& terminal, std::vector<WindowDescription> windows, Handlers handlers);

  Terminal& terminal;
  const std::vector<WindowDescription> descriptions;
  EventDispatch events;
  WindowStack windows{descriptions, events};
  int start_window = -1;  // its description
  Menus menus{windows, start_window};
  std::optional<Drag> drag;
  std::optional<KeyTrack> track;
  bool alt_pending = false;  // Esc was pressed: the next key counts as Alt+key
  std::optional<MessageBoxState> box;
  Desktop desktop;
  InputQueue input;
  EndActions at_end;
  std::function<bool()> between;  // BetweenEvents
  bool between_again = false;     // it asked to run again soon
  CellScreen screen;
  std::optional<CellScreen> presented;
  bool presenting = false;  // from the start-up window's first showing on
  // Esc came while the running handler ran (StopAsked); the loop's idle hook (WhileIdle).
  bool stop_asked = false;
  std::function<bool()> while_idle;
  bool ended = false;
  int status = -1;
  int next_serial = 1;

  // Windows (window_system.cpp).
  int DescriptionIndex(std::string_view name) const;  // or throws
  Window& Loaded(std::string_view name);              // or throws
  int Load(int description);                          // the new window's serial
  void ShowLoaded(std::string_view name);
  void RunPending();

  // Input (input.cpp).
  void Handle(const InputEvent& event);
  void HandleKey(KeyEvent key);
  void HandleMouse(const MouseEvent& mouse);
  void PressInWindow(Window& window, const MouseEvent& mouse);
  void ApplyChoice(const MenuChoice& choice);
  void RunControlCommand(int serial, ControlCommand command);
  void Click(const Window& window, int control);
  void ForgetStale();

  // Drawing (compose.cpp).
  void Compose();
  void Redraw(bool force = false);

  // How long the loop may wait for input: the idle hook's say (handler_waits.cpp).
  std::chrono::milliseconds IdleWait();

  // The loop and the ways out (loop.cpp).
  void ReadWaitingInput();
  void Step();  // one queued input event with everything it causes
  void RunBetween();
  void RunMessageBox(std::string text);
  void Finish(int status, bool blank_screen, const std::string* message);
  // Runs body; a way out it takes ends the program here. Returns whether it runs on.
  template <class Body>
  bool Guard(Body body);
};

template <class Body>
bool WindowSystem::Impl::Guard(Body body) {
  if (ended) return false;
  try {
    body();
  } catch (const ProgramEnd& end) {
    Finish(end.status, end.blank_screen, nullptr);
  } catch (const std::exception& error) {  // run-time errors included
    const std::string message = error.what();
    Finish(255, false, &message);
  }
  return !ended;
}

}  // namespace tunelo::ui
