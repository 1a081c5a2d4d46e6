// Making a music string's end take more music: see OpenEndOf in music/music.h.
#include <string>

#include "music/music.h"

namespace tunelo::music {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

// Reads TEXT backwards from its end, blanks skipped as the interpreter skips them.
class Backwards {
 public:
  explicit Backwards(std::string_view text) : text_(text), at_(text.size()) {}

  // The character before the reading position, blanks skipped; 0 at the start.
  char Peek() {
    while (at_ > 0 && IsBlank(text_[at_ - 1])) --at_;
    return at_ == 0 ? '\0' : text_[at_ - 1];
  }
  // Steps over the character Peek() gave; the index it stands at.
  std::size_t Take() { return --at_; }

 private:
  std::string_view text_;
  std::size_t at_;
};

}  // namespace

// In a string that plays, a five-digit run stands only at its end, and what reads it is
// one of: a command that takes a number (N, O, L, P, T, with signs before the digits); a
// letter note (with its own sign: "D-00004"), or N behind its ";", whose length it is.
std::optional<OpenEnd> OpenEndOf(std::string_view text) {
  Backwards back(text);
  back.Peek();
  std::size_t run_end = text.size();
  while (run_end > 0 && IsBlank(text[run_end - 1])) --run_end;
  std::size_t run_from = run_end;
  int digits = 0;
  while (IsDigit(back.Peek())) {
    run_from = back.Take();
    ++digits;
  }
  if (digits != 5) return std::nullopt;
  unsigned value = 0;  // gathered in 16 bits, as the interpreter gathers it
  for (std::size_t i = run_from; i < run_end; ++i) {
    if (IsDigit(text[i])) value = (value * 10 + static_cast<unsigned>(text[i] - '0')) & 0xFFFFu;
  }
  std::size_t number_from = run_from;
  bool negative = false;
  while (back.Peek() == '+' || back.Peek() == '-') {
    negative ^= back.Peek() == '-';
    number_from = back.Take();
  }
  const char reader = Upper(back.Peek());
  std::size_t from = run_from;
  if (reader == 'N' || reader == 'O' || reader == 'L' || reader == 'P' || reader == 'T') {
    if (negative) value = (0x10000u - value) & 0xFFFFu;
    from = number_from;
  } else if (!(reader >= 'A' && reader <= 'G') && reader != '#' && reader != ';') {
    return std::nullopt;  // no string that plays ends so
  }
  return OpenEnd{from, std::to_string(value) + std::string(text.substr(run_end))};
}

std::string JoinMusic(std::string_view text, std::string_view more) {
  std::string joined(text);
  if (const std::optional<OpenEnd> end = OpenEndOf(text)) {
    joined.replace(end->from, std::string::npos, end->with);
  }
  joined += more;
  return joined;
}

}  // namespace tunelo::music
