// SDL's device as its state machine on fake calls and made-up times, under the device
// core as the SDL adapter runs it: the library's start (the device's connecting), stalled,
// lost and back, the idle close, and when a device is stuck.

#include "devices/sdl_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/devices/fake_standby.h"

namespace tunelo::devices {
namespace {

using std::chrono::milliseconds;
using test::At;
using test::Calls;
using test::FakeStandby;
using test::Recorder;
using State = SdlConnection::State;

class FakeSdl : public SdlCalls {
 public:
  explicit FakeSdl(Recorder& r) : r_(r) {}
  bool StartLibrary(std::string* problem) override {
    return Answer("start library", start_ok, "no library", problem);
  }
  bool OpenDevice(std::string* problem) override {
    return Answer("open device", open_ok, "no device", problem);
  }
  void CloseDevice() override { r_.calls.push_back("close device"); }
  bool OnlySilenceLeft() override {
    r_.calls.push_back("only silence?");
    return only_silence;
  }
  void HoldStream() override { r_.calls.push_back("hold stream"); }
  void FreshEngine() override { r_.calls.push_back("fresh engine"); }

  bool start_ok = true;
  bool open_ok = true;
  bool only_silence = false;

 private:
  bool Answer(const char* call, bool ok, const char* why, std::string* problem) {
    r_.calls.push_back(call);
    if (!ok) *problem = why;
    return ok;
  }
  Recorder& r_;
};

// SDL's times: the stall and the first request alike, closed as soon as heard.
constexpr DeviceTimes kTimes{milliseconds(200), milliseconds(200), milliseconds(80),
                             milliseconds(0), milliseconds(50)};

class SdlConnectionTest : public ::testing::Test {
 protected:
  // Playing a note from At(0), asked for its first samples at once.
  void StartPlaying() {
    core_.Begin(At(0));
    ASSERT_EQ(connection_.Current(), State::Open);
    core_.Pulled(At(0));
    r_.Take();
  }

  Recorder r_;
  FakeSdl sdl_{r_};
  FakeStandby standby_{r_};
  SdlConnection connection_{sdl_};
  DeviceCore core_{connection_, standby_, kTimes};
};

// Connecting: the first note starts SDL's audio (or takes the start made in the
// background) and opens a device.
TEST_F(SdlConnectionTest, TheFirstNoteStartsTheLibraryAndOpens) {
  EXPECT_EQ(connection_.Current(), State::Unstarted);
  core_.Begin(At(0));
  EXPECT_EQ(r_.Take(), (Calls{"start library", "open device", "only silence?"}));
  EXPECT_EQ(connection_.Current(), State::Open);
  EXPECT_EQ(core_.State(), DeviceState::Playing);
}

// A library that does not start, or a first device that does not open: the standby for
// good, with the reason.
TEST_F(SdlConnectionTest, NoLibraryOrNoDeviceLeavesTheStandby) {
  struct Case {
    bool start_ok, open_ok;
    Calls calls;
    State state;
    const char* problem;
  };
  const Case cases[] = {
      {false, true, {"start library", "standby begin"}, State::Unstarted, "no library"},
      {true, false, {"start library", "open device", "standby begin"}, State::Closed, "no device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    Recorder r;
    FakeSdl sdl(r);
    FakeStandby standby(r);
    SdlConnection connection(sdl);
    DeviceCore core(connection, standby, kTimes);
    sdl.start_ok = c.start_ok;
    sdl.open_ok = c.open_ok;
    core.Begin(At(0));
    EXPECT_EQ(r.Take(), c.calls);
    EXPECT_EQ(connection.Current(), c.state);
    EXPECT_EQ(core.State(), DeviceState::Failed);
    EXPECT_EQ(core.Problem(), c.problem);
  }
}

// Stalled: a device that asks for nothing while music plays renders silence and the
// standby has the timing; the next note after it asks again plays on a fresh engine in a
// fresh device.
TEST_F(SdlConnectionTest, StalledUntilTheNextNoteAfterARequest) {
  StartPlaying();
  EXPECT_EQ(core_.Look(At(200), true, false), std::nullopt);
  EXPECT_EQ(r_.Take(), (Calls{"hold stream", "standby begin late 120 ms"}));
  EXPECT_EQ(connection_.Current(), State::Stalled);
  core_.Pulled(At(900));
  core_.Begin(At(1000));
  EXPECT_EQ(r_.Take(), (Calls{"standby halt", "fresh engine", "close device", "open device",
                              "only silence?"}));
  EXPECT_EQ(connection_.Current(), State::Open);
  EXPECT_FALSE(core_.StandbyHasTiming());
}

// Lost: a device that cannot be opened again when it comes back from a stall leaves the
// music to the standby; the next note opens one again and is heard there.
TEST_F(SdlConnectionTest, LostThenBackAtTheNextNote) {
  StartPlaying();
  core_.Look(At(200), true, false);
  r_.Take();
  sdl_.open_ok = false;
  EXPECT_FALSE(core_.PulledTakeBack(At(900)));
  EXPECT_EQ(r_.Take(), (Calls{"standby halt", "fresh engine", "close device", "open device",
                              "standby begin"}));
  EXPECT_EQ(connection_.Current(), State::Lost);
  EXPECT_EQ(core_.State(), DeviceState::Lost);
  EXPECT_EQ(core_.Problem(), "no device");
  sdl_.open_ok = true;
  core_.Begin(At(3000));
  EXPECT_EQ(r_.Take(), (Calls{"open device", "standby halt", "only silence?"}));
  EXPECT_EQ(connection_.Current(), State::Open);
  EXPECT_TRUE(core_.Audible());
}

// The idle close closes the device; the next note opens one without starting the library
// again. A note on an open device that holds only silence gets a fresh device.
TEST_F(SdlConnectionTest, IdleCloseAndSilenceLeftReopen) {
  StartPlaying();
  core_.RanDry(At(100));
  EXPECT_EQ(core_.Look(At(100), false, true), std::nullopt);
  EXPECT_EQ(r_.Take(), Calls{"close device"});
  EXPECT_EQ(connection_.Current(), State::Closed);
  core_.Begin(At(2000));
  EXPECT_EQ(r_.Take(), (Calls{"open device", "only silence?"}));
  sdl_.only_silence = true;
  core_.Begin(At(2500));
  EXPECT_EQ(r_.Take(), (Calls{"only silence?", "close device", "open device"}));
  EXPECT_EQ(connection_.Current(), State::Open);
}

// Stuck at the end: a device that stalled, or asked for nothing for the stall time, is
// left open (closing it might never return); one that asks, or is closed, is not.
TEST_F(SdlConnectionTest, StuckAtTheEnd) {
  const auto stall = milliseconds(200);
  EXPECT_FALSE(connection_.Stuck(At(5000), At(0), stall));  // nothing open
  StartPlaying();
  EXPECT_FALSE(connection_.Stuck(At(199), At(0), stall));
  EXPECT_TRUE(connection_.Stuck(At(200), At(0), stall));
  core_.Look(At(200), true, false);
  EXPECT_EQ(connection_.Current(), State::Stalled);
  EXPECT_TRUE(connection_.Stuck(At(201), At(200), stall));
}

}  // namespace
}  // namespace tunelo::devices
