// While something goes on without input: controls drawn pressed for the program, the
// modal run of a handler that waits (Esc cancels it) and of a message box, and the loop's
// hooks for when it first waits and whenever it is idle.

#include <gtest/gtest.h>

#include <optional>

#include "tests/ui/desk.h"
#include "ui/input_queue.h"

namespace tunelo::test {
namespace {

using ui::Key;
using Log = std::vector<std::string>;

// Screen cells of the desk's controls (inside at row 3, column 1).
struct Place {
  const char* control;
  int top, left, height, width;  // on the screen
};
constexpr Place kK1{"K1", 17, 1, 5,
                    4};  // a command button, black on white; K2 draws its right edge
constexpr Place kKey{"Key", 14, 4, 3, 3};     // a label, white on black
constexpr Place kLate{"Late", 14, 61, 1, 8};  // a button without border, on yellow

bool Inside(const Place& p, int row, int column) {
  return row >= p.top && row < p.top + p.height && column >= p.left && column < p.left + p.width;
}

TEST(SetPressed, OnlyTheControlsBackgroundChangesAndComesBack) {
  for (const Place& place : {kK1, kKey, kLate}) {
    SCOPED_TRACE(place.control);
    Desk desk;
    ASSERT_TRUE(desk.Start());
    const ui::CellScreen before = desk.Screen();
    const int frames = desk.terminal.Presents();
    desk.system.SetPressed("Main", place.control, true);
    EXPECT_EQ(desk.terminal.Presents(), frames + 1) << "redrawn at once";
    const ui::CellScreen& pressed = desk.Screen();
    for (int row = 0; row < ui::kScreenRows; ++row) {
      for (int column = 0; column < ui::kScreenColumns; ++column) {
        const ui::Cell& was = before.At(row, column);
        const ui::Cell& now = pressed.At(row, column);
        if (!Inside(place, row, column)) {
          ASSERT_EQ(now, was) << "outside the control at " << row << "," << column;
          continue;
        }
        ASSERT_EQ(now.glyph, was.glyph) << row << "," << column;
        ASSERT_EQ(now.fore, was.fore) << row << "," << column;
        ASSERT_EQ(now.back, ui::Number(ui::Colour::Grey)) << row << "," << column;
      }
    }
    desk.system.SetPressed("Main", place.control, true);  // again: nothing to draw
    EXPECT_EQ(desk.terminal.Presents(), frames + 1);
    desk.system.SetPressed("Main", place.control, false);
    EXPECT_EQ(desk.Screen(), before);
  }
}

TEST(SetPressed, KeepsToItsWindowAndNames) {
  Desk desk;
  ASSERT_TRUE(desk.Start());
  EXPECT_THROW(desk.system.SetPressed("Main", "Nothing", true), RunTimeError);
  EXPECT_THROW(desk.system.SetPressed("Info", "Alpha", true), RunTimeError);  // not loaded
  // A pressed look and the mouse do not disturb each other: the click still arrives.
  desk.system.SetPressed("Main", "Alpha", true);
  desk.Take();
  EXPECT_TRUE(desk.Click(5, 8));
  EXPECT_EQ(desk.Take(), Log{"click_Alpha"});
  EXPECT_EQ(desk.Screen().At(5, 4).back, ui::Number(ui::Colour::Grey));
}

// A handler that waits in steps of WaitStep, as a playback does: the label Key, which
// clicks on press, so that what arrives meanwhile comes while it runs.
struct Waiting {
  Desk desk;
  std::vector<bool> answers;  // WaitStep's, in the handler
  int looks = 3;
  std::optional<ui::KeyEvent> also_stop;  // named by the handler with CancelWaitOn
  Waiting() {
    desk.actions["click_Key"] = [this] {
      if (also_stop) desk.system.CancelWaitOn(*also_stop);
      for (int i = 0; i < looks; ++i) answers.push_back(desk.system.WaitStep());
    };
    EXPECT_TRUE(desk.Start());
    desk.Take();
  }
};

TEST(StopAsked, EscStopsTheHandlerAndOtherInputWaitsForAfterIt) {
  Waiting w;
  // While the handler runs: a key, a click on Beta, Esc, a click on Echo.
  w.desk.terminal.Arrive(ui::KeyEvent{Key::Tab});
  w.desk.terminal.ArriveClick(5, 22);
  w.desk.terminal.Arrive(ui::KeyEvent{Key::Escape});
  w.desk.terminal.ArriveClick(5, 36);
  EXPECT_TRUE(w.desk.Press(15, 5));
  EXPECT_EQ(w.answers, (std::vector<bool>{true, true, true})) << "asked once, asked until the end";
  EXPECT_EQ(w.desk.Take(), (Log{"click_Key", "click_Beta", "click_Echo"}));
  // The next handler starts afresh, and an Esc with Alt is no stop.
  w.answers.clear();
  w.desk.terminal.Arrive(ui::KeyEvent{Key::Escape, 0, true});
  EXPECT_TRUE(w.desk.Press(15, 5));
  EXPECT_EQ(w.answers, (std::vector<bool>{false, false, false}));
  // Nor is the release of an Esc pressed before, where the terminal reports releases.
  w.answers.clear();
  ui::KeyEvent released{Key::Escape};
  released.action = ui::KeyAction::Release;
  w.desk.terminal.Arrive(released);
  EXPECT_TRUE(w.desk.Press(15, 5));
  EXPECT_EQ(w.answers, (std::vector<bool>{false, false, false}));
}

TEST(StopAsked, TheKeyTheHandlerNamesStopsItAsEscDoesAndOnlyWhileItRuns) {
  Waiting w;
  w.also_stop = ui::KeyEvent{Key::Space};
  // Space with Ctrl is another key: kept, as the click on Beta is; after the handler it
  // presses Alpha, which has the focus.
  w.desk.terminal.Arrive(ui::KeyEvent{Key::Space, 0, false, true});
  w.desk.terminal.ArriveClick(5, 22);
  w.desk.terminal.Arrive(ui::KeyEvent{Key::Space});
  EXPECT_TRUE(w.desk.Press(15, 5));
  EXPECT_EQ(w.answers, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(w.desk.Take(), (Log{"click_Key", "click_Alpha", "click_Beta"}))
      << "the stopping Space is not kept";
  // A handler that names no key: Space is no stop, and after the handler it presses the
  // button with the focus (Beta, clicked last), as ever.
  w.answers.clear();
  w.also_stop.reset();
  w.desk.terminal.Arrive(ui::KeyEvent{Key::Space});
  EXPECT_TRUE(w.desk.Press(15, 5));
  EXPECT_EQ(w.answers, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(w.desk.Take(), (Log{"click_Key", "click_Beta"}));
  // Outside a handler, naming a key does nothing.
  w.desk.system.CancelWaitOn(ui::KeyEvent{Key::Space});
  w.desk.terminal.Arrive(ui::KeyEvent{Key::Space});
  EXPECT_FALSE(w.desk.system.WaitStep());
}

TEST(StopAsked, MouseInputWhileWaitingKeepsToTheQueuesBound) {
  Waiting w;
  w.looks = 1;
  for (int i = 0; i < 10; ++i) w.desk.terminal.ArriveClick(5, 22);  // 20 mouse entries
  EXPECT_TRUE(w.desk.Press(15, 5));
  EXPECT_EQ(w.answers, std::vector<bool>{false});
  const Log log = w.desk.Take();
  EXPECT_EQ(std::count(log.begin(), log.end(), "click_Beta"),
            static_cast<long>(ui::InputQueue::kMouseEntries / 2));
}

TEST(StopAsked, OutsideAHandlerReadsNothing) {
  Desk desk;
  ASSERT_TRUE(desk.Start());
  desk.terminal.Arrive(ui::KeyEvent{Key::Escape});
  EXPECT_FALSE(desk.system.WaitStep());
  EXPECT_TRUE(desk.terminal.InputLeft());
}

TEST(StopAsked, TheTerminalGoingAwayStopsTheWaitAndThenEndsTheProgram) {
  Waiting w;
  w.looks = 1;
  w.desk.terminal.Arrive(ui::HangUpEvent{15});
  EXPECT_FALSE(w.desk.Press(15, 5));
  EXPECT_EQ(w.answers, std::vector<bool>{true});
  EXPECT_EQ(w.desk.system.ExitStatus(), 128 + 15);
}

// One modal run serves the wait and the box: each of their steps runs the idle hook, as
// the loop does before it waits, so that what it shows (the keys of music that plays)
// goes on; a wait outside a handler runs nothing.
TEST(ModalRun, EveryStepRunsTheIdleHookAndAWaitOutsideAHandlerNone) {
  Waiting w;
  int idle = 0;
  w.desk.system.WhileIdle([&] {
    ++idle;
    return true;
  });
  EXPECT_FALSE(w.desk.system.WaitStep());
  EXPECT_EQ(idle, 0) << "outside a handler";
  w.looks = 3;
  EXPECT_TRUE(w.desk.Press(15, 5));
  EXPECT_EQ(idle, 3) << "once a step";

  idle = 0;
  w.desk.actions["click_Key"] = [&] { w.desk.system.MessageBox("Hi"); };
  w.desk.terminal.SetIdleHook([](ui::HeadlessTerminal& terminal) {
    terminal.Push(ui::KeyEvent{Key::Enter});  // once the box has waited
  });
  EXPECT_TRUE(w.desk.Press(15, 5));
  EXPECT_GE(idle, 1) << "while the box is open";
}

// What each run does with input: the wait keeps what comes for after the handler, and a
// box takes what was typed ahead of it, so that an Enter kept while a handler waited
// closes the box the same handler opens next.
TEST(ModalRun, AWaitKeepsInputForAfterTheHandlerAndABoxTakesWhatWasTypedAhead) {
  Waiting w;
  bool closed = false;
  w.desk.actions["click_Key"] = [&] {
    w.answers.push_back(w.desk.system.WaitStep());
    w.desk.system.MessageBox("Hi");
    closed = true;
  };
  w.desk.terminal.SetIdleHook([](ui::HeadlessTerminal&) { ADD_FAILURE() << "the box waited"; });
  w.desk.terminal.Arrive(ui::KeyEvent{Key::Enter});
  w.desk.terminal.ArriveClick(5, 22);  // Beta, for after the handler
  EXPECT_TRUE(w.desk.Press(15, 5));
  EXPECT_EQ(w.answers, std::vector<bool>{false});
  EXPECT_TRUE(closed);
  EXPECT_EQ(w.desk.Take(), (Log{"click_Key", "click_Beta"}));
  w.desk.terminal.SetIdleHook(nullptr);
}

TEST(WhileIdle, TheLoopLooksAgainWhileTheHookSaysSoThenWaitsForInput) {
  Desk desk;
  int calls = 0;
  int busy = 3;  // the hook asks to be called again three times
  desk.system.WhileIdle([&] {
    ++calls;
    return busy-- > 0;
  });
  // The headless terminal answers a wait with a timeout with nothing, and a wait for
  // ever, with no input left, with a closed terminal.
  EXPECT_EQ(desk.system.RunStartWindow("Main"), 129);
  EXPECT_EQ(calls, 4);

  Desk clicked;
  calls = 0;
  busy = 1;
  clicked.terminal.PushClick(5, 8);
  clicked.actions["click_Alpha"] = [&] { busy = 2; };  // something starts: look again
  clicked.system.WhileIdle([&] {
    ++calls;
    return busy-- > 0;
  });
  EXPECT_EQ(clicked.system.RunStartWindow("Main"), 129);
  EXPECT_EQ(std::count(clicked.log.begin(), clicked.log.end(), "click_Alpha"), 1);
  // Before the press, before the release, the two looks the click asked for, and the last
  // one, which lets the loop block.
  EXPECT_EQ(calls, 5);
}

// Once the first screen is up, before the loop first waits (and before the idle hook):
// the action runs once, however often the loop waits after it.
TEST(OnceShown, RunsOnceWhenTheFirstScreenIsUp) {
  Desk desk;
  Log calls;
  desk.system.OnceShown([&] {
    calls.push_back("shown after " + std::to_string(desk.terminal.Presents()) + " frame(s)");
  });
  desk.system.WhileIdle([&] {
    calls.emplace_back("idle");
    return false;
  });
  desk.terminal.PushClick(5, 8);
  EXPECT_EQ(desk.system.RunStartWindow("Main"), 129);
  EXPECT_EQ(std::count(desk.log.begin(), desk.log.end(), "click_Alpha"), 1);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "shown after 1 frame(s)");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "idle"), static_cast<long>(calls.size()) - 1);
  EXPECT_GE(calls.size(), 3u);  // the loop waited again after it
}

}  // namespace
}  // namespace tunelo::test
