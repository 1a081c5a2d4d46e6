// Writes the step buffer's table as a C++ header (the build runs it and compiles the
// header in), so that no program works it out while it starts. Usage:
//   tunelo-step-table OUTPUT.h
// The table is the residue of a band-limited unit step: what it differs from a hard step
// that takes effect at the first sample at or after it. Row p is for a step lying
// p/kPhases of a sample before that first sample; column j is the j-th sample from it;
// the slope row leads to the next row, for positions between the rows.

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Samples each side of a step: the step buffer's latency (it checks that they agree).
constexpr unsigned kHalfWidth = 32;
constexpr unsigned kTaps = 2 * kHalfWidth;
constexpr unsigned kPhases = 128;  // fractional positions tabulated, interpolated between
// The step's low-pass: cut-off as a fraction of the sample rate and the Kaiser window's
// shape. With 64 taps the window is designed for about 95 dB of stop band from the
// Nyquist frequency up, so what folds back stays under the 16-bit floor (bench-tone
// measures -86 to -89 dB across the range); the pass band reaches about 0.40 of the rate.
constexpr double kCutoff = 0.45;
constexpr double kKaiserBeta = 9.5;

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

// The impulse response of the step: a Kaiser-windowed sinc, x in samples from the centre.
double Kernel(double x) {
  const double r = x / kHalfWidth;
  if (r <= -1 || r >= 1) return 0;
  const double arg = 2 * kCutoff * x * M_PI;
  const double sinc = x == 0 ? 1 : std::sin(arg) / arg;
  return 2 * kCutoff * sinc * BesselI0(kKaiserBeta * std::sqrt(1 - r * r)) / BesselI0(kKaiserBeta);
}

using Rows = std::array<std::array<float, kTaps>, kPhases>;
struct Table {
  Rows value;
  Rows slope;
};

Table Make() {
  // The integral of the kernel from -kHalfWidth at every 1/kPhases of a sample,
  // composite Simpson inside each interval.
  constexpr unsigned kPoints = kTaps * kPhases + 1;
  constexpr int kSub = 8;
  std::array<double, kPoints> integral{};
  const double h = 1.0 / kPhases;
  double sum = 0;
  for (unsigned g = 1; g < kPoints; ++g) {
    const double a = -double(kHalfWidth) + (g - 1) * h, dx = h / kSub;
    double s = Kernel(a) + Kernel(a + h);
    for (int k = 1; k < kSub; ++k) s += Kernel(a + k * dx) * (k % 2 ? 4 : 2);
    sum += s * dx / 3;
    integral[g] = sum;
  }
  std::array<std::array<double, kTaps>, kPhases + 1> rows{};
  for (unsigned p = 0; p <= kPhases; ++p) {
    for (unsigned j = 0; j < kTaps; ++j) {
      const unsigned g = j * kPhases + p;
      rows[p][j] = (g < kPoints ? integral[g] / sum : 1.0) - 1.0;
    }
  }
  Table table{};
  for (unsigned p = 0; p < kPhases; ++p) {
    for (unsigned j = 0; j < kTaps; ++j) {
      table.value[p][j] = static_cast<float>(rows[p][j]);
      table.slope[p][j] = static_cast<float>(rows[p + 1][j] - rows[p][j]);
    }
  }
  return table;
}

// Rows as an initializer, every float exact in hexadecimal.
void Print(std::FILE* out, const char* name, const Rows& rows) {
  std::fprintf(out, "inline constexpr Rows %s = {{\n", name);
  for (const auto& row : rows) {
    std::fprintf(out, "    {{");
    for (unsigned j = 0; j < kTaps; ++j) {
      std::fprintf(out, "%s%af", j == 0 ? "" : (j % 4 == 0 ? ",\n      " : ", "),
                   static_cast<double>(row[j]));
    }
    std::fprintf(out, "}},\n");
  }
  std::fprintf(out, "}};\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tunelo-step-table OUTPUT.h\n");
    return 2;
  }
  const std::string path = argv[1];
  const std::string partial = path + ".part";
  std::FILE* out = std::fopen(partial.c_str(), "w");
  if (out == nullptr) {
    std::perror(partial.c_str());
    return 1;
  }
  const Table table = Make();
  std::fprintf(out,
               "// Written by tunelo-step-table (tone/step_buffer_table.cpp); do not edit.\n"
               "#pragma once\n#include <array>\n\nnamespace tunelo::tone::step_table {\n\n"
               "inline constexpr unsigned kTaps = %u;\ninline constexpr unsigned kPhases = %u;\n"
               "using Rows = std::array<std::array<float, kTaps>, kPhases>;\n\n",
               kTaps, kPhases);
  Print(out, "kValue", table.value);
  Print(out, "kSlope", table.slope);
  std::fprintf(out, "\n}  // namespace tunelo::tone::step_table\n");
  if (std::fclose(out) != 0 || std::rename(partial.c_str(), path.c_str()) != 0) {
    std::perror(path.c_str());
    return 1;
  }
  return 0;
}
