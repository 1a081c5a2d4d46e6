#include "terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <utility>

namespace tunelo::ui {
namespace {

constexpr unsigned char kEscape = 0x1b;
// Longer parameter runs are no key or report of ours: the rest up to the final byte is
// skipped.
constexpr std::size_t kLongestSequence = 32;

KeyEvent Plain(Key key) {
  return KeyEvent{.key = key};
}

KeyEvent Character(char c, bool alt = false) {
  return KeyEvent{.key = Key::Character, .character = c, .alt = alt};
}

// The byte classes of a control sequence: parameters, intermediates, the final byte.
bool IsParameterByte(unsigned char byte) {
  return byte >= 0x30 && byte <= 0x3f;
}

bool IsIntermediateByte(unsigned char byte) {
  return byte >= 0x20 && byte <= 0x2f;
}

bool IsFinalByte(unsigned char byte) {
  return byte >= 0x40 && byte <= 0x7e;
}

Key FunctionKey(int n) {
  return static_cast<Key>(static_cast<int>(Key::F1) + n - 1);
}

// The numbers of "1;5" or "" (each empty one is 0); nothing when something else is
// among them.
std::optional<std::vector<int>> Numbers(std::string_view text) {
  std::vector<int> numbers;
  for (;;) {
    if (!text.empty() && text.front() == '-') return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    numbers.push_back(value);
    if (text.empty()) return numbers;
    if (text.front() != ';') return std::nullopt;
    text.remove_prefix(1);
  }
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta); the kitty keyboard
// protocol's adds 8 Super, 16 Hyper, 32 Meta, 64 Caps Lock, 128 Num Lock. Meta is Alt;
// Super, Hyper and the locks change no key of the window system.
KeyEvent WithModifiers(Key key, int modifier) {
  KeyEvent event = Plain(key);
  const int bits = modifier > 1 ? modifier - 1 : 0;
  event.shift = (bits & 1) != 0;
  event.alt = (bits & (2 | 8 | 32)) != 0;
  event.ctrl = (bits & 4) != 0;
  return event;
}

// The kitty keyboard protocol's event type after the modifiers ("1;5:3"): 1 press,
// 2 repeat, 3 release; nothing for any other.
std::optional<KeyAction> ActionOf(int event_type) {
  switch (event_type) {
    case 0:  // left out
    case 1:
      return KeyAction::Press;
    case 2:
      return KeyAction::Repeat;
    case 3:
      return KeyAction::Release;
    default:
      return std::nullopt;
  }
}

// A control sequence's parameters as fields (split at ';') of sub-parameters (split at
// ':'), "97:65;2:3" as {{97, 65}, {2, 3}}; an empty one is 0. Nothing when a byte is
// neither a digit nor a separator.
std::optional<std::vector<std::vector<int>>> Fields(std::string_view text) {
  std::vector<std::vector<int>> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(text.find(';', start), text.size());
    std::string field(text.substr(start, end - start));
    std::replace(field.begin(), field.end(), ':', ';');
    auto numbers = Numbers(field);
    if (!numbers) return std::nullopt;
    fields.push_back(std::move(*numbers));
    if (end == text.size()) return fields;
    start = end + 1;
  }
}

// The sub-parameter at index of field, or fallback where it is left out.
int FieldAt(const std::vector<std::vector<int>>& fields, std::size_t field, std::size_t index,
            int fallback) {
  if (field >= fields.size() || index >= fields[field].size()) return fallback;
  const int value = fields[field][index];
  return value == 0 ? fallback : value;
}

// The key of a final byte that names it alone: ESC [ A, ESC O A, ESC [ 1;5A, ESC O P.
std::optional<Key> LetterKey(char final_byte) {
  switch (final_byte) {
    case 'A':
      return Key::Up;
    case 'B':
      return Key::Down;
    case 'C':
      return Key::Right;
    case 'D':
      return Key::Left;
    case 'H':
      return Key::Home;
    case 'F':
      return Key::End;
    case 'P':
      return Key::F1;
    case 'Q':
      return Key::F2;
    case 'R':
      return Key::F3;
    case 'S':
      return Key::F4;
    default:
      return std::nullopt;
  }
}

// The key of ESC [ n ~ (also rxvt's ESC [ n ^ and the like).
std::optional<Key> NumberedKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return Key::Home;
    case 3:
      return Key::Delete;
    case 4:
    case 8:
      return Key::End;
    case 5:
      return Key::PageUp;
    case 6:
      return Key::PageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return FunctionKey(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return FunctionKey(n - 11);
    case 23:
    case 24:
      return FunctionKey(n - 12);
    default:
      return std::nullopt;
  }
}

