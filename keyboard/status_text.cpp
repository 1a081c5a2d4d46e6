#include "keyboard/status_text.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "keyboard/piano.h"
#include "ui/terminal.h"

namespace tunelo::keyboard {
namespace {

// Fields part at a line: compact, and as plain on eight colours as on sixteen.
constexpr std::string_view kGap = "\xb3";
constexpr std::string_view kHints =
    "F1 Keys\xb3"
    "Esc Stop";
constexpr std::string_view kCut = "...";
// The fewest characters of FILE's name worth showing, the cut mark included; with less room
// the file's state shows alone.
constexpr std::size_t kShortestName = 9;

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

std::string_view LengthName(LengthMode length) {
  switch (length) {
    case LengthMode::Legato:
      return "Legato";
    case LengthMode::Staccato:
      return "Staccato";
    default:
      return "Normal";
  }
}

std::string TempoText(int play_tempo, int keys_tempo) {
  std::string text = "T" + std::to_string(play_tempo);
  if (keys_tempo != play_tempo) text += " keys " + std::to_string(keys_tempo);
  return text;
}

std::string OctaveText(int shift) {
  return std::string("Oct ") + (shift > 0 ? "+" : "") + std::to_string(shift);
}

// The fields the piano always shows.
std::string StateFields(const StatusState& s) {
  const std::array<std::string, 5> fields = {
      std::string(LengthName(s.length)),  TempoText(s.play_tempo, s.keys_tempo),
      OctaveText(s.octave_shift),         s.touch_mode ? "Touch" : "Step",
      s.recording ? "Rec ON" : "Rec OFF",
  };
  std::string text = " ";
  for (const std::string& field : fields) {
    if (text.size() > 1) text += kGap;
    text += field;
  }
  if (!s.midi.empty()) text += std::string(kGap) + s.midi;
  return text;
}

std::string_view StateWord(FileState state) {
  switch (state) {
    case FileState::Saved:
      return "saved";
    case FileState::Unsaved:
      return "unsaved";
    case FileState::ReadOnly:
      return "read-only";
    case FileState::NotSaved:
      return "not saved";
  }
  return "";
}

// The name's end in at most `room` characters, cut at a folder where that keeps it whole.
std::string ShortName(const std::string& name, std::size_t room) {
  if (name.size() <= room) return name;
  if (room <= kCut.size()) return std::string(kCut.substr(0, room));
  std::string tail = name.substr(name.size() - (room - kCut.size()));
  const auto slash = tail.find('/');
  if (slash != std::string::npos && slash + 1 < tail.size()) tail.erase(0, slash);
  return std::string(kCut) + tail;
}

// The file's part in at most `room` characters: its state word always, the name as fits.
std::string FilePart(const StatusState& s, std::size_t room) {
  const std::string word(StateWord(s.file_state));
  const std::size_t name_room = room - std::min(room, word.size() + 1);
  if (name_room < std::min(kShortestName, s.file->size())) return word;
  return ShortName(*s.file, name_room) + " " + word;
}

std::string Cut(std::string text, std::size_t room) {
  if (text.size() > room) {
    text.resize(room > kCut.size() ? room - kCut.size() : 0);
    text += kCut.substr(0, std::min(room, kCut.size()));
  }
  return text;
}

}  // namespace

std::string StatusText(const StatusState& s) {
  const std::size_t width = ui::kScreenColumns;
  const std::string left = StateFields(s);
  // The least the file's part takes with its gap, and what a short name adds to it.
  const std::size_t file_least = s.file ? kGap.size() + StateWord(s.file_state).size() : 0;
  const std::size_t short_name = s.file ? std::min(kShortestName, s.file->size()) + 1 : 0;
  std::string action = s.sound_lost ? std::string(kSoundLost) : s.last_action;
  std::string right(kHints);
  // The last action takes the hints' place when both do not fit beside the file.
  if (!action.empty() &&
      left.size() + file_least + short_name + 2 * kGap.size() + action.size() + right.size() + 1 >
          width) {
    right = Cut(std::exchange(action, {}),
                width - std::min(width, left.size() + file_least + kGap.size() + 1));
  }
  right += ' ';
  const std::size_t room = width - std::min(width, left.size() + kGap.size() + right.size());
  const std::string action_part = action.empty() ? "" : std::string(kGap) + action;
  std::string middle;
  if (s.file) {
    const std::size_t file_room = room - std::min(room, kGap.size() + action_part.size());
    middle = std::string(kGap) + FilePart(s, file_room);
  }
  middle += action_part;
  std::string line = Padded(left + Cut(middle, room), width - std::min(width, right.size()));
  line += right;
  line.resize(width, ' ');
  return line;
}

}  // namespace tunelo::keyboard
