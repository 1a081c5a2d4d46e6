// Drawing: everything is composed into the cell screen, bottom to top: the desktop, the
// windows, the icons of minimized windows, an open menu, the message box.

#include <algorithm>

#include "ui/cp437.h"
#include "ui/window_system_impl.h"

namespace tunelo::ui {
namespace {

// Builds a complete picture of the screen from the window state and hands it to the terminal.
// Redraw calls Compose, which paints back to front into the shared cell screen, so later drawing
// covers earlier drawing. The geometry methods work out where frames, icons, menus and the message
// box lie, and the drawing methods ask them afresh instead of storing positions. Cells are written
// through a Canvas, whose clip rectangle keeps each part inside its own area.
constexpr std::uint8_t kButtonText = 0;
constexpr std::uint8_t kAccentText = 4;
constexpr std::uint8_t kGreyText = 8;
constexpr std::uint8_t kMenuFore = 0, kMenuBack = 7;
constexpr std::uint8_t kSelectedFore = 15, kSelectedBack = 0;
constexpr std::uint8_t kTitleFore = 15, kTitleBack = 1;
// The pitch is one more than the width, which leaves a blank column between icons: the first
// covers columns 0 to 14, the second starts at 16.
constexpr int kIconWidth = 15, kIconPitch = 16;

// Line glyphs by the directions they reach: up 1, down 2, left 4, right 8.
int LineBits(std::uint8_t g) {
  switch (g) {
    case 179:
      return 1 | 2;
    case 196:
      return 4 | 8;
    case 218:
      return 2 | 8;
    case 191:
      return 2 | 4;
    case 192:
      return 1 | 8;
    case 217:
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
    // Zero means the glyph is no line, which makes Join replace it instead of merging with it.
    default:
      return 0;
  }
}

// The index is the sum of the LineBits directions and must be 0 to 15. Down and right give 2 + 8 =
// 10, which is glyph 218. A single direction has no glyph of its own here and gets the full line.
std::uint8_t LineGlyph(int bits) {
  static constexpr std::uint8_t kGlyphs[16] = {' ', 179, 179, 179, 196, 217, 191, 180,
                                               196, 192, 218, 195, 196, 193, 194, 197};
  return kGlyphs[bits];
}

std::uint8_t U8(int value) {
  return static_cast<std::uint8_t>(value);
}

// Drawing clipped to a rectangle of the screen.
class Canvas {
 public:
  Canvas(CellScreen& screen, Rect clip)
      : screen_(screen), clip_(clip.Intersect({0, 0, kScreenRows, kScreenColumns})) {}

