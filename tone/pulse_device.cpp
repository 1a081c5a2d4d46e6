// The PulseAudio stream. Its callbacks run on the client library's own thread with the
// library's lock held; the program's thread takes that lock too (Begin, the hand-overs),
// so the lock guards the feed and every field the callbacks touch. mutex_ is only for the
// waits of the program's thread and is taken after the library's lock, never before.
//
// Timing: the feed runs the player tick as it renders, so a tick lasts exactly 2048
// clocks of the samples heard. A watch on the library's thread, armed only while music
// plays and for half a second after, corks the stream once the music has run dry (the
// server may then let its device sleep) and hands the timing to the silent clock when the
// server stops asking for samples while music plays; the server's next request takes it
// back.

#include "tone/pulse_device.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "tone/audio_thread.h"
#include "tone/silent_clock.h"
#include "tone/stream_feed.h"

namespace tunelo::tone {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr unsigned kRateHz = 48000;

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
};

PulseSettings PulseSettingsOf(SoundUse use) {
  if (use == SoundUse::Playback) return {250'000, 50'000, milliseconds(500), true};
  return {80'000, 20'000, milliseconds(200), false};
}

// The lead-in beyond the server's latency, and its bounds.
constexpr pa_usec_t kLeadInMarginUs = 10'000;
constexpr pa_usec_t kLeadInMostUs = 500'000;

// How often the watch looks while music plays, and how long a dry stream stays uncorked.
constexpr pa_usec_t kWatchPeriodUs = 50'000;
constexpr milliseconds kCorkAfter{500};
// The stream plays once this much is in it: little, since a short note from idle must
// sound at once (a tick is 82 samples).
constexpr std::uint32_t kPrebufBytes = StreamFeed::kBlock * sizeof(std::int16_t);

std::int64_t Now() {
  return Clock::now().time_since_epoch().count();
}

class PulseStream final : public PulseDevice {
 public:
  PulseStream(music::Player& player, SoundUse use, Voice voice)
      : player_(player),
        settings_(PulseSettingsOf(use)),
        voice_(std::move(voice)),
        feed_(std::in_place, player, kRateHz, voice_),
        silent_(std::make_unique<SilentClock>(player)),
        samples_(4096) {
    Connect();
  }

  ~PulseStream() override {
    if (loop_) pa_threaded_mainloop_stop(loop_);  // the library's thread has ended
    silent_.reset();                              // no tick after this
    if (watch_) pa_threaded_mainloop_get_api(loop_)->time_free(watch_);
    if (stream_) {
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
  }

  PulseLink AwaitLink(milliseconds timeout, std::string* problem) override {
    std::unique_lock lock(mutex_);
    if (!link_ && !changed_.wait_for(lock, timeout, [&] { return link_.has_value(); })) {
      link_ = PulseLink::NotHeard;
      problem_ = "the sound server does not answer";
      failed_.store(true);
      silent_active_.store(true);
    }
    if (problem) *problem = problem_;
    return *link_;
  }

  bool Audible() const override { return !failed_.load(); }
  unsigned Rate() const override { return failed_.load() ? 0 : kRateHz; }
  std::string Problem() const override {
    std::lock_guard lock(mutex_);
    return problem_;
  }

  void Begin() override {
    if (failed_.load()) return silent_->Begin();
    pa_threaded_mainloop_lock(loop_);
    if (failed_.load()) {
      silent_->Begin();
    } else if (stalled_ && Requests() == stalled_at_) {
      silent_->Begin();  // back to the server once it asks for samples again
    } else {
      if (stalled_) TakeBack();
      last_request_.store(Now());
      if (lead_in_frames_ > 0 && feed_->Dry()) WriteLeadIn();
      const std::size_t room = pa_stream_writable_size(stream_);
      Write(room == static_cast<std::size_t>(-1) ? 0 : room);
      if (corked_) {
        Unref(pa_stream_cork(stream_, 0, nullptr, nullptr));
        corked_ = false;
      }
      Watch();
    }
    pa_threaded_mainloop_unlock(loop_);
  }

  // What the stream holds goes, so that a stopped playback is silent at once.
  void Stopped() override {
    if (silent_active_.load()) return;
    pa_threaded_mainloop_lock(loop_);
    if (stream_ && !corked_ && !stalled_ && !failed_.load()) {
      Unref(pa_stream_flush(stream_, nullptr, nullptr));
    }
    pa_threaded_mainloop_unlock(loop_);
  }

  // Blocks until the server next asks for samples (the ticks come in its batches), or a
  // short while.
  void Wait() override {
    if (silent_active_.load()) return silent_->Wait();
    TopUp();
    std::unique_lock lock(mutex_);
    const std::uint64_t seen = requests_;
    changed_.wait_for(lock, milliseconds(20),
                      [&] { return requests_ != seen || silent_active_.load(); });
  }

  void WaitUntilSilent() override {
    while (player_.PlayerRunning()) Wait();
    if (silent_active_.load()) return;
    // What was written is played out (the drain), then the server's own latency.
    pa_threaded_mainloop_lock(loop_);
    std::uint64_t asked = 0;
    if (stream_ && !failed_.load() && !corked_) {
      Unref(pa_stream_drain(stream_, &OnDrained, this));
      asked = ++drains_asked_;
    }
    pa_threaded_mainloop_unlock(loop_);
    if (asked == 0) return;
    std::unique_lock lock(mutex_);
    const auto limit = milliseconds(settings_.buffer / 1000) + settings_.stall;
    changed_.wait_for(lock, limit, [&] { return drains_done_ >= asked || failed_.load(); });
    const pa_usec_t sink = sink_latency_;
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::microseconds(sink) + milliseconds(20));
  }

