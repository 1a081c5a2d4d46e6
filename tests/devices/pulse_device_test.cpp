// The PulseAudio stream in-process, against a server of the test's own: a PulseAudio
// daemon with a null sink, in a temporary folder that is its XDG_RUNTIME_DIR and HOME, with
// PULSE_SERVER pointing at its socket; the test ends it by its pid. A recorder on the
// sink's monitor keeps the idle sink from running in 2-second blocks and writes what the
// server played to a file (S16LE mono, 48 kHz), which is compared with the offline render
// of the same music. Each test runs in its own process (gtest_discover_tests) with its own
// server.

#include "devices/pulse_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devices/real_time_output.h"
#include "music/music.h"
#include "music/player.h"
#include "tests/support/wall_clock.h"
#include "tests/tone/heard_notes.h"
#include "tests/tone/signal_analysis.h"
#include "tone/tone_output.h"

extern char** environ;

namespace tunelo::devices {
namespace {

using music::kClocksPerTick;
using music::kTimerClockHz;
using music::PlayMusic;
using music::ScopedToneOutput;
using tone_test::DisturbedPlaces;
using tone_test::FindSegments;
using tone_test::GroupLastNotes;
using tone_test::HeardNotes;
using tone_test::PitchOf;
using tone_test::Segment;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using test_support::kSchedulingSlackSeconds;

constexpr unsigned kRate = 48000;
constexpr double kAmplitude = tone::ToneEngine::kAmplitude;
// What a monitor recording may miss at the start of a note that leaves a dry stream (or a
// dropout): the server rewrites what its device has not played yet, but what it already
// handed to the monitor stays.
constexpr double kIdleOnsetLoss = kRate / 100.0;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}
double SecondsOfTicks(std::uint64_t ticks) {
  return static_cast<double>(ticks) * kClocksPerTick / kTimerClockHz;
}

// Starts a program with this process's environment, its standard output (and error) into
// `out`. Returns its pid, or -1.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& out = "/dev/null") {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits up to `limit` for a child to end; true once it has.
bool Reaped(pid_t pid, milliseconds limit) {
  const auto until = Clock::now() + limit;
  do {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || r < 0) return true;
    std::this_thread::sleep_for(milliseconds(10));
  } while (Clock::now() < until);
  return false;
}

