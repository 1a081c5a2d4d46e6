#pragma once
// The terminal's input bytes as events: a state machine with no clock and no terminal.
// The back-end feeds it whatever one read() of the terminal returned and tells it when
// the input has gone quiet; it hands back keys and mouse reports, in order.
//
// It knows UTF-8 (or, outside a UTF-8 locale, 8-bit bytes), the control keys, Esc alone
// and Esc as the Alt prefix, xterm's CSI and SS3 keys with their modifiers (ESC [ 1;5A,
// ESC [ 15;5~, ESC O S), rxvt's (ESC [ 14^, ESC [ 14$) and the Linux console's F1-F5
// (ESC [ [ A), the kitty keyboard protocol's keys (ESC [ 97;5:3u: a press, repeat or
// release, also on the legacy forms, ESC [ 1;1:3A) and its answer to the query of its
// flags (ESC [ ? 15u), and SGR mouse reports (ESC [ < b;x;y M or m). A sequence it does not know
// is dropped whole; a byte that cannot belong to the sequence under way ends it and is
// read afresh, so garbage never eats the keys after it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/terminal.h"

namespace tunelo::ui {

class KeyDecoder {
 public:
  // utf8: the terminal sends UTF-8; else every byte is one character.
  explicit KeyDecoder(bool utf8 = true) : utf8_(utf8) {}

  // The events that the bytes complete. A sequence cut off at the end of bytes is kept
  // and goes on with the next Feed(), so reads may split and merge events as they like.
  // Mouse events are in terminal cells counted from 0 (MouseOnScreen() in
  // terminal/terminal_viewport.h takes them to screen cells).
  std::vector<InputEvent> Feed(std::string_view bytes);

  // A bracketed paste (ESC [ 200 ~ ... ESC [ 201 ~) comes as one PasteEvent; what a paste
  // holds beyond kLongestPaste bytes is dropped.
  static constexpr std::size_t kLongestPaste = 65'536;

  // Nothing more came within the short delay: what is kept ends here. A lone Esc is the
  // Escape key, ESC [ and ESC O alone are Alt+[ and Alt+O, anything else is dropped.
  std::vector<InputEvent> Quiet();

  // What the decoder keeps: the caller waits a little (Escape) or a little longer
  // (Sequence) for more bytes before it calls Quiet().
  enum class Holding : std::uint8_t { Nothing, Escape, Sequence };
  Holding Holds() const;

  // The flags of the kitty keyboard protocol that the terminal said are in force
  // (ESC [ ? flags u, its answer to ESC [ ? u), once: nothing when no answer came since
  // the last call.
  std::optional<int> TakeKeyboardFlags() {
    std::optional<int> flags = keyboard_flags_;
    keyboard_flags_.reset();
    return flags;
  }

 private:
  enum class State : std::uint8_t {
    Ground,
    Escape,         // after ESC
    Csi,            // after ESC [
    Ss3,            // after ESC O
    LinuxFunction,  // after ESC [ [
    X10Mouse,       // after ESC [ M: three bytes of an old-style mouse report
    Utf8,           // inside a multi-byte character
  };

  void Take(unsigned char byte, std::vector<InputEvent>& out);
  void TakeGround(unsigned char byte, std::vector<InputEvent>& out);
  void TakeEscape(unsigned char byte, std::vector<InputEvent>& out);
  void TakeX10Mouse(unsigned char byte, std::vector<InputEvent>& out);
  void TakeLinuxFunction(unsigned char byte, std::vector<InputEvent>& out);
  // A byte of the CSI or SS3 sequence under way.
  void TakeSequence(unsigned char byte, std::vector<InputEvent>& out);
  bool IsRxvtShift(unsigned char byte) const;
  void KeepSequenceByte(unsigned char byte);
  void EndSequence(char final_byte, std::vector<InputEvent>& out);
  void TakeUtf8(unsigned char byte, std::vector<InputEvent>& out);
  void TakeCodePoint(char32_t code_point, std::vector<InputEvent>& out);
  void Restart() { state_ = State::Ground; }
  // Inside a bracketed paste: bytes kept as they come until its end marker.
  void TakePasted(unsigned char byte, std::vector<InputEvent>& out);

  bool utf8_;
  State state_ = State::Ground;
  std::string sequence_;  // parameter and intermediate bytes of the CSI or SS3 under way
  bool pasting_ = false;
  std::string pasted_;  // the paste under way, its end marker too while it comes
  bool too_long_ = false;
  int bytes_left_ = 0;       // for Utf8 and X10Mouse
  char32_t code_point_ = 0;  // for Utf8
  char32_t lowest_ = 0;      // the smallest code point that needs this many bytes
  std::optional<int> keyboard_flags_;
};

}  // namespace tunelo::ui
