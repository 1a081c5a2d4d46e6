// Where a string's commands stand, the settings before a place, and the span that sounds.

#include "music/music_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "music/player.h"
#include "tests/music/player_test_support.h"

namespace tunelo::music {

void PrintTo(const SourceSpan& span, std::ostream* os) {
  *os << "[" << span.begin << "," << span.end << ")";
}

namespace {

// The characters of each command, as text.
std::vector<std::string> Pieces(std::string_view text, const std::vector<Command>& commands) {
  std::vector<std::string> pieces;
  for (const Command& c : commands) {
    const char kind = c.kind == CommandKind::Note ? 'n' : c.kind == CommandKind::Rest ? 'r' : 's';
    pieces.push_back(kind + std::string(":") +
                     std::string(text.substr(c.span.begin, c.span.end - c.span.begin)));
  }
  return pieces;
}

TEST(CommandsOf, EachCommandHasItsCharacters) {
  struct Row {
    std::string text;
    std::vector<std::string> pieces;
    std::size_t error_column;
  };
  const std::vector<Row> rows = {
      {"", {}, 0},
      {"T200L4o2c", {"s:T200", "s:L4", "s:o2", "n:c"}, 0},
      // Sign, length and dots belong to the note; blanks after a command do not.
      {"c#8.. d- e", {"n:c#8..", "n:d-", "n:e"}, 0},
      {"t 2 0 0 c", {"s:t 2 0 0", "n:c"}, 0},
      {"P4 p8. N37;8 N0", {"r:P4", "r:p8.", "n:N37;8", "r:N0"}, 0},
      {"MB ML < > P0", {"s:MB", "s:ML", "s:<", "s:>", "s:P0"}, 0},
      // Up to the error, which is reported at its column.
      {"L4o3ex", {"s:L4", "s:o3", "n:e"}, 6},
      {"o3e L", {"s:o3", "n:e"}, 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const CommandsOfText found = CommandsOf(row.text);
    EXPECT_EQ(Pieces(row.text, found.commands), row.pieces);
    EXPECT_EQ(found.error_column, row.error_column);
  }
}

TEST(SettingsBefore, TheTextBeforeAPlaceSetsTheNote) {
  const std::string text = "T150 O3 L8 MS c d O5 L2 T90 ML e MN f";
  struct Row {
    std::string before;  // the text up to the note played from
    MusicSettings settings;
  };
  const std::vector<Row> rows = {
      {"", {}},
      {"T150 O3 L8 MS ", {3, 8, 150, Articulation::Staccato, Mode::Foreground}},
      {"T150 O3 L8 MS c d O5 L2 T90 ML ", {5, 2, 90, Articulation::Legato, Mode::Foreground}},
      {"T150 O3 L8 MS c d O5 L2 T90 ML e MN ", {5, 2, 90, Articulation::Normal, Mode::Foreground}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.before);
    ASSERT_TRUE(text.starts_with(row.before));
    const std::optional<MusicSettings> settings = SettingsBefore(text, row.before.size());
    ASSERT_TRUE(settings);
    EXPECT_EQ(*settings, row.settings);
  }
  EXPECT_FALSE(SettingsBefore("c x d", 4));
  // "<" and ">" count as the player counts them, from where they stand.
  EXPECT_EQ(SettingsBefore("o0 < < c > > c", 13)->MusicOctave, 2);
}

TEST(CommandStartAt, TheCommandUnderOrAfterTheCursor) {
  const std::string text = "L4 o2c#8  d";
  const std::vector<Command> commands = CommandsOf(text).commands;
  struct Row {
    std::size_t index, start;
  };
  for (const Row row :
       std::vector<Row>{{0, 0}, {1, 0}, {2, 3}, {5, 5}, {7, 5}, {8, 10}, {10, 10}, {11, 11}}) {
    SCOPED_TRACE(row.index);
    EXPECT_EQ(CommandStartAt(commands, row.index, text.size()), row.start);
  }
}

// The player tells which note sounds, at the origin the caller gave, and nothing for notes
// queued without one.
// Virtual time that notes the sounding span as each entry starts.
class SpanClock : public ToneOutput, private TickObserver {
 public:
  explicit SpanClock(Player& player) : player_(player), clock_(player, this) {}
  void Begin() override {}
  void Stopped() override {}
  void Wait() override { clock_.Wait(); }
  void PlayOut() { clock_.RunUntilStopped(); }
  std::vector<std::optional<SourceSpan>> heard;

 private:
  void EntryStarted(std::uint64_t, const QueueEntry&) override {
    heard.push_back(player_.SoundingSpan());
  }
  Player& player_;
  VirtualClock clock_;
};

TEST(SoundingSpan, FollowsTheNotesAsTheyStart) {
  Player player;
  SpanClock clock(player);
  std::vector<std::optional<SourceSpan>>& heard = clock.heard;
  ScopedToneOutput attached(player, clock);
  EXPECT_FALSE(player.SoundingSpan());
  player.TellSourcesFrom(4);
  PlayMusic(player, "c8 P8 d");
  player.TellSourcesFrom(std::nullopt);
  PlayMusic(player, "e");
  clock.PlayOut();
  // Each note's two entries (its sound and its gap), then the rest, then d, then e.
  const std::vector<std::optional<SourceSpan>> expected = {
      SourceSpan{4, 6},   SourceSpan{4, 6}, SourceSpan{7, 9}, SourceSpan{10, 11},
      SourceSpan{10, 11}, std::nullopt,     std::nullopt};
  EXPECT_EQ(heard, expected);
  EXPECT_FALSE(player.SoundingSpan());
}

}  // namespace
}  // namespace tunelo::music
