// The device core on a fake device and a fake standby clock, with times made up by the
// test: what each event does to the state and what the device and the standby are asked.

#include "devices/sound_device_core.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tests/devices/fake_standby.h"

namespace tunelo::devices {
namespace {

using std::chrono::milliseconds;
using Time = DeviceCore::Time;
using test::At;
using test::Calls;
using test::FakeStandby;
using test::Recorder;

class FakeDevice : public DeviceAdapter {
 public:
  explicit FakeDevice(Recorder& r) : r_(r) {}
  bool Open(std::string* problem) override { return Answer("open", open_ok, problem); }
  bool Play(std::string* problem) override { return Answer("play", play_ok, problem); }
  void Close() override { r_.calls.push_back("close"); }
  void Hold() override { r_.calls.push_back("hold"); }
  bool Resume(std::string* problem) override { return Answer("resume", resume_ok, problem); }

  bool open_ok = true;
  bool play_ok = true;
  bool resume_ok = true;

 private:
  bool Answer(const char* call, bool ok, std::string* problem) {
    r_.calls.push_back(call);
    if (!ok) *problem = std::string("no ") + call;
    return ok;
  }
  Recorder& r_;
};

constexpr DeviceTimes kTimes{milliseconds(200), milliseconds(400), milliseconds(80),
                             milliseconds(500), milliseconds(50)};

class DeviceCoreTest : public ::testing::Test {
 protected:
  // Plays from a closed device at `ms`, which asks for its first samples at once; what
  // that asked is dropped.
  void StartPlaying(int ms) {
    core_.Begin(At(ms));
    ASSERT_EQ(core_.State(), DeviceState::Playing);
    core_.Pulled(At(ms));
    r_.Take();
  }

