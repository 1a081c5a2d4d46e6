// tunelo: the piano. Makes the sound output (the device opens at the first note), then
// hands the main window to the window system, which runs until the program ends.

#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "keyboard/piano.h"
#include "music/music.h"
#include "music/player.h"
#include "tone/tone_output.h"
#include "ui/ncurses_terminal.h"

namespace {

constexpr std::string_view kUsage = "usage: tunelo [--help | --version]\n";
constexpr std::string_view kHelp =
    "Plays a piano on the terminal: click the keys with the mouse, record what you play\n"
    "and play it back at a tempo you choose. Info > Instructions explains the buttons.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n";

int Run() {
  tunelo::music::Player player;  // the program's one player: initial settings, speaker off
  // The device opens at the first note, with standard error silenced meanwhile.
  const auto output =
      tunelo::tone::OpenRealTimeOutput(player, nullptr, {}, tunelo::tone::SoundUse::Interactive);
  tunelo::music::ScopedToneOutput attached(player, *output);
  int status = 0;
  {
    std::optional<tunelo::ui::NcursesTerminal> terminal;
    try {
      terminal.emplace("tunelo");
    } catch (const std::runtime_error& error) {
      std::cerr << error.what() << '\n';
      return 1;
    }
    tunelo::keyboard::Program program(
        *terminal, [&player](std::string_view music) { tunelo::music::PlayMusic(player, music); });
    program.System().AtEnd([&player] { player.StopPlayer(); });
    status = program.System().RunStartWindow("M1");
  }
  if (!output->Audible()) {
    std::string problem = output->Problem();
    for (char& c : problem) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    std::cerr << "tunelo: played without sound: no sound device"
              << (problem.empty() ? std::string() : " (" + problem + ")") << '\n';
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::cout << kUsage << '\n' << kHelp;
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << "tunelo " TUNELO_VERSION "\n";
    return 0;
  }
  if (argc > 1) {
    std::cerr << "tunelo: unknown argument " << argv[1] << '\n' << kUsage;
    return 2;
  }
  return Run();
}
