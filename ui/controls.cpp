// The control kinds: command buttons, labels and frames.

#include "ui/controls.h"

#include <array>

#include "ui/look.h"

namespace tunelo::ui {
namespace {

bool InRect(const Rect& rect, int row, int column) {
  return rect.Contains(row, column);
}

// A border joins the borders of the buttons it overlaps (piano keys share edges). The
// focus marks [ ] go beside the caption, inside the border; where the caption leaves no
// room for them there, the caption shows in reverse instead, so a mark never covers the
// border. A pressed button shows arrows (or the reverse caption) instead.
void DrawCommandButton(Canvas& canvas, const ControlDescription& control, const Rect& rect,
                       ControlState state) {
  const Caption caption = ParseCaption(control.caption);
  const int length = static_cast<int>(caption.text.size());
  const Colour back = state.held ? look::HeldBack(control.back_colour) : control.back_colour;
  const bool bordered = rect.height >= 3 && rect.width >= 3;
  if (bordered) {
    canvas.Fill({rect.top + 1, rect.left + 1, rect.height - 2, rect.width - 2}, ' ',
                look::kButtonText, back);
    canvas.Box(rect, look::kButtonText, back, true);
  } else {
    canvas.Fill(rect, ' ', look::kButtonText, back);
  }
  const int row = rect.top + (rect.height - 1) / 2;
  const int left = rect.left + (rect.width - length) / 2;
  const int edge = bordered ? 1 : 0;
  const bool marked = state.focused || state.pressed;
  const bool room = left - 1 >= rect.left + edge && left + length <= rect.Right() - edge;
  const bool reverse = marked && !room && control.enabled;
  const Colour text = !control.enabled ? look::kGreyText : reverse ? back : look::kButtonText;
  const Colour text_back = reverse ? look::kButtonText : back;
  canvas.Caption(row, left, caption, text, text_back,
                 !control.enabled ? look::kGreyText : look::AccentOn(text_back));
  if (marked && room) {
    canvas.Put(row, left - 1, state.pressed ? 16 : '[', look::kButtonText, back);
    canvas.Put(row, left + length, state.pressed ? 17 : ']', look::kButtonText, back);
  }
}

void DrawLabel(Canvas& canvas, const ControlDescription& control, const Rect& rect,
               ControlState state) {
  const Caption caption = ParseCaption(control.caption);
  const int length = static_cast<int>(caption.text.size());
  const Colour back = state.held ? look::HeldBack(control.back_colour) : control.back_colour;
  canvas.Fill(rect, ' ', control.fore_colour, back);
  Rect text_area = rect;
  if (control.border) {
    canvas.Box(rect, control.fore_colour, back, false);
    text_area = {rect.top + 1, rect.left + 1, rect.height - 2, rect.width - 2};
  }
  int left = text_area.left;
  if (control.alignment == Alignment::Right) left = text_area.left + text_area.width - length;
  if (control.alignment == Alignment::Centre) {
    left = text_area.left + (text_area.width - length) / 2;
  }
  canvas.Clipped(text_area).Text(text_area.top, left, caption.text,
                                 control.enabled ? control.fore_colour : look::kGreyText, back);
}

// A box with its caption in the top border.
void DrawFrame(Canvas& canvas, const ControlDescription& control, const Rect& rect, ControlState) {
  const Caption caption = ParseCaption(control.caption);
  canvas.Fill(rect, ' ', control.fore_colour, control.back_colour);
  canvas.Box(rect, control.fore_colour, control.back_colour, false);
  if (!caption.text.empty() && rect.width > 4) {
    canvas.Clipped({rect.top, rect.left + 1, 1, rect.width - 2})
        .Text(rect.top, rect.left + 1, " " + caption.text + " ", control.fore_colour,
              control.back_colour);
  }
}

// A text view is drawn from its window's view (window_draw.cpp); this draws its place only.
void DrawTextViewPlace(Canvas& canvas, const ControlDescription& control, const Rect& rect,
                       ControlState) {
  canvas.Fill(rect, ' ', control.fore_colour, control.back_colour);
}

constexpr std::array<ControlKindBehaviour, 4> kKinds = {{
    {DrawCommandButton, InRect, true, true},  // CommandButton
    {DrawLabel, InRect, false, true},         // Label
    {DrawFrame, InRect, false, false},        // Frame
    {DrawTextViewPlace, InRect, true, true},  // TextView
}};

}  // namespace

const ControlKindBehaviour& BehaviourOf(ControlKind kind) {
  return kKinds[static_cast<std::size_t>(kind)];
}

bool Pressable(const ControlDescription& control) {
  return BehaviourOf(control.kind).takes_focus && control.visible && control.enabled;
}

bool Focusable(const ControlDescription& control) {
  return Pressable(control) && control.tab_stop;
}

}  // namespace tunelo::ui
