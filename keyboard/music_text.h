#pragma once
// The music as the composition window shows and edits it: the text FILE holds (the tempo
// command, then the composition), checked by a dry run in virtual time after each edit, as at
// load, with the places of its commands.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "keyboard/composition_file.h"
#include "music/music_source.h"

namespace tunelo::keyboard {

class MusicText {
 public:
  MusicText() { Check(); }

  // The text of a tempo and a composition that load: FILE's, without its line end.
  void Show(std::int16_t tempo, const std::string& composition);
  // Characters [begin, end) replaced by INSERTED (both clamped to the text), then checked.
  void Replace(std::size_t begin, std::size_t end, std::string_view inserted);

  const std::string& Text() const { return text_; }
  // Whether the text is music, and what it holds then (the tempo command's tempo, the
  // composition) or where and why it is not.
  bool Loads() const { return parsed_.Ok(); }
  const ParsedComposition& Parsed() const { return parsed_; }
  // The index of the error's spot (the text's length for its end); only when it does not load.
  std::size_t ErrorIndex() const { return parsed_.column - 1; }
  // "Illegal function call, col. 6"; empty while the text loads.
  std::string ErrorText() const;

  // The commands, up to the error when it does not load, and where they begin: the places a
  // line of the window may break.
  const std::vector<music::Command>& Commands() const { return commands_; }
  std::vector<std::size_t> Breaks() const;
  // Where the composition begins: after the tempo command (which Play-Rec. sends by itself).
  std::size_t CompositionStart() const;

 private:
  void Check();

  std::string text_;
  ParsedComposition parsed_;
  std::vector<music::Command> commands_;
};

}  // namespace tunelo::keyboard
