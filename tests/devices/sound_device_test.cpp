// The sound device through SDL's headless drivers, in-process: the disk driver's file is
// what the device played; an unknown driver falls back to the silent clock. Each test runs
// in its own process (gtest_discover_tests), so each sets its own SDL environment.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/real_time_output.h"
#include "music/player.h"
#include "tests/support/wall_clock.h"
#include "tests/tone/signal_analysis.h"

namespace tunelo::devices {
namespace {

using music::Articulation;
using music::kClocksPerTick;
using music::kTimerClockHz;
using music::Pitch;
using music::ScopedToneOutput;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test_support::kSchedulingSlackSeconds;

// Catches what is written to file descriptor 2 while it lives.
class StderrCapture {
 public:
  explicit StderrCapture(const fs::path& file) : file_(file) {
    saved_ = ::dup(2);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  std::string Stop() {
    if (saved_ >= 0) {
      ::dup2(saved_, 2);
      ::close(saved_);
      saved_ = -1;
    }
    std::ifstream in(file_);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  ~StderrCapture() { Stop(); }

 private:
  fs::path file_;
  int saved_ = -1;
};

class SoundDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tone-device-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  music::Player player_;
};

double SamplesOf(double ticks, unsigned rate) {
  return ticks * kClocksPerTick * rate / kTimerClockHz;
}

std::vector<std::int16_t> ReadSamples(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::int16_t> x(bytes.size() / 2);
  std::memcpy(x.data(), bytes.data(), x.size() * 2);
  return x;
}

// Waits in the foreground as PlayMusic does at the end of a call.
void ForegroundWait(music::Player& player) {
  const std::uint32_t seen = player.NotBusyTicks();
  while (player.PlayerBusy() && player.NotBusyTicks() == seen) player.WaitForPlayer();
}

// The disk driver writes the device's samples to a file: the tune is in it, at pitch and
// with its lengths, and the driver's chatter went to the log, not to standard error.
TEST_F(SoundDeviceTest, DiskDriverRecordsTheTune) {
  const fs::path raw = dir_ / "out.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  std::vector<std::string> log;
  StderrCapture capture(dir_ / "stderr");
  std::string problem = "unset";
  unsigned rate = 0;
  {
    auto output =
        OpenRealTimeOutput(player_, &problem, [&](std::string_view m) { log.emplace_back(m); });
    ASSERT_TRUE(output->Audible()) << problem;
    rate = output->Rate();
    ScopedToneOutput attached(player_, *output);
    // o2c, o2a, o6b at tempo 255, length 8, normal: 61 + 7 ticks each.
    for (const Pitch p : {Pitch{0, 2}, Pitch{9, 2}, Pitch{11, 6}}) {
      ASSERT_TRUE(player_.SoundNote(p, 8, 0, 255, Articulation::Normal));
    }
    player_.StartPlayer();
    output->WaitUntilSilent();
  }
  EXPECT_EQ(capture.Stop(), "");
  EXPECT_TRUE(problem.empty()) << problem;
  EXPECT_FALSE(log.empty());  // the disk driver always warns
  EXPECT_EQ(rate, 48000u);

  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::int16_t> x(bytes.size() / 2);
  std::memcpy(x.data(), bytes.data(), x.size() * 2);
  const auto segments = tone_test::FindSegments(x, tone::ToneEngine::kAmplitude);
  ASSERT_EQ(segments.size(), 3u);
  const std::uint16_t divisors[] = {4554, 2711, 150};
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(testing::Message() << "note " << k);
    EXPECT_NEAR(segments[k].Duration(), SamplesOf(61, rate), 1.0);
    if (k > 0) {
      EXPECT_NEAR(segments[k].onset - segments[k - 1].onset, SamplesOf(68, rate), 1.0);
    }
    const double want = static_cast<double>(kTimerClockHz) / divisors[k];
    EXPECT_NEAR(tone_test::MeasurePitch(x, segments[k].begin + 40, segments[k].end - 40,
                                        tone::ToneEngine::kAmplitude, rate),
                want, want * 0.001);
  }
}

// With the dummy driver the callback paces the player: WaitUntilSilent returns once the tune has
// played. (The dummy driver's pacing is only roughly real time.)
TEST_F(SoundDeviceTest, DummyDriverPlaysInRealTime) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::string problem;
  auto output = OpenRealTimeOutput(player_, &problem);
  ASSERT_TRUE(output->Audible()) << problem;
  ScopedToneOutput attached(player_, *output);
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(player_.SoundNote(Pitch{0, 3}, 8, 0, 255, Articulation::Normal));
  const auto start = Clock::now();
  player_.StartPlayer();
  output->WaitUntilSilent();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double tune = 4.0 * 68 * kClocksPerTick / kTimerClockHz;  // 0.467 s
  EXPECT_FALSE(player_.PlayerRunning());
  EXPECT_GT(seconds, 0.8 * tune);
  EXPECT_LT(seconds, tune + kSchedulingSlackSeconds);
}

// After a few idle seconds the device is closed; the next note opens it again and plays
// in time.
TEST_F(SoundDeviceTest, DeviceReopensAfterIdling) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::string problem;
  auto output = OpenRealTimeOutput(player_, &problem);
  ASSERT_TRUE(output->Audible()) << problem;
  ScopedToneOutput attached(player_, *output);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    ASSERT_TRUE(player_.SoundNote(Pitch{0, 3}, 8, 0, 255, Articulation::Legato));  // 70 ticks
    const auto start = Clock::now();
    player_.StartPlayer();
    output->WaitUntilSilent();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GT(seconds, 0.8 * 70 * kClocksPerTick / kTimerClockHz);
    EXPECT_LT(seconds, 70.0 * kClocksPerTick / kTimerClockHz + kSchedulingSlackSeconds);
    if (round == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3600));
  }
}

