#pragma once
// The inside of the window system: its parts, each owning its state, and the code that
// composes the screen and runs the loop.

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/events.h"
#include "ui/input.h"
#include "ui/input_queue.h"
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

// The program's hooks into the loop (OnceShown, WhileIdle, BetweenEvents), and how long
// the loop may therefore wait for input (loop.cpp).
struct LoopHooks {
  std::function<void()> once_shown;
  std::function<bool()> while_idle;
  std::function<bool()> between;
  bool between_again = false;  // between asked to run again soon
  // Called as the loop is about to wait for input.
  std::chrono::milliseconds IdleWait();
};

// The screen as composed and as the terminal last showed it.
class Presenter {
 public:
  explicit Presenter(Terminal& terminal) : terminal_(terminal) {}
  CellScreen& Screen() { return screen_; }
  // Frames go out from the start-up window's first showing (or a first message box) on.
  void Begin() { presenting_ = true; }
  bool Presenting() const { return presenting_; }
  // Shows the screen if it changed (always when forced).
  void Present(bool force);
  // The screen blank in 7 on 0, shown at once.
  void Blank();

 private:
  Terminal& terminal_;
  CellScreen screen_;
  std::optional<CellScreen> presented_;
  bool presenting_ = false;
};

// What a modal run is for: a message box, which takes every key and click until it is
// closed, or a handler's wait, which keeps input for after the handler and ends when the
// user cancels it.
enum class ModalKind { MessageBox, Wait };

// The running handler's wait: the key that cancels it besides Esc (CancelWaitOn), and
// whether it was cancelled, which it stays until the handler returns.
struct HandlerWait {
  std::optional<KeyEvent> cancel_key;
  bool cancelled = false;
};

struct WindowSystem::Impl {
  Impl(Terminal& terminal, std::vector<WindowDescription> windows, Handlers handlers);

  Terminal& terminal;
  const std::vector<WindowDescription> descriptions;
  EventDispatch events;
  WindowStack windows{descriptions, events};
  int start_window = -1;  // its description
  WindowInput input{windows, events, start_window};
  InputQueue queue;
  Desktop desktop;
  Presenter presenter{terminal};
  LoopHooks hooks;
  // ReadOutsideInput's: the descriptor, and the handler run for it in its window.
  struct Outside {
    int fd = -1;
    std::string window;
    std::string handler;
  } outside;
  EndActions at_end;
  HandlerWait wait;
  int status = -1;  // the exit status once ended
  int next_serial = 1;

  bool Ended() const { return status >= 0; }

  // Windows (window_system.cpp).
  int DescriptionIndex(std::string_view name) const;  // or throws
  const Window& Loaded(std::string_view name) const;  // or throws
  // The control's index in the window, -1 for an empty name (the window itself); or throws.
  int ControlOf(const Window& window, std::string_view control) const;
  int Load(int description);  // the new window's serial
  void ShowLoaded(std::string_view name);
  void RunPending();

  // Drawing (compose.cpp).
  void Compose();
  void Redraw(bool force = false);

  // The loop and the ways out (loop.cpp).
  // One event from the terminal: a hang-up ends the program, a resize redraws, keys and
  // the mouse go through the input layers.
  // The event, queued (its arrival known) or read just now.
  void Handle(const InputEvent& event, const InputQueue::Entry* queued = nullptr);
  void ReadWaitingInput();
  // An event read from the terminal into the queue, dated as the terminal dated it.
  void Keep(const InputEvent& event);
  void Step();  // one queued input event with everything it causes
  void RunBetween();
  // Runs the outside input's handler when its descriptor is readable; whether it did.
  bool RunOutside();

  // The modal run (modal_run.cpp). One step: the idle hook, then the input that has come
  // (block: waiting for it as the loop would), each event to the run until it ends.
  // Returns whether the run goes on.
  bool ModalStep(ModalKind kind, bool block);
  // One event in a run: whether the step reads on.
  bool ModalInput(ModalKind kind, const InputEvent& event);
  void RunMessageBox(std::string text);
  void Finish(int status, bool blank_screen, const std::optional<std::string>& message);
  // Runs body; a way out it takes ends the program here. Returns whether it runs on.
  template <class Body>
  bool Guard(Body body);
};

template <class Body>
bool WindowSystem::Impl::Guard(Body body) {
  if (Ended()) return false;
  try {
    body();
  } catch (const ProgramEnd& end) {
    Finish(end.status, end.blank_screen, std::nullopt);
  } catch (const std::exception& error) {  // run-time errors included
    Finish(255, false, error.what());
  }
  return !Ended();
}

}  // namespace tunelo::ui
