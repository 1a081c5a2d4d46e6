// The program's JACK client and the MIDI outputs on its port `out`.

#include "devices/jack_midi.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "devices/loaded_library.h"
#include "devices/silent_clock.h"
#include "file_formats/midi_file.h"

namespace tunelo::devices {

namespace {

// clang-format off
#define TUNELO_JACK_FUNCTIONS(F)                                                            \
  F(jack_client_open) F(jack_client_close) F(jack_activate) F(jack_deactivate)               \
  F(jack_port_register) F(jack_set_process_callback) F(jack_on_shutdown) F(jack_connect)     \
  F(jack_set_port_registration_callback) F(jack_get_client_name) F(jack_port_get_buffer)     \
  F(jack_midi_clear_buffer) F(jack_midi_event_write) F(jack_midi_get_event_count)            \
  F(jack_midi_event_get) F(jack_get_sample_rate) F(jack_set_error_function)                  \
  F(jack_set_info_function) F(jack_get_time) F(jack_time_to_frames) F(jack_last_frame_time)
// clang-format on

struct JackLibrary {
  TUNELO_FUNCTION_TABLE(TUNELO_JACK_FUNCTIONS)
};

void Quiet(const char* /*message*/) {}

// Loaded once, its messages dropped: the program says what matters in its own words.
const JackLibrary& Jack() {
  static const JackLibrary jack = [] {
    JackLibrary loaded = LoadFunctions<JackLibrary>("libjack.so.0");
    if (loaded.problem.empty()) {
      loaded.jack_set_error_function(&Quiet);
      loaded.jack_set_info_function(&Quiet);
    }
    return loaded;
  }();
  return jack;
}

constexpr std::uint8_t kNoteOn = 0x90, kNoteOff = 0x80;
constexpr std::uint8_t kReleaseVelocity = 64;

// Signals asked the outputs to silence port `out` (the handler waits for the answer).
std::atomic<bool> g_silence_asked{false};
std::atomic<int> g_silence_owed{0};            // outputs with a note that sounds, not yet silenced
std::atomic<std::uint32_t> g_periods_done{0};  // port out's periods, for the handler's wait

// The signals that end a program, kept off the threads libjack starts meanwhile.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigfillset(&set);
    for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
      sigdelset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_{};
};

// One JACK period of port `out`, for the output that writes it.
struct OutPeriod {
  const JackLibrary& jack;
  jack_client_t* client;
  void* buffer;
  std::uint32_t frames;
  std::uint32_t rate;
  jack_nframes_t first_frame;  // the server's frame time of the period's first frame

  void Write(std::uint32_t offset, std::uint8_t status, std::uint8_t note, std::uint8_t velocity) {
    const jack_midi_data_t data[3] = {status, note, velocity};
    jack.jack_midi_event_write(buffer, offset < frames ? offset : frames - 1, data, 3);
  }
};

// What writes port `out` in each period, on JACK's thread.
class OutUser {
 public:
  virtual ~OutUser() = default;
  virtual void Period(OutPeriod& period) = 0;
  // The server has gone: no period comes until it is back.
  virtual void ServerLost() = 0;
};

// The note that sounds on port `out`, and the signal handlers' silence. JACK's thread only.
class SoundingNote {
 public:
  void On(OutPeriod& period, std::uint32_t offset, std::uint8_t note) {
    Off(period, offset);
    period.Write(offset, kNoteOn, note, file_formats::kMidiVelocity);
    note_ = note;
    g_silence_owed.fetch_add(1);
  }
  void Off(OutPeriod& period, std::uint32_t offset) {
    if (note_ < 0) return;
    period.Write(offset, kNoteOff, static_cast<std::uint8_t>(note_), kReleaseVelocity);
    note_ = -1;
    g_silence_owed.fetch_sub(1);
  }
  // The server is gone: what it held went with it.
  void Forget() {
    if (note_ >= 0) g_silence_owed.fetch_sub(1);
    note_ = -1;
  }
  bool Sounding() const { return note_ >= 0; }

