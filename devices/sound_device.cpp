// The sound device through SDL2's audio subsystem: the glue between SDL and the device
// core, whose calls the device's state machine answers (devices/sdl_connection.h). The
// audio callback renders and runs the player tick; the states: docs/sound_device.md.

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/stderr_silenced.h"
#include "devices/audio_thread.h"
#include "devices/loaded_library.h"
#include "devices/real_time_output.h"
#include "devices/sdl_connection.h"
#include "devices/sdl_device.h"
#include "devices/silent_clock.h"
#include "devices/sound_device_core.h"

namespace tunelo::devices {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kRequestedRateHz = 48000;

// What each use asks of the device.
struct UseSettings {
  Uint16 frames;       // a callback
  int buffer_ms;       // what a sound server behind the device holds, at most
  milliseconds stall;  // no callback for this long while music plays: the device stalled
  bool align;          // a player started from idle sounds from the next callback's start
};

UseSettings SettingsOf(SoundUse use) {
  if (use == SoundUse::Playback) return {1024, 100, milliseconds(500), false};
  return {256, 80, milliseconds(200), true};
}

// Silence in front of a fresh stream that needs no low latency (tunelo-play).
constexpr milliseconds kLeadIn{50};

// How often the watcher looks while music plays.
constexpr milliseconds kWatchPeriod{50};
// SDL's disk driver starts a new file at each open: for it the device stays open until
// this long after the music, as a recording of a session stays whole.
constexpr std::chrono::seconds kDiskIdleClose{3};

using tunelo::StderrSilenced;

// SDL2, loaded when it is first needed: a program that plays through the PulseAudio stream
// never loads it, nor the many libraries under it. Loaded once, and kept until the end.
// clang-format off
#define TUNELO_SDL_FUNCTIONS(F)                                                              \
  F(SDL_CloseAudioDevice) F(SDL_GetCurrentAudioDriver) F(SDL_GetError) F(SDL_InitSubSystem) \
  F(SDL_LockAudioDevice) F(SDL_LogSetOutputFunction) F(SDL_OpenAudioDevice)                  \
  F(SDL_PauseAudioDevice) F(SDL_QuitSubSystem) F(SDL_SetHint) F(SDL_TLSCleanup)              \
  F(SDL_UnlockAudioDevice)
// clang-format on

struct SdlLibrary {
  TUNELO_FUNCTION_TABLE(TUNELO_SDL_FUNCTIONS)
};

const SdlLibrary& Sdl() {
  static const SdlLibrary library = LoadFunctions<SdlLibrary>("libSDL2-2.0.so.0");
  return library;
}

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

std::int64_t Now() {
  return Clock::now().time_since_epoch().count();
}

// What the audio callback renders: silence while the device is going (Held) or while the
// standby has the timing (Stalled), then a lead-in of silence, then the engine (Live).
enum class StreamMode { Held, Stalled, LeadIn, Live };

// What the audio callback shares with the program's thread and the watcher. Kept apart
// from the device so that a device left open on a stalled server at the end can leave it
// behind for an audio thread that may still wake.
struct Stream {
  Stream(music::Player& p, bool align_start, tone::Voice v)
      : player(p), align(align_start), voice(std::move(v)) {}
  music::Player& player;
  const bool align;
  const tone::Voice voice;  // what every engine of this stream sounds through
  std::mutex clock_mutex;   // the engine and the fields below: one clock ticks at a time
  std::optional<tone::ToneEngine> engine;
  DeviceCore* core = nullptr;  // told of every callback; none once the stream is left
  StreamMode mode = StreamMode::Held;
  bool was_running = false;        // the player ran at the end of the last callback
  std::uint64_t quiet_frames = 0;  // rendered since the engine last sounded
  bool sounded = false;            // anything but silence went into this stream
  bool raised = false;             // this stream's audio thread has its priority
  // Silence to play before the engine runs (LeadIn): a sound server may drop the first
  // milliseconds of a fresh stream, which music that needs no low latency cannot afford.
  std::uint64_t lead_in = 0;
  std::atomic<std::int64_t> last_callback{0};  // Clock ticks
  std::mutex callback_mutex;                   // callbacks: the program's thread waits on it
  std::condition_variable callback_done;
  std::atomic<std::uint64_t> callbacks{0};

