// libFuzzer target: the composition file's parser. What it accepts must be the text less one
// line end, within the limit, written back by CompositionText as the same text, and music
// that plays; what it refuses must name a column inside the text or just after it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "keyboard/composition_file.h"
#include "keyboard/piano.h"
#include "music/music.h"
#include "music/player.h"

namespace {

std::string_view WithoutLineEnd(std::string_view text) {
  if (text.ends_with("\r\n")) return text.substr(0, text.size() - 2);
  if (text.ends_with('\n')) return text.substr(0, text.size() - 1);
  return text;
}

void CheckAccepted(std::string_view text, const std::string& composition) {
  if (composition != WithoutLineEnd(text)) __builtin_trap();
  if (composition.size() > tunelo::keyboard::kMaxComposition) __builtin_trap();
  const tunelo::keyboard::ParsedComposition again =
      tunelo::keyboard::ParseComposition(tunelo::keyboard::CompositionText(composition));
  if (!again.Ok() || again.composition != composition) __builtin_trap();
  // Every accepted file is music too; the built-in virtual clock plays it at once.
  tunelo::music::Player player;
  tunelo::music::PlayMusic(player, composition);
  player.StartPlayer();
  tunelo::music::TickResult result;
  while (player.PlayerRunning()) player.TickUntilChange(~0u, result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tunelo::keyboard::ParsedComposition parsed = tunelo::keyboard::ParseComposition(text);
  if (parsed.Ok()) {
    CheckAccepted(text, parsed.composition);
  } else if (parsed.column > text.size() + 1) {
    __builtin_trap();
  }
  return 0;
}
