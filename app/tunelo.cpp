// tunelo: the piano. Reads its arguments and the composition file, makes the sound output
// (the device opens at the first note), then hands the main window to the window system,
// which runs until the program ends.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/write_all.h"
#include "keyboard/piano.h"
#include "keyboard/saved_composition.h"
#include "music/music.h"
#include "music/player.h"
#include "terminal/ncurses_terminal.h"
#include "terminal/terminal_signals.h"
#include "tone/tone_output.h"
#include "windows/keys.h"

namespace {

constexpr std::string_view kUsage = "usage: tunelo [--help | --version | [--] FILE]\n";
constexpr std::string_view kHelp =
    "Plays a piano on the terminal: click the keys with the mouse, record what you play\n"
    "and play it back at a tempo you choose. Info > Instructions explains the buttons.\n"
    "\n"
    "With FILE the composition is kept in that file: read at start, saved after every\n"
    "change. The file is plain text, also music for tunelo-play (tunelo-play < FILE).\n"
    "\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "  --          ends the options: the next argument is FILE, even if it starts with -\n"
    "\n"
    "The letter keys play too (Esc stops a playback; Esc then a letter works as Alt):\n"
    "\n";

struct Arguments {
  enum class Action { Play, Help, Version };
  Action action = Action::Play;
  std::optional<std::string> file;
};

// The arguments, or the line that names the wrong one. The first of --help, --version and
// FILE decides; any argument after it is one too many.
struct Parsed {
  Arguments arguments;
  std::string error;
};

Parsed Parse(int argc, char** argv) {
  Parsed parsed;
  Arguments& a = parsed.arguments;
  bool given = false;  // --help, --version or FILE already
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
      continue;
    }
    const bool option = options && arg.size() > 1 && arg.front() == '-';
    if (option && arg != "-h" && arg != "--help" && arg != "--version") {
      parsed.error = "tunelo: unknown option " + std::string(arg);
      return parsed;
    }
    if (given || arg == "-") {
      parsed.error = "tunelo: unexpected argument " + std::string(arg);
      return parsed;
    }
    if (!option && arg.empty()) {
      parsed.error = "tunelo: the file name is empty";
      return parsed;
    }
    given = true;
    if (!option) {
      a.file = std::string(arg);
    } else {
      a.action = arg == "--version" ? Arguments::Action::Version : Arguments::Action::Help;
    }
  }
  return parsed;
}

// Writes TEXT to standard output: 0, or 1 with a line on standard error.
int Print(std::string_view text) {
  if (tunelo::WriteAll(STDOUT_FILENO, text)) return 0;
  std::cerr << "tunelo: standard output: " << std::strerror(errno) << '\n';
  return 1;
}

int Run(const std::optional<std::string>& path) {
  std::optional<tunelo::keyboard::SavedComposition> saved;
  std::string composition;
  if (path) {
    saved.emplace(*path);
    tunelo::keyboard::LoadedComposition loaded = saved->Load();
    if (loaded.error) {
      std::cerr << *loaded.error << '\n';
      return 1;
    }
    composition = std::move(loaded.composition);
    // A signal that comes in the middle of a handler ends the program through the loop,
    // which writes a pending save on its way out.
    tunelo::ui::SetSignalsEndInOrder(true);
  }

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
        *terminal, [&player](std::string_view music) { tunelo::music::PlayMusic(player, music); },
        saved ? saved->OnChange() : tunelo::keyboard::CompositionChanged{}, &player);
    program.State().RestoreComposition(std::move(composition));
    if (saved) saved->Attach(program.System());
    program.System().AtEnd([&player] { player.StopPlayer(); });
    // While a handler waits for the music: the keys lit as it plays, and Esc stops it.
    player.SetWaitHook([&program] { return program.WaitStep(); });
    status = program.System().RunStartWindow("M1");
    player.SetWaitHook(nullptr);
  }
  if (!output->Audible()) {
    std::string problem = output->Problem();
    for (char& c : problem) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    std::cerr << "tunelo: played without sound: no sound device"
              << (problem.empty() ? std::string() : " (" + problem + ")") << '\n';
  }
  if (saved) {
    if (const std::optional<std::string> message = saved->ExitMessage()) {
      std::cerr << *message << '\n';
      if (status == 0) status = 1;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const Parsed parsed = Parse(argc, argv);
  if (!parsed.error.empty()) {
    std::cerr << parsed.error << '\n' << kUsage;
    return 2;
  }
  switch (parsed.arguments.action) {
    case Arguments::Action::Help:
      return Print(std::string(kUsage) + '\n' + std::string(kHelp) +
                   std::string(tunelo::windows::kLetterKeyPicture));
    case Arguments::Action::Version:
      return Print("tunelo " TUNELO_VERSION "\n");
    case Arguments::Action::Play:
      break;
  }
  // A save past a file-size limit fails with "File too large" rather than ending the piano.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
  try {
    return Run(parsed.arguments.file);
  } catch (const std::exception& error) {
    // Resources the program could not have (a thread, memory): the terminal, if it was
    // taken, has been put back as the stack unwound.
    std::cerr << "tunelo: " << error.what() << '\n';
    return 1;
  }
}
