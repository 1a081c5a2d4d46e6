// The sound device through SDL2's audio subsystem. The audio callback renders the square
// wave and runs the player tick, so a tick lasts exactly 2048 clocks of the samples heard.
//
// The stream holds buffered audio only while there is music: once the player has stopped
// and what it played has been heard, the device closes, and the next StartPlayer opens it
// afresh (a few milliseconds), so a note started from idle is never queued behind
// silence. A device that stops pulling samples while music plays hands the timing to the
// silent clock until the next note after it pulls again.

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
#include "tone/audio_thread.h"
#include "tone/sdl_device.h"
#include "tone/silent_clock.h"
#include "tone/step_buffer.h"
#include "tone/tone_output.h"

namespace tunelo::tone {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kRequestedRateHz = 48000;

// What each use asks of the device. PulseAudio's client library sizes a stream's buffer
// from the callback size alone (about 5 ms at 256 frames), which drops out on a busy
// machine; it reads PULSE_LATENCY_MSEC at each connect instead (the user's setting wins).
struct UseSettings {
  Uint16 frames;       // a callback
  int buffer_ms;       // the server's buffer
  milliseconds stall;  // no callback for this long while music plays: the device stalled
  bool align;          // a player started from idle sounds from the next callback's start
};

UseSettings SettingsOf(SoundUse use) {
  if (use == SoundUse::Playback) return {1024, 100, milliseconds(500), false};
  // A fresh stream plays its first callback's samples first, whatever its buffer, so the
  // buffer only guards against dropouts: 30 ms dropped out on a busy machine, 80 ms holds.
  return {256, 80, milliseconds(200), true};
}

// Silence in front of a fresh stream that needs no low latency (tunelo-play).
constexpr milliseconds kLeadIn{50};

// How often the idle closer looks while the device is open.
constexpr milliseconds kCloserPeriod{50};
// SDL's disk driver starts a new file at each open: for it the device stays open until
// this long after the music, as a recording of a session stays whole.
constexpr std::chrono::seconds kDiskIdleClose{3};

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

std::int64_t Now() {
  return Clock::now().time_since_epoch().count();
}

// What the audio callback shares with the program's thread and the idle closer. Kept
// apart from the device so that a device left open on a stalled server at the end can
// leave it behind for an audio thread that may still wake.
struct Stream {
  Stream(music::Player& p, bool align_start, Voice v)
      : player(p), align(align_start), voice(std::move(v)) {}
  music::Player& player;
  const bool align;
  const Voice voice;       // what every engine of this stream sounds through
  std::mutex clock_mutex;  // the engine and the fields below: one clock ticks at a time
  std::optional<ToneEngine> engine;
  bool hold = false;               // render silence without ticking: the stream is going
  bool stalled = false;            // the silent clock has the timing
  bool was_running = false;        // the player ran at the end of the last callback
  std::uint64_t quiet_frames = 0;  // rendered since the engine last sounded
  bool sounded = false;            // anything but silence went into this stream
  bool raised = false;             // this stream's audio thread has its priority
  // Silence to play before the engine runs: a sound server may drop the first milliseconds
  // of a fresh stream, which music that needs no low latency cannot afford (see OpenDevice).
  std::uint64_t lead_in = 0;
  std::atomic<std::int64_t> last_callback{0};  // Clock ticks
  std::mutex callback_mutex;                   // callbacks: the program's thread waits on it
  std::condition_variable callback_done;
  std::atomic<std::uint64_t> callbacks{0};

