/*
 * Turns a written note into timer divisors and tick counts. PitchOf yields a semitone and octave,
 * NoteDivisor looks them up in a table built at compile time, and NoteEntriesOf joins that divisor
 * with the time from DurationUnits and TicksOf. The functions keep no state between calls.
 */
#include "music/note_timing.h"

#include <algorithm>
#include <array>

#include "common/run_time_error.h"

namespace tunelo::music {

namespace {

constexpr std::array<std::uint16_t, 12> kOctaveSix = {4186, 4435, 4699, 4978, 5274, 5588,
                                                      5920, 6272, 6645, 7040, 7459, 7902};

// The divisor of every note, octave by octave, so that queueing a note divides nothing.
constexpr std::array<std::array<std::uint16_t, 12>, 7> kNoteDivisors = [] {
  std::array<std::array<std::uint16_t, 12>, 7> divisors{};
  for (unsigned octave = 0; octave < 7; ++octave) {
    for (unsigned semitone = 0; semitone < 12; ++semitone) {
      const unsigned shift = 6 - octave, value = kOctaveSix[semitone];
      // Halves the top octave once per octave down and adds the last bit shifted out, which rounds
      // to the nearest Hz: 4435 at shift 3 is 554 + 0. Shift 0 goes apart, since shift - 1 would
      // wrap.
      const unsigned hz = shift == 0 ? value : (value >> shift) + ((value >> (shift - 1)) & 1);
      divisors[octave][semitone] = static_cast<std::uint16_t>(kTimerClockHz / hz);
    }
  }
  return divisors;
}();

// Semitone of the natural notes A to G.
constexpr std::array<int, 7> kNatural = {9, 11, 0, 2, 4, 5, 7};

}  // namespace

Pitch PitchOf(char letter, char sign, int octave) {
  const auto upper = static_cast<char>(letter & ~0x20);
  if (upper < 'A' || upper > 'G') throw IllegalFunctionCall();
  int semitone = kNatural[static_cast<std::size_t>(upper - 'A')];
  if (sign == '#' || sign == '+') {
    // Refusing these, and the flats below, keeps the semitone within 0 to 11.
    if (upper == 'E' || upper == 'B') throw IllegalFunctionCall();
    ++semitone;
  } else if (sign == '-') {
    if (upper == 'C' || upper == 'F') throw IllegalFunctionCall();
    --semitone;
  }
  return {semitone, octave};
}

std::uint16_t NoteDivisor(Pitch pitch) {
  // A negative value becomes a huge unsigned one, so the upper bound alone catches it.
  const auto semitone = static_cast<unsigned>(pitch.semitone);
  const auto octave = static_cast<unsigned>(pitch.octave);
  if (semitone >= 12 || octave >= 7) throw IllegalFunctionCall();
  return kNoteDivisors[octave][semitone];
}

// Rounds as the divisor table does, so both agree on a note's pitch.
std::uint16_t NoteFrequency(Pitch pitch) {
  const auto shift = static_cast<unsigned>(6 - pitch.octave);
  const unsigned value = kOctaveSix.at(static_cast<std::size_t>(pitch.semitone));
  if (shift == 0) return static_cast<std::uint16_t>(value);
  return static_cast<std::uint16_t>((value >> shift) + ((value >> (shift - 1)) & 1));
}

std::uint32_t DurationUnits(int tempo, int length, int dots) {
  std::uint32_t d = 96000u / static_cast<std::uint32_t>(tempo * length);
  // Each dot adds half of the previous addition: tempo 120, length 4 gives 200, then 300, then
  // 350. Once the step reaches 0, further dots add nothing and the loop ends.
  for (std::uint32_t step = d; dots > 0 && step > 0; --dots) {
    step /= 2;
    d += step;
  }
  return d;
}

std::uint16_t TicksOf(std::uint32_t units) {
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(units + units / 2, 65535));
}

std::uint16_t DivisorOf(std::uint32_t frequency) {
  if (frequency == 0) return kSilentDivisor;
  if (frequency < 37 || frequency > 32767) throw IllegalFunctionCall();
  return static_cast<std::uint16_t>(kTimerClockHz / frequency);
}

NoteEntries NoteEntriesOf(const std::optional<Pitch>& pitch, int length, int dots, int tempo,
                          Articulation articulation) {
  const std::uint16_t divisor = pitch ? NoteDivisor(*pitch) : kSilentDivisor;
  const std::uint32_t d = DurationUnits(tempo, length, dots);
  // Rests and legato notes keep these values, the whole time and no gap.
  std::uint32_t sounding = d, gap = 0;
  if (pitch && articulation == Articulation::Normal) {
    // With d = 200 this gives 175 sounding and 25 gap, so 262 and 37 ticks. Below d = 8 the gap is
    // 0 and has_gap stays false; max keeps the sounding part at 1 or more.
    sounding = std::max<std::uint32_t>(7 * d / 8, 1);
    gap = d / 8;
  } else if (pitch && articulation == Articulation::Staccato) {
    sounding = std::max<std::uint32_t>(3 * d / 4, 1);
    gap = d / 4;
  }
  return {{1, TicksOf(sounding), divisor},
          {0, TicksOf(gap), kSilentDivisor},
          gap >= 1,
          static_cast<std::uint8_t>(tempo),
          articulation,
          static_cast<std::uint8_t>(length),
          static_cast<std::uint8_t>(std::min(dots, 255)),
          {}};
}

}  // namespace tunelo::music
