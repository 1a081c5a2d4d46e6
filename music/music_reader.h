#pragma once
// Reading a music string: every read skips blanks and tabs, folds lower case to upper
// case, and the last character read can be put back once.

#include <cstddef>
#include <string_view>

namespace tunelo::music {

class MusicReader {
 public:
  static constexpr int kEnd = -1;       // Next() at the end of the text
  static constexpr int kNoNumber = -1;  // Number() and Run() without a number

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

  // Skips the blanks ahead and returns the index of the next character (the length of
  // the text at its end); with MarkWhere, an error can point at where an argument began.
  std::size_t Ahead() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    return pos_;
  }
  void MarkWhere(std::size_t where) { where_ = where; }

  // The index just past what has been read (a character put back not counted): where a
  // command that has just been read ends, blanks after it included.
  std::size_t Consumed() const { return pos_; }
  // The same, less the blanks at its end, but never before FROM.
  std::size_t ConsumedEnd(std::size_t from) const {
    std::size_t end = pos_;
    while (end > from && (text_[end - 1] == ' ' || text_[end - 1] == '\t')) --end;
    return end;
  }

  // The number after N, O, L, P or T: signs, then a run of digits, as a 16-bit value
  // (0 to 65535). kNoNumber when there is none (or a negated zero). Raises "Illegal
  // function call" for a sign at the end of the text and for a character after a
  // fifth digit. (Plain ints rather than optionals: this is the interpreter's hottest
  // path.)
  int Number();

  // A run of digits that begins with `first` (a character already read, or kEnd),
  // gathered in 16 bits. A ";" after the run is consumed, any other character put
  // back. kNoNumber when not a single digit was read.
  int Run(int first);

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
