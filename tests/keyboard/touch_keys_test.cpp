// Touch mode and step mode's dropped repeats: the held key and its repeats with made-up
// times, then the piano itself on the headless window system, with typed keys marked as
// terminals mark them (or not), and what it asks of the sound.
#include "keyboard/touch_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/keyboard/piano_fixture.h"

namespace tunelo::keyboard_test {
namespace {

using keyboard::HeldKeys;
using keyboard::StepRepeats;
using Clock = HeldKeys::Clock;
using std::chrono::milliseconds;

Clock::time_point At(int ms) {
  return Clock::time_point(milliseconds(ms));
}

// One step of a held key's life: a key arriving (typed or clicked, marked a repeat or
// not), a release reported, or a look at the clock; and what it should give.
struct HeldStep {
  enum Kind {
    Typed,
    TypedRepeat,
    Clicked,
    Released,
    MouseUp,
    Look,
    Struck,
    StruckBefore,
    ReleasesReported,  // the terminal says so before any release came
  } kind;
  int ms;
  int key;
  // Arrive: a repeat; Release: the held key let go; Look: repeats ended; Struck: the held
  // key's last arrival told a new strike (StruckBefore: as `key` arrives)
  bool expected;
};

bool Apply(HeldKeys& held, const HeldStep& s) {
  switch (s.kind) {
    case HeldStep::Typed:
      return held.Arrive(s.key, true, false, At(s.ms));
    case HeldStep::TypedRepeat:
      return held.Arrive(s.key, true, true, At(s.ms));
    case HeldStep::Clicked:
      return held.Arrive(s.key, false, false, At(s.ms));
    case HeldStep::Released:
      return held.Release(s.key, true);
    case HeldStep::MouseUp:
      return held.Release(s.key, false);
    case HeldStep::Look:
      return held.RepeatsEnded(At(s.ms));
    case HeldStep::Struck:
      return held.StruckAgain(At(s.ms));
    case HeldStep::StruckBefore:
      return held.StruckAgain(At(s.ms), s.key);
    case HeldStep::ReleasesReported:
      held.ReleasesReported();
      return false;
  }
  return false;
}

TEST(HeldKeys, RepeatsHoldAKeyUntilTheyStop) {
  using S = HeldStep;
  struct Case {
    const char* name;
    std::vector<HeldStep> steps;
  };
  const std::vector<Case> cases = {
      {"a tap: held for the longest initial delay, then let go",
       {{S::Typed, 0, 1, false}, {S::Look, 699, 0, false}, {S::Look, 700, 0, true}}},
      {"repeats 33 ms apart after a 500 ms delay: let go 66 ms after the last",
       {{S::Typed, 0, 1, false},
        {S::Typed, 500, 1, true},
        {S::Look, 599, 0, false},  // one repeat: no rate known, the longest allowance
        {S::Typed, 533, 1, true},
        {S::Typed, 566, 1, true},
        {S::Look, 631, 0, false},
        {S::Look, 632, 0, true},
        {S::Look, 700, 0, false}}},
      {"a late repeat widens the allowance",
       {{S::Typed, 0, 1, false},
        {S::Typed, 300, 1, true},
        {S::Typed, 330, 1, true},
        {S::Typed, 390, 1, true},  // 60 ms late
        {S::Typed, 392, 1, true},  // and one close behind
        {S::Look, 491, 0, false},  // 2 x 60 ms is over the longest, 100 ms
        {S::Look, 492, 0, true}}},
      {"slow repeats: the longest allowance",
       {{S::Typed, 0, 1, false},
        {S::Typed, 500, 1, true},
        {S::Typed, 580, 1, true},
        {S::Typed, 660, 1, true},
        {S::Look, 759, 0, false},
        {S::Look, 760, 0, true}}},
      {"quick repeats: the shortest allowance",
       {{S::Typed, 0, 1, false},
        {S::Typed, 250, 1, true},
        {S::Typed, 260, 1, true},
        {S::Typed, 270, 1, true},
        {S::Look, 319, 0, false},
        {S::Look, 320, 0, true}}},
      {"another key is a new key, and the first is no longer held",
       {{S::Typed, 0, 1, false},
        {S::Typed, 100, 2, false},
        {S::Typed, 150, 1, false},
        {S::Released, 0, 2, false}}},
      {"released keys reported: only a marked repeat is one, only a release ends it",
       {{S::Typed, 0, 1, false},
        {S::TypedRepeat, 500, 1, true},
        {S::Look, 5000, 0, false},
        {S::Typed, 5001, 1, false},  // pressed again: its release was lost
        {S::Released, 0, 2, false},
        {S::Released, 0, 1, true},
        {S::Released, 0, 1, false}}},
      {"a release reported before any repeat",
       {{S::Typed, 0, 1, false},
        {S::Released, 0, 1, true},
        {S::Typed, 90, 1, false},
        {S::Look, 2000, 0, false}}},
      {"a clicked key: held until the mouse button goes up",
       {{S::Clicked, 0, 1, false},
        {S::Clicked, 10, 1, false},  // the mouse never repeats
        {S::Look, 5000, 0, false},
        {S::Released, 0, 1, false},  // a typed key's release is not the mouse's
        {S::MouseUp, 0, 1, true}}},
      {"struck again 200 ms later and no repeat follows: a new strike 100 ms on, held anew",
       {{S::Typed, 0, 1, false},
        {S::Typed, 200, 1, true},  // sounds on until told
        {S::Struck, 299, 0, false},
        {S::Look, 299, 0, false},  // not let go while untold
        {S::Struck, 300, 0, true},
        {S::Struck, 400, 0, false},  // told once
        {S::Look, 899, 0, false},    // held from the strike: its own initial delay
        {S::Look, 900, 0, true}}},
      {"the first repeat after the initial delay, repeats close behind: no strike",
       {{S::Typed, 0, 1, false},
        {S::Typed, 500, 1, true},
        {S::Typed, 533, 1, true},
        {S::Struck, 700, 0, false},
        {S::Typed, 566, 1, true},
        {S::Look, 631, 0, false},
        {S::Look, 632, 0, true}}},
      {"struck again, then another key at once: the strike counts before it",
       {{S::Typed, 0, 1, false},
        {S::Typed, 350, 1, true},
        {S::StruckBefore, 360, 1, false},  // the same key again tells nothing yet
        {S::StruckBefore, 380, 2, true},
        {S::Typed, 380, 2, false}}},
      {"a late repeat in a stream of repeats, repeats close behind: no strike",
       {{S::Typed, 0, 1, false},
        {S::Typed, 500, 1, true},
        {S::Typed, 533, 1, true},
        {S::Typed, 700, 1, true},  // 167 ms late: a strike or a late repeat
        {S::Typed, 733, 1, true},
        {S::Struck, 900, 0, false}}},
      {"where releases are reported, the key again unmarked is a new note at once",
       {{S::Typed, 0, 1, false},
        {S::Released, 0, 1, true},
        {S::Typed, 200, 1, false},
        {S::Struck, 400, 0, false}}},
      {"a terminal that says it reports releases: the first key held until its release",
       {{S::ReleasesReported, 0, 0, false},
        {S::Typed, 0, 1, false},
        {S::Look, 750, 0, false},
        {S::Look, 5000, 0, false},
        {S::Released, 0, 1, true}}},
      {"a typed key after a click of the same key is a new key",
       {{S::Clicked, 0, 1, false}, {S::Typed, 10, 1, false}, {S::MouseUp, 0, 1, false}}},
  };
  for (const Case& c : cases) {
    HeldKeys held;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(Apply(held, c.steps[i]), c.steps[i].expected) << c.name << ", step " << i;
    }
  }
}

TEST(StepRepeats, OnlyARepeatOfTheKeyStillSoundingIsDropped) {
  struct Step {
    int ms;
    int key;
    bool marked;
    bool held;  // its repeats came while the program was busy
    bool sounding;
    bool dropped;
  };
  const std::vector<Step> steps = {
      {0, 1, false, false, false, false},    // played
      {33, 1, false, false, true, true},     // a repeat while its note sounds
      {66, 1, false, false, true, true},     //
      {99, 1, false, false, false, false},   // the note has ended: the held key plays again
      {132, 1, false, false, true, true},    //
      {400, 1, false, false, true, false},   // struck again by hand: it follows
      {900, 1, false, true, false, true},    // held through that note, handled after it
      {920, 1, false, false, false, false},  // its next repeat once the note has ended
      {940, 2, false, true, true, false},    // another key, held while the first sounded
      {960, 1, false, false, true, false},   // the key before it, while the other one sounds
      {980, 1, true, false, true, true},     // a repeat the terminal marks
      {2000, 1, true, false, true, true},    //
      {2001, 2, true, false, true, false},   // a marked repeat of a key that does not sound
  };
  StepRepeats repeats;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    const bool dropped = repeats.Drop(s.key, s.marked, s.held, s.sounding, At(s.ms));
    EXPECT_EQ(dropped, s.dropped) << "step " << i;
    if (!dropped) repeats.Played(s.key);
  }
}

