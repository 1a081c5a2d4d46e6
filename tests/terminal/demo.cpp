// Interim demo: a fixed screen and the events received.
#include <cstdio>
#include <string>
#include <variant>

#include "ui/ncurses_terminal.h"

using namespace tunelo::ui;

int main() {
  try {
    NcursesTerminal terminal;
    CellScreen screen;
    for (int r = 0; r < kScreenRows; ++r)
      for (int c = 0; c < kScreenColumns; ++c) screen.At(r, c) = {176, 7, 1};
    int line = 2;
    auto put = [&](const std::string& text) {
      for (int c = 0; c < kScreenColumns; ++c)
        screen.At(line, c) = {static_cast<std::uint8_t>(c < (int)text.size() ? text[c] : ' '), 15,
                              4};
      line = line % 22 + 1;
    };
    terminal.Present(screen);
    for (;;) {
      auto e = terminal.Read(std::chrono::milliseconds(-1));
      if (!e) continue;
      std::string text;
      if (auto* k = std::get_if<KeyEvent>(&*e)) {
        text = "key " + std::to_string((int)k->key) + " '" +
               std::string(1, k->character ? k->character : ' ') +
               "' alt=" + std::to_string(k->alt) + " ctrl=" + std::to_string(k->ctrl) +
               " shift=" + std::to_string(k->shift);
        if (k->key == Key::Character && k->character == 'q') break;
      } else if (auto* m = std::get_if<MouseEvent>(&*e)) {
        text = "mouse " + std::to_string((int)m->action) + " b" + std::to_string(m->button) + " r" +
               std::to_string(m->row) + " c" + std::to_string(m->column);
      } else if (std::holds_alternative<ResizeEvent>(*e)) {
        text = "resize";
      } else if (auto* h = std::get_if<HangUpEvent>(&*e)) {
        terminal.Restore();
        std::fprintf(stderr, "hang-up %d\n", h->signal);
        return 128 + h->signal;
      }
      put(text);
      terminal.Present(screen);
    }
    terminal.Restore();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
