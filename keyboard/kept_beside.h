#pragma once
// Text the piano cannot put in FILE, kept in a file of its own beside FILE, and the words that
// say where.

#include <string>
#include <string_view>

namespace tunelo::keyboard {

// Writes TEXT into a new file "NAME.tunelo-N" beside PATH (N the first number whose name is
// free; NAME cut short where the folder's names end), or in the home folder where PATH's
// folder refuses a new file (a missing folder is an error). Gives the new file's path; throws
// OutputFileError.
std::string KeepBeside(const std::string& path, std::string_view text);

// "PATH WHY: the composition is kept in KEPT", for a box and (after "tunelo: ") standard
// error; WHY says what kept it from PATH ("changed on disk").
std::string KeptBesideText(const std::string& path, const std::string& why,
                           const std::string& kept);

}  // namespace tunelo::keyboard
