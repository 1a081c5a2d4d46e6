// The composition window's costs, through the real terminal back-end writing to a file: the
// bytes one change of the marked note sends against a full repaint of the screen, and the
// time from a keystroke to the screen for an edit of a composition of 32,767 characters
// (the edit checked by its dry run, the view rewrapped, the frame composed and sent).

#include <benchmark/benchmark.h>
#include <curses.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "keyboard/composer.h"
#include "keyboard/piano.h"
#include "music/music_source.h"
#include "music/player.h"
#include "terminal/terminal_output.h"
#include "ui/headless_terminal.h"
#include "ui/text_view.h"

namespace tunelo::keyboard {
namespace {

// ncurses on a scratch file, 80 by 25, as the piano's terminal back-end draws.
class FileTerminal {
 public:
  FileTerminal() {
    setenv("LINES", "25", 1);
    setenv("COLUMNS", "80", 1);
    out_ = std::tmpfile();
    in_ = std::fopen("/dev/null", "r");
    screen_ = newterm("xterm-256color", out_, in_);
    set_term(screen_);
    start_color();
    output_.emplace(true);
  }
  ~FileTerminal() {
    endwin();
    delscreen(screen_);
    std::fclose(out_);
    std::fclose(in_);
  }
  // The bytes the frame sent.
  long Present(const ui::CellScreen& screen) {
    std::fflush(out_);
    const long before = std::ftell(out_);
    output_->Present(screen);
    std::fflush(out_);
    return std::ftell(out_) - before;
  }

 private:
  std::FILE* out_;
  std::FILE* in_;
  SCREEN* screen_;
  std::optional<ui::TerminalOutput> output_;
};

std::string Clicks(std::size_t length) {
  static constexpr std::string_view kClicks[] = {"L4o2c", "L8o3e-", "P4", "L2o4g#"};
  std::string composition;
  for (std::size_t i = 0; composition.size() + 6 <= length; ++i) composition += kClicks[i % 4];
  while (composition.size() < length) composition += 'c';
  return composition;
}

// The piano with its composition window open on a long composition.
struct Session {
  explicit Session(std::size_t length) {
    program.State().RestoreComposition(Clicks(length));
    program.System().Start("M1");
    program.System().Deliver(ui::KeyEvent{ui::Key::F3});
  }
  ui::HeadlessTerminal headless;
  music::Player player;
  Program program{headless, [](std::string_view) {}, {}, &player};
};

void BM_MarkedNoteChangeBytes(benchmark::State& state) {
  Session session(2'000);
  ui::WindowSystem& system = session.program.System();
  ui::TextView& view = system.View("M5", "Music");
  view.TextHome();
  const std::vector<music::Command> commands = session.program.State().Compose().Text().Commands();
  FileTerminal terminal;
  const long full = terminal.Present(system.Screen());
  long changes = 0, bytes = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    // The next note's mark, as the playback moves it.
    while (commands[next].kind == music::CommandKind::Setting) next = (next + 1) % commands.size();
    view.SetMark(ui::TextRange{commands[next].span.begin, commands[next].span.end});
    view.ShowIndex(commands[next].span.begin);
    system.ShowChanges();
    bytes += terminal.Present(system.Screen());
    ++changes;
    next = (next + 1) % commands.size();
  }
  state.counters["full_repaint_bytes"] = static_cast<double>(full);
  state.counters["bytes_per_change"] = static_cast<double>(bytes) / static_cast<double>(changes);
  state.counters["percent_of_full"] =
      100.0 * static_cast<double>(bytes) / static_cast<double>(changes) / static_cast<double>(full);
}
BENCHMARK(BM_MarkedNoteChangeBytes);

// A character typed and taken off again at the end of a 32,767-character composition, each a
// keystroke delivered, checked, drawn and sent.
void BM_KeystrokeToScreenFullComposition(benchmark::State& state) {
  Session session(kMaxComposition - 5);  // with "T200" and the typed 'c': 32,767 and its text
  ui::WindowSystem& system = session.program.System();
  system.Deliver(ui::KeyEvent{.key = ui::Key::End, .ctrl = true});
  FileTerminal terminal;
  terminal.Present(system.Screen());
  bool typed = false;
  for (auto _ : state) {
    system.Deliver(typed ? ui::KeyEvent{ui::Key::Backspace}
                         : ui::KeyEvent{ui::Key::Character, 'c'});
    terminal.Present(system.Screen());
    typed = !typed;
  }
  state.counters["composition"] = static_cast<double>(session.program.State().Composition().size());
}
BENCHMARK(BM_KeystrokeToScreenFullComposition)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tunelo::keyboard
