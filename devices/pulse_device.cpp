// The PulseAudio stream: the glue between the client library and the device core, whose
// calls its connection's state machine answers (devices/pulse_connection.h). Threads,
// locks, timing and the connection's states: docs/sound_device.md.

#include "devices/pulse_device.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "devices/audio_thread.h"
#include "devices/heard_lead.h"
#include "devices/loaded_library.h"
#include "devices/pulse_connection.h"
#include "devices/silent_clock.h"
#include "devices/sound_device_core.h"
#include "devices/stream_feed.h"
#include "music/note_queue.h"

namespace tunelo::devices {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr unsigned kRateHz = 48000;
constexpr pa_sample_spec kSpec{PA_SAMPLE_S16NE, kRateHz, 1};

struct PulseSettings {
  pa_usec_t buffer;    // held in the stream while music plays
  pa_usec_t request;   // the server asks for samples once this much has been played
  milliseconds stall;  // no request for this long while music plays: the server stalled
  // Silence written in front of music that starts from a dry stream, a little longer than
  // the server's own latency. The server starts a stream that comes out of an underrun by
  // rewriting what its device has not played yet, but what it has handed on meanwhile (to
  // a recording of its output) misses the first milliseconds: music that needs no low
  // latency can afford to avoid that.
  bool lead_in;
  // The program's thread is woken at a request that changed what the player shows it
  // (PlayerLook), and besides at the first request this long after it was last woken
  // (the piano reads the keyboard while it waits, for Esc); zero: only at a change.
  milliseconds wake_within;
  // The program lights the key that sounds: it is woken when the tone changes.
  bool watch_tone;
  // The library's thread at real-time priority where allowed (a short buffer must not run
  // dry on a busy machine); else at the highest ordinary one.
  bool real_time;
};

// What the program's thread waits on the player for: room in the queue, PlayerBusy turning
// false, the player stopping, and for the piano, whose keys light, the tone that sounds.
// A queue that feeds a tune is topped up once half of it has played (over half a second
// of music at the fastest), not after every note: fewer wake-ups.
struct PlayerLook {
  bool queue_half_empty;
  std::uint32_t not_busy_ticks;
  bool busy;
  bool running;
  std::uint16_t sounding;
  bool operator==(const PlayerLook&) const = default;
};

PlayerLook LookAt(const music::Player& player, bool watch_tone) {
  return {player.QueueBytesInUse() <= music::NoteQueue::kBytes / 2, player.NotBusyTicks(),
          player.PlayerBusy(), player.PlayerRunning(),
          watch_tone ? player.SoundingDivisor() : std::uint16_t{0}};
}

PulseSettings PulseSettingsOf(SoundUse use) {
  // tunelo-play asks for large requests: few wake-ups.
  if (use == SoundUse::Playback) {
    return {250'000, 100'000, milliseconds(500), true, milliseconds(0), false, false};
  }
  return {80'000, 20'000, milliseconds(200), false, milliseconds(20), true, true};
}

// The lead-in beyond the server's latency, and its bounds.
constexpr pa_usec_t kLeadInMarginUs = 10'000;
constexpr pa_usec_t kLeadInMostUs = 500'000;

// How often the watch looks while the music rings out, and how long a dry stream stays
// before it goes (the server then holds no stream of ours, and costs nothing).
constexpr pa_usec_t kWatchPeriodUs = 50'000;
constexpr milliseconds kCloseAfter{500};
// How long a stream that has begun to play may take to be asked for samples first: an
// idle null sink reads in blocks of up to 2 s, and reads a new stream only when its block
// ends. Handing over sooner would leave the music's start to the silent clock.
constexpr milliseconds kFirstRequestMost{2500};
// The stream plays once this much is in it: little, since a short note from idle must
// sound at once (a tick is 82 samples).
constexpr std::uint32_t kPrebufBytes = StreamFeed::kBlock * sizeof(std::int16_t);

// The client library, loaded on the starter's thread (the piano's start-up never waits for
// it, nor for the many libraries under it) and kept until the end; where it is missing no
// server answers, and another driver may do.
// clang-format off
#define TUNELO_PULSE_FUNCTIONS(F)                                                            \
  F(pa_threaded_mainloop_new) F(pa_threaded_mainloop_start) F(pa_threaded_mainloop_stop)     \
  F(pa_threaded_mainloop_free) F(pa_threaded_mainloop_get_api) F(pa_threaded_mainloop_lock)  \
  F(pa_threaded_mainloop_unlock) F(pa_threaded_mainloop_wait) F(pa_threaded_mainloop_signal) \
  F(pa_mainloop_api_once) F(pa_proplist_new) F(pa_proplist_sets) F(pa_proplist_free)        \
  F(pa_context_new_with_proplist) F(pa_context_set_state_callback) F(pa_context_connect)     \
  F(pa_context_get_state) F(pa_context_errno) F(pa_context_disconnect) F(pa_context_unref)   \
  F(pa_context_rttime_new) F(pa_context_rttime_restart) F(pa_stream_new)                     \
  F(pa_stream_set_state_callback) F(pa_stream_set_write_callback)                            \
  F(pa_stream_set_underflow_callback) F(pa_stream_get_underflow_index)                       \
  F(pa_stream_connect_playback) F(pa_stream_get_state) F(pa_stream_writable_size)            \
  F(pa_stream_write) F(pa_stream_cork) F(pa_stream_flush) F(pa_stream_drain)                 \
  F(pa_stream_update_timing_info) F(pa_stream_get_timing_info) F(pa_stream_disconnect)       \
  F(pa_stream_unref) F(pa_operation_unref) F(pa_strerror) F(pa_usec_to_bytes)                \
  F(pa_gettimeofday) F(pa_timeval_add) F(pa_rtclock_now)
// clang-format on

struct PulseLibrary {
  TUNELO_FUNCTION_TABLE(TUNELO_PULSE_FUNCTIONS)
};

const PulseLibrary& Pulse() {
  static const PulseLibrary library = LoadFunctions<PulseLibrary>("libpulse.so.0");
  return library;
}

// The library's lock for a scope, where the library's thread runs.
class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) {
    if (loop_) Pulse().pa_threaded_mainloop_lock(loop_);
  }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;
  ~LoopLock() {
    if (loop_) Pulse().pa_threaded_mainloop_unlock(loop_);
  }

 private:
  pa_threaded_mainloop* loop_;
};

