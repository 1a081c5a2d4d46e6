// Ctrl+Z, Ctrl+Y and Backspace on the piano: through the window system's input chain to the
// history, each naming what it did, and each undo and redo saved like any change.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/file_test_support.h"
#include "tests/keyboard/piano_fixture.h"

namespace tunelo::keyboard_test {
namespace {

const ui::KeyEvent kCtrlZ{.character = 'z', .ctrl = true};
const ui::KeyEvent kCtrlY{.character = 'y', .ctrl = true};
const ui::KeyEvent kBackspace{ui::Key::Backspace};

class UndoTest : public PianoTest {
 protected:
  // A click on a control (CONTROL set) or a key.
  struct Step {
    const char* control;
    ui::KeyEvent key;
    const char* composition;
    std::int16_t tempo;
    const char* last_action;
  };

  void Expect(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      if (step.control) {
        Click(step.control);
      } else {
        Key(step.key);
      }
      SCOPED_TRACE(step.control ? step.control : step.last_action);
      EXPECT_EQ(piano_.Composition(), step.composition);
      EXPECT_EQ(piano_.Tempo(), step.tempo);
      EXPECT_EQ(piano_.LastAction(), step.last_action);
    }
  }
};

TEST_F(UndoTest, TheKeysUndoRedoAndRemoveAndNameWhatTheyDid) {
  Expect({
      {nullptr, kCtrlZ, "", 200, "Nothing to undo"},
      {"Recordbutton", {}, "", 200, "Nothing to undo"},
      {"Command1", {}, "L4o2c", 200, ""},
      {"Rest", {}, "L4o2cP4", 200, ""},
      {nullptr, kCtrlZ, "L4o2c", 200, "Undone: rest P4"},
      {nullptr, kCtrlY, "L4o2cP4", 200, "Redone: rest P4"},
      {nullptr, kCtrlY, "L4o2cP4", 200, "Nothing to redo"},
      {"Ftempo", {}, "L4o2cP4", 225, ""},
      // Backspace takes off the last rest, though the tempo changed after it.
      {nullptr, kBackspace, "L4o2c", 225, "Removed: rest P4"},
      {nullptr, kCtrlZ, "L4o2cP4", 225, "Undone: Backspace (rest P4)"},
      {nullptr, kCtrlZ, "L4o2cP4", 200, "Undone: tempo 200 to 225"},
      {"Stopbutton", {}, "L4o2cP4", 200, "Undone: tempo 200 to 225"},
      {"Clearbutton", {}, "", 200, ""},
      {nullptr, kCtrlZ, "L4o2cP4", 200, "Undone: Clear-Rec."},
      {nullptr, kCtrlY, "", 200, "Redone: Clear-Rec."},
      {nullptr, kBackspace, "", 200, "No note to remove"},
      {nullptr, kCtrlZ, "L4o2cP4", 200, "Undone: Clear-Rec."},
      // A new change drops what could have been redone.
      {"Sltempo", {}, "L4o2cP4", 175, ""},
      {nullptr, kCtrlY, "L4o2cP4", 175, "Nothing to redo"},
  });
}

// The letters in either case, and Ctrl held: a plain z is still a key of the piano.
TEST_F(UndoTest, OnlyCtrlWithTheLetterUndoes) {
  Click("Recordbutton");
  Key(ui::KeyEvent{ui::Key::Character, 'z'});
  EXPECT_EQ(piano_.Composition(), "L4o2c");
  Key(ui::KeyEvent{.character = 'Z', .ctrl = true});
  EXPECT_EQ(piano_.Composition(), "");
  Key(ui::KeyEvent{.character = 'Y', .ctrl = true});
  EXPECT_EQ(piano_.Composition(), "L4o2c");
}

// In the composition window every edit that loads is a step, named by its column; edits that
// do not load are taken back at once; an edit of the tempo command is a change of the tempo.
TEST_F(UndoTest, EditsInTheCompositionWindowAreSteps) {
  const auto typed = [](char c) { return ui::KeyEvent{ui::Key::Character, c}; };
  const ui::KeyEvent right{ui::Key::Right};
  Click("Recordbutton");
  Click("Command1");
  Expect({
      {nullptr, {ui::Key::F3}, "L4o2c", 200, ""},
      {nullptr, {.key = ui::Key::End, .ctrl = true}, "L4o2c", 200, ""},
      {nullptr, typed('d'), "L4o2cd", 200, ""},
      {nullptr, kCtrlZ, "L4o2c", 200, "Undone: edit at column 10"},
      {nullptr, kCtrlY, "L4o2cd", 200, "Redone: edit at column 10"},
      {nullptr, typed('x'), "L4o2cd", 200, "Illegal function call, col. 11"},
      {nullptr, kCtrlZ, "L4o2cd", 200, "Undone: edits that did not load"},
      {nullptr, kCtrlZ, "L4o2c", 200, "Undone: edit at column 10"},
      {nullptr, {.key = ui::Key::Home, .ctrl = true}, "L4o2c", 200, "Undone: edit at column 10"},
      {nullptr, right, "L4o2c", 200, "Undone: edit at column 10"},
      {nullptr, right, "L4o2c", 200, "Undone: edit at column 10"},
      {nullptr, right, "L4o2c", 200, "Undone: edit at column 10"},
      // "T200" to "T20", which is no tempo, then "T250".
      {nullptr, kBackspace, "L4o2c", 200, "Illegal function call, col. 2"},
      {nullptr, typed('5'), "L4o2c", 250, ""},
      {nullptr, kCtrlZ, "L4o2c", 200, "Undone: edit at column 3"},
      {nullptr, kCtrlY, "L4o2c", 250, "Redone: edit at column 3"},
      // Delete takes off what follows the cursor: "T25" is no tempo either.
      {nullptr, {ui::Key::Delete}, "L4o2c", 250, "Illegal function call, col. 2"},
  });
}

// Each undo and redo goes the way of every change: into the file.
TEST_F(UndoTest, EachUndoAndRedoIsSaved) {
  testing::TempFolder folder;
  const std::string path = folder.Path() / "song";
  KeepIn(path);
  auto saved = [&] {
    saved_->File().Flush();
    return testing::ReadText(path);
  };
  Click("Recordbutton");
  Click("Command1");
  Click("Command2");
  EXPECT_EQ(saved(), "T200L4o2cL4o2d\n");
  Key(kCtrlZ);
  EXPECT_EQ(saved(), "T200L4o2c\n");
  Key(kCtrlY);
  EXPECT_EQ(saved(), "T200L4o2cL4o2d\n");
  Key(kBackspace);
  EXPECT_EQ(saved(), "T200L4o2c\n");
  Click("Clearbutton");
  EXPECT_EQ(saved(), "T200\n");
  Key(kCtrlZ);
  EXPECT_EQ(saved(), "T200L4o2c\n");
  Key(kCtrlY);
  EXPECT_EQ(saved(), "T200\n") << "Clear-Rec. made again";
  Key(kCtrlZ);
  Key(kBackspace);
  Key(kCtrlZ);
  EXPECT_EQ(saved(), "T200L4o2c\n") << "the removal taken back";
  Click("Ftempo");
  EXPECT_EQ(saved(), "T225L4o2c\n");
  Key(kCtrlZ);
  EXPECT_EQ(saved(), "T200L4o2c\n") << "the tempo change taken back";
}

}  // namespace
}  // namespace tunelo::keyboard_test
