// The piano's handlers through real clicks: what each key, the rest and playback hand to
// the player in each note length, the recorder, the tempo buttons and their limits, the
// information windows, and a composition that has become full.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/common/file_test_support.h"
#include "tests/keyboard/piano_fixture.h"

namespace tunelo::keyboard_test {
namespace {

using Strings = std::vector<std::string>;

// Nothing may be clicked before these checks: they hold only for the state straight after loading.
// Length mode 2 is Normal, the one that plays quarter notes with L4.
TEST_F(PianoTest, StartsWithTheLoadHandlersValues) {
  EXPECT_EQ(TakeCalls(), Strings{"M1_Load"});
  EXPECT_EQ(piano_.LengthMode(), 2);
  EXPECT_EQ(piano_.Recording(), 0);
  EXPECT_EQ(piano_.Composition(), "");
  EXPECT_EQ(piano_.Tempo(), 200);
  EXPECT_TRUE(TakeSent().empty()) << "the load handler sends nothing to the player";
  EXPECT_EQ(Screen().At(0, 0), (ui::Cell{177, 1, 0})) << "the desktop";
  EXPECT_EQ(Screen().At(24, 0), (ui::Cell{' ', 0, 7})) << "the status line";
}

// Each key and the note it sounds, written out here rather than read from windows/keys.h,
// so that a wrong note in that table shows.
struct KeyNote {
  const char* control;
  // Octave and note without a length, because the piano sends the length as a string of its own
  // before it. A sharp is written "#" and a flat "-".
  const char* note;
};
// The 19 white keys come first, rising from C in octave 2 to G in octave 4, then the 13 black ones
// from C sharp in octave 2 to F sharp in octave 4.
constexpr KeyNote kKeyNotes[] = {
    {"Command1", "o2c"},  {"Command2", "o2d"},  {"Command3", "o2e"},  {"Command4", "o2f"},
    {"Command5", "o2g"},  {"Command6", "o2a"},  {"Command7", "o2b"},  {"Command8", "o3c"},
    {"Command9", "o3d"},  {"Command10", "o3e"}, {"Command11", "o3f"}, {"Command12", "o3g"},
    {"Command13", "o3a"}, {"Command14", "o3b"}, {"Command15", "o4c"}, {"Command16", "o4d"},
    {"Command17", "o4e"}, {"Command18", "o4f"}, {"Command19", "o4g"}, {"CSharp", "o2c#"},
    {"EFlat", "o2e-"},    {"FSharp", "o2f#"},   {"AFlat", "o2a-"},    {"BFlat", "o2b-"},
    {"CSharp2", "o3c#"},  {"EFlat2", "o3e-"},   {"FSharp2", "o3f#"},  {"AFlat2", "o3a-"},
    {"BFlat2", "o3b-"},   {"CSharp3", "o4c#"},  {"EFlat3", "o4e-"},   {"FSharp3", "o4f#"},
};

// Every key and the rest, in each note length: exactly these strings, in this order.
TEST_F(PianoTest, EachClickHandsItsStringsToThePlayer) {
  // A note takes two strings, this prefix and then the key's note, while a rest carries its length
  // within one string, such as P4.
  struct Mode {
    const char* button;
    const char* prefix;
    const char* rest;
  };
  for (const Mode& mode :
       {Mode{"Legato", "L2", "P2"}, Mode{"Normal", "L4", "P4"}, Mode{"Staccato", "L8", "P8"}}) {
    Click(mode.button);
    // Taking the strings also empties the list, so the comparison after each key sees that key's
    // strings and no earlier ones.
    EXPECT_TRUE(TakeSent().empty()) << mode.button << " sends nothing";
    for (const KeyNote& key : kKeyNotes) {
      Click(key.control);
      EXPECT_EQ(TakeSent(), (Strings{mode.prefix, std::string(key.note)}))
          << key.control << " after " << mode.button;
      const Strings calls = TakeCalls();
      // An assertion and not an expectation, because the next check indexes size() - 2, which
      // would wrap around to a huge number for a shorter list.
      ASSERT_GE(calls.size(), 2u);
      // Only the last two calls are looked at: after the first key of a mode, the list also holds
      // what the mode button's click logged.
      EXPECT_EQ(calls[calls.size() - 2], std::string(key.control) + "_Click");
      EXPECT_EQ(calls.back(), std::string(key.control) + "_Release");  // the mouse let go
    }
    Click("Rest");
    EXPECT_EQ(TakeSent(), Strings{mode.rest}) << "Rest after " << mode.button;
  }
  Click("Playbutton");
  // The composition is handed over even when it is empty, so the tempo is followed by an empty
  // string and not by nothing.
  EXPECT_EQ(TakeSent(), (Strings{"t 200", ""}));
  EXPECT_EQ(piano_.Composition(), "") << "nothing was recorded";
}

TEST_F(PianoTest, TempoCommandWritesTheNumberAsText) {
  struct Row {
    std::int16_t tempo;
    const char* command;
  };
  // The place before the digits belongs to the sign: a blank for zero and above, a minus below. 75
  // gives "t 75" and -25 gives "t-25", with no blank between.
  for (Row row : {Row{200, "t 200"}, Row{75, "t 75"}, Row{0, "t 0"}, Row{-25, "t-25"}}) {
    EXPECT_EQ(keyboard::TempoCommand(row.tempo), row.command) << row.tempo;
  }
}

TEST_F(PianoTest, KeysSoundAtThePlayersTempoUntilThePlaybackSetsIt) {
  // The player runs one tick more than its entries last: the tick at which the last one
  // ends finds the queue empty and stops it.
  Click("Rest");
  // A quarter at 120 lasts 300 ticks, and a rest uses them all in one piece. The 1 is the tick
  // that finds the queue empty.
  EXPECT_EQ(RunPlayerOut(), 300u + 1) << "before any key, a quarter rest at 120, no gap";
  Click("Ftempo");
  Click("Command1");
  // The same 300 ticks split seven to one into sound and gap give 262.5 and 37.5, each rounded
  // down, so the note lasts 299 ticks and not 300.
  EXPECT_EQ(RunPlayerOut(), 262u + 37u + 1) << "a quarter note at 120, whatever Tempo holds";
  // Undoes the Ftempo click above, from 225 back to 200, so that the playback sets the player to
  // 200.
  Click("Sltempo");
  Click("Playbutton");
  EXPECT_EQ(player_.Settings().MusicTempo, 200);
  Click("Command1");
  // At 200 a quarter takes 300 * 120 / 200 = 180 ticks; seven eighths and one eighth of it are
  // 157.5 and 22.5, rounded down to 157 and 22.
  EXPECT_EQ(RunPlayerOut(), 157u + 22u + 1) << "a quarter note at the tempo of the playback";
}

TEST_F(PianoTest, RecordsOnlyWhileRecordingIsOn) {
  Click("Recordbutton");
  EXPECT_EQ(piano_.Recording(), 1);
  EXPECT_EQ(piano_.Recording(), 1);
  Click("Command1");
  Click("EFlat2");
  Click("Staccato");
  Click("Rest");
  Click("Command8");
  // Every note is recorded with its own length, so the string stays right when the mode changes
  // between notes. The Staccato click adds nothing itself; it shows in P8 and in the L8 that
  // follows.
  EXPECT_EQ(piano_.Composition(), "L4o2cL4o3e-P8L8o3c");
  Click("Stopbutton");
  EXPECT_EQ(piano_.Recording(), 0);
  EXPECT_EQ(piano_.Recording(), 0);
  Click("Command2");
  Click("Rest");
  EXPECT_EQ(piano_.Composition(), "L4o2cL4o3e-P8L8o3c") << "nothing recorded while off";
  // The second click does not switch recording off again: the C sharp that follows is still
  // recorded. Nor does either click clear what was recorded before the stop.
  Click("Recordbutton");
  Click("Recordbutton");
  Click("Legato");
  Click("CSharp");
  EXPECT_EQ(piano_.Composition(), "L4o2cL4o3e-P8L8o3cL2o2c#") << "one composition";
  // Drops the strings of the keys clicked so far, so that the next check sees the playback alone.
  TakeSent();
  Click("Playbutton");
  EXPECT_EQ(TakeSent(), (Strings{"t 200", "L4o2cL4o3e-P8L8o3cL2o2c#"}));
  EXPECT_EQ(piano_.Composition(), "L4o2cL4o3e-P8L8o3cL2o2c#") << "the playback is not recorded";
  EXPECT_EQ(piano_.Recording(), 1);
}

// A way out while a note sounds (a signal, a closed terminal) finds it recorded already:
// each string reaches the player with the composition as it is then.
TEST(PianoRecording, AKeysNoteAndARestAreRecordedBeforeTheySound) {
  ui::HeadlessTerminal terminal;
  std::vector<std::string> heard;  // "music: the composition then"
  // The callback needs the program, but the program is built from the callback. The pointer breaks
  // the circle: it is set straight after construction and before the window starts, so nothing may
  // reach the callback earlier.
  keyboard::Program* program = nullptr;
  keyboard::Program piano(terminal, [&](std::string_view music) {
    heard.push_back(std::string(music) + ": " + program->State().Composition());
  });
  program = &piano;
  ASSERT_TRUE(piano.System().Start("M1"));
  const ui::WindowDescription m1 = windows::M1();
  for (const std::string_view control : {"Recordbutton", "Command1", "Rest"}) {
    const CellPosition cell = ControlCell(m1, control);
    using Action = ui::MouseEvent::Action;
    ASSERT_TRUE(piano.System().Deliver(ui::MouseEvent{Action::Press, 0, cell.row, cell.column}));
    ASSERT_TRUE(piano.System().Deliver(ui::MouseEvent{Action::Release, 0, cell.row, cell.column}));
  }
  // Already at "L4", the first of the note's two strings, the composition holds the whole note.
  // Were each string recorded after it was sent, the first entry would read "L4: " with nothing
  // behind it.
  EXPECT_EQ(heard, (std::vector<std::string>{"L4: L4o2c", "o2c: L4o2c", "P4: L4o2cP4"}));
}

TEST_F(PianoTest, ClearWhileRecordingStartsANewComposition) {
  Click("Recordbutton");
  // Gives the composition two notes, so that Clear has something to remove.
  ClickTimes("Command3", 2);
  Click("Clearbutton");
  EXPECT_EQ(piano_.Composition(), "");
  // Clear empties the composition without touching the recording state, which is why the next key
  // is recorded without another click on Recordbutton.
  EXPECT_EQ(piano_.Recording(), 1);
  EXPECT_NE(FindText(Screen(), " ON "), std::nullopt) << "the indicator still shows ON";
  Click("FSharp3");
  EXPECT_EQ(piano_.Composition(), "L4o4f#");
}

TEST_F(PianoTest, TheIndicatorShowsItsTwoLooks) {
  Click("Recordbutton");
  const CellPosition cell = ControlCell(m1_, "Label2");
  // The label is 13 columns wide and the cell lies in its middle, with six columns on either side;
  // six to the left is therefore its first column.
  const int row = cell.row, left = cell.column - 6;
  const auto text_at = static_cast<std::size_t>(left);
  // ON leaves 11 blanks, which cannot be halved: five go before it and six after. OFF leaves ten,
  // five on each side.
  EXPECT_EQ(RowText(Screen(), row).substr(text_at, 13), "     ON      ");
  EXPECT_EQ(Screen().At(row, left), (ui::Cell{' ', 15, 4}));
  Click("Stopbutton");
  EXPECT_EQ(RowText(Screen(), row).substr(text_at, 13), "     OFF     ");
  // Five columns in is the O of OFF, past the leading blanks.
  EXPECT_EQ(Screen().At(row, left + 5), (ui::Cell{'O', 0, 3}));
}

TEST_F(PianoTest, TempoWalksToBothLimits) {
  AnswerNextMessageBox();
  std::vector<int> tempos;
  // The value is read after every click, so the list shows each step of 25 and that the last click
  // leaves 75 unchanged instead of going below it.
  for (int i = 0; i < 6; ++i) {
    Click("Sltempo");
    tempos.push_back(piano_.Tempo());
  }
  EXPECT_EQ(tempos, (std::vector{175, 150, 125, 100, 75, 75}));
  ASSERT_EQ(message_screens_.size(), 1u) << "the sixth click shows the box";
  EXPECT_TRUE(FindText(message_screens_[0], std::string(keyboard::kTooSlow)));
  tempos.clear();
  // From 75, seven steps of 25 make 250; the eighth click is refused and shows its box.
  for (int i = 0; i < 8; ++i) {
    Click("Ftempo");
    tempos.push_back(piano_.Tempo());
  }
  EXPECT_EQ(tempos, (std::vector{100, 125, 150, 175, 200, 225, 250, 250}));
  ASSERT_EQ(message_screens_.size(), 2u);
  EXPECT_TRUE(FindText(message_screens_[1], std::string(keyboard::kTooFast)));
  Click("Ftempo");
  EXPECT_EQ(piano_.Tempo(), 250);
  // The box comes at every click past the limit, not just at the first.
  EXPECT_EQ(message_screens_.size(), 3u);
  EXPECT_TRUE(TakeSent().empty()) << "the tempo buttons send nothing";
}

// A tempo kept from a file, on the buttons' steps or off them, or outside their limits: the
// buttons step by 25 from it and never past 75 or 250; at or beyond a limit its box.
struct KeptTempoCase {
  std::int16_t kept;
  const char* button;
  std::vector<int> tempos;  // after each click
  std::size_t boxes;
};

class KeptTempoTest : public PianoTest, public ::testing::WithParamInterface<KeptTempoCase> {
 protected:
  void SetUp() override {
    piano_.RestoreTempo(GetParam().kept);
    PianoTest::SetUp();
  }
};

TEST_P(KeptTempoTest, TheButtonsStepFromItWithinTheLimits) {
  const KeptTempoCase& c = GetParam();
  EXPECT_EQ(piano_.Tempo(), c.kept) << "set by the load handler";
  AnswerNextMessageBox();
  std::vector<int> tempos;
  for (std::size_t i = 0; i < c.tempos.size(); ++i) {
    Click(c.button);
    tempos.push_back(piano_.Tempo());
  }
  EXPECT_EQ(tempos, c.tempos);
  EXPECT_EQ(message_screens_.size(), c.boxes);
}

INSTANTIATE_TEST_SUITE_P(
    Kept, KeptTempoTest,
    ::testing::Values(
        KeptTempoCase{150, "Ftempo", {175, 200}, 0},
        KeptTempoCase{120, "Ftempo", {145, 170, 195, 220, 245, 250, 250}, 1},
        KeptTempoCase{120, "Sltempo", {95, 75, 75}, 1}, KeptTempoCase{240, "Ftempo", {250, 250}, 1},
        KeptTempoCase{255, "Ftempo", {255}, 1}, KeptTempoCase{255, "Sltempo", {230, 205}, 0},
        KeptTempoCase{32, "Sltempo", {32}, 1}, KeptTempoCase{32, "Ftempo", {57, 82, 107}, 0}));

// A composition kept from a file, any music with its own commands: Play-Rec. plays it after
// the kept tempo, keys append to it, and every change, a tempo change too, goes to the file
// as the tempo command and the composition.
class KeptCompositionTest : public PianoTest {
 protected:
  void SetUp() override {
    piano_.RestoreComposition("O3L8CDEMBFG");
    piano_.RestoreTempo(150);
    PianoTest::SetUp();
  }
  testing::TempFolder folder_;
};

TEST_F(KeptCompositionTest, PlaysAfterItsTempoTakesKeysAndSavesTheTempoFirst) {
  const std::string path = folder_ / "song";
  KeepIn(path);
  Click("Playbutton");
  RunPlayerOut();
  EXPECT_EQ(TakeSent(), (Strings{"t 150", "O3L8CDEMBFG"}));
  Click("Recordbutton");
  Click("Command1");
  saved_->File().Flush();
  EXPECT_EQ(piano_.Composition(), "O3L8CDEMBFGL4o2c") << "the recorded string alone";
  EXPECT_EQ(testing::ReadText(path), "T150O3L8CDEMBFGL4o2c\n");
  Click("Ftempo");
  saved_->File().Flush();
  EXPECT_EQ(testing::ReadText(path), "T175O3L8CDEMBFGL4o2c\n") << "a tempo change is saved";
  Click("Clearbutton");
  saved_->File().Flush();
  EXPECT_EQ(testing::ReadText(path), "T175\n");
}

TEST_F(PianoTest, AccessKeysPressTheirButtons) {
  // The third field is Alt, so each call stands for Alt held with the letter.
  auto alt = [](char letter) { return ui::KeyEvent{ui::Key::Character, letter, true}; };
  Key(alt('t'));
  EXPECT_EQ(piano_.LengthMode(), 3);
  Key(alt('l'));
  EXPECT_EQ(piano_.LengthMode(), 1);
  Key(alt('r'));
  EXPECT_EQ(piano_.Recording(), 1);
  // E belongs to Exitbutton and Rest: it only moves the focus, from one to the other.
  Key(alt('e'));
  // The first Alt+E lands on Exitbutton and the second on Rest. With only one of them, the Enter
  // below would end the program.
  Key(alt('e'));
  Key(ui::KeyEvent{ui::Key::Enter});
  // P2 and not P4, because Alt+L chose Legato above. Recording was switched on before, so the rest
  // is kept for the playback further down.
  EXPECT_EQ(piano_.Composition(), "P2");
  Key(alt('s'));
  EXPECT_EQ(piano_.Recording(), 0);
  TakeSent();
  Key(alt('p'));
  EXPECT_EQ(TakeSent(), (Strings{"t 200", "P2"}));
  Key(alt('c'));
  EXPECT_EQ(piano_.Composition(), "");
}

TEST_F(PianoTest, LabelsAndTheFrameDoNothing) {
  // Removes the load handler's call, since the check below wants an empty log.
  TakeCalls();
  for (const char* control : {"Label1", "Label2", "Frame1"}) Click(control);
  // The frame's top border row, away from the tempo buttons inside it.
  const CellPosition frame = ControlCell(m1_, "Frame1");
  ClickAt(frame.row - 1, frame.column);
  // An empty log says more than unchanged state: no handler ran at all for these clicks.
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_TRUE(TakeSent().empty());
}

TEST_F(PianoTest, ABlackKeyNeverPlaysTheWhiteKeysBelowIt) {
  const CellPosition key = ControlCell(m1_, "CSharp");
  ClickAt(key.row + 1, key.column);  // its bottom row, just above the white keys
  // Exactly one pair of strings: a click that also reached a white key would add a second.
  EXPECT_EQ(TakeSent(), (Strings{"L4", "o2c#"}));
}

}  // namespace
}  // namespace tunelo::keyboard_test

