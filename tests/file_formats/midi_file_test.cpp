// MIDI files: the bytes of a tiny tune, the tempo map (quarter notes on the beats, a
// change of tempo, no drift over hours), delta times of every width, the track's 32-bit
// length, the note mapping.

#include "file_formats/midi_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "music/music.h"
#include "music/note_timing.h"

namespace tunelo::file_formats {
namespace {

constexpr double kPlayerTickUs = 2048e6 / 1193180;

std::vector<std::byte> Bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (const int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

// The tempos of T120: MN, 513,210 µs a quarter (07 D4 BA); ML and MS, 514,926 (07 DB 6E).
constexpr std::uint32_t kT120Normal = 513'210, kT120Legato = 514'926;

// The header chunk (960 ticks a quarter) and the track: the square-wave lead (program
// 80) and the tempo, both at delta 0, then EVENTS.
std::vector<std::byte> File(std::uint32_t quarter_us, std::initializer_list<int> events) {
  std::vector<std::byte> track = Bytes({0x00, 0xC0, 0x50, 0x00, 0xFF, 0x51, 0x03});
  for (const int shift : {16, 8, 0}) track.push_back(static_cast<std::byte>(quarter_us >> shift));
  const std::vector<std::byte> rest = Bytes(events);
  track.insert(track.end(), rest.begin(), rest.end());
  std::vector<std::byte> file =
      Bytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x03, 0xC0, 'M', 'T', 'r', 'k', 0, 0, 0});
  file.push_back(static_cast<std::byte>(track.size()));
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

// The file of the music, recorded as tunelo-play --midi does.
std::vector<std::byte> Record(const std::string& music) {
  music::Player player;
  MidiTrack track;
  {
    MidiRecorder recorder(player, track);
    music::ScopedToneOutput attached(player, recorder);
    music::PlayMusic(player, music);
    recorder.Finish();
  }
  return track.TakeFile();
}

// A track read back: each event's absolute MIDI tick and its bytes (status first).
struct Event {
  std::uint64_t tick;
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const Event&, const Event&) = default;
  friend void PrintTo(const Event& e, std::ostream* out) {
    *out << e.tick << ':';
    for (const unsigned b : e.bytes) *out << ' ' << b;
  }
};

std::uint64_t ReadVariable(const std::vector<std::byte>& file, std::size_t& at) {
  std::uint64_t value = 0;
  std::uint8_t byte = 0;
  do {
    byte = std::to_integer<std::uint8_t>(file.at(at++));
    value = value << 7 | (byte & 0x7Fu);
  } while ((byte & 0x80) != 0);
  return value;
}

std::vector<Event> Events(const std::vector<std::byte>& file) {
  std::vector<Event> events;
  std::uint64_t now = 0;
  for (std::size_t at = 22; at < file.size();) {
    now += ReadVariable(file, at);
    const auto status = std::to_integer<std::uint8_t>(file.at(at));
    const std::size_t size = status == 0xFF   ? 3 + std::to_integer<std::size_t>(file.at(at + 2))
                             : status == 0xC0 ? 2
                                              : 3;
    Event e{now, {}};
    for (std::size_t k = 0; k < size; ++k)
      e.bytes.push_back(std::to_integer<std::uint8_t>(file.at(at + k)));
    events.push_back(e);
    at += size;
  }
  return events;
}

TEST(MidiFile, TinyTuneFromThePlayer) {
  // C of octave 2 (262 + 37 ticks) and a rest P8 of 150 ticks at 299 ticks a quarter
  // (MN), B of octave 6 legato, 300 ticks at 300 a quarter: the tempo changes with it.
  EXPECT_EQ(Record("o2c p8 ml o6b"),
            File(kT120Normal, {
                                  0x00, 0x90, 60,   100,                         // middle C on
                                  0x86, 0x49, 0x80, 60,   64,                    // off at 841
                                  0x84, 0x59, 0xFF, 0x51, 3,  0x07, 0xDB, 0x6E,  // at 1442
                                  0x00, 0x90, 119,  100,                         // on with it
                                  0x87, 0x40, 0x80, 119,  64,                    // a beat later
                                  0x00, 0xFF, 0x2F, 0x00,                        // end of track
                              }));
}

TEST(MidiFile, SilenceAtTheEndLastsToTheEndOfTrack) {
  MidiTrack track;
  track.Add(0, {1, 10, 4554}, kT120Legato);
  track.Add(10, {0, 5, music::kSilentDivisor}, 0);
  track.Add(15, {1, 200, music::kSilentDivisor}, kT120Legato);  // a rest: 215 ticks in all
  EXPECT_EQ(track.TakeFile(), File(kT120Legato, {0x00, 0x90, 60, 100, 32, 0x80, 60, 64, 0x85, 0x10,
                                                 0xFF, 0x2F, 0x00}));  // 688 less 32 later
}

TEST(MidiFile, NoMusicIsATrackAtTheInitialTempo) {
  MidiTrack track;
  EXPECT_EQ(track.TakeFile(), File(kT120Normal, {0x00, 0xFF, 0x2F, 0x00}));
}

// The file's tempo is the quarter note as the player times it, sounding part and gap
// each in whole ticks, not the nominal one.
TEST(MidiFile, QuarterNoteLengths) {
  using music::Articulation;
  struct Case {
    int tempo;
    Articulation articulation;
    std::uint32_t us;
  };
  const Case cases[] = {
      {32, Articulation::Legato, 1'930'974},       // 1125 ticks
      {32, Articulation::Normal, 1'927'542},       // 1123: 984 + 139
      {60, Articulation::Legato, 1'029'853},       // 600 ticks
      {120, Articulation::Legato, kT120Legato},    // 300 ticks, 514,926.5 µs
      {120, Articulation::Staccato, kT120Legato},  // 225 + 75
      {120, Articulation::Normal, kT120Normal},    // 262 + 37
      {200, Articulation::Legato, 308'956},        // 180 ticks
      {254, Articulation::Legato, 242'015},        // 141 ticks, as T255
      {255, Articulation::Legato, 242'015},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuarterMicroseconds(c.tempo, c.articulation), c.us) << "T" << c.tempo;
  }
}

TEST(MidiFile, QuarterNotesAtT120FallOnTheBeats) {
  for (const char* articulation : {"mn", "ml", "ms"}) {
    SCOPED_TRACE(articulation);
    std::string music = std::string("t120 l4 ") + articulation;
    for (int k = 0; k < 16; ++k) music += " c";
    const std::vector<Event> events = Events(Record(music));
    ASSERT_EQ(events.size(), 2 + 32 + 1u);  // program, tempo, 16 on and off, end
    for (std::size_t k = 0; k < 16; ++k) EXPECT_EQ(events[2 + 2 * k].tick, 960 * k) << k;
    EXPECT_EQ(events.back().tick, 960 * 16u);
  }
}

TEST(MidiFile, ATempoChangeMidTune) {
  // A quarter at T120, then one at T60 (600 ticks, 1,029,853 µs = 0F B6 DD), then a
  // normal eighth at T60 again: a tempo only where it changes.
  const std::vector<Event> want = {
      {0, {0xC0, 80}},
      {0, {0xFF, 0x51, 3, 0x07, 0xDB, 0x6E}},
      {0, {0x90, 60, 100}},
      {960, {0x80, 60, 64}},
      {960, {0xFF, 0x51, 3, 0x0F, 0xB6, 0xDD}},
      {960, {0x90, 62, 100}},
      {1920, {0x80, 62, 64}},
      {1920, {0x90, 64, 100}},
      {2339, {0x80, 64, 64}},   // 262 ticks sounding
      {2398, {0xFF, 0x2F, 0}},  // and 37 of gap
  };
  EXPECT_EQ(Events(Record("o2 ml t120 c t60 d mn t60 e8")), want);
}

// Articulation does not change a rest, so a rest changes no tempo: it keeps the beat of
// the notes before it, or takes that of the notes after it when it leads.
TEST(MidiFile, RestsKeepTheBeatOfTheNotes) {
  const auto tempos = [](const std::string& music) {
    std::vector<std::uint64_t> ticks;
    for (const Event& e : Events(Record(music))) {
      if (e.bytes.at(0) == 0xFF && e.bytes.at(1) == 0x51) ticks.push_back(e.tick);
    }
    return ticks;
  };
  EXPECT_EQ(tempos("t120 l4 c ml p4 mn d"), std::vector<std::uint64_t>{0});
  EXPECT_EQ(tempos("t120 l4 ms p4 p8 c d"), std::vector<std::uint64_t>{0});
  EXPECT_EQ(tempos("t120 l4 ml c p4 t60 p4 d"), (std::vector<std::uint64_t>{0, 1920}));
}

// Entries that StopPlayer drops take their tempos with them: the next note has its own.
TEST(MidiFile, DroppedEntriesTakeTheirTemposAlong) {
  music::Player player;
  MidiTrack track;
  {
    MidiRecorder recorder(player, track);
    music::ScopedToneOutput attached(player, recorder);
    music::PlayMusic(player, "mb t60 cdef");  // queued in the background, not yet started
    player.StopPlayer();
    music::PlayMusic(player, "mf t200 ml c");
    recorder.Finish();
  }
  const std::vector<Event> events = Events(track.TakeFile());
  ASSERT_GE(events.size(), 2u);
  const std::uint32_t t200 = QuarterMicroseconds(200, music::Articulation::Legato);
  EXPECT_EQ(events[1],
            (Event{0,
                   {0xFF, 0x51, 3, static_cast<std::uint8_t>(t200 >> 16),
                    static_cast<std::uint8_t>(t200 >> 8), static_cast<std::uint8_t>(t200)}}));
}

// Each event is placed from its exact time on the file's tempo map, so the file's time
// of it stays within half a MIDI tick of the player's, over hours of music and across
// tempo changes. A change itself goes at the MIDI tick nearest to it, so the player's
// time there may lie half a tick of the earlier tempo ahead of the file's.
TEST(MidiFile, NoDriftOverHours) {
  MidiClock clock;
  struct Segment {
    std::uint64_t at;  // player tick
    int tempo;
  };
  const Segment segments[] = {{0, 120}, {10'000'007, 33}, {20'000'000, 255}, {30'000'001, 77}};
  double file_us = 0;  // at the last change
  std::uint64_t midi_at_change = 0;
  std::uint32_t quarter_us = QuarterMicroseconds(120, music::Articulation::Normal);
  for (std::size_t s = 0; s < std::size(segments); ++s) {
    const std::uint32_t next_us =
        QuarterMicroseconds(segments[s].tempo, music::Articulation::Normal);
    const std::uint64_t midi = clock.SetTempo(segments[s].at, next_us);
    file_us += static_cast<double>(midi - midi_at_change) * quarter_us / kMidiDivision;
    const double half_tick_before_us = 0.5 * quarter_us / kMidiDivision;
    midi_at_change = midi;
    quarter_us = next_us;
    const double half_tick_us = 0.5 * quarter_us / kMidiDivision;
    for (const std::uint64_t ahead : {0ull, 1ull, 299ull, 1'234'567ull, 9'999'999ull}) {
      const double bound_us =
          ahead == 0 ? std::max(half_tick_us, half_tick_before_us) : half_tick_us;
      const std::uint64_t tick = segments[s].at + ahead;
      const double file =
          file_us + static_cast<double>(clock.MidiTickOf(tick) - midi) * quarter_us / kMidiDivision;
      const double player = static_cast<double>(tick) * kPlayerTickUs;
      // About 5 hours in: the doubles themselves are good to a few ns here.
      EXPECT_LE(std::abs(file - player), bound_us + 0.01)
          << "T" << segments[s].tempo << " +" << ahead;
    }
  }
}

// A delta time is a variable-length quantity: seven bits a byte, most significant first.
TEST(MidiFile, DeltaTimesOfEveryWidth) {
  struct Case {
    std::uint16_t ticks;  // player ticks
    std::size_t width;    // bytes of the MIDI delta
  };
  const Case cases[] = {{1, 1}, {39, 1}, {40, 2}, {5119, 2}, {5120, 3}, {65535, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks);
    MidiTrack track;
    track.Add(0, {1, c.ticks, 4554}, kT120Legato);  // 3.2 MIDI ticks a tick
    const std::vector<std::byte> file = track.TakeFile();
    // After the header (14), the track's head (8), program and tempo (10), the note on (4).
    std::size_t at = 14 + 8 + 10 + 4;
    const std::uint64_t delta = ReadVariable(file, at);
    EXPECT_EQ(at - (14 + 8 + 10 + 4), c.width);
    MidiClock clock;
    clock.SetTempo(0, kT120Legato);
    EXPECT_EQ(delta, clock.MidiTickOf(c.ticks));
    EXPECT_EQ(file.at(at), std::byte{0x80});  // then the note off
  }
}

// The track's length is 32 bits: music that would pass it stops with an error instead of
// a length cut short; up to it, the file is whole.
TEST(MidiFile, TrackLengthIsChecked) {
  constexpr std::size_t kMost = 200;
  MidiTrack track(kMost);
  std::uint64_t at = 0;
  int notes = 0;
  try {
    for (; notes < 100; ++notes, at += 10) track.Add(at, {1, 10, 4554}, kT120Normal);
  } catch (const MidiTooLong&) {
  }
  EXPECT_GT(notes, 10);
  EXPECT_LT(notes, 100);
  const std::vector<std::byte> file = track.TakeFile();
  EXPECT_LE(file.size() - 22, kMost);
  EXPECT_EQ(Events(file).back().bytes, (std::vector<std::uint8_t>{0xFF, 0x2F, 0}));
}

// Score time: what tunelo-play --midi --midi-time score writes.
std::vector<std::byte> RecordScore(const std::string& music) {
  music::Player player;
  ScoreTrack track;
  {
    ScoreRecorder recorder(player, track);
    music::ScopedToneOutput attached(player, recorder);
    music::PlayMusic(player, music);
    recorder.Finish();
  }
  return track.TakeFile();
}

std::vector<std::uint8_t> ScoreText() {
  std::vector<std::uint8_t> text;
  text.reserve(3 + kScoreTimeText.size());
  for (const int b : {0xFF, 0x01, static_cast<int>(kScoreTimeText.size())}) {
    text.push_back(static_cast<std::uint8_t>(b));
  }
  for (const char c : kScoreTimeText) text.push_back(static_cast<std::uint8_t>(c));
  return text;
}

TEST(MidiFile, ScoreTimeEighthThenQuarterAtT200) {
  // 200 bpm is 300,000 µs a quarter (04 93 E0); the quarter starts at half the division.
  const std::vector<Event> want = {
      {0, {0xC0, 80}},        {0, ScoreText()},       {0, {0xFF, 0x51, 3, 0x04, 0x93, 0xE0}},
      {0, {0x90, 84, 100}},   {420, {0x80, 84, 64}},  // seven eighths of 480
      {480, {0x90, 86, 100}}, {1320, {0x80, 86, 64}}, {1440, {0xFF, 0x2F, 0}},
  };
  EXPECT_EQ(Events(RecordScore("t200 l8 c l4 d")), want);
}

TEST(MidiFile, ScoreTimeArticulationMovesOnlyNoteOffs) {
  const std::vector<Event> events = Events(RecordScore("t90 l4 ml c mn c ms c p4 mn c"));
  std::vector<std::uint64_t> ons, offs;
  for (const Event& e : events) {
    if (e.bytes.at(0) == 0x90) ons.push_back(e.tick);
    if (e.bytes.at(0) == 0x80) offs.push_back(e.tick);
  }
  EXPECT_EQ(ons, (std::vector<std::uint64_t>{0, 960, 1920, 3840}));
  EXPECT_EQ(offs, (std::vector<std::uint64_t>{960, 1800, 2640, 4680}));
  EXPECT_EQ(events.back().tick, 4800u);
  EXPECT_EQ(events[2].bytes, (std::vector<std::uint8_t>{0xFF, 0x51, 3, 0x0A, 0x2C, 0x2B}));
}

std::uint16_t DivisionOf(const std::vector<std::byte>& file) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(file.at(12)) << 8 |
                                    std::to_integer<unsigned>(file.at(13)));
}

std::vector<std::uint64_t> NoteOns(const std::vector<std::byte>& file) {
  std::vector<std::uint64_t> ons;
  for (const Event& e : Events(file)) {
    if (e.bytes.at(0) == 0x90) ons.push_back(e.tick);
  }
  return ons;
}

TEST(MidiFile, ScoreTimeDivisionHoldsTheLengths) {
  // A ninth of a whole note is 1280 ticks at 2880 a quarter: every note on a whole tick.
  const std::vector<std::byte> ninths = RecordScore("ml l9 ccccccccc t60 l4 c. l8 c p2.. c");
  EXPECT_EQ(DivisionOf(ninths), 2880);
  EXPECT_EQ(NoteOns(ninths),
            (std::vector<std::uint64_t>{0, 1280, 2560, 3840, 5120, 6400, 7680, 8960, 10240, 11520,
                                        11520 + 4320, 11520 + 4320 + 1440 + 10080}));
  // Sevenths, elevenths and thirteenths together need more ticks than a file holds: at 960,
  // each note on is its exact place rounded once, and seven sevenths end on the whole note.
  const std::vector<std::byte> odd = RecordScore("l7 ccccccc l11 c l13 c");
  EXPECT_EQ(DivisionOf(odd), 960);
  EXPECT_EQ(NoteOns(odd),
            (std::vector<std::uint64_t>{0, 549, 1097, 1646, 2194, 2743, 3291, 3840, 3840 + 349}));
}

TEST(MidiFile, ScoreDivisions) {
  struct Case {
    std::vector<std::pair<int, int>> lengths;  // length, dots
    int division;
  };
  const Case cases[] = {
      {{}, 960},
      {{{4, 0}, {8, 1}, {64, 2}, {12, 0}, {3, 1}}, 960},
      {{{64, 3}}, 1920},  // 1/64 with three dots: 15/512 of a whole note
      {{{9, 0}}, 2880},
      {{{7, 0}, {9, 0}}, 20160},
      {{{7, 0}, {11, 0}}, 960},  // 73,920 would be needed
      {{{4, 20}}, 960},
  };
  for (const Case& c : cases) EXPECT_EQ(ScoreDivision(c.lengths), c.division);
}

TEST(MidiFile, ScoreTempos) {
  struct Case {
    int tempo;
    std::uint32_t us;
  };
  const Case cases[] = {
      {32, 1'875'000}, {33, 1'818'182}, {120, 500'000}, {200, 300'000}, {255, 235'294}};
  for (const Case& c : cases) EXPECT_EQ(ScoreQuarterMicroseconds(c.tempo), c.us) << c.tempo;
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
}  // namespace tunelo::file_formats