// "b;x;y" and M (press) or m (release); the cell counts from 0 on the terminal. The
// wheel and the extra buttons mean nothing to the window system: nothing for them.
std::optional<MouseEvent> SgrMouse(std::string_view parameters, char final_byte) {
  const auto numbers = Numbers(parameters);
  if (!numbers || numbers->size() != 3 || parameters.find(";;") != std::string_view::npos ||
      parameters.front() == ';' || parameters.back() == ';') {
    return std::nullopt;
  }
  const int code = (*numbers)[0];
  // Terminals count from 1; a report of column or row 0 names no cell.
  if ((*numbers)[1] < 1 || (*numbers)[2] < 1) return std::nullopt;
  // Bits 2-4 are Shift, Alt and Ctrl, bit 5 motion, bits 6-7 the wheel and extra buttons.
  if ((code & (64 | 128)) != 0) return std::nullopt;
  MouseEvent event;
  event.button = code & 3;
  const bool motion = (code & 32) != 0;
  if (event.button == 3) {
    if (!motion) return std::nullopt;  // a release without a button: not in SGR mode
    event.button = 0;                  // a move with no button held
  }
  event.action = motion              ? MouseEvent::Action::Move
                 : final_byte == 'm' ? MouseEvent::Action::Release
                                     : MouseEvent::Action::Press;
  event.column = (*numbers)[1] - 1;
  event.row = (*numbers)[2] - 1;
  return event;
}

// ESC [ n ~ and its kin, ESC [ 1;5A and the like: xterm's and rxvt's keys.
std::optional<KeyEvent> LegacyKey(int first, int modifier, char final_byte) {
  if (final_byte == 'Z' && first <= 1) return WithModifiers(Key::BackTab, modifier);
  if (auto key = LetterKey(final_byte)) {
    if (first > 1) return std::nullopt;  // ESC [ 2 A moves a cursor; no key sends it
    return WithModifiers(*key, modifier);
  }
  const auto key = NumberedKey(first);
  if (!key) return std::nullopt;
  switch (final_byte) {
    case '~':
      return WithModifiers(*key, modifier);
    case '$':  // rxvt: Shift
      return WithModifiers(*key, 2);
    case '^':  // rxvt: Ctrl
      return WithModifiers(*key, 5);
    case '@':  // rxvt: Ctrl+Shift
      return WithModifiers(*key, 6);
    default:
      return std::nullopt;
  }
}

// The kitty keyboard protocol's keys that have no character: the keypad's and the
// ones of the C0 controls.
std::optional<KeyEvent> KittyFunctionKey(int code, int modifier) {
  static constexpr std::string_view kKeypadCharacters = "0123456789./*-+";
  static constexpr std::array<Key, 8> kKeypadMoves = {
      Key::Left, Key::Right, Key::Up, Key::Down, Key::PageUp, Key::PageDown, Key::Home, Key::End};
  constexpr int kKeypadZero = 57399, kKeypadEnter = 57414, kKeypadEqual = 57415;
  constexpr int kKeypadLeft = 57417;
  switch (code) {
    case 27:
      return WithModifiers(Key::Escape, modifier);
    case 13:
    case kKeypadEnter:
      return WithModifiers(Key::Enter, modifier);
    case 8:
    case 127:
      return WithModifiers(Key::Backspace, modifier);
    case 32:
      return WithModifiers(Key::Space, modifier);
    case 9: {
      // Shift+Tab as the legacy bytes say it.
      KeyEvent tab = WithModifiers(Key::Tab, modifier);
      if (tab.shift) tab = WithModifiers(Key::BackTab, modifier - 1);
      return tab;
    }
    case kKeypadEqual:
      return Character('=');
    default:
      break;
  }
  if (code >= kKeypadZero && code < kKeypadZero + static_cast<int>(kKeypadCharacters.size())) {
    return Character(kKeypadCharacters[static_cast<std::size_t>(code - kKeypadZero)]);
  }
  if (code >= kKeypadLeft && code < kKeypadLeft + static_cast<int>(kKeypadMoves.size())) {
    return WithModifiers(kKeypadMoves[static_cast<std::size_t>(code - kKeypadLeft)], modifier);
  }
  return std::nullopt;  // the modifier keys themselves, media keys, F13 on...
}

