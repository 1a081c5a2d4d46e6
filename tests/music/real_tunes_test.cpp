// Music strings from public programs: each plays as one call from the initial settings.
#include <gtest/gtest.h>

#include <fstream>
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

TEST(Interpreter, RealTunesPlayWithoutError) {
  const std::vector<std::string> tunes = RealTunes();
  ASSERT_EQ(tunes.size(), 20u) << "tests/data/real-tunes.txt";
  for (std::size_t i = 0; i < tunes.size(); ++i) {
    RecordedPlayer rig;
    EXPECT_NO_THROW(PlayMusic(rig.player, tunes[i])) << "tune " << i + 1 << ": " << tunes[i];
    rig.clock.PlayOut();
    EXPECT_GT(rig.clock.starts.size(), 10u) << "tune " << i + 1 << ": " << tunes[i];
  }
}

}  // namespace
}  // namespace tunelo::music
