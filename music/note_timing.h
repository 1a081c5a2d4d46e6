#pragma once
// Note timing: the timer clock, a note's frequency, divisor and duration, and the queue
// entries a note becomes.

#include <cstdint>
#include <optional>

#include "music/music.h"
#include "music/music_source.h"

namespace tunelo::music {

inline constexpr std::uint32_t kTimerClockHz = 1'193'180;  // timer input clocks a second
inline constexpr std::uint32_t kClocksPerTick = 2048;
inline constexpr std::uint16_t kSilentDivisor = 18;  // rests and gaps

struct QueueEntry {
  std::uint8_t kind = 0;  // 1: a note's sounding part or a rest; 0: a note's gap
  std::uint16_t ticks = 0;
  std::uint16_t divisor = 0;
  friend bool operator==(const QueueEntry&, const QueueEntry&) = default;
};

struct Pitch {
  int semitone = 0;  // 0 C … 11 B
  int octave = 0;    // 0 … 6
};

// The pitch of a note letter (A to G, either case) in an octave, raised by sign '#' or
// '+', lowered by '-', or as it is for any other sign. Throws IllegalFunctionCall for a
// sharp E or B and a flat C or F.
Pitch PitchOf(char letter, char sign, int octave);
// A note's divisor, looked up; throws IllegalFunctionCall outside the seven octaves.
std::uint16_t NoteDivisor(Pitch pitch);

std::uint16_t NoteFrequency(Pitch pitch);
std::uint32_t DurationUnits(int tempo, int length, int dots);
std::uint16_t TicksOf(std::uint32_t units);
// 1,193,180 div f; throws IllegalFunctionCall for 1–36 Hz and above 32,767 Hz.
std::uint16_t DivisorOf(std::uint32_t frequency);

// The entries of one note or rest, worked out once so that a caller can hand the same
// note in again and again while the queue is full.
struct NoteEntries {
  QueueEntry sounding;  // the sounding part, or the whole of a rest or a legato note
  QueueEntry gap;       // queued only when has_gap
  bool has_gap = false;
  // What the note was timed at, for recorders that keep the beat (MIDI); tempo 0 when
  // not known.
  std::uint8_t tempo = 0;
  Articulation articulation = Articulation::Normal;
  // Its written length and dots, for recorders that keep the score's grid; length 0 when
  // not known.
  std::uint8_t length = 0;
  std::uint8_t dots = 0;
  // Where the note stands in the text played (empty: not known); the player tells it while
  // the note sounds (Player::SoundingSpan).
  SourceSpan source{};
};
// Throws IllegalFunctionCall for a pitch outside the seven octaves.
NoteEntries NoteEntriesOf(const std::optional<Pitch>& pitch, int length, int dots, int tempo,
                          Articulation articulation);

}  // namespace tunelo::music
