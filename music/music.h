#pragma once
// The music player: the music string interpreter and the note timing behind it.
// There is one player in the program; its settings, note queue and tick state live
// for the whole process.

#include <cstdint>
#include <string_view>

#include "common/run_time_error.h"

namespace tunelo::music {

enum class Articulation : std::uint8_t { Legato, Normal, Staccato };
enum class Mode : std::uint8_t { Foreground, Background };

// The five settings that persist from one PlayMusic call to the next.
struct MusicSettings {
  std::uint8_t MusicOctave = 4;
  std::uint8_t MusicLength = 4;
  std::uint8_t MusicTempo = 120;
  Articulation MusicArticulation = Articulation::Normal;
  Mode MusicMode = Mode::Foreground;
};

// Interprets one music string and queues its notes. Throws RunTimeError 5
// ("Illegal function call") on a malformed command: that command has no effect, the
// rest of the text is not read, and what the commands before it did stays done.
void PlayMusic(std::string_view text);

MusicSettings CurrentSettings();

// Program start: settings to their initial values, GapPending cleared, queue emptied.
void ResetPlayer();

void StartPlayer();
void StopPlayer();
bool PlayerBusy();

}  // namespace tunelo::music
