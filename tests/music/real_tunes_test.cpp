// Music strings from public programs: each plays as one call from the initial settings,
// and every entry it queues, with the tick it starts in, matches the tune's golden file
// in tests/golden/tunes/ (written with TUNELO_UPDATE_GOLDEN=1).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "music/music.h"
#include "tests/music/player_test_support.h"

namespace tunelo::music {
namespace {

std::vector<std::string> RealTunes() {
  std::ifstream in(TUNELO_TEST_DATA "/real-tunes.txt");
  std::vector<std::string> tunes;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) tunes.push_back(line);
  }
  return tunes;
}

// The tune on a first line, then one entry a line: the tick it starts in, its kind, its
// ticks and its divisor.
std::string EventsOf(const std::string& tune) {
  RecordedPlayer rig;
  PlayMusic(rig.player, tune);
  rig.clock.PlayOut();
  std::ostringstream text;
  text << "# " << tune << '\n';
  for (const RecordingClock::Start& s : rig.clock.starts) {
    text << s.tick << ' ' << int{s.entry.kind} << ' ' << s.entry.ticks << ' ' << s.entry.divisor
         << '\n';
  }
  return text.str();
}

std::string GoldenPath(std::size_t tune) {
  const std::string number = std::to_string(tune);
  return TUNELO_GOLDEN_DIR "/tunes/" +
         std::string(2 - std::min<std::size_t>(number.size(), 2), '0') + number + ".txt";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Interpreter, RealTunesPlayAsTheirGoldens) {
  const std::vector<std::string> tunes = RealTunes();
  ASSERT_EQ(tunes.size(), 20u) << "tests/data/real-tunes.txt";
  const char* update = std::getenv("TUNELO_UPDATE_GOLDEN");
  for (std::size_t i = 0; i < tunes.size(); ++i) {
    SCOPED_TRACE("tune " + std::to_string(i + 1) + ": " + tunes[i]);
    std::string events;
    ASSERT_NO_THROW(events = EventsOf(tunes[i]));
    const std::string path = GoldenPath(i + 1);
    if (update && std::string(update) == "1") {
      std::ofstream(path, std::ios::binary) << events;
      continue;
    }
    const std::string golden = ReadFile(path);
    ASSERT_FALSE(golden.empty()) << "no golden file " << path
                                 << "; run with TUNELO_UPDATE_GOLDEN=1 to write it";
    EXPECT_EQ(events, golden) << path;
  }
}

}  // namespace
}  // namespace tunelo::music
