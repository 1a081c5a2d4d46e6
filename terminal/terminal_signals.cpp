#include "terminal/terminal_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "common/ending_signals.h"
#include "common/output_file.h"
#include "common/write_all.h"

namespace tunelo::ui {
namespace {

// Always caught: the ways a user ends a program.
constexpr std::array<int, 3> kTerminatingSignals = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = 65;  // signal numbers run from 1 to 64

bool IsTerminating(int s) {
  return s == SIGINT || s == SIGTERM || s == SIGHUP;
}

// Of the other signals whose default action ends the process (EndingSignals), those that
// dump core are fatal: the terminal goes back before their own action. The rest are caught as
// the three above when nobody has an action on them yet, so that a library's own handler
// keeps working.
std::vector<int> OtherEndingSignals() {
  std::vector<int> others;
  for (const int s : EndingSignals()) {
    if (!IsTerminating(s) && !DumpsCore(s) && s < kSignalCount) others.push_back(s);
  }
  return others;
}

std::vector<int> FatalSignals() {
  std::vector<int> fatal;
  for (const int s : EndingSignals()) {
    if (DumpsCore(s) && s < kSignalCount) fatal.push_back(s);
  }
  return fatal;
}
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
  std::array<char, 160> resume_bytes{};
  volatile std::size_t resume_length = 0;
  // By signal number: the action before ours, and whether ours is installed.
  std::array<struct sigaction, kSignalCount> previous{};
  std::array<bool, kSignalCount> installed{};
  // By signal number: the fatal ones' action before ours, and whether ours is on them.
  std::array<struct sigaction, kSignalCount> fatal_previous{};
  std::array<bool, kSignalCount> fatal{};
  // The thread that made the TerminalSignals, which alone ends the program, and the
  // signals that other threads pass on to it (every one of ours but the faults).
  pthread_t main_thread{};
  sigset_t passed_on{};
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

bool OnMainThread() {
  return pthread_equal(pthread_self(), state.main_thread) != 0;
}

// On another thread: the signal goes on to the main thread, and this thread blocks ours
// from now on (in the mask it returns to, and in its own for a sanitizer that calls the
// handler outside the kernel's frame). Async-signal-safe.
void PassOn(int signal_number, void* context) {
  if (context != nullptr) {
    sigset_t& mask = static_cast<ucontext_t*>(context)->uc_sigmask;
    for (int s = 1; s < kSignalCount; ++s) {
      if (sigismember(&state.passed_on, s) == 1) sigaddset(&mask, s);
    }
  }
  pthread_sigmask(SIG_BLOCK, &state.passed_on, nullptr);
  pthread_kill(state.main_thread, signal_number);
}

void OnSignal(int signal_number, siginfo_t*, void* context) {
  const int saved_errno = errno;
  if (!OnMainThread()) {
    PassOn(signal_number, context);
    errno = saved_errno;
    return;
  }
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

// SIGTSTP: the terminal given back as on the way out (the sound runs dry while the process
// is stopped), the process stopped, and on SIGCONT the terminal taken again in the modes the
// program had; the loop is woken to draw everything anew. SIGSTOP rather than SIGTSTP stops
// it, since the kernel ignores SIGTSTP in a process group without a shell (under tmux).
void OnSuspend(int signal_number, siginfo_t*, void* context) {
  const int saved_errno = errno;
  if (!OnMainThread()) {
    PassOn(signal_number, context);
    errno = saved_errno;
    return;
  }
  termios program_modes{};
  const bool have_modes = tcgetattr(state.tty_fd, &program_modes) == 0;
  PutTerminalBack();
  raise(SIGSTOP);
  if (have_modes) tcsetattr(state.tty_fd, TCSADRAIN, &program_modes);
  WriteAll(state.tty_fd, state.resume_bytes.data(), state.resume_length);
  [[maybe_unused]] const ssize_t n = write(state.wake_write_fd, &kResizeByte, 1);
  errno = saved_errno;
}

// A fault of the instruction that ran (it comes again when the instruction reruns), not
// a signal that was sent or that ends the process whatever it does (SIGQUIT, SIGABRT,
// SIGXCPU, SIGXFSZ).
bool IsFault(int signal_number, const siginfo_t* info) {
  const bool can_fault = signal_number == SIGILL || signal_number == SIGBUS ||
                         signal_number == SIGFPE || signal_number == SIGSEGV ||
                         signal_number == SIGSYS || signal_number == SIGTRAP;
  return can_fault && info != nullptr && info->si_code > 0;
}

// Sent to the whole process rather than raised by this thread (abort() raises its own).
bool SentToTheProcess(const siginfo_t* info) {
  return info == nullptr || info->si_code != SI_TKILL;
}

// A sent SIGQUIT, SIGABRT or SIGXCPU that the loop can end in order, its data put away.
bool EndsInOrder(int signal_number, const siginfo_t* info) {
  return end_in_order.load() && ending_in_order == 0 && !IsFault(signal_number, info) &&
         SentToTheProcess(info) && signal_number != SIGXFSZ;
}

void OnFatalSignal(int signal_number, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  if (!IsFault(signal_number, info) && SentToTheProcess(info) && !OnMainThread()) {
    PassOn(signal_number, context);
    errno = saved_errno;
    return;
  }
  if (EndsInOrder(signal_number, info)) {
    ending_in_order = 1;
    const char byte = static_cast<char>(signal_number);
    [[maybe_unused]] const ssize_t n = write(state.wake_write_fd, &byte, 1);
    errno = saved_errno;
    return;
  }
  if (signal_number > 0 && signal_number < kSignalCount) {
    const auto i = static_cast<std::size_t>(signal_number);
    if (state.fatal[i]) sigaction(signal_number, &state.fatal_previous[i], nullptr);
  }
  PutTerminalBack();
  if (state.saved_stderr >= 0) dup2(state.saved_stderr, STDERR_FILENO);
  // The data is put away unless the program itself went wrong (or the save would meet the
  // file-size limit again).
  if (!IsFault(signal_number, info) && signal_number != SIGXFSZ) {
    if (const ExitAction action = exit_action.load()) action(exit_data.load());
    RemoveTemporaryFiles();
  }
  // A fault comes again when the instruction reruns, now to the previous action; any
  // other signal is raised again.
  if (!IsFault(signal_number, info)) raise(signal_number);
}

}  // namespace

EndingSignalsBlocked::EndingSignalsBlocked() {
  sigset_t ending;
  sigemptyset(&ending);
  for (const int s : kTerminatingSignals) sigaddset(&ending, s);
  for (const int s : OtherEndingSignals()) sigaddset(&ending, s);
  for (const int s : {SIGWINCH, SIGQUIT, SIGXCPU, SIGTSTP}) sigaddset(&ending, s);
  pthread_sigmask(SIG_BLOCK, &ending, &previous_);
}

EndingSignalsBlocked::~EndingSignalsBlocked() {
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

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
  state.resume_length = 0;
  state.saved_stderr = -1;
  state.waiting = 0;
  ending_in_order = 0;

  std::vector<int> ending(kTerminatingSignals.begin(), kTerminatingSignals.end());
  for (const int s : OtherEndingSignals()) {
    struct sigaction now {};
    if (sigaction(s, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
        now.sa_handler == SIG_DFL) {
      ending.push_back(s);
    }
  }
  state.main_thread = pthread_self();
  struct sigaction action {};
  action.sa_sigaction = OnSignal;
  sigemptyset(&action.sa_mask);
  for (const int s : ending) sigaddset(&action.sa_mask, s);
  sigaddset(&action.sa_mask, SIGWINCH);
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  state.passed_on = action.sa_mask;
  sigaddset(&state.passed_on, SIGTSTP);
  for (const int s : {SIGQUIT, SIGABRT, SIGXCPU, SIGXFSZ, SIGTRAP}) sigaddset(&state.passed_on, s);
  state.installed.fill(false);
  // SIGWINCH is installed before ncurses starts, so that ncurses leaves it (and the
  // terminating signals) to us.
  ending.push_back(SIGWINCH);
  for (const int s : ending) {
    const auto i = static_cast<std::size_t>(s);
    state.installed[i] = sigaction(s, &action, &state.previous[i]) == 0;
  }

  struct sigaction suspend = action;
  suspend.sa_sigaction = OnSuspend;
  state.installed[SIGTSTP] = sigaction(SIGTSTP, &suspend, &state.previous[SIGTSTP]) == 0;

  struct sigaction fatal {};
  fatal.sa_sigaction = OnFatalSignal;
  sigemptyset(&fatal.sa_mask);
  // The handler puts the previous action back itself (not at once: a signal sent to
  // another thread is passed on to the main one, to this handler again).
  fatal.sa_flags = static_cast<int>(SA_SIGINFO | SA_NODEFER);
  state.fatal.fill(false);
  for (const int s : FatalSignals()) {
    // One the program ignores (SIGXFSZ, for a write past a file-size limit to fail) stays so.
    const auto i = static_cast<std::size_t>(s);
    struct sigaction now {};
    sigaction(s, nullptr, &now);
    if ((now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_IGN) continue;
    state.fatal[i] = sigaction(s, &fatal, &state.fatal_previous[i]) == 0;
  }
}

TerminalSignals::~TerminalSignals() {
  for (std::size_t i = 0; i < state.installed.size(); ++i) {
    if (state.installed[i]) sigaction(static_cast<int>(i), &state.previous[i], nullptr);
    state.installed[i] = false;
  }
  for (std::size_t i = 0; i < state.fatal.size(); ++i) {
    if (state.fatal[i]) sigaction(static_cast<int>(i), &state.fatal_previous[i], nullptr);
    state.fatal[i] = false;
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

void TerminalSignals::SetResumeBytes(std::string_view bytes) {
  if (bytes.size() > state.resume_bytes.size()) return;
  state.resume_length = 0;
  std::memcpy(state.resume_bytes.data(), bytes.data(), bytes.size());
  state.resume_length = bytes.size();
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
