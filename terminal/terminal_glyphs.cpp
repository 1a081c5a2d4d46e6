/*
 * Maps a glyph number to one ASCII character by a single lookup in a constant table, without
 * state.
 */
#include "terminal/terminal_glyphs.h"

#include <string_view>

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
// Keeps the unchecked index below in range for glyphs 0 to 255; a dropped character stops the
// build.
static_assert(kAscii.size() == 256);

}  // namespace

char Cp437ToAscii(std::uint8_t glyph) {
  // Glyph 130 is the third character of the row marked 128: 'e'.
  return kAscii[glyph];
}

}  // namespace tunelo::ui