std::size_t FramesOf(pa_usec_t time) {
  return static_cast<std::size_t>(time * kRateHz / 1'000'000);
}

DeviceTimes TimesOf(const PulseSettings& settings) {
  return {settings.stall, kFirstRequestMost, std::chrono::microseconds(settings.buffer),
          kCloseAfter, std::chrono::microseconds(kWatchPeriodUs)};
}

// Where in the stream (bytes written since it was made) the music ran dry, the last few
// times: an underflow there is the music's end, not a dropout.
struct StreamIndex {
  std::int64_t written = 0;
  std::array<std::int64_t, 8> ends{};
  std::size_t next = 0;

  void MusicEnds() { ends[next++ % ends.size()] = written; }
  bool MusicEndedAt(std::int64_t at) const {
    const auto kept = ends.begin() + static_cast<std::ptrdiff_t>(std::min(next, ends.size()));
    return std::find(ends.begin(), kept, at) != kept;
  }
};

// The adapter of the PulseAudio stream on the device core: the core decides, under the
// library's lock, and the connection's state machine (PulseConnection) answers its calls;
// the stream makes the library's calls, moves samples and reports the server's requests,
// answers and losses.
class PulseStream final : public PulseDevice, private PulseCalls {
 public:
  PulseStream(music::Player& player, SoundUse use, tone::Voice voice)
      : player_(player),
        settings_(PulseSettingsOf(use)),
        voice_(std::move(voice)),
        feed_(std::in_place, player, kRateHz, voice_),
        silent_(std::make_unique<SilentClock>(player)),
        connection_(
            *this, [] { return Clock::now(); }, milliseconds(500)),
        core_(connection_, *silent_, TimesOf(settings_)),
        samples_(FramesOf(settings_.buffer)) {
    // The library and the connection in the background: start-up goes on meanwhile.
    starter_ = std::thread([this] { Start(); });
  }

