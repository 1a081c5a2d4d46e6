#pragma once
// PlayMusic with an error position, for callers that report where a string went wrong.

#include <cstddef>
#include <string_view>

namespace tunelo::music {

// As PlayMusic(text). When it raises a run-time error, `column` is set to the 1-based
// column of the character that the interpreter had just read (one past the end of the
// text when it had met the end).
void PlayMusic(std::string_view text, std::size_t& column);

}  // namespace tunelo::music