 private:
  int note_ = -1;
};

// A tone the player sounds as a MIDI note: a note of the language, not a rest or a gap.
bool IsNote(std::uint16_t divisor) {
  return divisor != 0 && divisor != music::kSilentDivisor;
}

class Client final : public JackMidiClient {
 public:
  Client(const JackLibrary& jack, MidiPorts ports, bool keep_connecting)
      : jack_(jack), ports_(std::move(ports)), keep_connecting_(keep_connecting) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      ready_read_ = fds[0];
      ready_write_ = fds[1];
    }
  }

  ~Client() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    Close();
    if (ready_read_ >= 0) ::close(ready_read_);
    if (ready_write_ >= 0) ::close(ready_write_);
  }

  bool Start(std::string* problem) {
    if (!OpenNow(problem, true)) return false;
    Wake();  // the connection is news
    if (keep_connecting_) watcher_ = std::thread([this] { Watch(); });
    return true;
  }

  bool Connected() const override { return connected_.load(); }
  std::string Status() const override {
    std::lock_guard lock(mutex_);
    return status_;
  }
  int NotesReadyFd() const override { return ready_read_; }
  std::vector<MidiNoteIn> TakeNotes() override {
    char drained[64];
    while (::read(ready_read_, drained, sizeof drained) > 0) {
    }
    std::lock_guard lock(notes_mutex_);
    std::vector<MidiNoteIn> taken(notes_.begin(), notes_.end());
    notes_.clear();
    last_taken_ns_ = last_arrival_ns_;
    return taken;
  }
  std::int64_t LastNoteArrivalNs() const override {
    std::lock_guard lock(notes_mutex_);
    return last_taken_ns_;
  }

  // The output that writes port `out` (nullptr: none); returns once no period uses the
  // one before.
  void SetOutUser(OutUser* user) {
    out_user_.store(user);
    while (in_period_.load() > 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const JackLibrary& Library() const { return jack_; }
  // The client while connected (for time conversions on the program's threads).
  jack_client_t* Handle() const { return connected_.load() ? client_.load() : nullptr; }
  std::uint32_t SampleRate() const { return rate_.load(); }

 private:
  static int OnProcess(jack_nframes_t frames, void* self) {
    static_cast<Client*>(self)->Process(frames);
    return 0;
  }
  static void OnShutdown(void* self) { static_cast<Client*>(self)->Lost(); }

  void Process(jack_nframes_t frames) {
    if (in_port_) ReadIn(frames);
    if (!out_port_) return;
    void* buffer = jack_.jack_port_get_buffer(out_port_, frames);
    jack_.jack_midi_clear_buffer(buffer);
    in_period_.fetch_add(1);
    if (OutUser* user = out_user_.load()) {
      OutPeriod period{jack_,  client_,      buffer,
                       frames, rate_.load(), jack_.jack_last_frame_time(client_)};
      user->Period(period);
    }
    in_period_.fetch_sub(1);
    g_periods_done.fetch_add(1);
  }

  void ReadIn(jack_nframes_t frames) {
    void* buffer = jack_.jack_port_get_buffer(in_port_, frames);
    const std::uint32_t count = jack_.jack_midi_get_event_count(buffer);
    bool came = false;
    for (std::uint32_t i = 0; i < count; ++i) {
      jack_midi_event_t event;
      if (jack_.jack_midi_event_get(&event, buffer, i) != 0 || event.size < 3) continue;
      const std::uint8_t kind = event.buffer[0] & 0xF0;
      if (kind != kNoteOn && kind != kNoteOff) continue;
      const bool on = kind == kNoteOn && event.buffer[2] > 0;  // velocity 0 lets go
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      std::lock_guard lock(notes_mutex_);
      notes_.push_back({event.buffer[1], on});
      last_arrival_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
      came = true;
    }
    if (came) Wake();
  }

  void Wake() {
    const char byte = 1;
    if (ready_write_ >= 0) [[maybe_unused]]
      auto written = ::write(ready_write_, &byte, 1);
  }

  // On a thread of libjack's: the process callback will not come again.
  void Lost() {
    connected_.store(false);
    if (OutUser* user = out_user_.load()) user->ServerLost();
    {
      std::lock_guard lock(mutex_);
      lost_ = true;
      status_ = "MIDI: the JACK server has gone; connecting again";
    }
    changed_.notify_all();
    Wake();
  }

  // A port came: a peer that was not there may be now (on libjack's notification thread,
  // which may not call the server: the watcher connects it).
  static void OnPortRegistered(jack_port_id_t /*port*/, int registered, void* self) {
    if (registered != 0) static_cast<Client*>(self)->changed_.notify_all();
  }

  // Every second while the server is gone, a new client with the same ports and peers;
  // while a peer is not there, a look for it each second and when a port comes.
  void Watch() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      changed_.wait_for(lock, std::chrono::seconds(1), [&] { return stop_ || lost_; });
      if (stop_) break;
      if (!lost_ && missing_ && connected_.load()) {
        lock.unlock();
        if (ConnectPeers().empty()) Wake();  // connected at last: the status line says so
        lock.lock();
        continue;
      }
      if (!lost_) continue;
      lock.unlock();
      Close();
      std::string problem;
      const bool back = OpenNow(&problem, false);
      if (back) Wake();
      lock.lock();
      if (back) lost_ = false;
      if (!back) changed_.wait_for(lock, std::chrono::seconds(1), [&] { return stop_; });
    }
  }

  void Close() {
    if (!client_) return;
    const bool was_connected = connected_.exchange(false);
    if (was_connected) jack_.jack_deactivate(client_);
    jack_.jack_client_close(client_);
    client_ = nullptr;
    in_port_ = out_port_ = nullptr;
  }

  // Opens the client, its ports and their connections. first: a peer that is not there
  // is an error (later, the status line names it).
  bool OpenNow(std::string* problem, bool first) {
    const SignalsBlocked blocked;
    jack_status_t status{};
    jack_client_t* client =
        jack_.jack_client_open(ports_.client.c_str(), JackNoStartServer, &status);
    if (!client) {
      *problem = (status & JackServerFailed) != 0
                     ? NoJackServerProblem()
                     : "cannot open a JACK client (status " + std::to_string(status) + ")";
      return false;
    }
    client_ = client;
    name_ = jack_.jack_get_client_name(client);
    rate_.store(jack_.jack_get_sample_rate(client));
    if (ports_.out) {
      out_port_ =
          jack_.jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    }
    if (!ports_.in_from.empty()) {
      in_port_ = jack_.jack_port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    }
    if ((ports_.out && !out_port_) || (!ports_.in_from.empty() && !in_port_)) {
      *problem = "cannot make the JACK MIDI ports of " + name_;
      Close();
      return false;
    }
    jack_.jack_set_process_callback(client, &OnProcess, this);
    jack_.jack_on_shutdown(client, &OnShutdown, this);
    if (keep_connecting_) {
      jack_.jack_set_port_registration_callback(client, &OnPortRegistered, this);
    }
    if (jack_.jack_activate(client) != 0) {
      *problem = "the JACK server did not take the client " + name_;
      Close();
      return false;
    }
    connected_.store(true);
    const std::string missing = ConnectPeers();
    if (!missing.empty() && first) {
      *problem = "no JACK MIDI port " + missing + " to connect to (jack_lsp -t lists them)";
      Close();
      return false;
    }
    return true;
  }

  // Connects the ports to their peers (those connected already stay so) and says so in
  // the status; returns the peers that are not there.
  std::string ConnectPeers() {
    std::string missing, linked;
    auto connect = [&](const std::string& from, const std::string& to, const std::string& peer) {
      const int result = jack_.jack_connect(client_, from.c_str(), to.c_str());
      if (result != 0 && result != EEXIST) missing += (missing.empty() ? "" : ", ") + peer;
    };
    for (const std::string& peer : ports_.out_to) {
      connect(name_ + ":out", peer, peer);
      linked += " " + name_ + ":out to " + peer;
    }
    for (const std::string& peer : ports_.in_from) {
      connect(peer, name_ + ":in", peer);
      linked += " " + name_ + ":in from " + peer;
    }
    std::lock_guard lock(mutex_);
    missing_ = !missing.empty();
    status_ = "MIDI:" + (linked.empty() ? " " + name_ : linked) +
              (missing.empty() ? "" : " (" + missing + " not there)");
    return missing;
  }

  const JackLibrary& jack_;
  const MidiPorts ports_;
  const bool keep_connecting_;
  std::atomic<jack_client_t*> client_{nullptr};  // read by JACK's thread and Handle()
  jack_port_t* out_port_ = nullptr;
  jack_port_t* in_port_ = nullptr;
  std::string name_;
  std::atomic<std::uint32_t> rate_{0};
  std::atomic<bool> connected_{false};
  std::atomic<OutUser*> out_user_{nullptr};
  std::atomic<int> in_period_{0};
  int ready_read_ = -1, ready_write_ = -1;
  mutable std::mutex notes_mutex_;
  std::deque<MidiNoteIn> notes_;
  std::int64_t last_arrival_ns_ = 0;
  std::int64_t last_taken_ns_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string status_;
  bool lost_ = false;
  bool missing_ = false;  // a peer was not there at the last look
  bool stop_ = false;
  std::thread watcher_;  // last: it uses the members above
};

