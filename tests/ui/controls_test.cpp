// Each control kind drawn on its own into a small grid.

#include "ui/controls.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/golden.h"

namespace tunelo::ui {
namespace {

// A control drawn filling a grid of its size, on a grid of dots.
struct Drawn {
  // The grid has the control's own size and the control is drawn from its top left corner, so its
  // top and left play no part. Cells that draw leaves alone would show up as dots.
  explicit Drawn(const ControlDescription& control, ControlState state = {})
      : grid(control.height, control.width, Cell{'.', 7, 0}) {
    Canvas canvas(grid);
    // Drawing goes through the kind's behaviour alone, with no window or terminal involved.
    BehaviourOf(control.kind).draw(canvas, control, {0, 0, control.height, control.width}, state);
  }
  std::string Glyphs() const { return test::GridGlyphs(grid); }
  std::string Colours() const { return test::GridColours(grid); }
  CellGrid grid;
};

// Height comes before width, as in the expected grids; fields not set here keep their defaults.
ControlDescription Control(ControlKind kind, std::string caption, int height, int width) {
  ControlDescription c;
  c.kind = kind;
  c.caption = std::move(caption);
  c.height = height;
  c.width = width;
  return c;
}

TEST(CommandButton, FocusPressAndAccessKey) {
  const ControlDescription button = Control(ControlKind::CommandButton, "&Go", 3, 8);
  EXPECT_EQ(Drawn(button).Glyphs(),
            "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xBF\n"
            "\xB3  Go  \xB3\n"
            "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xD9\n");
  // A row is eight glyphs and a newline, so the nine characters from 9 on are the middle row.
  EXPECT_EQ(Drawn(button, {.focused = true}).Glyphs().substr(9, 9), "\xB3 [Go] \xB3\n");
  EXPECT_EQ(Drawn(button, {.pressed = true}).Glyphs().substr(9, 9), "\xB3 \x10Go\x11 \xB3\n");
  // Black text on white, the access key in red.
  EXPECT_EQ(Drawn(button).Colours().substr(24, 23), "07 07 07 47 07 07 07 07");
}

TEST(CommandButton, DisabledIsGrey) {
  // With a height of 1 there is no border and the caption has the only row.
  ControlDescription button = Control(ControlKind::CommandButton, "&Go", 1, 4);
  button.enabled = false;
  EXPECT_EQ(Drawn(button).Glyphs(), " Go \n");
  // The access key loses its red too: both letters are 87.
  EXPECT_EQ(Drawn(button).Colours(), "07 87 87 07\n");
}

TEST(Label, Alignments) {
  struct Case {
    Alignment alignment;
    const char* shown;
  };
  // The shown text has 7 glyphs in 10 columns, leaving 3 spare: none go before it on the left, all
  // 3 on the right, and 1 when centred, the odd one going after the text.
  for (const Case& c :
       {Case{Alignment::Left, "Mid&dle   \n"}, Case{Alignment::Right, "   Mid&dle\n"},
        Case{Alignment::Centre, " Mid&dle  \n"}}) {
    ControlDescription label = Control(ControlKind::Label, "Mid&&dle", 1, 10);
    label.alignment = c.alignment;
    EXPECT_EQ(Drawn(label).Glyphs(), c.shown);
  }
}

TEST(Label, BorderAndColours) {
  ControlDescription label = Control(ControlKind::Label, "Hi", 3, 6);
  label.border = true;
  label.back_colour = Colour::Blue;
  label.fore_colour = Colour::Yellow;
  // The border takes a cell on each side, leaving 4 of the 6 columns for the text.
  EXPECT_EQ(Drawn(label).Glyphs(),
            "\xDA\xC4\xC4\xC4\xC4\xBF\n"
            "\xB3Hi  \xB3\n"
            "\xC0\xC4\xC4\xC4\xC4\xD9\n");
  EXPECT_EQ(Drawn(label).Colours(), "e1 e1 e1 e1 e1 e1\ne1 e1 e1 e1 e1 e1\ne1 e1 e1 e1 e1 e1\n");
}

TEST(Frame, CaptionInTheTopBorder) {
  // The caption has a space on either side, so the 12 columns are a corner, 7 cells of caption, 3
  // of line and a corner.
  EXPECT_EQ(Drawn(Control(ControlKind::Frame, "Tempo", 4, 12)).Glyphs(),
            "\xDA Tempo \xC4\xC4\xC4\xBF\n"
            "\xB3          \xB3\n"
            "\xB3          \xB3\n"
            "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9\n");
  // Too narrow for its caption: the box alone.
  EXPECT_EQ(Drawn(Control(ControlKind::Frame, "Tempo", 2, 4)).Glyphs(),
            "\xDA\xC4\xC4\xBF\n\xC0\xC4\xC4\xD9\n");
}

TEST(ControlKinds, FocusAndClicks) {
  EXPECT_TRUE(BehaviourOf(ControlKind::CommandButton).takes_focus);
  EXPECT_FALSE(BehaviourOf(ControlKind::Label).takes_focus);
  EXPECT_TRUE(BehaviourOf(ControlKind::Label).clicks);
  EXPECT_FALSE(BehaviourOf(ControlKind::Frame).clicks);
  ControlDescription button = Control(ControlKind::CommandButton, "&Go", 1, 4);
  EXPECT_TRUE(Focusable(button));
  button.tab_stop = false;
  EXPECT_FALSE(Focusable(button));
  // Still pressable after tab_stop was cleared: that flag only takes the button out of the focus
  // order, while enabled decides about presses.
  EXPECT_TRUE(Pressable(button));
  button.enabled = false;
  EXPECT_FALSE(Pressable(button));
}

}  // namespace
}  // namespace tunelo::ui
