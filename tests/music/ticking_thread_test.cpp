// The player shared by two threads: the program's thread queues while a tick thread
// (standing in for the audio callback) takes entries out. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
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
  explicit TickingThread(Player& player) : player_(player) {}
  ~TickingThread() override { Stop(); }
  void Begin() override {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] {
      while (!stop_) {
        const TickResult r = player_.Tick();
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
  Player& player_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<QueueEntry> started_;
};

TEST(TickingThread, PlaysEveryEntryInOrder) {
  const std::string text =
      "T255 L64 " + std::string(60, 'c') + " MS" + std::string(30, 'd') + " ML P64 e P64 e.. N0";
  RecordedPlayer reference;
  std::vector<QueueEntry> expected = reference.Entries(text);

  Player player;
  TickingThread ticking(player);
  {
    ScopedToneOutput attached(player, ticking);
    PlayMusic(player, text);  // blocks on the full queue while the thread plays
    PlayMusic(player, "MB c MF");
    PlayMusic(player, "");  // the foreground wait for the last of it
    while (player.PlayerRunning()) std::this_thread::sleep_for(std::chrono::microseconds(50));
    ticking.Stop();
  }

  expected.push_back({1, 7, 1139});  // "c" at tempo 255, length 64, still legato
  const std::vector<QueueEntry> started = ticking.Started();
  ASSERT_EQ(started.size(), expected.size());
  for (std::size_t i = 0; i < started.size(); ++i)
    EXPECT_EQ(started[i], expected[i]) << "entry " << i + 1;
}

// The tick runs on another thread, so the program's thread can look at PlayerBusy in the
// middle of one. Two notes of 2 ticks each: busy from the start until the second tick,
// in which the first note is in its last tick with one note waiting. A look before the
// second tick has begun that finds the player not busy has seen a tick half done (the
// first note taken out of NotesWaiting before its ticks are in TicksLeft).
//
// One thread plays the rounds, the other looks all the while, in between two reads of
// how far the rounds have got; no round waits for a look, so the test ends however the
// two threads are scheduled, and a look is judged only by the progress it saw.
TEST(TickingThread, PlayerBusyNeverSeesATickHalfDone) {
  class NoClock : public ToneOutput {
    void Wait() override {}
  } no_clock;
  Player player;
  ScopedToneOutput attached(player, no_clock);
  // Round r with t of its ticks begun: 4r + t, t counted up to 3; the notes are queued
  // before t = 0 is published.
  std::atomic<std::uint64_t> progress{3};
  std::atomic<bool> done{false};
  constexpr std::uint64_t kRounds = 100000;
  std::thread rounds([&] {
    const NoteEntries note{{1, 2, 1139}, {}, false};
    for (std::uint64_t round = 1; round <= kRounds; ++round) {
      EXPECT_TRUE(player.SoundNote(note));
      EXPECT_TRUE(player.SoundNote(note));
      player.StartPlayer();
      progress.store(4 * round);
      std::uint64_t begun = 0;
      do progress.store(4 * round + std::min<std::uint64_t>(++begun, 3));
      while (player.Tick().on);
    }
    done = true;
  });
  std::uint64_t looks = 0, half_done = 0;
  while (!done) {
    const std::uint64_t before = progress.load();
    const bool busy = player.PlayerBusy();
    // A read-modify-write: the loads of PlayerBusy come before it on every machine.
    const std::uint64_t after = progress.fetch_add(0);
    ++looks;
    if (before == after && after % 4 < 2 && !busy) ++half_done;
  }
  rounds.join();
  EXPECT_EQ(half_done, 0u) << "of " << looks << " looks";
}

}  // namespace
}  // namespace tunelo::music
