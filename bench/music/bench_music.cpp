// Interpreting and queueing a whole composition in virtual time, as a playback of the
// piano's longest possible recording does.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "music/music.h"
#include "music/player.h"

namespace tunelo::music {
namespace {

// What the piano records: length commands, key notes ("o", octave, letter, sign) and
// rests, up to the 32,767 characters a composition may hold.
std::string Composition(std::size_t size) {
  static const char* const kLengths[] = {"L2", "L4", "L8"};
  static const char* const kKeys[] = {"c",  "c#", "d",  "e-", "e",  "f",
                                      "f#", "g",  "g#", "a",  "b-", "b"};
  static const char* const kRests[] = {"P2", "P4", "P8"};
  std::mt19937 random(2024);
  std::string text;
  while (size - text.size() > 12) {
    if (random() % 8 == 0) {
      text += kRests[random() % 3];
    } else {
      text += std::string(kLengths[random() % 3]) + "o" + std::to_string(2 + random() % 3) +
              kKeys[random() % 12];
    }
  }
  // The last 5 to 12 characters: notes of 5 and 6 characters and rests of 2.
  static const char* const kEnd[] = {"L4o2c",     "L4o2c#",     "L4o2cP4",     "L4o2c#P4",
                                     "L4o2cP4P8", "L4o2cL8o3d", "L4o2cL8o3e-", "L4o2c#L8o3e-"};
  return text + kEnd[size - text.size() - 5];
}

// A clock that only counts: the player runs in virtual time and nothing is rendered.
void BM_PlayComposition(benchmark::State& state) {
  const std::string composition = Composition(32767);
  if (composition.size() != 32767) state.SkipWithError("composition of the wrong size");
  std::uint64_t ticks = 0;
  for (auto _ : state) {
    Player player;
    VirtualClock clock(player);
    ScopedToneOutput attached(player, clock);
    PlayMusic(player, "t 200");
    PlayMusic(player, composition);
    benchmark::DoNotOptimize(ticks += clock.Ticks());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(composition.size()));
  state.counters["virtual_s"] =
      benchmark::Counter(static_cast<double>(ticks) * kClocksPerTick / kTimerClockHz /
                             static_cast<double>(state.iterations()),
                         benchmark::Counter::kDefaults);
}
BENCHMARK(BM_PlayComposition)->Unit(benchmark::kMicrosecond);

// Pathological input: a note followed by 30,000 dots, and a number behind 30,000 signs.
void BM_PathologicalText(benchmark::State& state) {
  const std::string text = "c" + std::string(30000, '.') + "T" + std::string(30000, '-') + "200";
  for (auto _ : state) {
    Player player;
    PlayMusic(player, text);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_PathologicalText)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tunelo::music
