// The music as a Standard MIDI File; see midi_file.h.

#include "file_formats/midi_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <utility>

#include "music/note_timing.h"

namespace tunelo::file_formats {

namespace {

// The units MidiClock counts in: 1/(59,659 × 960) µs. A player tick is 102,400,000/59,659
// µs, a MIDI tick a 960th of the quarter note's µs: both are whole numbers of them.
constexpr std::int64_t kUnitsPerPlayerTick = 102'400'000ll * kMidiDivision;
constexpr std::int64_t kMidiTickUnitsPerQuarterUs = 59'659;
// Ticks times units: past 64 bits after some 45 hours at one tempo.
__extension__ using Wide = __int128;

constexpr std::int64_t UnitsPerMidiTick(std::uint32_t quarter_us) {
  return std::int64_t{quarter_us} * kMidiTickUnitsPerQuarterUs;
}

constexpr std::uint8_t kNoteOn = 0x90, kNoteOff = 0x80, kProgramChange = 0xC0;
constexpr std::uint8_t kReleaseVelocity = 64;  // what a note off without one has
constexpr int kNotes = 84;                     // N 1 … N 84
constexpr int kNoteOffset = 35;                // N n is MIDI note n + 35
constexpr std::size_t kHeaderBytes = 14, kTrackHeadBytes = 8;

// The divisor of each note N 1 … N 84.
std::array<std::uint16_t, kNotes> NoteDivisors() {
  std::array<std::uint16_t, kNotes> divisors{};
  for (int n = 1; n <= kNotes; ++n) {
    const music::Pitch pitch{(n - 1) % 12, (n - 1) / 12};
    divisors[static_cast<std::size_t>(n - 1)] = music::DivisorOf(music::NoteFrequency(pitch));
  }
  return divisors;
}

void PutBe(std::vector<std::byte>& out, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::byte>(value >> (8 * i)));
}

// A variable-length quantity: seven bits a byte, the most significant first, every byte
// but the last with its top bit set.
void PutVariable(std::vector<std::byte>& out, std::uint64_t value) {
  std::array<std::byte, 10> bytes{};
  std::size_t n = 0;
  do {
    bytes[n++] = static_cast<std::byte>(value & 0x7F);
    value >>= 7;
  } while (value > 0);
  while (n-- > 1) out.push_back(bytes[n] | std::byte{0x80});
  out.push_back(bytes[0]);
}

void PutBytes(std::vector<std::byte>& out, std::initializer_list<std::uint8_t> bytes) {
  for (const std::uint8_t b : bytes) out.push_back(static_cast<std::byte>(b));
}

}  // namespace