// The sound as the piano asks for it, logged among the music strings; the player's own
// cut and hold underneath.
class LoggedSound final : public keyboard::KeySound {
 public:
  LoggedSound(music::Player& player, std::vector<std::string>& log) : real_(player), log_(log) {}
  bool Sounding() const override { return real_.Sounding(); }
  void Cut() override {
    log_.emplace_back("cut");
    real_.Cut();
  }
  void HoldNext() override {
    log_.emplace_back("hold");
    real_.HoldNext();
  }

 private:
  keyboard::PlayerSound real_;
  std::vector<std::string>& log_;
};

class TouchTest : public PianoTest {
 protected:
  void SetUp() override {
    PianoTest::SetUp();
    piano_.SetSound(&sound_);
    piano_.SetClock([this] { return At(now_ms_); });
  }
  void Type(char c, ui::KeyAction action = ui::KeyAction::Press) {
    ui::KeyEvent key{ui::Key::Character, c};
    key.action = action;
    Key(key);
  }
  using Strings = std::vector<std::string>;
  LoggedSound sound_{player_, sent_};
  int now_ms_ = 0;
};

TEST_F(TouchTest, F5SwitchesTouchModeAndANewKeyCutsTheNoteThatSounds) {
  EXPECT_FALSE(piano_.TouchMode());
  Key(ui::KeyEvent{ui::Key::F5});
  EXPECT_TRUE(piano_.TouchMode());
  Click("Recordbutton");
  Type('z');
  EXPECT_EQ(TakeSent(), (Strings{"cut", "L4", "hold", "o2c"}));
  EXPECT_EQ(player_.SoundingDivisor(), 0) << "nothing has ticked yet";
  now_ms_ = 100;
  Type('x');
  EXPECT_EQ(TakeSent(), (Strings{"cut", "L4", "hold", "o2d"})) << "no wait for z's note";
  Click("Command3");  // a click too
  EXPECT_EQ(TakeSent(), (Strings{"cut", "L4", "hold", "o2e", "cut"})) << "the mouse let go";
  EXPECT_EQ(piano_.Composition(), "L4o2cL4o2dL4o2e") << "recorded as in step mode";
  Key(ui::KeyEvent{ui::Key::F5});
  EXPECT_FALSE(piano_.TouchMode());
}

