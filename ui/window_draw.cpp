// Drawing the desktop, windows and icons.

#include "ui/window_draw.h"

#include <algorithm>
#include <string>

#include "ui/canvas.h"
#include "ui/controls.h"
#include "ui/cp437.h"
#include "ui/look.h"

namespace tunelo::ui {
namespace {

// The top row: the border in the title colours, the small buttons, the caption centred
// between them.
void DrawTitleBar(Canvas& canvas, const Window& window, const WindowLayout& layout, bool active) {
  const Rect& frame = layout.frame;
  const Colour fore = active ? look::kTitleFore : window.fore_colour;
  const Colour back = active ? look::kTitleBack : window.back_colour;
  canvas.Put(frame.top, frame.left, glyph::kTopLeft, fore, back);
  canvas.Put(frame.top, frame.Right(), glyph::kTopRight, fore, back);
  // The line runs the whole way between the corners; the small buttons and the caption are then
  // put over it, so they must come later.
  for (int c = frame.left + 1; c < frame.Right(); ++c) {
    canvas.Put(frame.top, c, glyph::kHorizontal, fore, back);
  }
  auto small_button = [&](int left, std::uint8_t g) {
    canvas.Put(frame.top, left, '[', fore, back);
    canvas.Put(frame.top, left + 1, g, fore, back);
    canvas.Put(frame.top, left + 2, ']', fore, back);
  };
  // Both ends are inclusive columns and shrink as buttons are placed. A control box at column 11
  // fills 11 to 13, so the caption may start at 14.
  int caption_left = frame.left + 1, caption_right = frame.Right() - 1;
  if (layout.control_box_left >= 0) {
    small_button(layout.control_box_left, glyph::kTripleBar);
    caption_left = layout.control_box_left + 3;
  }
  if (layout.minimize_left >= 0) {
    small_button(layout.minimize_left, glyph::kArrowDown);
    caption_right = layout.minimize_left - 1;
  }
  if (layout.maximize_left >= 0) {
    small_button(layout.maximize_left,
                 window.sizing == Sizing::Maximized ? glyph::kArrowUpDown : glyph::kArrowUp);
    // The minimum keeps the caption left of both buttons, whichever of them stands further left.
    caption_right = std::min(caption_right, layout.maximize_left - 1);
  }
  if (window.caption.empty()) return;
  std::string text = " " + ParseCaption(window.caption).text + " ";
  const int room = caption_right - caption_left + 1;
  // Must come before the cut below: a negative room cast to std::size_t would ask resize for an
  // enormous string.
  if (room <= 0) return;
  if (static_cast<int>(text.size()) > room) text.resize(static_cast<std::size_t>(room));
  // With columns 14 to 25 free, room is 12; a text of 6, its two blanks included, starts at 14 + 3
  // = 17. An odd cell left over goes to the right.
  const int left = caption_left + (room - static_cast<int>(text.size())) / 2;
  canvas.Clipped({frame.top, caption_left, 1, room}).Text(frame.top, left, text, fore, back);
}

void DrawMenuBar(Canvas& canvas, const WindowDescription& d, const WindowLayout& layout,
                 int open_menu) {
  const Rect row{layout.menu_row, layout.inside.left, 1, layout.inside.width};
  // Titles that need more than the window's width are cut at its inside instead of running over
  // the border.
  Canvas bar = canvas.Clipped(row);
  bar.Fill(row, ' ', look::kMenuFore, look::kMenuBack);
  const std::vector<Rect> titles = MenuTitleRects(layout, d.menus);
  for (std::size_t i = 0; i < titles.size(); ++i) {
    // An open_menu of -1 equals no index, so every title is then drawn closed.
    const bool open = open_menu == static_cast<int>(i);
    const Colour fore = open ? look::kSelectedFore : look::kMenuFore;
    const Colour back = open ? look::kSelectedBack : look::kMenuBack;
    bar.Fill(titles[i], ' ', fore, back);
    bar.Caption(titles[i].top, titles[i].left + 1, ParseCaption(d.menus[i].caption), fore, back,
                open ? look::kSelectedAccent : look::kAccent);
  }
}

}  // namespace

void DrawDesktop(CellScreen& screen, const Desktop& desktop) {
  Canvas canvas(screen, kScreenRect);
  canvas.Fill(kScreenRect, desktop.pattern, desktop.fore, desktop.back);
  // Without a status line the pattern filled above stays on the bottom row too.
  if (!desktop.status_line) return;
  const Rect row = StatusLineRect();
  // The fill pads a short text to the full width, and the clipping below cuts a long one.
  canvas.Fill(row, ' ', look::kStatusFore, look::kStatusBack);
  canvas.Clipped(row).Text(row.top, row.left, *desktop.status_line, look::kStatusFore,
                           look::kStatusBack);
}

void DrawWindow(CellScreen& screen, const Window& window, const WindowDescription& d,
                const WindowLayout& layout, WindowState state) {
  const Rect& frame = layout.frame;
  Canvas canvas(screen, frame);
  // Painted from back to front: the box first, then the title bar over its top row, the menu bar,
  // the printed cells and last the controls. Changing the order would let a lower part cover a
  // higher one.
  canvas.Box(frame, window.fore_colour, window.back_colour, false);
  DrawTitleBar(canvas, window, layout, state.active);
  if (layout.menu_row >= 0) DrawMenuBar(canvas, d, layout, state.open_menu);

  // The inside, with what was printed into it.
  const Rect& inside = layout.inside;
  // Rows and columns count from the inside's corner, so printed output moves with the window. The
  // limits at the screen's size bound the subscripts into printed, however large the inside is.
  for (int r = 0; r < inside.height && r < kScreenRows; ++r) {
    for (int c = 0; c < inside.width && c < kScreenColumns; ++c) {
      canvas.Put(inside.top + r, inside.left + c,
                 window.printed[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
    }
  }

  // Controls in creation order: later ones above earlier ones.
  for (int i = 0; i < static_cast<int>(window.controls.size()); ++i) {
    const ControlDescription& control = window.controls[static_cast<std::size_t>(i)];
    if (!control.visible) continue;
    const Rect rect = ControlRect(inside, control);
    // A control that reaches past the inside is cut there, so it cannot paint over the border or
    // the menu bar.
    Canvas clipped = canvas.Clipped(rect.Intersect(inside));
    const auto index = static_cast<std::size_t>(i);
    // Views are kept by control index. One found here is drawn over the whole inside, not over its
    // control's rectangle, and skips the drawing by kind below.
    if (const auto view = window.views.find(i); view != window.views.end()) {
      Canvas whole = canvas.Clipped(inside);
      view->second.Draw(whole, inside, {.fore = control.fore_colour, .back = control.back_colour},
                        state.active && window.focus == i);
      continue;
    }
    // A control looks focused only while its window is active. It is told separately whether the
    // pointer holds it down and whether it is marked as held; held may be shorter than controls,
    // and an index past its end counts as not held.
    BehaviourOf(control.kind)
        .draw(clipped, control, rect,
              {state.active && window.focus == i, state.pressed_control == i,
               index < window.held.size() && window.held[index]});
  }
}

void DrawIcon(CellScreen& screen, const Window& window, const Rect& rect, bool active) {
  const Colour fore = active ? look::kTitleFore : look::kMenuFore;
  const Colour back = active ? look::kTitleBack : look::kMenuBack;
  Canvas canvas(screen, rect);
  canvas.Fill(rect, ' ', fore, back);
  // The mark takes the second cell and the caption starts at the fourth, which leaves a blank on
  // each side of the mark.
  canvas.Put(rect.top, rect.left + 1, glyph::kTripleBar, fore, back);
  canvas.Text(rect.top, rect.left + 3, ParseCaption(window.caption).text, fore, back);
}

}  // namespace tunelo::ui
