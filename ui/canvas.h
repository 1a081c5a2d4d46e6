#pragma once
// Drawing into cells: a CellGrid of any size (for parts drawn on their own, as in tests),
// and a Canvas that draws into the screen or a grid, clipped to a rectangle.

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "ui/caption.h"
#include "ui/layout.h"
#include "ui/terminal.h"

namespace tunelo::ui {

class CellGrid {
 public:
  CellGrid(int rows, int columns, Cell fill = {});
  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  // row and column must lie in the grid.
  Cell& At(int row, int column) { return cells_[Index(row, column)]; }
  const Cell& At(int row, int column) const { return cells_[Index(row, column)]; }
  std::span<Cell> Cells() { return cells_; }

 private:
  std::size_t Index(int row, int column) const {
    return static_cast<std::size_t>(row * columns_ + column);
  }
  int rows_, columns_;
  std::vector<Cell> cells_;
};

class Canvas {
 public:
  Canvas(CellScreen& screen, const Rect& clip);
  Canvas(CellGrid& grid, const Rect& clip);
  explicit Canvas(CellGrid& grid);

  // The same cells, clipped further.
  Canvas Clipped(const Rect& clip) const;

  void Put(int row, int column, std::uint8_t glyph, Colour fore, Colour back);
  void Put(int row, int column, const Cell& cell);
  // A line glyph that joins the lines already there.
  void Join(int row, int column, std::uint8_t glyph, Colour fore, Colour back);
  void Fill(const Rect& rect, std::uint8_t glyph, Colour fore, Colour back);
  void Text(int row, int column, std::string_view text, Colour fore, Colour back);
  // A caption with its access key in the accent colour.
  void Caption(int row, int column, const ui::Caption& caption, Colour fore, Colour back,
               Colour accent);
  // A single-line box; join: its lines join the lines already there.
  void Box(const Rect& rect, Colour fore, Colour back, bool join);
  // Darkens the cells right of and below a rectangle, keeping their glyphs.
  void Shadow(const Rect& rect);

 private:
  Canvas(std::span<Cell> cells, int columns, const Rect& clip);
  Cell& CellAt(int row, int column);

  std::span<Cell> cells_;
  int columns_;
  Rect clip_;
};

}  // namespace tunelo::ui
