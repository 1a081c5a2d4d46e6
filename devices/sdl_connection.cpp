#include "devices/sdl_connection.h"

namespace tunelo::devices {

bool SdlConnection::Stuck(Time now, Time last_request, std::chrono::nanoseconds stall) const {
  return state_ == State::Stalled || (state_ == State::Open && now - last_request >= stall);
}

bool SdlConnection::Open(std::string* problem) {
  if (state_ == State::Unstarted) {
    if (!calls_.StartLibrary(problem)) return false;
    state_ = State::Closed;
  }
  if (state_ == State::Open || state_ == State::Stalled) calls_.CloseDevice();
  if (!calls_.OpenDevice(problem)) {
    state_ = State::Closed;
    return false;
  }
  state_ = State::Open;
  return true;
}

// Open and idle after music: once the last sound has been heard the device holds only
// silence, and a new device beats waiting behind it.
bool SdlConnection::Play(std::string* problem) {
  if (state_ == State::Open && !calls_.OnlySilenceLeft()) return true;
  return Reopen(problem);
}

void SdlConnection::Close() {
  if (state_ == State::Open || state_ == State::Stalled) calls_.CloseDevice();
  if (state_ != State::Unstarted) state_ = State::Closed;
}

void SdlConnection::Hold() {
  calls_.HoldStream();
  if (state_ == State::Open) state_ = State::Stalled;
}

// The engine missed the ticks the standby ran: a fresh one, in a fresh device.
bool SdlConnection::Resume(std::string* problem) {
  calls_.FreshEngine();
  return Reopen(problem);
}

bool SdlConnection::Reopen(std::string* problem) {
  Close();
  if (Open(problem)) return true;
  if (state_ == State::Closed) state_ = State::Lost;
  return false;
}

}  // namespace tunelo::devices
