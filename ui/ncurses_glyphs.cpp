// Code page 437 glyphs on terminals outside a UTF-8 locale: the nearest ASCII
// character. (On UTF-8 terminals ui/cp437.h gives the Unicode one.)

#include <array>
#include <cstdint>
#include <string_view>

#include "ui/ncurses_input.h"

namespace tunelo::ui {
namespace {

// Box drawing becomes + - = |, shades : % #, blocks #, accented letters their base.
constexpr std::string_view kAscii =
    " @@****o#o#mfnn*><|!PS_|^v><L-^v"   // 0
    " !\"#$%&'()*+,-./0123456789:;<=>?"  // 32
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"  // 64
    "`abcdefghijklmnopqrstuvwxyz{|}~^"   // 96
    "CueaaaaceeeiiiAAE??ooouuyOUcLYPf"   // 128
    "aiounNao?--11!<>:%#||||++||+++++"   // 160
    "+++|-+||++++|=+++++++++++++#####"   // 192
    "aBGpSsutFTOd8oen=+><||/~o..vn2* ";  // 224
static_assert(kAscii.size() == 256);

}  // namespace

char Cp437ToAscii(std::uint8_t glyph) {
  return kAscii[glyph];
}

}  // namespace tunelo::ui
