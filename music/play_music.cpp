// Placeholder: the interpreter comes next.
#include "music/music.h"
#include "music/player.h"

namespace tunelo::music {

namespace {
MusicSettings settings;
}

MusicSettings CurrentSettings() { return settings; }

void ResetPlayer() {
  settings = MusicSettings{};
  ClearGapPending();
  StopPlayer();
}

void PlayMusic(std::string_view) { throw IllegalFunctionCall(); }

}  // namespace tunelo::music
