// The composition window on the headless window system with the real handlers: where it
// opens, what it shows, the note that sounds marked and followed, edits checked as they are
// made, recorded notes at the cursor, and playing from the cursor.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyboard/composer.h"
#include "tests/common/file_test_support.h"
#include "tests/keyboard/piano_fixture.h"
#include "windows/keys.h"

namespace tunelo::keyboard_test {
namespace {

const ui::KeyEvent kF3{ui::Key::F3};
const ui::KeyEvent kF6{ui::Key::F6};
const ui::KeyEvent kCtrlEnd{.key = ui::Key::End, .ctrl = true};
const ui::KeyEvent kCtrlHome{.key = ui::Key::Home, .ctrl = true};
const ui::KeyEvent kBackspace{ui::Key::Backspace};
const ui::KeyEvent kCtrlZ{.character = 'z', .ctrl = true};
const ui::KeyEvent kCtrlP{.character = 'p', .ctrl = true};

// The window's inside on the screen: rows 2 to 7, columns 1 to 78.
constexpr int kTopRow = 2, kBottomRow = 7, kLeftColumn = 1, kColumns = 78;

class CompositionWindowTest : public PianoTest {
 protected:
  void Type(std::string_view text) {
    for (const char c : text) {
      Key(c == ' ' ? ui::KeyEvent{ui::Key::Space} : ui::KeyEvent{ui::Key::Character, c});
    }
  }
  // Records CLICKS key clicks, walking the white keys.
  void Record(int clicks) {
    Click("Recordbutton");
    for (int i = 0; i < clicks; ++i) {
      Click(windows::kPianoKeys[static_cast<std::size_t>(i % 19)].control);
    }
    RunPlayerOut();
    TakeSent();
  }
  const std::string& Text() { return piano_.Compose().Text().Text(); }
  std::string StatusRow() { return RowText(Screen(), ui::kScreenRows - 1); }

