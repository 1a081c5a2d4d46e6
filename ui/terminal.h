#pragma once
// The screen as cells, the input events, and the Terminal that shows the one and
// delivers the other. The window system draws only into a CellScreen; a Terminal
// back-end (headless for tests, ncurses for people) turns it into output.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace tunelo::ui {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

// The sixteen colours, by their numbers (a cell holds the number); all sixteen also
// serve as background.
enum class Colour : std::uint8_t {
  Black,
  Blue,
  Green,
  Cyan,
  Red,
  Magenta,
  DarkYellow,
  White,
  Grey,
  LightBlue,
  LightGreen,
  LightCyan,
  LightRed,
  LightMagenta,
  Yellow,
  BrightWhite,
};

constexpr std::uint8_t Number(Colour colour) {
  return static_cast<std::uint8_t>(colour);
}

struct Cell {
  std::uint8_t glyph = ' ';  // code page 437
  std::uint8_t fore = Number(Colour::White);
  std::uint8_t back = Number(Colour::Black);
  friend bool operator==(const Cell&, const Cell&) = default;
};

// The whole screen, row by row.
class CellScreen {
 public:
  // row and column must lie on the screen (see Contains).
  Cell& At(int row, int column) { return cells_[Index(row, column)]; }
  const Cell& At(int row, int column) const { return cells_[Index(row, column)]; }
  static bool Contains(int row, int column) {
    return row >= 0 && row < kScreenRows && column >= 0 && column < kScreenColumns;
  }
  std::span<Cell> Cells() { return cells_; }
  friend bool operator==(const CellScreen&, const CellScreen&) = default;

 private:
  static std::size_t Index(int row, int column) {
    return static_cast<std::size_t>(row * kScreenColumns + column);
  }
  std::array<Cell, std::size_t{kScreenRows} * kScreenColumns> cells_{};
};

enum class Key : std::uint8_t {
  Character,  // a printable character, in KeyEvent::character
  Enter,
  Escape,
  Tab,
  BackTab,
  Space,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  Backspace,
  F1,  // the function keys in order: F1 + (n - 1) is Fn
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  PageUp,
  PageDown,
  Delete,
};

// A key went down, repeats while held (the terminal's auto-repeat), or went up. Most
// terminals report presses alone (an auto-repeat then comes as another press); those
// that speak the kitty keyboard protocol mark repeats and report releases. The window
// system treats a repeat as a press, and a release clicks nothing.
enum class KeyAction : std::uint8_t { Press, Repeat, Release };

// Arrivals of the same key closer than this are a held key's auto-repeats (25-50 ms apart
// on the terminals in use); a hand that strikes a key twice takes longer.
inline constexpr std::chrono::milliseconds kAutoRepeatGap{120};

struct KeyEvent {
  Key key = Key::Character;
  char character = 0;  // for Key::Character
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  KeyAction action = KeyAction::Press;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

struct MouseEvent {
  enum class Action : std::uint8_t { Press, Release, Move };
  Action action = Action::Press;
  int button = 0;  // 0 left, 1 middle, 2 right
  int row = 0;     // screen cell, 0-based
  int column = 0;
  friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

struct ResizeEvent {
  friend bool operator==(const ResizeEvent&, const ResizeEvent&) = default;
};

// The terminal is gone (hang-up, closed input) or a terminating signal arrived.
struct HangUpEvent {
  int signal = 0;  // 0 for a closed terminal
  friend bool operator==(const HangUpEvent&, const HangUpEvent&) = default;
};

// Text pasted in the terminal's bracketed paste mode, whole, as its bytes came.
struct PasteEvent {
  std::string text;
  friend bool operator==(const PasteEvent&, const PasteEvent&) = default;
};

using InputEvent = std::variant<KeyEvent, MouseEvent, ResizeEvent, HangUpEvent, PasteEvent>;

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Shows one frame.
  virtual void Present(const CellScreen& screen) = 0;
  // The next input event: waits up to timeout (forever when it is negative);
  // nothing when the time passed with no input.
  virtual std::optional<InputEvent> Read(std::chrono::milliseconds timeout) = 0;
  // Whether the terminal reports key releases and marks repeats (it took the kitty
  // keyboard protocol), known before any release has come.
  virtual bool ReportsReleases() const { return false; }
  // When the event Read() gave last arrived; nothing from a terminal that dates nothing.
  virtual std::optional<std::chrono::steady_clock::time_point> LastArrival() const {
    return std::nullopt;
  }
  // Read() also ends early, with nothing, while fd is readable: input from outside the
  // terminal (a MIDI port) has come, and its reader drains fd. -1: none again.
  virtual void AlsoWakeOn(int /*fd*/) {}
  // Leaves the screen: the terminal as it was before. Safe to call more than once.
  virtual void Restore() = 0;
};

}  // namespace tunelo::ui