namespace tunelo::keyboard_test {
namespace {

TEST_F(PianoTest, PageUpAndPageDownShiftTypedAndClickedKeysWithinOctavesZeroToSix) {
  Click("Recordbutton");
  struct Step {
    // Pressed before the key. The shift carries over from step to step, so the steps depend on
    // their order.
    std::vector<ui::Key> shifts;
    char typed;           // or 0: click
    const char* control;  // clicked
    const char* note;
    // The shift after this step's presses, counted from the start and not from the step before.
    int shift;
  };
  // The unshifted keys lie in octaves 2 to 4, so shifts from -2 to 2 keep them within 0 to 6. From
  // 2, a further PageUp changes nothing; four PageDowns then lead to -2, where z sounds o0c, and
  // one more is ignored.
  const Step steps[] = {
      {{ui::Key::PageUp}, 'z', nullptr, "o3c", 1},
      {{ui::Key::PageUp}, 0, "Command19", "o6g", 2},
      {{ui::Key::PageUp}, 'i', nullptr, "o6c", 2},  // no higher
      {{ui::Key::PageDown, ui::Key::PageDown, ui::Key::PageDown, ui::Key::PageDown},
       'z',
       nullptr,
       "o0c",
       -2},
      {{ui::Key::PageDown}, 0, "CSharp", "o0c#", -2},  // no lower
      {{ui::Key::PageUp, ui::Key::PageUp}, 'z', nullptr, "o2c", 0},
  };
  std::string composition;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.note);
    for (ui::Key key : step.shifts) Key(ui::KeyEvent{key});
    EXPECT_EQ(piano_.OctaveShift(), step.shift);
    if (step.typed != 0) {
      Key(ui::KeyEvent{ui::Key::Character, step.typed});
    } else {
      Click(step.control);
    }
    EXPECT_EQ(TakeSent(), (Strings{"L4", step.note}));
    composition += std::string("L4") + step.note;
  }
  // The recorder keeps the shifted notes, as they were heard, so a later change of octave does not
  // alter them.
  EXPECT_EQ(piano_.Composition(), composition);
}

