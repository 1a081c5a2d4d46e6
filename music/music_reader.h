#pragma once
// Reading a music string: every read skips blanks and tabs, folds lower case to upper
// case, and the last character read can be put back once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tunelo::music {

class MusicReader {
 public:
  static constexpr int kEnd = -1;  // Next() at the end of the text

  explicit MusicReader(std::string_view text) : text_(text) {}

  int Next() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    if (pos_ == text_.size()) {
      where_ = pos_;
      return kEnd;
    }
    where_ = last_ = pos_;
    const auto c = static_cast<unsigned char>(text_[pos_++]);
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
  }

  // The character Next() returned last is read again; blanks before it stay skipped.
  void PutBack() { pos_ = last_; }

  // Where reading stood, for error reports: the index of the last character read, or
  // the length of the text once its end has been met.
  std::size_t Where() const { return where_; }

  // The number after N, O, L, P or T: signs, then a run of digits. Empty when there is
  // no number (or a negated zero). Raises "Illegal function call" for a sign at the
  // end of the text and for a character after a fifth digit.
  std::optional<std::uint16_t> Number();

  // A run of digits that begins with `first` (a character already read, or kEnd),
  // gathered in 16 bits. A ";" after the run is consumed, any other character put
  // back. Empty when not a single digit was read.
  std::optional<std::uint16_t> Run(int first);

  // Consumes the dots that follow and counts them (a count above 64 is reported as 64:
  // no duration changes after that many halvings).
  int Dots();

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t last_ = 0;
  std::size_t where_ = 0;
};

}  // namespace tunelo::music
