// tunelo-term-echo: the terminal back-end alone, for the tmux tests. Shows a chart of
// every glyph and every colour pair, and logs each input event, one a line.
//
//   tunelo-term-echo --log FILE   run; keys: q quits, s is busy for a second,
//                                 e writes to standard error while the screen is up,
//                                 a aborts
//   tunelo-term-echo --log-arrivals FILE
//                                 the same, each line followed by " @ NS": when the
//                                 event's bytes arrived, in nanoseconds of the
//                                 monotonic clock
//   tunelo-term-echo --dump       print the chart as the tests read a screen
//   tunelo-term-echo --dump-ascii the same with the glyphs shown outside UTF-8

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "terminal/ncurses_terminal.h"
#include "terminal/terminal_glyphs.h"
#include "tests/terminal/event_text.h"
#include "tests/terminal/screen_dump.h"

namespace tunelo::ui {
namespace {

constexpr int kChartRows = 16;

CellScreen Chart() {
  CellScreen screen;
  for (int row = 0; row < kChartRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      // The first 256 cells hold every glyph and every fore/back pair once.
      const int i = row * kScreenColumns + column;
      screen.At(row, column) = {static_cast<std::uint8_t>(i % 256),
                                static_cast<std::uint8_t>((i / 16) % 16),
                                static_cast<std::uint8_t>((i % 16 + i / 256) % 16)};
    }
  }
  return screen;
}

void Write(CellScreen& screen, int row, std::string_view text) {
  for (int column = 0; column < kScreenColumns; ++column) {
    const auto at = static_cast<std::size_t>(column);
    const char c = at < text.size() ? text[at] : ' ';
    screen.At(row, column) = {static_cast<std::uint8_t>(c), 14, 1};
  }
}

int Run(const char* log_path, bool arrivals) {
  std::FILE* log = std::fopen(log_path, "w");
  if (log == nullptr) {
    std::perror(log_path);
    return 2;
  }
  NcursesTerminal terminal("tunelo-term-echo");
  CellScreen screen = Chart();
  int count = 0;
  Write(screen, 17, "events: 0");
  terminal.Present(screen);
  for (;;) {
    const auto event = terminal.Read(std::chrono::milliseconds(-1));
    if (!event) continue;
    const std::string text = EventText(*event);
    if (const auto arrived = terminal.LastArrival(); arrivals && arrived) {
      const auto ns =
          std::chrono::duration_cast<std::chrono::nanoseconds>(arrived->time_since_epoch());
      std::fprintf(log, "%s @ %lld\n", text.c_str(), static_cast<long long>(ns.count()));
    } else {
      std::fprintf(log, "%s\n", text.c_str());
    }
    std::fflush(log);
    if (const auto* hang_up = std::get_if<HangUpEvent>(&*event)) {
      terminal.Restore();
      std::fprintf(stderr, "tunelo-term-echo: %s\n", text.c_str());
      return 128 + (hang_up->signal != 0 ? hang_up->signal : 1);
    }
    if (const auto* key = std::get_if<KeyEvent>(&*event);
        key && key->key == Key::Character && !key->alt && !key->ctrl) {
      if (key->character == 'q') break;
      if (key->character == 's') std::this_thread::sleep_for(std::chrono::seconds(1));
      if (key->character == 'e') std::fprintf(stderr, "a stray message\n");
      if (key->character == 'a') std::abort();
    }
    Write(screen, 17, "events: " + std::to_string(++count));
    Write(screen, 18, text);
    terminal.Present(screen);
  }
  terminal.Restore();
  std::fprintf(stderr, "tunelo-term-echo: done\n");
  return 0;
}

}  // namespace
}  // namespace tunelo::ui

int main(int argc, char** argv) {
  const std::string_view option = argc > 1 ? argv[1] : "";
  try {
    if (option == "--dump" || option == "--dump-ascii") {
      tunelo::ui::CellScreen screen = tunelo::ui::Chart();
      tunelo::ui::Write(screen, 17, "events: 0");
      std::string dump = tunelo::ui::DumpScreen(screen);
      if (option == "--dump-ascii") {
        // The character rows again, each glyph as its ASCII stand-in.
        std::string rows;
        for (int row = 0; row < tunelo::ui::kScreenRows; ++row) {
          for (int column = 0; column < tunelo::ui::kScreenColumns; ++column) {
            rows += tunelo::ui::Cp437ToAscii(screen.At(row, column).glyph);
          }
          rows += '\n';
        }
        dump = rows + dump.substr(dump.find("fore:"));
      }
      std::cout << dump;
      return 0;
    }
    if (option == "--log" && argc == 3) return tunelo::ui::Run(argv[2], false);
    if (option == "--log-arrivals" && argc == 3) return tunelo::ui::Run(argv[2], true);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  std::fprintf(
      stderr, "usage: tunelo-term-echo --log FILE | --log-arrivals FILE | --dump | --dump-ascii\n");
  return 2;
}
