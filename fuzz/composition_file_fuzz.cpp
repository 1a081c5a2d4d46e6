// libFuzzer target: the composition file's parser. What it accepts must be the end of the
// text less its trailing blanks and line ends, within the limit, and written back by
// CompositionText as a text that reads the same; what it refuses must name a column inside
// the text or just after it (or just after the limit). And what the recorder makes of an
// accepted file loads too: any click appended (as the piano's history appends it) gives a
// file that loads, and undoing the click gives back the composition as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "keyboard/composition_file.h"
#include "keyboard/composition_history.h"
#include "keyboard/piano.h"

namespace {

namespace keyboard = tunelo::keyboard;

std::string_view WithoutTrailing(std::string_view text) {
  while (!text.empty() && std::string_view(" \t\r\n").find(text.back()) != std::string_view::npos) {
    text.remove_suffix(1);
  }
  return text;
}

void CheckAccepted(std::string_view text, const keyboard::ParsedComposition& parsed) {
  if (!WithoutTrailing(text).ends_with(parsed.composition)) __builtin_trap();
  if (parsed.composition.size() > keyboard::kMaxComposition) __builtin_trap();
  const std::int16_t tempo = parsed.tempo.value_or(keyboard::kStartTempo);
  const keyboard::ParsedComposition again =
      keyboard::ParseComposition(keyboard::CompositionText(tempo, parsed.composition));
  if (!again.Ok() || again.composition != parsed.composition || again.tempo != tempo) {
    __builtin_trap();
  }
}

// Each kind of click: a note at each length and octave's reach, with either sign, and a rest.
constexpr std::string_view kClicks[] = {"L4o2c", "L8o0e-", "L2o6g#", "P8"};

void CheckClicksAppended(const keyboard::ParsedComposition& parsed) {
  for (const std::string_view click : kClicks) {
    std::string composition = parsed.composition;
    std::int16_t tempo = parsed.tempo.value_or(keyboard::kStartTempo);
    keyboard::CompositionHistory history(composition, tempo);
    if (history.SizeWith(click) > keyboard::kMaxComposition) continue;  // the piano stops here
    history.Append(click);
    if (composition.size() != history.SizeWith({}) || !composition.ends_with(click)) {
      __builtin_trap();
    }
    const keyboard::ParsedComposition again =
        keyboard::ParseComposition(keyboard::CompositionText(tempo, composition));
    if (!again.Ok() || again.composition != composition) __builtin_trap();
    history.Undo();
    if (composition != parsed.composition) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const keyboard::ParsedComposition parsed = keyboard::ParseComposition(text);
  if (parsed.Ok()) {
    CheckAccepted(text, parsed);
    CheckClicksAppended(parsed);
  } else if (parsed.column > text.size() + 1 && !parsed.too_long) {
    __builtin_trap();
  }
  return 0;
}
