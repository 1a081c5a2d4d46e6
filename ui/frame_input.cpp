// A press on the windows and their icons.

#include "ui/frame_input.h"

namespace tunelo::ui {

// Also takes a press that lands on no window or icon, so the layers after this one see a press
// only when it falls inside a window. Keys, moves and releases pass through untouched.
bool FrameLayer::Handle(const InputEvent& event) {
  const auto* mouse = std::get_if<MouseEvent>(&event);
  if (!mouse || mouse->action != MouseEvent::Action::Press) return false;
  const std::vector<Window>& open = windows_.Windows();
  // Windows are tried from the back of the list, so where frames overlap the later one gets the
  // press. Icons are tried afterwards, so a window covering an icon shields it.
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    if (it->visible && it->sizing != Sizing::Minimized &&
        windows_.Layout(*it).frame.Contains(mouse->row, mouse->column)) {
      return PressOnWindow(it->serial, mouse->row, mouse->column);
    }
  }
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    if (it->visible && it->sizing == Sizing::Minimized &&
        windows_.IconRect(*it).Contains(mouse->row, mouse->column)) {
      windows_.RestoreSize(it->serial);
      return true;
    }
  }
  return true;  // the desktop
}

bool FrameLayer::PressOnWindow(int serial, int row, int column) {
  // Activate comes before the lookups, so the window and its layout are read from the stack as it
  // stands afterwards. The serial must name an open window, as FindSerial's result is dereferenced
  // at once.
  windows_.Activate(serial);
  const Window& window = *windows_.FindSerial(serial);
  const WindowDescription& d = windows_.Describe(window);
  const WindowLayout layout = windows_.Layout(window);
  const FrameHit hit = HitFrame(layout, row, column);
  const bool normal = window.sizing == Sizing::Normal;
  switch (hit.part) {
    case FramePart::ControlBox:
      menu_.Open().OpenControl(window);
      break;
    case FramePart::Minimize:
      windows_.Minimize(serial);
      break;
    case FramePart::Maximize:
      normal ? windows_.Maximize(serial) : windows_.RestoreSize(serial);
      break;
    case FramePart::TitleBar:
      if (normal) track_.StartDrag({Drag::Kind::MoveWindow, serial, row, column, layout.frame});
      break;
    case FramePart::Border:
      // A press on just the left edge is taken but starts no drag; a bottom-right corner moves
      // both edges.
      if ((hit.right || hit.bottom) && normal && d.border_style == BorderStyle::Sizable) {
        track_.StartDrag(
            {Drag::Kind::SizeWindow, serial, row, column, layout.frame, hit.right, hit.bottom});
      }
      break;
    case FramePart::MenuBar:
      if (const int title = MenuTitleAt(MenuTitleRects(layout, d.menus), column); title >= 0) {
        menu_.OpenByPress(serial, title);
      }
      break;
    case FramePart::Inside:
      // The window has already been activated, though the press itself goes on.
      return false;
  }
  return true;
}

}  // namespace tunelo::ui
