#pragma once
// The composition window M5: FILE's music shown and edited at a cursor, the note that sounds
// marked while music plays from it, and playing from the cursor. Every edit is checked by a
// dry run; one that leaves the text music is a change of the piano's composition (and tempo)
// like any, which Ctrl+Z takes back; one that does not shows the error on the status line
// and at its spot, and the piano keeps the last music that loads until the text is music
// again.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "keyboard/music_text.h"
#include "music/player.h"
#include "ui/text_view.h"
#include "ui/ui.h"

namespace tunelo::keyboard {

class Piano;

class Composer {
 public:
  Composer(ui::WindowSystem& system, Piano& piano) : system_(system), piano_(piano) {}

  // F3: the window opened and made active (the piano's music in it).
  void Open();
  bool IsOpen() const;
  // M5's load handler: the view shows the piano's music, the cursor at its end; a text
  // that did not load when the window closed comes back as it was, the cursor at its error.
  void Loaded();
  // The view's events: a key that edits, and a move of the cursor (which ends following the
  // note that sounds, until the next playback).
  void KeyPress();
  void CursorMoved() { following_ = false; }
  // Ctrl+Z and Ctrl+Y, in the window or on the piano: a text that does not load is taken
  // back to the last one that does (a redo then is refused); otherwise the piano's undo and
  // redo.
  void Undo();
  void Redo();
  // A piano action that would replace the composition (Clear-Rec., a tempo button): while
  // the text here does not load it is refused, the status line saying why (the error and
  // its column), so that no edit is lost; true then.
  bool Refuses(std::string_view action);
  // Where playing from the cursor begins: the command at the cursor (or after it); nothing
  // when the window is closed or its text does not load.
  std::optional<std::size_t> CursorCommand();

  // The piano's composition or tempo changed (a click, Clear-Rec., a tempo button, an undo):
  // the window shows it, unless the change came from its own edit.
  void PianoChanged();
  // A click recorded: true when it went into the text here (at the cursor, away from the
  // end; at the end of a text that does not load, the window open or not), as an edit;
  // false: the piano appends it.
  bool Record(std::string_view click);

  // Where Play-Rec.'s composition begins in the text shown, for the player to tell which
  // note sounds; nothing when the window is closed or its text is not what plays.
  std::optional<std::uint32_t> PlaybackOrigin() const;
  // A playback begins: the view follows the note that sounds.
  void PlaybackStarts() { following_ = true; }
  // The note PLAYER sounds marked (and followed); shown at once when it changed. Returns
  // whether the player runs, so that the caller looks again soon.
  bool ShowSounding(const music::Player* player);

  const MusicText& Text() const { return text_; }

 private:
  // [begin, end) replaced by INSERTED, the cursor after it; checked, and handed to the piano
  // when it loads.
  void Apply(std::size_t begin, std::size_t end, std::string_view inserted);
  // The view shows the text as it is now.
  void ShowText();
  ui::TextView* View();

  ui::WindowSystem& system_;
  Piano& piano_;
  MusicText text_;
  bool editing_ = false;  // the piano's change comes from an edit here
  bool following_ = true;
};

}  // namespace tunelo::keyboard
