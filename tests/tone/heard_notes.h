#pragma once
// The notes of a recording of a real device, matched with the notes wanted. When the
// device's server runs out of samples (a dropout), it plays silence until samples come
// again and then goes on about where it stopped (a few milliseconds may be lost there):
// a note comes in pieces, or a gap runs long. Each dropout the device reports may explain
// one such place, and no more.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tests/tone/signal_analysis.h"

namespace tunelo::tone_test {

// How far a heard length may be off for each edge of a piece, in samples.
inline constexpr double kEdgeSamples = 3;

struct HeardNote {
  std::span<const Segment> pieces;  // one, unless dropouts cut the note
  bool gap_cut = false;             // a dropout fell into the silence before it

  double Duration() const {
    double sum = 0;
    for (const Segment& piece : pieces) sum += piece.Duration();
    return sum;
  }
  double Onset() const { return pieces.front().onset; }
  double Offset() const { return pieces.back().offset; }
  double Tolerance() const { return kEdgeSamples * static_cast<double>(pieces.size()); }
  const Segment& Longest() const {
    return *std::max_element(pieces.begin(), pieces.end(), [](const Segment& a, const Segment& b) {
      return a.Length() < b.Length();
    });
  }
};

struct HeardNotes {
  std::vector<HeardNote> notes;
  std::size_t segments = 0;    // the segments heard that the notes took
  std::uint64_t dropouts = 0;  // the dropouts they spent
};

// The segments heard, from the first on, as the notes of `want` (at most that many): a note
// takes the next piece while it is short of its length and the piece fits, and a gap off
// by more than its edges is put down to a dropout; either spends one of `dropouts`.
inline HeardNotes GroupNotes(std::span<const Segment> heard, std::span<const Segment> want,
                             std::uint64_t dropouts) {
  HeardNotes out;
  for (std::size_t k = 0; k < want.size() && out.segments < heard.size(); ++k) {
    const double length = want[k].Duration();
    HeardNote note{heard.subspan(out.segments, 1)};
    std::size_t end = out.segments + 1;
    while (out.dropouts < dropouts && end < heard.size() &&
           note.Duration() < length - note.Tolerance() &&
           note.Duration() + heard[end].Duration() < length + note.Tolerance() + kEdgeSamples) {
      ++end;
      note.pieces = heard.subspan(out.segments, end - out.segments);
      ++out.dropouts;
    }
    if (!out.notes.empty() && out.dropouts < dropouts &&
        std::abs(note.Onset() - out.notes.back().Offset() - (want[k].onset - want[k - 1].offset)) >
            kEdgeSamples) {
      note.gap_cut = true;
      ++out.dropouts;
    }
    out.notes.push_back(note);
    out.segments = end;
  }
  return out;
}

// As GroupNotes, for the notes that end the segments heard (after whatever sounded before
// them): they begin where grouping takes every segment to the end with a first note that
// is whole but for `loss` samples (its start missed), not the last piece of a cut one.
inline HeardNotes GroupLastNotes(std::span<const Segment> heard, std::span<const Segment> want,
                                 std::uint64_t dropouts, double loss) {
  HeardNotes notes;
  for (std::size_t cuts = 0; cuts <= dropouts && want.size() + cuts <= heard.size(); ++cuts) {
    notes = GroupNotes(heard.last(want.size() + cuts), want, dropouts);
    if (notes.segments == want.size() + cuts && notes.notes.size() == want.size() &&
        notes.notes[0].Duration() >= want[0].Duration() - loss - notes.notes[0].Tolerance()) {
      break;
    }
  }
  return notes;
}

}  // namespace tunelo::tone_test
