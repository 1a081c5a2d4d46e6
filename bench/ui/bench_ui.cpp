// How fast a flood of typed or pasted keys goes through the byte decoder and the input
// queue: a paste of 10 MB should cost well under a second of CPU.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "terminal/key_decoder.h"
#include "ui/input_queue.h"

namespace tunelo::ui {
namespace {

// One read's worth of keys at a time, as the terminal back-end gets them, decoded and
// queued; the queue is emptied as the loop would between reads.
void BM_PastedKeysDecodedAndQueued(benchmark::State& state) {
  std::string read;
  while (read.size() < 4096) read += "afk14zsxq\x1br";
  KeyDecoder decoder;
  InputQueue queue;
  for (auto _ : state) {
    for (const InputEvent& event : decoder.Feed(read)) queue.Push(event);
    while (queue.Pop()) {
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(read.size()));
}
BENCHMARK(BM_PastedKeysDecodedAndQueued);

}  // namespace
}  // namespace tunelo::ui
