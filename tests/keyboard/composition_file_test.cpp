/*
 * Checks that music text parses to a tempo and a composition or to an error column, and that a
 * CompositionFile loads, saves, locks and recovers such text on a real filesystem. The file tests
 * share a fixture with temporary folders and a list of told failures. Many pass a delay of an
 * hour, so that a save comes from Flush() or the end of the object. Parts that need a user without
 * root's rights, a resource limit or a kill run in a child process. The kill loop follows its
 * saving child through a pipe, kills it, and checks what the next start finds.
 */
#include "keyboard/composition_file.h"

#include <grp.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "common/in_place_recovery.h"
#include "gtest/gtest.h"
#include "keyboard/piano.h"
#include "tests/common/file_test_support.h"
#include "windows/keys.h"

namespace tunelo::keyboard {
namespace {

namespace fs = std::filesystem;
using testing::ModeOf;
using testing::Names;
using testing::ReadText;
using testing::TempFolder;
using testing::WriteText;

// A composition of exactly SIZE characters made of rests and notes.
std::string OfLength(std::size_t size) {
  // The text is filled with five-character notes, then with two-character rests, so at most one
  // character is missing at the end. For 8: "L4o2c" makes 5, "P8" makes 7, and the sharp put on
  // the first note makes 8. That last step swaps the first five characters, so an odd SIZE has to
  // be 5 or more.
  std::string text;
  while (text.size() + 5 <= size) text += "L4o2c";
  while (text.size() + 2 <= size) text += "P8";
  if (text.size() < size) text.replace(0, 5, "L4o2c#");  // one more character
  return text;
}

// One text with what ParseComposition() must give for it. The column counts from 1 over the whole
// text, the tempo command included: in "T150O3L8CDEFGX" the X is at column 14.
struct ParseCase {
  std::string text;
  std::size_t column;                 // 0: valid
  std::optional<std::int16_t> tempo;  // when valid: the leading tempo command's
  std::string composition;            // when valid
};

TEST(ParseComposition, TakesAnyMusicAfterATempoAndNamesTheColumnOfAWrongOne) {
  const std::string longest = OfLength(kMaxComposition);
  ASSERT_EQ(longest.size(), kMaxComposition);
  // Blanks appended to the longest composition, once and twice over, show that padding at the end
  // does not count against the limit, while a character after the padding does.
  const std::string room(kFileRoom, ' ');
  // The rows with a column of 0 also fix where the tempo stops: "T32T255C" gives 32 and leaves
  // "T255C" in the composition, and "O3T150CDE" gives no tempo because the command does not come
  // first.
  const ParseCase cases[] = {
      // What the piano saves: the tempo, then the composition.
      {"", 0, {}, ""},
      {"\n", 0, {}, ""},
      {"T200\n", 0, 200, ""},
      {"T225L4o2c\n", 0, 225, "L4o2c"},
      {"T75L2o2c#L8o4f#P4L4o3e-P2P8L2o4g\r\n", 0, 75, "L2o2c#L8o4f#P4L4o3e-P2P8L2o4g"},
      // A file of an earlier version: no tempo.
      {"L4o2cP4\n", 0, {}, "L4o2cP4"},
      // Hand-written music with its own commands.
      {"T150O3L8CDEFG", 0, 150, "O3L8CDEFG"},
      {"t 120 o3 l8 c d e f g", 0, 120, "o3 l8 c d e f g"},
      {"  T 1 5 0;MBO2L16C#D-F+.>C<N0N40P4..MFMLMNMS", 0, 150,
       "MBO2L16C#D-F+.>C<N0N40P4..MFMLMNMS"},
      {"O3T150CDE", 0, {}, "O3T150CDE"},  // a tempo later on: not the piano's
      {"T32T255C", 0, 32, "T255C"},
      {"mbcdemf", 0, {}, "mbcdemf"},
      {" \tL4o+2c", 0, {}, "L4o+2c"},  // blanks before the first command: not its own
      // Blanks, tabs and line ends at the end: an in-place save's padding.
      {"T225L4o2c\n      ", 0, 225, "L4o2c"},
      {"T225L4o2c \t\r\n\n", 0, 225, "L4o2c"},
      // Wrong: the music language's error, at its column.
      {"T150O3L8CDEFGX", 14, {}, ""},
      {"T150O7C", 6, {}, ""},
      {"T300C", 2, {}, ""},
      {"T20C", 2, {}, ""},
      {"L4o2c\nL4o2d", 6, {}, ""},  // one line only
      {"CDE M", 6, {}, ""},         // cut short: just after the end
      {"L65C", 2, {}, ""},
      {std::string("L4o2c\0", 6), 6, {}, ""},
      // The limit is the composition's: the tempo command comes on top.
      {longest, 0, {}, longest},
      {"T250" + longest + "\n", 0, 250, longest},
      {"T250" + longest + room + "\n", 0, 250, longest},
      {longest + "P", kMaxComposition + 1, {}, ""},
      {"T250" + longest + "P", 4 + kMaxComposition + 1, {}, ""},
      {"x" + longest + "P", 1, {}, ""},  // a wrong byte before the limit comes first
      // Blanks at the end never count, however many an in-place save left there.
      {"T250" + longest + room + room + " ", 0, 250, longest},
      {"T250" + longest + room + room + "P", kMaxComposition + 4 + 1, {}, ""},  // too big a file
  };
  for (const ParseCase& c : cases) {
    // Some texts are longer than the whole limit of a composition, so a failure prints the first
    // 20 characters and the size instead.
    const std::string shown = c.text.size() > 40 ? c.text.substr(0, 20) + "…" : c.text;
    const ParsedComposition parsed = ParseComposition(c.text);
    EXPECT_EQ(parsed.column, c.column) << '"' << shown << '"' << " of " << c.text.size();
    // Tempo and composition are compared only if the parse succeeded as expected. Otherwise the
    // column check above has already failed, and more messages would add nothing.
    if (c.column == 0 && parsed.Ok()) {
      EXPECT_EQ(parsed.tempo, c.tempo) << shown;
      EXPECT_EQ(parsed.composition, c.composition) << shown;
    } else if (!parsed.Ok() && !parsed.too_long) {
      // A text that is too long is told by its own flag, so the music language's error is expected
      // only of the other failures.
      EXPECT_EQ(parsed.error, "Illegal function call") << shown;
    }
  }
}

TEST(ParseComposition, WhatThePianoSavesReadsBackTheSame) {
  // Each piano key's note goes in under each of the three length prefixes, followed by the three
  // rests, so a note whose spelling the parser did not take would fail here.
  std::string all;
  for (const char* prefix : {"L2", "L4", "L8"}) {
    for (const windows::PianoKey& key : windows::kPianoKeys) all += prefix + std::string(key.note);
  }
  all += "P2P4P8";
  // 32 and 255 are the ends that are tried; the table above has 20 and 300 as errors.
  for (const std::int16_t tempo : {std::int16_t{32}, std::int16_t{75}, std::int16_t{120},
                                   std::int16_t{250}, std::int16_t{255}}) {
    // The empty composition matters because its text is the tempo command alone, and must still
    // give back that tempo and not an absent one.
    for (const std::string& composition : {std::string(), all, std::string("O3L8CDEFG")}) {
      const ParsedComposition parsed = ParseComposition(CompositionText(tempo, composition));
      EXPECT_TRUE(parsed.Ok()) << tempo << " " << composition;
      EXPECT_EQ(parsed.tempo, tempo);
      EXPECT_EQ(parsed.composition, composition);
    }
  }
  EXPECT_EQ(CompositionText(225, "L4o2c"), "T225L4o2c\n");
}

TEST(ParseComposition, MessagesNameFileErrorAndColumn) {
  EXPECT_EQ(MusicErrorMessage("song.txt", "Illegal function call", 7),
            "tunelo: song.txt: Illegal function call (column 7)");
  EXPECT_EQ(TooLongMessage("song.txt"),
            "tunelo: song.txt: too long for a composition (more than 32,767 characters)");
}

// Shared by the file tests: two temporary folders and a recorder for failures. The recorder points
// into the fixture, so a CompositionFile that holds it has to end before the fixture does; the
// tests keep theirs as locals for that.
class CompositionFileTest : public ::testing::Test {
 protected:
  // With an hour's delay the save by timer does not come due while a test runs. Counts of saves
  // and texts on disk then depend on Flush() and the destructor alone, not on timing.
  static constexpr CompositionFile::Options kOnlyFlush{std::chrono::hours(1)};

