#include "tone/speaker_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tunelo::tone {

namespace {

constexpr double kPi = std::numbers::pi;

// One section of a model, before it meets a rate.
struct Section {
  enum class Kind { HighPass1, HighPass2, LowPass2, BandPass2 };
  Kind kind;
  double hz;
  double q = std::numbers::sqrt2 / 2;  // second-order sections only
};

struct Model {
  std::vector<Section> sections;
  double gain = 1;
};

constexpr double kConeHighPassHz = 120;
constexpr double kConeLowPassHz = 3540;
constexpr double kConeLowPassQ = 1.0;
constexpr double kPiezoResonanceHz = 3200;
constexpr double kPiezoQ = 2.0;
constexpr double kPiezoHighPassHz = 500;

Model ModelOf(Speaker speaker) {
  using Kind = Section::Kind;
  switch (speaker) {
    case Speaker::Ideal:
      return {};
    case Speaker::Cone:
      // Low notes peak near twice the wave's amplitude, with the low-pass's overshoot on
      // top: about 20,000, within 16 bits at unit gain.
      return {{{Kind::HighPass1, kConeHighPassHz}, {Kind::LowPass2, kConeLowPassHz, kConeLowPassQ}},
              1.0};
    case Speaker::Piezo:
      // Unit gain at the resonance: its ringing stays below full scale for every note.
      return {{{Kind::BandPass2, kPiezoResonanceHz, kPiezoQ}, {Kind::HighPass2, kPiezoHighPassHz}},
              1.0};
  }
  return {};
}

// How fast a section's ringing dies away, in nepers a second.
double DecayOf(const Section& s) {
  const double w = 2 * kPi * s.hz;
  return s.kind == Section::Kind::HighPass1 ? w : w / (2 * s.q);
}

// The quiet samples after which a section that rang at full scale rounds to 0, with room
// to spare: e^-(decay t) from 65,536 down to a quarter.
std::uint64_t TailOf(const Section& s, double rate) {
  constexpr double kNepers = 12.5;
  return static_cast<std::uint64_t>(std::ceil(1.5 * kNepers / DecayOf(s) * rate));
}

}  // namespace

std::optional<Speaker> SpeakerNamed(std::string_view name) {
  for (const Speaker s : {Speaker::Ideal, Speaker::Cone, Speaker::Piezo}) {
    if (name == NameOf(s)) return s;
  }
  return std::nullopt;
}

std::string_view NameOf(Speaker speaker) {
  switch (speaker) {
    case Speaker::Ideal:
      return "ideal";
    case Speaker::Cone:
      return "cone";
    case Speaker::Piezo:
      return "piezo";
  }
  return "ideal";
}

SpeakerDesign DesignOf(Speaker speaker) {
  switch (speaker) {
    case Speaker::Ideal:
      return {};
    case Speaker::Cone: {
      // A second-order low-pass of quality q is 3 dB down at f0 times the root of
      // (b + sqrt(b^2 + 4)) / 2, b = 2 - 1/q^2, and peaks at f0 sqrt(1 - 1/(2 q^2)).
      const double b = 2 - 1 / (kConeLowPassQ * kConeLowPassQ);
      return {kConeHighPassHz, kConeLowPassHz * std::sqrt((b + std::sqrt(b * b + 4)) / 2),
              kConeLowPassHz * std::sqrt(1 - 1 / (2 * kConeLowPassQ * kConeLowPassQ))};
    }
    case Speaker::Piezo: {
      // A band-pass of quality q is 3 dB down at f0 (sqrt(1 + 1/(4 q^2)) -+ 1/(2 q)).
      const double root = std::sqrt(1 + 1 / (4 * kPiezoQ * kPiezoQ));
      const double half = 1 / (2 * kPiezoQ);
      return {kPiezoResonanceHz * (root - half), kPiezoResonanceHz * (root + half),
              kPiezoResonanceHz};
    }
  }
  return {};
}

SpeakerFilter::SpeakerFilter(Speaker speaker, unsigned rate) {
  const Model model = ModelOf(speaker);
  gain_ = model.gain;
  const double fs = rate;
  for (const Section& s : model.sections) {
    const double w0 = 2 * kPi * std::min(s.hz, 0.45 * fs) / fs;
    Biquad b;
    if (s.kind == Section::Kind::HighPass1) {
      const double k = std::tan(w0 / 2);
      b.b0 = 1 / (1 + k);
      b.b1 = -b.b0;
      b.a1 = (k - 1) / (k + 1);
    } else {
      const double c = std::cos(w0), alpha = std::sin(w0) / (2 * s.q), a0 = 1 + alpha;
      std::array<double, 3> num{};
      if (s.kind == Section::Kind::LowPass2) num = {(1 - c) / 2, 1 - c, (1 - c) / 2};
      if (s.kind == Section::Kind::HighPass2) num = {(1 + c) / 2, -(1 + c), (1 + c) / 2};
      if (s.kind == Section::Kind::BandPass2) num = {alpha, 0, -alpha};
      b.b0 = num[0] / a0;
      b.b1 = num[1] / a0;
      b.b2 = num[2] / a0;
      b.a1 = -2 * c / a0;
      b.a2 = (1 - alpha) / a0;
    }
    sections_.push_back(b);
    tail_ = std::max(tail_, TailOf(s, fs));
  }
  quiet_ = tail_;
}

void SpeakerFilter::Process(std::int16_t* samples, std::size_t n) {
  if (Ideal()) return;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = samples[i];
    if (x != 0) {
      quiet_ = 0;
    } else if (quiet_ < tail_ && ++quiet_ == tail_) {
      // Settled: what is left of the ringing is far below a step of the output.
      for (Biquad& b : sections_) b.z1 = b.z2 = 0;
    }
    double y = x;
    for (Biquad& b : sections_) y = b.Run(y);
    samples[i] =
        static_cast<std::int16_t>(std::clamp(std::nearbyint(y * gain_), -32768.0, 32767.0));
  }
}

}  // namespace tunelo::tone
