#include "music/music_reader.h"

#include "common/run_time_error.h"

namespace tunelo::music {

namespace {

bool IsDigit(int c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<std::uint16_t> MusicReader::Number() {
  int c = Next();
  if (c == kEnd) return std::nullopt;
  if (c >= 'A' && c <= 'Z') {
    PutBack();
    return std::nullopt;
  }
  // Signs may repeat; a "+" changes nothing, each "-" negates what follows.
  bool negative = false, negated = false;
  while (c == '+' || c == '-') {
    if (c == '-') {
      negative = !negative;
      negated = true;
    }
    c = Next();
    if (c == kEnd) throw IllegalFunctionCall();
  }
  std::optional<std::uint16_t> value = Run(c);
  if (!value) return std::nullopt;
  if (negated && *value == 0) return std::nullopt;
  if (negative) value = static_cast<std::uint16_t>(-*value);
  return value;
}

std::optional<std::uint16_t> MusicReader::Run(int first) {
  std::uint16_t value = 0;
  int digits = 0;
  int c = first;
  while (IsDigit(c)) {
    value = static_cast<std::uint16_t>(value * 10 + (c - '0'));
    c = Next();
    if (++digits == 5) {
      if (c != kEnd) throw IllegalFunctionCall();
      return value;
    }
  }
  if (c == ';') {
    // Consumed and ignored.
  } else if (c != kEnd) {
    PutBack();
  }
  if (digits == 0) return std::nullopt;
  return value;
}

int MusicReader::Dots() {
  int dots = 0;
  int c;
  while ((c = Next()) == '.') {
    if (dots < 64) ++dots;
  }
  if (c != kEnd) PutBack();
  return dots;
}

}  // namespace tunelo::music
