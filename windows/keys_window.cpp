// The list of every key of the program, and how the keys window and --help show it.

#include <algorithm>
#include <array>

#include "windows/keys.h"
#include "windows/windows.h"

namespace tunelo::windows {

namespace {

// The piano's own keys first, then the window system's: the keys window shows the two
// halves side by side.
constexpr std::array<KeyRow, 20> kKeyRows = {{
    {"Page Up, Page Down", "octave up, down"},
    {"F5", "touch mode on, off"},
    {"F7, F8", "tempo << S, F >>"},
    {"-", "rest note"},
    {"Space, Esc", "stop a playback"},
    {"Ctrl+Z, Ctrl+Y", "undo, redo"},
    {"Backspace", "undo the last note"},
    {"F3", "composition window"},
    {"Ctrl+P", "play from cursor"},
    {"Tab, Shift+Tab", "walk keys, buttons"},
    {"Enter, Space", "press focused one"},
    {"F1, F2", "the keys window"},
    {"Alt+letter", "press that button"},
    {"Esc, then the letter", "as Alt+letter"},
    {"F10, F9, Alt+I", "open the menu"},
    {"Esc", "close menu or box"},
    {"F6, Ctrl+F6", "next window"},
    {"Ctrl+F4", "close info window"},
    {"Alt+F4", "end the program"},
    {"Alt+Space", "control menu"},
}};

constexpr std::string_view kPictureHeading = "The letter keys play these notes, in either case:";
constexpr std::size_t kColumnGap = 2;

std::size_t KeysWidth(std::span<const KeyRow> rows) {
  std::size_t width = 0;
  for (const KeyRow& row : rows) width = std::max(width, row.keys.size());
  return width;
}

// The keys, padded to keys_width, and what they do after gap blanks.
std::string Cell(const KeyRow& row, std::size_t keys_width, std::size_t gap = 1) {
  std::string cell(row.keys);
  cell.resize(keys_width + gap, ' ');
  cell += row.does;
  return cell;
}

// Each line of the text, the last without its line feed.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::span<const KeyRow> KeyRows() {
  return kKeyRows;
}

std::vector<ui::KeyCommand> ShowKeysCommands() {
  return {{{ui::Key::F1}, std::string(kShowKeysHandler)},
          {{ui::Key::F2}, std::string(kShowKeysHandler)}};
}

std::vector<std::string> KeysWindowText(std::string_view sound, std::string_view midi) {
  // With a MIDI keyboard its line stands in the heading's place, so that every line fits
  // the window's inside; the picture ends in its lowest row's note names, and the keys
  // follow without a blank.
  std::vector<std::string> text{midi.empty() ? std::string(kPictureHeading)
                                             : "MIDI: " + std::string(midi)};
  for (std::string& line : Lines(kLetterKeyPicture)) text.push_back(std::move(line));
  const std::span<const KeyRow> rows = KeyRows();
  const std::span<const KeyRow> left = rows.first((rows.size() + 1) / 2);
  const std::span<const KeyRow> right = rows.subspan(left.size());
  const std::size_t left_keys = KeysWidth(left), right_keys = KeysWidth(right);
  std::size_t left_width = 0;
  for (const KeyRow& row : left) left_width = std::max(left_width, Cell(row, left_keys).size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    std::string line = Cell(left[i], left_keys);
    if (i < right.size()) {
      line.resize(left_width + kColumnGap, ' ');
      line += Cell(right[i], right_keys);
    }
    text.push_back(std::move(line));
  }
  text.push_back("Sound: " + std::string(sound));
  return text;
}

std::string KeyRowsHelp() {
  const std::size_t keys_width = KeysWidth(KeyRows());
  std::string help;
  // Two blanks between the columns, as between every option and its text.
  for (const KeyRow& row : KeyRows()) help += "  " + Cell(row, keys_width, 2) + '\n';
  return help;
}

}  // namespace tunelo::windows
