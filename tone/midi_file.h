#pragma once
// The music as a Standard MIDI File: format 0, one track, one MIDI tick per player tick.
//
// Typical use, in virtual time as tunelo-play --midi does:
//
//   OutputFile file(path);                       // opened first: a wrong path stops early
//   MidiTrack track;
//   MidiRecorder recorder(player, track);
//   { music::ScopedToneOutput attached(player, recorder); PlayMusic(player, ...);
//     recorder.Finish(); }
//   file.Write(track.Bytes());
//   file.Commit();

#include <cstddef>
#include <cstdint>
#include <vector>

#include "music/player.h"
#include "music/virtual_clock.h"

namespace tunelo::tone {

// A player tick lasts 2048/1,193,180 s = 102,400,000/59,659 µs, a ratio no MIDI division
// and tempo give exactly (59,659 is prime to both and above the largest division). The
// file takes 6121 ticks a quarter note at 10,506,217 µs a quarter: a MIDI tick of
// 1716.42166311 µs, 8.2 fs longer than a player tick. Event times are worked out from the
// absolute player tick, not summed from rounded steps, so nothing drifts: a MIDI tick
// stands for a player tick for the first 10^11 ticks (about 5.7 years of music), and
// after that the error stays below half a tick.
inline constexpr std::uint16_t kMidiDivision = 6121;     // MIDI ticks a quarter note
inline constexpr std::uint32_t kMidiTempo = 10'506'217;  // µs a quarter note
inline constexpr std::uint8_t kMidiProgram = 80;         // General MIDI "Lead 1 (square)"
inline constexpr std::uint8_t kMidiVelocity = 100;

// The MIDI tick at which player tick TICK falls.
std::uint64_t MidiTickOf(std::uint64_t tick);

// The MIDI note of a tone divisor: the note of the music language whose divisor it is
// (note N n is MIDI note n + 35, C of octave 2 middle C, 60), else the nearest by pitch.
std::uint8_t MidiNoteOf(std::uint16_t divisor);

// Queue entries as they start, turned into MIDI events: a kind-1 entry with a tone is a
// note on at its start and off after its ticks; rests and gaps are silence.
class MidiTrack {
 public:
  // An entry that started AT player ticks after the first one did; entries come in order.
  void Add(std::uint64_t at, const music::QueueEntry& entry);
  // The whole file: header chunk and track (tempo, program change, the notes, end of
  // track at the end of the last entry).
  std::vector<std::byte> Bytes() const;

 private:
  struct Event {
    std::uint64_t tick;  // MIDI tick
    std::uint8_t status, note;
  };
  std::vector<Event> events_;
  std::uint64_t end_ = 0;  // player tick at which the last entry ends
};

// Virtual time, like the offline renderer but without sound: every wait runs the player
// to its next change at once, and each entry that starts goes into the track.
class MidiRecorder : public music::ToneOutput, private music::TickObserver {
 public:
  MidiRecorder(music::Player& player, MidiTrack& track)
      : player_(player), track_(track), clock_(player, this) {}
  void Wait() override { clock_.Wait(); }
  // Starts the player and runs it until the queue has run dry.
  void Finish();

 private:
  void EntryStarted(std::uint64_t tick, const music::QueueEntry& entry) override;
  music::Player& player_;
  MidiTrack& track_;
  music::VirtualClock clock_;
  std::uint64_t first_ = 0;  // the tick in which the first entry started
  bool started_ = false;
};

}  // namespace tunelo::tone
