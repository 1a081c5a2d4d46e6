#pragma once
// The PulseAudio stream's connection as a state machine of its own: how far the connection
// and its stream came, what the device core's calls do to them, and what the library's
// reports do. It makes no library call itself: it asks a PulseCalls for them, so that it
// runs on fake calls and made-up times in tests. Its states are drawn in
// docs/sound_device.md.

#include <chrono>
#include <functional>
#include <string>

#include "devices/pulse_device.h"
#include "devices/sound_device_core.h"

namespace tunelo::devices {

// What the connection asks of the client library; each call with the library's lock held.
class PulseCalls {
 public:
  using Time = std::chrono::steady_clock::time_point;
  virtual ~PulseCalls() = default;
  // Begins a new connection.
  virtual void Connect() = 0;
  // Ends the connection and its stream, if any, and starts a fresh feed for the next.
  virtual void Disconnect() = 0;
  // Opens a stream on the connection: the first corked, one after an idle close started.
  virtual void OpenStream(bool corked) = 0;
  virtual void DropStream() = 0;
  // Writes what the server has room for (behind a lead-in, where the music starts dry).
  virtual void Fill() = 0;
  virtual void Uncork() = 0;
  // A fresh feed, and what the server still holds goes.
  virtual void Restart() = 0;
  // Waits, the lock let go meanwhile, until the library reports something or `deadline`.
  virtual void AwaitReport(Time deadline) = 0;
};

// Where a failure came from, while the connection is being made.
enum class PulseFailure {
  Refused,  // no server answered the connection
  Failed,   // the client, the connection or the stream failed
};

class PulseConnection final : public DeviceAdapter {
 public:
  using Time = std::chrono::steady_clock::time_point;
  using Clock = std::function<Time()>;

  enum class State {
    Connecting,  // the connection and its first stream are on their way
    Corked,      // the stream is ready, corked until its first note
    Playing,     // the stream plays
    Stalled,     // the stream is there, the server asks for nothing: the standby has the time
    Opening,     // connected; a stream opened after an idle close is on its way
    NoStream,    // connected; the stream went at an idle close
    Lost,        // the connection broke after it was made: the next open connects anew
    NoServer,    // no server answered
    NotHeard,    // a server, but the connection or the stream failed or timed out
  };

  // `open_timeout`: how long an open waits for the connection.
  PulseConnection(PulseCalls& calls, Clock clock, std::chrono::milliseconds open_timeout)
      : calls_(calls), clock_(std::move(clock)), open_timeout_(open_timeout) {}

  void SetOpenTimeout(std::chrono::milliseconds timeout) { open_timeout_ = timeout; }

  // The library's reports (with its lock held):
  // The connection is up: its first stream opens.
  void ConnectionReady();
  // The stream is ready (for the first stream, with its lead-in known).
  void StreamReady();
  // Something failed; true when that broke a connection that had been made (a loss for
  // the device core), false when it ended an attempt (or came after a loss).
  bool Failed(PulseFailure failure, const std::string& why);
  // An attempt still connecting at `now` past its deadline has failed.
  void Look(Time now);

  State Current() const { return state_; }
  // How far the connection came, as AwaitLink reports it.
  PulseLink Link() const;
  // Why the last attempt failed (empty once connected).
  const std::string& Problem() const { return problem_; }
  // The stream plays: what it holds may be flushed or drained.
  bool Streaming() const { return state_ == State::Playing; }

  // DeviceAdapter, called by the device core:
  bool Open(std::string* problem) override;
  bool Play(std::string* problem) override;
  void Close() override;
  void Hold() override;
  bool Resume(std::string* problem) override;

 private:
  bool Connected() const;
  void Fail(State state, const std::string& why);

  PulseCalls& calls_;
  const Clock clock_;
  std::chrono::milliseconds open_timeout_;
  State state_ = State::Connecting;
  bool ever_ready_ = false;  // a stream was had: a failed attempt is tried again
  Time deadline_ = Time::max();
  std::string problem_;
};

}  // namespace tunelo::devices
