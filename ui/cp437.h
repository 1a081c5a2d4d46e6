#pragma once
// Code page 437 glyphs as Unicode, for back-ends and for screen dumps.

#include <cstdint>
#include <string>

namespace tunelo::ui {

// The Unicode code point that shows the glyph (0 shows as a blank).
char32_t Cp437ToUnicode(std::uint8_t glyph);
// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t code_point);

// Glyphs the window system draws with.
namespace glyph {
inline constexpr std::uint8_t kShadeLight = 176;
inline constexpr std::uint8_t kShadeMedium = 177;
inline constexpr std::uint8_t kVertical = 179;
inline constexpr std::uint8_t kHorizontal = 196;
inline constexpr std::uint8_t kTopLeft = 218;
inline constexpr std::uint8_t kTopRight = 191;
inline constexpr std::uint8_t kBottomLeft = 192;
inline constexpr std::uint8_t kBottomRight = 217;
inline constexpr std::uint8_t kTripleBar = 240;
inline constexpr std::uint8_t kArrowUp = 24;
inline constexpr std::uint8_t kArrowDown = 25;
inline constexpr std::uint8_t kArrowUpDown = 18;
}  // namespace glyph

}  // namespace tunelo::ui
