#pragma once
// The signals while the terminal back-end has the screen. A self-pipe wakes the input
// loop for SIGWINCH and every signal whose default ends the process, unless an action was
// set on it before. One that comes while the program is busy elsewhere is handled in the
// handler: the terminal back from bytes prepared in advance, then status 128 + signal. The
// core-dumping signals put the terminal and standard error back before their own action
// (a dump, a sanitizer's report). SIGTSTP gives the terminal back while stopped.
//
// The thread that makes the TerminalSignals is the main one: another thread passes these
// signals on to it and blocks them, so that no other thread draws while the program ends.

#include <signal.h>
#include <termios.h>

#include <optional>
#include <string>
#include <string_view>

namespace tunelo::ui {

// The program's last chance to put its data away (async-signal-safe; nullptr: none), run
// before a signal ends a busy program; named temporary files go after it.
void SetSignalExitAction(void (*action)(void*) noexcept, void* data) noexcept;

// While on, a terminating signal on a busy program goes through the pipe, so the loop ends
// the program in order (a pending save written); a second one ends it at once.
void SetSignalsEndInOrder(bool in_order) noexcept;

// While one lives, the calling thread blocks the ending signals, SIGWINCH and SIGTSTP: the
// threads it starts meanwhile leave them to the main thread.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked();
  ~EndingSignalsBlocked();
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

 private:
  sigset_t previous_{};
};

class TerminalSignals {
 public:
  // The handlers write the reset bytes and saved_modes to tty_fd. One at a time: throws
  // std::runtime_error ("PROGRAM: the terminal is already in use", no pipe), nothing changed.
  TerminalSignals(const std::string& program, int tty_fd,
                  const std::optional<termios>& saved_modes);
  // The previous actions back, the pipe closed.
  ~TerminalSignals();
  TerminalSignals(const TerminalSignals&) = delete;
  TerminalSignals& operator=(const TerminalSignals&) = delete;

  // Written by a handler before it ends the process (at most 160 bytes are kept).
  void SetResetBytes(std::string_view bytes);
  // Written after SIGCONT to take the terminal again (at most 160 bytes); the loop then
  // wakes as for a resize and draws anew.
  void SetResumeBytes(std::string_view bytes);
  // A copy of the real standard error (or -1) for the fatal signals' handler.
  void SetSavedStderr(int fd);

  // Readable when a signal came for the input loop.
  int WakeFd() const { return wake_read_fd_; }
  // Around the loop's wait: the terminating signals wake it instead of ending the process.
  void BeginWait();
  void EndWait();

  struct Caught {
    bool resized = false;
    int signal = 0;  // the first terminating signal, 0 for none
  };
  // What came through the pipe since the last call.
  Caught Take();

 private:
  int wake_read_fd_ = -1;
};

}  // namespace tunelo::ui
