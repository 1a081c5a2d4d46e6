// The status line's text for the piano's states: every field where it belongs, always the
// screen's width, long names cut at the front and the last action before the hints.

#include "keyboard/status_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "keyboard/piano.h"
#include "ui/terminal.h"

namespace tunelo::keyboard {
namespace {

// The text with "|" for the line between fields.
std::string Bars(std::string text) {
  // One byte for one byte, so the widths counted before the exchange still hold.
  std::ranges::replace(text, '|', '\xb3');
  return text;
}

// The left part, blanks, and the right part (the hints) with a blank after it.
std::string Line(const std::string& left, const std::string& right = "F1 Keys|Esc Stop") {
  // The blanks fill the line to 80 columns: the start state's left part takes 40 and the hints 16,
  // so 80 - 40 - 16 - 1 gives 23. LEFT and RIGHT may take 79 together at most, as the unsigned
  // count would wrap below zero.
  return Bars(left + std::string(80 - left.size() - right.size() - 1, ' ') + right + " ");
}

// The base that every case changes. Fields not set here keep their defaults, which show as "Oct
// 0", "Step", "Rec OFF" and no file.
StatusState Start() {
  StatusState s;
  s.length = LengthMode::Normal;
  s.play_tempo = 200;
  // Differs from the playing tempo on purpose, so that both are shown; when they are alike the
  // line has one "T200".
  s.keys_tempo = 120;
  return s;
}

TEST(StatusText, ShowsEachStateInItsPlace) {
  struct Case {
    const char* what;
    StatusState state;
    std::string text;
  };
  // Applies one change to a fresh start state, so nothing set for one case reaches the next.
  auto with = [](auto change) {
    StatusState s = Start();
    change(s);
    return s;
  };
  // Expected lines are written out in full, so a field that moves or changes its width fails here.
  // With both tempos and the hints shown, 15 columns are left for a saved file's name:
  // ".../tune.txt" takes 12, while ".../pieces/tune.txt" would take 19.
  const Case cases[] = {
      {"at start", Start(), Line(" Normal|T200 keys 120|Oct 0|Step|Rec OFF")},
      {"Legato", with([](StatusState& s) { s.length = LengthMode::Legato; }),
       Line(" Legato|T200 keys 120|Oct 0|Step|Rec OFF")},
      {"Staccato, the tempos alike", with([](StatusState& s) {
         s.length = LengthMode::Staccato;
         s.keys_tempo = 200;
       }),
       Line(" Staccato|T200|Oct 0|Step|Rec OFF")},
      {"shifted up, touch, recording", with([](StatusState& s) {
         // A shift up is shown with its plus sign, while no shift is a bare 0.
         s.octave_shift = 2;
         s.touch_mode = true;
         s.recording = true;
       }),
       Line(" Normal|T200 keys 120|Oct +2|Touch|Rec ON")},
      {"shifted down", with([](StatusState& s) { s.octave_shift = -1; }),
       Line(" Normal|T200 keys 120|Oct -1|Step|Rec OFF")},
      {"FILE saved", with([](StatusState& s) { s.file = "tune.txt"; }),
       Line(" Normal|T200 keys 120|Oct 0|Step|Rec OFF|tune.txt saved")},
      {"FILE unsaved", with([](StatusState& s) {
         s.file = "tune.txt";
         s.file_state = FileState::Unsaved;
       }),
       Line(" Normal|T200 keys 120|Oct 0|Step|Rec OFF|tune.txt unsaved")},
      {"FILE read-only", with([](StatusState& s) {
         s.file = "/etc/tune";
         s.file_state = FileState::ReadOnly;
       }),
       Line(" Normal|T200 keys 120|Oct 0|Step|Rec OFF|/etc/tune read-only")},
      {"FILE not saved", with([](StatusState& s) {
         s.file = "t";
         s.file_state = FileState::NotSaved;
       }),
       Line(" Normal|T200 keys 120|Oct 0|Step|Rec OFF|t not saved")},
      {"a long FILE cut at a folder",
       with([](StatusState& s) { s.file = "/home/someone/music/pieces/tune.txt"; }),
       Line(" Normal|T200 keys 120|Oct 0|Step|Rec OFF|.../tune.txt saved")},
      {"a long name cut inside",
       with([](StatusState& s) { s.file = "a-very-long-name-for-a-tune.txt"; }),
       Line(" Normal|T200 keys 120|Oct 0|Step|Rec OFF|...r-a-tune.txt saved")},
      {"the last action beside the hints", with([](StatusState& s) {
         // Equal tempos drop " keys 120" and free nine columns, which leaves room for the action
         // and the hints together.
         s.keys_tempo = 200;
         s.last_action = "Undone: note o2c";
       }),
       Line(" Normal|T200|Oct 0|Step|Rec OFF|Undone: note o2c")},
      {"the last action in the hints' place beside FILE", with([](StatusState& s) {
         // File, action and hints would need 82 columns, so the hints give way.
         s.keys_tempo = 200;
         s.file = "tune.txt";
         s.last_action = "Redone: Clear-Rec.";
       }),
       Line(" Normal|T200|Oct 0|Step|Rec OFF|tune.txt saved", "Redone: Clear-Rec.")},
      {"a long action cut, FILE's state alone", with([](StatusState& s) {
         s.keys_tempo = 200;
         s.file = "tune.txt";
         // 48 characters, too long even with the file's name gone: " Normal" to "saved" takes 37
         // columns, so 41 are left for the action, 38 of its own and "...", with one blank between
         // and one at the end.
         s.last_action = "Undone: " + std::string(40, 'x');
       }),
       Line(" Normal|T200|Oct 0|Step|Rec OFF|saved", "Undone: " + std::string(30, 'x') + "...")},
      {"the sound lost, in the last action's place", with([](StatusState& s) {
         s.keys_tempo = 200;
         s.file = "tune.txt";
         // Set but not expected in the line: the lost sound takes its place.
         s.last_action = "Undone: note o2c";
         s.sound_lost = true;
       }),
       Line(" Normal|T200|Oct 0|Step|Rec OFF|tune.txt saved", "Sound lost: playing silently")},
      {"the sound lost beside the hints", with([](StatusState& s) {
         s.keys_tempo = 200;
         s.sound_lost = true;
       }),
       Line(" Normal|T200|Oct 0|Step|Rec OFF|Sound lost: playing silently")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StatusText(c.state), c.text) << c.what;
  }
}

// The five fields before the file take 44 columns here. The file's name is given up before the
// action is shortened, and the state is kept.
TEST(StatusText, InTheWidestStateTheActionStaysWholeAndTheFileShowsItsState) {
  StatusState s = Start();
  s.length = LengthMode::Staccato;
  s.octave_shift = -2;
  s.touch_mode = true;
  s.file = "/home/someone/music/pieces/a-long-name.txt";
  s.file_state = FileState::ReadOnly;
  s.last_action = "Redone: Clear-Rec.";
  EXPECT_EQ(StatusText(s),
            Line(" Staccato|T200 keys 120|Oct -2|Touch|Rec OFF|read-only", "Redone: Clear-Rec."));
  // The hints are only two columns shorter than the action, so there is still too little room for
  // a piece of the name.
  s.last_action.clear();
  EXPECT_EQ(StatusText(s), Line(" Staccato|T200 keys 120|Oct -2|Touch|Rec OFF|read-only"));
  // No shift saves one column and equal tempos nine, so the name comes back, cut at the front to
  // 17 columns.
  s.octave_shift = 0;
  s.keys_tempo = 200;
  EXPECT_EQ(StatusText(s), Line(" Staccato|T200|Oct 0|Touch|Rec OFF|...-long-name.txt read-only"));
}

TEST(StatusText, IsAlwaysTheScreensWidth) {
  // The widest of every field, names and actions of any length.
  for (const std::size_t name : {0u, 1u, 8u, 30u, 200u}) {
    for (const std::size_t action : {0u, 5u, 18u, 40u, 100u}) {
      for (const FileState state : {FileState::Saved, FileState::NotSaved}) {
        StatusState s = Start();
        s.length = LengthMode::Staccato;
        s.octave_shift = -2;
        s.touch_mode = true;
        if (name) s.file = std::string(name, 'n');
        s.file_state = state;
        s.last_action = std::string(action, 'a');
        const std::string text = StatusText(s);
        EXPECT_EQ(text.size(), std::size_t{ui::kScreenColumns}) << name << " " << action;
        // The first five fields are never cut, whatever the name and the action ask for.
        EXPECT_EQ(text.substr(0, 44), Bars(" Staccato|T200 keys 120|Oct -2|Touch|Rec OFF"));
        if (name) {
          // The name is all "n" and the action all "a", so neither can supply the words looked
          // for.
          EXPECT_NE(text.find(state == FileState::Saved ? "saved" : "not saved"), std::string::npos)
              << text;
        }
        if (action) {
          // The shortest action has five letters, so four in a row must survive any cut, and no
          // other field has them.
          EXPECT_NE(text.find("aaaa"), std::string::npos) << text;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tunelo::keyboard
