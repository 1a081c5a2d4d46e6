// The undo history under a long session: a full composition and thousands of edits of it
// (clicks, Backspace, Clear-Rec. and its undo, tempo changes, undos and redos). What an
// edit costs in time, and the bytes the history holds per edit (a few; a copy of the
// composition per edit would be 32 KB).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "keyboard/composition_history.h"

namespace tunelo::keyboard {
namespace {

constexpr std::size_t kFull = 32'765;

void BM_HistoryOfAFullComposition(benchmark::State& state) {
  const auto rounds = static_cast<int>(state.range(0));
  std::size_t bytes = 0;
  std::int64_t edits = 0;
  for (auto _ : state) {
    std::string composition;
    std::int16_t tempo = 200;
    CompositionHistory history(composition, tempo);
    while (composition.size() < kFull) history.Append("L4o2c");
    edits = static_cast<std::int64_t>(kFull / 5);
    for (int i = 0; i < rounds; ++i) {
      history.Clear();
      history.Undo();
      history.RemoveLastClick();
      history.Append("L8o3c#");
      history.SetTempo(static_cast<std::int16_t>(i % 2 == 0 ? 225 : 200));
      history.Undo();
      history.Redo();
      history.Append("P4");
      history.Undo();
      edits += 9;
    }
    bytes = history.Bytes();
    benchmark::DoNotOptimize(composition.data());
  }
  state.counters["edits"] = static_cast<double>(edits);
  state.counters["history_bytes"] = static_cast<double>(bytes);
  state.counters["bytes_per_edit"] = static_cast<double>(bytes) / static_cast<double>(edits);
  state.SetItemsProcessed(state.iterations() * edits);
}
BENCHMARK(BM_HistoryOfAFullComposition)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tunelo::keyboard