std::uint32_t QuarterMicroseconds(int tempo, music::Articulation articulation) {
  const music::NoteEntries quarter =
      music::NoteEntriesOf(music::Pitch{0, 2}, 4, 0, tempo, articulation);
  const std::uint64_t ticks =
      std::uint64_t{quarter.sounding.ticks} + (quarter.has_gap ? quarter.gap.ticks : 0u);
  const std::uint64_t us_times_59659 = ticks * 102'400'000;
  return static_cast<std::uint32_t>((us_times_59659 + 59'659 / 2) / 59'659);
}

namespace {

// The tempo of the player's settings at start.
std::uint32_t InitialQuarterMicroseconds() {
  const music::MusicSettings initial;
  return QuarterMicroseconds(initial.MusicTempo, initial.MusicArticulation);
}

}  // namespace

MidiClock::MidiClock() : quarter_us_(InitialQuarterMicroseconds()) {}

std::uint64_t MidiClock::MidiTickOf(std::uint64_t tick) const {
  const Wide since = Wide{static_cast<std::int64_t>(tick - start_tick_)} * kUnitsPerPlayerTick;
  const Wide units = since + ahead_;
  // Just after a change the player may lie behind the file by a fraction of the earlier
  // tempo's tick: such an event goes with the change.
  if (units <= 0) return start_midi_;
  const Wide per_tick = UnitsPerMidiTick(quarter_us_);
  return start_midi_ + static_cast<std::uint64_t>((units + per_tick / 2) / per_tick);
}

std::uint64_t MidiClock::SetTempo(std::uint64_t at, std::uint32_t quarter_us) {
  const std::uint64_t midi = MidiTickOf(at);
  const Wide player = Wide{static_cast<std::int64_t>(at - start_tick_)} * kUnitsPerPlayerTick;
  const Wide file =
      Wide{static_cast<std::int64_t>(midi - start_midi_)} * UnitsPerMidiTick(quarter_us_);
  ahead_ = static_cast<std::int64_t>(player + ahead_ - file);
  start_tick_ = at;
  start_midi_ = midi;
  quarter_us_ = quarter_us;
  return midi;
}

std::uint8_t MidiNoteOf(std::uint16_t divisor) {
  static const std::array<std::uint16_t, kNotes> divisors = NoteDivisors();
  for (std::size_t i = 0; i < divisors.size(); ++i) {
    if (divisors[i] == divisor)
      return static_cast<std::uint8_t>(static_cast<int>(i) + 1 + kNoteOffset);
  }
  // Not a note of the language: the nearest equal-tempered note, A 440 Hz being 69.
  const double hz = static_cast<double>(music::kTimerClockHz) / std::max<std::uint16_t>(divisor, 1);
  const double note = std::round(69 + 12 * std::log2(hz / 440));
  return static_cast<std::uint8_t>(std::clamp(note, 0.0, 127.0));
}

TrackBytes::TrackBytes(std::size_t most_track_bytes, std::uint16_t division)
    : most_track_bytes_(most_track_bytes) {
  PutBytes(bytes_, {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1});  // format 0, one track
  PutBe(bytes_, division, 2);
  PutBytes(bytes_, {'M', 'T', 'r', 'k', 0, 0, 0, 0});  // its length comes at the end
  PutEvent(0, {kProgramChange, kMidiProgram});
}

void TrackBytes::PutEvent(std::uint64_t tick, std::initializer_list<std::uint8_t> bytes,
                          std::size_t room_kept) {
  const std::size_t track = bytes_.size() - kHeaderBytes - kTrackHeadBytes;
  if (track + 10 + bytes.size() + room_kept > most_track_bytes_) throw MidiTooLong();
  tick = std::max(tick, now_);  // never back: entries come in order
  PutVariable(bytes_, tick - now_);
  now_ = tick;
  PutBytes(bytes_, bytes);
}

void TrackBytes::PutTempo(std::uint64_t tick, std::uint32_t quarter_us, std::size_t room_kept) {
  PutEvent(tick,
           {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(quarter_us >> 16),
            static_cast<std::uint8_t>(quarter_us >> 8), static_cast<std::uint8_t>(quarter_us)},
           room_kept);
}

void TrackBytes::PutText(std::string_view text) {
  PutEvent(now_, {0xFF, 0x01, static_cast<std::uint8_t>(text.size())});
  for (const char c : text) bytes_.push_back(static_cast<std::byte>(c));
}

std::vector<std::byte> TrackBytes::TakeFile(std::uint64_t tick) {
  PutEvent(tick, {0xFF, 0x2F, 0x00}, 0);  // end of track, in the room kept
  const std::size_t track = bytes_.size() - kHeaderBytes - kTrackHeadBytes;
  std::vector<std::byte> length;
  PutBe(length, static_cast<std::uint32_t>(track), 4);  // PutEvent kept it within 32 bits
  std::copy(length.begin(), length.end(), bytes_.begin() + kHeaderBytes + 4);
  return std::move(bytes_);
}

MidiTrack::MidiTrack(std::size_t most_track_bytes) : bytes_(most_track_bytes) {}

void MidiTrack::Add(std::uint64_t at, const music::QueueEntry& entry, std::uint32_t quarter_us) {
  if (quarter_us != 0 && quarter_us != quarter_us_) {
    bytes_.PutTempo(clock_.SetTempo(at, quarter_us), quarter_us);
    quarter_us_ = quarter_us;
  }
  const std::uint64_t end = at + entry.ticks;
  end_ = std::max(end_, end);
  if (entry.kind != 1 || entry.divisor == music::kSilentDivisor || entry.ticks == 0) return;
  const std::uint8_t note = MidiNoteOf(entry.divisor);
  bytes_.PutEvent(clock_.MidiTickOf(at), {kNoteOn, note, kMidiVelocity});
  bytes_.PutEvent(clock_.MidiTickOf(end), {kNoteOff, note, kReleaseVelocity});
}

std::vector<std::byte> MidiTrack::TakeFile() {
  // In the room PutEvent kept.
  if (quarter_us_ == 0) bytes_.PutTempo(0, InitialQuarterMicroseconds(), 0);
  return bytes_.TakeFile(clock_.MidiTickOf(end_));
}

std::uint32_t ScoreQuarterMicroseconds(int tempo) {
  const int t = std::max(tempo, 1);
  return static_cast<std::uint32_t>((60'000'000u + static_cast<unsigned>(t) / 2) /
                                    static_cast<unsigned>(t));
}

double ScoreTicks(int length, int dots, int division) {
  // (2 - 2^-dots) / length of a whole note; past some fifty dots the sum stays at 2.
  const double dotted = 2.0 - std::ldexp(1.0, -std::min(dots, 60));
  return 4.0 * division * dotted / std::max(length, 1);
}

double SoundingShare(music::Articulation articulation) {
  switch (articulation) {
    case music::Articulation::Legato:
      return 1.0;
    case music::Articulation::Staccato:
      return 0.75;
    case music::Articulation::Normal:
      break;
  }
  return 0.875;
}

std::uint16_t ScoreDivision(const std::vector<std::pair<int, int>>& lengths) {
  constexpr std::uint64_t kMostDivision = 32'767;
  std::uint64_t division = kMidiDivision;
  for (const auto& [length, dots] : lengths) {
    // A whole note of 4 × division ticks, times (2^(dots+1) - 1) / (length × 2^dots).
    if (dots > 8 || length < 1) return kMidiDivision;
    const std::uint64_t part = static_cast<std::uint64_t>(length) << dots;
    const std::uint64_t need = part / std::gcd(part, (std::uint64_t{2} << dots) - 1);
    division = std::lcm(division, need / std::gcd(need, std::uint64_t{4}));
    if (division > kMostDivision) return kMidiDivision;
  }
  return static_cast<std::uint16_t>(division);
}

ScoreTrack::ScoreTrack(std::size_t most_track_bytes) : most_track_bytes_(most_track_bytes) {}

void ScoreTrack::Add(const music::QueueEntry& entry, const music::NoteEntries& note) {
  if (entry.kind != 1) return;
  Written w;
  if (entry.divisor != music::kSilentDivisor) w.key = MidiNoteOf(entry.divisor);
  w.length = note.length == 0 ? 4 : note.length;
  w.dots = note.dots;
  w.tempo = note.tempo;
  w.articulation = note.articulation;
  written_.push_back(w);
}

std::vector<std::byte> ScoreTrack::TakeFile() {
  std::vector<std::pair<int, int>> lengths;
  for (const Written& w : written_) {
    const std::pair<int, int> l{w.length, w.dots};
    if (std::find(lengths.begin(), lengths.end(), l) == lengths.end()) lengths.push_back(l);
  }
  const std::uint16_t division = ScoreDivision(lengths);
  TrackBytes bytes(most_track_bytes_, division);
  bytes.PutText(kScoreTimeText);
  double at = 0;  // MIDI tick where the next note or rest begins, exact
  int tempo = 0;  // the T in force, 0 before the first
  const auto rounded = [](double tick) { return static_cast<std::uint64_t>(std::llround(tick)); };
  for (const Written& w : written_) {
    if (w.tempo != 0 && w.tempo != tempo) {
      tempo = w.tempo;
      bytes.PutTempo(rounded(at), ScoreQuarterMicroseconds(tempo));
    }
    const double length = ScoreTicks(w.length, w.dots, division);
    if (w.key != 0) {
      bytes.PutEvent(rounded(at), {kNoteOn, w.key, kMidiVelocity});
      bytes.PutEvent(rounded(at + length * SoundingShare(w.articulation)),
                     {kNoteOff, w.key, kReleaseVelocity});
    }
    at += length;
  }
  if (tempo == 0) {
    bytes.PutTempo(0, ScoreQuarterMicroseconds(music::MusicSettings{}.MusicTempo), 0);
  }
  written_.clear();
  return bytes.TakeFile(rounded(at));
}

void QueuedTempos::Queued(const music::QueueEntry& /*entry*/, const music::NoteEntries& note) {
  if (note.tempo == 0) {
    tempos_.push_back(0);
    return;
  }
  // Articulation does not touch a rest: after a note, a rest keeps its beat.
  const bool rest = note.sounding.divisor == music::kSilentDivisor;
  const music::Articulation articulation = rest && noted_ ? articulation_ : note.articulation;
  noted_ = noted_ || !rest;
  if (note.tempo != tempo_ || articulation != articulation_ || quarter_us_ == 0) {
    tempo_ = note.tempo;
    articulation_ = articulation;
    quarter_us_ = QuarterMicroseconds(tempo_, articulation_);
  }
  tempos_.push_back(quarter_us_);
}

std::uint32_t QueuedTempos::Started() {
  if (tempos_.empty()) return 0;
  const std::uint32_t quarter_us = tempos_.front();
  tempos_.pop_front();
  return quarter_us;
}

MidiRecorder::MidiRecorder(music::Player& player, MidiTrack& track)
    : player_(player), track_(track), clock_(player, this) {
  player_.WatchQueue(&tempos_);
}

MidiRecorder::~MidiRecorder() {
  player_.WatchQueue(nullptr);
}

void MidiRecorder::EntryStarted(std::uint64_t tick, const music::QueueEntry& entry) {
  if (!started_) {
    first_ = tick;
    started_ = true;
  }
  track_.Add(tick - first_, entry, tempos_.Started());
}

void MidiRecorder::Finish() {
  player_.StartPlayer();
  clock_.RunUntilStopped();
}

ScoreRecorder::ScoreRecorder(music::Player& player, ScoreTrack& track)
    : player_(player), track_(track), clock_(player) {
  player_.WatchQueue(this);
}

ScoreRecorder::~ScoreRecorder() {
  player_.WatchQueue(nullptr);
}

void ScoreRecorder::Finish() {
  player_.StartPlayer();
  clock_.RunUntilStopped();
}

}  // namespace tunelo::file_formats
