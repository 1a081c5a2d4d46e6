// Captions with access keys, and code page 437 glyphs as Unicode.

#include "ui/caption.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/cp437.h"

namespace tunelo::ui {
namespace {

// A single '&' marks the next character as the access key and "&&" shows one ampersand: in "a&&&b"
// the first two give '&' and the third marks 'b', so the text is "a&b". In "&a&b" the first mark
// wins, and in "end&" the last '&' has nothing to mark and stays visible.
TEST(Caption, AccessKeysAndAmpersands) {
  struct Case {
    const char* written;
    const char* shown;
    // Counts in the shown text, not the written one, and is -1 without a key.
    int access_index;
    // Held in lower case, so "&Legato" gives 'l'; 0 means no key.
    char access_key;
  };
  const Case cases[] = {
      {"&Legato", "Legato", 0, 'l'},
      {"S&taccato", "Staccato", 1, 't'},
      {"Mid&&dle", "Mid&dle", -1, 0},
      {"a&&&b", "a&b", 2, 'b'},
      {"&a&b", "ab", 0, 'a'},
      {"end&", "end&", -1, 0},
      {"", "", -1, 0},
      {"<< S", "<< S", -1, 0},
      {"&&&&", "&&", -1, 0},
      {"R&est Note", "Rest Note", 1, 'e'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    Caption caption = ParseCaption(c.written);
    EXPECT_EQ(caption.text, c.shown);
    EXPECT_EQ(caption.access_index, c.access_index);
    EXPECT_EQ(caption.access_key, c.access_key);
  }
}

TEST(Caption, AccessKeyMatchesEitherCase) {
  Caption caption = ParseCaption("S&taccato");
  EXPECT_TRUE(MatchesAccessKey(caption, 't'));
  EXPECT_TRUE(MatchesAccessKey(caption, 'T'));
  EXPECT_FALSE(MatchesAccessKey(caption, 's'));
  // A caption without a mark matches nothing, not even its own first letter.
  EXPECT_FALSE(MatchesAccessKey(ParseCaption("C"), 'c'));
}

TEST(Cp437, GlyphsAsUnicodeAndUtf8) {
  struct Case {
    // An int, so that the trace prints a number instead of a raw character.
    int glyph;
    char32_t unicode;
    const char* utf8;
  };
  const Case cases[] = {
      {0, U' ', " "},
      {'A', U'A', "A"},
      {1, U'\u263A', "\u263A"},
      {24, U'\u2191', "\u2191"},
      {127, U'\u2302', "\u2302"},
      {128, U'\u00C7', "\u00C7"},
      {176, U'\u2591', "\u2591"},
      {177, U'\u2592', "\u2592"},
      {179, U'\u2502', "\u2502"},
      {196, U'\u2500', "\u2500"},
      {218, U'\u250C', "\u250C"},
      {217, U'\u2518', "\u2518"},
      {240, U'\u2261', "\u2261"},
      {254, U'\u25A0', "\u25A0"},
      {255, U'\u00A0', "\u00A0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.glyph);
    EXPECT_EQ(Cp437ToUnicode(static_cast<std::uint8_t>(c.glyph)), c.unicode);
    // A new string for each row, since AppendUtf8 adds to what it is given.
    std::string utf8;
    AppendUtf8(utf8, Cp437ToUnicode(static_cast<std::uint8_t>(c.glyph)));
    EXPECT_EQ(utf8, c.utf8);
  }
}

}  // namespace
}  // namespace tunelo::ui