// A text key of the kitty keyboard protocol, as the legacy bytes give it: the shifted
// character (the terminal's alternate key, or the upper-case letter), Ctrl and Alt as
// flags, no Shift flag.
std::optional<KeyEvent> KittyTextKey(int code, int shifted, int modifier) {
  if (code <= ' ' || code >= 0x7f) return std::nullopt;  // beyond ASCII: no key of ours
  KeyEvent event = WithModifiers(Key::Character, modifier);
  auto c = static_cast<char>(code);
  const bool caps_lock = modifier > 1 && ((modifier - 1) & 64) != 0;
  if (event.shift && shifted > ' ' && shifted < 0x7f) {
    c = static_cast<char>(shifted);
  } else if ((event.shift || caps_lock) && c >= 'a' && c <= 'z') {
    c = static_cast<char>(c - 'a' + 'A');
  }
  event.character = c;
  event.shift = false;
  return event;
}

// ESC [ code[:shifted[:base]] [; modifiers[:event] [; text]] u: the kitty keyboard
// protocol's form for every key.
std::optional<KeyEvent> KittyKey(const std::vector<std::vector<int>>& fields) {
  if (fields.size() > 3 || fields[0].size() > 3 || (fields.size() > 1 && fields[1].size() > 2)) {
    return std::nullopt;
  }
  const int code = fields[0][0];
  const int modifier = FieldAt(fields, 1, 0, 1);
  const auto action = ActionOf(FieldAt(fields, 1, 1, 1));
  if (!action) return std::nullopt;
  std::optional<KeyEvent> event = KittyFunctionKey(code, modifier);
  if (!event) event = KittyTextKey(code, FieldAt(fields, 0, 1, 0), modifier);
  if (event) event->action = *action;
  return event;
}

// ESC [ parameters final-byte, or nothing for a sequence that is no key of ours.
std::optional<InputEvent> CsiEvent(std::string_view parameters, char final_byte) {
  if (!parameters.empty() && parameters.front() == '<') {
    if (final_byte != 'M' && final_byte != 'm') return std::nullopt;
    if (auto mouse = SgrMouse(parameters.substr(1), final_byte)) return *mouse;
    return std::nullopt;
  }
  const auto fields = Fields(parameters);  // also refuses private and intermediate bytes
  if (!fields) return std::nullopt;
  if (final_byte == 'u') {
    if (auto key = KittyKey(*fields)) return *key;
    return std::nullopt;
  }
  // The legacy keys, with the kitty protocol's event type after the modifiers.
  if (fields->size() > 2 || (*fields)[0].size() > 1 ||
      (fields->size() == 2 && (*fields)[1].size() > 2)) {
    return std::nullopt;
  }
  const auto action = ActionOf(FieldAt(*fields, 1, 1, 1));
  if (!action) return std::nullopt;
  std::optional<KeyEvent> key = LegacyKey((*fields)[0][0], FieldAt(*fields, 1, 0, 1), final_byte);
  if (!key) return std::nullopt;
  key->action = *action;
  return *key;
}

// ESC O final-byte, where some terminals put a modifier before the final byte.
std::optional<InputEvent> Ss3Event(std::string_view parameters, char final_byte) {
  const auto numbers = Numbers(parameters);
  if (!numbers) return std::nullopt;
  if (final_byte == 'M') return Plain(Key::Enter);  // the keypad's Enter
  const auto key = LetterKey(final_byte);
  if (!key) return std::nullopt;
  return WithModifiers(*key, numbers->back());
}

}  // namespace

std::vector<InputEvent> KeyDecoder::Feed(std::string_view bytes) {
  std::vector<InputEvent> out;
  for (const char byte : bytes) {
    if (pasting_) {
      TakePasted(static_cast<unsigned char>(byte), out);
    } else {
      Take(static_cast<unsigned char>(byte), out);
    }
  }
  return out;
}

