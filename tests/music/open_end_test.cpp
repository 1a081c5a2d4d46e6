// Music put after a string that plays: where the string ends in a five-digit number, after
// which the language takes nothing, the number is written in its shortest form first. The
// joined text plays, and plays as the string and the music after it would in two calls.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/run_time_error.h"
#include "music/music.h"
#include "music/player.h"

namespace tunelo::music {
namespace {

struct Entries : QueueWatcher {
  std::vector<QueueEntry> queued;
  void Queued(const QueueEntry& entry, const NoteEntries&) override { queued.push_back(entry); }
  void Dropped() override {}
};

// What TEXTS queue, one PlayMusic call each, and the settings they leave.
struct Played {
  std::vector<QueueEntry> entries;
  MusicSettings settings;
};
Played Play(const std::vector<std::string>& texts) {
  Player player;
  Entries entries;
  player.WatchQueue(&entries);
  for (const std::string& text : texts) PlayMusic(player, text);
  return {entries.queued, player.Settings()};
}

bool operator==(const MusicSettings& a, const MusicSettings& b) {
  return a.MusicOctave == b.MusicOctave && a.MusicLength == b.MusicLength &&
         a.MusicTempo == b.MusicTempo && a.MusicArticulation == b.MusicArticulation &&
         a.MusicMode == b.MusicMode;
}

TEST(OpenEnd, MusicAfterAStringThatPlays) {
  const struct {
    const char* text;
    const char* more;
    const char* joined;
  } rows[] = {
      // Five digits at the end: the number shortened, blanks after it kept.
      {"C00004", "L4o2d", "C4L4o2d"},
      {"O2 C00004", "L4o2d", "O2 C4L4o2d"},
      {"T200 O2 C0 0 0 0 4  ", "L4o2d", "T200 O2 C4  L4o2d"},
      {"C\t0000\t4", "P4", "C\t4P4"},
      {"L00004", "L4o2d", "L4L4o2d"},
      {"P00004", "L4o2d", "P4L4o2d"},
      {"P00000", "P4", "P0P4"},
      {"T00200", "L8o3e-", "T200L8o3e-"},
      {"N00037", "L4o2d", "N37L4o2d"},
      {"N00000", "P2", "N0P2"},
      {"N37;00008", "L4o2d", "N37;8L4o2d"},
      {"D-00004", "L4o2d", "D-4L4o2d"},
      {"c#00008", "L4o2d", "c#8L4o2d"},
      {"C00000", "L4o2d", "C0L4o2d"},
      // Numbers kept in 16 bits: the value the interpreter reads, signs and all.
      {"C65540", "L4o2d", "C4L4o2d"},
      {"t-+-00200", "L4o2d", "t200L4o2d"},
      {"O-65535", "L4o2d", "O1L4o2d"},
      {"L+00008", "P8", "L8P8"},
      // Anything else takes more music as it is.
      {"", "L4o2c", "L4o2c"},
      {"C0004", "L4o2d", "C0004L4o2d"},
      {"C", "L4o2d", "CL4o2d"},
      {"MLC", "P4", "MLCP4"},
      {"T200 O2 C4 ", "L4o2d", "T200 O2 C4 L4o2d"},
      {"O3L8CDE..", "L4o5c#", "O3L8CDE..L4o5c#"},
      {"N37;", "L4o2d", "N37;L4o2d"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(JoinMusic(row.text, row.more), row.joined);
    // What the recorder relies on: the joined text plays, as the two in turn would.
    Played joined, apart;
    ASSERT_NO_THROW(joined = Play({row.joined}));
    ASSERT_NO_THROW(apart = Play({row.text, row.more}));
    EXPECT_EQ(joined.entries, apart.entries);
    EXPECT_TRUE(joined.settings == apart.settings);
  }
}

// Without the rewrite each of these would no longer play once anything follows it.
TEST(OpenEnd, FiveDigitsTakeNothingAfterThem) {
  for (const char* text : {"C00004", "T 0 0 2 0 0", "O-65535", "N37;00008"}) {
    SCOPED_TRACE(text);
    ASSERT_NO_THROW(Play({text}));
    EXPECT_THROW(Play({std::string(text) + "L4o2d"}), RunTimeError);
    ASSERT_TRUE(OpenEndOf(text).has_value());
  }
}

}  // namespace
}  // namespace tunelo::music
