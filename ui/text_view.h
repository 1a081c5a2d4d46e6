#pragma once
// A text view: a text in a rectangle of cells, wrapped into lines at the places the program
// allows (its tokens' starts), scrolled to keep a place in view, with a cursor and two marks:
// a range shown in reverse video and an error's spot. It knows nothing of what the text
// means: the program tells it where lines may break and what to mark.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/canvas.h"

namespace tunelo::ui {

// Characters [begin, end) of the text.
struct TextRange {
  std::size_t begin = 0, end = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

struct TextViewLook {
  Colour fore = Colour::Black, back = Colour::White;
  Colour cursor_fore = Colour::BrightWhite, cursor_back = Colour::Blue;
  Colour error_fore = Colour::BrightWhite, error_back = Colour::Red;
};

class TextView {
 public:
  TextView(int rows, int columns);

  void Resize(int rows, int columns);
  int Rows() const { return rows_; }
  int Columns() const { return columns_; }

  // A new text, and the places where a line may begin (sorted; others are ignored): a line
  // breaks at the last such place that fits, or, where none does, at the view's edge. The
  // cursor stays where it was, within the text.
  void SetText(std::string text, std::vector<std::size_t> breaks);
  const std::string& Text() const { return text_; }

  // The cursor: an index from 0 to the text's length (after its last character).
  std::size_t Cursor() const { return cursor_; }
  // The moves; each keeps the cursor in view.
  void PlaceCursor(std::size_t index);
  void Left();
  void Right();
  void Up();
  void Down();
  void LineHome();
  void LineEnd();
  void TextHome() { PlaceCursor(0); }
  void TextEnd() { PlaceCursor(text_.size()); }
  void PageUp();
  void PageDown();
  // A click on a cell of the view (0, 0 at its top-left): the cursor goes to the character
  // there, or to the end of that row's line, or of the text below its last line.
  void Click(int row, int column);

  // The range in reverse video, and the error's spot (an index; the text's length marks the
  // place after its end). Nothing: no mark.
  void SetMark(std::optional<TextRange> mark) { mark_ = mark; }
  void SetErrorSpot(std::optional<std::size_t> spot) { error_ = spot; }
  const std::optional<TextRange>& Mark() const { return mark_; }
  const std::optional<std::size_t>& ErrorSpot() const { return error_; }

  // Scrolls, when needed, so that the line holding INDEX shows.
  void ShowIndex(std::size_t index);
  int TopLine() const { return top_line_; }
  // The wrapped lines: the index where each begins.
  const std::vector<std::size_t>& LineStarts() const { return line_starts_; }
  // The line holding INDEX (the last line for the text's end).
  int LineOf(std::size_t index) const;

  // Draws the rows that show into the rectangle (its top-left is the view's), the cursor
  // shown when asked.
  void Draw(Canvas& canvas, const Rect& rect, const TextViewLook& look, bool show_cursor) const;

 private:
  void Wrap();
  // The last index the cursor may take on LINE: the line's end, which for a line that has
  // one after it is its last character.
  std::size_t LineLast(int line) const;
  void MoveToLine(int line);

  int rows_, columns_;
  std::string text_;
  std::vector<std::size_t> breaks_;
  std::vector<std::size_t> line_starts_{0};
  std::size_t cursor_ = 0;
  int goal_column_ = -1;  // the column up and down keep to, -1: the cursor's own
  int top_line_ = 0;
  std::optional<TextRange> mark_;
  std::optional<std::size_t> error_;
};

}  // namespace tunelo::ui