TEST_F(TouchTest, AHeldKeySoundsUntilItsRepeatsStopOrItsReleaseComes) {
  Key(ui::KeyEvent{ui::Key::F5});
  Type('z');
  TakeSent();
  // Auto-repeats without marks: the note goes on.
  for (now_ms_ = 500; now_ms_ <= 1000; now_ms_ += 33) Type('z');
  EXPECT_TRUE(TakeSent().empty()) << "a repeat never restarts the note";
  EXPECT_TRUE(piano_.WatchHeldKey());
  now_ms_ += 66;
  EXPECT_FALSE(piano_.WatchHeldKey());
  EXPECT_EQ(TakeSent(), Strings{"cut"});
  // A terminal that marks repeats and reports releases.
  Type('m');
  Type('m', ui::KeyAction::Repeat);
  now_ms_ += 5000;
  EXPECT_TRUE(piano_.WatchHeldKey());
  Type('m', ui::KeyAction::Release);
  EXPECT_EQ(TakeSent(), (Strings{"cut", "L4", "hold", "o2b", "cut"}));
  EXPECT_EQ(TakeCalls().back(), "Command7_Release");
}

TEST_F(TouchTest, ARestOrAPlaybackCutsTheHeldNoteRatherThanWaitForIt) {
  Key(ui::KeyEvent{ui::Key::F5});
  Click("Recordbutton");
  Type('z');
  Click("Rest");
  EXPECT_EQ(TakeSent(), (Strings{"cut", "L4", "hold", "o2c", "cut", "P4"}));
  Type('x');
  Click("Playbutton");  // returns: the held note never holds the playback up
  EXPECT_EQ(TakeSent(), (Strings{"cut", "L4", "hold", "o2d", "cut", "t 200", "L4o2cP4L4o2d"}));
  EXPECT_LT(RunPlayerOut(), 1000u) << "only the playback's last note is left, no held one";
}

