// Until the tone outputs exist, the calls run on the player's built-in virtual clock,
// so that a malformed string is still reported, and the run ends without sound.
#include "app/playback.h"

#include <ostream>

#include "music/player.h"

namespace tunelo::app {

int RunPlayback(const PlayOptions&, MusicCalls& calls, std::ostream& err) {
  music::AttachToneOutput(nullptr);
  if (const std::optional<std::string> error = PlayCalls(calls)) {
    err << *error << '\n';
    return kMusicErrorStatus;
  }
  err << "tunelo-play: sound output is not built yet\n";
  return 1;
}

}  // namespace tunelo::app
