#pragma once
// How a glyph shows on a terminal outside a UTF-8 locale. (On UTF-8 terminals
// ui/cp437.h gives the Unicode character.)

#include <cstdint>

namespace tunelo::ui {

// The nearest ASCII character to a code page 437 glyph: box drawing as + - = |, shades
// as : % #, accented letters as their base letter.
char Cp437ToAscii(std::uint8_t glyph);

}  // namespace tunelo::ui
