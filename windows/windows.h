#pragma once
// The piano's windows as data: the main window M1 with its keys, buttons, frame, indicator
// and menu, the two information windows M2 and M3 with the lines they print, and the keys
// window M4 with the list of keys.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/ui.h"

namespace tunelo::windows {

// The handler names the bindings use: "<source>_<Event>", e.g. "Command1_Click",
// "M1_Load", "M2_GotFocus".
std::string HandlerName(std::string_view source, ui::Event event);

ui::WindowDescription M1();
ui::WindowDescription M2();
ui::WindowDescription M3();
// The keys window: every key of the program, printed each time it gets the focus.
ui::WindowDescription M4();
// The composition window: the music as text, in one text view that fills it. It opens over
// the top of the piano, above its keys.
inline constexpr std::string_view kCompositionWindow = "M5";
inline constexpr std::string_view kMusicView = "Music";
ui::WindowDescription M5();

// Every window of the program, M1 first.
std::vector<ui::WindowDescription> AllWindows();

// What M2 and M3 print each time they get the focus, one entry a row.
std::span<const std::string_view> M2Text();
std::span<const std::string_view> M3Text();

// The handlers that M1's key commands run: Page Up and Page Down shift the keys an octave.
inline constexpr std::string_view kOctaveUpHandler = "OctaveUp";
inline constexpr std::string_view kOctaveDownHandler = "OctaveDown";
// F5 switches touch mode on and off.
inline constexpr std::string_view kTouchModeHandler = "TouchMode";
// Ctrl+Z undoes the last change of the composition or the tempo, Ctrl+Y redoes it, and
// Backspace takes off the composition's last note or rest.
inline constexpr std::string_view kUndoHandler = "Undo";
inline constexpr std::string_view kRedoHandler = "Redo";
inline constexpr std::string_view kRemoveLastNoteHandler = "RemoveLastNote";
// F1, and F2 where the terminal keeps F1 for its own help, open the keys window; from every
// window of the program.
inline constexpr std::string_view kShowKeysHandler = "ShowKeys";
std::vector<ui::KeyCommand> ShowKeysCommands();
// F3 opens the composition window or goes to it; Ctrl+P in it plays from its cursor, and its
// Ctrl+Z and Ctrl+Y undo and redo its edits.
inline constexpr std::string_view kShowCompositionHandler = "ShowComposition";
inline constexpr std::string_view kPlayFromCursorHandler = "PlayFromCursor";
inline constexpr std::string_view kComposeUndoHandler = "ComposeUndo";
inline constexpr std::string_view kComposeRedoHandler = "ComposeRedo";

// Stops a playback as Esc does, while one plays (Esc comes late under a multiplexer).
// Otherwise Space is what it always is: it presses the button with the focus.
inline constexpr ui::KeyEvent kPlaybackStopKey{ui::Key::Space};

// One row of the list of keys that the keys window, --help, the README and the manual
// page show: the keys as written everywhere, and in a few words what they do.
struct KeyRow {
  std::string_view keys;
  std::string_view does;
};
std::span<const KeyRow> KeyRows();

// What the keys window prints: the letter-key picture, the rows in two columns, and the
// line on the sound; sound: what the program plays through, as the program says it; midi:
// what plays the keys from a MIDI port, on the line above it (empty: a blank line).
std::vector<std::string> KeysWindowText(std::string_view sound, std::string_view midi = {});
// The rows as --help lists them, one a line.
std::string KeyRowsHelp();

// Label1's caption: the program's one-line notice, author and year.
inline constexpr std::string_view kNotice = "Copyright 2026 the Tunelo authors";

}  // namespace tunelo::windows
