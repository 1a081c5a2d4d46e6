// Reading MIDI files: the events of formats 0 and 1 in time order, running status, a note on
// of velocity 0 as a note off, meta and system-exclusive events, chunks of other kinds, SMPTE
// time; and every refusal with its reason.

#include "file_formats/midi_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace tunelo::file_formats {
namespace {

using Kind = MidiEvent::Kind;

// Takes ints so that key numbers, hex bytes and characters can stand in one list without narrowing
// errors; each must fit in a byte, as higher bits are lost.
std::vector<std::byte> Bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (const int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

// Lays out a chunk: four characters of type, the body's size, the body. The type must have at
// least four characters. The size is always the true one, so tests of a wrong size cut the
// finished bytes instead.
std::vector<std::byte> Chunk(const char* type, const std::vector<std::byte>& body) {
  std::vector<std::byte> out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>(type[i]));
  const auto size = static_cast<std::uint32_t>(body.size());
  // Most significant byte first, as MIDI files have it; the cast keeps the low eight bits of each
  // shift. A body of 6 bytes gives 0, 0, 0, 6.
  for (const int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::byte>(size >> shift));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Three 16-bit numbers, high byte first: a division of 480 is 0x01E0 and goes out as 0x01, 0xE0.
// Nothing is checked, so the tests can ask for formats and divisions that must be refused.
std::vector<std::byte> Header(int format, int tracks, int division) {
  return Chunk("MThd", Bytes({format >> 8, format & 255, tracks >> 8, tracks & 255, division >> 8,
                              division & 255}));
}

// The track count in the header comes from the list, so the two agree. No end of track is added;
// each body must bring its own if the case wants one.
std::vector<std::byte> File(int format, int division,
                            std::initializer_list<std::vector<std::byte>> tracks) {
  std::vector<std::byte> file = Header(format, static_cast<int>(tracks.size()), division);
  for (const auto& t : tracks) {
    const std::vector<std::byte> chunk = Chunk("MTrk", t);
    file.insert(file.end(), chunk.begin(), chunk.end());
  }
  return file;
}

// Channel and track count from 0: status 0x91 is channel 1, and the second track of a file is
// track 1, though the reader's error messages count tracks from 1.
MidiEvent On(std::uint64_t tick, int key, int velocity = 100, int channel = 0, int track = 0) {
  MidiEvent e;
  e.tick = tick;
  e.kind = Kind::NoteOn;
  e.key = static_cast<std::uint8_t>(key);
  e.velocity = static_cast<std::uint8_t>(velocity);
  e.channel = static_cast<std::uint8_t>(channel);
  e.track = static_cast<std::uint16_t>(track);
  return e;
}

// The default velocity of 0 is what a note on of velocity 0 yields when read as a note off; a real
// 0x80 event keeps its own, such as 64.
MidiEvent Off(std::uint64_t tick, int key, int velocity = 0, int channel = 0, int track = 0) {
  MidiEvent e = On(tick, key, velocity, channel, track);
  e.kind = Kind::NoteOff;
  return e;
}

MidiEvent TempoEvent(std::uint64_t tick, std::uint32_t us, int track = 0) {
  MidiEvent e;
  e.tick = tick;
  e.kind = Kind::Tempo;
  e.tempo_us = us;
  e.track = static_cast<std::uint16_t>(track);
  return e;
}

// Deltas carry seven bits a byte: 0x83 0x60 is 3 * 128 + 96 = 480, and 0x81 0x00 is 128, so the
// first case ends at 480 + 128 = 608. In the format 1 case 0x87 0x40 is 960, where the first
// track's tempo must come before the second track's note. Tempos are three bytes, 0x07 0xA1 0x20
// being 500,000. Text is kept as an event, while the key signature and the system exclusive leave
// none.
TEST(MidiReader, ReadsEvents) {
  struct Case {
    const char* what;
    std::vector<std::byte> file;
    std::vector<MidiEvent> events;
    // The tick at which the longest track ends; what follows an end of track does not count.
    std::uint64_t end;
  };
  const std::vector<std::byte> end_of_track = Bytes({0x00, 0xFF, 0x2F, 0x00});
  const Case cases[] = {
      {"running status, velocity 0 as note off, a delta of two bytes",
       File(0, 480, {Bytes({0x00, 0x90, 60,   100,  0x83, 0x60, 60,   0,    0x00, 62,
                            90,   0x81, 0x00, 0x80, 62,   64,   0x00, 0xFF, 0x2F, 0x00})}),
       {On(0, 60), Off(480, 60), On(480, 62, 90), Off(608, 62, 64)},
       608},
      {"a tempo, text, a key signature and system exclusive among the notes",
       File(0, 96, {Bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x01, 0x02,
                           'h',  'i',  0x00, 0xFF, 0x59, 0x02, 0x00, 0x00, 0x00, 0xF0, 0x03,
                           0x7E, 0x7F, 0xF7, 0x10, 0x91, 70,   1,    0x00, 0xFF, 0x2F, 0x00})}),
       {TempoEvent(0, 500'000),
        [] {
          // Built in place because no helper makes text events; tick, channel and track keep their
          // defaults.
          MidiEvent e;
          e.kind = Kind::Text;
          e.text = "hi";
          return e;
        }(),
        On(16, 70, 1, 1)},
       16},
      {"format 1: tracks merged by time, the first track first at one tick",
       File(1, 960,
            {Bytes({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x87, 0x40, 0xFF, 0x51, 0x03, 0x07,
                    0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00}),
             Bytes({0x87, 0x40, 0x90, 67, 90, 0x87, 0x40, 0x80, 67, 0, 0x00, 0xFF, 0x2F, 0x00})}),
       {TempoEvent(0, 1'000'000), TempoEvent(960, 500'000), On(960, 67, 90, 0, 1),
        Off(1920, 67, 0, 0, 1)},
       1920},
      {"program change and channel pressure take one data byte; pitch bend two",
       File(0, 480,
            {Bytes({0x00, 0xC0, 80, 0x00, 0xD0, 5, 0x00, 0xE0, 0, 64, 0x00, 0x90, 60, 100, 0x00,
                    0xFF, 0x2F, 0x00})}),
       {On(0, 60)},
       0},
      {"events after the end of track are not read",
       File(0, 480, {Bytes({0x00, 0xFF, 0x2F, 0x00, 0x00, 0x90, 60, 100})}),
       {},
       0},
      {"a track without an end of track ends with its chunk",
       File(0, 480, {Bytes({0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0})}),
       {On(0, 60), Off(16, 60)},
       16},
  };
  for (const Case& c : cases) {
    const MidiReadResult r = ReadMidiFile(c.file);
    // Stops the whole test at the first file that cannot be read, since its events would mean
    // nothing.
    ASSERT_TRUE(r.Ok()) << c.what << ": " << r.error.value_or("");
    EXPECT_EQ(r.file.events, c.events) << c.what;
    EXPECT_EQ(r.file.end_tick, c.end) << c.what;
  }
}

TEST(MidiReader, HeaderFields) {
  // The high byte 0xE7 is 231, or -25 as a signed byte, and the low byte 0x28 is 40. A negative
  // high byte marks SMPTE time, and the reader then reports a division of 0.
  std::vector<std::byte> file = Header(1, 1, 0xE728);  // SMPTE: -25 frames, 40 ticks a frame
  const std::vector<std::byte> track = Chunk("MTrk", Bytes({0x00, 0xFF, 0x2F, 0x00}));
  file.insert(file.end(), track.begin(), track.end());
  const MidiReadResult r = ReadMidiFile(file);
  ASSERT_TRUE(r.Ok()) << r.error.value_or("");
  EXPECT_EQ(r.file.format, 1);
  EXPECT_EQ(r.file.tracks, 1);
  EXPECT_EQ(r.file.division, 0);
  EXPECT_EQ(r.file.frames_per_second, 25);
  EXPECT_EQ(r.file.ticks_per_frame, 40);

  // A longer header, and a chunk of another kind before the track, are skipped.
  std::vector<std::byte> longer = Chunk("MThd", Bytes({0, 0, 0, 1, 0x01, 0xE0, 9, 9}));
  // The unknown chunk has an odd size of 3 and no padding byte, so the track begins directly after
  // it.
  for (const auto& part : {Chunk("XYZW", Bytes({1, 2, 3})), track}) {
    longer.insert(longer.end(), part.begin(), part.end());
  }
  const MidiReadResult l = ReadMidiFile(longer);
  ASSERT_TRUE(l.Ok()) << l.error.value_or("");
  EXPECT_EQ(l.file.division, 480);
}

// Three kinds of damage have wordings of their own: "truncated" when the file ends before a chunk
// does, "corrupt track" when an event breaks the rules or runs past its chunk, and a plain reason
// for a header that cannot be used. Callers see these texts, so a change of wording must be made
// here too.
TEST(MidiReader, Refusals) {
  struct Case {
    std::vector<std::byte> file;
    std::string error;
  };
  // 14 bytes of header, 8 of track chunk head and 12 of events, 34 in all. Cut at 10 it ends
  // inside the header, at 14 it has the header but no track, and at 33 it lacks the last byte of
  // track 1.
  const std::vector<std::byte> good =
      File(0, 480, {Bytes({0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00})});
  // The size must not exceed that of the good file, as the iterator would run past its end.
  const auto cut = [&](std::size_t size) {
    return std::vector<std::byte>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
  };
  // In the SMPTE rows 0xE2 is -30 with 0 ticks a frame, and 0xE0 is -32, not a frame rate in use.
  // The over-long number has four bytes with the top bit set, so it would need a fifth.
  const Case cases[] = {
      {{}, "not a MIDI file"},
      {Bytes({'R', 'I', 'F', 'F', 0, 0, 0, 4}), "not a MIDI file"},
      {cut(10), "truncated in its header"},
      {cut(14), "truncated: 0 of 1 tracks"},
      {cut(good.size() - 1), "truncated in track 1"},
      {Chunk("MThd", Bytes({0, 0, 0, 1})), "a header of 4 bytes"},
      {File(2, 480, {Bytes({0x00, 0xFF, 0x2F, 0x00})}),
       "format 2 (independent patterns) is not read, only 0 and 1"},
      {File(3, 480, {Bytes({0x00, 0xFF, 0x2F, 0x00})}), "unknown format 3"},
      {Header(0, 0, 480), "no tracks"},
      {File(0, 0, {Bytes({0x00, 0xFF, 0x2F, 0x00})}), "a division of 0 ticks a quarter note"},
      {File(0, 0xE200, {Bytes({0x00, 0xFF, 0x2F, 0x00})}), "an SMPTE time of 0 ticks a frame"},
      {File(0, 0xE028, {Bytes({0x00, 0xFF, 0x2F, 0x00})}), "an SMPTE time of 32 frames a second"},
      {File(0, 480, {Bytes({0x00, 60, 100})}),
       "corrupt track 1: a data byte 0x3C where an event begins"},
      {File(0, 480, {Bytes({0x00, 0x90, 60, 0x90})}),
       "corrupt track 1: a status byte 0x90 where a data byte belongs"},
      {File(0, 480, {Bytes({0x00, 0x90, 60})}), "corrupt track 1: ends in the middle of an event"},
      {File(0, 480, {Bytes({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 100})}),
       "corrupt track 1: a variable-length number of more than four bytes"},
      {File(0, 480, {Bytes({0x00, 0xF4})}), "corrupt track 1: status 0xF4 has no place in a file"},
      {File(0, 480, {Bytes({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1})}),
       "corrupt track 1: a tempo event of 2 bytes, not 3"},
      {File(0, 480, {Bytes({0x00, 0xFF, 0x51, 0x03, 0, 0, 0})}),
       "corrupt track 1: a tempo of 0 µs a quarter note"},
      {File(0, 480, {Bytes({0x00, 0xFF, 0x01, 0x05, 'a'})}),
       "corrupt track 1: ends in the middle of an event"},
      {File(1, 480, {Bytes({0x00, 0xFF, 0x2F, 0x00}), Bytes({0x00, 0xF0, 0x05, 0x7E})}),
       "corrupt track 2: ends in the middle of an event"},
  };
  for (const Case& c : cases) {
    const MidiReadResult r = ReadMidiFile(c.file);
    EXPECT_FALSE(r.Ok()) << c.error;
    // The error is an optional, and an empty one equals no string, so a file wrongly accepted
    // fails here as well.
    EXPECT_EQ(r.error, c.error);
  }
}

}  // namespace
}  // namespace tunelo::file_formats
