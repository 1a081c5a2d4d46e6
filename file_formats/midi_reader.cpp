// Reading a Standard MIDI File; see midi_reader.h.

#include "file_formats/midi_reader.h"

#include <algorithm>
#include <optional>

namespace tunelo::file_formats {

namespace {

// Turns the bytes of a MIDI file into one list of events ordered by tick, or into a reason for
// refusing them. ReadMidiFile checks the header, then walks the chunks and hands each track's
// bytes to ReadTrack, which passes meta and channel events on to their own readers. These all
// append to the same event list, which is sorted once every track is in. A Problem carries the
// first fault up to ReadMidiFile, which adds the track's number and gives up the whole file.
constexpr std::uint8_t kMeta = 0xFF, kSysEx = 0xF0, kSysExMore = 0xF7;
constexpr std::uint8_t kMetaText = 0x01, kMetaEnd = 0x2F, kMetaTempo = 0x51;

// The bytes of one chunk, read front to back; each read says whether the bytes held it.
class Bytes {
 public:
  explicit Bytes(std::span<const std::byte> bytes) : bytes_(bytes) {}
  bool AtEnd() const { return at_ == bytes_.size(); }
  std::size_t Left() const { return bytes_.size() - at_; }
  std::size_t At() const { return at_; }
  std::optional<std::uint8_t> Byte() {
    if (AtEnd()) return std::nullopt;
    return std::to_integer<std::uint8_t>(bytes_[at_++]);
  }
  std::optional<std::uint8_t> Peek() const {
    if (AtEnd()) return std::nullopt;
    return std::to_integer<std::uint8_t>(bytes_[at_]);
  }
  // A big-endian number of N bytes.
  std::optional<std::uint32_t> Number(int n) {
    // The length is checked before the first byte is taken, so the reads in the loop cannot come
    // back empty and a failed call leaves the position alone. N may be at most 4, or the high
    // bytes would be shifted out of the value.
    if (Left() < static_cast<std::size_t>(n)) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) value = value << 8 | *Byte();
    return value;
  }
  std::optional<std::span<const std::byte>> Take(std::size_t n) {
    // Comparing with what is left, not adding N to the position, keeps a huge length from wrapping
    // round.
    if (Left() < n) return std::nullopt;
    const std::span<const std::byte> taken = bytes_.subspan(at_, n);
    at_ += n;
    return taken;
  }

 private:
  // A view only: the caller's buffer must outlive this reader and the spans it hands out.
  std::span<const std::byte> bytes_;
  // Never passes the end of the bytes, so the subtraction in Left() cannot wrap.
  std::size_t at_ = 0;
};

// What went wrong in one track, or nothing.
using Problem = std::optional<std::string>;

// A variable-length quantity: at most four bytes of seven bits each.
Problem ReadVariable(Bytes& in, std::uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    const std::optional<std::uint8_t> byte = in.Byte();
    if (!byte) return "ends in the middle of an event";
    // Seven bits come in from each byte, high ones first; a clear top bit marks the last. 81 48
    // gives 1, then 1 * 128 + 72 = 200.
    value = value << 7 | (*byte & 0x7Fu);
    if ((*byte & 0x80) == 0) return std::nullopt;
  }
  return "a variable-length number of more than four bytes";
}

std::string Hex(std::uint8_t byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 15];
}

// A meta event after its FF: the tempo and text events kept, the end of the track noted.
Problem ReadMeta(Bytes& in, MidiEvent event, std::vector<MidiEvent>& events, bool& ended) {
  const std::optional<std::uint8_t> type = in.Byte();
  std::uint32_t size = 0;
  if (!type) return "ends in the middle of an event";
  if (Problem p = ReadVariable(in, size)) return p;
  // The data is taken before the type is looked at, so that kinds not kept are stepped over by
  // their length.
  const auto data = in.Take(size);
  if (!data) return "ends in the middle of an event";
  if (*type == kMetaEnd) {
    ended = true;
  } else if (*type == kMetaTempo) {
    if (size != 3) return "a tempo event of " + std::to_string(size) + " bytes, not 3";
    Bytes tempo(*data);
    event.kind = MidiEvent::Kind::Tempo;
    // The size check above guarantees the three bytes. 07 A1 20 gives 500,000 µs, or 120 quarter
    // notes a minute.
    event.tempo_us = *tempo.Number(3);
    if (event.tempo_us == 0) return "a tempo of 0 µs a quarter note";
    events.push_back(std::move(event));
  } else if (*type == kMetaText) {
    event.kind = MidiEvent::Kind::Text;
    for (const std::byte b : *data) event.text.push_back(static_cast<char>(b));
    events.push_back(std::move(event));
  }
  return std::nullopt;
}

