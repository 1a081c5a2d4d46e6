#include "devices/pulse_connection.h"

namespace tunelo::devices {

namespace {

constexpr const char* kStreamGone = "the sound server closed the stream";

}  // namespace

void PulseConnection::ConnectionReady() {
  if (state_ == State::Connecting) calls_.OpenStream(true);
}

void PulseConnection::StreamReady() {
  if (state_ == State::Opening) {
    state_ = State::Playing;
  } else if (state_ == State::Connecting) {
    state_ = State::Corked;
    ever_ready_ = true;
    problem_.clear();
  }
}

bool PulseConnection::Failed(PulseFailure failure, const std::string& why) {
  if (Connected()) {
    state_ = State::Lost;  // the device core keeps the reason
    return true;
  }
  if (state_ == State::Connecting) {
    Fail(failure == PulseFailure::Refused ? State::NoServer : State::NotHeard, why);
  }
  return false;
}

void PulseConnection::Look(Time now) {
  if (state_ == State::Connecting && now >= deadline_) {
    Fail(State::NotHeard, "the sound server does not answer");
  }
}

PulseLink PulseConnection::Link() const {
  switch (state_) {
    case State::NoServer:
      return PulseLink::NoServer;
    case State::Connecting:
    case State::NotHeard:
      return PulseLink::NotHeard;
    default:
      return PulseLink::Ready;  // it came that far, whatever happened since
  }
}

// The first time, the connection begun at the start; after a loss, or a failed attempt
// after one, a new connection; after an idle close, a new stream, not waited for: the
// server's first request on it plays.
bool PulseConnection::Open(std::string* problem) {
  const bool retry = state_ == State::NotHeard || state_ == State::NoServer;
  if (state_ == State::Lost || (ever_ready_ && retry)) {
    calls_.Disconnect();
    state_ = State::Connecting;
    deadline_ = Time::max();
    calls_.Connect();
  } else if (state_ == State::NoStream) {
    state_ = State::Opening;
    calls_.OpenStream(false);
    return true;
  }
  if (state_ == State::Connecting) {
    deadline_ = clock_() + open_timeout_;
    for (Look(clock_()); state_ == State::Connecting; Look(clock_())) {
      calls_.AwaitReport(deadline_);
    }
  }
  if (Connected()) return true;
  *problem = problem_;
  return false;
}

bool PulseConnection::Play(std::string* problem) {
  switch (state_) {
    case State::Opening:
      return true;  // its first request plays
    case State::Corked:
      calls_.Fill();
      calls_.Uncork();
      state_ = State::Playing;
      return true;
    case State::Playing:
    case State::Stalled:
      calls_.Fill();
      state_ = State::Playing;
      return true;
    default:
      *problem = kStreamGone;
      return false;
  }
}

// The stream goes: an idle piano leaves the server nothing to do. The connection stays, so
// that the next note only opens a stream.
void PulseConnection::Close() {
  if (!Connected()) return;
  calls_.DropStream();
  state_ = State::NoStream;
}

void PulseConnection::Hold() {
  if (state_ == State::Playing) state_ = State::Stalled;
}

bool PulseConnection::Resume(std::string* problem) {
  switch (state_) {
    case State::Stalled:
    case State::Playing:
      state_ = State::Playing;
      calls_.Restart();
      return true;
    case State::Opening:
    case State::Corked:
      calls_.Restart();
      return true;
    default:
      *problem = kStreamGone;
      return false;
  }
}

bool PulseConnection::Connected() const {
  switch (state_) {
    case State::Corked:
    case State::Playing:
    case State::Stalled:
    case State::Opening:
    case State::NoStream:
      return true;
    default:
      return false;
  }
}

void PulseConnection::Fail(State state, const std::string& why) {
  state_ = state;
  if (problem_.empty()) problem_ = why;
}

}  // namespace tunelo::devices
