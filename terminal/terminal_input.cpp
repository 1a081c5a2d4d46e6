#include "terminal/terminal_input.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

#include "terminal/arrival_reader.h"

namespace tunelo::ui {
namespace {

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

TerminalInput::TerminalInput(int records_fd, bool utf8, TerminalSignals& signals,
                             ScreenPlace& screen, std::function<Clock::time_point()> now)
    : records_fd_(records_fd),
      signals_(signals),
      screen_(screen),
      now_(std::move(now)),
      decoder_(utf8) {}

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
  std::array<char, 16384> bytes{};
  const ssize_t n = read(records_fd_, bytes.data(), bytes.size());
  if (n < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
  if (n == 0) return false;  // the end of the input: the terminal is gone
  records_.append(bytes.data(), static_cast<std::size_t>(n));
  for (const ArrivedBytes& arrived : TakeArrivalRecords(records_)) {
    Decode(arrived.bytes, arrived.arrived);
  }
  return true;
}

void TerminalInput::Decode(const std::string& bytes, Clock::time_point arrived) {
  // What the decoder held was complete if these bytes came after the quiet delay.
  const auto quiet = QuietDelay();
  if (quiet && arrived - last_bytes_ >= *quiet) {
    for (const InputEvent& event : decoder_.Quiet()) Queue(event, last_bytes_);
  }
  last_bytes_ = arrived;
  for (const InputEvent& event : decoder_.Feed(bytes)) Queue(event, arrived);
  if (decoder_.TakeKeyboardFlags() && !keyboard_protocol_) {
    keyboard_protocol_ = true;
    if (answered_) answered_();
  }
}

void TerminalInput::Queue(const InputEvent& event, Clock::time_point arrived) {
  const auto* key = std::get_if<KeyEvent>(&event);
  if (keyboard_protocol_ && key && key->key == Key::Character && key->character == 'c' &&
      key->ctrl && !key->alt && key->action == KeyAction::Press) {
    pending_.push_back({HangUpEvent{.signal = SIGINT}, arrived});
    hung_up_ = true;
    return;
  }
  // While the terminal is too small, its notice hides the screen: no input but a resize
  // (and the signals) reaches the program.
  const Viewport& where = screen_.Where();
  if (const auto* mouse = std::get_if<MouseEvent>(&event)) {
    if (auto on_screen = MouseOnScreen(*mouse, where)) pending_.push_back({*on_screen, arrived});
  } else if (where.fits) {
    pending_.push_back({event, arrived});
  }
}

std::optional<InputEvent> TerminalInput::Read(std::chrono::milliseconds timeout) {
  // The common case in a flood: no clock, no poll.
  if (auto event = PopPending()) return event;
  const bool forever = timeout.count() < 0;
  const auto deadline = now_() + std::min<Clock::duration>(timeout, kLongestWait);
  for (bool polled = false;; polled = true) {
    if (auto event = PopPending()) return event;
    if (hung_up_) return HangUpEvent{};
    const auto now = now_();
    // Bytes just read may end at once: an Esc that came a while ago is the Escape key.
    if (EndQuietInput(now)) continue;
    if (polled && !forever && now >= Until(deadline)) return std::nullopt;
    const int wait_ms = WaitMilliseconds(forever ? -1 : Milliseconds(Until(deadline) - now), now);
    if (auto event = WaitAndRead(wait_ms)) return event;
    if (pending_.empty() && !hung_up_ && outside_ready_) return std::nullopt;
  }
}

TerminalInput::Clock::time_point TerminalInput::Until(Clock::time_point deadline) const {
  // A lone Esc so far is a key in the making: its short delay is waited out, so that
  // Esc stops a playback as soon as it can be told (the playback reads with no wait).
  if (decoder_.Holds() != KeyDecoder::Holding::Escape) return deadline;
  return std::max(deadline, last_bytes_ + kEscapeDelay);
}

std::optional<InputEvent> TerminalInput::PopPending() {
  if (pending_.empty()) return std::nullopt;
  Arrived next = std::move(pending_.front());
  pending_.pop_front();
  last_arrival_ = next.at;
  return std::move(next.event);
}

bool TerminalInput::EndQuietInput(Clock::time_point now) {
  const auto quiet = QuietDelay();
  if (!quiet || now - last_bytes_ < *quiet) return false;
  // Bytes still waiting to be read may be the rest: they say by their arrival.
  pollfd input{.fd = records_fd_, .events = POLLIN, .revents = 0};
  if (poll(&input, 1, 0) > 0) return false;
  for (const InputEvent& event : decoder_.Quiet()) Queue(event, last_bytes_);
  return true;
}

int TerminalInput::WaitMilliseconds(int deadline_ms, Clock::time_point now) const {
  const auto quiet = QuietDelay();
  if (!quiet) return deadline_ms;
  const int quiet_ms = Milliseconds(last_bytes_ + *quiet - now);
  return deadline_ms < 0 ? quiet_ms : std::min(deadline_ms, quiet_ms);
}

std::optional<InputEvent> TerminalInput::WaitAndRead(int wait_ms) {
  std::array<pollfd, 3> fds = {pollfd{.fd = records_fd_, .events = POLLIN, .revents = 0},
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
    last_arrival_ = now_();
    return HangUpEvent{.signal = caught.signal};
  }
  if (caught.resized) {
    screen_.Resize();
    last_arrival_ = now_();
    return ResizeEvent{};
  }
  return std::nullopt;
}

}  // namespace tunelo::ui
