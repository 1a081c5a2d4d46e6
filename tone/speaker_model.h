#pragma once
// What the square wave sounds through. `Ideal` is the wave itself, exact; the others are
// filters after the band-limited synthesis that model the small speakers such a voice
// was heard from:
//
//   - Cone: a small paper cone behind a grille. A first-order high-pass at 120 Hz (the
//     cone moves little air below it) and a second-order low-pass at 3540 Hz with Q 1
//     (the cone's mass, with a mild rise before it rolls off): -3 dB at 120 Hz and near
//     4.5 kHz, a peak of +1.25 dB near 2.5 kHz.
//   - Piezo: a piezo buzzer. A second-order band-pass at its resonance, 3200 Hz with Q 2,
//     and a second-order high-pass at 500 Hz: -3 dB near 2.5 and 4.1 kHz, 25 dB down at
//     500 Hz and falling 18 dB an octave below.
//
// Each section is a biquad made by the bilinear transform, prewarped at its own frequency,
// so the response holds at every rate (frequencies above 0.45 of the rate are taken down
// to it). The gains keep every note of the language within 16 bits.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tunelo::tone {

enum class Speaker { Ideal, Cone, Piezo };

// "ideal|cone|piezo": the names the command lines take.
inline constexpr std::string_view kSpeakerNames = "ideal|cone|piezo";
std::optional<Speaker> SpeakerNamed(std::string_view name);
std::string_view NameOf(Speaker speaker);

// The design's figures in Hz (0 where a model has none): where the response is 3 dB
// below its passband, and where it peaks.
struct SpeakerDesign {
  double low_3db_hz = 0;
  double high_3db_hz = 0;
  double peak_hz = 0;
};
SpeakerDesign DesignOf(Speaker speaker);

// The filter of one speaker at one rate. Runs on 16-bit samples in place; one thread
// uses it.
class SpeakerFilter {
 public:
  SpeakerFilter(Speaker speaker, unsigned rate);

  bool Ideal() const { return sections_.empty(); }
  void Process(std::int16_t* samples, std::size_t n);
  // Samples the filter still rings into after its input has gone quiet (0 once settled,
  // and always 0 for Ideal).
  std::uint64_t SamplesRinging() const { return quiet_ < tail_ ? tail_ - quiet_ : 0; }
  // What SamplesRinging() will be once input that has not yet arrived goes quiet.
  std::uint64_t Tail() const { return tail_; }

 private:
  struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;
    double Run(double x) {
      const double y = b0 * x + z1;
      z1 = b1 * x - a1 * y + z2;
      z2 = b2 * x - a2 * y;
      return y;
    }
  };

  std::vector<Biquad> sections_;
  double gain_ = 1;
  std::uint64_t tail_ = 0;   // quiet samples after which the output rounds to 0
  std::uint64_t quiet_ = 0;  // input samples of 0 in a row
};

}  // namespace tunelo::tone
