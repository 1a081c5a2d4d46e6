// The PulseAudio stream's connection on fake library calls and made-up times, under the
// device core as the stream runs it: connecting (and its deadline), lost, back, stalled,
// and the idle close. The fake's waits deliver the library's reports a test scripts, one
// at each wait, and reach the deadline once none is left.

#include "devices/pulse_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>

#include "tests/devices/fake_standby.h"

namespace tunelo::devices {
namespace {

using std::chrono::milliseconds;
using test::At;
using test::Calls;
using test::FakeStandby;
using test::Recorder;
using State = PulseConnection::State;
using Time = PulseConnection::Time;

class FakePulse : public PulseCalls {
 public:
  explicit FakePulse(Recorder& r) : r_(r) {}
  void Connect() override { r_.calls.push_back("connect"); }
  void Disconnect() override { r_.calls.push_back("disconnect"); }
  void OpenStream(bool corked) override {
    r_.calls.push_back(corked ? "open corked stream" : "open stream");
  }
  void DropStream() override { r_.calls.push_back("drop stream"); }
  void Fill() override { r_.calls.push_back("fill"); }
  void Uncork() override { r_.calls.push_back("uncork"); }
  void Restart() override { r_.calls.push_back("restart"); }
  void AwaitReport(Time deadline) override {
    r_.calls.push_back("await");
    if (reports.empty()) {
      now = deadline;
      return;
    }
    now += milliseconds(10);
    const std::function<void()> report = reports.front();
    reports.pop_front();
    report();
  }

  Time now = At(0);
  std::deque<std::function<void()>> reports;  // one delivered at each wait

 private:
  Recorder& r_;
};

constexpr DeviceTimes kTimes{milliseconds(200), milliseconds(2500), milliseconds(80),
                             milliseconds(500), milliseconds(50)};

// A connection under the device core, as the stream holds them, on fake calls.
struct Rig {
  // The server's answers to a new connection: the connection, then its stream.
  void ServerAnswers() {
    pulse.reports.push_back([this] { connection.ConnectionReady(); });
    pulse.reports.push_back([this] { connection.StreamReady(); });
  }
  // The library reports a failure; a loss goes to the core, as the stream does it.
  void Fails(PulseFailure failure, const std::string& why, bool music_running) {
    if (connection.Failed(failure, why)) core.Lost(pulse.now, music_running, why);
  }

  Recorder r;
  FakePulse pulse{r};
  FakeStandby standby{r};
  PulseConnection connection{pulse, [this] { return pulse.now; }, milliseconds(500)};
  DeviceCore core{connection, standby, kTimes};
};

class PulseConnectionTest : public ::testing::Test {
 protected:
  // The stream as AwaitLink leaves it with a server that answers, then playing a note from
  // At(0), asked for its first samples at once.
  void StartPlaying() {
    rig_.ServerAnswers();
    rig_.core.Open(At(0));
    rig_.pulse.now = At(0);
    rig_.core.Begin(At(0));
    ASSERT_EQ(rig_.connection.Current(), State::Playing);
    rig_.core.Pulled(At(0));
    rig_.r.Take();
  }

