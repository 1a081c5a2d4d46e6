// libFuzzer target: the key decoder fed the input in pieces, with the input going quiet at
// points the fuzzer chooses. The same bytes fed in one piece between the quiet points must
// give the same events: reads may split the input anywhere.
//
// Input: a first byte (bit 0: a UTF-8 terminal), then pieces, each a header byte (bits 0-4:
// how many bytes follow, bit 5: the input goes quiet after them) and its bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/key_decoder.h"

namespace {

using tunelo::ui::InputEvent;
using tunelo::ui::KeyDecoder;

void Append(std::vector<InputEvent>& to, const std::vector<InputEvent>& events) {
  to.insert(to.end(), events.begin(), events.end());
}

void CheckEvents(const std::vector<InputEvent>& events) {
  for (const InputEvent& event : events) {
    if (const auto* mouse = std::get_if<tunelo::ui::MouseEvent>(&event)) {
      // Reports count terminal cells from 0.
      if (mouse->row < 0 || mouse->column < 0) __builtin_trap();
      if (mouse->button < 0 || mouse->button > 2) __builtin_trap();
    } else if (!std::holds_alternative<tunelo::ui::KeyEvent>(event) &&
               !std::holds_alternative<tunelo::ui::PasteEvent>(event)) {
      __builtin_trap();  // the decoder makes keys, mouse reports and pastes only
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool utf8 = (data[0] & 1) != 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

  KeyDecoder pieces(utf8), whole(utf8);
  std::vector<InputEvent> from_pieces, from_whole;
  std::string since_quiet;  // what `whole` gets at the next quiet point, in one read
  while (!rest.empty()) {
    const auto header = static_cast<unsigned char>(rest.front());
    rest.remove_prefix(1);
    const std::string_view piece = rest.substr(0, header & 0x1fu);
    rest.remove_prefix(piece.size());
    Append(from_pieces, pieces.Feed(piece));
    since_quiet += piece;
    if ((header & 0x20u) != 0) {
      Append(from_pieces, pieces.Quiet());
      if (pieces.Holds() != KeyDecoder::Holding::Nothing) __builtin_trap();
      Append(from_whole, whole.Feed(since_quiet));
      Append(from_whole, whole.Quiet());
      since_quiet.clear();
    }
  }
  Append(from_pieces, pieces.Quiet());
  Append(from_whole, whole.Feed(since_quiet));
  Append(from_whole, whole.Quiet());
  if (pieces.Holds() != KeyDecoder::Holding::Nothing) __builtin_trap();
  CheckEvents(from_pieces);
  if (from_pieces != from_whole) __builtin_trap();
  // The kitty keyboard protocol's answer, too, whatever the reads.
  if (pieces.TakeKeyboardFlags() != whole.TakeKeyboardFlags()) __builtin_trap();
  return 0;
}