void KeyDecoder::TakePasted(unsigned char byte, std::vector<InputEvent>& out) {
  static constexpr std::string_view kEnd = "\x1b[201~";
  if (pasted_.size() < kLongestPaste + kEnd.size()) {
    pasted_.push_back(static_cast<char>(byte));
  } else {
    // Too long: the end marker is still looked for, in the last bytes kept.
    pasted_.erase(kLongestPaste, 1);
    pasted_.push_back(static_cast<char>(byte));
  }
  if (!std::string_view(pasted_).ends_with(kEnd)) return;
  pasted_.resize(pasted_.size() - kEnd.size());
  out.emplace_back(PasteEvent{std::exchange(pasted_, {})});
  pasting_ = false;
}

std::vector<InputEvent> KeyDecoder::Quiet() {
  std::vector<InputEvent> out;
  if (state_ == State::Escape) {
    out.emplace_back(Plain(Key::Escape));
  } else if (state_ == State::Csi && sequence_.empty() && !too_long_) {
    out.emplace_back(Character('[', true));
  } else if (state_ == State::Ss3 && sequence_.empty()) {
    out.emplace_back(Character('O', true));
  }
  Restart();
  return out;
}

KeyDecoder::Holding KeyDecoder::Holds() const {
  switch (state_) {
    case State::Ground:
      return Holding::Nothing;
    case State::Escape:
      return Holding::Escape;
    default:
      return Holding::Sequence;
  }
}

void KeyDecoder::Take(unsigned char byte, std::vector<InputEvent>& out) {
  switch (state_) {
    case State::Ground:
      TakeGround(byte, out);
      return;
    case State::Escape:
      TakeEscape(byte, out);
      return;
    case State::Utf8:
      TakeUtf8(byte, out);
      return;
    case State::X10Mouse:
      TakeX10Mouse(byte, out);
      return;
    case State::LinuxFunction:
      TakeLinuxFunction(byte, out);
      return;
    default:
      TakeSequence(byte, out);
      return;
  }
}

void KeyDecoder::TakeGround(unsigned char byte, std::vector<InputEvent>& out) {
  switch (byte) {
    case kEscape:
      state_ = State::Escape;
      return;
    case '\t':
      out.emplace_back(Plain(Key::Tab));
      return;
    case '\r':
    case '\n':
      out.emplace_back(Plain(Key::Enter));
      return;
    case '\b':
    case 0x7f:
      out.emplace_back(Plain(Key::Backspace));
      return;
    case ' ':
      out.emplace_back(Plain(Key::Space));
      return;
    default:
      break;
  }
  if (byte >= 0x01 && byte <= 0x1a) {
    KeyEvent key = Character(static_cast<char>('a' + byte - 1));
    key.ctrl = true;
    out.emplace_back(key);
  } else if (byte > ' ' && byte < 0x7f) {
    out.emplace_back(Character(static_cast<char>(byte)));
  } else if (byte >= 0x80 && !utf8_) {
    TakeCodePoint(byte, out);
  } else if (byte >= 0xc2 && byte <= 0xf4) {
    // A UTF-8 lead byte: 110xxxxx, 1110xxxx or 11110xxx.
    bytes_left_ = byte < 0xe0 ? 1 : byte < 0xf0 ? 2 : 3;
    code_point_ = byte & (0x3fu >> bytes_left_);
    lowest_ = bytes_left_ == 1 ? 0x80 : bytes_left_ == 2 ? 0x800 : 0x10000;
    state_ = State::Utf8;
  }
  // Anything else (NUL, the other control bytes, a stray UTF-8 byte) is no key.
}

void KeyDecoder::TakeEscape(unsigned char byte, std::vector<InputEvent>& out) {
  if (byte == '[' || byte == 'O') {
    state_ = byte == '[' ? State::Csi : State::Ss3;
    sequence_.clear();
    too_long_ = false;
  } else if (byte > ' ' && byte < 0x7f) {
    out.emplace_back(Character(static_cast<char>(byte), true));  // Alt sent as Esc first
    Restart();
  } else if (byte == kEscape) {
    out.emplace_back(Plain(Key::Escape));  // the second Esc starts afresh
  } else {
    // Esc, then Enter, Tab, Space...: two keys.
    out.emplace_back(Plain(Key::Escape));
    Restart();
    TakeGround(byte, out);
  }
}

