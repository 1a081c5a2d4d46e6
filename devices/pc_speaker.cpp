#include "devices/pc_speaker.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "devices/audio_thread.h"
#include "devices/silent_clock.h"
#include "tone/square_wave.h"

namespace tunelo::devices {

namespace {

enum class Link { InputDevice, Console, StandIn };

// A device found and opened for writing, or why not.
struct Found {
  int fd = -1;
  Link link = Link::StandIn;
  std::string path;
  std::string problem;  // empty when fd is open
};

// The open speaker, for the signal handlers: its descriptor and how it is reached.
std::atomic<int> g_fd{-1};
std::atomic<int> g_link{0};
std::atomic<bool> g_silenced{false};  // a handler has silenced it for good
std::atomic<int> g_writing{0};        // tone writes in flight on other threads

// Writes one tone: a divisor that sounds, or silence. Async-signal-safe.
bool WriteTone(int fd, Link link, std::uint16_t divisor) noexcept {
  const bool audible = tone::SquareWave::Audible(divisor);
  if (link == Link::Console) {
    return ::ioctl(fd, KIOCSOUND, audible ? static_cast<unsigned long>(divisor) : 0UL) == 0;
  }
  input_event event{};
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  event.input_event_sec = now.tv_sec;
  event.input_event_usec = now.tv_nsec / 1000;
  event.type = EV_SND;
  event.code = SND_TONE;
  // The input device takes a frequency and works the divisor out again.
  event.value = audible ? static_cast<int>((music::kTimerClockHz + divisor / 2u) / divisor) : 0;
  return ::write(fd, &event, sizeof event) == static_cast<ssize_t>(sizeof event);
}

bool HasToneEvents(int fd) {
  unsigned long bits = 0;
  return ::ioctl(fd, EVIOCGBIT(EV_SND, sizeof bits), &bits) >= 0 && ((bits >> SND_TONE) & 1u);
}

bool IsConsole(int fd) {
  int mode = 0;
  return ::ioctl(fd, KDGETMODE, &mode) == 0;
}

// A virtual console (tty0 to tty63) or the system console, by its device number.
bool IsConsoleNumber(const struct stat& st) {
  if (!S_ISCHR(st.st_mode)) return false;
  const unsigned major_number = major(st.st_rdev), minor_number = minor(st.st_rdev);
  return (major_number == 4 && minor_number < 64) || (major_number == 5 && minor_number == 1);
}

std::string NoPermission(const std::string& path, const struct stat& st) {
  std::string line = "no permission to write " + path;
  // A group or a udev rule lets one open a console, yet only its user may sound it.
  if (IsConsoleNumber(st)) {
    return line +
           " (a console): a console sounds only for the user logged in on it or a "
           "process with CAP_SYS_TTY_CONFIG; play on that console, or name the PC "
           "speaker's input device";
  }
  if ((st.st_mode & S_IWGRP) != 0) {
    if (const group* g = ::getgrgid(st.st_gid)) {
      const std::string name = g->gr_name;
      return line + ": the group " + name + " may (sudo usermod -aG " + name +
             " \"$USER\", then log in again)";
    }
  }
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return line + " (mode " + mode +
         ", no group may write it): a udev rule can give the group input write access";
}

Found Fail(const std::string& path, std::string problem) {
  Found f;
  f.path = path;
  f.problem = std::move(problem);
  return f;
}

Found OpenCharacterDevice(Found f) {
  if (HasToneEvents(f.fd)) {
    f.link = Link::InputDevice;
    return f;
  }
  if (IsConsole(f.fd)) {
    f.link = Link::Console;
    if (::ioctl(f.fd, KIOCSOUND, 0UL) == 0) return f;
    const std::string why = std::strerror(errno);
    ::close(f.fd);
    return Fail(f.path, "cannot sound the console " + f.path + " (" + why +
                            "): only its owner or a process with CAP_SYS_TTY_CONFIG may");
  }
  ::close(f.fd);
  return Fail(f.path, f.path + " is neither the PC speaker's input device nor a console");
}

// Opens a named device: an input event device, a console, or a stand-in file or FIFO.
Found OpenNamed(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return Fail(path, "no such device " + path);
    return Fail(path, path + ": " + std::strerror(errno));
  }
  if (S_ISDIR(st.st_mode)) return Fail(path, path + " is a directory");
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) return Fail(path, NoPermission(path, st));
    if (errno == ENXIO && S_ISFIFO(st.st_mode)) return Fail(path, path + " is a FIFO no one reads");
    return Fail(path, "cannot open " + path + ": " + std::strerror(errno));
  }
  Found f;
  f.fd = fd;
  f.path = path;
  if (S_ISCHR(st.st_mode)) return OpenCharacterDevice(std::move(f));
  // A stand-in: written as the input device would be, and waited on when full.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  f.link = Link::StandIn;
  return f;
}

