#pragma once
// Playing the calls with sound: through the sound device in real time, or rendered
// offline into a WAV file; or without sound into a MIDI file.

#include <iosfwd>

#include "app/music_calls.h"
#include "app/play_options.h"
#include "music/player.h"

namespace tunelo::app {

// Returns the exit status; error lines go to `err`. A file that cannot be written throws
// OutputFileError; nothing is then left of it (a named file stays as it was).
int RunPlayback(music::Player& player, const PlayOptions& options, MusicCalls& calls,
                std::ostream& err);

}  // namespace tunelo::app