  static void Callback(void* self, Uint8* bytes, int size) {
    auto& s = *static_cast<Stream*>(self);
    auto* out = reinterpret_cast<std::int16_t*>(bytes);
    const std::size_t n = static_cast<std::size_t>(size) / sizeof(std::int16_t);
    {
      std::lock_guard lock(s.clock_mutex);
      if (!s.raised) {
        RaiseAudioThread();
        s.raised = true;
      }
      if (s.hold || s.stalled || !s.engine || s.lead_in > 0) {
        std::memset(bytes, 0, static_cast<std::size_t>(size));
        s.lead_in -= std::min<std::uint64_t>(s.lead_in, n);
      } else {
        // A player started from idle sounds from this callback's first sample on.
        if (s.align && !s.was_running && s.player.PlayerRunning()) {
          s.engine->StartAtNextSample();
        }
        s.engine->Render(out, n);
        s.was_running = s.player.PlayerRunning();
        if (s.engine->Sounding()) {
          s.quiet_frames = 0;
          s.sounded = true;
        } else {
          s.quiet_frames += n;
        }
      }
    }
    s.last_callback.store(Now(), std::memory_order_relaxed);
    {
      std::lock_guard lock(s.callback_mutex);
      s.callbacks.fetch_add(1, std::memory_order_relaxed);
    }
    s.callback_done.notify_all();
  }
};

class SoundDevice : public RealTimeOutput {
 public:
  SoundDevice(music::Player& player, SoundLog log, SoundUse use, Voice voice)
      : player_(player),
        log_(std::make_unique<SoundLog>(std::move(log))),
        settings_(SettingsOf(use)),
        stream_(std::make_unique<Stream>(player, settings_.align, voice)) {
    ::setenv("PULSE_LATENCY_MSEC", std::to_string(settings_.buffer_ms).c_str(), 0);
    if (const char* ms = std::getenv("PULSE_LATENCY_MSEC")) {
      settings_.buffer_ms = std::max(1, std::atoi(ms));
    }
    closer_ = std::thread([this] { CloseWhenIdle(); });
    // The piano starts the sound library while its screen comes up, so that neither the
    // first frame nor the first note waits for it; the first note then only opens a stream.
    if (use == SoundUse::Interactive) {
      try {
        starter_ = std::thread([this] {
          // The step's table is worked out once, here rather than in front of the first note.
          static_cast<void>(StepBuffer(kRequestedRateHz));
          StartLibrary();
          SDL_TLSCleanup();  // SDL's per-thread error text, on a thread that SDL did not make
        });
      } catch (...) {
        StopCloser();
        throw;
      }
    }
    // Last: SDL keeps a pointer to the log only once nothing above can fail.
    SDL_LogSetOutputFunction(&ToSoundLog, log_.get());
  }

  ~SoundDevice() override {
    StopCloser();
    if (starter_.joinable()) starter_.join();
    silent_.reset();
    const bool stuck =
        device_ != 0 &&
        (Stalled() || Clock::duration(Now() - stream_->last_callback.load()) >= settings_.stall);
    if (stuck) {
      // A stopped server would keep SDL's audio thread from ever ending: the device is
      // left open for the process to end with, and its stream with it.
      {
        std::lock_guard lock(stream_->clock_mutex);
        stream_->hold = true;
      }
      static_cast<void>(stream_.release());
    } else {
      StderrSilenced quiet;
      if (device_ != 0) SDL_CloseAudioDevice(device_);
      if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    SDL_LogSetOutputFunction(&DropSdlLog, nullptr);
  }

  // Opens the device now; returns an empty string once it plays, else what went wrong.
  std::string Open() {
    {
      std::lock_guard lock(mutex_);
      if (!OpenDevice()) Fail();
    }
    changed_.notify_all();
    return problem_;
  }

  bool Audible() const override { return !failed_.load(); }
  unsigned Rate() const override { return rate_.load(); }
  std::string Problem() const override {
    std::lock_guard lock(mutex_);
    return problem_;
  }

  void Begin() override {
    {
      std::lock_guard lock(mutex_);
      if (!failed_ && Stalled()) {
        // Back to the device once it pulls samples again; until then, silence.
        if (stream_->callbacks.load() == stalled_at_) return silent_->Begin();
        silent_->Halt();
        {
          // The engine missed the ticks the silent clock ran: a fresh one starts silent.
          std::lock_guard clock(stream_->clock_mutex);
          stream_->stalled = false;
          stream_->engine.emplace(player_, rate_.load(), stream_->voice);
        }
        silent_active_.store(false);
        Reopen();
      } else if (!failed_ && device_ != 0) {
        // Open and idle after music: once the last sound has been heard the stream holds
        // only silence, and a new stream beats waiting behind it.
        std::unique_lock clock(stream_->clock_mutex);
        const bool only_silence = !disk_ && !stream_->was_running && stream_->sounded &&
                                  stream_->quiet_frames >= BufferedFrames();
        clock.unlock();
        if (only_silence) Reopen();
      } else if (!failed_ && !OpenDevice()) {
        Fail();
      }
      if (failed_) return silent_->Begin();
    }
    changed_.notify_all();
  }

  // Blocks until the next callback has run (the ticks come in its batches), or a short
  // while; a device that has stalled hands the timing to the silent clock.
  void Wait() override {
    if (silent_active_.load()) return silent_->Wait();
    {
      std::unique_lock lock(stream_->callback_mutex);
      const std::uint64_t seen = stream_->callbacks.load(std::memory_order_relaxed);
      stream_->callback_done.wait_for(lock, milliseconds(20), [&] {
        return stream_->callbacks.load(std::memory_order_relaxed) != seen;
      });
    }
    std::lock_guard lock(mutex_);
    HandOverIfStalled();
  }

  void WaitUntilSilent() override {
    while (player_.PlayerRunning()) Wait();
    if (failed_ || silent_active_) return;
    // What the last callbacks rendered is still on its way: the callback's own buffer, the
    // step's lag, and the sound server's buffer.
    const unsigned rate = rate_.load();
    if (rate == 0) return;
    const unsigned frames = 2 * frames_ + ToneEngine::kStepLatency;
    std::this_thread::sleep_for(
        milliseconds(1000u * frames / rate + static_cast<unsigned>(settings_.buffer_ms) + 50));
  }

 private:
  void StopCloser() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    closer_.join();
  }

