// Tone output figures: offline render speed, alias level across the range, the processor
// share of real-time playback through SDL's dummy driver, and how late the silent clock
// ends a tune.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "devices/real_time_output.h"
#include "music/music.h"
#include "music/player.h"
#include "tests/tone/spectrum.h"
#include "tone/speaker_model.h"
#include "tone/tone_output.h"

namespace tunelo::tone {
namespace {

using music::Articulation;
using music::kClocksPerTick;
using music::kTimerClockHz;
using music::Pitch;
using music::Player;
using music::ScopedToneOutput;

struct Note {
  std::optional<Pitch> pitch;
  int length, tempo;
  Articulation articulation;
};

// Queues notes as the interpreter does.
void Queue(Player& player, const Note& n) {
  while (!player.SoundNote(n.pitch, n.length, 0, n.tempo, n.articulation)) {
    player.StartPlayer();
    player.WaitForPlayer();
  }
}

// A tune of about `seconds`: a walk over octaves 1 to 5 in mixed lengths, with rests.
std::vector<Note> Tune(double seconds, bool top_note_only = false) {
  std::vector<Note> notes;
  double ticks = 0;
  const int lengths[] = {4, 8, 8, 16, 4, 2, 8};
  for (int i = 0; ticks < seconds * kTimerClockHz / kClocksPerTick; ++i) {
    Note n{Pitch{(i * 7) % 12, 1 + (i * 3) % 5}, lengths[i % 7], 150, Articulation::Normal};
    if (top_note_only) n = {Pitch{11, 6}, 1, 32, Articulation::Legato};
    if (i % 13 == 12) n.pitch.reset();
    notes.push_back(n);
    ticks += 1.5 * music::DurationUnits(n.tempo, n.length, 0);
  }
  return notes;
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Runs `queue` once an iteration on an offline renderer that streams into a WAV file at
// 48 kHz, as tunelo-play -o does, and reports the audio rendered against the time taken.
template <typename QueueMusic>
void RenderToWav(benchmark::State& state, QueueMusic queue,
                 tunelo::tone::Speaker speaker = tunelo::tone::Speaker::Ideal) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("bench-tone-" + std::to_string(getpid()) + ".wav"))
          .string();
  double audio = 0;
  for (auto _ : state) {
    Player player;
    file_formats::WavWriter file(path, 48000);
    OfflineRenderer renderer(player, 48000, &file, speaker);
    {
      ScopedToneOutput attached(player, renderer);
      queue(player, renderer);
      player.StartPlayer();
      renderer.Finish();
    }
    file.Commit();
    audio += static_cast<double>(renderer.SamplesRendered()) / renderer.Rate();
  }
  std::filesystem::remove(path);
  state.counters["audio_s"] = audio / static_cast<double>(state.iterations());
  state.counters["x_real_time"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
}

// Ten minutes of a synthetic tune; top_note_only: B of octave 6 throughout, the densest
// steps.
void OfflineRenderTenMinutes(benchmark::State& state) {
  const auto notes = Tune(600, state.range(0) != 0);
  RenderToWav(state, [&](Player& player, OfflineRenderer&) {
    for (const Note& n : notes) Queue(player, n);
  });
}
BENCHMARK(OfflineRenderTenMinutes)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("top_note_only")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);

// The real tunes of the test data, one PlayMusic call a line, round and round until ten
// minutes are queued.
void OfflineRenderRealTunes(benchmark::State& state) {
  std::vector<std::string> tunes;
  std::ifstream in(TUNELO_REAL_TUNES);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) tunes.push_back(line);
  }
  if (tunes.empty()) {
    state.SkipWithError("no tunes in " TUNELO_REAL_TUNES);
    return;
  }
  RenderToWav(state, [&](Player& player, OfflineRenderer& renderer) {
    for (std::size_t i = 0; renderer.SamplesRendered() < 600u * 48000; ++i) {
      PlayMusic(player, tunes[i % tunes.size()]);
    }
  });
}
BENCHMARK(OfflineRenderRealTunes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Ten minutes of the synthetic tune through each speaker model (0 ideal, 1 cone, 2 piezo):
// what a model's filter costs.
void OfflineRenderSpeakers(benchmark::State& state) {
  const auto notes = Tune(600, false);
  RenderToWav(
      state,
      [&](Player& player, OfflineRenderer&) {
        for (const Note& n : notes) Queue(player, n);
      },
      static_cast<tunelo::tone::Speaker>(state.range(0)));
}
BENCHMARK(OfflineRenderSpeakers)
    ->DenseRange(0, 2)
    ->ArgName("speaker")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);

