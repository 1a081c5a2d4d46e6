#pragma once
// A MIDI file's melody as a music string: one voice (where notes overlap, the highest
// sounding note wins), in the language's own lengths (L 1–64 with dots) and tempo commands,
// led by a tempo command as the piano's composition file is.
//
// Three kinds of file are read three ways. A file written in exact time by tunelo-play
// (its tempos are quarter notes as the player times them) is matched against the player's
// own timing, so the music's notes start within a player tick of the file's. A file
// written in score time by tunelo-play (it says so in a text event) takes every length of
// the language, fitted exactly where its division holds them, else to half a tick. Any
// other file is read as a score: the tempo as T, a note that begins on the grid of 1/64 or
// of 1/48 notes (triplets) keeps its place, any other goes to the nearest 1/64 note, and
// the lengths between are the usual ones (powers of two and triplets, up to two dots) with
// rests; the note offs pick the articulation.

#include <cstddef>
#include <string>

#include "file_formats/midi_reader.h"

namespace tunelo::file_formats {

struct MidiImportOptions {
  bool drums = false;  // take in channel 10 too
};

struct MidiImport {
  std::string music;           // "T120MNO4L4c...": a tempo command first; no line end
  std::size_t notes = 0;       // notes of the melody
  std::size_t overlapped = 0;  // dropped where a higher note sounded
  std::size_t drums = 0;       // channel-10 notes left out
  std::size_t off_grid = 0;    // other files' notes no length fitted: set on the 1/64 grid
  std::size_t inexact = 0;     // this program's files: notes no length fitted, the nearest taken
  std::size_t folded = 0;      // outside octaves 0–6 (MIDI 36–119), moved in by octaves
  std::size_t slow_tempos = 0, fast_tempos = 0;  // tempo events beyond T32 and T255
  bool too_long = false;  // the music passed kLongestMelody and was cut short there
};

// The most characters of music made: room for the composition's 32,767 and its tempo
// command. A melody that needs more stops there, too_long set.
inline constexpr std::size_t kLongestMelody = 32'767 + 4;

MidiImport ImportMelody(const MidiFileContents& file, const MidiImportOptions& options = {});

}  // namespace tunelo::file_formats
