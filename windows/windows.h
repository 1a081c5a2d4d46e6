#pragma once
// The piano's windows as data: the main window M1 with its keys, buttons, frame, indicator
// and menu, and the two information windows M2 and M3 with the lines they print.

#include <span>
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

// Every window of the program, M1 first.
std::vector<ui::WindowDescription> AllWindows();

// What M2 and M3 print each time they get the focus, one entry a row.
std::span<const std::string_view> M2Text();
std::span<const std::string_view> M3Text();

// The handlers that M1's key commands run: Page Up and Page Down shift the keys an octave.
inline constexpr std::string_view kOctaveUpHandler = "OctaveUp";
inline constexpr std::string_view kOctaveDownHandler = "OctaveDown";
// Ctrl+Z undoes the last change of the composition or the tempo, Ctrl+Y redoes it, and
// Backspace takes off the composition's last note or rest.
inline constexpr std::string_view kUndoHandler = "Undo";
inline constexpr std::string_view kRedoHandler = "Redo";
inline constexpr std::string_view kRemoveLastNoteHandler = "RemoveLastNote";

// Label1's caption: the program's one-line notice, author and year.
inline constexpr std::string_view kNotice = "Copyright 2026 the Tunelo authors";

}  // namespace tunelo::windows
