// The text view on its own: wrapping at the places given, the cursor's moves, scrolling,
// clicks, and the marks as drawn.

#include "ui/text_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/golden.h"

namespace tunelo::ui {
namespace {

// Every index where a command of the test's little language begins: a capital letter.
std::vector<std::size_t> Capitals(std::string_view text) {
  std::vector<std::size_t> breaks;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] >= 'A' && text[i] <= 'Z') breaks.push_back(i);
  }
  return breaks;
}

TextView View(int rows, int columns, std::string text) {
  TextView view(rows, columns);
  std::vector<std::size_t> breaks = Capitals(text);
  view.SetText(std::move(text), std::move(breaks));
  return view;
}

std::string Glyphs(const TextView& view, bool cursor = false, TextViewLook look = {}) {
  CellGrid grid(view.Rows(), view.Columns(), Cell{'.', 7, 0});
  Canvas canvas(grid);
  view.Draw(canvas, {0, 0, view.Rows(), view.Columns()}, look, cursor);
  return test::GridGlyphs(grid);
}

std::string Colours(const TextView& view, bool cursor = false) {
  CellGrid grid(view.Rows(), view.Columns(), Cell{'.', 7, 0});
  Canvas canvas(grid);
  view.Draw(canvas, {0, 0, view.Rows(), view.Columns()}, {}, cursor);
  return test::GridColours(grid);
}

TEST(TextView, WrapsAtTheLastBreakThatFits) {
  struct Row {
    std::string text;
    int columns;
    std::vector<std::size_t> starts;
  };
  const std::vector<Row> rows = {
      {"", 5, {0}},
      {"Abc", 5, {0}},
      {"AbcDefGhi", 5, {0, 3, 6}},
      // No break within reach: cut at the edge.
      {"Abcdefgh", 5, {0, 5}},
      {"AbcdefgHi", 4, {0, 4, 7}},
      // A last line that fills the row: the place after it is a line of its own.
      {"AbcDe", 5, {0, 5}},
      {"AbCdE", 2, {0, 2, 4}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text + " in " + std::to_string(row.columns));
    EXPECT_EQ(View(3, row.columns, row.text).LineStarts(), row.starts);
  }
}

TEST(TextView, CursorMovesAndKeepsItsColumn) {
  // Lines: "AbcDe" [0,5) "FghIj" [5,10) "Kl" [10,12).
  TextView view = View(3, 6, "AbcDeFghIjKl");
  ASSERT_EQ(view.LineStarts(), (std::vector<std::size_t>{0, 5, 10}));
  struct Step {
    void (TextView::*move)();
    std::size_t cursor;
  };
  const std::vector<Step> steps = {
      {&TextView::TextEnd, 12},  {&TextView::Up, 7},        {&TextView::Up, 2},
      {&TextView::Up, 2},        {&TextView::LineEnd, 4},   {&TextView::Down, 9},
      {&TextView::Down, 12},     {&TextView::LineHome, 10}, {&TextView::Left, 9},
      {&TextView::Right, 10},    {&TextView::TextHome, 0},  {&TextView::Left, 0},
      {&TextView::PageDown, 10}, {&TextView::PageUp, 0},
  };
  int i = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(i++);
    (view.*step.move)();
    EXPECT_EQ(view.Cursor(), step.cursor);
  }
}

TEST(TextView, ScrollsToKeepTheCursorAndWhatItFollows) {
  TextView view = View(2, 3, "AbCdEfGhIj");  // five lines of two
  EXPECT_EQ(view.TopLine(), 0);
  view.TextEnd();
  EXPECT_EQ(view.TopLine(), 3);
  EXPECT_EQ(Glyphs(view), "Gh \nIj \n");
  view.ShowIndex(2);
  EXPECT_EQ(view.TopLine(), 1);
  view.ShowIndex(3);
  EXPECT_EQ(view.TopLine(), 1);
  // A page up moves the cursor a page of lines, and the view with it.
  view.PageUp();
  EXPECT_EQ(view.LineOf(view.Cursor()), 2);
  EXPECT_EQ(view.TopLine(), 1);
  view.PageUp();
  EXPECT_EQ(view.LineOf(view.Cursor()), 0);
  EXPECT_EQ(view.TopLine(), 0);
}

TEST(TextView, AClickPlacesTheCursor) {
  TextView view = View(3, 6, "AbcDeFghIjKl");
  struct Row {
    int row, column;
    std::size_t cursor;
  };
  for (const Row row :
       std::vector<Row>{{0, 0, 0}, {0, 2, 2}, {0, 5, 4}, {1, 1, 6}, {2, 4, 12}, {2, 1, 11}}) {
    SCOPED_TRACE(std::to_string(row.row) + "," + std::to_string(row.column));
    view.Click(row.row, row.column);
    EXPECT_EQ(view.Cursor(), row.cursor);
  }
}

TEST(TextView, MarksAndTheCursorAsDrawn) {
  TextView view = View(2, 6, "AbcDef");
  EXPECT_EQ(Glyphs(view), "AbcDef\n      \n");
  // Black on white; the mark reversed, the error white on red, the cursor white on blue.
  EXPECT_EQ(Colours(view), "07 07 07 07 07 07\n07 07 07 07 07 07\n");
  view.SetMark(TextRange{3, 6});
  EXPECT_EQ(Colours(view), "07 07 07 70 70 70\n07 07 07 07 07 07\n");
  view.SetErrorSpot(1);
  EXPECT_EQ(Colours(view).substr(0, 17), "07 f4 07 70 70 70");
  // The error after the text's end shows on the line after it.
  view.SetMark(std::nullopt);
  view.SetErrorSpot(6);
  EXPECT_EQ(Colours(view), "07 07 07 07 07 07\nf4 07 07 07 07 07\n");
  view.SetErrorSpot(std::nullopt);
  view.PlaceCursor(2);
  EXPECT_EQ(Colours(view, true).substr(0, 17), "07 07 f1 07 07 07");
}

TEST(TextView, TabsAndLineEndsShowAsBlanks) {
  EXPECT_EQ(Glyphs(View(1, 6, "A\tB\nC")), "A B C \n");
}

}  // namespace
}  // namespace tunelo::ui
