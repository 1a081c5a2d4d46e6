#include "terminal/terminal_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "common/output_file.h"
#include "common/write_all.h"

namespace tunelo::ui {
namespace {

// Always caught: the ways a user ends a program.
constexpr std::array<int, 3> kTerminatingSignals = {SIGINT, SIGTERM, SIGHUP};
// The other signals whose default action ends the process (the real-time ones
// besides): caught as those three when nobody has an action on them yet, so that a
// library's own handler keeps working.
constexpr std::array<int, 9> kOtherEndingSignals = {SIGUSR1, SIGUSR2, SIGALRM,   SIGPIPE, SIGVTALRM,
                                                    SIGPROF, SIGPOLL, SIGSTKFLT, SIGPWR};
// Their default action dumps core: the terminal goes back first.
constexpr std::array<int, 9> kFatalSignals = {SIGQUIT, SIGILL, SIGABRT, SIGBUS, SIGFPE,
                                              SIGSEGV, SIGSYS, SIGXCPU, SIGXFSZ};
constexpr int kSignalCount = 65;  // signal numbers run from 1 to 64
constexpr char kResizeByte = 'W';

// What the handlers need. A handler can reach nothing else, so this is the one piece of
// state at file scope; only one TerminalSignals exists at a time.
struct SignalState {
  std::atomic<bool> active{false};
  volatile std::sig_atomic_t waiting = 0;
  int wake_write_fd = -1;
  int tty_fd = -1;
  termios saved_modes{};
  bool have_saved_modes = false;
  volatile int saved_stderr = -1;
  std::array<char, 160> reset_bytes{};
  volatile std::size_t reset_length = 0;
  // By signal number: the action before ours, and whether ours is installed.
  std::array<struct sigaction, kSignalCount> previous{};
  std::array<bool, kSignalCount> installed{};
  std::array<struct sigaction, kFatalSignals.size()> fatal_previous{};
};
constinit SignalState state;

// SetSignalExitAction's: apart from state, since it outlives any one TerminalSignals.
using ExitAction = void (*)(void*) noexcept;
constinit std::atomic<ExitAction> exit_action{nullptr};
constinit std::atomic<void*> exit_data{nullptr};
constinit std::atomic<bool> end_in_order{false};
// A terminating signal has gone through the pipe: the next one that finds the program
// busy ends it at once.
constinit volatile std::sig_atomic_t ending_in_order = 0;
static_assert(std::atomic<bool>::is_always_lock_free);

// Async-signal-safe: mouse reporting off, the normal screen back, the modes as they were.
void PutTerminalBack() {
  WriteAll(state.tty_fd, state.reset_bytes.data(), state.reset_length);
  if (state.have_saved_modes) tcsetattr(state.tty_fd, TCSADRAIN, &state.saved_modes);
}

void OnSignal(int signal_number) {
  const int saved_errno = errno;
  const bool in_order = end_in_order.load() && ending_in_order == 0;
  if (signal_number == SIGWINCH || state.waiting != 0 || in_order) {
    if (signal_number != SIGWINCH) ending_in_order = 1;
    const char byte = signal_number == SIGWINCH ? kResizeByte : static_cast<char>(signal_number);
    // One byte into a non-blocking pipe: when it is full, the loop is woken already.
    [[maybe_unused]] const ssize_t n = write(state.wake_write_fd, &byte, 1);
    errno = saved_errno;
    return;
  }
  // Busy elsewhere: put the terminal back now and end, as the window system would.
  PutTerminalBack();
  if (const ExitAction action = exit_action.load()) action(exit_data.load());
  RemoveTemporaryFiles();
  _exit(128 + signal_number);
}

void OnFatalSignal(int signal_number, siginfo_t* info, void*) {
  PutTerminalBack();
  if (state.saved_stderr >= 0) dup2(state.saved_stderr, STDERR_FILENO);
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    if (kFatalSignals[i] == signal_number)
      sigaction(signal_number, &state.fatal_previous[i], nullptr);
  }
  // A fault comes again when the instruction reruns, now to the previous action; a
  // signal that was sent is sent again.
  if (info == nullptr || info->si_code <= 0) raise(signal_number);
}

}  // namespace