  ~PulseStream() override {
    Started();
    if (loop_) Pulse().pa_threaded_mainloop_stop(loop_);  // the library's thread has ended
    silent_->Halt();                                      // no tick after this
    Teardown();
    if (loop_) Pulse().pa_threaded_mainloop_free(loop_);
  }

  PulseLink AwaitLink(milliseconds timeout, std::string* problem) override {
    Started();
    const LoopLock lock(loop_);
    connection_.SetOpenTimeout(timeout);
    core_.Open(Clock::now());
    if (problem) *problem = core_.Problem();
    return connection_.Link();
  }

  bool Audible() const override { return core_.Audible(); }
  bool SoundLost() const override { return core_.SoundLost(); }
  bool SoundLostNow() const override { return core_.LostNow(); }
  std::uint64_t Dropouts() const override { return dropouts_.load(); }
  unsigned Rate() const override { return core_.Audible() ? kRateHz : 0; }
  std::string Problem() const override {
    const LoopLock lock(loop_);
    return core_.Problem();
  }

  void Begin() override {
    const LoopLock lock(loop_);
    core_.Begin(Clock::now());
    if (core_.DeviceTicks()) Look();  // arms the watch for when a stall would be due
  }

  // What the stream holds goes, so that a stopped playback is silent at once.
  void Stopped() override {
    if (core_.StandbyHasTiming()) return;
    const LoopLock lock(loop_);
    if (connection_.Streaming() && core_.DeviceTicks()) Flush();
  }

  // What the stream holds of the note cut goes, and what follows the cut (the player stops
  // at its next tick, its queue empty) is written at once: the next note is then heard from
  // the server's next samples, not after the stream's buffer.
  void Cut() override {
    if (core_.StandbyHasTiming()) return;
    const LoopLock lock(loop_);
    if (!connection_.Streaming() || !core_.DeviceTicks()) return;
    Flush();
    Write(Pulse().pa_usec_to_bytes(settings_.buffer, &kSpec));
  }

  // Blocks until a request of the server's since the last wait has woken the program's
  // thread (the ticks come in its batches), or the silent clock takes the timing; the
  // stall time bounds it, in case neither comes. Counting from the last wait, a request
  // between it and this one is not missed.
  std::uint32_t TicksAhead() const override {
    return core_.StandbyHasTiming() ? 0 : lead_.TicksAhead(Clock::now());
  }

