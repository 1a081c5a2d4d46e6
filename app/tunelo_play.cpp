// tunelo-play: the command-line player.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/event_printer.h"
#include "app/from_midi.h"
#include "app/music_calls.h"
#include "app/play_options.h"
#include "app/play_signals.h"
#include "app/playback.h"
#include "common/output_file.h"
#include "common/write_all.h"
#include "devices/pc_speaker.h"
#include "music/player.h"

namespace {

using tunelo::app::kIoErrorStatus;

// A standard descriptor that is closed gets /dev/null opened the wrong way round in its
// place: reading it (standard input) or writing it (standard output) then fails with "Bad
// file descriptor", as the closed one would, and no file the program opens takes its number
// and receives what was meant for the stream.
void HoldClosedStandardDescriptors() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int held = ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
}

// How an error names the file or stream it concerns.
std::string StreamName(const std::string& path) {
  return path == "-" ? "standard output" : path;
}

// Text for standard output that the user asked for (--help, --version); a failure to
// write it is an output error.
int Print(std::string_view text) {
  if (tunelo::WriteAll(STDOUT_FILENO, text)) return 0;
  std::cerr << "tunelo-play: standard output: " << std::strerror(errno) << '\n';
  return kIoErrorStatus;
}

// --speaker-check: one line, on standard output when the speaker can sound, else on
// standard error with status 1.
int CheckSpeaker(const std::string& device) {
  const tunelo::devices::PcSpeakerCheck check = tunelo::devices::CheckPcSpeaker(device);
  if (!check.can_sound) {
    std::cerr << "tunelo-play: the PC speaker cannot sound: " << check.problem << '\n';
    return kIoErrorStatus;
  }
  return Print("tunelo-play: the PC speaker can sound through " + check.where + "\n");
}

}  // namespace

int main(int argc, char** argv) {
  using tunelo::app::CommandLine;
  HoldClosedStandardDescriptors();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const CommandLine line = tunelo::app::ParseCommandLine(args);
  switch (line.action) {
    case CommandLine::Action::Help:
      return Print(tunelo::app::PlayHelp());
    case CommandLine::Action::Version:
      return Print("tunelo-play " TUNELO_VERSION "\n");
    case CommandLine::Action::Usage:
      std::cerr << "tunelo-play: " << line.error << '\n' << tunelo::app::kPlayUsage;
      return tunelo::app::kUsageStatus;
    case CommandLine::Action::SpeakerCheck:
      return CheckSpeaker(line.options.sound.speaker_device);
    case CommandLine::Action::FromMidi:
      return tunelo::app::RunFromMidi(line.options.file, line.options.drums, std::cerr);
    case CommandLine::Action::Play:
      break;
  }
  std::ios::sync_with_stdio(false);
  tunelo::app::InstallPlaySignals();  // Ctrl+C stops the sound at once: status 130
  tunelo::music::Player player;       // the program's one player
  tunelo::app::MusicCalls calls(line.options.music, STDIN_FILENO);
  try {
    if (line.options.output == tunelo::app::PlayOptions::Output::Events) {
      tunelo::app::DescriptorWriter out(STDOUT_FILENO, "standard output");
      return tunelo::app::RunEvents(player, calls, out, std::cerr);
    }
    return tunelo::app::RunPlayback(player, line.options, calls, std::cerr);
  } catch (const tunelo::OutputFileError& error) {
    std::cerr << "tunelo-play: " << StreamName(error.Path()) << ": " << error.Reason() << '\n';
    return kIoErrorStatus;
  } catch (const tunelo::RunTimeError& error) {
    std::cerr << "tunelo-play: " << error.what() << '\n';
    return tunelo::app::kMusicErrorStatus;
  }
}