// A steady legato note rendered at 48 kHz; alias level over one second from its middle.
void AliasLevel(benchmark::State& state) {
  const Pitch pitch{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
  const std::uint16_t divisor = music::DivisorOf(music::NoteFrequency(pitch));
  double level = 0;
  for (auto _ : state) {
    Player player;
    OfflineRenderer renderer(player, 48000);
    ScopedToneOutput attached(player, renderer);
    Queue(player, {pitch, 1, 60, Articulation::Legato});  // 2400 ticks, about 4 s
    player.StartPlayer();
    renderer.Finish();
    const auto& x = renderer.Samples();
    level = tone_test::AliasLevel(std::span(x).subspan(48000, 48000),
                                  static_cast<double>(kTimerClockHz) / divisor, 48000);
  }
  state.counters["divisor"] = divisor;
  state.counters["alias_dB"] = level;
}
BENCHMARK(AliasLevel)
    ->Args({0, 0})
    ->Args({0, 2})
    ->Args({0, 4})
    ->Args({11, 5})
    ->Args({11, 6})
    ->ArgNames({"semitone", "octave"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Real-time playback through SDL's dummy driver: processor share of the whole process
// while a tune plays (phase 0), while the device is open and nothing plays (phase 1),
// and once the idle device has been closed (phase 2).
void RealTimeCpu(benchmark::State& state) {
  const int phase = static_cast<int>(state.range(0));
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  double cpu = 0, wall = 0;
  std::string problem;
  for (auto _ : state) {
    Player player;
    auto output = devices::OpenRealTimeOutput(player, &problem);
    if (!output->Audible()) {
      state.SkipWithError(("no device: " + problem).c_str());
      break;
    }
    ScopedToneOutput attached(player, *output);
    if (phase == 2) std::this_thread::sleep_for(std::chrono::seconds(4));
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    if (phase == 0) {
      for (const Note& n : Tune(4)) Queue(player, n);
      player.StartPlayer();
      output->WaitUntilSilent();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    }
    cpu += CpuSeconds() - cpu0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["cpu_percent"] = 100 * cpu / wall;
}
BENCHMARK(RealTimeCpu)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("phase")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The ticks the notes below take, counted on a player that nothing else ticks.
std::uint64_t TicksOfShortNotes() {
  Player player;
  std::uint64_t ticks = 0;
  for (int i = 0; i < 30; ++i) {
    while (!player.SoundNote(Pitch{9, 3}, 64, 0, 200, Articulation::Normal)) {
      player.StartPlayer();
      for (; player.QueueBytesInUse() > 0 && player.Tick().on; ++ticks) {
      }
    }
  }
  player.StartPlayer();
  while (player.Tick().on) ++ticks;
  return ticks + 1;
}

// The silent clock's lateness: how long after its due end a queueful and more of short
// notes (30 notes of 8 ticks, as the unit test plays) has been played out, in ms. The unit
// tests bound this only loosely; this is the tight figure (a few ms on an idle machine).
void SilentClockLateness(benchmark::State& state) {
  double late_ms = 0;
  int runs = 0;
  for (auto _ : state) {
    Player player;
    auto output = devices::OpenSilentClock(player);
    ScopedToneOutput attached(player, *output);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 30; ++i) Queue(player, {Pitch{9, 3}, 64, 200, Articulation::Normal});
    player.StartPlayer();
    output->WaitUntilSilent();
    const double due = static_cast<double>(TicksOfShortNotes()) * kClocksPerTick / kTimerClockHz;
    late_ms +=
        1000 * (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() - due);
    ++runs;
  }
  state.counters["late_ms"] = late_ms / runs;
}
BENCHMARK(SilentClockLateness)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tunelo::tone

BENCHMARK_MAIN();
