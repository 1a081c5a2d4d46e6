#pragma once
// Start-up and restore of the terminal back-end: the checks that the terminal can show
// the screen, ncurses started on it for output only, the terminal modes, mouse
// reporting, and all of it undone again.

#include <string>

#include "terminal/terminal_signals.h"

struct screen;  // ncurses' SCREEN

namespace tunelo::ui {

class NcursesSession {
 public:
  // Takes over the terminal behind standard input and output: alternate screen, no
  // echo, bytes one by one, Ctrl+C still a signal (Ctrl+\ and Ctrl+Z nothing), mouse
  // reporting with button-event tracking and SGR coordinates. Hands signals the bytes
  // that undo it. Throws std::runtime_error ("PROGRAM: standard output is not a
  // terminal" and the like) when standard input or output is no terminal, TERM is
  // unset or unknown, or the terminal lacks colours or cursor addressing; the terminal
  // has then seen no byte.
  NcursesSession(const std::string& program, TerminalSignals& signals);
  ~NcursesSession() { End(); }
  NcursesSession(const NcursesSession&) = delete;
  NcursesSession& operator=(const NcursesSession&) = delete;

  // The terminal takes UTF-8 (the locale says so).
  bool Utf8() const { return utf8_; }
  // Mouse reporting off, the normal screen and the modes back. Later calls do nothing.
  void End();

  // The terminal answered the query of the kitty keyboard protocol that the session
  // sent at start: its flags that report repeats and releases and every key as an
  // escape code are pushed, and popped again on every way out (End, the signals'
  // handlers) and around a suspension. Later calls do nothing.
  void PushKeyboardFlags();
  bool KeyboardFlagsPushed() const { return flags_pushed_; }

 private:
  screen* screen_ = nullptr;
  bool utf8_ = true;
  TerminalSignals* signals_ = nullptr;
  std::string reset_;  // the signals' bytes, before the flags
  std::string resume_;
  bool flags_pushed_ = false;
};

}  // namespace tunelo::ui
