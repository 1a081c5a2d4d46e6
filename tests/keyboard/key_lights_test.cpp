// The keys drawn pressed while their notes sound, clicked or played back, and Esc that
// stops a playback: the real player in virtual time, its wait hook bound to the window
// system's modal wait and the keys to its idle hook, as the program wires them.

#include "keyboard/key_lights.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "music/music.h"
#include "tests/keyboard/piano_fixture.h"
#include "windows/keys.h"

namespace tunelo::keyboard_test {
namespace {

using Strings = std::vector<std::string>;

class KeyLightsTest : public PianoTest {
 protected:
  void SetUp() override {
    PianoTest::SetUp();
    system_.WhileIdle([this] { return lights_.Update(); });
    player_.SetWaitHook([this] {
      if (on_step_) on_step_(steps_ + 1);  // before the look, as input that has just come
      ++steps_;
      const bool stop = system_.WaitStep();
      Observe();
      return stop;
    });
  }
  void TearDown() override { player_.SetWaitHook(nullptr); }

  // The player runs to its next change, and the keys show it as the loop's idle hook
  // shows them between handlers.
  void Step() {
    player_.WaitForPlayer();
    lights_.Update();
    Observe();
  }
  // Steps until another tone sounds (or none).
  void StepToTheNextTone() {
    const std::uint16_t now = player_.SoundingDivisor();
    while (player_.PlayerRunning() && player_.SoundingDivisor() == now) Step();
  }
  void StepUntilSilent() {
    while (player_.PlayerRunning()) Step();
  }
  // A playback from its click to its last note's end; the ticks it took.
  std::uint64_t PlayBack() {
    const std::uint64_t start = clock_.Ticks();
    Click("Playbutton");
    StepUntilSilent();
    return clock_.Ticks() - start;
  }
  // Records the keys lit, in turn ("" while none is).
  void Observe() {
    const std::string lit(lights_.Lit());
    if (seen_.empty() || seen_.back() != lit) seen_.push_back(lit);
  }