 private:
  void Connect() {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return SetFailed(PulseLink::NotHeard, "cannot start the sound server's client");
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
    context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "tunelo", props);
    pa_proplist_free(props);
    if (!context_) return SetFailed(PulseLink::NotHeard, "cannot start the sound server's client");
    pa_context_set_state_callback(context_, &OnContextState, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return SetFailed(PulseLink::NoServer, pa_strerror(pa_context_errno(context_)));
    }
    if (pa_threaded_mainloop_start(loop_) < 0) {
      return SetFailed(PulseLink::NotHeard, "cannot start the sound server's client");
    }
  }

  static void Unref(pa_operation* op) {
    if (op) pa_operation_unref(op);
  }

  std::uint64_t Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  void SetFailed(PulseLink link, const char* why) {
    std::lock_guard lock(mutex_);
    if (!link_) link_ = link;
    if (problem_.empty()) problem_ = why;
    failed_.store(true);
    silent_active_.store(true);
    changed_.notify_all();
  }

  void SetReady() {
    std::lock_guard lock(mutex_);
    if (!link_) link_ = PulseLink::Ready;
    changed_.notify_all();
  }

  // The library's thread, or with its lock held.
  void OpenStream() {
    const pa_sample_spec spec{PA_SAMPLE_S16NE, kRateHz, 1};
    stream_ = pa_stream_new(context_, "music", &spec, nullptr);
    if (!stream_) return Broken("cannot open a stream on the sound server");
    pa_stream_set_state_callback(stream_, &OnStreamState, this);
    pa_stream_set_write_callback(stream_, &OnWritable, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(settings_.buffer, &spec));
    attr.prebuf = kPrebufBytes;
    attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(settings_.request, &spec));
    attr.fragsize = static_cast<std::uint32_t>(-1);
    corked_ = true;
    if (pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_START_CORKED, nullptr,
                                   nullptr) < 0) {
      Broken("cannot open a stream on the sound server");
    }
  }

  // The library's thread: the server went away, or the stream could not be had. If music
  // plays, the silent clock takes it over from where the server left it.
  void Broken(const char* why) {
    const bool playing = !stalled_ && !failed_.load() && player_.PlayerRunning();
    SetFailed(PulseLink::NotHeard, why);
    if (playing) HandOver();
  }

  bool LinkKnown() {
    std::lock_guard lock(mutex_);
    return link_.has_value();
  }

  // Renders what the server asked for, up to where the music runs dry.
  void Write(std::size_t bytes) {
    if (stalled_ || failed_.load() || !stream_) return;
    while (bytes >= sizeof(std::int16_t)) {
      const std::size_t frames = std::min(bytes / sizeof(std::int16_t), samples_.size());
      const std::size_t made = feed_->Fill(samples_.data(), frames);
      if (made == 0) break;
      if (pa_stream_write(stream_, samples_.data(), made * sizeof(std::int16_t), nullptr, 0,
                          PA_SEEK_RELATIVE) < 0) {
        break;  // the stream's state callback says what went wrong
      }
      bytes -= made * sizeof(std::int16_t);
      if (feed_->Dry()) {
        dry_since_ = Now();
        break;
      }
      if (feed_->Yielded()) {
        yielded_.store(true);
        break;
      }
    }
  }

  // The program's thread, about to wait: a batch that ended early for it goes on.
  void TopUp() {
    if (!yielded_.exchange(false)) return;
    pa_threaded_mainloop_lock(loop_);
    const std::size_t room = stream_ ? pa_stream_writable_size(stream_) : 0;
    Write(room == static_cast<std::size_t>(-1) ? 0 : room);
    pa_threaded_mainloop_unlock(loop_);
  }

  void WriteLeadIn() {
    std::fill(samples_.begin(), samples_.end(), std::int16_t{0});
    for (std::size_t left = lead_in_frames_; left > 0;) {
      const std::size_t frames = std::min(left, samples_.size());
      pa_stream_write(stream_, samples_.data(), frames * sizeof(std::int16_t), nullptr, 0,
                      PA_SEEK_RELATIVE);
      left -= frames;
    }
  }

  // With the library's lock: the silent clock takes the timing from here, with the ticks
  // the stream would have run since the server last asked, less those it ran ahead.
  void HandOver() {
    stalled_ = true;
    stalled_at_ = Requests();
    const auto since = Clock::duration(Now() - last_request_.load());
    silent_active_.store(true);
    silent_->BeginLate(since - std::chrono::microseconds(settings_.buffer));
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }

  // With the library's lock, once the server asks again after a stall: the silent clock
  // stops after its tick, and a fresh feed (the old one missed the silent clock's ticks)
  // sounds from its first sample on. What the server still holds from before the stall
  // goes.
  void TakeBack() {
    silent_->Halt();
    silent_active_.store(false);
    stalled_ = false;
    feed_.emplace(player_, kRateHz, voice_);
    Unref(pa_stream_flush(stream_, nullptr, nullptr));
  }

  // With the library's lock: arms the watch for the next look, or lets it sleep.
  void Watch(pa_usec_t after = kWatchPeriodUs) {
    const pa_usec_t next = pa_rtclock_now() + after;
    if (!watch_) {
      watch_ = pa_context_rttime_new(context_, next, &OnWatch, this);
    } else {
      pa_context_rttime_restart(context_, watch_, next);
    }
  }

  // The library's thread, every kWatchPeriodUs while music plays, then once more when the
  // stream is to be corked.
  void Look() {
    if (failed_.load() || stalled_) return;  // the next note looks again
    if (player_.PlayerRunning()) {
      if (Clock::duration(Now() - last_request_.load()) >= settings_.stall) {
        HandOver();
      }
      return Watch();
    }
    if (!feed_->Dry()) return Watch();
    const auto left = kCorkAfter - Clock::duration(Now() - dry_since_);
    if (left.count() > 0) {
      return Watch(static_cast<pa_usec_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(left).count()));
    }
    Unref(pa_stream_cork(stream_, 1, nullptr, nullptr));
    corked_ = true;
  }

  static void OnContextState(pa_context* context, void* self) {
    auto& s = *static_cast<PulseStream*>(self);
    switch (pa_context_get_state(context)) {
      case PA_CONTEXT_READY:
        s.OpenStream();
        break;
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        if (!s.LinkKnown()) {
          s.SetFailed(PulseLink::NoServer, pa_strerror(pa_context_errno(context)));
        } else {
          s.Broken("the sound server went away");
        }
        break;
      default:
        break;
    }
  }

  static void OnStreamState(pa_stream* stream, void* self) {
    auto& s = *static_cast<PulseStream*>(self);
    switch (pa_stream_get_state(stream)) {
      case PA_STREAM_READY:
        if (!s.settings_.lead_in) {
          s.SetReady();
        } else if (pa_operation* op = pa_stream_update_timing_info(stream, &OnFirstTiming, self)) {
          pa_operation_unref(op);  // ready once the server's latency is known
        } else {
          s.OnFirstTiming(stream, 0, self);
        }
        break;
      case PA_STREAM_FAILED:
      case PA_STREAM_TERMINATED:
        s.Broken("the sound server closed the stream");
        break;
      default:
        break;
    }
  }

  static void OnWritable(pa_stream*, std::size_t bytes, void* self) {
    auto& s = *static_cast<PulseStream*>(self);
    if (!s.raised_) {
      RaiseAudioThread();  // the library's thread renders the samples
      s.raised_ = true;
    }
    s.last_request_.store(Now());
    if (s.stalled_ && !s.failed_.load()) {
      // The server asks again after a stall: the music comes back from here.
      s.TakeBack();
      s.Watch();
    }
    s.Write(bytes);
    std::lock_guard lock(s.mutex_);
    ++s.requests_;
    s.changed_.notify_all();
  }

  static void OnWatch(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
    static_cast<PulseStream*>(self)->Look();
  }

  static void OnFirstTiming(pa_stream* stream, int, void* self) {
    auto& s = *static_cast<PulseStream*>(self);
    const pa_timing_info* timing = pa_stream_get_timing_info(stream);
    const pa_usec_t sink = timing ? timing->sink_usec : 100'000;
    const pa_usec_t lead_in = std::min(sink + kLeadInMarginUs, kLeadInMostUs);
    s.lead_in_frames_ = static_cast<std::size_t>(lead_in * kRateHz / 1'000'000);
    s.SetReady();
  }

  static void OnDrained(pa_stream* stream, int, void* self) {
    Unref(pa_stream_update_timing_info(stream, &OnTiming, self));
  }

  static void OnTiming(pa_stream* stream, int, void* self) {
    auto& s = *static_cast<PulseStream*>(self);
    const pa_timing_info* timing = pa_stream_get_timing_info(stream);
    std::lock_guard lock(s.mutex_);
    s.sink_latency_ = timing ? std::min<pa_usec_t>(timing->sink_usec, 2'000'000) : 0;
    ++s.drains_done_;
    s.changed_.notify_all();
  }

  music::Player& player_;
  const PulseSettings settings_;
  const Voice voice_;  // what every feed of this stream sounds through
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  // Under the library's lock:
  pa_stream* stream_ = nullptr;
  pa_time_event* watch_ = nullptr;
  std::optional<StreamFeed> feed_;
  bool corked_ = false;
  bool raised_ = false;             // the library's thread has the audio priority
  std::size_t lead_in_frames_ = 0;  // see PulseSettings::lead_in
  bool stalled_ = false;            // the silent clock has the timing until the next note
  std::uint64_t stalled_at_ = 0;    // requests when it stalled
  std::uint64_t drains_asked_ = 0;  // the program's thread only
  std::int64_t dry_since_ = 0;
  std::unique_ptr<SilentClock> silent_;
  std::vector<std::int16_t> samples_;
  std::atomic<std::int64_t> last_request_{0};
  std::atomic<bool> yielded_{false};        // the last batch ended early for the program
  std::atomic<bool> failed_{false};         // no sound for good: the silent clock
  std::atomic<bool> silent_active_{false};  // the silent clock has the timing
  // Under mutex_:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<PulseLink> link_;
  std::string problem_;
  std::uint64_t requests_ = 0;
  std::uint64_t drains_done_ = 0;
  pa_usec_t sink_latency_ = 0;
};

}  // namespace

std::unique_ptr<PulseDevice> StartPulseDevice(music::Player& player, SoundUse use, Voice voice) {
  return std::make_unique<PulseStream>(player, use, voice);
}

bool PulseWanted() {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  return !driver || !*driver || std::strcmp(driver, "pulseaudio") == 0 ||
         std::strcmp(driver, "pulse") == 0;
}

}  // namespace tunelo::tone
