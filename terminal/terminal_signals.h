#pragma once
// The signals while the terminal back-end has the screen. A self-pipe wakes the input
// loop for SIGWINCH and for the terminating signals while it waits: SIGINT, SIGTERM,
// SIGHUP, and every other signal whose default action ends the process (SIGUSR1,
// SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF, SIGPOLL, SIGSTKFLT, SIGPWR, the
// real-time signals) unless an action was set on it before. When one arrives while the
// program is busy elsewhere, the handler puts the terminal back itself, with bytes
// prepared in advance, and ends the process with status 128 + signal. Before SIGQUIT,
// SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS, SIGXCPU and SIGXFSZ take their own
// action (a core dump, a sanitizer's report), the terminal and standard error are put
// back as well.

#include <termios.h>

#include <optional>
#include <string>
#include <string_view>

namespace tunelo::ui {

// An async-signal-safe action the handlers run before they end the process for a terminating
// signal that came while the program was busy: the program's last chance to put its data
// away (nullptr: none). Named temporary files (common/output_file.h) are removed after it.
void SetSignalExitAction(void (*action)(void*) noexcept, void* data) noexcept;

// While on, a terminating signal that comes while the program is busy goes through the pipe
// as it does while the loop waits, for the loop to end the program in order at its next read
// (a pending save written on the way); a second one that comes while it is still busy ends
// the process at once.
void SetSignalsEndInOrder(bool in_order) noexcept;

class TerminalSignals {
 public:
  // Catches the signals from here on. tty_fd is where the handlers write the reset
  // bytes, and saved_modes the terminal modes they put back there (none: left alone).
  // Only one may exist at a time; throws std::runtime_error ("PROGRAM: the terminal is
  // already in use", or the pipe could not be made) with nothing changed.
  TerminalSignals(const std::string& program, int tty_fd,
                  const std::optional<termios>& saved_modes);
  // The previous actions back, the pipe closed.
  ~TerminalSignals();
  TerminalSignals(const TerminalSignals&) = delete;
  TerminalSignals& operator=(const TerminalSignals&) = delete;

  // What a handler writes before it ends the process: mouse reporting off, the normal
  // screen back and the like. Kept when it fits in 160 bytes.
  void SetResetBytes(std::string_view bytes);
  // A copy of the real standard error (or -1), which the fatal signals' handler
  // points descriptor 2 back at.
  void SetSavedStderr(int fd);

  // Readable when a signal came for the input loop.
  int WakeFd() const { return wake_read_fd_; }
  // Between these the terminating signals wake the loop instead of ending the
  // process; the loop calls them around its wait.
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
