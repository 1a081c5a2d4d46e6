// The terminal back-end's pure parts: viewport, SGR mouse reports, function keys and
// the glyph tables.

#include "ui/ncurses_input.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/cp437.h"
#include "ui/ncurses_terminal.h"

namespace tunelo::ui {
namespace {

// An offset is half the spare room, rounded down: 50 rows leave 25 over, giving 12, and 132
// columns leave 52, giving 26. One spare row or column gives 0. The -1 for 24 rows is a case of
// its own, since halving -1 in integer arithmetic would give 0.
TEST(Viewport, CentresLeavesOutTheTopRowOn24RowsAndRefusesSmallTerminals) {
  struct Case {
    int rows, columns;
    // A refused terminal is expected to have both offsets 0 as well, because the whole struct is
    // compared.
    Viewport expected;
  };
  const std::vector<Case> cases = {
      {25, 80, {true, 0, 0}},  {24, 80, {true, -1, 0}},   {26, 80, {true, 0, 0}},
      {27, 80, {true, 1, 0}},  {50, 132, {true, 12, 26}}, {25, 81, {true, 0, 0}},
      {23, 80, {false, 0, 0}}, {25, 79, {false, 0, 0}},   {0, 0, {false, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ViewportFor(c.rows, c.columns), c.expected) << c.columns << "x" << c.rows;
  }
  // The arguments are rows then columns, but the text puts columns first, so 20 and 70 read as
  // 70x20.
  EXPECT_EQ(TooSmallNotice(20, 70), "Tunelo needs a terminal of at least 80x24; this one is 70x20");
}

// A report gives button;column;row counted from 1, while the event holds row then column counted
// from 0 on the screen. Each coordinate loses 1 and then the viewport's offset: "0;27;3" with
// offsets 1,26 gives row 3-1-1 = 1 and column 27-1-26 = 0. With row offset -1, terminal row 1
// becomes screen row 1. A result outside the screen gives no event, as column 26 does there with
// -1.
TEST(SgrMouse, DecodesPressReleaseMoveAndMapsIntoScreenCells) {
  using A = MouseEvent::Action;
  struct Case {
    std::string parameters;
    char final_byte;
    // The same parameters can give a cell or nothing depending on this, so it belongs to the case.
    Viewport viewport;
    std::optional<MouseEvent> expected;
  };
  const Viewport plain{true, 0, 0};
  const std::vector<Case> cases = {
      {"0;10;5", 'M', plain, MouseEvent{A::Press, 0, 4, 9}},
      {"0;10;5", 'm', plain, MouseEvent{A::Release, 0, 4, 9}},
      {"2;1;1", 'M', plain, MouseEvent{A::Press, 2, 0, 0}},
      {"1;80;25", 'm', plain, MouseEvent{A::Release, 1, 24, 79}},
      {"32;12;6", 'M', plain, MouseEvent{A::Move, 0, 5, 11}},         // drag with the left button
      {"35;12;6", 'M', plain, MouseEvent{A::Move, 0, 5, 11}},         // move, no button
      {"16;3;3", 'M', plain, MouseEvent{A::Press, 0, 2, 2}},          // Ctrl held
      {"0;1;1", 'M', {true, -1, 0}, MouseEvent{A::Press, 0, 1, 0}},   // 24 rows: row 0 left out
      {"0;27;3", 'M', {true, 1, 26}, MouseEvent{A::Press, 0, 1, 0}},  // centred
      {"0;26;3", 'M', {true, 1, 26}, std::nullopt},                   // left of the screen
      {"0;81;5", 'M', plain, std::nullopt},                           // right of it
      {"0;10;5", 'M', {false, 0, 0}, std::nullopt},                   // notice shown
      {"64;10;5", 'M', plain, std::nullopt},                          // wheel
      {"0;10", 'M', plain, std::nullopt},
      {"0;10;5;", 'M', plain, std::nullopt},
      {"a;10;5", 'M', plain, std::nullopt},
      {"0;10;5", 'x', plain, std::nullopt},
      {"", 'M', plain, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeSgrMouse(c.parameters, c.final_byte, c.viewport), c.expected)
        << "ESC [ < " << c.parameters << c.final_byte << " offsets " << c.viewport.row_offset << ","
        << c.viewport.column_offset;
  }
}

// The numbers run in groups of twelve, one group for each set of modifiers: 16 is 4+12 (Shift), 28
// is 4+24 (Ctrl), 40 is 4+36 (both), 52 is 4+48 (Alt). F1 and F12 are expected to give nothing
// although they are in range.
TEST(FunctionKeys, F4AndF10WithTheirModifiers) {
  struct Case {
    int n;
    // Compared as a whole event, so a modifier that a case leaves unset must also be unset in the
    // result.
    std::optional<KeyEvent> expected;
  };
  const std::vector<Case> cases = {
      {4, KeyEvent{.key = Key::F4}},
      {10, KeyEvent{.key = Key::F10}},
      {16, KeyEvent{.key = Key::F4, .shift = true}},
      {28, KeyEvent{.key = Key::F4, .ctrl = true}},  // Ctrl+F4 on xterm-like terminals
      {40, KeyEvent{.key = Key::F4, .ctrl = true, .shift = true}},
      {52, KeyEvent{.key = Key::F4, .alt = true}},  // Alt+F4
      {58, KeyEvent{.key = Key::F10, .alt = true}},
      {1, std::nullopt},
      {12, std::nullopt},
      {0, std::nullopt},
      {61, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeFunctionKey(c.n), c.expected) << "F" << c.n;
}

// A number picks the key when the final byte is '~'; otherwise the letter does, with empty
// parameters. Parameters with a modifier, such as "1;5", are expected to give no key here.
TEST(ControlSequenceKeys, KeysTheTerminfoEntryNamesOtherwise) {
  struct Case {
    std::string parameters;
    char final_byte;
    std::optional<Key> expected;
  };
  const std::vector<Case> cases = {
      {"1", '~', Key::Home},      {"7", '~', Key::Home},      {"4", '~', Key::End},
      {"8", '~', Key::End},       {"", 'H', Key::Home},       {"", 'F', Key::End},
      {"", 'A', Key::Up},         {"", 'B', Key::Down},       {"", 'C', Key::Right},
      {"", 'D', Key::Left},       {"", 'Z', Key::BackTab},    {"2", '~', std::nullopt},
      {"1;5", '~', std::nullopt}, {"1;5", 'A', std::nullopt}, {"", 'x', std::nullopt},
  };
  for (const Case& c : cases) {
    const auto key = DecodeControlSequenceKey(c.parameters, c.final_byte);
    // Only the key is compared, so modifiers in the result would go unnoticed.
    EXPECT_EQ(key ? std::optional<Key>(key->key) : std::nullopt, c.expected)
        << "ESC [ " << c.parameters << c.final_byte;
  }
}

TEST(Glyphs, Cp437ToUnicodeAndAscii) {
  struct Case {
    // An int, so that a failure prints the code as a number and not as a character.
    int glyph;
    char32_t unicode;
    char ascii;
  };
  const std::vector<Case> cases = {
      {0, U' ', ' '},   {'A', U'A', 'A'}, {'~', U'~', '~'}, {24, U'↑', '^'},       {25, U'↓', 'v'},
      {16, U'►', '>'},  {17, U'◄', '<'},  {127, U'⌂', '^'}, {176, U'░', ':'},      {177, U'▒', '%'},
      {178, U'▓', '#'}, {219, U'█', '#'}, {196, U'─', '-'}, {179, U'│', '|'},      {218, U'┌', '+'},
      {217, U'┘', '+'}, {205, U'═', '='}, {186, U'║', '|'}, {201, U'╔', '+'},      {197, U'┼', '+'},
      {254, U'■', '*'}, {130, U'é', 'e'}, {225, U'ß', 'B'}, {255, U'\u00a0', ' '},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(static_cast<std::uint8_t>(c.glyph)), c.unicode) << c.glyph;
    EXPECT_EQ(Cp437ToAscii(static_cast<std::uint8_t>(c.glyph)), c.ascii) << c.glyph;
  }
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would not
  // end.
  for (int glyph = 0; glyph < 256; ++glyph) {
    const char ascii = Cp437ToAscii(static_cast<std::uint8_t>(glyph));
    // A byte of 128 or more fails whether char is signed or not: it is either below ' ' or not
    // below 127.
    EXPECT_TRUE(ascii >= ' ' && ascii < 127) << glyph;
  }
}

}  // namespace
}  // namespace tunelo::ui