// A channel message with STATUS, its first data byte (if read already) in FIRST.
Problem ReadChannelMessage(Bytes& in, std::uint8_t status, std::optional<std::uint8_t> first,
                           MidiEvent event, std::vector<MidiEvent>& events) {
  const int kind = status >> 4;
  // Program change (C) and channel pressure (D) carry one data byte, the other channel messages
  // two.
  const int size = kind == 0xC || kind == 0xD ? 1 : 2;
  std::uint8_t data[2] = {0, 0};
  for (int i = 0; i < size; ++i) {
    const std::optional<std::uint8_t> byte = i == 0 && first ? first : in.Byte();
    if (!byte) return "ends in the middle of an event";
    if (*byte >= 0x80) return "a status byte " + Hex(*byte) + " where a data byte belongs";
    data[i] = *byte;
  }
  // Other messages are dropped only here, after their data bytes are consumed, so that the next
  // read starts at the next delta time.
  if (kind != 0x8 && kind != 0x9) return std::nullopt;
  event.channel = status & 0x0F;
  event.key = data[0];
  event.velocity = data[1];
  event.kind = kind == 0x9 && data[1] > 0 ? MidiEvent::Kind::NoteOn : MidiEvent::Kind::NoteOff;
  events.push_back(std::move(event));
  return std::nullopt;
}

// One track chunk's events into EVENTS; its end in END.
Problem ReadTrack(std::span<const std::byte> chunk, std::uint16_t track,
                  std::vector<MidiEvent>& events, std::uint64_t& end) {
  Bytes in(chunk);
  std::uint64_t tick = 0;
  std::uint8_t running = 0;  // the last channel status, 0 before the first
  bool ended = false;
  // Stops at the end-of-track event, leaving later bytes of the chunk unread, or where the bytes
  // run out between two events, which is accepted too.
  while (!in.AtEnd() && !ended) {
    std::uint32_t delta = 0;
    if (Problem p = ReadVariable(in, delta)) return p;
    // Counted for dropped events as well, since each delta runs from the event before it, kept or
    // not.
    tick += delta;
    MidiEvent event;
    event.tick = tick;
    event.track = track;
    const std::optional<std::uint8_t> byte = in.Byte();
    if (!byte) return "ends in the middle of an event";
    Problem problem;
    if (*byte == kMeta) {
      problem = ReadMeta(in, std::move(event), events, ended);
    } else if (*byte == kSysEx || *byte == kSysExMore) {
      std::uint32_t size = 0;
      problem = ReadVariable(in, size);
      if (!problem && !in.Take(size)) problem = "ends in the middle of an event";
    } else if (*byte >= 0xF0) {
      problem = "status " + Hex(*byte) + " has no place in a file";
    } else if (*byte >= 0x80) {
      running = *byte;
      problem = ReadChannelMessage(in, running, std::nullopt, std::move(event), events);
    } else if (running == 0) {
      problem = "a data byte " + Hex(*byte) + " where an event begins";
    } else {
      // The byte just read is already the first data byte, so it is handed on. After 90 3C 40, the
      // bytes 00 3E 40 are a delta of 0 and another note on, key 3E.
      problem = ReadChannelMessage(in, running, *byte, std::move(event), events);
    }
    if (problem) return problem;
  }
  // Includes the delta before the end-of-track event, so it may lie after the last event kept.
  end = tick;
  return std::nullopt;
}

