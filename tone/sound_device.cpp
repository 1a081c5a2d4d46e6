// The sound device: SDL2's audio subsystem alone. The audio callback renders the square
// wave and runs the player tick, so a tick lasts exactly 2048 clocks of the samples heard.

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "common/stderr_silenced.h"
#include "tone/tone_output.h"

namespace tunelo::tone {

namespace {

constexpr int kRequestedRateHz = 48000;
constexpr Uint16 kRequestedFrames = 256;

// The sound back-ends that SDL loads (ALSA above all) print their complaints straight to
// standard error while a device is probed, opened or closed.
using tunelo::StderrSilenced;

extern "C" void DropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// Once SDL has loaded ALSA, its later messages (an underrun, say) are dropped through
// ALSA's own error hook, looked up in the loaded library so that we neither link nor load
// it ourselves.
void QuietAlsa() {
  void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler"))) {
    set(&DropAlsaMessage);
  }
  ::dlclose(alsa);
}

void ToSoundLog(void* userdata, int, SDL_LogPriority, const char* message) {
  const SoundLog* log = static_cast<const SoundLog*>(userdata);
  if (log && *log) (*log)(message);
}

void DropSdlLog(void*, int, SDL_LogPriority, const char*) {}

// An open device costs a wake-up of SDL's audio thread for every buffer, playing or
// not. After kIdleClose without music the device is closed, and the next StartPlayer
// opens it again (a few milliseconds, once); while closed the process sleeps.
constexpr std::chrono::seconds kIdleClose{3};

class SoundDevice : public RealTimeOutput {
 public:
  SoundDevice(music::Player& player, SoundLog log)
      : player_(player), log_(std::make_unique<SoundLog>(std::move(log))) {
    SDL_LogSetOutputFunction(&ToSoundLog, log_.get());
  }

  ~SoundDevice() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (idle_closer_.joinable()) idle_closer_.join();
    StderrSilenced quiet;
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_LogSetOutputFunction(&DropSdlLog, nullptr);
  }

  // Returns an empty string once the device plays, else what went wrong.
  std::string Open() {
    // PulseAudio's client library sizes the stream's buffer from the callback size alone,
    // about 5 ms, which drops out on a busy machine; 30 ms holds (the user's setting wins).
    ::setenv("PULSE_LATENCY_MSEC", "30", 0);
    {
      StderrSilenced quiet;
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return Problem("cannot start sound");
    }
    subsystem_ = true;
    std::lock_guard lock(mutex_);
    if (!OpenDevice()) return Problem("cannot open the sound device");
    idle_closer_ = std::thread([this] { CloseWhenIdle(); });
    return {};
  }

  bool Audible() const override { return true; }
  unsigned Rate() const override { return rate_; }

  void Begin() override {
    {
      std::lock_guard lock(mutex_);
      if (device_ == 0 && !fallback_ && !OpenDevice()) {
        // The device went away while closed: the music goes on in silence.
        fallback_ = OpenSilentClock(player_);
      }
      played_ = true;
    }
    changed_.notify_all();
    if (fallback_) fallback_->Begin();
  }

  // Blocks until the next callback has run (the ticks come in its batches), or a short
  // while if the device has stalled.
  void Wait() override {
    if (fallback_) return fallback_->Wait();
    std::unique_lock lock(callback_mutex_);
    const std::uint64_t seen = callbacks_;
    callback_done_.wait_for(lock, std::chrono::milliseconds(20),
                            [&] { return callbacks_ != seen; });
  }

  void WaitUntilSilent() override {
    while (player_.PlayerRunning()) Wait();
    // What the last callbacks rendered is still on its way: the callback's own buffer,
    // about as much again in the device, the step's lag, and the sound server's buffer.
    const unsigned frames = 2 * frames_ + ToneEngine::kStepLatency;
    std::this_thread::sleep_for(std::chrono::milliseconds(1000u * frames / rate_ + 100));
  }

 private:
  std::string Problem(const char* what) const {
    const char* reason = SDL_GetError();
    return reason && *reason ? std::string(what) + ": " + reason : std::string(what);
  }

  // With mutex_ held.
  bool OpenDevice() {
    StderrSilenced quiet;
    SDL_AudioSpec want{}, have{};
    want.freq = kRequestedRateHz;
    want.format = AUDIO_S16SYS;  // SDL converts to whatever the device takes
    want.channels = 1;
    want.samples = kRequestedFrames;
    want.callback = &SoundDevice::Callback;
    want.userdata = this;
    device_ =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device_ == 0) return false;
    QuietAlsa();
    // The engine is touched only by the callback while the device is open.
    if (!engine_ || rate_ != static_cast<unsigned>(have.freq)) {
      rate_ = static_cast<unsigned>(have.freq);
      engine_.emplace(player_, rate_);
    }
    frames_ = have.samples;
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  // The idle closer's thread: wakes every kIdleClose while the device is open, and not at
  // all while it is closed.
  void CloseWhenIdle() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (device_ == 0) {
        changed_.wait(lock, [&] { return stop_ || device_ != 0; });
        continue;
      }
      if (changed_.wait_for(lock, kIdleClose, [&] { return stop_; })) break;
      if (played_.exchange(false) || player_.PlayerRunning()) continue;
      // No StderrSilenced here: this thread would race the program's thread, which may be
      // putting standard error back as the screen goes; SDL's log and ALSA's are quiet
      // already, and while a screen is up standard error leads nowhere anyway.
      SDL_CloseAudioDevice(device_);
      device_ = 0;
    }
  }

  static void Callback(void* self, Uint8* stream, int bytes) {
    auto& device = *static_cast<SoundDevice*>(self);
    if (device.player_.PlayerRunning()) device.played_.store(true, std::memory_order_relaxed);
    device.engine_->Render(reinterpret_cast<std::int16_t*>(stream),
                           static_cast<std::size_t>(bytes) / sizeof(std::int16_t));
    {
      std::lock_guard lock(device.callback_mutex_);
      ++device.callbacks_;
    }
    device.callback_done_.notify_all();
  }

  music::Player& player_;
  std::unique_ptr<SoundLog> log_;  // SDL's log hook points here while the device lives
  bool subsystem_ = false;
  std::mutex mutex_;  // device_, fallback_, stop_
  std::condition_variable changed_;
  bool stop_ = false;
  SDL_AudioDeviceID device_ = 0;
  std::unique_ptr<RealTimeOutput> fallback_;
  std::atomic<bool> played_{false};  // the player ran since the idle closer last looked
  unsigned rate_ = 0, frames_ = 0;
  std::optional<ToneEngine> engine_;
  std::mutex callback_mutex_;  // callbacks_: the program's thread waits on it
  std::condition_variable callback_done_;
  std::uint64_t callbacks_ = 0;
  std::thread idle_closer_;
};

}  // namespace

std::unique_ptr<RealTimeOutput> OpenRealTimeOutput(music::Player& player, std::string* problem,
                                                   SoundLog log) {
  auto device = std::make_unique<SoundDevice>(player, std::move(log));
  std::string reason = device->Open();
  if (problem) *problem = reason;
  if (reason.empty()) return device;
  device.reset();
  return OpenSilentClock(player);
}

}  // namespace tunelo::tone
