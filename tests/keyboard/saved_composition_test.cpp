// The piano with its composition kept in a file: every change reaches the file, Clear
// empties it, and a save that fails is told once in a box between events and tried again at
// the next change, with nothing lost.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <thread>

#include "common/in_place_recovery.h"
#include "tests/common/file_test_support.h"
#include "tests/keyboard/piano_fixture.h"

namespace tunelo::keyboard_test {
namespace {

using testing::ReadText;
using testing::TempFolder;

// Binds the fixture's piano to a file in a temporary folder and checks the file's text, the count
// of writes, the message box, the status line and the message for the program's end. A click
// changes the composition at once but the write comes later; Save() forces it, so a test decides
// which clicks share one. The outcome of a write reaches the screen at a following event, so tests
// click once more after Save() before they look for a box. A path in the folder "gone", which does
// not exist, makes a save fail.
class SavedCompositionTest : public PianoTest {
 protected:
  // The write has been tried by the time this returns, so the next line of a test can read the
  // file or the count of saves.
  void Save() { saved_->File().Flush(); }
  // Googletest builds the fixture anew for each test, so "song" does not exist until that test
  // writes it.
  TempFolder folder_;
};

TEST_F(SavedCompositionTest, EveryChangeReachesTheFileAndClearEmptiesIt) {
  const std::string path = folder_ / "song";
  KeepIn(path);
  Click("Command1");
  Save();
  EXPECT_FALSE(std::filesystem::exists(path)) << "nothing recorded, nothing written";

  Click("Recordbutton");
  Click("Command1");
  Click("Staccato");
  Click("Rest");
  Click("CSharp");
  Save();
  EXPECT_EQ(ReadText(path), "T200L4o2cP8L8o2c#\n");
  EXPECT_EQ(saved_->File().Saves(), 1u) << "the clicks before a save share its write";

  Click("Stopbutton");
  Click("Command2");
  Click("Playbutton");
  Save();
  EXPECT_EQ(saved_->File().Saves(), 1u) << "no change, no write";

  Click("Clearbutton");
  Save();
  EXPECT_EQ(ReadText(path), "T200\n") << "what Play-Rec. plays: the tempo alone";
  Click("Clearbutton");
  Save();
  // The first Clear made the second write; the second Clear left the text at "T200", so there was
  // nothing to write.
  EXPECT_EQ(saved_->File().Saves(), 2u);
  EXPECT_EQ(saved_->ExitMessage(), std::nullopt);
}

TEST_F(SavedCompositionTest, AFailedSaveIsToldOnceBetweenEventsAndRetried) {
  const std::string path = folder_ / "gone/song";
  KeepIn(path);
  // Set up before the click that brings the box, which needs its answer while that click is still
  // being handled.
  AnswerNextMessageBox();
  Click("Recordbutton");
  Click("Command1");
  Save();  // fails: no folder
  EXPECT_TRUE(message_screens_.empty()) << "told on the program's thread, not in the save";

  Click("Command2");  // the next event shows the box, after its own handler
  ASSERT_EQ(message_screens_.size(), 1u);
  EXPECT_TRUE(FindText(message_screens_[0],
                       "The composition could not be saved: No such file or directory"));
  // Both notes are there: the failed save took nothing back, and Command2's own handler ran before
  // the box.
  EXPECT_EQ(piano_.Composition(), "L4o2cL4o2d");
  EXPECT_EQ(saved_->ExitMessage(), "tunelo: " + path +
                                       ": the composition could not be saved: No such file or "
                                       "directory");

  Save();
  Click("Command3");
  Save();
  Click("Stopbutton");
  EXPECT_EQ(message_screens_.size(), 1u) << "told once while saves go on failing";

  // The folder alone starts no save here; the Rest below is the change that does. Recording has to
  // be switched on again first, since Stop ended it.
  std::filesystem::create_directory(folder_.Path() / "gone");
  Click("Recordbutton");
  Click("Rest");
  Save();
  EXPECT_EQ(ReadText(path), "T200L4o2cL4o2dL4o2eP4\n") << "the retry writes everything";
  EXPECT_EQ(saved_->ExitMessage(), std::nullopt);
  EXPECT_EQ(message_screens_.size(), 1u);
}

TEST_F(SavedCompositionTest, ASaveCutShortThatLoadCompletedIsToldOnceInABox) {
  // Holds the recovery copy, so it must outlive Load(). The variable is set before
  // RecoveryFolders() is asked and stays set until Load() has looked there.
  const TempFolder state;
  ::setenv("XDG_STATE_HOME", state.Path().c_str(), 1);
  const std::string path = folder_ / "song";
  // A kill in the middle of a save in place: a piece of the new text, its copy kept.
  testing::WriteText(path, "T200L4o2dL4o2c\n");
  const int fd = ::open(path.c_str(), O_RDONLY);
  // The whole text the broken save was writing. The file agrees with it for 13 characters, up to
  // the second "L4o2", and then goes on with "c" instead of "d".
  const std::string text = "T200L4o2dL4o2dL4o2d\n";
  KeepRecoveryCopy(RecoveryFolders(), fd, path, std::as_bytes(std::span(text)));
  ::close(fd);
  KeepIn(path);
  const keyboard::LoadedComposition loaded = saved_->Load();
  ::unsetenv("XDG_STATE_HOME");
  ASSERT_EQ(loaded.error, std::nullopt);
  // The tempo command "T200" is in the file but not part of the composition.
  EXPECT_EQ(loaded.composition, "L4o2dL4o2dL4o2d");
  EXPECT_EQ(ReadText(path), text);
  AnswerNextMessageBox();
  // Nothing is being recorded: the click serves as the first event after the load, at which the
  // box can show.
  Click("Command1");
  ASSERT_EQ(message_screens_.size(), 1u);
  EXPECT_TRUE(FindText(message_screens_[0], "cut short was completed"));
  Click("Command2");
  EXPECT_EQ(message_screens_.size(), 1u) << "told once";
}

TEST_F(SavedCompositionTest, TheStatusLineTellsTheFilesState) {
  // Reads the screen afresh at each call, so one lambda serves before and after every click.
  auto status = [&] { return RowText(Screen(), 24); };
  KeepIn(folder_ / "song", "song.txt");
  EXPECT_NE(status().find("song.txt saved"), std::string::npos) << status();
  Click("Recordbutton");
  Click("Command1");
  EXPECT_NE(status().find("song.txt unsaved"), std::string::npos) << status();
  Save();
  Click("Command2");  // told between events, after the click
  Save();
  // Recording Command2 made the file unsaved again; after the second save this click is the event
  // that brings the outcome to the status line.
  Click("Stopbutton");
  EXPECT_TRUE(test::MatchesGolden(Screen(), "piano_status_file"));
}

TEST_F(SavedCompositionTest, TheStatusLineTellsAFailedSave) {
  KeepIn(folder_ / "gone/song", "gone/song");
  AnswerNextMessageBox();
  Click("Recordbutton");
  Click("Command1");
  Save();
  Click("Command2");
  ASSERT_EQ(message_screens_.size(), 1u);
  EXPECT_NE(RowText(message_screens_[0], 24).find("gone/song not saved"), std::string::npos)
      << "while the box is up: " << RowText(message_screens_[0], 24);
  // The state stays on the line after the box is answered, as the file still lacks the change.
  EXPECT_NE(RowText(Screen(), 24).find("gone/song not saved"), std::string::npos)
      << RowText(Screen(), 24);
}

TEST_F(SavedCompositionTest, TheSaveAtTheEndGivesItsOutcome) {
  // Each change waits for a save that only the end writes: a failure there is its first.
  const struct {
    const char* name;
    std::string path;
    // False for a path that could not be written: with no change no write is tried, so no failure
    // is told either.
    bool changed;
    std::optional<std::string> message;
  } cases[] = {
      {"nothing changed", folder_ / "gone/song", false, std::nullopt},
      {"saved at the end", folder_ / "song", true, std::nullopt},
      {"failing first at the end", folder_ / "gone/song", true,
       "tunelo: " + (folder_ / "gone/song") +
           ": the composition could not be saved: No such file or directory"},
  };
  for (const auto& c : cases) {
    Click("Clearbutton");  // into the last case's file, closed: nothing saved
    KeepIn(c.path);
    if (c.changed) {
      Click("Recordbutton");
      Click("Command1");
    }
    EXPECT_EQ(saved_->SaveAtExit(), c.message) << c.name;
    // The second call has nothing new to save, yet must give the first one's outcome, a failure
    // included.
    EXPECT_EQ(saved_->SaveAtExit(), c.message) << c.name << ": asked again";
    if (c.changed && !c.message) {
      EXPECT_EQ(ReadText(c.path), "T200L4o2c\n") << c.name;
    }
  }
}

TEST_F(SavedCompositionTest, TheSaverWritesSoonWithoutBeingAsked) {
  const std::string path = folder_ / "song";
  saved_.emplace(path);  // the program's own delay
  saved_->Attach(system_);
  Click("Recordbutton");
  // Seven white keys to an octave from o2c: 19 is two octaves and the fifth key, so o4g.
  Click("Command19");
  // A limit, so that a saver that never writes fails the test instead of hanging it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ReadText(path) != "T200L4o4g\n" && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Compared once more after the loop, so that running out of time fails with the text the file
  // did hold.
  EXPECT_EQ(ReadText(path), "T200L4o4g\n");
}

}  // namespace
}  // namespace tunelo::keyboard_test
