/*
 * Reads the numbers and dots that follow a command letter, one character at a time; a character
 * that ends a read is put back for the next one, except a ";" after digits.
 */
#include "music/music_reader.h"

#include "common/run_time_error.h"

namespace tunelo::music {

namespace {

bool IsDigit(int c) {
  return c >= '0' && c <= '9';
}

}  // namespace

int MusicReader::Number() {
  int c = Next();
  if (c == kEnd) return kNoNumber;
  if (c >= 'A' && c <= 'Z') {
    PutBack();
    return kNoNumber;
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
  const int value = Run(c);
  if (value == kNoNumber || (negated && value == 0)) return kNoNumber;
  // "-5" comes out as 65531, which a caller's range check then refuses, while "--5" is plain 5.
  return negative ? (0x10000 - value) & 0xFFFF : value;
}

int MusicReader::Run(int first) {
  unsigned value = 0;
  int digits = 0;
  int c = first;
  while (IsDigit(c)) {
    value = (value * 10 + static_cast<unsigned>(c - '0')) & 0xFFFFu;
    c = Next();
    // The character after the fifth digit is already read here, so even a ";" raises; "99999" at
    // the end wraps to 34463.
    if (++digits == 5) {
      if (c != kEnd) throw IllegalFunctionCall();
      return static_cast<int>(value);
    }
  }
  if (c == ';') {
    // Consumed and ignored.
  } else if (c != kEnd) {
    PutBack();
  }
  return digits == 0 ? kNoNumber : static_cast<int>(value);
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