  // The characters in reverse video (white on black) in the window's inside, in order.
  std::string Reversed() {
    std::string text;
    for (int row = kTopRow; row <= kBottomRow; ++row) {
      for (int column = kLeftColumn; column < kLeftColumn + kColumns; ++column) {
        const ui::Cell& cell = Screen().At(row, column);
        if (cell.fore == 7 && cell.back == 0) text += static_cast<char>(cell.glyph);
      }
    }
    return text;
  }
};

TEST_F(CompositionWindowTest, OpensAboveTheKeysAndShowsTheMusic) {
  EXPECT_FALSE(system_.IsLoaded("M5"));
  Record(3);
  Click("Rest");
  TakeSent();
  Key(kF3);
  ASSERT_TRUE(system_.IsLoaded("M5"));
  EXPECT_EQ(Text(), "T200L4o2cL4o2dL4o2eP4");
  EXPECT_TRUE(test::MatchesGolden(Screen(), "compose_short"));
  // Every key of the piano and the status line still show.
  for (const windows::PianoKey& key : windows::kPianoKeys) {
    EXPECT_GT(ControlCell(m1_, key.control).row, kBottomRow + 1) << key.control;
  }
  EXPECT_NE(StatusRow().find("Rec ON"), std::string::npos);
  // F6 goes back to the piano, whose letter keys play again; F3 comes back.
  Key(kF6);
  Key(ui::KeyEvent{ui::Key::Character, 'q'});
  EXPECT_EQ(TakeSent(), (std::vector<std::string>{"L4", "o3c"}));
  Key(kF3);
  Type("q");
  EXPECT_TRUE(TakeSent().empty());
}

TEST_F(CompositionWindowTest, ALongCompositionScrollsToTheCursor) {
  Record(120);
  Key(kF3);
  EXPECT_TRUE(test::MatchesGolden(Screen(), "compose_long_scrolled"));
  Key(kCtrlHome);
  EXPECT_NE(RowText(Screen(), kTopRow).find("T200L4o2c"), std::string::npos);
}

// Sampled at every step of the playback's waits: the note in reverse video is the one that
// sounds, and it stays in view, also beyond the first screenful.
TEST_F(CompositionWindowTest, TheNoteThatSoundsIsMarkedAndFollowed) {
  Record(150);
  Key(kF3);
  Key(kCtrlHome);
  int samples = 0, marked = 0;
  bool golden_taken = false;
  player_.SetWaitHook([&] {
    piano_.Compose().ShowSounding(&player_);
    const std::optional<music::SourceSpan> span = player_.SoundingSpan();
    if (!span) return false;
    ++samples;
    const std::string sounding = Text().substr(span->begin, span->end - span->begin);
    if (Reversed() == sounding) ++marked;
    if (!golden_taken && span->begin > 500) {
      EXPECT_TRUE(test::MatchesGolden(Screen(), "compose_marked"));
      golden_taken = true;
    }
    return false;
  });
  // Play-Rec. lies under the window: its access key reaches it.
  Key(kF6);
  Key(ui::KeyEvent{.character = 'p', .alt = true});
  RunPlayerOut();
  player_.SetWaitHook(nullptr);
  EXPECT_GT(samples, 150);
  EXPECT_EQ(marked, samples);
  EXPECT_TRUE(golden_taken);
}

// A key that moves the cursor stops the following until the next playback.
TEST_F(CompositionWindowTest, ACursorKeyStopsTheFollowing) {
  Record(150);
  Key(kF3);
  Key(kCtrlHome);
  Key(ui::KeyEvent{ui::Key::Right});
  player_.SetWaitHook([&] {
    piano_.Compose().ShowSounding(&player_);
    return false;
  });
  music::PlayMusic(player_, "t255");
  player_.TellSourcesFrom(4);
  music::PlayMusic(player_, piano_.Composition());
  player_.TellSourcesFrom(std::nullopt);
  player_.SetWaitHook(nullptr);
  EXPECT_NE(RowText(Screen(), kTopRow).find("T200L4o2c"), std::string::npos);
}

TEST_F(CompositionWindowTest, EditsLoadOrNameTheirError) {
  testing::TempFolder folder;
  const std::string path = folder / "song.txt";
  KeepIn(path, "song.txt");
  Record(2);
  Key(kF3);
  Key(kCtrlEnd);
  Type("o3e");
  EXPECT_EQ(piano_.Composition(), "L4o2cL4o2do3e");
  saved_->File().Flush();
  EXPECT_EQ(testing::ReadText(path), "T200L4o2cL4o2do3e\n");
  // Not music: the status line names the error, the window marks it, FILE keeps its music.
  Type("x");
  EXPECT_EQ(piano_.Composition(), "L4o2cL4o2do3e");
  EXPECT_NE(StatusRow().find("Illegal function call, col. 18"), std::string::npos) << StatusRow();
  EXPECT_TRUE(test::MatchesGolden(Screen(), "compose_error"));
  saved_->File().Flush();
  EXPECT_EQ(testing::ReadText(path), "T200L4o2cL4o2do3e\n");
  Key(kBackspace);
  EXPECT_TRUE(piano_.Compose().Text().Loads());
  EXPECT_EQ(StatusRow().find("Illegal"), std::string::npos);
  // Case and blanks stay as typed.
  Type(" C# 8");
  EXPECT_EQ(piano_.Composition(), "L4o2cL4o2do3e C# 8");
}

// A paste goes in whole, as one edit, its line ends as blanks; on the piano it plays nothing.
TEST_F(CompositionWindowTest, APasteGoesInWhole) {
  ASSERT_TRUE(system_.Deliver(ui::PasteEvent{"o3e\nd"}));
  EXPECT_TRUE(TakeSent().empty());
  Key(kF3);
  Key(kCtrlEnd);
  ASSERT_TRUE(system_.Deliver(ui::PasteEvent{"o3e\r\nd"}));
  EXPECT_EQ(piano_.Composition(), "o3e  d");
  EXPECT_TRUE(TakeSent().empty());
  Key(kCtrlZ);
  EXPECT_EQ(piano_.Composition(), "");
}

TEST_F(CompositionWindowTest, RecordedNotesGoInAtTheCursor) {
  Record(2);
  Key(kF3);
  Key(kCtrlHome);
  for (int i = 0; i < 9; ++i) Key(ui::KeyEvent{ui::Key::Right});  // after "T200L4o2c"
  Key(kF6);
  Click("Rest");
  EXPECT_EQ(piano_.Composition(), "L4o2cP4L4o2d");
  Click("Command3");
  EXPECT_EQ(piano_.Composition(), "L4o2cP4L4o2eL4o2d");
  // At the end, a note goes at the end as ever.
  Key(kF3);
  Key(kCtrlEnd);
  Key(kF6);
  Click("Command1");
  EXPECT_EQ(piano_.Composition(), "L4o2cP4L4o2eL4o2dL4o2c");
  EXPECT_EQ(Text(), "T200L4o2cP4L4o2eL4o2dL4o2c");
}

// Ctrl+P plays from the note at the cursor with what the text before it set.
TEST_F(CompositionWindowTest, PlaysFromTheCursor) {
  Key(kF3);
  Key(kCtrlEnd);
  Type("O3 L8 T150 MS c d O5 e f");
  TakeSent();
  Key(kCtrlHome);
  const std::size_t e = Text().find('e');
  for (std::size_t i = 0; i < e; ++i) Key(ui::KeyEvent{ui::Key::Right});
  Key(kCtrlP);
  EXPECT_EQ(TakeSent(), (std::vector<std::string>{"e f"}));
  const music::MusicSettings& s = player_.Settings();
  EXPECT_EQ(s.MusicOctave, 5);
  EXPECT_EQ(s.MusicLength, 8);
  EXPECT_EQ(s.MusicTempo, 150);
  EXPECT_EQ(s.MusicArticulation, music::Articulation::Staccato);
  // Not music: nothing plays, the status line says why.
  Key(kCtrlEnd);
  Type("x");
  Key(kCtrlP);
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_NE(StatusRow().find("Illegal function call"), std::string::npos);
}

}  // namespace
}  // namespace tunelo::keyboard_test
