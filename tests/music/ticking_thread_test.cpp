// The player shared by two threads: the program's thread queues while a tick thread
// (standing in for the audio callback) takes entries out. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "music/music.h"
#include "music/player.h"
#include "tests/music/player_test_support.h"

namespace tunelo::music {
namespace {

// Ticks as fast as it can on its own thread from Begin() on; waits sleep briefly.
class TickingThread : public ToneOutput {
 public:
  ~TickingThread() override { Stop(); }
  void Begin() override {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] {
      while (!stop_) {
        const TickResult r = PlayerTick();
        if (r.started) {
          std::lock_guard lock(mutex_);
          started_.push_back(*r.started);
        }
        if (!r.on) std::this_thread::yield();
      }
    });
  }
  void Wait() override { std::this_thread::sleep_for(std::chrono::microseconds(20)); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<QueueEntry> Started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<QueueEntry> started_;
};

TEST(TickingThread, PlaysEveryEntryInOrder) {
  ResetPlayer();
  RecordingClock reference;
  AttachToneOutput(&reference);
  const std::string text =
      "T255 L64 " + std::string(60, 'c') + " MS" + std::string(30, 'd') + " ML P64 e P64 e.. N0";
  PlayMusic(text);
  reference.Drain();
  ResetPlayer();

  TickingThread ticking;
  AttachToneOutput(&ticking);
  PlayMusic(text);  // blocks on the full queue while the thread plays
  PlayMusic("MB c MF");
  PlayMusic("");  // the foreground wait for the last of it
  while (PlayerRunning()) std::this_thread::sleep_for(std::chrono::microseconds(50));
  ticking.Stop();
  AttachToneOutput(nullptr);

  std::vector<QueueEntry> expected = reference.Entries();
  expected.push_back({1, 7, 1139});  // "c" at tempo 255, length 64, still legato
  const std::vector<QueueEntry> started = ticking.Started();
  ASSERT_EQ(started.size(), expected.size());
  for (std::size_t i = 0; i < started.size(); ++i)
    EXPECT_EQ(started[i], expected[i]) << "entry " << i + 1;
  ResetPlayer();
}

}  // namespace
}  // namespace tunelo::music
