// The text view; see text_view.h.

#include "ui/text_view.h"

#include <algorithm>

namespace tunelo::ui {

// At least one row and one column are kept whatever the caller passes: with a width of 0, Wrap()
// would never move its line start forward and would not end.
TextView::TextView(int rows, int columns)
    : rows_(std::max(rows, 1)), columns_(std::max(columns, 1)) {}

// Wrap() has to come before ShowIndex(), which finds the cursor's line in the line starts.
void TextView::Resize(int rows, int columns) {
  rows_ = std::max(rows, 1);
  columns_ = std::max(columns, 1);
  Wrap();
  ShowIndex(cursor_);
}

void TextView::SetText(std::string text, std::vector<std::size_t> breaks) {
  text_ = std::move(text);
  breaks_ = std::move(breaks);
  cursor_ = std::min(cursor_, text_.size());
  // A spot equal to the length stays, as it marks the place after the last character.
  if (error_ && *error_ > text_.size()) error_.reset();
  Wrap();
  top_line_ = std::min(top_line_, static_cast<int>(line_starts_.size()) - 1);
}

// Rebuilds the line starts greedily. With width 10, a text of 20 characters and breaks 4, 9 and
// 15, lines start at 0, 9 and 15; with no breaks, at 0, 10 and 20, the last one empty. The first
// entry is always 0, so the list is never empty.
void TextView::Wrap() {
  line_starts_.assign(1, 0);
  const auto width = static_cast<std::size_t>(columns_);
  std::size_t start = 0;
  auto next_break = breaks_.begin();
  while (text_.size() - start > width) {
    // The last place to break within reach, past the line's start.
    next_break = std::upper_bound(next_break, breaks_.end(), start);
    const auto beyond = std::upper_bound(next_break, breaks_.end(), start + width);
    start = beyond == next_break ? start + width : *(beyond - 1);
    line_starts_.push_back(start);
  }
  // A last line that fills the width leaves the cursor after it a line of its own.
  if (!text_.empty() && text_.size() - start == width) line_starts_.push_back(text_.size());
}

int TextView::LineOf(std::size_t index) const {
  const auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), index);
  return static_cast<int>(after - line_starts_.begin()) - 1;
}

std::size_t TextView::LineLast(int line) const {
  const auto next = static_cast<std::size_t>(line) + 1;
  return next < line_starts_.size() ? line_starts_[next] - 1 : text_.size();
}

void TextView::ShowIndex(std::size_t index) {
  const int line = LineOf(std::min(index, text_.size()));
  if (line < top_line_) top_line_ = line;
  if (line >= top_line_ + rows_) top_line_ = line - rows_ + 1;
}

// Forgetting the goal column makes the next vertical move start from the new place.
void TextView::PlaceCursor(std::size_t index) {
  cursor_ = std::min(index, text_.size());
  goal_column_ = -1;
  ShowIndex(cursor_);
}

void TextView::Left() {
  // The index is unsigned, so stepping back from 0 would wrap round and land at the text's end.
  if (cursor_ > 0) PlaceCursor(cursor_ - 1);
}

void TextView::Right() {
  PlaceCursor(cursor_ + 1);
}

// Sets the cursor directly, since PlaceCursor() would drop the goal column. A cursor at column 8
// that crosses a shorter line thus returns to column 8 on the next long one.
void TextView::MoveToLine(int line) {
  const int current = LineOf(cursor_);
  if (goal_column_ < 0) {
    goal_column_ = static_cast<int>(cursor_ - line_starts_[static_cast<std::size_t>(current)]);
  }
  line = std::clamp(line, 0, static_cast<int>(line_starts_.size()) - 1);
  const std::size_t start = line_starts_[static_cast<std::size_t>(line)];
  cursor_ = std::min(start + static_cast<std::size_t>(goal_column_), LineLast(line));
  ShowIndex(cursor_);
}

void TextView::Up() {
  MoveToLine(LineOf(cursor_) - 1);
}

void TextView::Down() {
  MoveToLine(LineOf(cursor_) + 1);
}

// Scrolling the view along with the cursor keeps the cursor on its screen row, except near the
// ends of the text.
void TextView::PageUp() {
  const int line = LineOf(cursor_);
  top_line_ = std::max(top_line_ - rows_, 0);
  MoveToLine(line - rows_);
}

void TextView::PageDown() {
  const int line = LineOf(cursor_);
  const int last = static_cast<int>(line_starts_.size()) - 1;
  // The last page stays full: with 12 lines and 5 rows, a top of 4 goes to 7, not 9.
  top_line_ = std::clamp(top_line_ + rows_, 0, std::max(last - rows_ + 1, 0));
  MoveToLine(line + rows_);
}

void TextView::LineHome() {
  PlaceCursor(line_starts_[static_cast<std::size_t>(LineOf(cursor_))]);
}

void TextView::LineEnd() {
  PlaceCursor(LineLast(LineOf(cursor_)));
}

void TextView::Click(int row, int column) {
  const int last = static_cast<int>(line_starts_.size()) - 1;
  const int line = top_line_ + std::max(row, 0);
  if (line > last) {
    PlaceCursor(text_.size());
    return;
  }
  const std::size_t start = line_starts_[static_cast<std::size_t>(line)];
  PlaceCursor(std::min(start + static_cast<std::size_t>(std::max(column, 0)), LineLast(line)));
}

void TextView::Draw(Canvas& canvas, const Rect& rect, const TextViewLook& look,
                    bool show_cursor) const {
  canvas.Fill(rect, ' ', look.fore, look.back);
  const int lines = static_cast<int>(line_starts_.size());
  for (int row = 0; row < rect.height && top_line_ + row < lines; ++row) {
    const auto line = static_cast<std::size_t>(top_line_ + row);
    const std::size_t begin = line_starts_[line];
    const std::size_t end = line + 1 < line_starts_.size() ? line_starts_[line + 1] : text_.size();
    for (std::size_t i = begin; i <= end && i - begin < static_cast<std::size_t>(rect.width); ++i) {
      const bool past_line = i == end;
      // The place after a line's last character shows only the cursor or the error there.
      const bool cursor = show_cursor && i == cursor_;
      const bool error = error_ && *error_ == i;
      // After a wrapped line, this index is the next line's first character and is drawn there.
      if (past_line && !((cursor || error) && (end == text_.size()))) continue;
      const auto c = static_cast<std::uint8_t>(past_line ? ' ' : text_[i]);
      const std::uint8_t glyph = c < ' ' ? std::uint8_t{' '} : c;
      Colour fore = look.fore, back = look.back;
      // Later choices win: the cursor covers the error, which covers the mark.
      if (mark_ && i >= mark_->begin && i < mark_->end) std::swap(fore, back);
      if (error) fore = look.error_fore, back = look.error_back;
      if (cursor) fore = look.cursor_fore, back = look.cursor_back;
      canvas.Put(rect.top + row, rect.left + static_cast<int>(i - begin), glyph, fore, back);
    }
  }
}

}  // namespace tunelo::ui
