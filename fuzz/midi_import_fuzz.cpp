// libFuzzer target: MIDI files read back into music. Whatever the reader accepts must come
// out as a music string that leads with a tempo command, holds no more than a composition
// (unless marked too long), and plays on the music interpreter without an error.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/run_time_error.h"
#include "file_formats/midi_import.h"
#include "file_formats/midi_reader.h"
#include "music/music.h"
#include "music/player.h"

namespace file_formats = tunelo::file_formats;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
  const file_formats::MidiReadResult read = file_formats::ReadMidiFile(bytes);
  if (!read.Ok()) {
    if (read.error->empty()) __builtin_trap();
    return 0;
  }
  for (const bool drums : {false, true}) {
    const file_formats::MidiImport melody = file_formats::ImportMelody(read.file, {drums});
    if (melody.too_long) continue;
    const std::optional<tunelo::music::LeadingTempo> tempo =
        tunelo::music::LeadingTempoOf(melody.music);
    if (!tempo || melody.music.size() > file_formats::kLongestMelody) __builtin_trap();
    try {
      tunelo::music::Player player;  // its own virtual clock: every wait runs at once
      tunelo::music::PlayMusic(player, melody.music);
    } catch (const tunelo::RunTimeError&) {
      __builtin_trap();
    }
  }
  return 0;
}
