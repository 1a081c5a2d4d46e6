#pragma once
// The notes of a recording of a real device, matched with the notes wanted. When the
// device's server runs out of samples (a dropout), it plays silence, and then goes on
// either where it stopped or where it would have been by then: a note comes in pieces or
// short, a gap is off, or notes are missing. Each dropout the device reports may explain
// one such place (a run of notes and gaps next to one another), and no more. The notes are
// told apart by their pitch: neighbouring notes of the music must differ in it.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tests/tone/signal_analysis.h"

namespace tunelo::tone_test {

// How far a heard length may be off for each edge of a piece, in samples.
inline constexpr double kEdgeSamples = 3;
// Pieces shorter than this have no pitch to tell.
inline constexpr std::size_t kShortestPitched = 200;

struct HeardNote {
  std::span<const Segment> pieces;  // none: not heard; more than one: cut by dropouts

  double Duration() const {
    double sum = 0;
    for (const Segment& piece : pieces) sum += piece.Duration();
    return sum;
  }
  double Onset() const { return pieces.front().onset; }
  double Offset() const { return pieces.back().offset; }
  double Tolerance() const { return kEdgeSamples * static_cast<double>(pieces.size()); }
  const Segment* Longest() const {
    const Segment* longest = nullptr;
    for (const Segment& piece : pieces) {
      if (!longest || piece.Length() > longest->Length()) longest = &piece;
    }
    return longest;
  }
};

// A segment's pitch, 0 when it is too short to tell.
inline double PitchOf(std::span<const std::int16_t> x, const Segment& s, double amplitude,
                      double rate) {
  if (s.Length() < kShortestPitched) return 0;
  return MeasurePitch(x, s.begin + 40, s.end - 40, amplitude, rate);
}

// The last segments heard as the notes at `want_hz` with their lengths `want` (in order),
// from the end back: a note takes the pieces at its pitch (or too short to tell) that fit
// in its length. `first` is the first segment they took.
struct HeardNotes {
  std::vector<HeardNote> notes;
  std::size_t first = 0;
};

inline HeardNotes GroupLastNotes(std::span<const Segment> heard, std::span<const double> heard_hz,
                                 std::span<const Segment> want, std::span<const double> want_hz) {
  HeardNotes out{std::vector<HeardNote>(want.size()), heard.size()};
  for (std::size_t k = want.size(); k-- > 0;) {
    const std::size_t end = out.first;
    double sum = 0;
    while (out.first > 0) {
      const std::size_t j = out.first - 1;
      const bool same = heard_hz[j] == 0 || std::abs(heard_hz[j] - want_hz[k]) < want_hz[k] / 100;
      if (!same || sum + heard[j].Duration() > want[k].Duration() + kEdgeSamples * 2) break;
      sum += heard[j].Duration();
      out.first = j;
    }
    out.notes[k].pieces = heard.subspan(out.first, end - out.first);
  }
  return out;
}

// The places where the notes heard are not the notes wanted: runs of neighbouring notes
// and gaps that are missing, cut, short by more than their edges (the first, from_idle,
// may miss `idle_loss` of its start), or off. Zero when every note and gap is exact.
inline std::size_t DisturbedPlaces(const HeardNotes& heard, std::span<const Segment> want,
                                   bool from_idle, double idle_loss) {
  std::vector<bool> disturbed;  // note 0, gap 0-1, note 1, ...
  for (std::size_t k = 0; k < want.size(); ++k) {
    const HeardNote& note = heard.notes[k];
    if (k > 0) {
      const HeardNote& before = heard.notes[k - 1];
      disturbed.push_back(note.pieces.empty() || before.pieces.empty() ||
                          std::abs(note.Onset() - before.Offset() -
                                   (want[k].onset - want[k - 1].offset)) > kEdgeSamples);
    }
    const double loss = k == 0 && from_idle ? idle_loss : 0;
    disturbed.push_back(note.pieces.size() != 1 ||
                        note.Duration() < want[k].Duration() - loss - note.Tolerance());
  }
  std::size_t places = 0;
  for (std::size_t i = 0; i < disturbed.size(); ++i) {
    if (disturbed[i] && (i == 0 || !disturbed[i - 1])) ++places;
  }
  return places;
}

}  // namespace tunelo::tone_test