// A note started from idle sounds from the first callback after StartPlayer: the first
// note opens the device (its first samples are the note's), and a note after the player
// has run dry, with the device still open, starts within the next callback. Every entry
// keeps its exact length across the stop and the restart.
TEST_F(SoundDeviceTest, IdleStartSoundsInTheFirstCallback) {
  const fs::path raw = dir_ / "out.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "1", 1);  // fast, but the callbacks still come one by one
  auto output = OpenRealTimeOutput(player_, nullptr, {}, SoundUse::Interactive);
  // Its library loads meanwhile, as once the piano's screen is up; nothing opens before the
  // first note.
  output->Prepare();
  EXPECT_EQ(output->Rate(), 0u);
  ScopedToneOutput attached(player_, *output);
  std::uintmax_t written_at_start = 0;
  for (int note = 0; note < 2; ++note) {
    if (note == 1) {
      while (player_.PlayerRunning()) output->Wait();
      // A few idle callbacks written since the player stopped: the first note has rung out.
      const std::uintmax_t stopped_at = fs::file_size(raw) / 2;
      while ((written_at_start = fs::file_size(raw) / 2) < stopped_at + 4 * 256) {
        output->Wait();
      }
    }
    // o3c at tempo 255, length 8, normal: 61 ticks of tone, 7 of gap.
    ASSERT_TRUE(player_.SoundNote(Pitch{0, 3}, 8, 0, 255, Articulation::Normal));
    player_.StartPlayer();
  }
  output->WaitUntilSilent();
  const unsigned rate = output->Rate();
  ASSERT_EQ(rate, 48000u);
  const std::vector<std::int16_t> x = ReadSamples(raw);
  const auto segments = tone_test::FindSegments(x, tone::ToneEngine::kAmplitude);
  ASSERT_EQ(segments.size(), 2u);
  // Each note begins at the first sample of a callback (the step's centre lies
  // kStepLatency samples later), where a tick-bound start would fall anywhere: the
  // device's first callback (after what SDL writes while the device is still paused), and
  // for the second the first callback after StartPlayer.
  for (const auto& segment : segments) {
    const double start = segment.onset - tone::ToneEngine::kStepLatency;
    EXPECT_NEAR(std::remainder(start, 256.0), 0.0, 1.0) << segment.onset;
  }
  EXPECT_GE(segments[1].onset, static_cast<double>(written_at_start));
  for (const auto& segment : segments) {
    EXPECT_NEAR(segment.Duration(), SamplesOf(61, rate), 1.0);
  }
}

