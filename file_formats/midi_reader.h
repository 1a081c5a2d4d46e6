#pragma once
// Reading a Standard MIDI File: the bytes in, the events of all its tracks out, in time
// order, or the reason the bytes are no such file. Formats 0 and 1, running status, meta
// and system-exclusive events, chunks of other kinds skipped. No I/O: the caller reads.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tunelo::file_formats {

struct MidiEvent {
  enum class Kind : std::uint8_t { NoteOn, NoteOff, Tempo, Text };
  std::uint64_t tick = 0;  // from the start of the track
  Kind kind = Kind::NoteOn;
  std::uint8_t channel = 0;  // 0–15: channel 1–16
  std::uint8_t key = 0;
  std::uint8_t velocity = 0;   // a note on with velocity 0 is read as a note off
  std::uint32_t tempo_us = 0;  // Tempo: µs a quarter note
  std::uint16_t track = 0;     // 0: the first track
  std::string text;            // Text: a text event's bytes
  friend bool operator==(const MidiEvent&, const MidiEvent&) = default;
};

struct MidiFileContents {
  int format = 0;
  int tracks = 0;
  // Ticks a quarter note; 0 with SMPTE time, which counts ticks_per_frame a frame at
  // frames_per_second (29 stands for 29.97, drop frame).
  int division = 0;
  int frames_per_second = 0;
  int ticks_per_frame = 0;
  std::vector<MidiEvent> events;  // every track's, by tick; at one tick in track order
  std::uint64_t end_tick = 0;     // where the longest track ends
};

struct MidiReadResult {
  MidiFileContents file;
  std::optional<std::string> error;  // why it was not read ("truncated in track 2")
  bool Ok() const { return !error; }
};

MidiReadResult ReadMidiFile(std::span<const std::byte> bytes);

}  // namespace tunelo::file_formats
