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
  // Takes the terminal (alternate screen, raw keys, mouse reporting; standard error
  // silenced) until Restore(); one at a time. Throws std::runtime_error with a message for
  // the user ("PROGRAM: standard output is not a terminal") and leaves the terminal as it
  // was when it is no terminal or lacks colours or cursor addressing. The signals: see
  // terminal_signals.h; while Read() waits they come as HangUpEvent{signal}.
  explicit NcursesTerminal(const std::string& program);
  ~NcursesTerminal() override;  // Restore()s
  NcursesTerminal(const NcursesTerminal&) = delete;
  NcursesTerminal& operator=(const NcursesTerminal&) = delete;

  // Draws the cells that changed since the last frame, in one update.
  void Present(const CellScreen& screen) override;
  // Blocks without polling. ResizeEvent comes after the screen was redrawn for the new
  // size; HangUpEvent for a closed terminal (signal 0) or a caught signal.
  std::optional<InputEvent> Read(std::chrono::milliseconds timeout) override;
  bool ReportsReleases() const override;
  // When the bytes of the last event read arrived (as a reader of the terminal saw them).
  std::optional<std::chrono::steady_clock::time_point> LastArrival() const override;
  void AlsoWakeOn(int fd) override;
  // Everything as it was before; later calls do nothing, and Read() then reports
  // HangUpEvent{0}.
  void Restore() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tunelo::ui
