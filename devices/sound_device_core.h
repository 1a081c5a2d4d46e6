#pragma once
// The one state machine of the real-time sound outputs: when the device opens, runs dry,
// closes when idle, stalls, hands the timing to the standby (silent) clock and takes it
// back, and what a lost device does. The outputs (the PulseAudio stream, SDL's device, the
// PC speaker) are adapters: they move samples and report what their device does; the core
// decides. The states and their edges are drawn in docs/sound_device.md.
//
// Using it for a new output:
//   - implement DeviceAdapter (five calls, each made by the core with the adapter's guard
//     held, on the thread that called the core);
//   - hold one DeviceCore and one standby clock (a SilentClock) and guard the core with one
//     lock of the adapter's (the PulseAudio stream uses its library's lock);
//   - call Begin from the output's Begin, Pulled from the device's thread each time it asks
//     for samples, RanDry once the music it rendered has ended, Look when the time Look
//     last returned has come (and after a wait), Lost when the device goes away;
//   - while StandbyHasTiming() the output's Wait is the standby clock's.
// Times come in as arguments, so that the core runs on a fake clock in tests.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tunelo::devices {

// The clock that keeps the music's time while no device does.
class StandbyClock {
 public:
  virtual ~StandbyClock() = default;
  // Ticks from now on until the player stops.
  virtual void Begin() = 0;
  // As Begin, with the whole ticks that fall in `missed` run at once first.
  virtual void BeginLate(std::chrono::nanoseconds missed) = 0;
  // Ends a run at once; returns when no tick is running.
  virtual void Halt() = 0;
};

// What the core asks of an output's device.
class DeviceAdapter {
 public:
  virtual ~DeviceAdapter() = default;
  // Opens the device (waiting a bounded time at most); false, with the reason, when it
  // cannot be had.
  virtual bool Open(std::string* problem) = 0;
  // The player has started on the open device: it sounds from the device's next sample.
  // False, with the reason, when the device turned out to be gone.
  virtual bool Play(std::string* problem) = 0;
  // The music has run dry and been heard: the device closes (or sleeps) until a next note.
  virtual void Close() = 0;
  // The standby clock takes the timing: the device stops running the player's tick.
  virtual void Hold() = 0;
  // The device asks for samples again after a stall: what it holds goes, and a fresh
  // engine runs the tick from here. False, with the reason, when that failed.
  virtual bool Resume(std::string* problem) = 0;
};

enum class DeviceState {
  Closed,      // nothing open: the next note opens the device
  Opening,     // Open() is under way
  Ready,       // open, before its first note
  Playing,     // the device runs the tick
  RunningDry,  // open, the music has ended; closes after the idle delay
  Stalled,     // the device stopped asking while music played: the standby has the timing
  Lost,        // the device went away: the standby has the timing; the next note reopens
  Failed,      // no device could be had: the standby for good
};

const char* DeviceStateName(DeviceState state);

struct DeviceTimes {
  std::chrono::nanoseconds stall;  // no request for this long while music plays
  // As stall, for the first request after a device that has just opened begins to play: a
  // server may take longer to start a new stream than to keep one going (a sink that
  // idles in long blocks reads a new stream only when its block ends).
  std::chrono::nanoseconds first_request;
  std::chrono::nanoseconds buffer;      // held ahead by the device: ticks run early
  std::chrono::nanoseconds idle_close;  // after running dry, until the device closes
  std::chrono::nanoseconds look;        // how often to look while the music rings out
};

// Not thread-safe but for Pulled and the atomic readers; every other call with the
// adapter's guard held.
class DeviceCore {
 public:
  using Time = std::chrono::steady_clock::time_point;

  DeviceCore(DeviceAdapter& device, StandbyClock& standby, DeviceTimes times)
      : device_(device), standby_(standby), times_(times) {}

  // Opens the device ahead of the first note (from Closed only).
  void Open(Time now);
  // The player has started.
  void Begin(Time now);
  // The device asked for samples (any thread, no guard needed).
  void Pulled(Time now);
  // As Pulled, from a thread holding the guard: a stalled device takes the music back at
  // once. True when it did (the device resumed).
  bool PulledTakeBack(Time now);
  // The music rendered has ended and has been heard.
  void RanDry(Time now);
  // Looks for a stall, running dry (`dry`) and the idle close; returns when to look next:
  // while music plays, when a stall would be due; none: not before the next note.
  std::optional<Time> Look(Time now, bool music_running, bool dry);
  // The device went away; the standby takes over music that plays.
  void Lost(Time now, bool music_running, const std::string& why);
  // No device will be had.
  void Fail(const std::string& why);

  DeviceState State() const { return state_; }
  // The device should run the tick (render music).
  bool DeviceTicks() const;
  std::string Problem() const { return problem_; }
  // Any thread:
  bool StandbyHasTiming() const { return standby_has_timing_.load(); }
  bool Audible() const { return audible_.load(); }
  // The sound went away while music played, at some time since the device opened.
  bool SoundLost() const { return sound_lost_.load(); }
  // The device that played went away and has not been had again (the Lost state).
  bool LostNow() const { return lost_now_.load(); }

 private:
  void OpenNow();
  void PlayNow(Time now);
  void HandOver(Time now);
  bool TakeBack();
  void ToStandby(DeviceState state, const std::string& why);
  std::chrono::nanoseconds SincePull(Time now) const;

  DeviceAdapter& device_;
  StandbyClock& standby_;
  const DeviceTimes times_;
  DeviceState state_ = DeviceState::Closed;
  bool opened_once_ = false;
  Time dry_since_{};
  std::uint64_t pulls_at_stall_ = 0;
  std::uint64_t pulls_at_play_ = 0;
  bool first_play_ = false;  // the play since pulls_at_play_ is the first since the open
  std::string problem_;
  std::atomic<std::int64_t> last_pull_{0};  // Time's ticks since its epoch
  std::atomic<std::uint64_t> pulls_{0};
  std::atomic<bool> standby_has_timing_{false};
  std::atomic<bool> audible_{true};
  std::atomic<bool> sound_lost_{false};
  std::atomic<bool> lost_now_{false};
};

}  // namespace tunelo::devices
