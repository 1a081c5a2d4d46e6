// The music as a Standard MIDI File; see midi_file.h.

#include "tone/midi_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "music/note_timing.h"

namespace tunelo::tone {

namespace {

// MIDI ticks per player tick: kMidiDivision × (102,400,000 / 59,659) / kMidiTempo.
constexpr std::uint64_t kTickNumerator = 102'400'000ull * kMidiDivision;  // 626,790,399,997
constexpr std::uint64_t kTickDenominator = 59'659ull * kMidiTempo;        // 626,790,400,003
static_assert(kTickDenominator - kTickNumerator == 3);
static_assert(kMidiTempo < (1u << 24) && kMidiDivision < (1u << 15));

constexpr std::uint8_t kNoteOn = 0x90, kNoteOff = 0x80, kProgramChange = 0xC0;
constexpr std::uint8_t kReleaseVelocity = 64;  // what a note off without one has
constexpr int kNotes = 84;                     // N 1 … N 84
constexpr int kNoteOffset = 35;                // N n is MIDI note n + 35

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

std::uint64_t MidiTickOf(std::uint64_t tick) {
  // tick × numerator / denominator, rounded: tick less tick × 3 / denominator, in parts
  // that cannot overflow.
  const std::uint64_t whole = tick / kTickDenominator, rest = tick % kTickDenominator;
  return tick - (3 * whole + (3 * rest + kTickDenominator / 2) / kTickDenominator);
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

void MidiTrack::Add(std::uint64_t at, const music::QueueEntry& entry) {
  const std::uint64_t end = at + entry.ticks;
  end_ = std::max(end_, end);
  if (entry.kind != 1 || entry.divisor == music::kSilentDivisor || entry.ticks == 0) return;
  const std::uint8_t note = MidiNoteOf(entry.divisor);
  events_.push_back({MidiTickOf(at), kNoteOn, note});
  events_.push_back({MidiTickOf(end), kNoteOff, note});
}

std::vector<std::byte> MidiTrack::Bytes() const {
  std::vector<std::byte> track;
  PutBytes(track, {0x00, 0xFF, 0x51, 0x03});  // tempo: µs a quarter note
  PutBe(track, kMidiTempo, 3);
  PutBytes(track, {0x00, kProgramChange, kMidiProgram});
  std::uint64_t now = 0;
  for (const Event& e : events_) {
    PutVariable(track, e.tick - now);
    now = e.tick;
    PutBytes(track, {e.status, e.note, e.status == kNoteOn ? kMidiVelocity : kReleaseVelocity});
  }
  PutVariable(track, MidiTickOf(end_) - now);
  PutBytes(track, {0xFF, 0x2F, 0x00});  // end of track

  std::vector<std::byte> file;
  file.reserve(22 + track.size());
  PutBytes(file, {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1});  // format 0, one track
  PutBe(file, kMidiDivision, 2);
  PutBytes(file, {'M', 'T', 'r', 'k'});
  PutBe(file, static_cast<std::uint32_t>(track.size()), 4);
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

void MidiRecorder::EntryStarted(std::uint64_t tick, const music::QueueEntry& entry) {
  if (!started_) {
    first_ = tick;
    started_ = true;
  }
  track_.Add(tick - first_, entry);
}

void MidiRecorder::Finish() {
  player_.StartPlayer();
  clock_.RunUntilStopped();
}

}  // namespace tunelo::tone
