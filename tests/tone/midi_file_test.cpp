// MIDI files: the bytes of a tiny tune, delta times of every width, the tick and note
// mappings.

#include "tone/midi_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "music/music.h"
#include "music/note_timing.h"

namespace tunelo::tone {
namespace {

std::vector<std::byte> Bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (const int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

// The header chunk and the start of the track: tempo 10,506,217 µs a quarter (A0 4F E9)
// and the square-wave lead (program 80), both at delta 0.
std::vector<std::byte> File(std::initializer_list<int> events) {
  std::vector<std::byte> track =
      Bytes({0x00, 0xFF, 0x51, 0x03, 0xA0, 0x4F, 0xE9, 0x00, 0xC0, 0x50});
  const std::vector<std::byte> rest = Bytes(events);
  track.insert(track.end(), rest.begin(), rest.end());
  std::vector<std::byte> file =
      Bytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x17, 0xE9, 'M', 'T', 'r', 'k', 0, 0, 0});
  file.push_back(static_cast<std::byte>(track.size()));
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

TEST(MidiFile, TinyTuneFromThePlayer) {
  music::Player player;
  MidiTrack track;
  MidiRecorder recorder(player, track);
  {
    music::ScopedToneOutput attached(player, recorder);
    // C of octave 2 (262 + 37 ticks), a rest P8 of 150 ticks, B of octave 6 legato, 300.
    music::PlayMusic(player, "o2c p8 ml o6b");
    recorder.Finish();
  }
  EXPECT_EQ(track.Bytes(), File({
                               0x00, 0x90, 60,   100,        // middle C on
                               0x82, 0x06, 0x80, 60,   64,   // 262 ticks later off
                               0x81, 0x3B, 0x90, 119,  100,  // the gap and the rest: 187
                               0x82, 0x2C, 0x80, 119,  64,   // 300 ticks
                               0x00, 0xFF, 0x2F, 0x00,       // end of track with the note
                           }));
}

TEST(MidiFile, SilenceAtTheEndLastsToTheEndOfTrack) {
  MidiTrack track;
  track.Add(0, {1, 10, 4554});
  track.Add(10, {0, 5, music::kSilentDivisor});
  track.Add(15, {1, 200, music::kSilentDivisor});  // a rest
  EXPECT_EQ(track.Bytes(), File({0x00, 0x90, 60, 100, 10, 0x80, 60, 64, 0x81, 0x4D, 0xFF, 0x2F,
                                 0x00}));  // 205 ticks after the note's end
}

// A delta time is a variable-length quantity: seven bits a byte, most significant first.
TEST(MidiFile, DeltaTimesOfEveryWidth) {
  struct Case {
    std::uint16_t ticks;
    std::vector<std::byte> delta;
  };
  const Case cases[] = {
      {1, Bytes({0x01})},
      {0x7F, Bytes({0x7F})},
      {0x80, Bytes({0x81, 0x00})},
      {262, Bytes({0x82, 0x06})},
      {0x3FFF, Bytes({0xFF, 0x7F})},
      {0x4000, Bytes({0x81, 0x80, 0x00})},
      {20000, Bytes({0x81, 0x9C, 0x20})},
      {65535, Bytes({0x83, 0xFF, 0x7F})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks);
    MidiTrack track;
    track.Add(0, {1, c.ticks, 4554});
    const std::vector<std::byte> bytes = track.Bytes();
    // After the header (14), the track's head (8), tempo and program (10), the note on (4).
    const std::size_t at = 14 + 8 + 10 + 4;
    ASSERT_GT(bytes.size(), at + c.delta.size());
    EXPECT_EQ(std::vector<std::byte>(&bytes[at], &bytes[at] + c.delta.size()), c.delta);
    EXPECT_EQ(bytes[at + c.delta.size()], std::byte{0x80});  // then the note off
  }
}

// One MIDI tick for each player tick until the 8.2 fs a tick that the file's tick is
// longer add up to half a tick; from there on the absolute time is rounded, never summed.
TEST(MidiFile, PlayerTicksToMidiTicks) {
  struct Case {
    std::uint64_t tick, midi;
  };
  const Case cases[] = {
      {0, 0},
      {1, 1},
      {299, 299},
      {100'000'000'000, 100'000'000'000},
      {104'465'066'667, 104'465'066'667},  // the last tick that maps to itself
      {104'465'066'668, 104'465'066'667},
      {626'790'400'003, 626'790'400'000},  // 3 fewer after the denominator's worth
      {6'267'904'000'030, 6'267'904'000'000},
  };
  for (const Case& c : cases) EXPECT_EQ(MidiTickOf(c.tick), c.midi) << c.tick;
}

TEST(MidiFile, NoteNumbers) {
  // Every note of the language: N n is MIDI note n + 35.
  for (int n = 1; n <= 84; ++n) {
    const music::Pitch pitch{(n - 1) % 12, (n - 1) / 12};
    EXPECT_EQ(MidiNoteOf(music::DivisorOf(music::NoteFrequency(pitch))), n + 35) << "N" << n;
  }
  struct Case {
    std::uint16_t divisor;
    int note;
  };
  const Case cases[] = {
      {4554, 60},   // C of octave 2, 262 Hz: middle C
      {2711, 69},   // A of octave 2, 440 Hz
      {18356, 36},  // C of octave 0
      {150, 119},   // B of octave 6
      {1193, 83},   // 1000 Hz, no note of the language: the nearest, B
      {36, 127},    // far above the notes: the highest MIDI note
  };
  for (const Case& c : cases) EXPECT_EQ(MidiNoteOf(c.divisor), c.note) << c.divisor;
}

}  // namespace
}  // namespace tunelo::tone
