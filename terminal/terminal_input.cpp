#include "terminal/terminal_input.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

#include "terminal/terminal_viewport.h"

namespace tunelo::ui {
namespace {

// A lone Esc is the Escape key when nothing follows within this delay; Alt+letter
// comes as Esc and the letter together.
constexpr std::chrono::milliseconds kEscapeDelay{25};
// How long the rest of a key's sequence or a mouse report may take once its start
// has arrived.
constexpr std::chrono::milliseconds kSequenceDelay{100};
// A day is as good as for ever, and keeps the deadline from overflowing.
constexpr std::chrono::hours kLongestWait{24};

int Milliseconds(std::chrono::steady_clock::duration left) {
  using std::chrono::milliseconds;
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  // Rounded up, so that the wait never ends just before its time.
  return static_cast<int>(std::chrono::ceil<milliseconds>(left).count());
}

}  // namespace

TerminalInput::TerminalInput(int input_fd, bool utf8, TerminalSignals& signals,
                             TerminalOutput& output)
    : input_fd_(input_fd), signals_(signals), output_(output), decoder_(utf8) {}

std::optional<TerminalInput::Clock::duration> TerminalInput::QuietDelay() const {
  switch (decoder_.Holds()) {
    case KeyDecoder::Holding::Nothing:
      return std::nullopt;
    case KeyDecoder::Holding::Escape:
      return kEscapeDelay;
    default:
      return kSequenceDelay;
  }
}

bool TerminalInput::ReadBytes() {
  std::array<char, 4096> bytes{};
  const ssize_t n = read(input_fd_, bytes.data(), bytes.size());
  if (n < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
  if (n == 0) return false;  // the end of the input: the terminal is gone
  last_bytes_ = Clock::now();
  for (const InputEvent& event : decoder_.Feed({bytes.data(), static_cast<std::size_t>(n)})) {
    Queue(event);
  }
  if (decoder_.TakeKeyboardFlags() && !keyboard_protocol_) {
    keyboard_protocol_ = true;
    if (answered_) answered_();
  }
  return true;
}

void TerminalInput::Queue(const InputEvent& event) {
  const auto* key = std::get_if<KeyEvent>(&event);
  if (keyboard_protocol_ && key && key->key == Key::Character && key->character == 'c' &&
      key->ctrl && !key->alt && key->action == KeyAction::Press) {
    pending_.emplace_back(HangUpEvent{.signal = SIGINT});
    hung_up_ = true;
    return;
  }
  // While the terminal is too small, its notice hides the screen: no input but a resize
  // (and the signals) reaches the program.
  const Viewport& where = output_.Where();
  if (const auto* mouse = std::get_if<MouseEvent>(&event)) {
    if (auto on_screen = MouseOnScreen(*mouse, where)) pending_.emplace_back(*on_screen);
  } else if (where.fits) {
    pending_.push_back(event);
  }
}

std::optional<InputEvent> TerminalInput::Read(std::chrono::milliseconds timeout) {
  // The common case in a flood: no clock, no poll.
  if (auto event = PopPending()) return event;
  const bool forever = timeout.count() < 0;
  const auto deadline = Clock::now() + std::min<Clock::duration>(timeout, kLongestWait);
  for (;;) {
    if (auto event = PopPending()) return event;
    if (hung_up_) return HangUpEvent{};
    const auto now = Clock::now();
    if (EndQuietInput(now)) continue;
    const int wait_ms = WaitMilliseconds(forever ? -1 : Milliseconds(deadline - now), now);
    if (auto event = WaitAndRead(wait_ms)) return event;
    if (pending_.empty() && !hung_up_ && outside_ready_) return std::nullopt;
    if (pending_.empty() && !hung_up_ && !forever && Clock::now() >= deadline) {
      return std::nullopt;
    }
  }
}

std::optional<InputEvent> TerminalInput::PopPending() {
  if (pending_.empty()) return std::nullopt;
  InputEvent event = pending_.front();
  pending_.pop_front();
  return event;
}

bool TerminalInput::EndQuietInput(Clock::time_point now) {
  const auto quiet = QuietDelay();
  if (!quiet || now - last_bytes_ < *quiet) return false;
  // The first check after the delay finds nothing more: what is held ends.
  pollfd input{.fd = input_fd_, .events = POLLIN, .revents = 0};
  if (poll(&input, 1, 0) > 0) return false;
  for (const InputEvent& event : decoder_.Quiet()) Queue(event);
  return true;
}

int TerminalInput::WaitMilliseconds(int deadline_ms, Clock::time_point now) const {
  const auto quiet = QuietDelay();
  if (!quiet) return deadline_ms;
  const int quiet_ms = Milliseconds(last_bytes_ + *quiet - now);
  return deadline_ms < 0 ? quiet_ms : std::min(deadline_ms, quiet_ms);
}

std::optional<InputEvent> TerminalInput::WaitAndRead(int wait_ms) {
  std::array<pollfd, 3> fds = {pollfd{.fd = input_fd_, .events = POLLIN, .revents = 0},
                               pollfd{.fd = signals_.WakeFd(), .events = POLLIN, .revents = 0},
                               pollfd{.fd = outside_fd_, .events = POLLIN, .revents = 0}};
  signals_.BeginWait();
  const int ready = poll(fds.data(), outside_fd_ >= 0 ? 3 : 2, wait_ms);
  signals_.EndWait();
  outside_ready_ = outside_fd_ >= 0 && (fds[2].revents & POLLIN) != 0;
  if (ready < 0 && errno != EINTR) {
    hung_up_ = true;
    return std::nullopt;
  }
  if ((fds[1].revents & POLLIN) != 0) {
    if (auto event = TakeSignals()) return event;
  }
  if (fds[0].revents != 0 && !ReadBytes()) hung_up_ = true;
  return std::nullopt;
}

std::optional<InputEvent> TerminalInput::TakeSignals() {
  const TerminalSignals::Caught caught = signals_.Take();
  if (caught.signal != 0) {
    hung_up_ = true;
    return HangUpEvent{.signal = caught.signal};
  }
  if (caught.resized) {
    output_.Resize();
    return ResizeEvent{};
  }
  return std::nullopt;
}

}  // namespace tunelo::ui
