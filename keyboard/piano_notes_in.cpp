// The piano's notes from a MIDI keyboard: each a key pressed and let go, at its own pitch.

#include <array>

#include "keyboard/piano.h"

namespace tunelo::keyboard {
namespace {

// The music language's octaves 0-6 are MIDI notes 36-119 (o2c is 60, middle C).
constexpr int kLowestNote = 36;
constexpr int kHighestNote = 119;

// The note string of a MIDI note within those octaves: "o2c", "o5f#".
std::string NoteName(int midi_note) {
  static constexpr std::array<std::string_view, 12> kNames = {"c",  "c#", "d",  "d#", "e",  "f",
                                                              "f#", "g",  "g#", "a",  "a#", "b"};
  const int from_lowest = midi_note - kLowestNote;
  return "o" + std::to_string(from_lowest / 12) +
         std::string(kNames[static_cast<std::size_t>(from_lowest % 12)]);
}

}  // namespace

void Piano::TakeNotesIn() {
  if (!notes_) return;
  const std::vector<NoteIn> notes = notes_->Take();
  std::string word = notes_->Word(), connection = notes_->Connection();
  if (word != midi_word_ || connection != midi_connection_) {
    midi_word_ = std::move(word);
    midi_connection_ = std::move(connection);
    last_action_ = midi_connection_;
    ShowStatus();
  }
  NotesIn(notes);
}

void Piano::NotesIn(std::span<const NoteIn> notes) {
  for (const NoteIn& note : notes) PlayNoteIn(note);
}

void Piano::PlayNoteIn(const NoteIn& note) {
  if (length_mode_ == LengthMode::Unset) return;  // before M1 has loaded
  if (note.midi_note < kLowestNote || note.midi_note > kHighestNote) {
    if (note.on && !told_outside_) {
      told_outside_ = true;
      last_action_ = "MIDI note " + std::to_string(note.midi_note) + " ignored: not in O0-O6";
      ShowStatus();
    }
    return;
  }
  if (!note.on) {
    // Touch mode: the note held ends with its release; step mode's notes have their length.
    if (touch_mode_ && note.midi_note == held_midi_note_) {
      held_midi_note_ = -1;
      if (sound_) sound_->Cut();
    }
    return;
  }
  if (!touch_mode_) return PlayNote(NoteName(note.midi_note), {});
  // A new note cuts what sounds (a typed key held, the MIDI note before) and holds its own.
  held_keys_.Forget();
  if (sound_) sound_->Cut();
  held_midi_note_ = note.midi_note;
  PlayNote(NoteName(note.midi_note), [this] {
    if (sound_) sound_->HoldNext();
  });
}

}  // namespace tunelo::keyboard