// A device that stops pulling samples while music plays (here the disk driver writing into
// a pipe nobody reads) hands the timing to the silent clock: a foreground wait ends when
// the music would have, the tune plays to its end in silence, and once the device pulls
// again the next note is heard.
TEST_F(SoundDeviceTest, StalledDeviceHandsTheTimingToTheSilentClock) {
  const fs::path pipe = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ::fcntl(reader, F_SETPIPE_SZ, 4096);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", pipe.c_str(), 1);
  unsetenv("SDL_DISKAUDIODELAY");  // real time
  std::atomic<bool> reading{true}, done{false};
  std::vector<std::int16_t> heard;
  std::mutex heard_mutex;
  std::thread drain([&] {
    std::int16_t block[2048];
    while (!done) {
      if (!reading) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      const ssize_t n = ::read(reader, block, sizeof block);
      if (n > 0) {
        std::lock_guard lock(heard_mutex);
        heard.insert(heard.end(), block, block + n / 2);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  });
  {
    auto output = OpenRealTimeOutput(player_, nullptr, {}, SoundUse::Interactive);
    ScopedToneOutput attached(player_, *output);
    // Two notes of 420 ticks, 0.72 s (legato, length 2 at tempo 171): the wait ends about
    // one tick before the second note begins.
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(player_.SoundNote(Pitch{9, 2}, 2, 0, 171, Articulation::Legato));
    }
    const double music = 420.0 * kClocksPerTick / kTimerClockHz;
    const auto start = Clock::now();
    player_.StartPlayer();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reading = false;  // the device stalls
    ForegroundWait(player_);
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GT(waited, music - 0.1);
    EXPECT_LT(waited,
              music + kSchedulingSlackSeconds);  // not forever: the stall lasts until we read again
    while (player_.PlayerRunning()) output->Wait();
    {
      std::lock_guard lock(heard_mutex);
      heard.clear();
    }
    reading = true;  // the device pulls again
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(player_.SoundNote(Pitch{0, 3}, 8, 0, 255, Articulation::Normal));
    player_.StartPlayer();
    output->WaitUntilSilent();
  }
  done = true;
  drain.join();
  ::close(reader);
  std::lock_guard lock(heard_mutex);
  const auto segments = tone_test::FindSegments(heard, tone::ToneEngine::kAmplitude);
  ASSERT_FALSE(segments.empty()) << "the note after the stall is heard";
  EXPECT_NEAR(segments.back().Duration(), SamplesOf(61, 48000), 1.0);
}

// No device: the silent clock takes over, says why, and nothing reaches standard error.
// An unknown driver fails in SDL's init; ALSA without a sound card fails in opening the
// device, and ALSA itself prints a screenful about the missing card meanwhile.
TEST_F(SoundDeviceTest, NoDeviceFallsBackToTheSilentClock) {
  for (const char* driver : {"no-such-driver", "alsa"}) {
    SCOPED_TRACE(driver);
    setenv("SDL_AUDIODRIVER", driver, 1);
    StderrCapture capture(dir_ / "stderr");
    std::string problem;
    auto output = OpenRealTimeOutput(player_, &problem);
    EXPECT_EQ(capture.Stop(), "");
    if (output->Audible()) continue;  // a machine with a sound card: nothing to fall back from
    EXPECT_FALSE(problem.empty());
    ScopedToneOutput attached(player_, *output);
    ASSERT_TRUE(player_.SoundNote(Pitch{0, 2}, 8, 0, 255, Articulation::Legato));  // 70 ticks
    const auto start = Clock::now();
    player_.StartPlayer();
    output->WaitUntilSilent();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GT(seconds, 0.9 * 70 * kClocksPerTick / kTimerClockHz);
    EXPECT_LT(seconds, 70.0 * kClocksPerTick / kTimerClockHz + kSchedulingSlackSeconds);
  }
}

}  // namespace
}  // namespace tunelo::devices