  void Render(std::int16_t* out, std::size_t n) {
    const bool running = player.PlayerRunning();
    if (!running && !engine->Sounding()) {
      // Idle: no tick runs, so that a player started meanwhile is not taken up in the
      // middle of this callback but from the next one's first sample.
      std::fill_n(out, n, std::int16_t{0});
      was_running = false;
      quiet_frames += n;
      return;
    }
    // A player started from idle sounds from this callback's first sample on.
    if (align && !was_running && running) engine->StartAtNextSample();
    engine->Render(out, n);
    was_running = player.PlayerRunning();
    if (engine->Sounding()) {
      quiet_frames = 0;
      sounded = true;
    } else {
      quiet_frames += n;
    }
  }

  static void Callback(void* self, Uint8* bytes, int size) {
    auto& s = *static_cast<Stream*>(self);
    const std::size_t n = static_cast<std::size_t>(size) / sizeof(std::int16_t);
    {
      std::lock_guard lock(s.clock_mutex);
      if (!s.raised) {
        RaiseAudioThread();
        s.raised = true;
      }
      if (s.mode == StreamMode::Live && s.engine) {
        s.Render(reinterpret_cast<std::int16_t*>(bytes), n);
      } else {
        std::memset(bytes, 0, static_cast<std::size_t>(size));
        if (s.mode == StreamMode::LeadIn) {
          s.lead_in -= std::min<std::uint64_t>(s.lead_in, n);
          if (s.lead_in == 0) s.mode = StreamMode::Live;
        }
      }
      if (s.core) s.core->Pulled(Clock::now());
    }
    s.last_callback.store(Now(), std::memory_order_relaxed);
    {
      std::lock_guard lock(s.callback_mutex);
      s.callbacks.fetch_add(1, std::memory_order_relaxed);
    }
    s.callback_done.notify_all();
  }
};

DeviceTimes TimesOf(const UseSettings& settings) {
  // Closed as soon as the music has been heard: the quiet that takes is counted in the
  // stream's samples (QuietBeforeClose).
  return {settings.stall, settings.stall, milliseconds(settings.buffer_ms), milliseconds(0),
          kWatchPeriod};
}

// SDL's device as an adapter on the device core: the core decides under mutex_, and the
// device's state machine (SdlConnection) answers its calls; the audio callback renders and
// tells the core of each request.
class SoundDevice : public RealTimeOutput, private SdlCalls {
 public:
  SoundDevice(music::Player& player, SoundLog log, SoundUse use, tone::Voice voice)
      : player_(player),
        log_(std::make_unique<SoundLog>(std::move(log))),
        settings_(SettingsOf(use)),
        stream_(std::make_unique<Stream>(player, settings_.align, std::move(voice))),
        silent_(std::make_unique<SilentClock>(player)),
        connection_(*this),
        core_(connection_, *silent_, TimesOf(settings_)) {
    stream_->core = &core_;
    watcher_ = std::thread([this] { WatchWhileOpen(); });
    // The piano starts the sound library once its screen is up, so that neither the first
    // frame nor the first note waits for it; the first note then only opens a stream.
    if (use == SoundUse::Interactive) {
      try {
        starter_ = std::thread([this] {
          StartLibrary();
          if (Sdl().problem.empty()) Sdl().SDL_TLSCleanup();  // SDL's error text of this thread
        });
      } catch (...) {
        StopWatcher();
        throw;
      }
    }
  }