void SetSignalExitAction(void (*action)(void*) noexcept, void* data) noexcept {
  exit_action.store(nullptr);
  exit_data.store(data);
  exit_action.store(action);
}

void SetSignalsEndInOrder(bool in_order) noexcept {
  end_in_order.store(in_order);
}

TerminalSignals::TerminalSignals(const std::string& program, int tty_fd,
                                 const std::optional<termios>& saved_modes) {
  if (state.active.exchange(true)) {
    throw std::runtime_error(program + ": the terminal is already in use");
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int error = errno;
    state.active = false;
    throw std::runtime_error(program + ": cannot make a pipe: " + std::strerror(error));
  }
  wake_read_fd_ = fds[0];
  state.wake_write_fd = fds[1];
  state.tty_fd = tty_fd;
  state.have_saved_modes = saved_modes.has_value();
  if (saved_modes) state.saved_modes = *saved_modes;
  state.reset_length = 0;
  state.saved_stderr = -1;
  state.waiting = 0;
  ending_in_order = 0;

  std::vector<int> ending(kTerminatingSignals.begin(), kTerminatingSignals.end());
  std::vector<int> others(kOtherEndingSignals.begin(), kOtherEndingSignals.end());
  for (int s = SIGRTMIN; s <= SIGRTMAX && s < kSignalCount; ++s) others.push_back(s);
  for (const int s : others) {
    struct sigaction now {};
    if (sigaction(s, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
        now.sa_handler == SIG_DFL) {
      ending.push_back(s);
    }
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (const int s : ending) sigaddset(&action.sa_mask, s);
  sigaddset(&action.sa_mask, SIGWINCH);
  action.sa_flags = SA_RESTART;
  state.installed.fill(false);
  // SIGWINCH is installed before ncurses starts, so that ncurses leaves it (and the
  // terminating signals) to us.
  ending.push_back(SIGWINCH);
  for (const int s : ending) {
    const auto i = static_cast<std::size_t>(s);
    state.installed[i] = sigaction(s, &action, &state.previous[i]) == 0;
  }

  struct sigaction fatal {};
  fatal.sa_sigaction = OnFatalSignal;
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = static_cast<int>(SA_SIGINFO | SA_RESETHAND);
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    // One the program ignores (SIGXFSZ, for a write past a file-size limit to fail) stays so.
    struct sigaction now {};
    sigaction(kFatalSignals[i], nullptr, &now);
    if ((now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_IGN) {
      state.fatal_previous[i] = now;
      continue;
    }
    sigaction(kFatalSignals[i], &fatal, &state.fatal_previous[i]);
  }
}

TerminalSignals::~TerminalSignals() {
  for (std::size_t i = 0; i < state.installed.size(); ++i) {
    if (state.installed[i]) sigaction(static_cast<int>(i), &state.previous[i], nullptr);
    state.installed[i] = false;
  }
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    sigaction(kFatalSignals[i], &state.fatal_previous[i], nullptr);
  }
  close(wake_read_fd_);
  close(state.wake_write_fd);
  state.wake_write_fd = -1;
  state.saved_stderr = -1;
  state.active = false;
}

void TerminalSignals::SetResetBytes(std::string_view bytes) {
  if (bytes.size() > state.reset_bytes.size()) return;
  state.reset_length = 0;  // a handler never sees half of them
  std::memcpy(state.reset_bytes.data(), bytes.data(), bytes.size());
  state.reset_length = bytes.size();
}

void TerminalSignals::SetSavedStderr(int fd) {
  state.saved_stderr = fd;
}

void TerminalSignals::BeginWait() {
  state.waiting = 1;
}

void TerminalSignals::EndWait() {
  state.waiting = 0;
}

TerminalSignals::Caught TerminalSignals::Take() {
  Caught caught;
  std::array<char, 64> bytes{};
  for (;;) {
    const ssize_t n = read(wake_read_fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return caught;
    for (ssize_t i = 0; i < n; ++i) {
      const char byte = bytes[static_cast<std::size_t>(i)];
      if (byte == kResizeByte) {
        caught.resized = true;
      } else if (caught.signal == 0) {
        caught.signal = byte;
      }
    }
  }
}

}  // namespace tunelo::ui