  keyboard::KeyLights lights_{system_, &player_};
  Strings seen_;
  int steps_ = 0;
  std::function<void(int)> on_step_;  // called on each wait step of a handler
};

TEST_F(KeyLightsTest, AClickedKeyIsPressedWhileItsNoteSoundsAndOnlyThen) {
  struct Case {
    const char* key;
    const char* golden;
  };
  for (const Case c :
       {Case{"Command1", "piano_pressed_white"}, Case{"CSharp", "piano_pressed_black"},
        Case{"Command12", nullptr}, Case{"FSharp3", nullptr}}) {
    SCOPED_TRACE(c.key);
    Click(c.key);
    const ui::CellScreen unpressed = Screen();
    const int frames = terminal_.Presents();
    StepToTheNextTone();  // the first tick: the note starts
    EXPECT_EQ(lights_.Lit(), c.key);
    EXPECT_EQ(terminal_.Presents(), frames + 1);
    EXPECT_NE(Screen(), unpressed);
    if (c.golden) {
      EXPECT_TRUE(test::MatchesGolden(Screen(), c.golden));
    }
    StepToTheNextTone();  // its sounding part ends: the gap lights nothing
    EXPECT_EQ(lights_.Lit(), "");
    EXPECT_EQ(Screen(), unpressed);
    StepUntilSilent();
    EXPECT_EQ(Screen(), unpressed);
  }
}

TEST_F(KeyLightsTest, APlaybackLightsEachNoteInTurnAndRestsNothing) {
  Click("Recordbutton");
  for (const char* key : {"Command1", "CSharp", "Rest", "Command19", "Legato", "EFlat3", "Command8",
                          "Staccato", "Command8"}) {
    Click(key);
  }
  Click("Stopbutton");
  StepUntilSilent();
  seen_.clear();
  PlayBack();
  // The rest lights nothing between CSharp's gap and Command19; every note is followed
  // by its gap, whatever its length.
  EXPECT_EQ(seen_, (Strings{"", "Command1", "", "CSharp", "", "Command19", "", "EFlat3", "",
                            "Command8", "", "Command8", ""}));
}

// Each of the 32 keys, its note played as the interpreter reads it, lights that key alone.
TEST_F(KeyLightsTest, EveryKeysNoteLightsThatKey) {
  for (const windows::PianoKey& key : windows::kPianoKeys) {
    SCOPED_TRACE(std::string(key.note));
    music::PlayMusic(player_, "MB" + std::string(key.note));
    StepToTheNextTone();
    EXPECT_EQ(lights_.Lit(), key.control);
    StepUntilSilent();
    EXPECT_EQ(lights_.Lit(), "");
  }
}

// Music from a file may reach notes no key plays (other octaves, sharps above the top) and
// lengths no button gives: those light nothing, the others their key whatever the length.
TEST_F(KeyLightsTest, NotesBeyondTheKeysLightNothingAndOddLengthsTheirKey) {
  music::PlayMusic(player_, "MBT255L64O6C O0C > > > > > > > B O3C3 N49. O2L1C16.. P8 O4G# O1B");
  StepUntilSilent();
  Strings lit;
  for (const std::string& key : seen_) {
    if (!key.empty()) lit.push_back(key);
  }
  EXPECT_EQ(lit, (Strings{"Command8", "Command15", "Command1"}));
  EXPECT_EQ(lights_.Lit(), "");
}

TEST_F(KeyLightsTest, EscStopsAPlaybackAtOnceAndTheNextPlaysFromTheStart) {
  Click("Recordbutton");
  for (int i = 0; i < 30; ++i) {
    for (const char* key : {"Command1", "Command5", "Command8", "BFlat2"}) Click(key);
  }
  Click("Stopbutton");
  StepUntilSilent();
  const std::string composition = piano_.Composition();
  const std::uint64_t whole = PlayBack();
  ASSERT_GT(whole, 120u * 179);  // 120 quarter notes at tempo 200

  // Esc and a click on Record while the playback plays.
  on_step_ = [this](int step) {
    if (step != 20) return;
    terminal_.Arrive(ui::KeyEvent{ui::Key::Escape});
    const CellPosition record = ControlCell(m1_, "Recordbutton");
    terminal_.ArriveClick(record.row, record.column);
  };
  steps_ = 0;
  const std::uint64_t start = clock_.Ticks();
  Click("Playbutton");
  EXPECT_EQ(steps_, 20) << "the handler returned at the step that saw the Esc";
  EXPECT_LT(clock_.Ticks() - start, whole / 4);
  EXPECT_FALSE(player_.PlayerRunning());
  EXPECT_EQ(player_.QueueBytesInUse(), 0u);
  EXPECT_EQ(player_.SoundingDivisor(), 0);
  lights_.Update();  // as the loop does once the handler has returned
  EXPECT_EQ(lights_.Lit(), "");
  EXPECT_EQ(piano_.Composition(), composition);
  EXPECT_EQ(piano_.Recording(), 1) << "the click on Record was kept for after the playback";

  on_step_ = nullptr;
  Click("Stopbutton");
  TakeSent();
  seen_.clear();
  EXPECT_EQ(PlayBack(), whole) << "played whole, from its start";
  EXPECT_EQ(TakeSent(), (Strings{"t 200", composition}));
  ASSERT_GE(seen_.size(), 2u);
  EXPECT_EQ(seen_[1], "Command1");
  EXPECT_EQ(piano_.Composition(), composition);
}

// Space stops a playback as Esc does: no terminal or multiplexer holds it back.
TEST_F(KeyLightsTest, SpaceStopsAPlaybackAtOnce) {
  Click("Recordbutton");
  for (int i = 0; i < 30; ++i) {
    for (const char* key : {"Command1", "Command5", "Command8", "BFlat2"}) Click(key);
  }
  Click("Stopbutton");
  StepUntilSilent();
  const std::uint64_t whole = PlayBack();
  on_step_ = [this](int step) {
    if (step == 20) terminal_.Arrive(ui::KeyEvent{ui::Key::Space});
  };
  steps_ = 0;
  const std::uint64_t start = clock_.Ticks();
  Click("Playbutton");
  EXPECT_EQ(steps_, 20) << "the handler returned at the step that saw the Space";
  EXPECT_LT(clock_.Ticks() - start, whole / 4);
  EXPECT_FALSE(player_.PlayerRunning());
  EXPECT_EQ(player_.QueueBytesInUse(), 0u);
  on_step_ = nullptr;
  TakeSent();
  Step();  // the loop goes on: the Space was not kept to press Play-Rec. again
  EXPECT_EQ(TakeSent(), Strings{});
  EXPECT_FALSE(player_.PlayerRunning());
}

// Outside a playback Space stays the key that presses the focused key: while a key waits
// for the note before it, Esc cuts that note and Space does not.
TEST_F(KeyLightsTest, SpaceWhileAKeyWaitsForTheNoteBeforeItIsKeptAndEscIsAStop) {
  struct Case {
    std::optional<ui::Key> key;
    Strings sent;
  };
  // Space, kept, presses the key clicked last, which has the focus.
  const Case cases[] = {{std::nullopt, {"L4", "o2c", "L4", "o2g"}},
                        {ui::Key::Escape, {"L4", "o2c", "L4", "o2g"}},
                        {ui::Key::Space, {"L4", "o2c", "L4", "o2g", "L4", "o2g"}}};
  std::uint64_t whole = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key ? static_cast<int>(*c.key) : -1);
    TakeSent();
    steps_ = 0;
    on_step_ = [&](int step) {
      if (step == 1 && c.key) terminal_.Arrive(ui::KeyEvent{*c.key});
    };
    const std::uint64_t start = clock_.Ticks();
    Click("Command1");
    Click("Command5");
    EXPECT_GE(steps_, 1) << "Command5 waited for Command1's note";
    on_step_ = nullptr;
    StepUntilSilent();
    const std::uint64_t ticks = clock_.Ticks() - start;
    EXPECT_EQ(TakeSent(), c.sent);
    if (!c.key) whole = ticks;
    if (c.key == ui::Key::Escape) {
      EXPECT_LT(ticks, whole) << "Esc cut Command1's note";
    } else if (c.key == ui::Key::Space) {
      EXPECT_GT(ticks, whole) << "every note whole, one more after";
    }
  }
}

TEST_F(KeyLightsTest, EscWhileTheTempoCommandWaitsKeepsThePlaybackFromStarting) {
  Click("Recordbutton");
  Click("Command1");
  Click("Stopbutton");
  StepUntilSilent();
  Click("Command19");
  Step();  // sounding when Play-Rec. is clicked
  steps_ = 0;
  on_step_ = [this](int step) {
    if (step == 1) terminal_.Arrive(ui::KeyEvent{ui::Key::Escape});
  };
  TakeSent();
  Click("Playbutton");
  EXPECT_EQ(TakeSent(), Strings{"t 200"});
  EXPECT_FALSE(player_.PlayerRunning());
}

}  // namespace
}  // namespace tunelo::keyboard_test
