#pragma once
// The input half of the terminal back-end: waits on the terminal and on the signals'
// pipe, reads the terminal's bytes itself and hands them to the KeyDecoder, tells it
// when the input went quiet, and queues the events, mouse reports in screen cells.

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

#include "terminal/key_decoder.h"
#include "terminal/terminal_output.h"
#include "terminal/terminal_signals.h"
#include "ui/terminal.h"

namespace tunelo::ui {

class TerminalInput {
 public:
  // Reads input_fd; takes resizes to output (and its viewport for the mouse).
  TerminalInput(int input_fd, bool utf8, TerminalSignals& signals, TerminalOutput& output);

  // As Terminal::Read(): the next event within timeout (forever when negative). After
  // a HangUpEvent every later call gives HangUpEvent{0}.
  std::optional<InputEvent> Read(std::chrono::milliseconds timeout);
  // As Terminal::AlsoWakeOn().
  void AlsoWakeOn(int fd) { outside_fd_ = fd; }

  // Called once the terminal has answered the query of the kitty keyboard protocol. From
  // then on Ctrl+C, which the protocol sends as a key rather than as the byte that
  // interrupts, comes as the interrupt: HangUpEvent{SIGINT}.
  void OnKeyboardProtocol(std::function<void()> answered) { answered_ = std::move(answered); }

 private:
  using Clock = std::chrono::steady_clock;
  // Reads what the terminal has; false when it is gone.
  bool ReadBytes();
  // A decoded event, kept for Read() unless the viewport hides it.
  void Queue(const InputEvent& event);
  // How long the decoder may wait for the rest of what it holds.
  std::optional<Clock::duration> QuietDelay() const;
  std::optional<InputEvent> PopPending();
  // When the quiet delay has passed with nothing more to read, ends what the decoder
  // holds and gives true.
  bool EndQuietInput(Clock::time_point now);
  // The poll's wait: until the deadline (-1: none) or the end of the quiet delay.
  int WaitMilliseconds(int deadline_ms, Clock::time_point now) const;
  // One poll of the terminal and the signals' pipe; a hang-up or resize it found.
  std::optional<InputEvent> WaitAndRead(int wait_ms);
  std::optional<InputEvent> TakeSignals();

  int input_fd_;
  TerminalSignals& signals_;
  TerminalOutput& output_;
  KeyDecoder decoder_;
  Clock::time_point last_bytes_{};
  std::deque<InputEvent> pending_;
  bool hung_up_ = false;
  std::function<void()> answered_;
  bool keyboard_protocol_ = false;
  int outside_fd_ = -1;
  bool outside_ready_ = false;  // the last poll found outside_fd_ readable
};

}  // namespace tunelo::ui