  // With mutex_ held.
  bool Stalled() const { return silent_active_.load() && !failed_.load(); }

  std::uint64_t BufferedFrames() const {
    return static_cast<std::uint64_t>(rate_.load()) * static_cast<unsigned>(settings_.buffer_ms) /
               1000 +
           2u * frames_ + ToneEngine::kStepLatency;
  }

  std::uint64_t QuietBeforeClose() const {
    if (disk_) return std::uint64_t{rate_.load()} * kDiskIdleClose.count();
    return BufferedFrames() + frames_;
  }

  void SetProblem(const char* what) {
    const char* reason = SDL_GetError();
    problem_ = reason && *reason ? std::string(what) + ": " + reason : std::string(what);
  }

  // With mutex_ held: the music goes on in silence from here on.
  void Fail() {
    if (!silent_) silent_ = std::make_unique<SilentClock>(player_);
    failed_.store(true);
    silent_active_.store(true);
  }

  // Starts SDL's audio on its own (the starter thread, before the first note) or, when that
  // failed or never ran, at the first note; the outcome is read after the starter is joined.
  bool StartLibrary() {
    StderrSilenced quiet;
    // The programs own their signals: SDL's handlers would swallow Ctrl+C.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      const char* reason = SDL_GetError();
      start_problem_ = reason && *reason ? std::string("cannot start sound: ") + reason
                                         : std::string("cannot start sound");
      return false;
    }
    subsystem_ = true;
    return true;
  }

  // With mutex_ held.
  bool OpenDevice() {
    StderrSilenced quiet;
    if (starter_.joinable()) starter_.join();  // the library, started in the background
    if (!subsystem_ && !StartLibrary()) {
      problem_ = start_problem_;
      return false;
    }
    {
      // The engine is ready before the stream opens: SDL's thread plays silence for as
      // long as the stream stays paused, and the server's buffer fills with it, in front
      // of the first note.
      std::lock_guard clock(stream_->clock_mutex);
      if (!stream_->engine) {
        rate_.store(kRequestedRateHz);
        stream_->engine.emplace(player_, kRequestedRateHz, stream_->voice);
      }
      stream_->hold = false;
      stream_->was_running = false;
      stream_->quiet_frames = 0;
      stream_->sounded = false;
      stream_->raised = false;
      // Played from the first sample when the player waits for it (the piano); otherwise
      // a lead-in of silence, since a fresh stream's very first samples may be dropped.
      stream_->lead_in = settings_.align ? 0 : kRequestedRateHz * kLeadIn.count() / 1000;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = kRequestedRateHz;
    want.format = AUDIO_S16SYS;  // SDL converts to whatever the device takes
    want.channels = 1;
    want.samples = settings_.frames;
    want.callback = &Stream::Callback;
    want.userdata = stream_.get();
    device_ =
        SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device_ == 0) {
      SetProblem("cannot open the sound device");
      return false;
    }
    if (rate_ != static_cast<unsigned>(have.freq)) {
      // Another rate than asked for (rare): a new engine before the first callback.
      SDL_LockAudioDevice(device_);
      {
        std::lock_guard clock(stream_->clock_mutex);
        rate_.store(static_cast<unsigned>(have.freq));
        stream_->engine.emplace(player_, rate_, stream_->voice);
      }
      SDL_UnlockAudioDevice(device_);
    }
    stream_->last_callback.store(Now());
    SDL_PauseAudioDevice(device_, 0);
    frames_ = have.samples;
    const char* driver = SDL_GetCurrentAudioDriver();
    disk_ = driver && std::strcmp(driver, "disk") == 0;
    QuietAlsa();
    return true;
  }

