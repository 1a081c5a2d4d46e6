#pragma once
// Bounds on wall-clock time in unit tests. A test may say how long something took at least
// (no clock runs early, whatever the scheduling) but only loosely how long at most: on a
// loaded machine (two cores shared with busy loops, a sanitizer) any wake-up may come late.
// An upper bound past this slack catches a hang or a clock that stalls, not a scheduler;
// the tight figures are the benchmarks' (bench/tone, bench/latency).

namespace tunelo::test_support {

inline constexpr double kSchedulingSlackSeconds = 3.0;

}  // namespace tunelo::test_support
