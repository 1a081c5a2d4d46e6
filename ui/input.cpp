// The window system's input layers and their order.

#include "ui/input.h"

namespace tunelo::ui {

WindowInput::WindowInput(WindowStack& windows, EventDispatch& events, const int& start_window)
    : track_(windows),
      menu_(windows, events, start_window, track_),
      frames_(windows, menu_, track_),
      keys_(windows, events, menu_, start_window),
      controls_(windows, events),
      // The order in which input reaches the layers: the first to take an event keeps it.
      chain_{&box_, &menu_, &track_, &frames_, &keys_, &controls_} {}

void WindowInput::OpenMessageBox(std::string text) {
  chain_.LetGo();
  menu_.Open().Close();
  box_.Open(std::move(text));
}

void WindowInput::Close() {
  chain_.LetGo();
  menu_.Open().Close();
  box_.Close();
}

void WindowInput::DrawOver(CellScreen& screen) const {
  if (menu_.Open().Current()) menu_.Open().Draw(screen);
  box_.Draw(screen);
}

}  // namespace tunelo::ui
