#pragma once
// The piano's 32 instrument keys as data: for each key its control in M1, the caption it
// shows, where it lies within M1's inside, and the music string it sounds. M1's
// description builds the keys from this table; the program's key handlers play from it.
// Then the letter keys of the computer keyboard that play them, and their picture.

#include <array>
#include <string_view>

namespace tunelo::windows {

// White keys are command buttons, black keys are labels above the column that two white
// keys share.
enum class KeyColour { White, Black };

struct PianoKey {
  std::string_view control;  // the control's name in M1
  std::string_view caption;
  KeyColour colour;
  int top;
  int left;
  int height;
  int width;
  std::string_view note;  // played and recorded
};

namespace keys_detail {

// Neighbouring white keys share their edge column.
constexpr PianoKey White(std::string_view control, std::string_view caption, int left,
                         std::string_view note) {
  return {control, caption, KeyColour::White, 9, left, 7, 5, note};
}
constexpr PianoKey Black(std::string_view control, std::string_view caption, int left,
                         std::string_view note) {
  return {control, caption, KeyColour::Black, 6, left, 3, 3, note};
}

}  // namespace keys_detail

// The nineteen white keys (C of octave 2 up to G of octave 4), then the thirteen black
// keys, each group in the order M1 creates them.
inline constexpr std::array<PianoKey, 32> kPianoKeys = [] {
  using keys_detail::Black;
  using keys_detail::White;
  return std::array<PianoKey, 32>{{
      White("Command1", "C", 0, "o2c"),   White("Command2", "D", 4, "o2d"),
      White("Command3", "E", 8, "o2e"),   White("Command4", "F", 12, "o2f"),
      White("Command5", "G", 16, "o2g"),  White("Command6", "A", 20, "o2a"),
      White("Command7", "B", 24, "o2b"),  White("Command8", "C", 28, "o3c"),
      White("Command9", "D", 32, "o3d"),  White("Command10", "E", 36, "o3e"),
      White("Command11", "F", 40, "o3f"), White("Command12", "G", 44, "o3g"),
      White("Command13", "A", 48, "o3a"), White("Command14", "B", 52, "o3b"),
      White("Command15", "C", 56, "o4c"), White("Command16", "D", 60, "o4d"),
      White("Command17", "E", 64, "o4e"), White("Command18", "F", 68, "o4f"),
      White("Command19", "G", 72, "o4g"), Black("CSharp", "C#", 3, "o2c#"),
      Black("EFlat", "Eb", 7, "o2e-"),    Black("FSharp", "F#", 15, "o2f#"),
      Black("AFlat", "Ab", 19, "o2a-"),   Black("BFlat", "Bb", 23, "o2b-"),
      Black("CSharp2", "C#", 31, "o3c#"), Black("EFlat2", "Eb", 35, "o3e-"),
      Black("FSharp2", "F#", 43, "o3f#"), Black("AFlat2", "Ab", 47, "o3a-"),
      Black("BFlat2", "Bb", 51, "o3b-"),  Black("CSharp3", "C#", 59, "o4c#"),
      Black("EFlat3", "Eb", 63, "o4e-"),  Black("FSharp3", "F#", 71, "o4f#"),
  }};
}();

// A key of the computer keyboard and the piano key (its control in M1) that it plays.
// Two rows, laid out like a piano's: the lower letter row with the row above it from C2,
// the upper letter row with the digits from C3. Letters play in either case; the symbols
// a US keyboard gives with Shift play as their unshifted keys, so that Shift or Caps
// Lock never silences a key.
struct LetterKey {
  char key;
  std::string_view control;
};

inline constexpr std::array<LetterKey, 51> kLetterKeys = {{
    // The lower row: C2 to E3.
    {'z', "Command1"},
    {'s', "CSharp"},
    {'x', "Command2"},
    {'d', "EFlat"},
    {'c', "Command3"},
    {'v', "Command4"},
    {'g', "FSharp"},
    {'b', "Command5"},
    {'h', "AFlat"},
    {'n', "Command6"},
    {'j', "BFlat"},
    {'m', "Command7"},
    {',', "Command8"},
    {'l', "CSharp2"},
    {'.', "Command9"},
    {';', "EFlat2"},
    {'/', "Command10"},
    // The upper row: C3 to G4.
    {'q', "Command8"},
    {'2', "CSharp2"},
    {'w', "Command9"},
    {'3', "EFlat2"},
    {'e', "Command10"},
    {'r', "Command11"},
    {'5', "FSharp2"},
    {'t', "Command12"},
    {'6', "AFlat2"},
    {'y', "Command13"},
    {'7', "BFlat2"},
    {'u', "Command14"},
    {'i', "Command15"},
    {'9', "CSharp3"},
    {'o', "Command16"},
    {'0', "EFlat3"},
    {'p', "Command17"},
    {'[', "Command18"},
    {'=', "FSharp3"},
    {']', "Command19"},
    // The same keys with Shift on a US keyboard.
    {'<', "Command8"},
    {'>', "Command9"},
    {':', "EFlat2"},
    {'?', "Command10"},
    {'@', "CSharp2"},
    {'#', "EFlat2"},
    {'%', "FSharp2"},
    {'^', "AFlat2"},
    {'&', "BFlat2"},
    {'(', "CSharp3"},
    {')', "EFlat3"},
    {'{', "Command18"},
    {'+', "FSharp3"},
    {'}', "Command19"},
}};

// The two rows as the README and the help text show them: black keys above, white keys
// below, each key of the computer keyboard under or over the note it plays.
inline constexpr std::string_view kLetterKeyPicture =
    "   C#3 Eb3     F#3 Ab3 Bb3     C#4 Eb4     F#4\n"
    "    2   3       5   6   7       9   0       =\n"
    "  q   w   e   r   t   y   u   i   o   p   [   ]\n"
    "  C3  D3  E3  F3  G3  A3  B3  C4  D4  E4  F4  G4\n"
    "\n"
    "   C#2 Eb2     F#2 Ab2 Bb2     C#3 Eb3\n"
    "    s   d       g   h   j       l   ;\n"
    "  z   x   c   v   b   n   m   ,   .   /\n"
    "  C2  D2  E2  F2  G2  A2  B2  C3  D3  E3\n";

}  // namespace tunelo::windows
