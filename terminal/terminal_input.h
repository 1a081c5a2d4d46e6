#pragma once
// The input half of the terminal back-end: waits on the terminal's dated bytes (an
// ArrivalReader's records) and on the signals' pipe, hands the bytes to the KeyDecoder,
// tells it when the input went quiet, and queues the events, mouse reports in screen
// cells, each with the time its bytes arrived. Whether the input went quiet is judged by
// those times, so a sequence split across reads stays one key however late it is read,
// and an Esc typed well before the next key stays a lone Esc.

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "terminal/key_decoder.h"
#include "terminal/terminal_signals.h"
#include "terminal/terminal_viewport.h"
#include "ui/terminal.h"

namespace tunelo::ui {

class TerminalInput {
 public:
  using Clock = std::chrono::steady_clock;
  // A lone Esc is the Escape key when nothing follows within this delay; Alt+letter and
  // the keys' sequences come as Esc and the rest together, within a millisecond where no
  // multiplexer or network sits between, and their bytes are dated as they arrive, so a
  // busy program never splits them.
  static constexpr std::chrono::milliseconds kEscapeDelay{10};

  // Reads ArrivalRecord()s from records_fd; takes resizes to screen (and its viewport for
  // the mouse). now: the clock (tests give their own).
  TerminalInput(int records_fd, bool utf8, TerminalSignals& signals, ScreenPlace& screen,
                std::function<Clock::time_point()> now = Clock::now);

  // As Terminal::Read(): the next event within timeout (forever when negative), or
  // within the rest of a lone Esc's delay, whichever ends later. After a HangUpEvent
  // every later call gives HangUpEvent{0}.
  std::optional<InputEvent> Read(std::chrono::milliseconds timeout);
  // When the bytes of the event Read() gave last arrived.
  Clock::time_point LastArrival() const { return last_arrival_; }
  // As Terminal::AlsoWakeOn().
  void AlsoWakeOn(int fd) { outside_fd_ = fd; }

  // Called once the terminal has answered the query of the kitty keyboard protocol. From
  // then on Ctrl+C, which the protocol sends as a key rather than as the byte that
  // interrupts, comes as the interrupt: HangUpEvent{SIGINT}.
  void OnKeyboardProtocol(std::function<void()> answered) { answered_ = std::move(answered); }
  // Whether that answer came: releases are reported from then on.
  bool KeyboardProtocol() const { return keyboard_protocol_; }

 private:
  struct Arrived {
    InputEvent event;
    Clock::time_point at;
  };
  // Reads what the reader has; false when the terminal is gone.
  bool ReadBytes();
  void Decode(const std::string& bytes, Clock::time_point arrived);
  // A decoded event, kept for Read() unless the viewport hides it.
  void Queue(const InputEvent& event, Clock::time_point arrived);
  // The end of a read whose time ends at deadline.
  Clock::time_point Until(Clock::time_point deadline) const;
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

  int records_fd_;
  TerminalSignals& signals_;
  ScreenPlace& screen_;
  std::function<Clock::time_point()> now_;
  KeyDecoder decoder_;
  std::string records_;  // a record read in part
  Clock::time_point last_bytes_{};
  Clock::time_point last_arrival_{};
  std::deque<Arrived> pending_;
  bool hung_up_ = false;
  std::function<void()> answered_;
  bool keyboard_protocol_ = false;
  int outside_fd_ = -1;
  bool outside_ready_ = false;  // the last poll found outside_fd_ readable
};

}  // namespace tunelo::ui