  // With mutex_ held. The callback stops ticking before the device goes, so that no tick
  // is rendered into a stream that is never heard.
  void CloseDevice() {
    {
      std::lock_guard clock(stream_->clock_mutex);
      stream_->hold = true;
    }
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }

  void Reopen() {
    CloseDevice();
    if (!OpenDevice()) Fail();
  }

  // With mutex_ held.
  void HandOverIfStalled() {
    if (device_ == 0 || silent_active_.load() || !player_.PlayerRunning()) return;
    const auto since = Clock::duration(Now() - stream_->last_callback.load());
    if (since < settings_.stall) return;
    {
      std::lock_guard clock(stream_->clock_mutex);
      stream_->stalled = true;
    }
    stalled_at_ = stream_->callbacks.load();
    // The ticks the device would have run meanwhile, less those it ran ahead into its
    // buffer.
    if (!silent_) silent_ = std::make_unique<SilentClock>(player_);
    silent_active_.store(true);
    silent_->BeginLate(since - milliseconds(settings_.buffer_ms));
  }

  // The idle closer's thread: while the device is open, looks every kCloserPeriod whether
  // the music has run dry and been heard (then the device closes: an open one costs a
  // wake-up of SDL's audio thread for every buffer) or the device has stalled; sleeps
  // while the device is closed. No StderrSilenced here: this thread would race the
  // program's thread, which may be putting standard error back as a screen goes; SDL's
  // log and ALSA's are quiet already.
  void CloseWhenIdle() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (device_ == 0 || silent_active_.load()) {
        changed_.wait(lock, [&] { return stop_ || (device_ != 0 && !silent_active_.load()); });
        continue;
      }
      if (changed_.wait_for(lock, kCloserPeriod, [&] { return stop_; })) break;
      if (device_ == 0) continue;
      HandOverIfStalled();
      if (silent_active_.load()) continue;
      std::unique_lock clock(stream_->clock_mutex);
      // A stream that has not sounded yet stays: tunelo-play opens it before its first note.
      const bool heard = !player_.PlayerRunning() && !stream_->was_running && stream_->sounded &&
                         stream_->quiet_frames >= QuietBeforeClose();
      clock.unlock();
      if (heard) CloseDevice();
    }
  }

  music::Player& player_;
  std::unique_ptr<SoundLog> log_;  // SDL's log hook points here while the device lives
  UseSettings settings_;
  std::unique_ptr<Stream> stream_;
  mutable std::mutex mutex_;  // the device, the silent clock and the fields below
  std::condition_variable changed_;
  bool stop_ = false;
  bool subsystem_ = false;     // written by the starter thread, read once it is joined
  std::string start_problem_;  // likewise
  SDL_AudioDeviceID device_ = 0;
  unsigned frames_ = 0;
  bool disk_ = false;  // SDL's disk driver
  std::atomic<unsigned> rate_{0};
  std::string problem_;
  std::atomic<bool> failed_{false};         // no device: the silent clock for good
  std::atomic<bool> silent_active_{false};  // the silent clock has the timing
  std::uint64_t stalled_at_ = 0;            // callbacks when the device stalled
  std::unique_ptr<SilentClock> silent_;
  std::thread closer_;
  std::thread starter_;  // StartLibrary in the background (the piano)
};

}  // namespace

std::unique_ptr<RealTimeOutput> OpenSdlDevice(music::Player& player, std::string* problem,
                                              SoundLog log, SoundUse use, Voice voice) {
  auto device = std::make_unique<SoundDevice>(player, std::move(log), use, voice);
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

}  // namespace tunelo::tone
