#pragma once
// Measurements on rendered square-wave samples, shared by the tone tests and benchmarks.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tunelo::tone_test {

// A stretch of sound between silences: [begin, end) in samples, where begin is the first
// sample at half the wave's amplitude or more and end follows the last such sample. onset
// and offset place the crossings of half the amplitude between samples (a band-limited
// step crosses it at its centre), so Duration() is exact to a small part of a sample.
struct Segment {
  std::size_t begin = 0, end = 0;
  double onset = 0, offset = 0;
  std::size_t Length() const { return end - begin; }
  double Duration() const { return offset - onset; }
};

// Splits samples into sounding segments. A silence is a run of at least `min_quiet`
// samples below a quarter of the amplitude; the wave's own zero crossings are far shorter.
inline std::vector<Segment> FindSegments(std::span<const std::int16_t> x, double amplitude,
                                         std::size_t min_quiet = 16) {
  std::vector<Segment> segments;
  const double loud = amplitude / 2, quiet = amplitude / 4;
  std::size_t quiet_run = 0;
  bool open = false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double v = std::abs(static_cast<double>(x[i]));
    if (v >= loud) {
      if (!open) segments.push_back({i, i + 1});
      open = true;
      segments.back().end = i + 1;
    }
    quiet_run = v < quiet ? quiet_run + 1 : 0;
    if (quiet_run >= min_quiet) open = false;
  }
  auto level = [&](std::size_t i) { return std::abs(static_cast<double>(x[i])); };
  for (Segment& s : segments) {
    s.onset = static_cast<double>(s.begin);
    if (s.begin > 0 && level(s.begin) > level(s.begin - 1)) {
      s.onset -= (level(s.begin) - loud) / (level(s.begin) - level(s.begin - 1));
    }
    s.offset = static_cast<double>(s.end);
    const std::size_t last = s.end - 1;
    if (s.end < x.size() && level(last) > level(s.end)) {
      s.offset = static_cast<double>(last) + (level(last) - loud) / (level(last) - level(s.end));
    }
  }
  return segments;
}

// Frequency in Hz from rising zero crossings (with hysteresis of a quarter amplitude),
// placed between samples by linear interpolation, over [begin, end).
inline double MeasurePitch(std::span<const std::int16_t> x, std::size_t begin, std::size_t end,
                           double amplitude, double rate) {
  const double arm = -amplitude / 4;
  bool armed = false;
  double first = -1, last = -1;
  long crossings = 0;
  for (std::size_t i = begin + 1; i < end; ++i) {
    const double a = x[i - 1], b = x[i];
    if (b < arm) armed = true;
    if (armed && a <= 0 && b > 0) {
      const double at = static_cast<double>(i - 1) + (-a) / (b - a);
      if (crossings == 0) first = at;
      last = at;
      ++crossings;
      armed = false;
    }
  }
  if (crossings < 2) return 0;
  return static_cast<double>(crossings - 1) * rate / (last - first);
}

}  // namespace tunelo::tone_test
