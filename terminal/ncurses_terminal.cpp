// The ncurses back-end, put together: signals first, then standard error silenced,
// then ncurses for the output, then the input read past ncurses (which merges a mouse
// press and release that arrive together into one click and drops some when they
// queue up). Restore() takes them down in the opposite order.

#include "terminal/ncurses_terminal.h"

#include <termios.h>
#include <unistd.h>

#include "common/stderr_silenced.h"
#include "terminal/arrival_reader.h"
#include "terminal/ncurses_session.h"
#include "terminal/terminal_input.h"
#include "terminal/terminal_output.h"
#include "terminal/terminal_signals.h"

namespace tunelo::ui {
namespace {

std::optional<termios> ModesOf(int fd) {
  termios modes{};
  if (tcgetattr(fd, &modes) != 0) return std::nullopt;
  return modes;
}

}  // namespace

struct NcursesTerminal::Impl {
  explicit Impl(const std::string& program)
      : signals(std::in_place, program, STDOUT_FILENO, ModesOf(STDIN_FILENO)),
        quiet(std::in_place) {
    signals->SetSavedStderr(quiet->Saved());
    try {
      // ncurses reports an unknown terminal type on standard error; it is silenced.
      session.emplace(program, *signals);
    } catch (...) {
      signals->SetSavedStderr(-1);
      throw;
    }
    output.emplace(session->Utf8());
    reader.emplace(program, STDIN_FILENO);
    input.emplace(reader->Fd(), session->Utf8(), *signals, *output);
    input->OnKeyboardProtocol([this] { session->PushKeyboardFlags(); });
  }

  // Constructed in this order, taken down in the other.
  std::optional<TerminalSignals> signals;
  std::optional<StderrSilenced> quiet;
  std::optional<NcursesSession> session;
  std::optional<TerminalOutput> output;
  std::optional<ArrivalReader> reader;
  std::optional<TerminalInput> input;
};

NcursesTerminal::NcursesTerminal(const std::string& program)
    : impl_(std::make_unique<Impl>(program)) {}

NcursesTerminal::~NcursesTerminal() {
  Restore();
}

void NcursesTerminal::Restore() {
  Impl& m = *impl_;
  if (!m.session) return;
  m.input.reset();
  m.reader.reset();
  m.output.reset();
  m.session.reset();
  m.signals->SetSavedStderr(-1);
  m.quiet.reset();
  m.signals.reset();
}

void NcursesTerminal::Present(const CellScreen& screen) {
  if (impl_->output) impl_->output->Present(screen);
}

std::optional<InputEvent> NcursesTerminal::Read(std::chrono::milliseconds timeout) {
  if (!impl_->input) return HangUpEvent{};
  return impl_->input->Read(timeout);
}

bool NcursesTerminal::ReportsReleases() const {
  return impl_->input && impl_->input->KeyboardProtocol();
}

std::optional<std::chrono::steady_clock::time_point> NcursesTerminal::LastArrival() const {
  if (!impl_->input) return std::nullopt;
  return impl_->input->LastArrival();
}

void NcursesTerminal::AlsoWakeOn(int fd) {
  if (impl_->input) impl_->input->AlsoWakeOn(fd);
}

}  // namespace tunelo::ui
