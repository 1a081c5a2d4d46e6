// MIDI files read back into music: one voice where notes overlap, drums, notes beyond the
// seven octaves, tempos beyond T's range, triplets, lengths off the grid, SMPTE time; the
// files tunelo-play writes come back as the music that made them; what comes out loads as
// a composition.

#include "file_formats/midi_import.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "file_formats/midi_file.h"
#include "file_formats/midi_reader.h"
#include "keyboard/composition_file.h"
#include "music/music.h"
#include "music/player.h"

namespace tunelo::file_formats {
namespace {

using Kind = MidiEvent::Kind;

// A note (key, on, off in ticks, channel) of a hand-made file.
struct N {
  int key;
  std::uint64_t on, off;
  int channel = 0;
};

// Makes a file's contents from notes and tempos without going through bytes. Tempo events go in
// first and the sort is stable, so a tempo change comes before a note that starts at the same
// tick. A note's end comes before the start of a later-listed note at that tick: for {60, 0, 480}
// and {62, 480, 960} the order at 480 is off 60, on 62.
MidiFileContents Contents(int division, std::vector<N> notes,
                          std::vector<std::pair<std::uint64_t, std::uint32_t>> tempos = {}) {
  MidiFileContents file;
  file.tracks = 1;
  file.division = division;
  for (const auto& [tick, us] : tempos) {
    MidiEvent e;
    e.tick = tick;
    e.kind = Kind::Tempo;
    e.tempo_us = us;
    file.events.push_back(e);
  }
  for (const N& n : notes) {
    MidiEvent on;
    on.kind = Kind::NoteOn;
    on.key = static_cast<std::uint8_t>(n.key);
    on.velocity = 100;
    on.channel = static_cast<std::uint8_t>(n.channel);
    on.tick = n.on;
    // The note off is a copy of the note on, so key and channel match and the two can be paired.
    MidiEvent off = on;
    off.kind = Kind::NoteOff;
    off.tick = n.off;
    file.events.push_back(on);
    file.events.push_back(off);
    // Only notes move the end; a tempo after the last note leaves it where it is, and with no
    // notes it stays at its default.
    file.end_tick = std::max(file.end_tick, n.off);
  }
  std::stable_sort(file.events.begin(), file.events.end(),
                   [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
  return file;
}

// Each row gives ticks and the exact text expected. With 480 ticks a quarter, a note sounding 480
// is legato (ML) and one sounding 420, seven eighths, is normal (MN). Tempos are 60,000,000 over
// the microseconds: 300,000 gives T200, while 3,000,000 gives 20 and is held at T32.
TEST(MidiImport, HandMadeFiles) {
  struct Case {
    const char* what;
    MidiFileContents file;
    bool drums;
    // Tempo, style, octave and length appear only where they change. One octave up is written as
    // >, a larger jump as O with its number.
    std::string music;
    // A note counts as overlapped when it is dropped, not when it is cut short: the chord of three
    // gives 2, the cut note with a dropped one gives 1. Folding moves key 24 up to 36 (O0 c) and
    // 127 down to 115 (O6 g). The late row has an end and a start both at tick 487, yet counts 1
    // off the grid.
    std::size_t overlapped, drum_notes, off_grid, folded;
  };
  // 480 ticks a quarter, 120 bpm unless a tempo says otherwise; MIDI 60 is C of octave 2.
  const Case cases[] = {
      {"quarter notes held to the next one: legato", Contents(480, {{60, 0, 480}, {62, 480, 960}}),
       false, "T120MLO2L4cd", 0, 0, 0, 0},
      {"seven eighths of each sounding: normal, then a rest",
       Contents(480, {{60, 0, 420}, {64, 480, 900}, {67, 1440, 1860}}), false, "T120MNO2L4ceP4g", 0,
       0, 0, 0},
      {"eighth-note triplets and a half note",
       Contents(480, {{60, 0, 160}, {62, 160, 320}, {64, 320, 480}, {65, 480, 1440}}), false,
       "T120MLO2L12cdeL2f", 0, 0, 0, 0},
      {"a chord: its highest note", Contents(480, {{60, 0, 480}, {64, 0, 480}, {67, 0, 480}}),
       false, "T120MLO2L4g", 2, 0, 0, 0},
      {"a higher note cuts a lower one short; a lower one under a higher is dropped",
       Contents(480, {{60, 0, 960}, {72, 480, 1440}, {65, 960, 1200}}), false, "T120MLO2L4c>L2c", 1,
       0, 0, 0},
      {"drums left out", Contents(480, {{60, 0, 480}, {36, 0, 480, 9}, {62, 480, 960}}), false,
       "T120MLO2L4cd", 0, 1, 0, 0},
      {"drums taken in", Contents(480, {{36, 0, 480, 9}, {62, 480, 960}}), true, "T120MLO0L4cO2d",
       0, 0, 0, 0},
      {"beyond the seven octaves: moved in by octaves",
       Contents(480, {{24, 0, 480}, {127, 480, 960}}), false, "T120MLO0L4cO6g", 0, 0, 0, 2},
      {"a tempo change between notes; lengths stay the score's",
       Contents(480, {{60, 0, 480}, {62, 480, 960}}, {{0, 500'000}, {480, 300'000}}), false,
       "T120MLO2L4cT200d", 0, 0, 0, 0},
      {"tempos beyond T32 and T255",
       Contents(480, {{60, 0, 480}, {62, 480, 960}}, {{0, 3'000'000}, {480, 200'000}}), false,
       "T32MLO2L4cT255d", 0, 0, 0, 0},
      {"leading silence", Contents(480, {{60, 960, 1440}}), false, "T120P2MLO2L4c", 0, 0, 0, 0},
      {"a note 7 ticks late goes on the grid of 1/64 notes (30 ticks)",
       Contents(480, {{60, 0, 487}, {62, 487, 960}}), false, "T120MLO2L4cd", 0, 0, 1, 0},
      {"no notes", Contents(480, {}), false, "T120", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const MidiImport m = ImportMelody(c.file, {c.drums});
    EXPECT_EQ(m.music, c.music) << c.what;
    EXPECT_EQ(m.overlapped, c.overlapped) << c.what;
    EXPECT_EQ(m.drums, c.drum_notes) << c.what;
    EXPECT_EQ(m.off_grid, c.off_grid) << c.what;
    EXPECT_EQ(m.folded, c.folded) << c.what;
    EXPECT_FALSE(m.too_long) << c.what;
  }
}

// Declared here because the next test needs it before its definition below.
std::vector<std::byte> Record(const std::string& music, bool score);

TEST(MidiImport, AnotherProgramsMelodyEndsWithItsLastNote) {
  // A tempo track that runs on past the notes adds no rests.
  MidiFileContents file =
      Contents(480, {{60, 0, 480}, {62, 480, 960}}, {{0, 500'000}, {1920, 400'000}});
  // Contents set the end to 960, the last note off. Moving it to 3840 leaves six quarters of
  // silence that must not become rests, and the tempo at 1920 must not add a T150.
  file.end_tick = 3840;
  EXPECT_EQ(ImportMelody(file).music, "T120MLO2L4cd");
  // This program's files keep their trailing rests.
  EXPECT_EQ(ImportMelody(ReadMidiFile(Record("t150 l8 c d p2", true)).file).music,
            "T150MNO4L8cdP2");
}

TEST(MidiImport, TemposBeyondTheRangeAreCounted) {
  // The tempos come to 20, 300 and 600 a minute against a range of 32 to 255, so one is slow and
  // two are fast. The last two fall inside the only note and are counted all the same.
  const MidiImport m =
      ImportMelody(Contents(480, {{60, 0, 480}}, {{0, 3'000'000}, {240, 200'000}, {300, 100'000}}));
  EXPECT_EQ(m.slow_tempos, 1u);
  EXPECT_EQ(m.fast_tempos, 2u);
}

TEST(MidiImport, SmpteTime) {
  // 25 frames of 40 ticks: a tick is a millisecond, and a quarter note at 120 bpm 500.
  MidiFileContents file = Contents(0, {{69, 0, 500}, {71, 500, 1000}});
  file.frames_per_second = 25;
  file.ticks_per_frame = 40;
  EXPECT_EQ(ImportMelody(file).music, "T120MLO2L4ab");
}

TEST(MidiImport, AMelodyLongerThanACompositionIsCut) {
  std::vector<N> notes;
  // The keys alternate between 60 and 72, so the text needs an octave step as well as a letter
  // from note to note, which makes it grow quickly.
  for (std::uint64_t i = 0; i < 20'000; ++i)
    notes.push_back({60 + static_cast<int>(i % 2) * 12, i * 480, i * 480 + 480});
  const MidiImport m = ImportMelody(Contents(480, notes));
  EXPECT_TRUE(m.too_long);
  // The limit is not exact: the text may run up to 16 characters past kLongestMelody.
  EXPECT_LE(m.music.size(), kLongestMelody + 16);
}

// What tunelo-play --midi writes in either time.
std::vector<std::byte> Record(const std::string& music, bool score) {
  // Declared first so that it outlives the recorder and the attachment, which both refer to it.
  music::Player player;
  if (score) {
    ScoreTrack track;
    {
      // The recorder comes before the attachment, so at the end of the block the attachment is
      // undone first, while the recorder still exists. Finish runs once the music has played, and
      // the file is taken only after both are gone.
      ScoreRecorder recorder(player, track);
      music::ScopedToneOutput attached(player, recorder);
      music::PlayMusic(player, music);
      recorder.Finish();
    }
    return track.TakeFile();
  }
  MidiTrack track;
  {
    MidiRecorder recorder(player, track);
    music::ScopedToneOutput attached(player, recorder);
    music::PlayMusic(player, music);
    recorder.Finish();
  }
  return track.TakeFile();
}

std::string Imported(const std::vector<std::byte>& bytes) {
  const MidiReadResult read = ReadMidiFile(bytes);
  // An EXPECT, since ASSERT cannot be used in a function that returns a value; after a failed read
  // the import still runs and the comparison in the caller fails too.
  EXPECT_TRUE(read.Ok()) << read.error.value_or("");
  return ImportMelody(read.file).music;
}

TEST(MidiImport, OwnFilesComeBackAsTheirMusic) {
  struct Case {
    const char* music;
    const char* exact;  // from --midi-time exact
    const char* score;  // from --midi-time score
  };
  const Case cases[] = {
      {"t200 l8 c l4 d", "T200MNO4L8cL4d", "T200MNO4L8cL4d"},
      {"t120 o2 ml c. d16 ms e p8 mn f2", "T120MLO2L4c.L16dMSL4eP8MNL2f",
       "T120MLO2L4c.L16dMSL4eP8MNL2f"},
      // T119 and T120 time a quarter note alike; a half note tells them apart.
      {"t119 o3 l4 c d l2 e", "T119MNO3L4cdL2e", "T119MNO3L4cdL2e"},
      {"t255 l64 o6 cdefgab t32 l9 o0 c d", "T255MNO6L64cdefgabT32O0L9cd",
       "T255MNO6L64cdefgabT32O0L9cd"},
  };
  // Both kinds of time must give back the same music. The last row takes the extremes: a 1/64 at
  // T255 lasts about 14.7 ms, and a ninth at T32 about 833 ms, a length that is no whole number of
  // 1/64 notes.
  for (const Case& c : cases) {
    EXPECT_EQ(Imported(Record(c.music, false)), c.exact) << c.music;
    EXPECT_EQ(Imported(Record(c.music, true)), c.score) << c.music;
  }
}

TEST(MidiImport, RealTunesLoadAsCompositions) {
  std::ifstream tunes(std::string(TUNELO_TEST_DATA) + "/real-tunes.txt");
  std::string tune;
  int n = 0;
  while (std::getline(tunes, tune)) {
    ++n;
    for (const bool score : {false, true}) {
      const std::string music = Imported(Record(tune, score));
      const keyboard::ParsedComposition parsed = keyboard::ParseComposition(music);
      EXPECT_TRUE(parsed.Ok()) << "tune " << n << ": " << music;
      EXPECT_TRUE(parsed.tempo.has_value()) << "tune " << n;
    }
  }
  // Without this a tune file that could not be opened would pass, as the loop would not run at
  // all. Every line counts as a tune, so adding one means changing the number.
  EXPECT_EQ(n, 20);
}

}  // namespace
}  // namespace tunelo::file_formats