  ~SoundDevice() override {
    StopWatcher();
    if (starter_.joinable()) starter_.join();
    silent_->Halt();
    const bool stuck = connection_.Stuck(
        Clock::now(), Clock::time_point(Clock::duration(stream_->last_callback.load())),
        settings_.stall);
    {
      std::lock_guard lock(stream_->clock_mutex);
      stream_->core = nullptr;
    }
    if (stuck) {
      // A stopped server would keep SDL's audio thread from ever ending: the device is
      // left open for the process to end with, and its stream with it.
      {
        std::lock_guard lock(stream_->clock_mutex);
        stream_->mode = StreamMode::Held;
      }
      static_cast<void>(stream_.release());
    } else {
      StderrSilenced quiet;
      if (device_ != 0) Sdl().SDL_CloseAudioDevice(device_);
      if (subsystem_) Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    if (logging_) Sdl().SDL_LogSetOutputFunction(&DropSdlLog, nullptr);
  }

  // Opens the device now; returns an empty string once it plays, else what went wrong.
  std::string Open() {
    std::lock_guard lock(mutex_);
    core_.Open(Clock::now());
    return core_.Audible() ? std::string() : core_.Problem();
  }

  bool Audible() const override { return core_.Audible(); }
  bool SoundLost() const override { return core_.SoundLost(); }
  bool SoundLostNow() const override { return core_.LostNow(); }
  unsigned Rate() const override { return rate_.load(); }
  std::string Problem() const override {
    std::lock_guard lock(mutex_);
    return core_.Problem();
  }

  void Begin() override {
    {
      std::lock_guard lock(mutex_);
      core_.Begin(Clock::now());
      looked_ = false;
    }
    changed_.notify_all();
  }

  // Blocks until the next callback has run (the ticks come in its batches), or for the
  // stall time; a device that has stalled hands the timing to the silent clock.
  void Wait() override {
    if (core_.StandbyHasTiming()) return silent_->Wait();
    {
      std::unique_lock lock(stream_->callback_mutex);
      const std::uint64_t seen = stream_->callbacks.load(std::memory_order_relaxed);
      stream_->callback_done.wait_for(lock, settings_.stall, [&] {
        return stream_->callbacks.load(std::memory_order_relaxed) != seen;
      });
    }
    std::lock_guard lock(mutex_);
    Look();
  }

  void WaitUntilSilent() override {
    while (player_.PlayerRunning()) Wait();
    if (core_.StandbyHasTiming()) return;
    // What the last callbacks rendered is still on its way: the callback's own buffer, the
    // step's lag, and the sound server's buffer.
    const unsigned rate = rate_.load();
    if (rate == 0) return;
    const unsigned frames = 2 * frames_ + tone::ToneEngine::kStepLatency;
    std::this_thread::sleep_for(
        milliseconds(1000u * frames / rate + static_cast<unsigned>(settings_.buffer_ms) + 50));
  }

 private:
  // SdlCalls, with mutex_ held:

  bool StartLibrary(std::string* problem) override {
    if (starter_.joinable()) starter_.join();  // the library, started in the background
    if (subsystem_ || StartLibrary()) return true;
    *problem = start_problem_;
    return false;
  }

  bool OnlySilenceLeft() override {
    const std::lock_guard clock(stream_->clock_mutex);
    return !disk_ && !stream_->was_running && stream_->sounded &&
           stream_->quiet_frames >= BufferedFrames();
  }

  void HoldStream() override {
    const std::lock_guard clock(stream_->clock_mutex);
    stream_->mode = StreamMode::Stalled;
  }

  void FreshEngine() override {
    const std::lock_guard clock(stream_->clock_mutex);
    stream_->engine.emplace(player_, rate_.load(), stream_->voice);
  }

  void StopWatcher() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    watcher_.join();
  }

  std::uint64_t BufferedFrames() const {
    return static_cast<std::uint64_t>(rate_.load()) * static_cast<unsigned>(settings_.buffer_ms) /
               1000 +
           2u * frames_ + tone::ToneEngine::kStepLatency;
  }

  std::uint64_t QuietBeforeClose() const {
    if (disk_) return std::uint64_t{rate_.load()} * kDiskIdleClose.count();
    return BufferedFrames() + frames_;
  }

  static std::string ProblemOf(const char* what) {
    const char* reason = Sdl().SDL_GetError();
    return reason && *reason ? std::string(what) + ": " + reason : std::string(what);
  }

  // Starts SDL's audio on its own (the starter thread, before the first note) or, when that
  // failed or never ran, at the first note; the outcome is read after the starter is joined.
  bool StartLibrary() {
    StderrSilenced quiet;
    if (!Sdl().problem.empty()) {
      start_problem_ = "cannot start sound: " + Sdl().problem;
      return false;
    }
    Sdl().SDL_LogSetOutputFunction(&ToSoundLog, log_.get());
    logging_ = true;
    // The programs own their signals: SDL's handlers would swallow Ctrl+C.
    Sdl().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (Sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      const char* reason = Sdl().SDL_GetError();
      start_problem_ = reason && *reason ? std::string("cannot start sound: ") + reason
                                         : std::string("cannot start sound");
      return false;
    }
    subsystem_ = true;
    return true;
  }

