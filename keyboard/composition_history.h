#pragma once
// The piano's undo and redo: every change of the composition and the tempo since the piano
// started, kept as edits (the text a click added, the text a clear or a removal took away,
// a tempo's old and new value), never as copies of the whole composition, so thousands of
// edits of a long composition stay small.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunelo::keyboard {

class CompositionHistory {
 public:
  // Edits COMPOSITION and TEMPO, which the caller owns and which outlive the history.
  CompositionHistory(std::string& composition, std::int16_t& tempo);
  CompositionHistory(const CompositionHistory&) = delete;
  CompositionHistory& operator=(const CompositionHistory&) = delete;

  // New changes: each is made, remembered, and drops what could have been redone.
  // A click's string ("L4o2c", "P8") added at the end; where the composition ends in a
  // number that takes nothing after it, that number is written anew first
  // (music::JoinMusic), in the same change.
  void Append(std::string_view click);
  // The composition's length once CLICK is appended.
  std::size_t SizeWith(std::string_view click) const;
  // The composition emptied; false (and no change) when it was empty.
  bool Clear();
  // The composition's last click taken off; what it was ("note o2c", "rest P4"), or nothing
  // when the composition holds no click.
  std::optional<std::string> RemoveLastClick();
  // The tempo set to TEMPO; no change when it is that already.
  void SetTempo(std::int16_t tempo);
  // An edit of the music's text: the composition's characters [position, position + removed)
  // replaced by INSERTED, and the tempo set to TEMPO. No change when it changes nothing.
  // Named by where it begins in the text shown (COLUMN, 1-based).
  void Edit(std::size_t position, std::size_t removed, std::string_view inserted,
            std::int16_t tempo, std::size_t column);

  // The last change taken back, or the last one taken back made again: what it was
  // ("note o2c", "Clear-Rec.", "tempo 200 to 225"), or nothing when there is none.
  std::optional<std::string> Undo();
  std::optional<std::string> Redo();

  // The memory the history holds, in bytes, for the benchmark.
  std::size_t Bytes() const;

 private:
  enum class Kind : std::uint8_t { Append, Clear, Remove, Tempo, Edit };
  // Sixteen bits hold any length: a composition, a file's included, stays far below 65,536
  // characters.
  struct Step {
    std::uint16_t length = 0;    // of the text appended or taken away (an edit's: taken away)
    std::uint16_t position = 0;  // an edit's, in the composition
    std::uint16_t inserted = 0;  // the length of the text an edit put in
    std::uint16_t column = 0;    // an edit's, in the text shown
    std::int16_t tempo_before = 0;
    std::int16_t tempo_after = 0;
    // Append: the composition's end that it wrote anew (kept in taken_) and what it wrote
    // in its place, before the click.
    std::uint16_t end_before = 0;
    std::uint16_t end_after = 0;
    Kind kind = Kind::Append;
  };
  // A step is undone (FORWARD false) or made again (true).
  std::optional<std::string> Replay(bool forward);

  void NewStep(const Step& step);
  // An edit made (forward) or taken back; the texts it puts in and takes out move between
  // the composition and the history's two stores.
  void Replace(const Step& step, bool forward);
  // What STEP was; TEXT is the composition's text it added or took away.
  static std::string Describe(const Step& step, std::string_view text);

  std::string& composition_;
  std::int16_t& tempo_;
  // The steps that can be undone, oldest first, and the texts the clears and removals among
  // them took away, one after the other.
  std::vector<Step> done_;
  std::string taken_;
  // The steps undone, most recently undone last, and the texts the undone appends had added.
  std::vector<Step> undone_;
  std::string appended_;
};

// What a click's string is on the status line: "note o2c" for "L4o2c", "rest P4" for "P4".
std::string ClickName(std::string_view click);

}  // namespace tunelo::keyboard
