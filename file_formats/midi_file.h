#pragma once
// The music as a Standard MIDI File: format 0, one track, 960 ticks a quarter note (in
// score time, a multiple where the lengths need it), a tempo event for each tempo. In exact time
// (MidiTrack, MidiRecorder) every event lies where the player sounds it; in score time (ScoreTrack,
// ScoreRecorder) T n is n quarter notes a minute and every note and rest takes its written length.
// Both are made in virtual time by a recorder attached to the player (as tunelo-play --midi does,
// app/playback.cpp).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "music/player.h"
#include "music/virtual_clock.h"

namespace tunelo::file_formats {

inline constexpr std::uint16_t kMidiDivision = 960;  // MIDI ticks a quarter note
inline constexpr std::uint8_t kMidiProgram = 80;     // General MIDI "Lead 1 (square)"
inline constexpr std::uint8_t kMidiVelocity = 100;
// A track chunk's length is 32 bits.
inline constexpr std::size_t kMostMidiTrackBytes = 0xFFFF'FFFF;

// What a score-time file says of itself in a text event at its start, so that reading it
// back takes its lengths as written.
inline constexpr std::string_view kScoreTimeText = "tunelo-play --midi-time score";

// The file's tempo for T and an articulation: a quarter note's length in µs as the player
// times it (whole ticks), so that the music's quarter notes fall on the file's beats.
// T120: 299 ticks (MN), 513,210 µs; 300 (ML, MS), 514,926 µs.
std::uint32_t QuarterMicroseconds(int tempo, music::Articulation articulation);

// Player ticks to MIDI ticks along the file's tempo map, each rounded once from exact
// times, so that no error adds up: every event within half a MIDI tick of the player.
class MidiClock {
 public:
  MidiClock();
  // From player tick AT on (no earlier than the tempo before), a quarter note lasts
  // QUARTER_US; returns the MIDI tick at which the tempo changes.
  std::uint64_t SetTempo(std::uint64_t at, std::uint32_t quarter_us);
  // The MIDI tick nearest to player tick TICK (no earlier than the last tempo change).
  std::uint64_t MidiTickOf(std::uint64_t tick) const;

 private:
  std::uint64_t start_tick_ = 0;  // player tick at which the tempo took effect
  std::uint64_t start_midi_ = 0;  // and its MIDI tick
  // The player's time less the file's there, in 1/(59,659 × 960) µs (both ticks are
  // whole numbers of them); half a MIDI tick at most.
  std::int64_t ahead_ = 0;
  std::uint32_t quarter_us_;
};

// The MIDI note of a tone divisor: the note of the music language whose divisor it is
// (note N n is MIDI note n + 35, C of octave 2 middle C, 60), else the nearest by pitch.
std::uint8_t MidiNoteOf(std::uint16_t divisor);

// The track would outgrow its 32-bit length.
class MidiTooLong : public std::length_error {
 public:
  MidiTooLong() : std::length_error("MIDI track too long") {}
};

// The header, the track's head and its events as bytes, the track's length filled in at
// the end.
class TrackBytes {
 public:
  explicit TrackBytes(std::size_t most_track_bytes, std::uint16_t division = kMidiDivision);
  // An event at MIDI TICK (no earlier than the last), keeping ROOM_KEPT bytes for the end
  // of the track. Throws MidiTooLong past the most bytes.
  void PutEvent(std::uint64_t tick, std::initializer_list<std::uint8_t> bytes,
                std::size_t room_kept = kEndRoom);
  void PutTempo(std::uint64_t tick, std::uint32_t quarter_us, std::size_t room_kept = kEndRoom);
  void PutText(std::string_view text);  // at the current tick
  // The whole file, its track ended at TICK; the bytes are spent.
  std::vector<std::byte> TakeFile(std::uint64_t tick);
  // What TakeFile and a last tempo add: room that PutEvent keeps.
  static constexpr std::size_t kEndRoom = 32;

 private:
  std::vector<std::byte> bytes_;
  std::size_t most_track_bytes_;
  std::uint64_t now_ = 0;  // MIDI tick of the last event written
};

// Queue entries as they start, as MIDI events: a kind-1 entry with a tone is a note on
// and off; rests and gaps are silence. The file is held as bytes.
class MidiTrack {
 public:
  explicit MidiTrack(std::size_t most_track_bytes = kMostMidiTrackBytes);
  // An entry that started AT player ticks after the first, in order, at QUARTER_US a
  // quarter note (0: the tempo before). Throws MidiTooLong past most_track_bytes.
  void Add(std::uint64_t at, const music::QueueEntry& entry, std::uint32_t quarter_us);
  // The whole file, its track ended at the end of the last entry; the track is spent.
  std::vector<std::byte> TakeFile();