TEST_F(PianoTest, EveryBindingHasItsHandlerAndEveryHandlerABinding) {
  std::set<std::string> bound, handlers;
  for (const ui::WindowDescription& window : windows::AllWindows()) {
    for (const ui::EventBinding& binding : window.bindings) bound.insert(binding.handler);
    for (const ui::KeyCommand& command : window.key_commands) bound.insert(command.handler);
  }
  // The loop runs it for the MIDI keyboard's notes (Program::PlayNotesFrom), no binding.
  bound.insert(std::string(keyboard::kNotesInHandler));
  for (const auto& [name, handler] : keyboard::Handlers(piano_)) handlers.insert(name);
  EXPECT_EQ(bound, handlers);
}

// The program as tunelo wires it: the whole loop on a scripted terminal.
TEST(PianoProgram, RunsUntilExitbutton) {
  music::Player player;
  ui::HeadlessTerminal terminal;
  std::vector<std::string> sent;
  // Logs each string and passes it on to a real player, so the run plays its music while the test
  // can still compare it.
  keyboard::Program program(terminal, [&](std::string_view music) {
    sent.emplace_back(music);
    music::PlayMusic(player, music);
  });
  const ui::WindowDescription m1 = windows::M1();
  // Exitbutton has to be last, since its click ends the loop. All the clicks are queued before the
  // program starts and are read by it as it runs.
  for (const char* control : {"Recordbutton", "CSharp", "Playbutton", "Exitbutton"}) {
    const CellPosition cell = ControlCell(m1, control);
    terminal.PushClick(cell.row, cell.column);
  }
  EXPECT_EQ(program.System().RunStartWindow("M1"), 0);
  // The key sends its length and its note separately, while the playback sends the whole recording
  // as one string after the tempo.
  EXPECT_EQ(sent, (std::vector<std::string>{"L4", "o2c#", "t 200", "L4o2c#"}));
  EXPECT_EQ(program.State().Composition(), "L4o2c#");
  EXPECT_GE(terminal.Restores(), 1);
}

}  // namespace
}  // namespace tunelo::keyboard_test

