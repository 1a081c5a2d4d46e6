// M2 and M3: the instructions and the about window, and M4, the keys window. They have no
// controls; each prints its lines anew every time it gets the focus, and the window system
// keeps what was printed.

#include <array>

#include "windows/windows.h"

namespace tunelo::windows {

namespace {

// Lines 5, 6 and 15 end with a blank.
constexpr std::array<std::string_view, 16> kInstructions = {
    "Tunelo 1.0",
    "",
    "This is a simple program with which you can play a simple tune using the",
    "mouse on a 'keyboard' something like that on a piano. Simply press the mouse",
    "button while over one of the keys. To change the length of notes, press ",
    "Legato, (for longer notes), Normal or Staccato (for short ones). The note ",
    "length will stay as set until you change it again. You can also 'record' a",
    "series of notes as a composition. To do so, first press Record, then press",
    "the notes as you want them to be played. You may also insert 'rests' which",
    "will be the length of the note length selected. To stop recording press Stop.",
    "To clear your recording press the Clear button. To play your recording press",
    "Play. It is possible to create a fairly complex (although un-chorded) tune",
    "using all these buttons as you enter notes.",
    "",
    "There should be SOME educational value to this program since those 'playing ",
    "with it' will (maybe inadvertantly) be exposed to the tone values.",
};

// The author line is indented by 2 blanks, the two address lines by 23.
constexpr std::array<std::string_view, 14> kAbout = {
    "",
    "  Tunelo 1.0, (c) 2026 the Tunelo authors",
    "                       Tunelo project",
    "                       tunelo.example",
    "DISCLAIMER:",
    "  ",
    "  ",
    "  ",
    "  ",
    "  ",
    "  ",
    "  ",
    "  ",
    "  ",
};

ui::WindowDescription InfoWindow(std::string name, std::string caption, int top, int left,
                                 int height, int width, ui::Colour back) {
  ui::WindowDescription w;
  w.name = std::move(name);
  w.caption = std::move(caption);
  w.top = top;
  w.left = left;
  w.height = height;
  w.width = width;
  w.back_colour = back;
  w.fore_colour = ui::Colour::Black;
  w.border_style = ui::BorderStyle::Sizable;
  w.control_menu = w.minimize_button = w.maximize_button = true;
  w.visible = w.enabled = true;
  w.owner = "M1";
  w.bindings.push_back({w.name, ui::Event::GotFocus, HandlerName(w.name, ui::Event::GotFocus)});
  w.key_commands = ShowKeysCommands();
  return w;
}

}  // namespace

ui::WindowDescription M2() {
  return InfoWindow("M2", "Instructions", 2, 0, 22, 80, ui::Colour::BrightWhite);
}
ui::WindowDescription M3() {
  return InfoWindow("M3", "About...", 3, 7, 19, 64, ui::Colour::White);
}

// Above the screen's bottom row, which the status line keeps; one row down from the top,
// which a terminal of 24 rows leaves out; as wide as the piano, which hides it whole when it
// comes forward. A reference card: the letter keys still play the piano while it is active.
ui::WindowDescription M4() {
  ui::WindowDescription w = InfoWindow("M4", "Keys", 1, 0, 23, 79, ui::Colour::BrightWhite);
  w.owner_accelerators = true;
  return w;
}

std::span<const std::string_view> M2Text() {
  return kInstructions;
}
std::span<const std::string_view> M3Text() {
  return kAbout;
}

}  // namespace tunelo::windows