  void Wait() override {
    if (core_.StandbyHasTiming()) return silent_->Wait();
    TopUp();
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, settings_.stall,
                      [&] { return requests_ != waited_ || core_.StandbyHasTiming(); });
    waited_ = requests_;
  }

  void WaitUntilSilent() override {
    while (player_.PlayerRunning()) Wait();
    if (core_.StandbyHasTiming()) return;
    // What was written is played out (the drain), then the server's own latency.
    std::uint64_t asked = 0;
    {
      const LoopLock lock(loop_);
      if (connection_.Streaming() && core_.DeviceTicks()) {
        Unref(Pulse().pa_stream_drain(stream_, &OnDrained, this));
        asked = ++drains_asked_;
      }
    }
    if (asked == 0) return;
    std::unique_lock lock(mutex_);
    const auto limit = milliseconds(settings_.buffer / 1000) + settings_.stall;
    changed_.wait_for(lock, limit,
                      [&] { return drains_done_ >= asked || core_.StandbyHasTiming(); });
    const pa_usec_t sink = sink_latency_;
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::microseconds(sink) + milliseconds(20));
  }

 private:
  // The starter's thread: loads the library, begins connecting, starts the library's thread.
  void Start() {
    if (!Pulse().problem.empty()) return Report(PulseFailure::Refused, Pulse().problem);
    loop_ = Pulse().pa_threaded_mainloop_new();
    if (!loop_) return Report(PulseFailure::Failed, "cannot start the sound server's client");
    Connect();
    Pulse().pa_mainloop_api_once(Pulse().pa_threaded_mainloop_get_api(loop_), &OnLoopStarted, this);
    if (Pulse().pa_threaded_mainloop_start(loop_) < 0) {
      Report(PulseFailure::Failed, "cannot start the sound server's client");
      Pulse().pa_threaded_mainloop_free(loop_);
      loop_ = nullptr;
      return;
    }
    // The library makes its per-thread state on first use, behind atomics of its own that
    // a thread checker cannot see: the program's thread takes the library's lock only once
    // the library's thread has run, ordered through mutex_ and the starter's join.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return loop_started_; });
  }

  // The program's thread: the starter has done its part (AwaitLink comes first).
  void Started() {
    if (starter_.joinable()) starter_.join();
  }

  // PulseCalls, with the library's lock held:

  void Disconnect() override {
    Teardown();
    feed_.emplace(player_, kRateHz, voice_);
  }

  void Fill() override {
    if (lead_in_frames_ > 0 && feed_->Dry()) WriteLeadIn();
    const std::size_t room = stream_ ? Pulse().pa_stream_writable_size(stream_) : 0;
    Write(room == static_cast<std::size_t>(-1) ? 0 : room);
  }

  void Uncork() override { Unref(Pulse().pa_stream_cork(stream_, 0, nullptr, nullptr)); }

  // A fresh feed (the old one missed the standby's ticks) sounds from its first sample on.
  void Restart() override {
    feed_.emplace(player_, kRateHz, voice_);
    Flush();
  }

  // Once: the library's next report, or its timer at the deadline, signals the lock's wait.
  void AwaitReport(PulseConnection::Time deadline) override {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    pa_mainloop_api* api = Pulse().pa_threaded_mainloop_get_api(loop_);
    timeval at{};
    Pulse().pa_gettimeofday(&at);
    Pulse().pa_timeval_add(&at, static_cast<pa_usec_t>(left.count()));
    pa_time_event* timer = api->time_new(api, &at, &OnDeadline, this);
    Pulse().pa_threaded_mainloop_wait(loop_);
    api->time_free(timer);
  }

  // What the stream holds goes; the server's write index jumps to its read index, which
  // this side learns from the server's next timing report.
  void Flush() {
    Unref(Pulse().pa_stream_flush(stream_, nullptr, nullptr));
    index_.reset();
    lead_.Clear();
    Unref(Pulse().pa_stream_update_timing_info(stream_, &OnIndexKnown, this));
  }

  void Connect() override {
    pa_proplist* props = Pulse().pa_proplist_new();
    Pulse().pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
    context_ = Pulse().pa_context_new_with_proplist(Pulse().pa_threaded_mainloop_get_api(loop_),
                                                    "tunelo", props);
    Pulse().pa_proplist_free(props);
    if (!context_) return Report(PulseFailure::Failed, "cannot start the sound server's client");
    Pulse().pa_context_set_state_callback(context_, &OnContextState, this);
    if (Pulse().pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      Report(PulseFailure::Refused, Pulse().pa_strerror(Pulse().pa_context_errno(context_)));
    }
  }

  // With the library's lock held, or with its thread stopped.
  void Teardown() {
    if (watch_) {
      Pulse().pa_threaded_mainloop_get_api(loop_)->time_free(watch_);
      watch_ = nullptr;
    }
    DropStream();
    if (context_) {
      Pulse().pa_context_set_state_callback(context_, nullptr, nullptr);
      Pulse().pa_context_disconnect(context_);
      Pulse().pa_context_unref(context_);
      context_ = nullptr;
    }
  }

  void DropStream() override {
    if (!stream_) return;
    Pulse().pa_stream_set_state_callback(stream_, nullptr, nullptr);
    Pulse().pa_stream_set_write_callback(stream_, nullptr, nullptr);
    Pulse().pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    Pulse().pa_stream_disconnect(stream_);
    Pulse().pa_stream_unref(stream_);
    stream_ = nullptr;
  }

  static void Unref(pa_operation* op) {
    if (op) Pulse().pa_operation_unref(op);
  }

  // The library's thread, or with its lock held: something failed. A connection that
  // broke is a loss for the core (the silent clock takes music that plays over from where
  // the server left it; the next note connects again); a failed attempt ends the wait.
  void Report(PulseFailure failure, const std::string& why) {
    if (connection_.Failed(failure, why)) {
      core_.Lost(Clock::now(), player_.PlayerRunning(), why);
      std::lock_guard lock(mutex_);
      changed_.notify_all();
    }
    Signal();
  }

  void Signal() {
    if (loop_) Pulse().pa_threaded_mainloop_signal(loop_, 0);
  }

  // The library's thread, or with its lock held.
  void OpenStream(bool corked) override {
    stream_ = Pulse().pa_stream_new(context_, "music", &kSpec, nullptr);
    if (!stream_) return Report(PulseFailure::Failed, "cannot open a stream on the sound server");
    Pulse().pa_stream_set_state_callback(stream_, &OnStreamState, this);
    Pulse().pa_stream_set_write_callback(stream_, &OnWritable, this);
    Pulse().pa_stream_set_underflow_callback(stream_, &OnUnderflow, this);
    index_.emplace();
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(Pulse().pa_usec_to_bytes(settings_.buffer, &kSpec));
    attr.prebuf = kPrebufBytes;
    attr.minreq = static_cast<std::uint32_t>(Pulse().pa_usec_to_bytes(settings_.request, &kSpec));
    attr.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags = corked ? PA_STREAM_START_CORKED : PA_STREAM_NOFLAGS;
    if (Pulse().pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
      Report(PulseFailure::Failed, "cannot open a stream on the sound server");
    }
  }

  // Renders what the server asked for, up to where the music runs dry.
  void Write(std::size_t bytes) {
    if (!core_.DeviceTicks() || !stream_) return;
    while (bytes >= sizeof(std::int16_t)) {
      const std::size_t frames = std::min(bytes / sizeof(std::int16_t), samples_.size());
      const std::size_t made = feed_->Fill(samples_.data(), frames);
      if (made == 0) break;
      if (!Put(made)) break;  // the stream's state callback says what went wrong
      bytes -= made * sizeof(std::int16_t);
      if (feed_->Dry()) {
        if (index_) index_->MusicEnds();
        core_.RanDry(Clock::now());
        break;
      }
      if (feed_->Yielded()) {
        yielded_.store(true);
        break;
      }
    }
  }

  // What the stream holds after a write, and the sink behind it, lie ahead of the ear.
  void NoteLead() {
    const std::size_t room = Pulse().pa_stream_writable_size(stream_);
    const std::size_t buffer = FramesOf(settings_.buffer) * sizeof(std::int16_t);
    const std::size_t held =
        room == static_cast<std::size_t>(-1) ? 0 : buffer - std::min(room, buffer);
    lead_.Rendered(held / sizeof(std::int16_t) + sink_frames_ + tone::ToneEngine::kStepLatency, 0,
                   kRateHz, Clock::now());
  }

  // The program's thread, about to wait: a batch that ended early for it goes on.
  void TopUp() {
    if (!yielded_.exchange(false)) return;
    const LoopLock lock(loop_);
    const std::size_t room = stream_ ? Pulse().pa_stream_writable_size(stream_) : 0;
    Write(room == static_cast<std::size_t>(-1) ? 0 : room);
  }

  void WriteLeadIn() {
    std::fill(samples_.begin(), samples_.end(), std::int16_t{0});
    for (std::size_t left = lead_in_frames_; left > 0;) {
      const std::size_t frames = std::min(left, samples_.size());
      Put(frames);
      left -= frames;
    }
  }

  // Writes the first `frames` of samples_ at the stream's write index.
  bool Put(std::size_t frames) {
    const std::size_t bytes = frames * sizeof(std::int16_t);
    if (Pulse().pa_stream_write(stream_, samples_.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) <
        0) {
      return false;
    }
    NoteLead();
    if (index_) index_->written += static_cast<std::int64_t>(bytes);
    return true;
  }

  // With the library's lock: arms the watch for the next look.
  void Watch(pa_usec_t after = kWatchPeriodUs) {
    if (!context_) return;
    const pa_usec_t next = Pulse().pa_rtclock_now() + after;
    if (!watch_) {
      watch_ = Pulse().pa_context_rttime_new(context_, next, &OnWatch, this);
    } else {
      Pulse().pa_context_rttime_restart(context_, watch_, next);
    }
  }

  // With the library's lock: when the core asked for a look, at each request, and as the
  // music begins.
  void Look() {
    const auto now = Clock::now();
    const auto next = core_.Look(now, player_.PlayerRunning(), feed_->Dry());
    if (next) {
      const auto after = std::chrono::duration_cast<std::chrono::microseconds>(*next - now);
      Watch(static_cast<pa_usec_t>(std::max<std::int64_t>(after.count(), 0)));
    }
    if (core_.StandbyHasTiming()) {
      std::lock_guard lock(mutex_);
      changed_.notify_all();
    }
  }

  static void OnContextState(pa_context* context, void* self) {
    auto& s = *static_cast<PulseStream*>(self);
    switch (Pulse().pa_context_get_state(context)) {
      case PA_CONTEXT_READY:
        s.connection_.ConnectionReady();
        break;
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        // An attempt that fails says what the library says; a connection had, that it went.
        s.Report(PulseFailure::Refused,
                 s.connection_.Current() == PulseConnection::State::Connecting
                     ? Pulse().pa_strerror(Pulse().pa_context_errno(context))
                     : "the sound server went away");
        break;
      default:
        break;
    }
  }

  static void OnStreamState(pa_stream* stream, void* self) {
    auto& s = *static_cast<PulseStream*>(self);
    switch (Pulse().pa_stream_get_state(stream)) {
      case PA_STREAM_READY:
        // The first stream with a lead-in is ready once the server's latency is known.
        if (!s.settings_.lead_in || s.connection_.Current() != PulseConnection::State::Connecting) {
          s.connection_.StreamReady();
          s.Signal();
        }
        if (!s.settings_.lead_in) break;
        if (pa_operation* op = Pulse().pa_stream_update_timing_info(stream, &OnFirstTiming, self)) {
          Pulse().pa_operation_unref(op);
        } else {
          s.OnFirstTiming(stream, 0, self);
        }
        break;
      case PA_STREAM_FAILED:
      case PA_STREAM_TERMINATED:
        s.Report(PulseFailure::Failed, "the sound server closed the stream");
        break;
      default:
        break;
    }
  }

  static void OnWritable(pa_stream*, std::size_t bytes, void* self) {
    auto& s = *static_cast<PulseStream*>(self);
    if (!s.raised_) {
      RaiseAudioThread(s.settings_.real_time);  // the library's thread renders the samples
      s.raised_ = true;
    }
    // A server that asks again after a stall has the music back from here.
    s.core_.PulledTakeBack(Clock::now());
    const PlayerLook before = LookAt(s.player_, s.settings_.watch_tone);
    s.Write(bytes);
    // The watch moves on with each request: it fires only once a stall would be due, or
    // while the music rings out.
    s.Look();
    const auto now = Clock::now();
    const bool due =
        s.settings_.wake_within.count() > 0 && now - s.woken_at_ >= s.settings_.wake_within;
    if (!due && LookAt(s.player_, s.settings_.watch_tone) == before) return;
    s.woken_at_ = now;
    std::lock_guard lock(s.mutex_);
    ++s.requests_;
    s.changed_.notify_all();
  }

  // The server ran out of samples: where the music had run dry, that is its end; anywhere
  // else a dropout. Where the index is not known (after a flush, until the server's
  // report), music that has not run dry tells.
  static void OnUnderflow(pa_stream* stream, void* self) {
    auto& s = *static_cast<PulseStream*>(self);
    const std::int64_t at = Pulse().pa_stream_get_underflow_index(stream);
    const bool dropout = s.index_ && at >= 0 ? !s.index_->MusicEndedAt(at) : !s.feed_->Dry();
    if (dropout) s.dropouts_.fetch_add(1);
  }

  // The library counts the writes made while the report was on its way.
  static void OnIndexKnown(pa_stream* stream, int, void* self) {
    auto& s = *static_cast<PulseStream*>(self);
    const pa_timing_info* timing = Pulse().pa_stream_get_timing_info(stream);
    if (s.index_ || !timing || timing->write_index_corrupt) return;
    s.index_.emplace();
    s.index_->written = timing->write_index;
  }

  static void OnLoopStarted(pa_mainloop_api*, void* self) {
    auto& s = *static_cast<PulseStream*>(self);
    std::lock_guard lock(s.mutex_);
    s.loop_started_ = true;
    s.changed_.notify_all();
  }

  static void OnWatch(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
    static_cast<PulseStream*>(self)->Look();
  }

  static void OnDeadline(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
    static_cast<PulseStream*>(self)->Signal();
  }

  static void OnFirstTiming(pa_stream* stream, int, void* self) {
    auto& s = *static_cast<PulseStream*>(self);
    const pa_timing_info* timing = Pulse().pa_stream_get_timing_info(stream);
    const pa_usec_t sink = timing ? timing->sink_usec : 100'000;
    const pa_usec_t lead_in = std::min(sink + kLeadInMarginUs, kLeadInMostUs);
    s.lead_in_frames_ = static_cast<std::size_t>(lead_in * kRateHz / 1'000'000);
    s.sink_frames_ = FramesOf(std::min<pa_usec_t>(sink, 2'000'000));
    s.connection_.StreamReady();
    s.Signal();
  }

  static void OnDrained(pa_stream* stream, int, void* self) {
    Unref(Pulse().pa_stream_update_timing_info(stream, &OnTiming, self));
  }

  static void OnTiming(pa_stream* stream, int, void* self) {
    auto& s = *static_cast<PulseStream*>(self);
    const pa_timing_info* timing = Pulse().pa_stream_get_timing_info(stream);
    std::lock_guard lock(s.mutex_);
    s.sink_latency_ = timing ? std::min<pa_usec_t>(timing->sink_usec, 2'000'000) : 0;
    ++s.drains_done_;
    s.changed_.notify_all();
  }

  music::Player& player_;
  const PulseSettings settings_;
  const tone::Voice voice_;  // what every feed of this stream sounds through
  pa_threaded_mainloop* loop_ = nullptr;
  // Under the library's lock:
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_time_event* watch_ = nullptr;
  std::optional<StreamFeed> feed_;
  std::unique_ptr<SilentClock> silent_;
  PulseConnection connection_;
  DeviceCore core_;
  bool raised_ = false;             // the library's thread has the audio priority
  Clock::time_point woken_at_{};    // when a request last woke the program's thread
  std::size_t lead_in_frames_ = 0;  // see PulseSettings::lead_in
  std::uint64_t drains_asked_ = 0;  // the program's thread only
  // A whole request at a time: one write, one wake-up of the server.
  std::vector<std::int16_t> samples_;
  std::optional<StreamIndex> index_;  // none after a flush, until the server's report
  std::atomic<std::uint64_t> dropouts_{0};
  std::atomic<bool> yielded_{false};  // the last batch ended early for the program
  std::thread starter_;               // Start, joined before the stream is used
  // Under mutex_:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool loop_started_ = false;
  std::uint64_t requests_ = 0;  // those that woke the program's thread
  std::uint64_t waited_ = 0;    // requests_ when the program's thread last waited
  std::uint64_t drains_done_ = 0;
  pa_usec_t sink_latency_ = 0;
  std::size_t sink_frames_ = 0;  // the sink's latency, under the library's lock
  HeardLead lead_;
};

}  // namespace

std::unique_ptr<PulseDevice> StartPulseDevice(music::Player& player, SoundUse use,
                                              tone::Voice voice) {
  return std::make_unique<PulseStream>(player, use, std::move(voice));
}

bool PulseWanted() {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  return !driver || !*driver || std::strcmp(driver, "pulseaudio") == 0 ||
         std::strcmp(driver, "pulse") == 0;
}

}  // namespace tunelo::devices
