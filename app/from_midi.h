#pragma once
// tunelo-play --from-midi: a MIDI file's melody printed as a music string.

#include <iosfwd>
#include <string>

namespace tunelo::app {

// Reads PATH ("-": standard input) and prints its melody on standard output, one line; notes on
// what was left out or moved, and refusals ("tunelo-play: FILE: REASON"), go to ERR. A file that
// cannot be read, is no MIDI file, or holds more music than a composition prints nothing. Returns
// the exit status.
int RunFromMidi(const std::string& path, bool drums, std::ostream& err);

}  // namespace tunelo::app