  Recorder r_;
  FakeDevice device_{r_};
  FakeStandby standby_{r_};
  DeviceCore core_{device_, standby_, kTimes};
};

TEST_F(DeviceCoreTest, TheFirstNoteOpensAndPlays) {
  EXPECT_EQ(core_.State(), DeviceState::Closed);
  EXPECT_TRUE(core_.Audible());
  core_.Begin(At(0));
  EXPECT_EQ(r_.Take(), (Calls{"open", "play"}));
  EXPECT_EQ(core_.State(), DeviceState::Playing);
  EXPECT_FALSE(core_.StandbyHasTiming());
  EXPECT_TRUE(core_.DeviceTicks());
}

TEST_F(DeviceCoreTest, OpeningAheadWaitsReadyForTheFirstNote) {
  core_.Open(At(0));
  EXPECT_EQ(core_.State(), DeviceState::Ready);
  // Ready is not idle: it never closes before its first note.
  EXPECT_EQ(core_.Look(At(5000), false, true), std::nullopt);
  core_.Begin(At(6000));
  EXPECT_EQ(r_.Take(), (Calls{"open", "play"}));
  EXPECT_EQ(core_.State(), DeviceState::Playing);
}

TEST_F(DeviceCoreTest, NoDeviceLeavesTheStandbyForGood) {
  device_.open_ok = false;
  core_.Begin(At(0));
  EXPECT_EQ(r_.Take(), (Calls{"open", "standby begin"}));
  EXPECT_EQ(core_.State(), DeviceState::Failed);
  EXPECT_FALSE(core_.Audible());
  EXPECT_TRUE(core_.StandbyHasTiming());
  EXPECT_EQ(core_.Problem(), "no open");
  EXPECT_FALSE(core_.LostNow());  // never had: not lost
  device_.open_ok = true;
  core_.Begin(At(1000));  // never tried again
  EXPECT_EQ(r_.Take(), (Calls{"standby begin"}));
}

// Running dry, then the idle close after its delay; the next note opens again.
TEST_F(DeviceCoreTest, RunsDryThenClosesWhenIdle) {
  StartPlaying(0);
  EXPECT_EQ(core_.Look(At(40), true, false), At(200));  // music: when a stall would be due
  core_.Pulled(At(60));
  core_.RanDry(At(100));
  EXPECT_EQ(core_.State(), DeviceState::RunningDry);
  EXPECT_EQ(core_.Look(At(300), false, true), At(600));
  EXPECT_EQ(r_.Take(), Calls{});
  EXPECT_EQ(core_.Look(At(600), false, true), std::nullopt);
  EXPECT_EQ(r_.Take(), Calls{"close"});
  EXPECT_EQ(core_.State(), DeviceState::Closed);
  core_.Begin(At(5000));
  EXPECT_EQ(r_.Take(), (Calls{"open", "play"}));
}

// A device that only says so at a look (no RanDry) runs dry at that look; a note while it
// is dry plays on the open device.
TEST_F(DeviceCoreTest, DryFoundAtALookAndANoteBeforeTheClose) {
  StartPlaying(0);
  EXPECT_EQ(core_.Look(At(50), false, false), At(100));  // stopped, still ringing out
  EXPECT_EQ(core_.Look(At(100), false, true), At(600));
  EXPECT_EQ(core_.State(), DeviceState::RunningDry);
  core_.Begin(At(200));
  EXPECT_EQ(r_.Take(), Calls{"play"});
  EXPECT_EQ(core_.State(), DeviceState::Playing);
}

// No request for the stall time while music plays: the standby takes the timing with the
// ticks missed since the last request, less the device's buffer. The device takes it back
// at the next note once it asks again, and not before.
TEST_F(DeviceCoreTest, StallHandsOverAndTheNextNoteTakesBack) {
  StartPlaying(0);
  core_.Pulled(At(100));
  EXPECT_EQ(core_.Look(At(299), true, false), At(300));
  EXPECT_EQ(core_.Look(At(350), true, false), std::nullopt);
  EXPECT_EQ(r_.Take(), (Calls{"hold", "standby begin late 170 ms"}));
  EXPECT_EQ(core_.State(), DeviceState::Stalled);
  EXPECT_TRUE(core_.StandbyHasTiming());
  EXPECT_TRUE(core_.Audible());
  core_.Begin(At(1000));  // nothing asked since: silence goes on
  EXPECT_EQ(r_.Take(), Calls{"standby begin"});
  core_.Pulled(At(1100));
  EXPECT_EQ(core_.State(), DeviceState::Stalled);
  core_.Begin(At(1200));
  EXPECT_EQ(r_.Take(), (Calls{"standby halt", "resume", "play"}));
  EXPECT_EQ(core_.State(), DeviceState::Playing);
  EXPECT_FALSE(core_.StandbyHasTiming());
}

// A device that asks again while music plays takes it back at once (PulledTakeBack).
TEST_F(DeviceCoreTest, StallTakenBackAtTheNextRequest) {
  StartPlaying(0);
  EXPECT_EQ(core_.Look(At(250), true, false), std::nullopt);
  r_.Take();
  EXPECT_TRUE(core_.PulledTakeBack(At(900)));
  EXPECT_EQ(r_.Take(), (Calls{"standby halt", "resume"}));
  EXPECT_EQ(core_.State(), DeviceState::Playing);
  EXPECT_FALSE(core_.PulledTakeBack(At(920)));  // playing: nothing to take back
  EXPECT_EQ(r_.Take(), Calls{});
}

// A device that has just opened may take longer to ask first (first_request); after its
// first request, and on a device that played before, the stall time holds again.
TEST_F(DeviceCoreTest, TheFirstRequestAfterAnOpenMayTakeLonger) {
  core_.Open(At(0));
  core_.Begin(At(100));
  EXPECT_EQ(core_.Look(At(350), true, false), At(500));
  core_.Pulled(At(450));
  EXPECT_EQ(core_.Look(At(500), true, false), At(650));
  core_.RanDry(At(700));
  r_.Take();
  core_.Begin(At(800));  // on the open device: no longer than a stall
  EXPECT_EQ(core_.Look(At(850), true, false), At(1000));
  EXPECT_EQ(core_.Look(At(1000), true, false), std::nullopt);
  EXPECT_EQ(r_.Take(), (Calls{"play", "hold", "standby begin late 120 ms"}));
  EXPECT_EQ(core_.State(), DeviceState::Stalled);
}

// A new device that never asks hands over at first_request, with the ticks missed since
// it began to play.
TEST_F(DeviceCoreTest, ANewDeviceThatNeverAsksStalls) {
  core_.Begin(At(0));
  r_.Take();
  EXPECT_EQ(core_.Look(At(250), true, false), At(400));
  EXPECT_EQ(core_.Look(At(400), true, false), std::nullopt);
  EXPECT_EQ(r_.Take(), (Calls{"hold", "standby begin late 320 ms"}));
  EXPECT_TRUE(core_.StandbyHasTiming());
}

TEST_F(DeviceCoreTest, NoStallWithoutMusic) {
  StartPlaying(0);
  EXPECT_EQ(core_.Look(At(5000), false, false), At(5050));
  EXPECT_EQ(r_.Take(), Calls{});
  EXPECT_EQ(core_.State(), DeviceState::Playing);
}

// A device lost while music plays: the standby takes the music over and the sound is
// marked lost; the next note opens the device again, or stays on the standby.
TEST_F(DeviceCoreTest, LostWhilePlayingThenFoundAgain) {
  StartPlaying(0);
  core_.Pulled(At(100));
  core_.Lost(At(150), true, "gone");
  EXPECT_EQ(r_.Take(), (Calls{"hold", "standby begin late -30 ms"}));
  EXPECT_EQ(core_.State(), DeviceState::Lost);
  EXPECT_FALSE(core_.Audible());
  EXPECT_TRUE(core_.SoundLost());
  EXPECT_TRUE(core_.LostNow());
  EXPECT_EQ(core_.Problem(), "gone");
  device_.open_ok = false;
  core_.Begin(At(3000));
  EXPECT_EQ(r_.Take(), (Calls{"open", "standby begin"}));
  EXPECT_EQ(core_.State(), DeviceState::Lost);
  EXPECT_TRUE(core_.LostNow());
  device_.open_ok = true;
  core_.Begin(At(4000));
  EXPECT_EQ(r_.Take(), (Calls{"open", "standby halt", "play"}));
  EXPECT_EQ(core_.State(), DeviceState::Playing);
  EXPECT_TRUE(core_.Audible());
  EXPECT_FALSE(core_.StandbyHasTiming());
  EXPECT_TRUE(core_.SoundLost());  // it stays said
  EXPECT_FALSE(core_.LostNow());   // while the loss lasts only
}

// Lost while idle: nothing to hand over, and no music was lost.
TEST_F(DeviceCoreTest, LostWhileIdle) {
  StartPlaying(0);
  core_.RanDry(At(100));
  core_.Lost(At(200), false, "gone");
  EXPECT_EQ(r_.Take(), Calls{});
  EXPECT_EQ(core_.State(), DeviceState::Lost);
  EXPECT_FALSE(core_.SoundLost());
  EXPECT_TRUE(core_.LostNow());  // the device is gone, though no music was lost
  EXPECT_EQ(core_.Look(At(2000), false, true), std::nullopt);  // no close of a lost device
  EXPECT_EQ(r_.Take(), Calls{});
}

// Lost while stalled: the standby already has the music.
TEST_F(DeviceCoreTest, LostWhileStalled) {
  StartPlaying(0);
  core_.Look(At(300), true, false);
  r_.Take();
  core_.Lost(At(400), true, "gone");
  EXPECT_EQ(r_.Take(), Calls{});
  EXPECT_EQ(core_.State(), DeviceState::Lost);
  EXPECT_TRUE(core_.SoundLost());
}

// A device that fails when asked to play or to resume is lost, and the standby runs the
// music that was started.
TEST_F(DeviceCoreTest, FailingPlayOrResumeIsALoss) {
  StartPlaying(0);
  device_.play_ok = false;
  core_.Begin(At(100));
  EXPECT_EQ(r_.Take(), (Calls{"play", "standby begin"}));
  EXPECT_EQ(core_.State(), DeviceState::Lost);
  device_.play_ok = true;
  core_.Begin(At(200));
  r_.Take();
  core_.Look(At(600), true, false);  // stalled: reopened, and never asked
  device_.resume_ok = false;
  EXPECT_FALSE(core_.PulledTakeBack(At(700)));
  EXPECT_EQ(r_.Take(), (Calls{"hold", "standby begin late 320 ms", "standby halt", "resume",
                              "standby begin"}));
  EXPECT_EQ(core_.State(), DeviceState::Lost);
}

// A loss reported while Open() is under way (a library that reports from its thread) is
// left to Open's answer.
TEST_F(DeviceCoreTest, LossDuringOpeningIsOpensAnswer) {
  class LosingDevice : public FakeDevice {
   public:
    LosingDevice(Recorder& r, DeviceCore*& core) : FakeDevice(r), core_(core) {}
    bool Open(std::string* problem) override {
      core_->Lost(Time{}, false, "refused");
      EXPECT_EQ(core_->State(), DeviceState::Opening);
      *problem = "refused";
      return false;
    }

   private:
    DeviceCore*& core_;
  };
  DeviceCore* self = nullptr;
  LosingDevice device(r_, self);
  DeviceCore core(device, standby_, kTimes);
  self = &core;
  core.Begin(At(0));
  EXPECT_EQ(core.State(), DeviceState::Failed);
  EXPECT_EQ(core.Problem(), "refused");
}

}  // namespace
}  // namespace tunelo::devices