  void Put(int row, int column, std::uint8_t glyph, int fore, int back) {
    // The constructor cuts the clip to the screen, so this one test also keeps At from being asked
    // for a cell off the screen. Callers may pass negative or too large positions.
    if (clip_.Contains(row, column)) screen_.At(row, column) = {glyph, U8(fore), U8(back)};
  }
  // A line glyph that joins the lines already there.
  void Join(int row, int column, std::uint8_t glyph, int fore, int back) {
    if (!clip_.Contains(row, column)) return;
    // The directions of both glyphs are united: a vertical 179 (3) over a horizontal 196 (12)
    // gives 15, the cross 197. The colours are not merged; the new ones win.
    int under = LineBits(screen_.At(row, column).glyph);
    screen_.At(row, column) = {under ? LineGlyph(under | LineBits(glyph)) : glyph, U8(fore),
                               U8(back)};
  }
  void Fill(const Rect& rect, std::uint8_t glyph, int fore, int back) {
    // Bottom and Right are the last row and column inside the rectangle, hence the inclusive loops
    // here and in the other drawing code.
    for (int r = rect.top; r <= rect.Bottom(); ++r) {
      for (int c = rect.left; c <= rect.Right(); ++c) Put(r, c, glyph, fore, back);
    }
  }
  void Text(int row, int column, std::string_view text, int fore, int back) {
    // The cast keeps characters above 127 as glyph codes where char is signed.
    for (char ch : text) Put(row, column++, static_cast<std::uint8_t>(ch), fore, back);
  }
  // A caption with its access key in another colour.
  void Caption(int row, int column, const ui::Caption& caption, int fore, int back, int accent) {
    for (int i = 0; i < static_cast<int>(caption.text.size()); ++i) {
      Put(row, column + i, static_cast<std::uint8_t>(caption.text[i]),
          i == caption.access_index ? accent : fore, back);
    }
  }
  void Box(const Rect& rect, int fore, int back, bool join) {
    // Below two rows or columns the corners would fall on each other, so nothing is drawn.
    if (rect.height < 2 || rect.width < 2) return;
    auto put = [&](int r, int c, std::uint8_t g) {
      join ? Join(r, c, g, fore, back) : Put(r, c, g, fore, back);
    };
    // The edges stop short of the corners. With join set, a horizontal (12) already in the corner
    // would merge with the top left glyph (10) into 14, a tee instead of a corner.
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
  // Darkens the cells right of and below a rectangle, keeping their glyphs.
  void Shadow(const Rect& rect) {
    auto darken = [&](int r, int c) {
      if (clip_.Contains(r, c)) {
        Cell& cell = screen_.At(r, c);
        cell.fore = kGreyText;
        cell.back = 0;
      }
    };
    // The shadow is two columns wide but one row high, and is shifted down by one row and right by
    // two columns. This loop also covers the bottom right corner, so the next one can stop at
    // Right.
    for (int r = rect.top + 1; r <= rect.Bottom() + 1; ++r) {
      darken(r, rect.Right() + 1);
      darken(r, rect.Right() + 2);
    }
    for (int c = rect.left + 2; c <= rect.Right(); ++c) darken(rect.Bottom() + 1, c);
  }

 private:
  CellScreen& screen_;
  Rect clip_;
};

int AccentOn(int back) {
  // An accent on a background of the same colour would be invisible, so it switches to 15 there.
  return back == kAccentText ? 15 : kAccentText;
}

}  // namespace

// Geometry.

WindowLayout WindowSystem::Impl::Layout(const Window& window) const {
  const WindowDescription& d = Describe(window);
  WindowLayout layout;
  // A window minimized while maximized still gets the full screen frame, not its normal place. The
  // icon's own place comes from IconRect.
  layout.frame = window.sizing == Sizing::Maximized || (window.sizing == Sizing::Minimized &&
                                                        window.before_minimize == Sizing::Maximized)
                     ? Rect{0, 0, kScreenRows, kScreenColumns}
                     : window.normal;
  const Rect& f = layout.frame;
  int menu_rows = d.menus.empty() ? 0 : 1;
  if (menu_rows) layout.menu_row = f.top + 1;
  // The border takes two rows and two columns and a menu bar one more row: a 10 by 30 frame with
  // menus has a 7 by 28 inside, starting two rows below the frame's top. The limits keep a tiny
  // frame from giving a negative size.
  layout.inside = {f.top + 1 + menu_rows, f.left + 1, std::max(0, f.height - 2 - menu_rows),
                   std::max(0, f.width - 2)};
  if (d.control_menu) layout.control_box_left = f.left + 1;
  // Buttons are three cells wide and are laid from the right corner inwards. With both present,
  // maximize starts at Right - 3 and minimize at Right - 6; without maximize, minimize moves up to
  // the corner.
  int right = f.Right();
  if (d.maximize_button) {
    right -= 3;
    layout.maximize_left = right;
  }
  if (d.minimize_button) {
    right -= 3;
    layout.minimize_left = right;
  }
  return layout;
}

Rect WindowSystem::Impl::IconRect(const Window& window) const {
  // Slots fill the bottom row from the left, then the row above. With five icons to a row, slot 7
  // lies in the second row from the bottom at column 32.
  int per_row = kScreenColumns / kIconPitch;
  return {kScreenRows - 1 - window.icon_slot / per_row, (window.icon_slot % per_row) * kIconPitch,
          1, kIconWidth};
}

Rect WindowSystem::Impl::ControlRect(const Window& window, const WindowLayout& layout,
                                     int control) const {
  // A control's position counts from the inside's corner, so it moves with the window and down by
  // one row when there is a menu bar. The result is not clipped; DrawWindow does that.
  const ControlDescription& c = window.controls[control];
  return {layout.inside.top + c.top, layout.inside.left + c.left, c.height, c.width};
}

std::vector<Rect> WindowSystem::Impl::MenuTitles(const Window& window) const {
  std::vector<Rect> titles;
  WindowLayout layout = Layout(window);
  int column = layout.inside.left + 1;
  for (const MenuDescription& m : Describe(window).menus) {
    // The two extra cells are a blank on either side of the caption, so a caption of four
    // characters gets a title six wide. Titles touch, leaving no dead column between them.
    int width = static_cast<int>(ParseCaption(m.caption).text.size()) + 2;
    titles.push_back({layout.menu_row, column, 1, width});
    column += width;
  }
  return titles;
}

int WindowSystem::Impl::MenuTitleAt(const Window& window, int column) const {
  std::vector<Rect> titles = MenuTitles(window);
  for (std::size_t i = 0; i < titles.size(); ++i) {
    // Only the column is compared, so the caller has to know already that the row is the menu row.
    if (column >= titles[i].left && column <= titles[i].Right()) return static_cast<int>(i);
  }
  return -1;
}

Rect WindowSystem::Impl::MenuRect(const OpenMenu& open_menu) {
  Window* window = FindSerial(open_menu.serial);
  if (!window) return {};
  std::vector<MenuEntry> entries = MenuEntries(open_menu);
  int width = 0;
  for (const MenuEntry& entry : entries) {
    // Captions are measured after parsing, as they are drawn. A shortcut adds its length and a gap
    // of two: a caption of 4 with a shortcut of 6 needs 12.
    int w = static_cast<int>(ParseCaption(entry.caption).text.size());
    if (!entry.shortcut.empty()) w += 2 + static_cast<int>(entry.shortcut.size());
    width = std::max(width, w);
  }
  // One row per entry plus the borders; four more columns for the borders and a blank inside each.
  Rect rect{0, 0, static_cast<int>(entries.size()) + 2, width + 4};
  WindowLayout layout = Layout(*window);
  // A negative menu index is the control menu, which opens above the icon of a minimized window
  // and otherwise just below the top row of the frame.
  if (open_menu.menu >= 0) {
    Rect title = MenuTitles(*window)[open_menu.menu];
    rect.top = title.top + 1;
    rect.left = title.left;
  } else if (window->sizing == Sizing::Minimized) {
    Rect icon = IconRect(*window);
    rect.top = icon.top - rect.height;
    rect.left = icon.left;
  } else {
    rect.top = layout.frame.top + 1;
    rect.left = layout.frame.left;
  }
  // Shifting comes last, whatever the menu hangs from. A menu larger than the screen starts at 0
  // and loses its far end.
  rect.left = std::clamp(rect.left, 0, std::max(0, kScreenColumns - rect.width));
  rect.top = std::clamp(rect.top, 0, std::max(0, kScreenRows - rect.height));
  return rect;
}

Rect WindowSystem::Impl::BoxRect() const {
  int longest = 0, lines = 1, length = 0;
  // Needs box_text to be set. Lines are counted by the same rules as DrawMessageBox splits them,
  // with carriage returns ignored; the two must stay alike or the text will not fit its box.
  for (char c : *box_text) {
    if (c == '\n') {
      ++lines;
      length = 0;
    } else if (c != '\r') {
      longest = std::max(longest, ++length);
    }
  }
  // Two lines, the longer of 5 characters, give a width of 24, since 5 + 8 is below the minimum,
  // and a height of 8.
  int width = std::clamp(longest + 8, 24, kScreenColumns - 2);
  int height = std::min(lines + 6, kScreenRows - 1);
  return {(kScreenRows - height) / 2, (kScreenColumns - width) / 2, height, width};
}

Rect WindowSystem::Impl::BoxOkRect() const {
  Rect box = BoxRect();
  // The width of 8 is the length of both button texts in DrawMessageBox.
  return {box.Bottom() - 2, box.left + (box.width - 8) / 2, 1, 8};
}

// Composition.

void WindowSystem::Impl::Redraw(bool force) {
  // Composing happens even while presenting is off, so the cell screen follows the window state
  // either way.
  Compose();
  if (!presenting && !force) return;
  // An unchanged picture is not sent again unless forced. The copy kept in presented is what the
  // next call compares with.
  if (force || !presented || *presented != screen) {
    terminal.Present(screen);
    presented = screen;
  }
}

void WindowSystem::Impl::Compose() {
  DrawDesktop();
  // The order of open is the stacking order, the last window on top. Icons wait for a second pass
  // so that no window covers them.
  for (const Window& window : open) {
    if (window.visible && window.sizing != Sizing::Minimized) DrawWindow(window);
  }
  for (const Window& window : open) {
    if (window.visible && window.sizing == Sizing::Minimized) DrawIcon(window);
  }
  if (menu) DrawMenu();
  if (box_text) DrawMessageBox();
}

void WindowSystem::Impl::DrawDesktop() {
  Canvas canvas(screen, {0, 0, kScreenRows, kScreenColumns});
  // Filling the whole screen also wipes what the previous picture left behind.
  canvas.Fill({0, 0, kScreenRows, kScreenColumns}, U8(desktop_pattern), desktop_fore, desktop_back);
}

void WindowSystem::Impl::DrawWindow(const Window& window) {
  const WindowDescription& d = Describe(window);
  const WindowLayout layout = Layout(window);
  const Rect& frame = layout.frame;
  const bool is_active = window.serial == active;
  const int fore = window.fore_colour, back = window.back_colour;
  Canvas canvas(screen, frame);

  // Border, and the top row as the title bar.
  canvas.Box(frame, fore, back, false);
  const int title_fore = is_active ? kTitleFore : fore;
  const int title_back = is_active ? kTitleBack : back;
  // Repaints the top row of the box just drawn, because an active window's title has its own
  // colours.
  canvas.Put(frame.top, frame.left, glyph::kTopLeft, title_fore, title_back);
  canvas.Put(frame.top, frame.Right(), glyph::kTopRight, title_fore, title_back);
  for (int c = frame.left + 1; c < frame.Right(); ++c) {
    canvas.Put(frame.top, c, glyph::kHorizontal, title_fore, title_back);
  }
  auto small_button = [&](int left, std::uint8_t g) {
    canvas.Put(frame.top, left, '[', title_fore, title_back);
    canvas.Put(frame.top, left + 1, g, title_fore, title_back);
    canvas.Put(frame.top, left + 2, ']', title_fore, title_back);
  };
  // The caption's room starts as the whole top row between the corners and shrinks with each
  // button present.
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
    // The minimize button, if there is one, lies further left and has already set the tighter
    // limit, which min keeps.
    caption_right = std::min(caption_right, layout.maximize_left - 1);
  }
  if (!window.caption.empty()) {
    std::string text = " " + ParseCaption(window.caption).text + " ";
    int room = caption_right - caption_left + 1;
    if (room > 0) {
      // A caption too long loses its end. A shorter one is centred in the free room, not in the
      // frame: 8 characters in a room of 20 start 6 columns in.
      if (static_cast<int>(text.size()) > room) text.resize(room);
      int left = caption_left + (room - static_cast<int>(text.size())) / 2;
      Canvas(screen, {frame.top, caption_left, 1, room})
          .Text(frame.top, left, text, title_fore, title_back);
    }
  }