void KeyDecoder::TakeX10Mouse(unsigned char byte, std::vector<InputEvent>& out) {
  // Button and position as three bytes from 32 on; never asked for, so dropped.
  if (byte < 0x20) {
    Restart();
    Take(byte, out);
  } else if (--bytes_left_ == 0) {
    Restart();
  }
}

void KeyDecoder::TakeLinuxFunction(unsigned char byte, std::vector<InputEvent>& out) {
  if (!IsFinalByte(byte)) {
    Restart();
    Take(byte, out);
    return;
  }
  if (byte >= 'A' && byte <= 'E') out.emplace_back(Plain(FunctionKey(byte - 'A' + 1)));
  Restart();
}

bool KeyDecoder::IsRxvtShift(unsigned char byte) const {
  // rxvt ends a Shift+key sequence with '$', which is otherwise an intermediate byte.
  return state_ == State::Csi && byte == '$' && !sequence_.empty() &&
         sequence_.find_first_not_of("0123456789") == std::string::npos;
}

void KeyDecoder::TakeSequence(unsigned char byte, std::vector<InputEvent>& out) {
  const bool rxvt_shift = IsRxvtShift(byte);
  const bool intermediate = IsIntermediateByte(byte) && state_ == State::Csi && !rxvt_shift;
  if (IsParameterByte(byte) || intermediate) {
    KeepSequenceByte(byte);
  } else if (IsFinalByte(byte) || rxvt_shift) {
    EndSequence(static_cast<char>(byte), out);
  } else {
    // A control byte, Esc or a UTF-8 byte cannot be part of it: it ends the sequence.
    Restart();
    Take(byte, out);
  }
}

void KeyDecoder::KeepSequenceByte(unsigned char byte) {
  if (sequence_.size() < kLongestSequence) {
    sequence_ += static_cast<char>(byte);
  } else {
    too_long_ = true;
  }
}

void KeyDecoder::EndSequence(char final_byte, std::vector<InputEvent>& out) {
  if (state_ == State::Csi && sequence_.empty()) {
    if (final_byte == 'M') {
      state_ = State::X10Mouse;
      bytes_left_ = 3;
      return;
    }
    if (final_byte == '[') {
      state_ = State::LinuxFunction;
      return;
    }
  }
  if (state_ == State::Csi && final_byte == '~' && sequence_ == "200") {
    pasting_ = true;
    pasted_.clear();
    Restart();
    return;
  }
  if (state_ == State::Csi && final_byte == 'u' && sequence_.starts_with('?') && !too_long_) {
    // The kitty keyboard protocol's answer to ESC [ ? u: the flags now in force.
    if (auto flags = Numbers(std::string_view(sequence_).substr(1)); flags && flags->size() == 1) {
      keyboard_flags_ = flags->front();
    }
    Restart();
    return;
  }
  if (!too_long_) {
    const auto event =
        state_ == State::Csi ? CsiEvent(sequence_, final_byte) : Ss3Event(sequence_, final_byte);
    if (event) out.push_back(*event);
  }
  Restart();
}

void KeyDecoder::TakeUtf8(unsigned char byte, std::vector<InputEvent>& out) {
  if ((byte & 0xc0) != 0x80) {
    Restart();  // the character was cut short: dropped, and this byte read afresh
    Take(byte, out);
    return;
  }
  code_point_ = (code_point_ << 6) | (byte & 0x3fu);
  if (--bytes_left_ > 0) return;
  Restart();
  const bool valid = code_point_ >= lowest_ && code_point_ <= 0x10ffff &&
                     !(code_point_ >= 0xd800 && code_point_ <= 0xdfff);
  if (valid) TakeCodePoint(code_point_, out);
}

void KeyDecoder::TakeCodePoint(char32_t code_point, std::vector<InputEvent>& out) {
  // A terminal whose Meta key sets the eighth bit sends Alt+a as U+00E1 (a + 128).
  if (code_point >= 0xe1 && code_point <= 0xfa) {
    out.emplace_back(Character(static_cast<char>('a' + (code_point - 0xe1)), true));
  }
  // Other characters beyond ASCII name no key of the window system.
}

}  // namespace tunelo::ui