  // Recovery copies of saves in place go to a folder of the test's, never the user's.
  CompositionFileTest() { ::setenv("XDG_STATE_HOME", state_home_.Path().c_str(), 1); }

  // The failures told so far.
  std::vector<std::string> Reports() {
    // A save can fail with no Flush() call from the test, so a reason may arrive while the test's
    // own thread reads the list. The copy is made under the lock for the same reason.
    const std::lock_guard lock(mutex_);
    return reports_;
  }
  CompositionFile::FailureReport Recorder() {
    return [this](const std::string& reason) {
      const std::lock_guard lock(mutex_);
      reports_.push_back(reason);
    };
  }

  // Waits (generously) until DONE holds; false if it never does.
  static bool Eventually(const std::function<bool()>& done) {
    // The condition is looked at before the clock, so one that already holds costs no sleep.
    // Twenty seconds only bounds a failing test; a passing one leaves within about 5 ms of the
    // condition coming true.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Kept apart from folder_ so that recovery copies do not turn up in the exact lists of names
  // that tests expect there.
  TempFolder state_home_;
  TempFolder folder_;
  std::mutex mutex_;
  std::vector<std::string> reports_;
};

TEST_F(CompositionFileTest, LoadReadsTheFileOrTellsWhyNot) {
  WriteText(folder_ / "good", "L4o2cP4\n");
  WriteText(folder_ / "bad", "L4o2cX\n");
  fs::create_directory(folder_.Path() / "folder");
  // This fifo has no writer, so an ordinary open for reading would block for good. The test ends
  // only if Load() turns the path down without waiting.
  ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string composition;
    std::optional<std::string> error;
  } cases[] = {
      {folder_ / "good", "L4o2cP4", std::nullopt},
      {folder_ / "missing", "", std::nullopt},
      {folder_ / "bad", "", "tunelo: " + (folder_ / "bad") + ": Illegal function call (column 6)"},
      {folder_ / "folder", "", "tunelo: " + (folder_ / "folder") + ": Is a directory"},
      {folder_ / "fifo", "", "tunelo: " + (folder_ / "fifo") + ": not a regular file"},
      {folder_ / "gone/song", "",
       "tunelo: " + (folder_ / "gone/song") + ": folder " + (folder_ / "gone") + " does not exist"},
  };
  // A missing file is an empty composition without an error, since a first save can create it,
  // while a missing folder is an error at once. Load errors come back in the result, not through
  // the failure report.
  for (const auto& c : cases) {
    CompositionFile file(c.path, Recorder(), kOnlyFlush);
    const LoadedComposition loaded = file.Load();
    EXPECT_EQ(loaded.composition, c.composition) << c.path;
    EXPECT_EQ(loaded.error, c.error) << c.path;
  }
  // The full list of names shows that loading creates nothing: neither the missing file nor a lock
  // or temporary file next to the others.
  EXPECT_EQ(Names(folder_.Path()), (std::set<std::string>{"good", "bad", "folder", "fifo"}));
  EXPECT_EQ(ReadText(folder_ / "bad"), "L4o2cX\n");
  EXPECT_TRUE(Reports().empty());
}

TEST_F(CompositionFileTest, LoadNamesAFileFarTooLongAndIgnoresAnyBlanksAtItsEnd) {
  const std::string longest = OfLength(kMaxComposition);
  const std::string blanks(100'000, ' ');
  // The last two rows put a "P" behind 100,000 blanks, which makes those blanks part of the text.
  // In the last one more blanks follow, so looking only at the first bytes past the limit, or only
  // at the end of the file, would give a wrong answer.
  const struct {
    std::string text;
    bool loads;
  } cases[] = {
      {longest + std::string(100'000, 'P'), false},
      {longest + blanks, true},
      {"T200" + longest + blanks + "\n" + blanks + "\t\r\n", true},
      {longest + blanks + "P", false},
      {longest + blanks + "P" + blanks, false},
  };
  for (const auto& c : cases) {
    WriteText(folder_ / "long", c.text);
    CompositionFile file(folder_ / "long", Recorder(), kOnlyFlush);
    const LoadedComposition loaded = file.Load();
    EXPECT_EQ(loaded.error,
              c.loads ? std::nullopt : std::optional<std::string>(TooLongMessage(folder_ / "long")))
        << c.text.size() << " bytes";
    if (c.loads) {
      EXPECT_EQ(loaded.composition, longest);
    }
  }
}

TEST_F(CompositionFileTest, ChangeIsSavedSoonAfter) {
  // No options here: the default delay applies, and the saves must come without a Flush().
  CompositionFile file(folder_ / "song", Recorder());
  file.Changed(200, "L4o2c");
  EXPECT_TRUE(Eventually([&] { return ReadText(folder_ / "song") == "T200L4o2c\n"; }));
  file.Changed(200, "L4o2cP4");
  EXPECT_TRUE(Eventually([&] { return ReadText(folder_ / "song") == "T200L4o2cP4\n"; }));
  EXPECT_EQ(file.LastOutcome(), CompositionFile::Outcome::Saved);
  // A single name left in the folder shows that a finished save leaves no temporary file behind.
  EXPECT_EQ(Names(folder_.Path()), std::set<std::string>{"song"});
}

TEST_F(CompositionFileTest, ABurstIsSavedWithinTheDelayOfItsFirstChangeWhileChangesGoOn) {
  // Changes that never stop must not postpone the save: it is due a delay after the first.
  const std::string path = folder_ / "song";
  // Changes come about every millisecond, far closer together than the delay of 50 ms. If each
  // change started the delay anew, the file would stay empty until the loop gives up.
  CompositionFile file(path, Recorder(), {std::chrono::milliseconds(50)});
  std::string composition;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ReadText(path).empty() && std::chrono::steady_clock::now() < give_up) {
    file.Changed(200, composition += "P8");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const std::string saved = ReadText(path);
  ASSERT_FALSE(saved.empty()) << "no save while the changes went on";
  // More changes may have come between the save and the end of the loop, so the file may hold an
  // earlier state. Without its line end it must be a prefix of the current text: "T200P8P8" fits
  // "T200P8P8P8".
  EXPECT_TRUE(("T200" + composition).starts_with(saved.substr(0, saved.size() - 1))) << saved;
  // The changes made after that first save are still pending, and the flush must bring the file up
  // to the last of them.
  file.Flush();
  EXPECT_EQ(ReadText(path), "T200" + composition + "\n");
}

TEST_F(CompositionFileTest, TheLongestCompositionRoundTripsWithEitherLineEnd) {
  const std::string longest = OfLength(kMaxComposition);
  // The line end does not count against the limit, be it one byte, two or none. One character more
  // in the composition is refused, even when it comes in front of "\r\n".
  const struct {
    std::string text;
    bool loads;
  } cases[] = {
      {longest + "\r\n", true},
      {longest + "\n", true},
      {longest, true},
      {"T75" + longest + "\n", true},
      {longest + "P\r\n", false},
      {OfLength(kMaxComposition + 1) + "\r\n", false},
  };
  for (const auto& c : cases) {
    WriteText(folder_ / "song", c.text);
    CompositionFile file(folder_ / "song", Recorder(), kOnlyFlush);
    const LoadedComposition loaded = file.Load();
    EXPECT_EQ(!loaded.error, c.loads) << c.text.size() << " bytes";
    if (!c.loads) continue;
    EXPECT_EQ(loaded.composition, longest);
    // Tempo 200 is in none of the files, so the text differs from what was loaded and the flush
    // has something to write. It always writes a tempo and a plain "\n", whatever the file had.
    file.Changed(200, loaded.composition);
    file.Flush();
    EXPECT_EQ(ReadText(folder_ / "song"), "T200" + longest + "\n");
  }
}

TEST_F(CompositionFileTest, BurstSharesOneWriteAndFlushWritesIt) {
  WriteText(folder_ / "song", "L4o2c\n");
  CompositionFile file(folder_ / "song", Recorder(), kOnlyFlush);
  ASSERT_EQ(file.Load().composition, "L4o2c");
  // A load alone must not count as a change. If it did, starting and ending the piano would
  // rewrite the user's file, here by putting a tempo in front.
  file.Flush();
  EXPECT_EQ(file.Saves(), 0u) << "nothing changed since the load";
  std::string composition = "L4o2c";
  for (int i = 0; i < 100; ++i) file.Changed(200, composition += "P8");
  // A hundred changes have only replaced the pending text; neither the counter nor the file may
  // have moved before the flush.
  EXPECT_EQ(file.Saves(), 0u);
  EXPECT_EQ(ReadText(folder_ / "song"), "L4o2c\n");
  file.Flush();
  EXPECT_EQ(file.Saves(), 1u);
  EXPECT_EQ(ReadText(folder_ / "song"), "T200" + composition + "\n");
  file.Flush();
  EXPECT_EQ(file.Saves(), 1u);
  // An empty composition is a change like another and has to replace the old notes, not be passed
  // over as nothing to save.
  file.Changed(200, "");
  file.Flush();
  EXPECT_EQ(ReadText(folder_ / "song"), "T200\n") << "the tempo alone";
}

TEST_F(CompositionFileTest, PendingSaveIsWrittenAtTheEnd) {
  {
    // The inner scope ends the object with a change pending and no Flush(), so the destructor must
    // write it before the file is read below.
    CompositionFile file(folder_ / "song", Recorder(), kOnlyFlush);
    file.Changed(200, "L8o3g");
  }
  EXPECT_EQ(ReadText(folder_ / "song"), "T200L8o3g\n");
}

TEST_F(CompositionFileTest, FailureIsToldOnceAndRetriedAtTheNextChange) {
  // The folder "gone" does not exist, so saves fail with the same reason until the test creates
  // it. Load() is left out, as it would already report the missing folder.
  const std::string path = folder_ / "gone/song";
  const std::string reason = "No such file or directory";
  CompositionFile file(path, Recorder(), kOnlyFlush);
  EXPECT_EQ(file.LastOutcome(), CompositionFile::Outcome::None);
  file.Changed(200, "L4o2c");
  file.Flush();
  // The second failure has the same reason as the first and must stay untold: someone who plays on
  // would otherwise get the message at every save.
  file.Changed(200, "L4o2cL4o2d");
  file.Flush();
  EXPECT_EQ(Reports(), std::vector<std::string>{reason});
  EXPECT_EQ(file.LastOutcome(), CompositionFile::Outcome::Failed);
  EXPECT_EQ(file.LastError(), reason);

  fs::create_directory(folder_.Path() / "gone");
  // The failures before must not stop later saves. The file gets the whole current composition, so
  // the notes of the failed saves are in it too.
  file.Changed(200, "L4o2cL4o2dL4o2e");
  file.Flush();
  EXPECT_EQ(ReadText(path), "T200L4o2cL4o2dL4o2e\n");
  EXPECT_EQ(file.LastOutcome(), CompositionFile::Outcome::Saved);
  EXPECT_EQ(file.LastError(), "");

  // Failing again after a success is told again.
  fs::remove_all(folder_.Path() / "gone");
  // With the folder gone again the reason is the same text as before. It must be told a second
  // time because a save succeeded in between.
  file.Changed(200, "P2");
  file.Flush();
  EXPECT_EQ(Reports(), (std::vector<std::string>{reason, reason}));
}

TEST_F(CompositionFileTest, SaverRetriesOnItsOwnAfterTheNextChange) {
  const std::string path = folder_ / "gone/song";
  CompositionFile file(path, Recorder());
  file.Changed(200, "L4o2c");
  // The first save must have failed before the folder appears. If the folder were made earlier,
  // that save could succeed and no retry would be tested.
  ASSERT_TRUE(Eventually([&] { return file.LastOutcome() == CompositionFile::Outcome::Failed; }));
  fs::create_directory(folder_.Path() / "gone");
  // This change sets off the retry, and the saver has to do it by itself, since the test calls no
  // Flush().
  file.Changed(200, "L4o2d");
  EXPECT_TRUE(Eventually([&] { return ReadText(path) == "T200L4o2d\n"; }));
  EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(CompositionFileTest, ASecondOneOnTheFileIsRefusedWhileTheFirstHasIt) {
  const std::string path = folder_ / "song";
  // Both objects live in this process, so the refusal names its own pid. A lock owned by the
  // process as a whole would let the second one through.
  const std::string in_use =
      "tunelo: " + path + ": in use by another tunelo (pid " + std::to_string(::getpid()) + ")";
  WriteText(path, "L4o2c\n");
  auto first = std::make_unique<CompositionFile>(path, Recorder(), kOnlyFlush);
  ASSERT_EQ(first->Load().error, std::nullopt);
  // The empty string stands for the state just after the load. The second pass comes after a save
  // has put a new file at the path, where a lock held only on the old file would no longer refuse
  // anybody.
  for (const std::string change : {"", "L4o2cP4"}) {
    if (!change.empty()) {
      first->Changed(200, change);  // a new file takes the old one's place, locked as well
      first->Flush();
    }
    CompositionFile second(path, Recorder(), kOnlyFlush);
    EXPECT_EQ(second.Load().error, in_use) << change;
  }
  EXPECT_EQ(ReadText(path), "T200L4o2cP4\n");
  // The end of the first object must free the lock; otherwise the load below would be refused like
  // the ones in the loop.
  first.reset();
  CompositionFile again(path, Recorder(), kOnlyFlush);
  EXPECT_EQ(again.Load().composition, "L4o2cP4");
  EXPECT_TRUE(Reports().empty());
}

TEST_F(CompositionFileTest, OfTwoStartedOnAMissingFileTheSecondIsRefused) {
  // The path's lock holds while there is no file to lock, through every path to it.
  fs::create_directory(folder_.Path() / "sub");
  // The link's target is relative to the folder the link is in, so "link/song" and "sub/song" are
  // one path once resolved.
  fs::create_symlink("sub", folder_.Path() / "link");
  const std::string path = folder_ / "sub/song";
  const std::string in_use = "in use by another tunelo (pid " + std::to_string(::getpid()) + ")";
  CompositionFile first(path, Recorder(), kOnlyFlush);
  ASSERT_EQ(first.Load().error, std::nullopt);
  // The same path, one through a symlink and one with ".." in it must meet the same lock.
  // Comparing the paths as strings would miss the last two.
  for (const std::string& other : {path, folder_ / "link/song", folder_ / "sub/../sub/song"}) {
    CompositionFile second(other, Recorder(), kOnlyFlush);
    EXPECT_EQ(second.Load().error, "tunelo: " + other + ": " + in_use) << other;
  }
  CompositionFile beside(folder_ / "sub/song2", Recorder(), kOnlyFlush);
  EXPECT_EQ(beside.Load().error, std::nullopt) << "another name in the folder is free";
  // Being refused must not have disturbed the first one's hold: it can still create the file at
  // its first save.
  first.Changed(200, "L4o2c");
  first.Flush();
  EXPECT_EQ(ReadText(path), "T200L4o2c\n");
  EXPECT_TRUE(Reports().empty());
}

TEST_F(CompositionFileTest, AFileChangedOnDiskIsNeverReplacedTheTextGoesBesideIt) {
  const std::string path = folder_ / "song";
  // Each row changes the file behind the back of an open CompositionFile. In the row of the same
  // length, "T200L4o2d\n" replaces "T200L4o2c\n", so the size alone would not give the change
  // away.
  const struct {
    const char* name;
    std::function<void()> change;
    std::optional<std::string> file_after;  // FILE's text afterwards (none: missing)
  } cases[] = {
      {"replaced by mv",
       [&] {
         WriteText(folder_ / "other", "L8o4c\n");
         fs::rename(folder_ / "other", path);
       },
       "L8o4c\n"},
      {"removed", [&] { fs::remove(path); }, std::nullopt},
      {"written by another program", [&] { WriteText(path, "T120L2o3e\n"); }, "T120L2o3e\n"},
      {"the same length", [&] { WriteText(path, "T200L4o2d\n"); }, "T200L4o2d\n"},
  };
  for (const auto& c : cases) {
    // The folder is emptied for each row, since a copy left by the row before would take the name
    // ending in 1 and push the next copy to 2.
    for (const auto& name : Names(folder_.Path())) fs::remove(folder_.Path() / name);
    std::vector<std::string> kept;
    {
      CompositionFile file(path, Recorder(), kOnlyFlush);
      file.OnKeptBeside([&](const std::string& where) { kept.push_back(where); });
      ASSERT_EQ(file.Load().error, std::nullopt);
      // A first save of its own makes the file on disk one that this object wrote, so the change
      // that follows is clearly someone else's.
      file.Changed(200, "L4o2c");
      file.Flush();
      ASSERT_EQ(ReadText(path), "T200L4o2c\n") << c.name;
      c.change();
      file.Changed(200, "L4o2cP4");
      file.Flush();
      EXPECT_EQ(kept, std::vector<std::string>{path + ".tunelo-1"}) << c.name;
      EXPECT_EQ(file.SavePath(), path + ".tunelo-1") << c.name;
      EXPECT_EQ(file.LastOutcome(), CompositionFile::Outcome::Saved) << c.name;
      // Once the text has moved, later saves follow it to the same copy: the text is found there
      // below, and the callback must not be called again.
      file.Changed(200, "L4o2cP4P8");  // goes on in the file beside
      file.Flush();
      CompositionFile second(path + ".tunelo-1", Recorder(), kOnlyFlush);
      EXPECT_NE(second.Load().error, std::nullopt) << c.name << ": the copy is locked too";
    }
    EXPECT_EQ(ReadText(path + ".tunelo-1"), "T200L4o2cP4P8\n") << c.name;
    if (c.file_after) {
      EXPECT_EQ(ReadText(path), *c.file_after) << c.name;
    } else {
      // A removed file stays removed; the save must not bring it back under its old name.
      EXPECT_FALSE(fs::exists(path)) << c.name;
    }
    EXPECT_EQ(kept.size(), 1u) << c.name;
  }
  EXPECT_TRUE(Reports().empty());
}

TEST_F(CompositionFileTest, AFileMadeMeanwhileIsNotReplacedAndTheNamesBesideItAreLeft) {
  const std::string path = folder_ / "song";
  CompositionFile file(path, Recorder(), kOnlyFlush);
  ASSERT_EQ(file.Load().error, std::nullopt);
  // The load found nothing at the path, so a file there at the first save cannot be this object's.
  // It is kept, and the search for a free name passes over the taken one to the next number.
  WriteText(path, "L4o4c\n");  // another program made it after the load
  WriteText(path + ".tunelo-1", "taken");
  file.Changed(200, "L4o2c");
  file.Flush();
  EXPECT_EQ(file.SavePath(), path + ".tunelo-2");
  EXPECT_EQ(ReadText(path + ".tunelo-2"), "T200L4o2c\n");
  EXPECT_EQ(ReadText(path), "L4o4c\n");
  EXPECT_EQ(ReadText(path + ".tunelo-1"), "taken");
}

TEST_F(CompositionFileTest, AFileWithMoreThanOneLinkIsSavedInPlaceAndLockedThroughEach) {
  const std::string path = folder_ / "song";
  WriteText(path, "L4o2c\n");
  fs::create_hard_link(path, folder_ / "link");
  // The inode is kept for comparison at the end. Putting a new file at the path would give this
  // name a new inode and leave the other link with the old text.
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  CompositionFile file(path, Recorder(), kOnlyFlush);
  ASSERT_EQ(file.Load().error, std::nullopt);
  CompositionFile second(folder_ / "link", Recorder(), kOnlyFlush);
  EXPECT_NE(second.Load().error, std::nullopt) << "the same file by another name";
  // The texts first grow and then shrink twice, so a rewrite in place must also cut off what is
  // left of the longer text. Reading through the other link shows that both names still share one
  // file.
  for (const std::string composition : {"L4o2cL4o2d", "L4o2c", ""}) {
    file.Changed(200, composition);
    file.Flush();
    EXPECT_EQ(ReadText(folder_ / "link"), "T200" + composition + "\n");
  }
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(CompositionFileTest, ALockLeftByAProcessThatDiedNeverBlocks) {
  const std::string path = folder_ / "song";
  WriteText(path, "L4o2c\n");
  // SIGKILL runs no destructors, so the lock can be freed only by the system as the process ends.
  // A result of 1 would mean that the load failed, 2 that the child survived the signal.
  const int status = testing::InChild([&] {
    CompositionFile file(path, {}, kOnlyFlush);
    if (file.Load().error) return 1;
    ::raise(SIGKILL);
    return 2;
  });
  ASSERT_EQ(status, 128 + SIGKILL);
  CompositionFile file(path, Recorder(), kOnlyFlush);
  EXPECT_EQ(file.Load().composition, "L4o2c");
}

// In a child: from here on the user nobody (root may write anywhere).
bool BecomeNobody() {
  // The order matters: groups and group id go first, because once the user id is given up the
  // process may no longer change them. Real, effective and saved ids are all set, so there is no
  // way back; that is why it runs in a child. It fails when the test does not run as root.
  return ::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
         ::setresuid(65534, 65534, 65534) == 0;
}

TEST_F(CompositionFileTest, AFileTheUserMayNotWriteIsReadOnlyAndNothingIsWritten) {
  fs::create_directory(folder_.Path() / "shared");
  // Nobody may create and rename files in this folder, so the read-only song could be replaced
  // even though it cannot be written. The test demands that the file's own mode is respected.
  fs::permissions(folder_.Path() / "shared", fs::perms(0777));
  fs::create_directory(folder_.Path() / "closed");
  fs::permissions(folder_.Path() / "closed", fs::perms(0555));
  const std::string song = folder_ / "shared/song";
  WriteText(song, "L4o2c\n", 0444);
  const int status = testing::InChild([&] {
    if (!BecomeNobody()) return testing::kCannotSetUp;
    for (const std::string& path : {song, folder_ / "closed/new"}) {
      // A delay of one millisecond gives the saver the chance to write on its own if it did not
      // heed the read-only state.
      CompositionFile file(path, {}, {std::chrono::milliseconds(1)});
      const LoadedComposition loaded = file.Load();
      CHILD_CHECK(!loaded.error);
      CHILD_CHECK(file.ReadOnly());
      CHILD_CHECK(!file.Unsaved());
      file.Changed(200, loaded.composition + "P4");
      file.Flush();
      CHILD_CHECK(file.Unsaved());
      // Neither path has a tempo on disk, and a missing file counts as an empty composition, so
      // both equal the loaded text at the start tempo. Unsaved() has to compare tempo and text,
      // not just remember that something changed.
      file.Changed(kStartTempo, loaded.composition);  // back to what the file holds
      CHILD_CHECK(!file.Unsaved());
      file.Changed(225, loaded.composition);  // a tempo change is a change
      CHILD_CHECK(file.Unsaved());
      file.Changed(200, "");
      // With flushes and changes behind it the outcome is still None: no save was tried, so none
      // could fail either.
      CHILD_CHECK(file.LastOutcome() == CompositionFile::Outcome::None);
    }
    return 0;
  });
  ASSERT_NE(status, testing::kCannotSetUp) << "could not become nobody";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadText(song), "L4o2c\n");
  EXPECT_EQ(ModeOf(song) & 07777, 0444u);
  // No second name in the writable folder means that no copy was put beside the read-only file.
  EXPECT_EQ(Names(folder_.Path() / "shared"), std::set<std::string>{"song"});
  EXPECT_TRUE(Names(folder_.Path() / "closed").empty());
}

TEST_F(CompositionFileTest, LoadCompletesASaveInPlaceThatWasCutShort) {
  const std::string path = folder_ / "song";
  // The old text has 2,005 bytes and the new one 9,005: four for the tempo, 9,000 notes and the
  // line end.
  const std::string old_text = "T225" + std::string(2000, 'c') + "\n";
  const std::string new_text = "T225" + std::string(9000, 'd') + "\n";
  // The room is taken first (blanks after the old text), then the text is written.
  const std::string torn = new_text.substr(0, 4096) + std::string(new_text.size() - 4096, ' ');
  const struct {
    const char* name;
    std::string file;                      // FILE's text when the piano starts
    std::string composition;               // what Load() gives
    std::optional<std::string> recovered;  // and tells
    rlim_t size_limit;
  } cases[] = {
      {"a page of the new text", torn, std::string(9000, 'd'), RestoredMessage(path),
       RLIM_INFINITY},
      {"the room taken, no text yet", old_text + std::string(7000, ' '), std::string(9000, 'd'),
       RestoredMessage(path), RLIM_INFINITY},
      {"the new text whole, the copy not removed", new_text, std::string(9000, 'd'), std::nullopt,
       RLIM_INFINITY},
      {"the new text padded before the cut", new_text + "      ", std::string(9000, 'd'),
       std::nullopt, RLIM_INFINITY},
      {"no room for the new text", old_text, std::string(2000, 'c'),
       NotRestoredMessage(path, std::strerror(EFBIG)), 8192},
  };
  for (const auto& c : cases) {
    // Each row has a child of its own because the file-size limit applies to the whole process and
    // would also bind the rows and tests after it.
    const int status = testing::InChild([&] {
      WriteText(path, c.file);
      struct stat before {};
      CHILD_CHECK(::stat(path.c_str(), &before) == 0);
      const int fd = ::open(path.c_str(), O_RDONLY);
      // Builds by hand what a save in place leaves when it dies: a recovery copy with the whole
      // new text, tied to the open file.
      const std::string copy =
          KeepRecoveryCopy(RecoveryFolders(), fd, path, std::as_bytes(std::span(new_text)));
      ::close(fd);
      // Set only after the copy is made, since the copy's text is itself longer than the 8,192
      // bytes of the last row. In that row completing the save needs 9,005 bytes and must fail
      // with EFBIG, leaving the old text loaded.
      const struct rlimit limit { c.size_limit, c.size_limit };
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return testing::kCannotSetUp;
      CompositionFile file(path, {}, kOnlyFlush);
      const LoadedComposition loaded = file.Load();
      CHILD_CHECK(!loaded.error);
      CHILD_CHECK(loaded.composition == c.composition);
      CHILD_CHECK(loaded.recovered == c.recovered);
      // The copy must be gone in every row, also where the text could not be restored; otherwise
      // the next start would take up the same save again.
      CHILD_CHECK(!fs::exists(copy));
      struct stat after {};
      // The same inode shows that the save was completed in the file itself, not by a new file put
      // in its place.
      CHILD_CHECK(::stat(path.c_str(), &after) == 0 && after.st_ino == before.st_ino);
      return 0;
    });
    EXPECT_EQ(status, 0) << c.name;
  }
}

TEST_F(CompositionFileTest, ASaveCutShortThatCannotBeCompletedIsRefusedAndTheCopyKept) {
  fs::create_directory(folder_.Path() / "ro");
  const std::string path = folder_ / "ro/song";
  const std::string new_text = "T225" + std::string(9000, 'd') + "\n";
  // Its room taken, one page of it written.
  const std::string torn = new_text.substr(0, 4096) + std::string(new_text.size() - 4096, ' ');
  WriteText(path, torn, 0444);  // made read-only after the save was cut short
  const int status = testing::InChild([&] {
    if (!BecomeNobody()) return testing::kCannotSetUp;
    const int fd = ::open(path.c_str(), O_RDONLY);
    const std::string copy =
        KeepRecoveryCopy(RecoveryFolders(), fd, path, std::as_bytes(std::span(new_text)));
    ::close(fd);
    // Two starts, because the first refusal must leave the copy where it is: it holds the only
    // whole text, and the second start has to name it again.
    for (int start = 0; start < 2; ++start) {
      CompositionFile file(path, {}, kOnlyFlush);
      const LoadedComposition loaded = file.Load();
      CHILD_CHECK(loaded.error ==
                  "tunelo: " + path +
                      ": a save was cut short and the file is read-only now; its text is in " +
                      copy);
    }
    CHILD_CHECK(ReadText(copy) == new_text);
    // The refused starts keep the copy, so the test clears it away itself.
    RemoveRecoveryCopy(copy);
    return 0;
  });
  ASSERT_NE(status, testing::kCannotSetUp) << "could not become nobody";
  EXPECT_EQ(status, 0);
  // The torn text is still there byte for byte; a refused start changes nothing in the file.
  EXPECT_EQ(ReadText(path), torn);
}

// How the in-place saves of the kill loop go; every save changes the note of the one before
// (c, d), so that each rewrites the whole file from its eighth byte, and a write cut short
// leaves a text that is neither. Growing: 6,500 bytes more each time, up to 27,000 and back.
// Shortening: 6,500 bytes fewer each time, down from 27,000. FullDisk and SizeLimit: 11,500
// bytes, 5,000 (cut by several pages), 18,000 (more pages than the first held), again and
// again; on a filesystem that is full, or under a file-size limit (ulimit -f) past the first
// size, every third save fails and must leave the last one whole.
enum class KillLoop { Growing, Shortening, FullDisk, SizeLimit };

std::string KillLoopName(KillLoop loop) {
  switch (loop) {
    case KillLoop::Growing:
      return "Growing";
    case KillLoop::Shortening:
      return "Shortening";
    case KillLoop::FullDisk:
      return "FullDisk";
    case KillLoop::SizeLimit:
      return "SizeLimit";
  }
  return "";
}

// The composition of the K-th save of the kill loop.
std::string KillLoopComposition(std::uint64_t k, KillLoop loop) {
  constexpr std::uint64_t kStep = 1300;  // notes of 5 bytes: 6,500 bytes
  // For k = 7 in Growing: 200 + 2 * 1300 = 2,800 notes, 14,000 bytes. Shortening runs the same
  // five sizes backwards, so there k = 7 gives the same and k = 5 the longest, 27,000 bytes.
  std::uint64_t notes = 200 + (k % 5) * kStep;
  if (loop == KillLoop::Shortening) notes = 200 + (4 - k % 5) * kStep;
  if (loop == KillLoop::FullDisk || loop == KillLoop::SizeLimit) {
    notes = std::array<std::uint64_t, 3>{2300, 1000, 3600}[k % 3];
  }
  // The note alternates with k, so two saves in a row differ also where the sizes wrap around.
  const std::string note = k % 2 == 0 ? "L4o2c" : "L4o2d";
  std::string composition;
  for (std::uint64_t i = 0; i < notes; ++i) composition += note;
  return composition;
}
std::string KillLoopText(std::uint64_t k, KillLoop loop) {
  return CompositionText(kStartTempo, KillLoopComposition(k, loop));
}

// TEXT is the save SAVE, or that save padded with blanks to an older one's length.
bool HoldsSave(const std::string& text, const std::string& save) {
  // A save ends with its line end, so a longer composition that begins with the same notes does
  // not pass for it. With no padding the search starts at the end of the text, finds nothing, and
  // the answer is true.
  return text.starts_with(save) && text.find_first_not_of(' ', save.size()) == std::string::npos;
}

// What a kill loop's child tells before and after each save.
struct SaveMark {
  std::uint64_t k = 0;
  enum : std::uint64_t { Starting, Saved, Failed } what = Starting;
};

class InPlaceKillTest : public CompositionFileTest, public ::testing::WithParamInterface<KillLoop> {
 protected:
  void TearDown() override {
    // Has to come before the temporary folder is removed by the fixture's end. MNT_DETACH takes
    // the mount away even if something still has it open.
    if (mounted_) ::umount2((folder_ / "ro").c_str(), MNT_DETACH);
  }
  // In a child, as the saver: the recovery copies in a state folder of nobody's own.
  bool BecomeSaver() {
    return BecomeNobody() && ::setenv("XDG_STATE_HOME", state_.c_str(), 1) == 0;
  }
  // FILE's text once a piano started on it as the next start would, completing a save cut
  // short; whether it did is told in RESTORED. Nothing when the start fails.
  std::optional<std::string> NextStart(const std::string& path, bool& restored) {
    // The start runs in a child because it must be made as nobody, and the parent has to stay root
    // for the next round. The child tells its result in one byte: 'e' for an error, 'r' for a
    // completed save, 'n' for neither.
    int result[2];
    if (::pipe(result) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(result[0]);
      // The child leaves by _exit on every path, so it does not run the destructors of the fixture
      // it inherited, which would remove the folders the parent still uses.
      if (!BecomeSaver()) ::_exit(testing::kCannotSetUp);
      CompositionFile file(path, {}, kOnlyFlush);
      const LoadedComposition loaded = file.Load();
      const char told = loaded.error ? 'e' : loaded.recovered == RestoredMessage(path) ? 'r' : 'n';
      ::_exit(::write(result[1], &told, 1) == 1 ? 0 : 1);
    }
    ::close(result[1]);
    char told = 'e';
    // The parent has closed its own writing end, so a child that dies without a word gives an end
    // of file here and not an endless wait.
    const bool read = ::read(result[0], &told, 1) == 1;
    ::close(result[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!read || told == 'e' || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    restored = told == 'r';
    return ReadText(path);
  }
  // Whether a recovery copy is in the saver's state folder.
  bool HasCopy() const {
    // Before the first copy is made the subfolder may not exist yet; with the error code the loop
    // is then empty instead of throwing.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(state_ + "/tunelo", ignored)) {
      if (entry.path().filename().string().ends_with(".recovery")) return true;
    }
    return false;
  }
  static bool Readable(int fd) {
    pollfd ready{fd, POLLIN, 0};
    // A timeout of 0 only asks and does not wait. A closed pipe counts as ready too, so a loop on
    // this also ends when the child has died.
    return ::poll(&ready, 1, 0) == 1;
  }
  // Initialised from folder_, which belongs to the base class and is therefore complete by now.
  std::string state_ = folder_ / "state";
  // The folder for FILE: a small filesystem of its own for FullDisk.
  bool MakeFolder(KillLoop loop) {
    fs::create_directory(folder_.Path() / "ro");
    if (loop != KillLoop::FullDisk) return true;
    // 256 KiB are 64 pages of 4,096 bytes, quick to fill up. If either step fails, mounted_ stays
    // false and TearDown() leaves the folder alone.
    mounted_ = testing::PrivateMounts() && testing::MountTmpfs(folder_ / "ro", 256 * 1024);
    return mounted_;
  }
  bool mounted_ = false;
};

TEST_P(InPlaceKillTest, AKillDuringAnInPlaceSaveLeavesTheLastSaveOrTheOneBefore) {
  const KillLoop loop = GetParam();
  // A writable file in a folder closed to the saver (nobody: root may write anywhere).
  if (!MakeFolder(loop)) {
    // Under CI a skip could go unnoticed and the full disk would never be tested, so there it
    // counts as a failure.
    if (testing::UnderCi()) FAIL() << "cannot mount a small tmpfs";
    GTEST_SKIP() << "cannot mount a small tmpfs";
  }
  const std::string path = folder_ / "ro/song";
  const std::string filler = folder_ / "ro/filler";
  std::uint64_t saved = 0;
  // Save 0 is written by the test itself. Anyone may write the file, but the folder is then
  // closed, so the saver can neither rename a new file over it nor put one beside it and has to
  // write in place.
  WriteText(path, KillLoopText(saved, loop), 0666);
  fs::permissions(folder_.Path() / "ro", fs::perms(0555));
  if (loop == KillLoop::FullDisk) {
    // Filling up after the file is written leaves the saver just the pages the file holds: three
    // for save 0. Save 1 fits in two, while save 2 with 18,000 bytes needs five and fails.
    std::ofstream fill(filler, std::ios::binary);
    const std::string block(4096, 'x');
    while (fill.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  fs::create_directory(state_);
  ASSERT_EQ(::chown(state_.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(state_.c_str(), 0700), 0);
  struct stat before {};
  // The limit is the exact size of save 0. Save 3 has that size and still fits; save 2 with its
  // 18,000 bytes goes past it.
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  // Past the first size, short of the longest.
  const rlim_t size_limit = KillLoopText(0, loop).size();
  // A fixed seed repeats the draws from run to run; where a kill lands in a save still depends on
  // timing.
  std::mt19937 random(20261221);
  int failed = 0, torn = 0, restored_rounds = 0;
#if defined(__SANITIZE_THREAD__)
  constexpr int kRounds = 30;  // each fork of a process under the thread checker is slow
#else
  constexpr int kRounds = 300;
#endif
  for (int round = 0; round < kRounds; ++round) {
    int marks[2];
    ASSERT_EQ(::pipe2(marks, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(marks[0]);
      if (!BecomeSaver()) ::_exit(testing::kCannotSetUp);
      // SIGXFSZ as a shell leaves it: a write past the limit would end the child with it.
      const struct rlimit limit { size_limit, size_limit };
      if (loop == KillLoop::SizeLimit && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
      CompositionFile file(path, {}, kOnlyFlush);
      if (file.Load().error) ::_exit(4);
      // The child knows the last good save from the parent's memory at the fork and goes on from
      // the number after it. The loop has no end of its own: the child stops by the kill, or by an
      // exit code that the parent reports.
      for (std::uint64_t k = saved + 1;; ++k) {
        // Told before the save starts: the parent aims its kill from here.
        SaveMark mark{k, SaveMark::Starting};
        if (::write(marks[1], &mark, sizeof mark) != sizeof mark) ::_exit(1);
        file.Changed(kStartTempo, KillLoopComposition(k, loop));
        file.Flush();
        const bool ok = file.LastOutcome() == CompositionFile::Outcome::Saved;
        // These two loops have neither a full disk nor a limit, so a failed save there is an error
        // of its own and ends the child with code 2.
        if (!ok && (loop == KillLoop::Growing || loop == KillLoop::Shortening)) ::_exit(2);
        mark.what = ok ? SaveMark::Saved : SaveMark::Failed;
        if (::write(marks[1], &mark, sizeof mark) != sizeof mark) ::_exit(1);
      }
    }
    ::close(marks[1]);
    SaveMark mark;
    std::uint64_t started = saved;
    const int saves_before_kill = std::uniform_int_distribution(1, 4)(random);
    // Reads up to the Starting mark of the save to be hit. With save 10 done and a draw of 2 it
    // reads Starting 11, Saved 11 and Starting 12, then leaves with saved at 11 and 12 under way.
    for (int i = 0; i < saves_before_kill;) {
      ASSERT_EQ(::read(marks[0], &mark, sizeof mark), sizeof mark) << "round " << round;
      if (mark.what == SaveMark::Starting) ++i;
      if (mark.what == SaveMark::Saved) saved = mark.k;
      failed += mark.what == SaveMark::Failed ? 1 : 0;
    }
    // Aimed anywhere in the save (the recovery copy, the write in place, the flushes), or
    // in every other round at the write in place: just after the copy is there (unless the
    // save ends first).
    if (round % 2 == 1) {
      while (!HasCopy() && !Readable(marks[0])) {
      }
    }
    const int most = round % 2 == 1 ? 60 : 1500;
    const auto spin = std::chrono::microseconds(std::uniform_int_distribution(0, most)(random));
    // A busy wait, because a sleep may last longer than the few microseconds that separate one
    // step of a save from the next.
    for (const auto until = std::chrono::steady_clock::now() + spin;
         std::chrono::steady_clock::now() < until;) {
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child must have died by the kill. An exit status here means that one of its own checks
    // failed first.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "round " << round << ": status " << status;
    started = mark.k;
    // The child may have got further before the kill reached it. With Saved 12 and Starting 13
    // still in the pipe, saved becomes 12 and started 13. The read ends because no writing end is
    // left open.
    while (::read(marks[0], &mark, sizeof mark) == sizeof mark) {
      if (mark.what == SaveMark::Starting) started = mark.k;
      if (mark.what == SaveMark::Saved) saved = mark.k;
      failed += mark.what == SaveMark::Failed ? 1 : 0;
    }
    ::close(marks[0]);
    // Read before the next start, which may complete the save and so hide that the kill had torn
    // the text.
    const std::string cut = ReadText(path);
    torn += HoldsSave(cut, KillLoopText(started, loop)) || HoldsSave(cut, KillLoopText(saved, loop))
                ? 0
                : 1;
    bool restored = false;
    const std::optional<std::string> next = NextStart(path, restored);
    ASSERT_TRUE(next) << "round " << round << ": the next start fails";
    restored_rounds += restored ? 1 : 0;
    const std::string& text = *next;
    // The started save may be whole although its Saved mark never came, if the kill fell between
    // the two or the next start completed it. It then becomes the last good one, and the next
    // child counts on from there.
    if (HoldsSave(text, KillLoopText(started, loop))) {
      saved = started;
    } else {
      ASSERT_TRUE(HoldsSave(text, KillLoopText(saved, loop)))
          << "round " << round << ": neither save " << started << " nor save " << saved
          << ", the last that succeeded: " << text.size() << " bytes, differing from save "
          << started << " at "
          << std::mismatch(text.begin(), text.end(), KillLoopText(started, loop).begin(),
                           KillLoopText(started, loop).end())
                     .first -
                 text.begin()
          << ": " << text.substr(text.size() - 30);
    }
    // The file may still carry padding, so it is also parsed: what counts for the user is that
    // exactly one save's composition comes out.
    const ParsedComposition parsed = ParseComposition(text);
    ASSERT_TRUE(parsed.Ok()) << "round " << round << ": column " << parsed.column;
    ASSERT_EQ(parsed.composition, KillLoopComposition(saved, loop)) << "round " << round;
  }
  std::printf(
      "%d rounds, saves 1 to %ju, %d of them failed; %d kills left FILE cut short, %d next "
      "starts completed a save\n",
      kRounds, static_cast<std::uintmax_t>(saved), failed, torn, restored_rounds);
  // On average more than one save a round has to have succeeded; fewer would mean that the loop
  // hardly saved at all.
  EXPECT_GT(saved, std::uint64_t{kRounds});
  // A torn file must have been completed by the start after it. There may be more completions than
  // torn files: with only the room taken, the file still passes for the old save plus blanks.
  EXPECT_GE(restored_rounds, torn);
  if (loop == KillLoop::FullDisk || loop == KillLoop::SizeLimit) {
    EXPECT_GT(failed, 0) << "no save met the full disk or the limit";
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, before.st_ino) << "written in place, not replaced";
  // Exists only in the FullDisk loop; removing a missing file is no error, so the other loops need
  // no test for it.
  fs::remove(filler);
  EXPECT_EQ(Names(folder_.Path() / "ro"), std::set<std::string>{"song"});
  // A start follows every kill and must have removed the copy that the kill left, so anything
  // still in this folder is a failure.
  for (const auto& name : Names(state_ + "/tunelo")) ADD_FAILURE() << "left behind: " << name;
}

// The enumerator's name becomes part of each test's name, which has to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Saves, InPlaceKillTest,
                         ::testing::Values(KillLoop::Growing, KillLoop::Shortening,
                                           KillLoop::FullDisk, KillLoop::SizeLimit),
                         [](const auto& loop) { return KillLoopName(loop.param); });

TEST_F(CompositionFileTest, SymlinkStaysALinkAndModeIsKept) {
  WriteText(folder_ / "real", "P4\n", 0640);
  fs::create_symlink("real", folder_.Path() / "song");
  CompositionFile file(folder_ / "song", Recorder(), kOnlyFlush);
  EXPECT_EQ(file.Load().composition, "P4");
  file.Changed(200, "P4L2o4f#");
  file.Flush();
  // The save must go to the link's target. A rename onto the link's own name would turn it into a
  // regular file and leave "real" with the old text.
  EXPECT_TRUE(S_ISLNK(ModeOf(folder_ / "song")));
  EXPECT_EQ(ReadText(folder_ / "real"), "T200P4L2o4f#\n");
  // 0640 is set on purpose when the file is made, and whoever could read it before the save must
  // be the same afterwards.
  EXPECT_EQ(ModeOf(folder_ / "real") & 07777, 0640u);
  EXPECT_EQ(Names(folder_.Path()), (std::set<std::string>{"real", "song"}));
}

}  // namespace
}  // namespace tunelo::keyboard