// The frame of a run's n-th tick, counted from the run's first frame: the first at or
// after the tick's time.
std::uint64_t FrameOfTick(std::uint64_t n, std::uint32_t rate) {
  const std::uint64_t scaled = n * music::kClocksPerTick * rate;
  return (scaled + music::kTimerClockHz - 1) / music::kTimerClockHz;
}

// How long an end waits for JACK's thread to send the last note-off.
constexpr auto kLastNoteOffWait = std::chrono::milliseconds(500);
// A wait for the player sleeps no longer than this, news or not.
constexpr auto kLongestWait = std::chrono::milliseconds(20);

// The periods as they pass, for the program's thread to wait on: it is woken only for
// news (an entry started, the player stopped or no longer busy, a note let go), so that a
// tune does not wake it every period. JACK's thread never waits for the lock (a signal
// handler waiting for its note-off may have interrupted the thread that holds it): when
// the lock is taken, the news goes out with the next period.
class PeriodWaits {
 public:
  void Passed(bool news) {
    periods_.fetch_add(1);
    if (!news && !owed_) return;
    if (news) news_.fetch_add(1);
    owed_ = !mutex_.try_lock();
    if (owed_) return;
    mutex_.unlock();  // a waiter has either not looked yet or sleeps: the news reaches it
    changed_.notify_all();
  }
  // Up to `most`, until news has come.
  void WaitForNews(std::chrono::milliseconds most) { WaitFor(news_, most); }
  // Up to `most`, until a period with news has passed (any period, once `most` is up).
  void WaitOne(std::chrono::milliseconds most) { WaitFor(periods_, most); }