  bool OpenDevice(std::string* problem) override {
    StderrSilenced quiet;
    {
      // The engine is ready before the stream opens: SDL's thread plays silence for as
      // long as the stream stays paused, and the server's buffer fills with it, in front
      // of the first note.
      std::lock_guard clock(stream_->clock_mutex);
      if (!stream_->engine) {
        rate_.store(kRequestedRateHz);
        stream_->engine.emplace(player_, kRequestedRateHz, stream_->voice);
      }
      stream_->was_running = false;
      stream_->quiet_frames = 0;
      stream_->sounded = false;
      stream_->raised = false;
      // Played from the first sample when the player waits for it (the piano); otherwise
      // a lead-in of silence, since a fresh stream's very first samples may be dropped.
      stream_->lead_in = settings_.align ? 0 : kRequestedRateHz * kLeadIn.count() / 1000;
      stream_->mode = stream_->lead_in > 0 ? StreamMode::LeadIn : StreamMode::Live;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = kRequestedRateHz;
    want.format = AUDIO_S16SYS;  // SDL converts to whatever the device takes
    want.channels = 1;
    want.samples = settings_.frames;
    want.callback = &Stream::Callback;
    want.userdata = stream_.get();
    device_ = Sdl().SDL_OpenAudioDevice(
        nullptr, 0, &want, &have,
        SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device_ == 0) {
      *problem = ProblemOf("cannot open the sound device");
      return false;
    }
    if (rate_ != static_cast<unsigned>(have.freq)) {
      // Another rate than asked for (rare): a new engine before the first callback.
      Sdl().SDL_LockAudioDevice(device_);
      {
        std::lock_guard clock(stream_->clock_mutex);
        rate_.store(static_cast<unsigned>(have.freq));
        stream_->engine.emplace(player_, rate_, stream_->voice);
      }
      Sdl().SDL_UnlockAudioDevice(device_);
    }
    stream_->last_callback.store(Now());
    Sdl().SDL_PauseAudioDevice(device_, 0);
    frames_ = have.samples;
    const char* driver = Sdl().SDL_GetCurrentAudioDriver();
    disk_ = driver && std::strcmp(driver, "disk") == 0;
    QuietAlsa();
    return true;
  }

  // The callback stops ticking before the device goes, so that no tick is rendered into a
  // stream that is never heard.
  void CloseDevice() override {
    if (device_ == 0) return;
    {
      std::lock_guard clock(stream_->clock_mutex);
      stream_->mode = StreamMode::Held;
    }
    Sdl().SDL_CloseAudioDevice(device_);
    device_ = 0;
  }

  // With mutex_ held: the core looks for a stall and for music that has been heard (the
  // stream's samples say when), and says when to look next.
  std::optional<DeviceCore::Time> Look() {
    std::unique_lock clock(stream_->clock_mutex);
    const bool heard =
        !stream_->was_running && stream_->sounded && stream_->quiet_frames >= QuietBeforeClose();
    clock.unlock();
    return core_.Look(Clock::now(), player_.PlayerRunning(), heard);
  }

  // The watcher's thread: looks when the core asks (while music plays and until it has
  // been heard, when the device closes: an open one costs a wake-up of SDL's audio thread
  // for every buffer); sleeps while the device is closed. No StderrSilenced here: this
  // thread would race the program's thread, which may be putting standard error back as a
  // screen goes; SDL's log and ALSA's are quiet already.
  void WatchWhileOpen() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      looked_ = true;
      const std::optional<DeviceCore::Time> next = Look();
      const auto woken = [&] { return stop_ || !looked_; };
      if (next) {
        changed_.wait_until(lock, *next, woken);
      } else {
        changed_.wait(lock, woken);
      }
    }
  }

  music::Player& player_;
  std::unique_ptr<SoundLog> log_;  // SDL's log hook points here while the device lives
  UseSettings settings_;
  std::unique_ptr<Stream> stream_;
  std::unique_ptr<SilentClock> silent_;
  mutable std::mutex mutex_;  // the core, the device and the fields below
  SdlConnection connection_;
  DeviceCore core_;
  std::condition_variable changed_;
  bool stop_ = false;
  bool looked_ = false;        // the watcher has looked since the last Begin
  bool subsystem_ = false;     // written by the starter thread, read once it is joined
  bool logging_ = false;       // likewise: SDL's log hook points at log_
  std::string start_problem_;  // likewise
  SDL_AudioDeviceID device_ = 0;
  unsigned frames_ = 0;
  bool disk_ = false;  // SDL's disk driver
  std::atomic<unsigned> rate_{0};
  std::thread watcher_;
  std::thread starter_;  // StartLibrary in the background (the piano)
};

}  // namespace

std::unique_ptr<RealTimeOutput> OpenSdlDevice(music::Player& player, std::string* problem,
                                              SoundLog log, SoundUse use, tone::Voice voice) {
  auto device = std::make_unique<SoundDevice>(player, std::move(log), use, std::move(voice));
  if (use == SoundUse::Interactive) {
    if (problem) problem->clear();
    return device;
  }
  std::string reason = device->Open();
  if (problem) *problem = reason;
  if (reason.empty()) return device;
  device.reset();
  return OpenSilentClock(player);
}

}  // namespace tunelo::devices