MidiReadResult Refused(std::string why) {
  MidiReadResult result;
  result.error = std::move(why);
  return result;
}

// The header chunk's fields after its length; what is wrong with them, or nothing.
Problem ReadHeader(Bytes& header, MidiFileContents& file) {
  // The caller must have made sure of six bytes: these three reads are not checked.
  file.format = static_cast<int>(*header.Number(2));
  file.tracks = static_cast<int>(*header.Number(2));
  const std::uint32_t division = *header.Number(2);
  if (file.format == 2) return "format 2 (independent patterns) is not read, only 0 and 1";
  if (file.format > 2) return "unknown format " + std::to_string(file.format);
  if (file.tracks == 0) return "no tracks";
  if ((division & 0x8000) == 0) {
    if (division == 0) return "a division of 0 ticks a quarter note";
    file.division = static_cast<int>(division);
    return std::nullopt;
  }
  // SMPTE time: the negative frame rate in the high byte, ticks a frame in the low one.
  const int fps = 256 - static_cast<int>(division >> 8);
  if (fps != 24 && fps != 25 && fps != 29 && fps != 30) {
    return "an SMPTE time of " + std::to_string(fps) + " frames a second";
  }
  // The division stays 0 here, which tells SMPTE time from quarter-note time. A field of E7 28
  // gives 256 - 231 = 25 frames a second and 40 ticks a frame.
  file.frames_per_second = fps;
  file.ticks_per_frame = static_cast<int>(division & 0xFF);
  if (file.ticks_per_frame == 0) return "an SMPTE time of 0 ticks a frame";
  return std::nullopt;
}

}  // namespace

MidiReadResult ReadMidiFile(std::span<const std::byte> bytes) {
  Bytes in(bytes);
  const auto magic = in.Take(4);
  static constexpr char kHeader[] = "MThd";
  if (!magic || !std::equal(magic->begin(), magic->end(), kHeader,
                            [](std::byte b, char c) { return static_cast<char>(b) == c; })) {
    return Refused("not a MIDI file");
  }
  const std::optional<std::uint32_t> header_size = in.Number(4);
  if (!header_size) return Refused("truncated in its header");
  if (*header_size < 6) return Refused("a header of " + std::to_string(*header_size) + " bytes");
  // The whole stated length is taken, so a header longer than six bytes has its extra ones
  // skipped.
  const auto header_bytes = in.Take(*header_size);
  if (!header_bytes) return Refused("truncated in its header");
  MidiReadResult result;
  MidiFileContents& file = result.file;
  Bytes header(*header_bytes);
  if (Problem p = ReadHeader(header, file)) return Refused(*p);
  int track = 0;
  // Only track chunks count towards the header's number. Every pass uses up at least eight bytes
  // or returns, so the loop ends; whatever follows the last counted track is not read.
  while (track < file.tracks) {
    const auto type = in.Take(4);
    const std::optional<std::uint32_t> size = in.Number(4);
    const std::string which = "track " + std::to_string(track + 1);
    if (!type || !size) {
      return Refused("truncated: " + std::to_string(track) + " of " + std::to_string(file.tracks) +
                     " tracks");
    }
    const auto chunk = in.Take(*size);
    if (!chunk) return Refused("truncated in " + which);
    static constexpr char kTrack[] = "MTrk";
    if (!std::equal(type->begin(), type->end(), kTrack,
                    [](std::byte b, char c) { return static_cast<char>(b) == c; })) {
      continue;  // a chunk of another kind, which readers skip
    }
    std::uint64_t end = 0;
    if (Problem p = ReadTrack(*chunk, static_cast<std::uint16_t>(track), file.events, end)) {
      return Refused("corrupt " + which + ": " + *p);
    }
    file.end_tick = std::max(file.end_tick, end);
    ++track;
  }
  // Events were appended track by track, so a stable sort keeps track order at equal ticks and
  // file order within a track. An unstable one could swap a note off with the next note on at the
  // same tick.
  std::stable_sort(file.events.begin(), file.events.end(),
                   [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
  return result;
}

}  // namespace tunelo::file_formats
