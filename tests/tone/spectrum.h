#pragma once
// Alias level of a steady square wave: energy away from the harmonics of its frequency
// relative to the energy at them, measured with a Blackman-Harris window.

#include <cmath>
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

namespace tunelo::tone_test {

inline void Fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> wk = 1;
      for (std::size_t k = 0; k < len / 2; ++k, wk *= w) {
        const auto u = a[i + k], v = a[i + k + len / 2] * wk;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// x: the samples to measure (one second, say); f0 in Hz; rate in Hz. Returns dB.
inline double AliasLevel(std::span<const std::int16_t> x, double f0, double rate) {
  std::size_t n = 1;
  while (n < 2 * x.size()) n <<= 1;  // zero-padded: finer bins, same window
  std::vector<std::complex<double>> a(n);
  const double m = static_cast<double>(x.size() - 1);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = 2 * M_PI * static_cast<double>(i) / m;
    const double w =
        0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    a[i] = w * x[i];
  }
  Fft(a);
  // The window's main lobe is 4 bins of the unpadded transform each side; a little more.
  const double bin_hz = rate / static_cast<double>(n);
  const double lobe_hz = 4.5 * rate / static_cast<double>(x.size());
  double at = 0, away = 0;
  for (std::size_t k = 0; k <= n / 2; ++k) {
    const double f = static_cast<double>(k) * bin_hz;
    const double h = std::round(f / f0);
    const double e = std::norm(a[k]);
    (std::abs(f - h * f0) <= lobe_hz ? at : away) += e;
  }
  return 10 * std::log10(away / at);
}

}  // namespace tunelo::tone_test
