// Undo and redo as edit sequences: what the composition and the tempo are after each
// sequence, what the last step named, and that the memory grows with the edits, not with
// the composition's length times their number.

#include "keyboard/composition_history.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tunelo::keyboard {
namespace {

// One edit sequence in words: "+L4o2c" appends a click, "clear", "bs" (the last click taken
// off), "t225" (a tempo), "e5,2,o3e" (an edit of the text: at the composition's index 5, 2
// characters replaced by "o3e"; ",T150" after it sets the tempo too; columns count from the
// composition's start), "undo", "redo".
struct Row {
  const char* edits;
  const char* composition;
  std::int16_t tempo;
  const char* last;  // what the last edit named; "-" for nothing
};

constexpr Row kRows[] = {
    {"+L4o2c +P4 undo", "L4o2c", 200, "rest P4"},
    {"+L4o2c +P4 undo undo", "", 200, "note o2c"},
    {"+L4o2c undo undo", "", 200, "-"},
    {"+L4o2c +L8o3e- undo redo", "L4o2cL8o3e-", 200, "note o3e-"},
    {"redo", "", 200, "-"},
    {"+L4o2c undo redo redo", "L4o2c", 200, "-"},
    // Clear-Rec. taken back and made again.
    {"+L4o2c +L2o4f# clear", "", 200, "-"},
    {"+L4o2c +L2o4f# clear undo", "L4o2cL2o4f#", 200, "Clear-Rec."},
    {"+L4o2c +L2o4f# clear undo redo", "", 200, "Clear-Rec."},
    {"+L4o2c clear +P8 undo undo", "L4o2c", 200, "Clear-Rec."},
    {"+L4o2c clear +P8 undo undo undo", "", 200, "note o2c"},
    {"clear undo", "", 200, "-"},
    // Tempo changes.
    {"t225 t250 undo", "", 225, "tempo 225 to 250"},
    {"t225 t250 undo undo", "", 200, "tempo 200 to 225"},
    {"t175 undo redo", "", 175, "tempo 200 to 175"},
    {"+L4o2c t225 +P4 undo undo", "L4o2c", 200, "tempo 200 to 225"},
    {"t200 undo", "", 200, "-"},
    // A new change after undos drops what could have been redone.
    {"+L4o2c +L4o2d undo +L4o2e redo", "L4o2cL4o2e", 200, "-"},
    {"+L4o2c t225 undo undo t150 redo", "", 150, "-"},
    {"+L4o2c clear undo +P2 redo", "L4o2cP2", 200, "-"},
    // Backspace: the last click, whatever changed after it, as a change of its own.
    {"+L4o2c +P4 bs", "L4o2c", 200, "rest P4"},
    {"+L4o2c t225 bs", "", 225, "note o2c"},
    {"+L4o2c t225 bs undo", "L4o2c", 225, "Backspace (note o2c)"},
    {"+L4o2c t225 bs undo redo", "", 225, "Backspace (note o2c)"},
    {"+L4o2c +L4o2d undo bs redo", "", 200, "-"},
    {"bs", "", 200, "-"},
    {"+L4o2c clear bs", "", 200, "-"},
    {"+L4o2c clear undo bs bs undo", "L4o2c", 200, "Backspace (note o2c)"},
    {"+L4o2c clear undo bs undo undo", "", 200, "note o2c"},
    // Music kept from a file may end in what no click records: Backspace leaves it whole.
    {"+MLC bs", "MLC", 200, "-"},
    {"+O3L8CDE bs", "O3L8CDE", 200, "-"},
    {"+O3L8CDE +L4o5c# bs", "O3L8CDE", 200, "note o5c#"},
    // Music that ends in a five-digit number takes a click once the number is shortened:
    // the same change, which undo takes back whole.
    {"+O2C00004 +L4o2d", "O2C4L4o2d", 200, "-"},
    {"+O2C00004 +L4o2d undo", "O2C00004", 200, "note o2d"},
    {"+O2C00004 +L4o2d undo redo", "O2C4L4o2d", 200, "note o2d"},
    {"+O2C00004 +P4 +L4o2d undo undo", "O2C00004", 200, "rest P4"},
    {"+T00200 +P4 undo redo bs", "T200", 200, "rest P4"},
    {"+P00004 +P4 bs undo", "P4P4", 200, "Backspace (rest P4)"},
    // Edits of the text: insertions, removals and replacements anywhere, with the tempo.
    {"+L4o2c e0,0,o3e", "o3eL4o2c", 200, "-"},
    {"+L4o2c e0,0,o3e undo", "L4o2c", 200, "edit at column 1"},
    {"+L4o2c e0,0,o3e undo redo", "o3eL4o2c", 200, "edit at column 1"},
    {"+L4o2c e2,3,o4d", "L4o4d", 200, "-"},
    {"+L4o2c e2,3,o4d undo", "L4o2c", 200, "edit at column 3"},
    {"+L4o2c e2,3,o4d +P4 undo undo redo", "L4o4d", 200, "edit at column 3"},
    {"+L4o2c e5,0,,T150", "L4o2c", 150, "-"},
    {"+L4o2c e0,5,,T150 undo", "L4o2c", 200, "edit at column 1"},
    {"+L4o2c e0,5,,T150 undo redo", "", 150, "edit at column 1"},
    {"+L4o2c e0,5,,T150 undo redo undo", "L4o2c", 200, "edit at column 1"},
    {"e0,0,", "", 200, "-"},
    {"e0,0, undo", "", 200, "-"},
    // An edit after undos drops what could have been redone; a removal undone comes back.
    {"+L4o2c +P4 undo e0,2, redo", "o2c", 200, "-"},
    {"+L4o2c e1,1,8 bs", "", 200, "note o2c"},
    {"+L4o2cP4 e5,2, e0,2,L8 undo undo", "L4o2cP4", 200, "edit at column 6"},
};

// Runs the words of EDITS; what the last one named.
std::string Edit(CompositionHistory& history, const char* edits,
                 const std::int16_t& history_tempo) {
  std::istringstream words(edits);
  std::optional<std::string> named;
  for (std::string word; words >> word;) {
    named.reset();
    if (word.starts_with('+')) {
      history.Append(word.substr(1));
    } else if (word == "clear") {
      history.Clear();
    } else if (word == "bs") {
      named = history.RemoveLastClick();
    } else if (word.starts_with('t')) {
      history.SetTempo(static_cast<std::int16_t>(std::stoi(word.substr(1))));
    } else if (word.starts_with('e')) {
      std::istringstream parts(word.substr(1));
      std::string position, removed, inserted, tempo;
      std::getline(parts, position, ',');
      std::getline(parts, removed, ',');
      std::getline(parts, inserted, ',');
      std::getline(parts, tempo, ',');
      const auto at = static_cast<std::size_t>(std::stoul(position));
      history.Edit(
          at, std::stoul(removed), inserted,
          tempo.empty() ? history_tempo : static_cast<std::int16_t>(std::stoi(tempo.substr(1))),
          at + 1);
    } else if (word == "undo") {
      named = history.Undo();
    } else if (word == "redo") {
      named = history.Redo();
    } else {
      ADD_FAILURE() << "no such edit: " << word;
    }
  }
  return named.value_or("-");
}

TEST(CompositionHistoryTest, EditSequences) {
  for (const Row& row : kRows) {
    std::string composition;
    std::int16_t tempo = 200;
    CompositionHistory history(composition, tempo);
    const std::string last = Edit(history, row.edits, tempo);
    EXPECT_EQ(composition, row.composition) << row.edits;
    EXPECT_EQ(tempo, row.tempo) << row.edits;
    EXPECT_EQ(last, row.last) << row.edits;
  }
}

// A composition loaded before the piano started is there to edit, but not a change.
TEST(CompositionHistoryTest, StartsFromTheCompositionItIsGiven) {
  std::string composition = "L4o2cL8o3dP2";
  std::int16_t tempo = 125;
  CompositionHistory history(composition, tempo);
  EXPECT_EQ(history.Undo(), std::nullopt);
  EXPECT_EQ(history.RemoveLastClick(), "rest P2");
  EXPECT_EQ(history.RemoveLastClick(), "note o3d");
  EXPECT_TRUE(history.Clear());
  EXPECT_EQ(history.Undo(), "Clear-Rec.");
  EXPECT_EQ(history.Undo(), "Backspace (note o3d)");
  EXPECT_EQ(history.Undo(), "Backspace (rest P2)");
  EXPECT_EQ(history.Undo(), std::nullopt);
  EXPECT_EQ(composition, "L4o2cL8o3dP2");
  EXPECT_EQ(tempo, 125);
}

// Everything undone and redone again, the whole way, ends where it began each time.
TEST(CompositionHistoryTest, UndoAllThenRedoAllRoundTrips) {
  std::string composition;
  std::int16_t tempo = 200;
  CompositionHistory history(composition, tempo);
  Edit(history, "+L4o2c +P8 t225 +L2o4g clear +L8o3c# bs t100 +L4o2e", tempo);
  const std::string end = composition;
  int steps = 0;
  while (history.Undo()) ++steps;
  EXPECT_EQ(steps, 9);
  EXPECT_EQ(composition, "");
  EXPECT_EQ(tempo, 200);
  while (history.Redo()) --steps;
  EXPECT_EQ(steps, 0);
  EXPECT_EQ(composition, end);
  EXPECT_EQ(tempo, 100);
}

// A full composition cleared and brought back a thousand times, and a thousand clicks with
// their undos: the history holds the edits (about one composition's text and some bytes a
// step), never a copy of the composition for each.
TEST(CompositionHistoryTest, KeepsEditsNotCopies) {
  constexpr std::size_t kFull = 32'765;
  std::string composition;
  std::int16_t tempo = 200;
  CompositionHistory history(composition, tempo);
  while (composition.size() < kFull) history.Append("L4o2c");
  for (int i = 0; i < 1000; ++i) {
    history.Clear();
    history.Undo();
    history.Append("P4");
    history.Undo();
  }
  EXPECT_EQ(composition.size(), kFull);
  EXPECT_LT(history.Bytes(), 8 * kFull) << "bytes held";
}

}  // namespace
}  // namespace tunelo::keyboard