  Rig rig_;
  Recorder& r_ = rig_.r;
  PulseConnection& connection_ = rig_.connection;
  DeviceCore& core_ = rig_.core;
};

// Connecting: the open waits for the connection and its stream, which arrives corked;
// the first note uncorks it.
TEST_F(PulseConnectionTest, ConnectingWaitsForTheStream) {
  EXPECT_EQ(connection_.Current(), State::Connecting);
  EXPECT_EQ(connection_.Link(), PulseLink::NotHeard);
  rig_.ServerAnswers();
  core_.Open(At(0));
  EXPECT_EQ(r_.Take(), (Calls{"await", "open corked stream", "await"}));
  EXPECT_EQ(connection_.Current(), State::Corked);
  EXPECT_EQ(connection_.Link(), PulseLink::Ready);
  EXPECT_EQ(core_.State(), DeviceState::Ready);
  EXPECT_FALSE(connection_.Streaming());
  core_.Begin(At(5000));
  EXPECT_EQ(r_.Take(), (Calls{"fill", "uncork"}));
  EXPECT_EQ(connection_.Current(), State::Playing);
  EXPECT_TRUE(connection_.Streaming());
}

// Connecting ends at the deadline, or at once where no server answers, or where a part
// fails; an attempt that never connected leaves the standby for good.
TEST_F(PulseConnectionTest, ConnectingFails) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> script;  // reports before the open, or queued for its waits
    PulseLink link;
    const char* problem;
    int waited_ms;
  };
  const Case cases[] = {
      {"nothing answers", [](Rig&) {}, PulseLink::NotHeard, "the sound server does not answer",
       500},
      {"the connection, no stream",
       [](Rig& rig) { rig.pulse.reports.push_back([&rig] { rig.connection.ConnectionReady(); }); },
       PulseLink::NotHeard, "the sound server does not answer", 500},
      {"refused", [](Rig& rig) { rig.connection.Failed(PulseFailure::Refused, "refused"); },
       PulseLink::NoServer, "refused", 0},
      {"the stream fails",
       [](Rig& rig) {
         rig.pulse.reports.push_back([&rig] { rig.connection.ConnectionReady(); });
         rig.pulse.reports.push_back(
             [&rig] { rig.connection.Failed(PulseFailure::Failed, "no stream"); });
       },
       PulseLink::NotHeard, "no stream", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    c.script(rig);
    rig.core.Open(At(0));
    EXPECT_EQ(rig.connection.Link(), c.link);
    EXPECT_EQ(rig.core.State(), DeviceState::Failed);
    EXPECT_EQ(rig.core.Problem(), c.problem);
    EXPECT_EQ(rig.pulse.now, At(c.waited_ms));
    rig.r.Take();
    rig.core.Begin(At(1000));  // never tried again
    EXPECT_EQ(rig.r.Take(), Calls{"standby begin"});
  }
}

// Lost: the server goes while music plays; the standby takes the music over from the last
// request. Only a connection that had been made is lost, and only once.
TEST_F(PulseConnectionTest, LostWhilePlaying) {
  StartPlaying();
  rig_.pulse.now = At(100);
  rig_.Fails(PulseFailure::Refused, "the sound server went away", true);
  EXPECT_EQ(r_.Take(), (Calls{"standby begin late 20 ms"}));
  EXPECT_EQ(connection_.Current(), State::Lost);
  EXPECT_EQ(core_.State(), DeviceState::Lost);
  EXPECT_TRUE(core_.SoundLost());
  EXPECT_EQ(core_.Problem(), "the sound server went away");
  EXPECT_FALSE(connection_.Failed(PulseFailure::Failed, "the stream too"));
  EXPECT_EQ(connection_.Link(), PulseLink::Ready);  // it came that far
}

// Back: the next note after a loss connects anew and, once the server answers, plays
// there, the standby halted; a server not back yet leaves it on the standby, and the
// note after tries again.
TEST_F(PulseConnectionTest, BackAtTheNextNote) {
  StartPlaying();
  rig_.Fails(PulseFailure::Refused, "the sound server went away", false);
  r_.Take();
  rig_.pulse.reports.push_back(
      [this] { connection_.Failed(PulseFailure::Refused, "Connection refused"); });
  core_.Begin(At(3000));
  EXPECT_EQ(r_.Take(), (Calls{"disconnect", "connect", "await", "standby begin"}));
  EXPECT_EQ(connection_.Current(), State::NoServer);
  EXPECT_EQ(core_.State(), DeviceState::Lost);
  EXPECT_FALSE(core_.Audible());

  rig_.ServerAnswers();
  core_.Begin(At(4000));
  EXPECT_EQ(r_.Take(), (Calls{"disconnect", "connect", "await", "open corked stream", "await",
                              "standby halt", "fill", "uncork"}));
  EXPECT_EQ(connection_.Current(), State::Playing);
  EXPECT_EQ(core_.State(), DeviceState::Playing);
  EXPECT_TRUE(core_.Audible());
  EXPECT_TRUE(connection_.Problem().empty());
}

// Stalled: a server that asks for nothing while music plays; the stream holds and the
// standby takes the timing; the server's next request takes it back on a fresh feed, what
// the server held flushed.
TEST_F(PulseConnectionTest, StalledUntilTheServerAsks) {
  StartPlaying();
  EXPECT_EQ(core_.Look(At(150), true, false), At(200));
  EXPECT_EQ(core_.Look(At(200), true, false), std::nullopt);
  EXPECT_EQ(r_.Take(), (Calls{"standby begin late 120 ms"}));
  EXPECT_EQ(connection_.Current(), State::Stalled);
  EXPECT_FALSE(connection_.Streaming());
  EXPECT_TRUE(core_.StandbyHasTiming());
  EXPECT_TRUE(core_.PulledTakeBack(At(900)));
  EXPECT_EQ(r_.Take(), (Calls{"standby halt", "restart"}));
  EXPECT_EQ(connection_.Current(), State::Playing);
  EXPECT_TRUE(connection_.Streaming());
}

// The idle close drops the stream and keeps the connection; the next note opens a stream
// without waiting for it, and the server's first request on it plays.
TEST_F(PulseConnectionTest, IdleCloseThenANewStream) {
  StartPlaying();
  core_.RanDry(At(100));
  EXPECT_EQ(core_.Look(At(600), false, true), std::nullopt);
  EXPECT_EQ(r_.Take(), Calls{"drop stream"});
  EXPECT_EQ(connection_.Current(), State::NoStream);
  core_.Begin(At(2000));
  EXPECT_EQ(r_.Take(), Calls{"open stream"});
  EXPECT_EQ(connection_.Current(), State::Opening);
  EXPECT_EQ(core_.State(), DeviceState::Playing);
  EXPECT_FALSE(connection_.Streaming());
  connection_.StreamReady();
  EXPECT_EQ(connection_.Current(), State::Playing);
  core_.Begin(At(2100));  // a note on the playing stream: written at once
  EXPECT_EQ(r_.Take(), Calls{"fill"});
}

}  // namespace
}  // namespace tunelo::devices
