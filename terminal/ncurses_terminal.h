#pragma once
// The terminal back-end for people: shows the cell screen on the terminal behind
// standard input and output through ncurses, and reads its keys and mouse itself.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "ui/terminal.h"

namespace tunelo::ui {

class NcursesTerminal final : public Terminal {
 public:
  // Takes over the terminal: alternate screen, no echo, keys one by one, mouse
  // reporting on, standard error silenced until Restore(). program names the program
  // in the messages. Throws std::runtime_error with a message for the user
  // ("PROGRAM: standard output is not a terminal") when standard input or output is
  // not a terminal, the terminal type is unknown, or it lacks colours or cursor
  // addressing; the terminal is then left as it was. Only one may exist at a time.
  // SIGINT, SIGTERM and SIGHUP are caught from here on: while Read() waits they come
  // as HangUpEvent{signal}; at any other time the terminal is restored at once and the
  // process ends with status 128 + signal. Before SIGQUIT, SIGABRT, SIGSEGV and the
  // other fatal signals take their own action, the terminal is put back as well.
  explicit NcursesTerminal(const std::string& program);
  ~NcursesTerminal() override;  // Restore()s
  NcursesTerminal(const NcursesTerminal&) = delete;
  NcursesTerminal& operator=(const NcursesTerminal&) = delete;

  // Draws the cells that changed since the last frame, in one update.
  void Present(const CellScreen& screen) override;
  // Keys, mouse presses, releases and moves (in screen cells), ResizeEvent after the
  // screen was redrawn for a new terminal size, HangUpEvent for a closed terminal
  // (signal 0) or a caught signal. Blocks without polling.
  std::optional<InputEvent> Read(std::chrono::milliseconds timeout) override;
  // Mouse reporting off, the normal screen back, the terminal modes and standard error
  // as they were, the signals' default actions back. Later calls do nothing; Read()
  // then reports HangUpEvent{0}.
  void Restore() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tunelo::ui