 private:
  TrackBytes bytes_;
  MidiClock clock_;
  std::uint32_t quarter_us_ = 0;  // the tempo in force, 0 before the first entry
  std::uint64_t end_ = 0;         // player tick at which the last entry ends
};

// Score time: T n as n quarter notes a minute (T200: 300,000 µs).
std::uint32_t ScoreQuarterMicroseconds(int tempo);
// A written length n with DOTS in MIDI ticks at DIVISION a quarter note: a whole note is
// four quarters, n its nth part, each dot half the one before (L8: 480 at 960).
double ScoreTicks(int length, int dots, int division = kMidiDivision);
// The share of a note's length that sounds: 1 legato, 7/8 normal, 3/4 staccato.
double SoundingShare(music::Articulation articulation);

// The division at which every written length of LENGTHS (length and dots) is a whole
// number of ticks: 960, or the least multiple of it that holds them (L9: 2880), up to the
// 32,767 a file allows; 960 when none does.
std::uint16_t ScoreDivision(const std::vector<std::pair<int, int>>& lengths);

// Notes and rests as queued, on the score's grid: each note on where its written length
// begins, its note off moved by the articulation alone. The division is chosen at the end
// so that the lengths fall on whole ticks; where none can, each exact place is rounded
// once, so they never drift.
class ScoreTrack {
 public:
  explicit ScoreTrack(std::size_t most_track_bytes = kMostMidiTrackBytes);
  // A note's sounding part or a rest (entry kind 1) with what it was timed at; gaps
  // (kind 0) change nothing.
  void Add(const music::QueueEntry& entry, const music::NoteEntries& note);
  // Throws MidiTooLong past most_track_bytes.
  std::vector<std::byte> TakeFile();

 private:
  struct Written {
    std::uint8_t key = 0;  // 0: a rest
    std::uint8_t length = 4, dots = 0, tempo = 0;
    music::Articulation articulation = music::Articulation::Normal;
  };
  std::vector<Written> written_;
  std::size_t most_track_bytes_;
};

// The file's tempo of each queued entry, kept until the entry starts: the queue holds
// entries ahead of their time, and their note's tempo is known only as they go in.
class QueuedTempos : public music::QueueWatcher {
 public:
  void Queued(const music::QueueEntry& entry, const music::NoteEntries& note) override;
  void Dropped() override { tempos_.clear(); }
  // The quarter note's µs of the entry that starts now (the oldest queued); 0: unknown.
  std::uint32_t Started();

 private:
  std::deque<std::uint32_t> tempos_;  // no more than the queue holds
  // The last note's settings and quarter note: a note at the same settings works nothing out.
  std::uint8_t tempo_ = 0;
  music::Articulation articulation_ = music::Articulation::Normal;
  std::uint32_t quarter_us_ = 0;
  bool noted_ = false;  // a note (not a rest) has been queued
};

// Virtual time, as the offline renderer but without sound: each entry that starts goes
// into the track with the tempo it was queued at.
class MidiRecorder : public music::ToneOutput, private music::TickObserver {
 public:
  MidiRecorder(music::Player& player, MidiTrack& track);
  ~MidiRecorder() override;
  MidiRecorder(const MidiRecorder&) = delete;
  MidiRecorder& operator=(const MidiRecorder&) = delete;
  void Wait() override { clock_.Wait(); }
  // Starts the player and runs it until the queue has run dry.
  void Finish();

 private:
  void EntryStarted(std::uint64_t tick, const music::QueueEntry& entry) override;
  music::Player& player_;
  MidiTrack& track_;
  QueuedTempos tempos_;
  music::VirtualClock clock_;
  std::uint64_t first_ = 0;  // the tick in which the first entry started
  bool started_ = false;
};

// Score time, in virtual time: the player runs as fast as it can, and each note goes into
// the track as it is queued.
class ScoreRecorder : public music::ToneOutput, private music::QueueWatcher {
 public:
  ScoreRecorder(music::Player& player, ScoreTrack& track);
  ~ScoreRecorder() override;
  ScoreRecorder(const ScoreRecorder&) = delete;
  ScoreRecorder& operator=(const ScoreRecorder&) = delete;
  void Wait() override { clock_.Wait(); }
  void Finish();

 private:
  void Queued(const music::QueueEntry& entry, const music::NoteEntries& note) override {
    track_.Add(entry, note);
  }
  void Dropped() override {}
  music::Player& player_;
  ScoreTrack& track_;
  music::VirtualClock clock_;
};

}  // namespace tunelo::file_formats