// Runs a program to its end (at most 10 s), its output into `out`; true when it exited
// with status 0.
bool Succeeds(const std::vector<std::string>& args, const fs::path& out = "/dev/null") {
  const pid_t pid = Spawn(args, out);
  if (pid < 0) return false;
  const auto until = Clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', at), dirs.size());
    if (::access((fs::path(dirs.substr(at, end - at)) / program).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A process that is not our child has ended: it is gone, or a zombie.
bool ProcessGone(pid_t pid) {
  const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t paren = stat.rfind(')');
  return paren == std::string::npos || stat.substr(paren + 2, 1) == "Z";
}

bool WaitGone(pid_t pid, milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (!ProcessGone(pid)) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

std::vector<std::int16_t> ReadSamples(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::int16_t> x(bytes.size() / 2);
  std::memcpy(x.data(), bytes.data(), x.size() * 2);
  return x;
}

// Sets environment variables for a scope, and puts back what was there.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }
  // An empty value unsets the variable.
  void Set(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value.empty()) {
      ::unsetenv(name.c_str());
    } else {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Should a wait not end while a test holds the server stopped, the server runs again after
// a while, and the test fails on its times instead of hanging.
class ResumeLater {
 public:
  ResumeLater(pid_t server, std::chrono::seconds limit)
      : thread_([this, server, limit] {
          std::unique_lock lock(mutex_);
          if (!changed_.wait_for(lock, limit, [&] { return done_; })) ::kill(server, SIGCONT);
        }) {}
  ResumeLater(const ResumeLater&) = delete;
  ResumeLater& operator=(const ResumeLater&) = delete;
  ~ResumeLater() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

// Signals sent to the server from a thread of their own, each after a delay from the one
// before; the destructor waits for the last.
class SignalsLater {
 public:
  struct Step {
    milliseconds after;
    int signal;
  };
  SignalsLater(pid_t server, std::vector<Step> steps)
      : thread_([server, steps = std::move(steps)] {
          for (const Step& step : steps) {
            std::this_thread::sleep_for(step.after);
            ::kill(server, step.signal);
          }
        }) {}
  SignalsLater(const SignalsLater&) = delete;
  SignalsLater& operator=(const SignalsLater&) = delete;
  ~SignalsLater() { thread_.join(); }

 private:
  std::thread thread_;
};

// The same music rendered offline: the notes as they should sound, and its length.
struct Rendering {
  std::vector<Segment> notes;
  std::vector<std::int16_t> samples;
  std::uint64_t ticks = 0;
  double Seconds() const { return SecondsOfTicks(ticks); }
};

Rendering RenderOffline(const std::string& music) {
  music::Player player;
  tone::OfflineRenderer renderer(player, kRate);
  {
    ScopedToneOutput attached(player, renderer);
    PlayMusic(player, music);
    renderer.Finish();
  }
  return {FindSegments(renderer.Samples(), kAmplitude), renderer.Samples(), renderer.Ticks()};
}

// A note heard at the pitch of the same note rendered offline, within 0.1 %, measured away
// from its edges.
void ExpectSamePitch(std::span<const std::int16_t> heard_samples, const Segment& heard,
                     std::span<const std::int16_t> want_samples, const Segment& want) {
  const double pitch =
      tone_test::MeasurePitch(want_samples, want.begin + 40, want.end - 40, kAmplitude, kRate);
  EXPECT_NEAR(
      tone_test::MeasurePitch(heard_samples, heard.begin + 40, heard.end - 40, kAmplitude, kRate),
      pitch, pitch * 0.001);
}

// The last notes heard (from a monitor recording) are the notes `want_notes` of `want`:
// the same pitch, lengths and gaps, exact to a few samples, but in as many places as the
// device reported dropouts. A note that starts a dry stream (the first, from_idle) may
// have lost a little of its start in the recording. Returns the first segment they took.
std::size_t ExpectLastNotes(std::span<const std::int16_t> heard_samples,
                            std::span<const Segment> heard, const Rendering& want,
                            std::span<const Segment> want_notes, std::uint64_t dropouts,
                            bool from_idle = true) {
  std::vector<double> heard_hz, want_hz;
  for (const Segment& s : heard) heard_hz.push_back(PitchOf(heard_samples, s, kAmplitude, kRate));
  for (const Segment& s : want_notes) {
    want_hz.push_back(PitchOf(want.samples, s, kAmplitude, kRate));
  }
  const HeardNotes notes = GroupLastNotes(heard, heard_hz, want_notes, want_hz);
  EXPECT_LE(DisturbedPlaces(notes, want_notes, from_idle, kIdleOnsetLoss), dropouts)
      << "notes or gaps not as rendered, in more places than the dropouts reported";
  for (std::size_t k = 0; k < notes.notes.size(); ++k) {
    SCOPED_TRACE(testing::Message()
                 << "note " << k << " in " << notes.notes[k].pieces.size() << " pieces");
    const Segment* longest = notes.notes[k].Longest();
    if (dropouts == 0) {
      EXPECT_EQ(notes.notes[k].pieces.size(), 1u);
      if (k > 0 && notes.notes[k].pieces.size() == 1 && notes.notes[k - 1].pieces.size() == 1) {
        EXPECT_NEAR(notes.notes[k].Onset() - notes.notes[k - 1].Offset(),
                    want_notes[k].onset - want_notes[k - 1].offset, 3);
      }
    }
    if (longest) {
      EXPECT_LE(notes.notes[k].Duration(), want_notes[k].Duration() + 6);
    }
    if (longest && longest->Length() >= tone_test::kShortestPitched) {
      ExpectSamePitch(heard_samples, *longest, want.samples, want_notes[k]);
    }
  }
  return notes.first;
}

// The segments heard are the notes of `want`, and nothing else sounded.
void ExpectSameNotes(std::span<const std::int16_t> heard_samples, std::span<const Segment> heard,
                     const Rendering& want, std::uint64_t dropouts) {
  EXPECT_EQ(ExpectLastNotes(heard_samples, heard, want, want.notes, dropouts), 0u)
      << "sounds before the notes";
}

// What a test heard on the sink, the dropouts the device reported shown.
std::uint64_t DropoutsOf(const PulseDevice& device) {
  const std::uint64_t dropouts = device.Dropouts();
  if (dropouts > 0) {
    std::printf("the server ran out of samples %llu times: their silences are allowed\n",
                static_cast<unsigned long long>(dropouts));
  }
  return dropouts;
}

// Plays music in the foreground and waits until it has been heard; returns the seconds
// that took.
double PlayAndWait(music::Player& player, RealTimeOutput& output, const std::string& music) {
  const auto start = Clock::now();
  PlayMusic(player, music);
  output.WaitUntilSilent();
  return Seconds(Clock::now() - start);
}

// Every test: a temporary folder as XDG_RUNTIME_DIR and HOME, PULSE_SERVER pointing at a
// socket in it, no client autospawn, SDL_AUDIODRIVER unset.
class PulseTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tunelo-pulse-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ / "home");
    const fs::path client_conf = dir_ / "client.conf";
    std::ofstream(client_conf) << "autospawn = no\n";
    env_.Set("XDG_RUNTIME_DIR", dir_.string());
    env_.Set("HOME", (dir_ / "home").string());
    env_.Set("PULSE_CLIENTCONFIG", client_conf.string());
    env_.Set("PULSE_SERVER", "unix:" + (dir_ / "pulse" / "native").string());
    for (const char* name : {"PULSE_SINK", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH",
                             "PULSE_LATENCY_MSEC", "XDG_CONFIG_HOME", "SDL_AUDIODRIVER"}) {
      env_.Set(name, "");
    }
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path dir_;
  ScopedEnvironment env_;
  music::Player player_;
};

// ... and a server of its own with a null sink, a recorder on its monitor, both ended by
// their pids.
class PulseDeviceTest : public PulseTestBase {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PulseTestBase::SetUp());
    if (!OnPath("pulseaudio") || !OnPath("pactl") || !OnPath("parec")) {
      const char* ci = std::getenv("CI");
      if (ci && std::string(ci) == "true") FAIL() << "pulseaudio and pulseaudio-utils needed";
      GTEST_SKIP() << "pulseaudio and pulseaudio-utils are not installed";
    }
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(StartRecorder());
  }

  // A recorder on the sink's monitor, once it records: the sink hands out its idle
  // 2-second block first, and short ones once a recorder listens.
  void StartRecorder() {
    recorder_ = Spawn({"parec", "-d", "nullsink.monitor", "--latency-msec=5", "--raw",
                       "--format=s16le", "--rate=48000", "--channels=1"},
                      Recording());
    ASSERT_GT(recorder_, 0);
    const auto until = Clock::now() + std::chrono::seconds(20);
    std::error_code ignored;
    while (fs::file_size(Recording(), ignored) == 0 || ignored) {
      ASSERT_LT(Clock::now(), until) << "the recorder records nothing";
      std::this_thread::sleep_for(milliseconds(20));
    }
    std::this_thread::sleep_for(milliseconds(100));  // the short blocks under way
  }

  void TearDown() override {
    StopRecorder();
    StopServer();
    PulseTestBase::TearDown();
  }

  void StartServer() {
    const fs::path log = dir_ / "server.log";
    const pid_t starter = Spawn({"pulseaudio", "-n", "--daemonize=yes", "--exit-idle-time=-1",
                                 "--load=module-native-protocol-unix auth-anonymous=1",
                                 "--load=module-null-sink sink_name=nullsink rate=48000 "
                                 "channels=1"},
                                log);
    ASSERT_GT(starter, 0);
    ASSERT_TRUE(Reaped(starter, milliseconds(10000))) << "pulseaudio does not daemonize";
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (!Succeeds({"pactl", "info"})) {
      ASSERT_LT(Clock::now(), until) << "the server does not answer: " << ReadText(log);
      std::this_thread::sleep_for(milliseconds(50));
    }
    const pid_t pid = std::atoi(ReadText(dir_ / "pulse" / "pid").c_str());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(ReadText("/proc/" + std::to_string(pid) + "/comm"), "pulseaudio\n");
    server_ = pid;
    ASSERT_TRUE(Succeeds({"pactl", "set-default-sink", "nullsink"}));
  }

  // Ends the server this test started, and only that one.
  void StopServer() {
    if (server_ <= 0) return;
    const pid_t pid = std::exchange(server_, 0);
    if (ProcessGone(pid)) return;
    ::kill(pid, SIGCONT);  // in case the test stopped it
    ::kill(pid, SIGTERM);
    if (WaitGone(pid, milliseconds(3000))) return;
    ::kill(pid, SIGKILL);
    WaitGone(pid, milliseconds(2000));
  }

  // Ends the recorder and returns what it recorded.
  std::vector<std::int16_t> StopRecorder() {
    if (recorder_ > 0) {
      const pid_t pid = std::exchange(recorder_, 0);
      ::kill(pid, SIGINT);
      if (!Reaped(pid, milliseconds(3000))) {
        ::kill(pid, SIGKILL);
        Reaped(pid, milliseconds(3000));
      }
    }
    return ReadSamples(Recording());
  }

  fs::path Recording() const { return dir_ / "monitor.raw"; }

  // Whether the server holds our one stream corked, as it reports it.
  std::string StreamCorked() {
    const fs::path out = dir_ / "sink-inputs.txt";
    EXPECT_TRUE(Succeeds({"pactl", "list", "sink-inputs"}, out));
    const std::string text = ReadText(out);
    const std::size_t at = text.find("Corked: ");
    if (at == std::string::npos) return "no stream";
    return text.substr(at + 8, text.find('\n', at) - at - 8);
  }

  // A connected stream of the given use.
  std::unique_ptr<PulseDevice> Connected(SoundUse use) {
    auto device = StartPulseDevice(player_, use);
    std::string problem;
    EXPECT_EQ(device->AwaitLink(milliseconds(5000), &problem), PulseLink::Ready) << problem;
    return device;
  }

  pid_t server_ = 0;
  pid_t recorder_ = 0;
};

class PulseDeviceUseTest : public PulseDeviceTest,
                           public ::testing::WithParamInterface<SoundUse> {};

std::string UseName(const ::testing::TestParamInfo<SoundUse>& info) {
  return info.param == SoundUse::Interactive ? "Interactive" : "Playback";
}

// The stream connects and plays a tune in real time: every note at its pitch and length
// on the sink, for either use (their buffers differ).
TEST_P(PulseDeviceUseTest, ConnectsAndPlaysATune) {
  const std::string music = "T200 L16 CDEFG";
  const Rendering want = RenderOffline(music);
  ASSERT_EQ(want.notes.size(), 5u);
  auto device = Connected(GetParam());
  ASSERT_TRUE(device->Audible());
  EXPECT_EQ(device->Rate(), kRate);
  double seconds = 0;
  {
    ScopedToneOutput attached(player_, *device);
    seconds = PlayAndWait(player_, *device, music);
  }
  EXPECT_FALSE(player_.PlayerRunning());
  EXPECT_TRUE(device->Audible()) << device->Problem();
  EXPECT_GE(seconds, want.Seconds());
  EXPECT_LT(seconds, want.Seconds() + kSchedulingSlackSeconds);

  const std::vector<std::int16_t> heard = StopRecorder();
  const auto segments = FindSegments(heard, kAmplitude);
  ExpectSameNotes(heard, segments, want, DropoutsOf(*device));
}

INSTANTIATE_TEST_SUITE_P(Uses, PulseDeviceUseTest,
                         ::testing::Values(SoundUse::Interactive, SoundUse::Playback), UseName);

// Notes from idle: once the stream has run dry and gone (the server holds no stream of
// ours), and while it is dry but still there. Each plays whole and in time.
TEST_F(PulseDeviceTest, NotesFromIdleAfterTheStreamRanDry) {
  struct Step {
    const char* music;
    milliseconds idle_before;
    const char* corked;  // as the server reports our stream before the notes
  };
  const Step steps[] = {
      {"T200 L16 CD", milliseconds(0), "yes"},  // the first notes, on a stream not yet started
      {"EF", milliseconds(1500), "no stream"},  // dry and gone
      {"GA", milliseconds(100), "no"},          // dry, not yet corked
  };
  auto device = Connected(SoundUse::Interactive);
  std::vector<Rendering> wanted;
  {
    ScopedToneOutput attached(player_, *device);
    for (const Step& step : steps) {
      SCOPED_TRACE(step.music);
      std::this_thread::sleep_for(step.idle_before);
      EXPECT_EQ(StreamCorked(), step.corked);
      // The settings of the first string stay for the next.
      wanted.push_back(RenderOffline(std::string("T200 L16 ") + step.music));
      const double seconds = PlayAndWait(player_, *device, step.music);
      EXPECT_GE(seconds, wanted.back().Seconds());
      EXPECT_LT(seconds, wanted.back().Seconds() + kSchedulingSlackSeconds);
    }
  }
  EXPECT_TRUE(device->Audible()) << device->Problem();
  const std::vector<std::int16_t> heard = StopRecorder();
  const auto segments = FindSegments(heard, kAmplitude);
  // From the last step back, each step's notes before the ones after it.
  const std::uint64_t dropouts = DropoutsOf(*device);
  std::span<const Segment> left(segments);
  for (std::size_t k = std::size(steps); k-- > 0;) {
    SCOPED_TRACE(steps[k].music);
    left = left.first(ExpectLastNotes(heard, left, wanted[k], wanted[k].notes, dropouts));
  }
  EXPECT_TRUE(left.empty()) << "sounds before the notes";
}

// A server that stops while music plays: the silent clock takes the timing, so the
// foreground call ends when the music would have; once the server runs again, the next
// tune is played by it, in its own time.
TEST_F(PulseDeviceTest, StalledServerHandsTheTimingToTheSilentClock) {
  const std::string tune = "T120 L4 CDEF";  // 2 s
  const Rendering want = RenderOffline(tune);
  ASSERT_EQ(want.notes.size(), 4u);
  const double last_note = want.notes.back().onset / kRate;
  auto device = Connected(SoundUse::Interactive);
  {
    ScopedToneOutput attached(player_, *device);
    const ResumeLater watchdog(server_, std::chrono::seconds(6));
    const SignalsLater stopper(server_, {{milliseconds(300), SIGSTOP}});
    const auto start = Clock::now();
    PlayMusic(player_, tune);
    const double returned = Seconds(Clock::now() - start);
    device->WaitUntilSilent();
    const double silent = Seconds(Clock::now() - start);
    EXPECT_GT(returned, 0.95 * last_note);
    EXPECT_LT(returned, want.Seconds() + kSchedulingSlackSeconds);
    EXPECT_GE(silent, 0.95 * want.Seconds());
    EXPECT_LT(silent, want.Seconds() + kSchedulingSlackSeconds);
    EXPECT_FALSE(player_.PlayerRunning());

    ::kill(server_, SIGCONT);
    std::this_thread::sleep_for(milliseconds(300));
    const std::string next = "GAB";
    const Rendering next_want = RenderOffline("T120 L4 " + next);
    const double seconds = PlayAndWait(player_, *device, next);
    EXPECT_TRUE(device->Audible()) << device->Problem();
    EXPECT_GE(seconds, next_want.Seconds());
    EXPECT_LT(seconds, next_want.Seconds() + kSchedulingSlackSeconds);

    const std::vector<std::int16_t> heard = StopRecorder();
    const auto segments = FindSegments(heard, kAmplitude);
    ExpectLastNotes(heard, segments, next_want, next_want.notes, DropoutsOf(*device), true);
  }
}

// Music that goes on through a stall is heard again as soon as the server asks for samples
// again: the notes after it sound whole, at their pitch, and the music still ends on time.
TEST_F(PulseDeviceTest, MusicComesBackWhenAStalledServerAsksAgain) {
  const std::string tune = "T120 L4 CDEFGAB";  // 3.5 s
  const Rendering want = RenderOffline(tune);
  ASSERT_EQ(want.notes.size(), 7u);
  auto device = Connected(SoundUse::Interactive);
  {
    ScopedToneOutput attached(player_, *device);
    const ResumeLater watchdog(server_, std::chrono::seconds(6));
    const SignalsLater stopper(server_,
                               {{milliseconds(300), SIGSTOP}, {milliseconds(1000), SIGCONT}});
    const double seconds = PlayAndWait(player_, *device, tune);
    EXPECT_GE(seconds, 0.95 * want.Seconds());
    EXPECT_LT(seconds, want.Seconds() + kSchedulingSlackSeconds);
    EXPECT_TRUE(device->Audible()) << device->Problem();
  }
  const std::vector<std::int16_t> heard = StopRecorder();
  const auto segments = FindSegments(heard, kAmplitude);
  // The server stopped in the first note and asked again in the third: A and B, from
  // 2.5 s on, must be there whole.
  ExpectLastNotes(heard, segments, want, std::span(want.notes).last(2), DropoutsOf(*device), false);
}

// A held note cut while it sounds: what the stream held of it goes, so that the note after
// the cut is heard at once rather than after the stream's 80 ms buffer. Measured in the
// recording: how long the held note sounded against the time the test held it.
TEST_F(PulseDeviceTest, ACutNoteLeavesTheStreamAtOnce) {
  const Rendering want = RenderOffline("T120 L16 O2 E");
  auto device = Connected(SoundUse::Interactive);
  double held_seconds = 0;
  {
    ScopedToneOutput attached(player_, *device);
    player_.HoldNextNote();
    const auto start = Clock::now();
    PlayMusic(player_, "T120 L4 O2 C");  // returns at once: the note is held
    std::this_thread::sleep_for(milliseconds(300));
    player_.CutSound();
    held_seconds = Seconds(Clock::now() - start);
    PlayMusic(player_, "L16 E");
    device->WaitUntilSilent();
  }
  const std::vector<std::int16_t> heard = StopRecorder();
  const auto segments = FindSegments(heard, kAmplitude);
  ASSERT_EQ(segments.size(), 2u) << "C, then E after the cut";
  const double c_seconds = segments[0].Duration() / kRate;
  // The stream holds 80 ms ahead: without the cut's flush C sounds that much longer. The
  // machine may be late to cut, never early.
  EXPECT_LT(c_seconds, held_seconds + 0.04)
      << "C heard for " << c_seconds << " s, held for " << held_seconds << " s";
  EXPECT_GT(c_seconds, 0.25);
  ExpectLastNotes(heard, segments, want, want.notes, DropoutsOf(*device), false);
}

// A server killed while music plays: the silent clock takes the music over for good, says
// why, and the stream closes without a hang.
TEST_F(PulseDeviceTest, KilledServerLeavesTheMusicOnTheSilentClock) {
  const std::string tune = "T120 L4 CDEF";  // 2 s
  const Rendering want = RenderOffline(tune);
  auto device = Connected(SoundUse::Interactive);
  {
    ScopedToneOutput attached(player_, *device);
    const SignalsLater killer(server_, {{milliseconds(300), SIGKILL}});
    const double seconds = PlayAndWait(player_, *device, tune);
    EXPECT_GE(seconds, 0.95 * want.Seconds());
    EXPECT_LT(seconds, want.Seconds() + kSchedulingSlackSeconds);
    EXPECT_FALSE(device->Audible());
    EXPECT_EQ(device->Rate(), 0u);
    EXPECT_FALSE(device->Problem().empty());
    // The next tune goes on the silent clock straight away, and still takes its time.
    const Rendering next = RenderOffline("T200 L16 GAB");
    const double next_seconds = PlayAndWait(player_, *device, "T200 L16 GAB");
    EXPECT_GE(next_seconds, 0.95 * next.Seconds());
    EXPECT_LT(next_seconds, next.Seconds() + kSchedulingSlackSeconds);
  }
  const auto start = Clock::now();
  device.reset();
  EXPECT_LT(Seconds(Clock::now() - start), kSchedulingSlackSeconds);
}

// A server killed and started again: the next note connects to the new server and is
// heard there, whether the server went while the stream was idle or in the middle of a
// tune (which then plays on silently and is marked as having lost its sound).
class PulseDeviceRestartTest : public PulseDeviceTest,
                               public ::testing::WithParamInterface<bool> {};

TEST_P(PulseDeviceRestartTest, NextNoteFindsARestartedServer) {
  const bool mid_tune = GetParam();
  auto device = Connected(SoundUse::Interactive);
  ScopedToneOutput attached(player_, *device);
  const std::string tune = "T120 L4 CDEF";  // 2 s
  const Rendering first = RenderOffline(tune);
  if (mid_tune) {
    const SignalsLater killer(server_, {{milliseconds(300), SIGKILL}});
    const double seconds = PlayAndWait(player_, *device, tune);
    EXPECT_GE(seconds, 0.95 * first.Seconds());  // the rest kept its time, silently
    EXPECT_TRUE(device->SoundLost());
  } else {
    PlayAndWait(player_, *device, tune);
    ::kill(server_, SIGKILL);
    EXPECT_FALSE(device->SoundLost());
  }
  ASSERT_TRUE(WaitGone(std::exchange(server_, 0), milliseconds(5000)));
  // A killed server left its pid file; where nothing reaps the dead daemon, its zombie
  // would keep the new one from starting.
  fs::remove(dir_ / "pulse" / "pid");
  StopRecorder();
  // Until a server is back, notes take their time on the silent clock.
  const Rendering lone = RenderOffline("T200 L8 A");
  EXPECT_GE(PlayAndWait(player_, *device, "T200 L8 A"), 0.95 * lone.Seconds());
  EXPECT_FALSE(device->Audible());

  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(StartRecorder());
  const Rendering next = RenderOffline("T200 L8 GAB");
  const double seconds = PlayAndWait(player_, *device, "GAB");  // the settings of "A" hold
  EXPECT_TRUE(device->Audible()) << device->Problem();
  EXPECT_GE(seconds, next.Seconds());
  EXPECT_LT(seconds, next.Seconds() + kSchedulingSlackSeconds);
  const std::vector<std::int16_t> heard = StopRecorder();
  const auto segments = FindSegments(heard, kAmplitude);
  ExpectSameNotes(heard, segments, next, DropoutsOf(*device));
}

std::string WhenName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "MidTune" : "Idle";
}

INSTANTIATE_TEST_SUITE_P(When, PulseDeviceRestartTest, ::testing::Values(false, true), WhenName);

// A server stopped or killed while the stream is idle (run dry after a first tune): the
// next tune still takes its time, on the silent clock. A stopped server that runs again
// plays the tune after; a killed one leaves the silent clock for good.
class PulseDeviceIdleTest : public PulseDeviceTest, public ::testing::WithParamInterface<int> {};

TEST_P(PulseDeviceIdleTest, ServerLostWhileIdle) {
  const int signal = GetParam();
  auto device = Connected(SoundUse::Interactive);
  ScopedToneOutput attached(player_, *device);
  const Rendering first = RenderOffline("T200 L16 CD");
  EXPECT_LT(PlayAndWait(player_, *device, "T200 L16 CD"),
            first.Seconds() + kSchedulingSlackSeconds);
  std::optional<ResumeLater> watchdog;
  if (signal == SIGSTOP) watchdog.emplace(server_, std::chrono::seconds(6));
  ::kill(server_, signal);
  std::this_thread::sleep_for(milliseconds(100));

  const Rendering tune = RenderOffline("T200 L16 CDEFG");
  const double seconds = PlayAndWait(player_, *device, "CDEFG");
  EXPECT_GE(seconds, 0.95 * tune.Seconds());
  EXPECT_LT(seconds, tune.Seconds() + kSchedulingSlackSeconds);
  if (signal == SIGKILL) {
    EXPECT_FALSE(device->Audible());
    EXPECT_FALSE(device->Problem().empty());
    return;
  }
  EXPECT_TRUE(device->Audible()) << device->Problem();
  ::kill(server_, SIGCONT);
  std::this_thread::sleep_for(milliseconds(300));
  const Rendering next = RenderOffline("T200 L16 GAB");
  const double next_seconds = PlayAndWait(player_, *device, "GAB");
  EXPECT_GE(next_seconds, next.Seconds());
  EXPECT_LT(next_seconds, next.Seconds() + kSchedulingSlackSeconds);
  const std::vector<std::int16_t> heard = StopRecorder();
  const auto segments = FindSegments(heard, kAmplitude);
  ExpectLastNotes(heard, segments, next, next.notes, DropoutsOf(*device), true);
}

std::string SignalName(const ::testing::TestParamInfo<int>& info) {
  return info.param == SIGKILL ? "Killed" : "Stopped";
}

INSTANTIATE_TEST_SUITE_P(Signals, PulseDeviceIdleTest, ::testing::Values(SIGSTOP, SIGKILL),
                         SignalName);

// No server at the socket: the stream says so at once, and the programs' output falls to
// SDL's device (whichever it finds), or, with SDL told to use PulseAudio, to the silent
// clock; either way a tune takes its time.
class PulseDeviceNoServerTest : public PulseTestBase {};

TEST_F(PulseDeviceNoServerTest, NoServerAnswersAtOnce) {
  auto device = StartPulseDevice(player_, SoundUse::Interactive);
  std::string problem;
  // NoServer comes from the refused connection itself; a wait that ran out would have
  // given NotHeard.
  EXPECT_EQ(device->AwaitLink(milliseconds(60'000), &problem), PulseLink::NoServer);
  EXPECT_FALSE(problem.empty());
  EXPECT_FALSE(device->Audible());
}

TEST_F(PulseDeviceNoServerTest, OutputFallsToSdlOrTheSilentClock) {
  struct Case {
    const char* driver;  // empty: unset
    SoundUse use;
  };
  const Case cases[] = {{"", SoundUse::Playback},
                        {"", SoundUse::Interactive},
                        {"pulseaudio", SoundUse::Playback},
                        {"pulseaudio", SoundUse::Interactive}};
  const std::string tune = "T200 L16 CDE";
  const Rendering want = RenderOffline(tune);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "SDL_AUDIODRIVER=" << c.driver << " "
                                    << (c.use == SoundUse::Playback ? "Playback" : "Interactive"));
    ScopedEnvironment env;
    env.Set("SDL_AUDIODRIVER", c.driver);
    std::string problem;
    auto output = OpenRealTimeOutput(player_, &problem, {}, c.use);
    double seconds = 0;
    {
      ScopedToneOutput attached(player_, *output);
      seconds = PlayAndWait(player_, *output, tune);
    }
    EXPECT_GE(seconds, 0.95 * want.Seconds());
    // Where SDL picks its driver, the first note waits for it to open whatever it finds
    // (ALSA enumerating its devices, slow on a loaded machine): only a hang fails.
    EXPECT_LT(seconds, want.Seconds() + (*c.driver ? kSchedulingSlackSeconds : 30.0));
    if (std::string(c.driver) == "pulseaudio") {
      EXPECT_FALSE(output->Audible());
      EXPECT_EQ(output->Rate(), 0u);
      EXPECT_FALSE(output->Problem().empty() && problem.empty());
    }
  }
}

}  // namespace
}  // namespace tunelo::devices