namespace tunelo::keyboard_test {
namespace {

// The keys of their own: - is Rest Note at the chosen length (recorded while recording),
// F7 and F8 are << S and F >>.
TEST_F(PianoTest, MinusRestsAndF7AndF8PressTheTempoButtons) {
  Click("Recordbutton");
  Key(ui::KeyEvent{ui::Key::Character, 'z'});
  Key(ui::KeyEvent{ui::Key::Character, '-'});
  Click("Staccato");
  Key(ui::KeyEvent{ui::Key::Character, '-'});
  Key(ui::KeyEvent{ui::Key::Character, 'x'});
  EXPECT_EQ(TakeSent(), (Strings{"L4", "o2c", "P4", "P8", "L8", "o2d"}));
  EXPECT_EQ(piano_.Composition(), "L4o2cP4P8L8o2d");
  const std::int16_t tempo = piano_.Tempo();
  Key(ui::KeyEvent{ui::Key::F8});
  EXPECT_GT(piano_.Tempo(), tempo) << "F8 is F >>";
  Key(ui::KeyEvent{ui::Key::F7});
  Key(ui::KeyEvent{ui::Key::F7});
  EXPECT_LT(piano_.Tempo(), tempo) << "F7 is << S";
}

// A paste, keys far faster than hands as the terminal dates them, is dropped whole and the
// status line says how many keys went; a key typed after it plays.
TEST_F(PianoTest, APasteIsDroppedAndTheStatusLineSaysSo) {
  Click("Recordbutton");
  TakeSent();
  const auto t0 = std::chrono::steady_clock::now();
  const std::string paste = "zxcvb";
  for (std::size_t i = 0; i < paste.size(); ++i) {
    terminal_.ArriveAt(ui::KeyEvent{ui::Key::Character, paste[i]},
                       t0 + std::chrono::milliseconds(i));
  }
  terminal_.ArriveAt(ui::KeyEvent{ui::Key::Character, 'n'}, t0 + std::chrono::milliseconds(300));
  system_.Deliver(ui::ResizeEvent{});
  piano_.TellDroppedKeys();
  EXPECT_EQ(TakeSent(), (Strings{"L4", "o2a"})) << "only the key typed after the paste";
  EXPECT_NE(RowText(Screen(), 24).find("5 keys dropped"), std::string::npos)
      << RowText(Screen(), 24);
  piano_.TellDroppedKeys();  // told once; the next change clears it
  Key(ui::KeyEvent{ui::Key::Character, 'z'});
  EXPECT_EQ(RowText(Screen(), 24).find("dropped"), std::string::npos) << RowText(Screen(), 24);
}

}  // namespace
}  // namespace tunelo::keyboard_test
