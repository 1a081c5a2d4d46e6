#include "devices/sound_device_core.h"

namespace tunelo::devices {

const char* DeviceStateName(DeviceState state) {
  switch (state) {
    case DeviceState::Closed:
      return "closed";
    case DeviceState::Opening:
      return "opening";
    case DeviceState::Ready:
      return "ready";
    case DeviceState::Playing:
      return "playing";
    case DeviceState::RunningDry:
      return "running dry";
    case DeviceState::Stalled:
      return "stalled";
    case DeviceState::Lost:
      return "lost";
    case DeviceState::Failed:
      return "failed";
  }
  return "?";
}

void DeviceCore::Open(Time) {
  if (state_ == DeviceState::Closed) OpenNow();
}

void DeviceCore::Begin(Time now) {
  switch (state_) {
    case DeviceState::Failed:
    case DeviceState::Opening:
      return standby_.Begin();
    case DeviceState::Stalled:
      // Back to the device once it asks for samples again; until then, silence.
      if (pulls_.load() == pulls_at_stall_) return standby_.Begin();
      TakeBack();
      break;
    case DeviceState::Closed:
    case DeviceState::Lost:
      OpenNow();
      break;
    case DeviceState::Ready:
    case DeviceState::Playing:
    case DeviceState::RunningDry:
      break;
  }
  if (!DeviceTicks()) return standby_.Begin();
  PlayNow(now);
}

void DeviceCore::Pulled(Time now) {
  last_pull_.store(now.time_since_epoch().count());
  pulls_.fetch_add(1);
}

bool DeviceCore::PulledTakeBack(Time now) {
  Pulled(now);
  if (state_ != DeviceState::Stalled) return false;
  if (TakeBack()) return true;
  standby_.Begin();  // the music goes on in silence
  return false;
}

void DeviceCore::RanDry(Time now) {
  if (state_ != DeviceState::Playing) return;
  state_ = DeviceState::RunningDry;
  dry_since_ = now;
}

std::optional<DeviceCore::Time> DeviceCore::Look(Time now, bool music_running, bool dry) {
  if (state_ == DeviceState::Playing) {
    if (music_running) {
      // Only when a stall would be due: the requests themselves need no look.
      const bool first = first_play_ && pulls_.load() == pulls_at_play_;
      const Time stall_at =
          Time(Time::duration(last_pull_.load())) + (first ? times_.first_request : times_.stall);
      if (now < stall_at) return stall_at;
      HandOver(now);
      return std::nullopt;
    }
    if (!dry) return now + times_.look;
    RanDry(now);
  }
  if (state_ != DeviceState::RunningDry) return std::nullopt;
  if (music_running) return now + times_.look;  // its Begin is on its way
  const Time close_at = dry_since_ + times_.idle_close;
  if (now < close_at) return close_at;
  device_.Close();
  state_ = DeviceState::Closed;
  return std::nullopt;
}

void DeviceCore::Lost(Time now, bool music_running, const std::string& why) {
  switch (state_) {
    case DeviceState::Opening:
      problem_ = why;  // Open() says so
      return;
    case DeviceState::Lost:
    case DeviceState::Failed:
      return;
    case DeviceState::Stalled:
      sound_lost_.store(true);
      break;
    case DeviceState::Closed:
    case DeviceState::Ready:
    case DeviceState::Playing:
    case DeviceState::RunningDry:
      if (music_running) {
        // The standby takes the music over from where the device last asked.
        sound_lost_.store(true);
        device_.Hold();
        standby_.BeginLate(SincePull(now) - times_.buffer);
      }
      break;
  }
  ToStandby(DeviceState::Lost, why);
}

void DeviceCore::Fail(const std::string& why) {
  if (state_ == DeviceState::Failed) return;
  ToStandby(DeviceState::Failed, why);
}

bool DeviceCore::DeviceTicks() const {
  return state_ == DeviceState::Ready || state_ == DeviceState::Playing ||
         state_ == DeviceState::RunningDry;
}

void DeviceCore::OpenNow() {
  const bool reopening = state_ == DeviceState::Lost;
  state_ = DeviceState::Opening;
  std::string why;
  if (!device_.Open(&why)) {
    // A device that once played may come back at a later note; one never had does not.
    ToStandby(opened_once_ ? DeviceState::Lost : DeviceState::Failed, why);
    return;
  }
  if (reopening) standby_.Halt();  // its last run has ended with the music: never two clocks
  state_ = DeviceState::Ready;
  opened_once_ = true;
  problem_.clear();
  standby_has_timing_.store(false);
  audible_.store(true);
  lost_now_.store(false);
}

void DeviceCore::PlayNow(Time now) {
  last_pull_.store(now.time_since_epoch().count());  // a closed device asked for nothing
  pulls_at_play_ = pulls_.load();
  first_play_ = state_ == DeviceState::Ready;
  std::string why;
  if (device_.Play(&why)) {
    state_ = DeviceState::Playing;
    return;
  }
  sound_lost_.store(true);
  ToStandby(DeviceState::Lost, why);
  standby_.Begin();
}

// The ticks the device would have run since it last asked, less those it ran ahead into
// its buffer.
void DeviceCore::HandOver(Time now) {
  device_.Hold();
  state_ = DeviceState::Stalled;
  pulls_at_stall_ = pulls_.load();
  standby_has_timing_.store(true);
  standby_.BeginLate(SincePull(now) - times_.buffer);
}

// The standby stops after its tick, and a fresh engine (the old one missed the standby's
// ticks) sounds from the device's next sample.
bool DeviceCore::TakeBack() {
  standby_.Halt();
  standby_has_timing_.store(false);
  std::string why;
  if (device_.Resume(&why)) {
    state_ = DeviceState::Playing;
    return true;
  }
  sound_lost_.store(true);
  ToStandby(DeviceState::Lost, why);
  return false;
}

void DeviceCore::ToStandby(DeviceState state, const std::string& why) {
  state_ = state;
  lost_now_.store(state == DeviceState::Lost);
  if (!why.empty() || problem_.empty()) problem_ = why;
  audible_.store(false);
  standby_has_timing_.store(true);
}

std::chrono::nanoseconds DeviceCore::SincePull(Time now) const {
  return now - Time(Time::duration(last_pull_.load()));
}

}  // namespace tunelo::devices
