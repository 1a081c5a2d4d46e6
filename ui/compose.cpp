// Composing the screen, bottom to top: the desktop, the icons of minimized windows, the
// windows, an open menu, the message box; and presenting it.

#include "ui/window_system_impl.h"

namespace tunelo::ui {

void WindowSystem::Impl::Redraw(bool force) {
  if (!presenting && !force) return;
  Compose();
  if (force || !presented || *presented != screen) {
    terminal.Present(screen);
    presented = screen;
  }
}

void WindowSystem::Impl::Compose() {
  ForgetStale();
  DrawDesktop(screen, desktop);
  // Icons lie on the desktop, below every window.
  for (const Window& window : windows.Windows()) {
    if (window.visible && window.sizing == Sizing::Minimized) {
      DrawIcon(screen, window, window.serial == windows.ActiveSerial());
    }
  }
  const std::optional<OpenMenu>& menu = menus.Current();
  for (const Window& window : windows.Windows()) {
    if (!window.visible || window.sizing == Sizing::Minimized) continue;
    WindowState state;
    state.active = window.serial == windows.ActiveSerial();
    if (menu && menu->serial == window.serial) state.open_menu = menu->menu;
    if (drag && drag->kind == Drag::Kind::Control && drag->serial == window.serial && drag->over) {
      state.pressed_control = drag->control;
    }
    DrawWindow(screen, window, windows.Describe(window), windows.Layout(window), state);
  }
  if (menu) menus.Draw(screen);
  if (box) box->Draw(screen);
}

}  // namespace tunelo::ui