  // Menu bar.
  if (layout.menu_row >= 0) {
    // The bar has its own clip, so titles too wide for the window stop at the border.
    Canvas bar(screen, {layout.menu_row, layout.inside.left, 1, layout.inside.width});
    bar.Fill({layout.menu_row, layout.inside.left, 1, layout.inside.width}, ' ', kMenuFore,
             kMenuBack);
    std::vector<Rect> titles = MenuTitles(window);
    for (std::size_t i = 0; i < titles.size(); ++i) {
      // An open control menu has a negative index and so highlights no title.
      bool open_title = menu && menu->serial == window.serial && menu->menu == static_cast<int>(i);
      int f = open_title ? kSelectedFore : kMenuFore, b = open_title ? kSelectedBack : kMenuBack;
      bar.Fill(titles[i], ' ', f, b);
      bar.Caption(titles[i].top, titles[i].left + 1, ParseCaption(d.menus[i].caption), f, b,
                  open_title ? 12 : kAccentText);
    }
  }

  // The inside, with what was printed into it.
  const Rect& inside = layout.inside;
  // Printed cells are indexed from the inside's corner, so the text travels with the window, and a
  // smaller window only hides part of it. The screen limits bound the index into printed.
  for (int r = 0; r < inside.height && r < kScreenRows; ++r) {
    for (int c = 0; c < inside.width && c < kScreenColumns; ++c) {
      const Cell& cell = window.printed[r][c];
      canvas.Put(inside.top + r, inside.left + c, cell.glyph, cell.fore, cell.back);
    }
  }