// The PC speaker's input device: its name under /dev/input/by-path, or the event device
// whose sound capabilities include a tone.
std::string FindInputDevice() {
  if (DIR* dir = ::opendir("/dev/input/by-path")) {
    std::string found;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name.ends_with("-event-spkr")) found = "/dev/input/by-path/" + std::string(name);
    }
    ::closedir(dir);
    if (!found.empty()) return found;
  }
  DIR* dir = ::opendir("/sys/class/input");
  if (!dir) return {};
  std::string found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!name.starts_with("event")) continue;
    std::ifstream caps("/sys/class/input/" + name + "/device/capabilities/snd");
    unsigned long bits = 0;
    if (caps >> std::hex >> bits && ((bits >> SND_TONE) & 1u)) found = "/dev/input/" + name;
  }
  ::closedir(dir);
  return found;
}

Found Search() {
  if (const std::string device = FindInputDevice(); !device.empty()) return OpenNamed(device);
  const bool module = ::access("/sys/module/pcspkr", F_OK) == 0;
  std::string problem = module ? "no PC speaker input device"
                               : "no PC speaker input device (the module pcspkr is not loaded: "
                                 "sudo modprobe pcspkr)";
  const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (tty < 0 || !IsConsole(tty)) {
    if (tty >= 0) ::close(tty);
    return Fail("", problem + ", and not on a virtual console");
  }
  ::close(tty);
  // The controlling terminal by its own name, so a message can say which console it is.
  char name[256] = {};
  if (::ttyname_r(STDIN_FILENO, name, sizeof name) != 0 &&
      ::ttyname_r(STDOUT_FILENO, name, sizeof name) != 0) {
    std::strcpy(name, "/dev/tty");
  }
  return OpenNamed(name);
}

Found Find(const std::string& device) {
  return device.empty() ? Search() : OpenNamed(device);
}