TEST_F(TouchTest, StepModeDropsTheRepeatsOfTheKeyThatSounds) {
  Type('z');
  EXPECT_EQ(TakeSent(), (Strings{"L4", "o2c"}));
  for (now_ms_ = 33; now_ms_ < 300; now_ms_ += 33) Type('z');
  Type('z', ui::KeyAction::Repeat);
  EXPECT_TRUE(TakeSent().empty());
  Click("Command1");  // the mouse never repeats: the click follows the note
  EXPECT_EQ(TakeSent(), (Strings{"L4", "o2c"}));
  RunPlayerOut();
  now_ms_ += 33;
  Type('z');  // its note has ended: a held key plays again
  EXPECT_EQ(TakeSent(), (Strings{"L4", "o2c"}));
}

// A MIDI keyboard's notes: keys pressed and let go at their own pitch (60 is o2c), the
// octave shift aside.
TEST_F(TouchTest, MidiNotesAreKeysWithRealReleases) {
  using Note = keyboard::NoteIn;
  struct Case {
    const char* what;
    bool touch;
    std::vector<Note> notes;
    Strings sent;
  };
  const Case cases[] = {
      {"step mode: each note at its length, releases change nothing",
       false,
       {{60, true}, {60, false}, {73, true}, {73, false}},
       {"L4", "o2c", "L4", "o3c#"}},
      {"octaves 0 and 6 at the ends", false, {{36, true}, {119, true}}, {"L4", "o0c", "L4", "o6b"}},
      {"outside octaves 0-6: left out", false, {{35, true}, {120, true}, {0, true}}, {}},
      {"touch: a note sounds until its release",
       true,
       {{60, true}, {60, false}},
       {"cut", "L4", "hold", "o2c", "cut"}},
      {"touch: the next note cuts it, and the first's release is no cut",
       true,
       {{60, true}, {64, true}, {60, false}, {64, false}},
       {"cut", "L4", "hold", "o2c", "cut", "L4", "hold", "o2e", "cut"}},
  };
  for (const Case& c : cases) {
    if (piano_.TouchMode() != c.touch) Key(ui::KeyEvent{ui::Key::F5});
    TakeSent();
    piano_.NotesIn(c.notes);
    EXPECT_EQ(TakeSent(), c.sent) << c.what;
    RunPlayerOut();
  }
}

TEST_F(TouchTest, MidiNotesAreRecordedAndANoteOutsideTheOctavesIsSaidOnce) {
  Key(ui::KeyEvent{ui::Key::PageUp});  // the shift moves the keys, not a MIDI note
  Click("Recordbutton");
  piano_.NotesIn(std::vector<keyboard::NoteIn>{{67, true}, {67, false}, {20, true}});
  RunPlayerOut();
  EXPECT_EQ(piano_.Composition(), "L4o2g");
  EXPECT_NE(RowText(Screen(), 24).find("MIDI note 20 ignored: not in O0-O6"), std::string::npos)
      << RowText(Screen(), 24);
  // The next change takes the status line's place, and the next such note is not said.
  piano_.NotesIn(std::vector<keyboard::NoteIn>{{60, true}, {127, true}});
  RunPlayerOut();
  EXPECT_EQ(piano_.Composition(), "L4o2gL4o2c");
  EXPECT_EQ(RowText(Screen(), 24).find("MIDI note"), std::string::npos) << "said once";
}

}  // namespace
}  // namespace tunelo::keyboard_test
