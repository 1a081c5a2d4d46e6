// A composition at its limit of 32,767 characters: a click's music goes in whole or not
// at all; when it does not fit, the note still sounds, recording stops with the indicator
// off, and a box says so. Playback and Clear work on as before.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/keyboard/piano_fixture.h"

namespace tunelo::keyboard_test {
namespace {

using Strings = std::vector<std::string>;

TEST_F(PianoTest, AFullCompositionStopsRecordingAndKeepsWhatItHas) {
  AnswerNextMessageBox();
  Click("Recordbutton");
  ClickTimes("Command1", 6553);  // "L4o2c" each: 32,765 characters
  ASSERT_EQ(piano_.Composition().size(), 32'765u);
  TakeSent();

  // The prefix would still fit, the note would not: neither goes in.
  Click("Command2");
  EXPECT_EQ(TakeSent(), (Strings{"L4", "o2d"})) << "the note still sounds";
  EXPECT_EQ(piano_.Composition().size(), 32'765u);
  EXPECT_EQ(piano_.Recording(), 0);
  ASSERT_EQ(message_screens_.size(), 1u);
  EXPECT_TRUE(FindText(message_screens_[0], std::string(keyboard::kCompositionFull)));
  EXPECT_TRUE(FindText(message_screens_[0], "OK"));
  EXPECT_TRUE(test::MatchesGolden(message_screens_[0], "piano_composition_full"));
  // The indicator shows its off look, as after Stopbutton.
  const int indicator = ControlCell(m1_, "Label2").row;
  const std::string full_row = RowText(Screen(), indicator);
  const ui::Cell full_cell = Screen().At(indicator, 8);
  Click("Stopbutton");
  EXPECT_EQ(RowText(Screen(), indicator), full_row);
  EXPECT_EQ(Screen().At(indicator, 8), full_cell);
  EXPECT_EQ(full_cell, (ui::Cell{'O', 0, 3}));

  // A rest fills the last two characters exactly; the next one does not fit.
  Click("Recordbutton");
  Click("Rest");
  EXPECT_EQ(piano_.Composition().size(), 32'767u);
  EXPECT_EQ(piano_.Recording(), 1);
  Click("Rest");
  EXPECT_EQ(piano_.Composition().size(), 32'767u);
  EXPECT_EQ(piano_.Recording(), 0);
  EXPECT_EQ(message_screens_.size(), 2u);
  EXPECT_TRUE(piano_.Composition().ends_with("L4o2cP4"));

  TakeSent();
  Click("Playbutton");
  const Strings sent = TakeSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], "t 200");
  EXPECT_EQ(sent[1], piano_.Composition());

  Click("Clearbutton");
  Click("Recordbutton");
  Click("Command1");
  EXPECT_EQ(piano_.Composition(), "L4o2c");
  EXPECT_EQ(message_screens_.size(), 2u);
}

// COUNT characters of recorded clicks: rests ("P4") first, as many as it takes for notes
// ("L4o2c") to fill the rest.
std::string Clicks(std::size_t count) {
  std::string text;
  while ((count - text.size()) % 5 != 0) text += "P4";
  while (text.size() < count) text += "L4o2c";
  return text;
}

// Every kind of click at the limit, from the same start: the key's note and the rest each
// fit exactly, and one character more does not. A composition that ends in a five-digit
// number is shortened by the click that follows it, which may then fit where it would not.
TEST_F(PianoTest, EachClickAtTheLimit) {
  const struct {
    std::string before;
    const char* click;
    std::size_t after;
    bool still_recording;
  } rows[] = {
      {Clicks(32'762), "Command2", 32'767, true},  // "L4o2d": five characters, exactly
      {Clicks(32'763) + "C", "Command2", 32'764, false},
      {Clicks(32'765), "Rest", 32'767, true},  // "P4": two
      {Clicks(32'765) + "C", "Rest", 32'766, false},
      {Clicks(32'765) + "C", "Command2", 32'766, false},
      // "C00004" is written "C4" before the click: four characters fewer.
      {Clicks(32'760) + "C00004", "Command2", 32'767, true},
      {Clicks(32'760) + "C00004", "Rest", 32'764, true},
      {Clicks(32'761) + "C00004", "Command2", 32'767, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.click) + " after " + std::to_string(row.before.size()));
    Click("Recordbutton");
    piano_.RestoreComposition(row.before);
    if (!row.still_recording) AnswerNextMessageBox();
    const std::size_t boxes = message_screens_.size();
    Click(row.click);
    EXPECT_EQ(piano_.Composition().size(), row.after);
    EXPECT_EQ(piano_.Recording(), row.still_recording ? 1 : 0);
    EXPECT_EQ(message_screens_.size(), boxes + (row.still_recording ? 0 : 1));
    if (row.still_recording) {
      EXPECT_TRUE(
          piano_.Composition().ends_with(row.click == std::string("Rest") ? "P4" : "L4o2d"));
    }
  }
}

}  // namespace
}  // namespace tunelo::keyboard_test