// The signals that end a program, kept off the clock's thread so that a handler never
// waits on the write it interrupted.
void BlockAsynchronousSignals() {
  sigset_t set;
  sigfillset(&set);
  for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
    sigdelset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// The open speaker: each entry's tone as it starts, silence once for a run of silent
// entries. Any thread may write; the signal handlers find it through the globals.
class ToneWriter {
 public:
  explicit ToneWriter(Found found) : fd_(found.fd), link_(found.link) {
    g_silenced.store(false);
    g_link.store(static_cast<int>(link_));
    g_fd.store(fd_);
    Sound(0);
  }
  ~ToneWriter() {
    Sound(0);
    g_fd.store(-1);
    ::close(fd_);
  }
  ToneWriter(const ToneWriter&) = delete;
  ToneWriter& operator=(const ToneWriter&) = delete;

  void Sound(std::uint16_t divisor) {
    if (!tone::SquareWave::Audible(divisor)) divisor = 0;
    std::lock_guard lock(mutex_);
    if (divisor == 0 && silent_) return;
    g_writing.fetch_add(1);
    if (!g_silenced.load()) WriteTone(fd_, link_, divisor);
    g_writing.fetch_sub(1);
    silent_ = divisor == 0;
  }

 private:
  const int fd_;
  const Link link_;
  std::mutex mutex_;
  bool silent_ = false;
};

// A thread that writes tones: signals kept off it, at the audio priority.
void PrepareToneThread() {
  BlockAsynchronousSignals();
  RaiseAudioThread();
}

// The speaker as the clock: the player's tick in real time, on a silent clock.
class PcSpeaker final : public RealTimeOutput {
 public:
  PcSpeaker(music::Player& player, Found found)
      : writer_(std::move(found)),
        clock_(player, [this](const music::TickResult& r) { OnTick(r); }) {}

  ~PcSpeaker() override { clock_.Halt(); }

  bool Audible() const override { return true; }
  unsigned Rate() const override { return 0; }
  void Begin() override { clock_.Begin(); }
  void Stopped() override { writer_.Sound(0); }
  void Wait() override { clock_.Wait(); }
  void WaitUntilSilent() override { clock_.WaitUntilSilent(); }

 private:
  void OnTick(const music::TickResult& result) {
    if (!thread_ready_) {
      PrepareToneThread();
      thread_ready_ = true;
    }
    if (!result.on) return writer_.Sound(0);
    if (result.started) writer_.Sound(result.divisor);
  }

  ToneWriter writer_;
  bool thread_ready_ = false;  // the clock's thread only
  SilentClock clock_;          // last: its thread calls OnTick
};

// The speaker beside the sound card, which has the clock: the card's voice tells of each
// tone and the sample it is heard from, and the speaker sets it when that sample plays,
// counted from the first tone of each run as the card takes samples at its rate.
class SpeakerBeside final : public RealTimeOutput {
 public:
  SpeakerBeside(music::Player& player, Found found, const SoundOpener& open_sound)
      : player_(player), writer_(std::move(found)) {
    sound_ = open_sound([this](std::uint64_t sample, unsigned rate, std::uint16_t divisor) {
      Follow(sample, rate, divisor);
    });
    card_silent_.store(!sound_->Audible());
    thread_ = std::thread([this] { Run(); });
  }

  ~SpeakerBeside() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
    sound_.reset();
  }

  bool Audible() const override { return sound_->Audible(); }
  bool SoundLostNow() const override { return sound_->SoundLostNow(); }
  unsigned Rate() const override { return sound_->Rate(); }
  std::string Problem() const override { return sound_->Problem(); }
  void Prepare() override { sound_->Prepare(); }
  void Begin() override {
    sound_->Begin();
    card_silent_.store(!sound_->Audible());  // the piano's card opens at the first note
    { std::lock_guard lock(mutex_); }        // a Run about to wait sees the player running
    changed_.notify_all();
  }
  void Stopped() override {
    sound_->Stopped();
    Forget();
  }
  // The card drops what it held: the tones due for those samples go too, and the next
  // tone anchors the count again.
  void Cut() override {
    sound_->Cut();
    Forget();
  }
  void Wait() override {
    sound_->Wait();
    card_silent_.store(!sound_->Audible());
  }
  void WaitUntilSilent() override {
    sound_->WaitUntilSilent();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return due_.empty(); });
  }

 private:
  using Clock = std::chrono::steady_clock;

  void Forget() {
    {
      std::lock_guard lock(mutex_);
      due_.clear();
      anchored_ = false;
    }
    writer_.Sound(0);
  }

  void Follow(std::uint64_t sample, unsigned rate, std::uint16_t divisor) {
    {
      std::lock_guard lock(mutex_);
      // A fresh engine (after a stall, or at another rate) counts its samples anew.
      if (!anchored_ || sample < anchor_sample_) {
        anchor_time_ = Clock::now();
        anchor_sample_ = sample;
        anchored_ = true;
      }
      const auto offset = std::chrono::nanoseconds(
          static_cast<std::int64_t>((sample - anchor_sample_) * 1'000'000'000u / rate));
      due_.push_back({anchor_time_ + std::chrono::duration_cast<Clock::duration>(offset), divisor});
      if (divisor == 0) anchored_ = false;  // the player stopped: the next run anchors anew
    }
    changed_.notify_all();
  }

  void Run() {
    PrepareToneThread();
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (due_.empty() && card_silent_.load()) {
        // No sound card (the music is on its silent clock): the speaker follows the
        // player's tone directly, looking every tick while the player runs.
        if (followed_ == 0 && !player_.PlayerRunning()) {
          changed_.wait(lock);
          continue;
        }
        changed_.wait_for(lock, kTick, [&] { return stop_; });
        const std::uint16_t divisor = player_.SoundingDivisor();
        if (divisor == followed_) continue;
        followed_ = divisor;
        lock.unlock();
        writer_.Sound(divisor);
        lock.lock();
        continue;
      }
      if (due_.empty()) {
        changed_.wait(lock);
        continue;
      }
      const Due next = due_.front();
      if (changed_.wait_until(lock, next.at,
                              [&] { return stop_ || due_.empty() || due_.front().at < next.at; })) {
        continue;
      }
      due_.pop_front();
      lock.unlock();
      writer_.Sound(next.divisor);
      lock.lock();
      changed_.notify_all();
    }
  }

  struct Due {
    Clock::time_point at;
    std::uint16_t divisor;
  };

  static constexpr auto kTick = std::chrono::microseconds(1716);

  music::Player& player_;
  ToneWriter writer_;
  std::atomic<bool> card_silent_{false};
  std::uint16_t followed_ = 0;  // the divisor last followed without the card
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Due> due_;
  bool anchored_ = false;
  Clock::time_point anchor_time_;
  std::uint64_t anchor_sample_ = 0;
  bool stop_ = false;
  std::thread thread_;
  std::unique_ptr<RealTimeOutput> sound_;  // last made, first gone
};

}  // namespace

