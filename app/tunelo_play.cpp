// tunelo-play: the command-line player.
#include <iostream>
#include <string_view>
#include <vector>

#include "app/event_printer.h"
#include "app/music_calls.h"
#include "app/play_options.h"
#include "app/play_signals.h"
#include "app/playback.h"
#include "music/player.h"

int main(int argc, char** argv) {
  using tunelo::app::CommandLine;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const CommandLine line = tunelo::app::ParseCommandLine(args);
  switch (line.action) {
    case CommandLine::Action::Help:
      std::cout << tunelo::app::PlayHelp();
      return 0;
    case CommandLine::Action::Version:
      std::cout << "tunelo-play " TUNELO_VERSION "\n";
      return 0;
    case CommandLine::Action::Usage:
      std::cerr << "tunelo-play: " << line.error << '\n' << tunelo::app::kPlayUsage;
      return 2;
    case CommandLine::Action::Play:
      break;
  }
  std::ios::sync_with_stdio(false);
  tunelo::app::InstallPlaySignals();  // Ctrl+C stops the sound at once: status 130
  tunelo::music::Player player;       // the program's one player
  tunelo::app::MusicCalls calls(line.options.music, std::cin);
  if (line.options.output == tunelo::app::PlayOptions::Output::Events) {
    return tunelo::app::RunEvents(player, calls, std::cout, std::cerr);
  }
  return tunelo::app::RunPlayback(player, line.options, calls, std::cerr);
}
