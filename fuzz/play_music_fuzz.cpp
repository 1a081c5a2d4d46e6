// libFuzzer target: one PlayMusic call on a new player, in virtual time.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/run_time_error.h"
#include "music/music.h"
#include "music/player.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tunelo::music;
  Player player;  // initial settings, the built-in virtual clock
  try {
    PlayMusic(player, std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const tunelo::RunTimeError& error) {
    if (error.Number() != 5) __builtin_trap();
  }
  // Whatever was queued must play out, and the player must then stop.
  player.StartPlayer();
  TickResult result;
  while (player.PlayerRunning()) player.TickUntilChange(~0u, result);
  if (player.NotesWaiting() != 0 || player.QueueBytesInUse() != 0) __builtin_trap();
  return 0;
}