PcSpeakerCheck CheckPcSpeaker(const std::string& device) {
  Found found = Find(device);
  PcSpeakerCheck check;
  check.where = found.path;
  check.problem = found.problem;
  check.can_sound = found.fd >= 0;
  if (found.fd >= 0) ::close(found.fd);
  return check;
}

namespace {

// The speaker found, handed to `make`; nullptr and the reason in *problem when none is.
template <typename Make>
std::unique_ptr<RealTimeOutput> OpenFound(const std::string& device, std::string* problem,
                                          Make make) {
  Found found = Find(device);
  if (found.fd < 0) {
    if (problem) *problem = found.problem;
    return nullptr;
  }
  if (problem) problem->clear();
  return make(std::move(found));
}

}  // namespace

std::unique_ptr<RealTimeOutput> OpenPcSpeaker(music::Player& player, const std::string& device,
                                              std::string* problem) {
  return OpenFound(device, problem, [&player](Found found) {
    return std::make_unique<PcSpeaker>(player, std::move(found));
  });
}

std::unique_ptr<RealTimeOutput> OpenPcSpeakerBeside(music::Player& player,
                                                    const std::string& device,
                                                    const SoundOpener& open_sound,
                                                    std::string* problem) {
  return OpenFound(device, problem, [&](Found found) {
    return std::make_unique<SpeakerBeside>(player, std::move(found), open_sound);
  });
}

void SilencePcSpeakerFromSignal() noexcept {
  g_silenced.store(true);
  const int fd = g_fd.load();
  if (fd < 0) return;
  // A write another thread had begun lands first; the clock's thread blocks these
  // signals, so it is never the one waited on here.
  for (int spins = 0; g_writing.load() > 0 && spins < 10'000'000; ++spins) {
  }
  WriteTone(fd, static_cast<Link>(g_link.load()), 0);
}

}  // namespace tunelo::devices
