// Drawing into cells.

#include "ui/canvas.h"

#include "ui/cp437.h"

namespace tunelo::ui {
namespace {

// Line glyphs by the directions they reach: up 1, down 2, left 4, right 8.
int LineBits(std::uint8_t g) {
  // The bits let Join merge two lines with a plain OR; 0 marks a glyph that is no line.
  switch (g) {
    case glyph::kVertical:
      return 1 | 2;
    case glyph::kHorizontal:
      return 4 | 8;
    case glyph::kTopLeft:
      return 2 | 8;
    case glyph::kTopRight:
      return 2 | 4;
    case glyph::kBottomLeft:
      return 1 | 8;
    case glyph::kBottomRight:
      return 1 | 4;
    case 195:
      return 1 | 2 | 8;
    case 180:
      return 1 | 2 | 4;
    case 194:
      return 2 | 4 | 8;
    case 193:
      return 1 | 4 | 8;
    case 197:
      return 15;
    default:
      return 0;
  }
}

// The inverse of LineBits, indexed by the OR of its bits, so bits must be 0 to 15. A vertical (3)
// over a horizontal (12) gives 15, the cross 197. A lone direction shows as the full line.
std::uint8_t LineGlyph(int bits) {
  static constexpr std::array<std::uint8_t, 16> kGlyphs = {' ', 179, 179, 179, 196, 217, 191, 180,
                                                           196, 192, 218, 195, 196, 193, 194, 197};
  return kGlyphs[static_cast<std::size_t>(bits)];
}

}  // namespace

CellGrid::CellGrid(int rows, int columns, Cell fill)
    : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns), fill) {}

// The other constructors end here. The row count comes from the span, so 2000 cells in 80 columns
// make 25 rows, and the clip is cut to that area. Every position inside clip_ is therefore a valid
// cell, which the drawing methods rely on. columns must not be 0.
Canvas::Canvas(std::span<Cell> cells, int columns, const Rect& clip)
    : cells_(cells),
      columns_(columns),
      clip_(clip.Intersect({0, 0, static_cast<int>(cells.size()) / columns, columns})) {}

Canvas::Canvas(CellScreen& screen, const Rect& clip)
    : Canvas(screen.Cells(), kScreenColumns, clip) {}

Canvas::Canvas(CellGrid& grid, const Rect& clip) : Canvas(grid.Cells(), grid.Columns(), clip) {}

Canvas::Canvas(CellGrid& grid) : Canvas(grid, {0, 0, grid.Rows(), grid.Columns()}) {}

// The result draws into the same cells with the same coordinates; its clip can shrink but never
// grow.
Canvas Canvas::Clipped(const Rect& clip) const {
  return Canvas(cells_, columns_, clip_.Intersect(clip));
}

// Does no check of its own: callers test clip_ first. Row 2, column 5 of an 80-column area is cell
// 165.
Cell& Canvas::CellAt(int row, int column) {
  return cells_[static_cast<std::size_t>(row * columns_ + column)];
}

void Canvas::Put(int row, int column, std::uint8_t glyph, Colour fore, Colour back) {
  Put(row, column, Cell{glyph, Number(fore), Number(back)});
}

void Canvas::Put(int row, int column, const Cell& cell) {
  if (clip_.Contains(row, column)) CellAt(row, column) = cell;
}

void Canvas::Join(int row, int column, std::uint8_t glyph, Colour fore, Colour back) {
  if (!clip_.Contains(row, column)) return;
  Cell& cell = CellAt(row, column);
  const int under = LineBits(cell.glyph);
  // Over a cell without a line the glyph is drawn as it is. Over a line, a glyph that is no line
  // adds no bits, so the old line stays; the colours change in both cases.
  cell = {under ? LineGlyph(under | LineBits(glyph)) : glyph, Number(fore), Number(back)};
}

void Canvas::Fill(const Rect& rect, std::uint8_t glyph, Colour fore, Colour back) {
  for (int r = rect.top; r <= rect.Bottom(); ++r) {
    for (int c = rect.left; c <= rect.Right(); ++c) Put(r, c, glyph, fore, back);
  }
}

void Canvas::Text(int row, int column, std::string_view text, Colour fore, Colour back) {
  // There is no wrapping: the column runs on and Put drops what falls outside the clip. The cast
  // keeps codes above 127 from turning negative.
  for (char ch : text) Put(row, column++, static_cast<std::uint8_t>(ch), fore, back);
}

void Canvas::Caption(int row, int column, const ui::Caption& caption, Colour fore, Colour back,
                     Colour accent) {
  for (int i = 0; i < static_cast<int>(caption.text.size()); ++i) {
    // An access_index of -1 matches no position, so such a caption is drawn in fore throughout.
    Put(row, column + i, static_cast<std::uint8_t>(caption.text[static_cast<std::size_t>(i)]),
        i == caption.access_index ? accent : fore, back);
  }
}

void Canvas::Box(const Rect& rect, Colour fore, Colour back, bool join) {
  if (rect.height < 2 || rect.width < 2) return;
  auto put = [&](int r, int c, std::uint8_t g) {
    join ? Join(r, c, g, fore, back) : Put(r, c, g, fore, back);
  };
  // The edges stop short of the corners. With join, an edge drawn into a corner would merge with
  // the corner glyph and leave a tee or a cross. Where two boxes share a side, top right (6) and
  // top left (10) meet as 14, the tee 194.
  for (int c = rect.left + 1; c < rect.Right(); ++c) {
    put(rect.top, c, glyph::kHorizontal);
    put(rect.Bottom(), c, glyph::kHorizontal);
  }
  for (int r = rect.top + 1; r < rect.Bottom(); ++r) {
    put(r, rect.left, glyph::kVertical);
    put(r, rect.Right(), glyph::kVertical);
  }
  put(rect.top, rect.left, glyph::kTopLeft);
  put(rect.top, rect.Right(), glyph::kTopRight);
  put(rect.Bottom(), rect.left, glyph::kBottomLeft);
  put(rect.Bottom(), rect.Right(), glyph::kBottomRight);
}

void Canvas::Shadow(const Rect& rect) {
  auto darken = [&](int r, int c) {
    if (!clip_.Contains(r, c)) return;
    Cell& cell = CellAt(r, c);
    cell.fore = Number(Colour::Grey);
    cell.back = Number(Colour::Black);
  };
  // The shadow lies one row down and two columns right. With Right() 13 and Bottom() 4, columns 14
  // and 15 are darkened down to row 5, corner included, so the row below stops at column 13.
  for (int r = rect.top + 1; r <= rect.Bottom() + 1; ++r) {
    darken(r, rect.Right() + 1);
    darken(r, rect.Right() + 2);
  }
  for (int c = rect.left + 2; c <= rect.Right(); ++c) darken(rect.Bottom() + 1, c);
}

}  // namespace tunelo::ui
