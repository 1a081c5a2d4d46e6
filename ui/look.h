#pragma once
// The colours the window system draws its own parts in.

#include "ui/terminal.h"

namespace tunelo::ui::look {

inline constexpr Colour kButtonText = Colour::Black;
inline constexpr Colour kAccent = Colour::Red;  // access keys
inline constexpr Colour kSelectedAccent = Colour::LightRed;
inline constexpr Colour kGreyText = Colour::Grey;  // disabled
inline constexpr Colour kMenuFore = Colour::Black, kMenuBack = Colour::White;
inline constexpr Colour kSelectedFore = Colour::BrightWhite, kSelectedBack = Colour::Black;
inline constexpr Colour kTitleFore = Colour::BrightWhite, kTitleBack = Colour::Blue;
// The status line reads as the menu bar does, black on white, also with eight colours.
inline constexpr Colour kStatusFore = Colour::Black, kStatusBack = Colour::White;
inline constexpr Colour kOkBack = Colour::BrightWhite;

// A control the program shows pressed: its background one shade darker, grey (black
// on grey).
constexpr Colour HeldBack(Colour back) {
  return back == Colour::Grey ? Colour::Black : Colour::Grey;
}

// An access key's colour on a background: red, or bright white on red.
constexpr Colour AccentOn(Colour back) {
  return back == kAccent ? Colour::BrightWhite : kAccent;
}

}  // namespace tunelo::ui::look
