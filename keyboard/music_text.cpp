// The composition window's text; see music_text.h.

#include "keyboard/music_text.h"

#include <algorithm>

namespace tunelo::keyboard {

void MusicText::Show(std::int16_t tempo, const std::string& composition) {
  text_ = CompositionText(tempo, composition);
  text_.pop_back();  // the line end
  Check();
}

void MusicText::Replace(std::size_t begin, std::size_t end, std::string_view inserted) {
  begin = std::min(begin, text_.size());
  // Begin is clamped first, as std::clamp needs its low bound no higher than its high one. With 5
  // characters, begin 9 and end 2 both become 5, and the text is inserted at the end.
  end = std::clamp(end, begin, text_.size());
  text_.replace(begin, end - begin, inserted);
  Check();
}

// Must follow each change of text_, or the error's column and the commands' places would belong to
// the old text.
void MusicText::Check() {
  parsed_ = ParseComposition(text_);
  music::CommandsOfText found = music::CommandsOf(text_);
  commands_ = std::move(found.commands);
}

std::string MusicText::ErrorText() const {
  if (Loads()) return {};
  const std::string why = parsed_.too_long ? "Too long" : parsed_.error;
  return why + ", col. " + std::to_string(parsed_.column);
}

std::vector<std::size_t> MusicText::Breaks() const {
  std::vector<std::size_t> breaks;
  breaks.reserve(commands_.size());
  for (const music::Command& c : commands_) breaks.push_back(c.span.begin);
  return breaks;
}

std::size_t MusicText::CompositionStart() const {
  if (const auto tempo = music::LeadingTempoOf(text_)) return tempo->end;
  // A text of blanks alone gives npos, which the minimum turns into the text's length.
  return std::min(text_.find_first_not_of(" \t"), text_.size());
}

}  // namespace tunelo::keyboard
