// The message box.

#include "ui/message_box.h"

#include <vector>

#include "ui/cp437.h"
#include "ui/look.h"

namespace tunelo::ui {

// Runs the modal box: the layer passes keys and mouse events to the open box and drops it once Key
// or Mouse reports it closed. Clicking OK takes both a press and a release of button 0 on it, with
// ok_down_ remembering the press in between. Mouse and Draw derive the rectangles from text_ by
// the same calls, so the cells drawn and the cells hit agree.
bool MessageBoxState::Key(const KeyEvent& key) const {
  return key.key == Key::Enter || key.key == Key::Space || key.key == Key::Escape;
}

bool MessageBoxState::Mouse(const MouseEvent& mouse) {
  if (mouse.button != 0) return false;
  const bool on_ok = MessageBoxOkRect(MessageBoxRect(text_)).Contains(mouse.row, mouse.column);
  if (mouse.action == MouseEvent::Action::Press) {
    // A press elsewhere clears the flag, so sliding onto OK before letting go does not close the
    // box.
    ok_down_ = on_ok;
  } else if (mouse.action == MouseEvent::Action::Release) {
    const bool closed = ok_down_ && on_ok;
    ok_down_ = false;
    return closed;
  }
  return false;
}

bool MessageBoxLayer::Handle(const InputEvent& event) {
  if (!box_) return false;
  bool closed = false;
  if (const auto* key = std::get_if<KeyEvent>(&event)) {
    closed = box_->Key(*key);
  } else if (const auto* mouse = std::get_if<MouseEvent>(&event)) {
    closed = box_->Mouse(*mouse);
  }
  if (closed) box_.reset();
  return true;
}

void MessageBoxLayer::Draw(CellScreen& screen) const {
  if (box_) box_->Draw(screen);
}

void MessageBoxState::Draw(CellScreen& screen) const {
  const Rect rect = MessageBoxRect(text_);
  Canvas(screen, kScreenRect).Shadow(rect);
  Canvas canvas(screen, rect);
  canvas.Fill(rect, ' ', look::kMenuFore, look::kMenuBack);
  canvas.Box(rect, look::kMenuFore, look::kMenuBack, false);
  for (int c = rect.left; c <= rect.Right(); ++c) {
    canvas.Put(rect.top, c,
               c == rect.left      ? glyph::kTopLeft
               : c == rect.Right() ? glyph::kTopRight
                                   : glyph::kHorizontal,
               look::kTitleFore, look::kTitleBack);
  }
  // One line exists from the start, so back() is valid even for empty text. "a\r\nb" gives "a" and
  // "b".
  std::vector<std::string> lines(1);
  for (char ch : text_) {
    if (ch == '\n') {
      lines.emplace_back();
    } else if (ch != '\r') {
      lines.back() += ch;
    }
  }
  Canvas text = canvas.Clipped({rect.top + 1, rect.left + 2, rect.height - 2, rect.width - 4});
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    const std::string& line = lines[static_cast<std::size_t>(i)];
    // Each line is centred on its own: 5 characters in a width of 20 start 7 columns in.
    const int left = rect.left + (rect.width - static_cast<int>(line.size())) / 2;
    text.Text(rect.top + 2 + i, left, line, look::kMenuFore, look::kMenuBack);
  }
  const Rect ok = MessageBoxOkRect(rect);
  canvas.Fill(ok, ' ', look::kButtonText, look::kOkBack);
  // Both labels are eight cells wide, so the text does not shift when pressed.
  canvas.Text(ok.top, ok.left, ok_down_ ? " \x10 OK \x11 " : " [ OK ] ", look::kButtonText,
              look::kOkBack);
}

}  // namespace tunelo::ui
