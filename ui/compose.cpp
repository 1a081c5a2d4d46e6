// Composing the screen, bottom to top: the desktop, the icons of minimized windows, the
// windows, an open menu, the message box; and presenting it.

#include "ui/window_system_impl.h"

namespace tunelo::ui {

void Presenter::Present(bool force) {
  if (force || !presented_ || *presented_ != screen_) {
    terminal_.Present(screen_);
    presented_ = screen_;
  }
}

void Presenter::Blank() {
  screen_ = CellScreen{};
  Present(true);
}

void WindowSystem::Impl::Redraw(bool force) {
  if (!presenter.Presenting() && !force) return;
  Compose();
  presenter.Present(force);
}

void WindowSystem::Impl::Compose() {
  Menus& menus = input.Menu();
  menus.CloseStale();
  CellScreen& screen = presenter.Screen();
  DrawDesktop(screen, desktop);
  // Icons lie on the desktop, below every window.
  for (const Window& window : windows.Windows()) {
    if (window.visible && window.sizing == Sizing::Minimized) {
      DrawIcon(screen, window, windows.IconRect(window), window.serial == windows.ActiveSerial());
    }
  }
  windows.FitViews();  // a text view fills its window's inside, as that is sized now
  const std::optional<OpenMenu>& menu = menus.Current();
  const std::optional<PressedControl>& pressed = input.Pressed();
  for (const Window& window : windows.Windows()) {
    if (!window.visible || window.sizing == Sizing::Minimized) continue;
    WindowState state;
    state.active = window.serial == windows.ActiveSerial();
    if (menu && menu->serial == window.serial) state.open_menu = menu->menu;
    if (pressed && pressed->serial == window.serial && pressed->over) {
      state.pressed_control = pressed->control;
    }
    DrawWindow(screen, window, windows.Describe(window), windows.Layout(window), state);
  }
  input.DrawOver(screen);
}

}  // namespace tunelo::ui