  // Controls in creation order: later ones above earlier ones.
  for (int i = 0; i < static_cast<int>(window.controls.size()); ++i) {
    const ControlDescription& control = window.controls[i];
    // Hidden controls are skipped, not removed, because the index has to go on matching
    // window.focus and the drag's control.
    if (!control.visible) continue;
    const Rect rect = ControlRect(window, layout, i);
    // Clipping to the inside keeps a control that reaches too far off the border and menu bar.
    Canvas c(screen, rect.Intersect(inside));
    const Caption caption = ParseCaption(control.caption);
    const int length = static_cast<int>(caption.text.size());
    switch (control.kind) {
      case ControlKind::CommandButton: {
        // A border joins the borders of the buttons it overlaps (piano keys share edges).
        bool bordered = rect.height >= 3 && rect.width >= 3;
        if (bordered) {
          // Only the cells within the border are filled, so a neighbour's border is still there
          // for Box to join. Where a top right corner (6) meets a top left one (10), the result is
          // 14, the tee 194.
          c.Fill({rect.top + 1, rect.left + 1, rect.height - 2, rect.width - 2}, ' ', kButtonText,
                 control.back_colour);
          c.Box(rect, kButtonText, control.back_colour, true);
        } else {
          c.Fill(rect, ' ', kButtonText, control.back_colour);
        }
        // The middle row, or the upper of the two middle rows: the second row for a height of 3
        // and of 4.
        int row = rect.top + (rect.height - 1) / 2;
        int left = rect.left + (rect.width - length) / 2;
        int text_fore = control.enabled ? kButtonText : kGreyText;
        c.Caption(row, left, caption, text_fore, control.back_colour,
                  control.enabled ? AccentOn(control.back_colour) : kGreyText);
        bool pressed = drag && drag->kind == Drag::Kind::Control && drag->serial == window.serial &&
                       drag->control == i && drag->over;
        bool focused = is_active && window.focus == i;
        // The marks go inside the border; where the caption leaves no room there, onto it.
        int edge = bordered && left - 1 > rect.left && left + length < rect.Right() ? 1 : 0;
        // In a bordered button 8 wide, a caption of 4 starts at 2 and the marks go to 1 and 6,
        // inside the border. At width 7 a caption of 5 puts them on the border, at 0 and 6. A
        // caption as wide as its button gets none.
        if ((focused || pressed) && left - 1 >= rect.left + edge &&
            left + length <= rect.Right() - edge) {
          c.Put(row, left - 1, pressed ? 16 : '[', kButtonText, control.back_colour);
          c.Put(row, left + length, pressed ? 17 : ']', kButtonText, control.back_colour);
        }
        break;
      }
      case ControlKind::Label: {
        c.Fill(rect, ' ', control.fore_colour, control.back_colour);
        Rect text_area = rect;
        if (control.border) {
          c.Box(rect, control.fore_colour, control.back_colour, false);
          text_area = {rect.top + 1, rect.left + 1, rect.height - 2, rect.width - 2};
        }
        int left = text_area.left;
        // A caption longer than its area starts left of it and the clip cuts it. With 14
        // characters in 10 columns, alignment 1 loses the first four, alignment 2 two at either
        // end.
        if (control.alignment == 1) left = text_area.left + text_area.width - length;
        if (control.alignment == 2) left = text_area.left + (text_area.width - length) / 2;
        Canvas(screen, text_area.Intersect(inside))
            .Text(text_area.top, left, caption.text,
                  control.enabled ? control.fore_colour : kGreyText, control.back_colour);
        break;
      }
      case ControlKind::Frame: {
        // The fill covers controls created before the frame, so those meant to show within it must
        // come after it in the list.
        c.Fill(rect, ' ', control.fore_colour, control.back_colour);
        c.Box(rect, control.fore_colour, control.back_colour, false);
        if (length > 0 && rect.width > 4) {
          // The clip leaves out both corners, so a long caption cannot overwrite the right one.
          Canvas(screen, Rect{rect.top, rect.left + 1, 1, rect.width - 2}.Intersect(inside))
              .Text(rect.top, rect.left + 1, " " + caption.text + " ", control.fore_colour,
                    control.back_colour);
        }
        break;
      }
    }
  }
}

void WindowSystem::Impl::DrawIcon(const Window& window) {
  Rect rect = IconRect(window);
  bool is_active = window.serial == active;
  int fore = is_active ? kTitleFore : kMenuFore, back = is_active ? kTitleBack : kMenuBack;
  Canvas canvas(screen, rect);
  canvas.Fill(rect, ' ', fore, back);
  canvas.Put(rect.top, rect.left + 1, glyph::kTripleBar, fore, back);
  // The clip is the icon itself, 15 wide, so at most 12 characters of the caption show.
  canvas.Text(rect.top, rect.left + 3, ParseCaption(window.caption).text, fore, back);
}

void WindowSystem::Impl::DrawMenu() {
  std::vector<MenuEntry> entries = MenuEntries(*menu);
  Rect rect = MenuRect(*menu);
  // The shadow lies outside the menu, so it needs a canvas over the whole screen; the menu itself
  // is clipped to its rectangle.
  Canvas canvas(screen, {0, 0, kScreenRows, kScreenColumns});
  canvas.Shadow(rect);
  Canvas inside(screen, rect);
  inside.Fill(rect, ' ', kMenuFore, kMenuBack);
  inside.Box(rect, kMenuFore, kMenuBack, false);
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    const MenuEntry& entry = entries[i];
    int row = rect.top + 1 + i;
    bool selected = i == menu->selected;
    // A disabled entry stays grey even when selected; only its background then shows the
    // selection.
    int fore = !entry.enabled ? kGreyText : selected ? kSelectedFore : kMenuFore;
    int back = selected ? kSelectedBack : kMenuBack;
    inside.Fill({row, rect.left + 1, 1, rect.width - 2}, ' ', fore, back);
    inside.Caption(row, rect.left + 2, ParseCaption(entry.caption), fore, back,
                   !entry.enabled ? kGreyText
                   : selected     ? 12
                                  : kAccentText);
    // Ends the shortcut one blank before the border: with Right at 20 and 6 characters it covers
    // columns 13 to 18.
    inside.Text(row, rect.Right() - 1 - static_cast<int>(entry.shortcut.size()), entry.shortcut,
                fore, back);
  }
}