 private:
  void WaitFor(const std::atomic<std::uint64_t>& count, std::chrono::milliseconds most) {
    std::unique_lock lock(mutex_);
    const std::uint64_t seen = count.load();
    changed_.wait_for(lock, most, [&] { return count.load() != seen; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<std::uint64_t> periods_{0};
  std::atomic<std::uint64_t> news_{0};
  bool owed_ = false;  // JACK's thread only: news not yet told
};

// Port `out` with the player's tick in the process callback.
class JackMidiOut final : public RealTimeOutput, private OutUser {
 public:
  JackMidiOut(music::Player& player, std::shared_ptr<Client> client)
      : player_(player), client_(std::move(client)), standby_(player) {
    client_->SetOutUser(this);
  }
  ~JackMidiOut() override {
    silence_.store(true);
    for (auto until = std::chrono::steady_clock::now() + kLastNoteOffWait;
         client_->Connected() && sounding_flag_.load() && std::chrono::steady_clock::now() < until;)
      waits_.WaitOne(std::chrono::milliseconds(5));
    waits_.WaitOne(client_->Connected() ? std::chrono::milliseconds(50)
                                        : std::chrono::milliseconds(0));
    client_->SetOutUser(nullptr);
    standby_.Halt();
  }

  bool Audible() const override { return client_->Connected(); }
  unsigned Rate() const override { return client_->SampleRate(); }
  bool SoundLost() const override { return lost_.load(); }
  std::string Problem() const override {
    return client_->Connected() ? std::string() : "the JACK server went away";
  }
  void Begin() override {
    if (standby_timing_.load() || !client_->Connected()) {
      standby_timing_.store(true);
      standby_.Begin();
      return;
    }
    begun_.store(true);
  }
  void Wait() override {
    if (standby_timing_.load()) return standby_.Wait();
    waits_.WaitForNews(kLongestWait);
  }
  void WaitUntilSilent() override {
    while (player_.PlayerRunning()) Wait();
    // The last note-off written, and its period over.
    for (auto until = std::chrono::steady_clock::now() + kLastNoteOffWait;
         client_->Connected() && (sounding_flag_.load() || running_.load()) &&
         std::chrono::steady_clock::now() < until;)
      waits_.WaitOne(std::chrono::milliseconds(5));
    if (client_->Connected()) waits_.WaitOne(std::chrono::milliseconds(50));
  }

 private:
  void Period(OutPeriod& period) override {
    if (silence_.load() || g_silence_asked.load()) {
      note_.Off(period, 0);
      sounding_flag_.store(false);
      running_.store(false);
      return waits_.Passed(true);
    }
    if (!running_.load()) {
      if (!begun_.exchange(false)) return waits_.Passed(false);
      running_.store(true);
      ticks_ = 0;
      frames_ = 0;
    } else {
      // Counted on the server's clock: a period the server skipped (an overrun) is time
      // that passed all the same, and its ticks run at the start of this one.
      frames_ += static_cast<jack_nframes_t>(period.first_frame - last_first_frame_);
    }
    last_first_frame_ = period.first_frame;
    const std::uint64_t end = frames_ + period.frames;
    bool news = false;
    while (running_.load()) {
      const std::uint64_t at = FrameOfTick(ticks_, period.rate);
      if (at >= end) break;
      const music::TickResult result = player_.Tick();
      ++ticks_;
      const auto offset = static_cast<std::uint32_t>(at > frames_ ? at - frames_ : 0);
      news = news || result.started || !result.on;
      if (result.started) {
        note_.Off(period, offset);
        const music::QueueEntry& entry = *result.started;
        if (entry.kind == 1 && entry.ticks > 0 && IsNote(entry.divisor)) {
          note_.On(period, offset, file_formats::MidiNoteOf(entry.divisor));
        }
      }
      if (!result.on) {
        note_.Off(period, offset);
        running_.store(false);
      }
    }
    const std::uint32_t not_busy = player_.NotBusyTicks();
    news = news || not_busy != not_busy_ticks_;
    not_busy_ticks_ = not_busy;
    sounding_flag_.store(note_.Sounding());
    waits_.Passed(news);
  }

  void ServerLost() override {
    note_.Forget();
    sounding_flag_.store(false);
    if (running_.exchange(false) || begun_.exchange(false)) {
      // The music goes on in time, silently.
      lost_.store(true);
      standby_timing_.store(true);
      standby_.Begin();
    }
    waits_.Passed(true);
  }

  music::Player& player_;
  std::shared_ptr<Client> client_;
  SilentClock standby_;
  PeriodWaits waits_;
  std::atomic<bool> begun_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> silence_{false};
  std::atomic<bool> sounding_flag_{false};
  std::atomic<bool> standby_timing_{false};
  std::atomic<bool> lost_{false};
  // JACK's thread only:
  std::uint64_t ticks_ = 0;              // ticks run in this run
  std::uint64_t frames_ = 0;             // frames of this run before the period
  jack_nframes_t last_first_frame_ = 0;  // the server's frame time of the last period
  std::uint32_t not_busy_ticks_ = 0;     // the player's count at the last period
  SoundingNote note_;
};

// Port `out` following the sound card's voice.
class JackMidiBeside final : public RealTimeOutput, private OutUser {
 public:
  JackMidiBeside(std::shared_ptr<Client> client, const SoundOpener& open_sound)
      : client_(std::move(client)) {
    sound_ = open_sound([this](std::uint64_t sample, unsigned rate, std::uint16_t divisor) {
      Follow(sample, rate, divisor);
    });
    client_->SetOutUser(this);
  }
  ~JackMidiBeside() override {
    sound_.reset();
    Forget();
    for (auto until = std::chrono::steady_clock::now() + kLastNoteOffWait;
         client_->Connected() && sounding_flag_.load() && std::chrono::steady_clock::now() < until;)
      waits_.WaitOne(std::chrono::milliseconds(5));
    if (client_->Connected()) waits_.WaitOne(std::chrono::milliseconds(50));
    client_->SetOutUser(nullptr);
  }

  bool Audible() const override { return sound_->Audible(); }
  unsigned Rate() const override { return sound_->Rate(); }
  std::string Problem() const override { return sound_->Problem(); }
  bool SoundLost() const override { return sound_->SoundLost(); }
  void Prepare() override { sound_->Prepare(); }
  void Begin() override { sound_->Begin(); }
  void Wait() override { sound_->Wait(); }
  void Stopped() override {
    sound_->Stopped();
    Forget();
  }
  void Cut() override {
    sound_->Cut();
    Forget();
  }
  void WaitUntilSilent() override {
    sound_->WaitUntilSilent();
    for (auto until = std::chrono::steady_clock::now() + kLastNoteOffWait;
         client_->Connected() && (Pending() || sounding_flag_.load()) &&
         std::chrono::steady_clock::now() < until;)
      waits_.WaitOne(std::chrono::milliseconds(5));
  }

 private:
  struct Due {
    jack_time_t at_us;
    std::uint16_t divisor;  // 0: silence
  };

  bool Pending() {
    std::lock_guard lock(mutex_);
    return !due_.empty();
  }

  // What the card held goes: the note that sounds ends now.
  void Forget() {
    std::lock_guard lock(mutex_);
    due_.clear();
    anchored_ = false;
    off_now_ = true;
  }

  void Follow(std::uint64_t sample, unsigned rate, std::uint16_t divisor) {
    jack_client_t* client = client_->Handle();
    if (!client) return;
    const jack_time_t now = client_->Library().jack_get_time();
    std::lock_guard lock(mutex_);
    if (!anchored_ || sample < anchor_sample_) {
      anchor_us_ = now;
      anchor_sample_ = sample;
      anchored_ = true;
    }
    due_.push_back({anchor_us_ + (sample - anchor_sample_) * 1'000'000u / rate, divisor});
    if (divisor == 0) anchored_ = false;
  }

  void Period(OutPeriod& period) override {
    if (g_silence_asked.load()) {
      note_.Off(period, 0);
      sounding_flag_.store(false);
      return waits_.Passed(true);
    }
    const jack_nframes_t first = period.jack.jack_last_frame_time(period.client);
    {
      std::lock_guard lock(mutex_);
      if (std::exchange(off_now_, false)) note_.Off(period, 0);
      while (!due_.empty()) {
        const Due next = due_.front();
        const jack_nframes_t frame = period.jack.jack_time_to_frames(period.client, next.at_us);
        const auto ahead = static_cast<std::int32_t>(frame - first);
        if (ahead >= static_cast<std::int32_t>(period.frames)) break;
        const std::uint32_t offset = ahead < 0 ? 0 : static_cast<std::uint32_t>(ahead);
        due_.pop_front();
        note_.Off(period, offset);
        if (IsNote(next.divisor)) note_.On(period, offset, file_formats::MidiNoteOf(next.divisor));
      }
    }
    sounding_flag_.store(note_.Sounding());
    waits_.Passed(true);
  }

  void ServerLost() override {
    note_.Forget();
    sounding_flag_.store(false);
    waits_.Passed(true);
  }

  std::shared_ptr<Client> client_;
  PeriodWaits waits_;
  std::mutex mutex_;
  std::deque<Due> due_;
  bool anchored_ = false;
  bool off_now_ = false;
  jack_time_t anchor_us_ = 0;
  std::uint64_t anchor_sample_ = 0;
  std::atomic<bool> sounding_flag_{false};
  SoundingNote note_;  // JACK's thread only
  std::unique_ptr<RealTimeOutput> sound_;
};

}  // namespace

std::string NoJackServerProblem() {
  return "no JACK server is running; start one (jackd -d dummy, say, or a desktop's PipeWire "
         "with its JACK layer, pipewire-jack)";
}

std::shared_ptr<JackMidiClient> JackMidiClient::Open(const MidiPorts& ports, bool keep_connecting,
                                                     std::string* problem) {
  const JackLibrary& jack = Jack();
  if (!jack.problem.empty()) {
    *problem = jack.problem + " (the JACK library; Debian: libjack-jackd2-0)";
    return nullptr;
  }
  auto client = std::make_shared<Client>(jack, ports, keep_connecting);
  if (!client->Start(problem)) return nullptr;
  return client;
}

std::unique_ptr<RealTimeOutput> OpenJackMidiOut(music::Player& player,
                                                std::shared_ptr<JackMidiClient> client) {
  return std::make_unique<JackMidiOut>(player, std::static_pointer_cast<Client>(client));
}

std::unique_ptr<RealTimeOutput> OpenJackMidiBeside(music::Player& /*player*/,
                                                   std::shared_ptr<JackMidiClient> client,
                                                   const SoundOpener& open_sound) {
  return std::make_unique<JackMidiBeside>(std::static_pointer_cast<Client>(client), open_sound);
}

void SilenceJackMidiFromSignal() noexcept {
  g_silence_asked.store(true);
  if (g_silence_owed.load() == 0) return;
  // JACK's thread (which blocks these signals) writes the note-offs in its next period,
  // and the server passes them on once that period is over: a period more is waited for.
  constexpr int kMostSteps = 500;  // of 1 ms
  const timespec step{0, 1'000'000};
  int waited = 0;
  for (; g_silence_owed.load() > 0 && waited < kMostSteps; ++waited) ::nanosleep(&step, nullptr);
  const std::uint32_t written = g_periods_done.load();
  for (; g_periods_done.load() - written < 2 && waited < kMostSteps; ++waited) {
    ::nanosleep(&step, nullptr);
  }
}

}  // namespace tunelo::devices
