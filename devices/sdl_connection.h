#pragma once
// SDL's device as a state machine of its own: whether the library has started, whether a
// device is open and asking for samples, stalled, or lost, and what the device core's calls
// do to it. It makes no library call itself: it asks an SdlCalls for them, so that it runs
// on fake calls and made-up times in tests. Its states are drawn in docs/sound_device.md.

#include <chrono>
#include <string>

#include "devices/sound_device_core.h"

namespace tunelo::devices {

// What the connection asks of SDL's device; each call with the device's guard held.
class SdlCalls {
 public:
  virtual ~SdlCalls() = default;
  // Starts SDL's audio (or takes the start made in the background); false, with the reason.
  virtual bool StartLibrary(std::string* problem) = 0;
  // Opens a device whose callback runs the player's tick (after a lead-in of silence where
  // the use wants one); false, with the reason.
  virtual bool OpenDevice(std::string* problem) = 0;
  // The callback stops ticking, then the device closes.
  virtual void CloseDevice() = 0;
  // The music has been heard, and what the device still holds is silence only.
  virtual bool OnlySilenceLeft() = 0;
  // The callback renders silence and runs no tick: the standby has the timing.
  virtual void HoldStream() = 0;
  // A fresh engine for the next device (the old one missed the standby's ticks).
  virtual void FreshEngine() = 0;
};

class SdlConnection final : public DeviceAdapter {
 public:
  using Time = std::chrono::steady_clock::time_point;

  enum class State {
    Unstarted,  // SDL's audio has not started: the first open starts it
    Closed,     // started, no device open: the next note opens one
    Open,       // a device is open, its callback runs the tick
    Stalled,    // a device is open but asks for nothing: the standby has the timing
    Lost,       // a device could not be opened again: the next note tries anew
  };

  explicit SdlConnection(SdlCalls& calls) : calls_(calls) {}

  State Current() const { return state_; }
  // A device that asked for nothing since `last_request` for `stall`, or that stalled:
  // closing it might never return (a stopped server keeps SDL's thread from ending).
  bool Stuck(Time now, Time last_request, std::chrono::nanoseconds stall) const;

  // DeviceAdapter, called by the device core:
  bool Open(std::string* problem) override;
  bool Play(std::string* problem) override;
  void Close() override;
  void Hold() override;
  bool Resume(std::string* problem) override;

 private:
  bool Reopen(std::string* problem);

  SdlCalls& calls_;
  State state_ = State::Unstarted;
};

}  // namespace tunelo::devices