void WindowSystem::Impl::DrawMessageBox() {
  Rect rect = BoxRect();
  Canvas(screen, {0, 0, kScreenRows, kScreenColumns}).Shadow(rect);
  Canvas canvas(screen, rect);
  canvas.Fill(rect, ' ', kMenuFore, kMenuBack);
  canvas.Box(rect, kMenuFore, kMenuBack, false);
  for (int c = rect.left; c <= rect.Right(); ++c) {
    canvas.Put(rect.top, c,
               c == rect.left      ? glyph::kTopLeft
               : c == rect.Right() ? glyph::kTopRight
                                   : glyph::kHorizontal,
               kTitleFore, kTitleBack);
  }
  // Starts with one line, so an empty text still gives one, as BoxRect counts it.
  std::vector<std::string> lines(1);
  for (char ch : *box_text) {
    if (ch == '\n') {
      lines.emplace_back();
    } else if (ch != '\r') {
      lines.back() += ch;
    }
  }
  // Keeps a blank column beside each border. Lines wider than this are centred all the same and
  // lose both ends.
  Canvas text(screen, {rect.top + 1, rect.left + 2, rect.height - 2, rect.width - 4});
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    int left = rect.left + (rect.width - static_cast<int>(lines[i].size())) / 2;
    text.Text(rect.top + 2 + i, left, lines[i], kMenuFore, kMenuBack);
  }
  Rect ok = BoxOkRect();
  // Drawn after the text, so in a box cut to the screen's height the button covers any line that
  // reaches its row.
  canvas.Fill(ok, ' ', kButtonText, 15);
  canvas.Text(ok.top, ok.left, box_ok_down ? " \x10 OK \x11 " : " [ OK ] ", kButtonText, 15);
}

}  // namespace tunelo::ui
