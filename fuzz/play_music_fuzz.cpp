// libFuzzer target: one PlayMusic call from the initial settings, in virtual time.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/run_time_error.h"
#include "music/music.h"
#include "music/player.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tunelo::music;
  AttachToneOutput(nullptr);  // the built-in virtual clock
  ResetPlayer();
  try {
    PlayMusic(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const tunelo::RunTimeError& error) {
    if (error.Number() != 5) __builtin_trap();
  }
  // Whatever was queued must play out, and the player must then stop.
  StartPlayer();
  TickResult result;
  while (PlayerRunning()) PlayerTicks(~0u, result);
  if (NotesWaiting() != 0 || QueueBytesInUse() != 0) __builtin_trap();
  return 0;
}
