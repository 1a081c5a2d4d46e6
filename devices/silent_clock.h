#pragma once
// The silent clock: a thread that runs the player tick in real time when there is no
// sound device, or while the device has stalled. It ticks only between its own Begin()
// and the tick that finds the player stopped (or a Halt()), so that a device that hands
// the timing over and takes it back never has two clocks ticking one player.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "devices/real_time_output.h"
#include "devices/sound_device_core.h"

namespace tunelo::devices {

class SilentClock : public RealTimeOutput, public StandbyClock {
 public:
  // Called on the clock's thread after each tick it runs, with what the tick left.
  using TickCallback = std::function<void(const music::TickResult&)>;

  explicit SilentClock(music::Player& player, TickCallback after_tick = {});
  ~SilentClock() override;

  bool Audible() const override { return false; }
  unsigned Rate() const override { return 0; }

  // Starts a run: ticks from now on until the player stops.
  void Begin() override;
  // As Begin(), with `owed` ticks run at once first: the ticks another clock missed.
  void BeginLate(unsigned owed);
  // As Begin(), with the whole ticks that fall in `missed` run at once first (none when
  // it is not positive): another clock stopped that long ago.
  void BeginLate(std::chrono::nanoseconds missed) override;
  // Ends a run at once and returns when no tick is running; the next Begin starts again.
  void Halt() override;

  void Wait() override;
  void WaitUntilSilent() override;

 private:
  void Run();

  music::Player& player_;
  TickCallback after_tick_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool begun_ = false;    // a Begin() not yet taken up by the thread
  bool halt_ = false;     // a Halt() waits for the run to end
  bool running_ = false;  // the thread is in a run
  unsigned owed_ = 0;
  std::uint64_t ticks_ = 0;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace tunelo::devices
