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
#include <vector>

#include "app/real_time_outputs.h"
#include "app/sound_options.h"
#include "common/write_all.h"
#include "devices/jack_midi.h"
#include "devices/pc_speaker.h"
#include "devices/real_time_output.h"
#include "keyboard/composer.h"
#include "keyboard/kept_beside.h"
#include "keyboard/piano.h"
#include "keyboard/saved_composition.h"
#include "music/music.h"
#include "music/player.h"
#include "terminal/ncurses_terminal.h"
#include "terminal/terminal_signals.h"
#include "windows/keys.h"
#include "windows/windows.h"

namespace {

constexpr std::string_view kUsage =
    "usage: tunelo [--help | --version | [--touch] [--speaker NAME]\n"
    "              [--output speaker|sound|speaker,sound|midi|midi,sound] [--midi-to PORT]\n"
    "              [--midi-from PORT] [--speaker-device PATH] [--] [FILE]]\n";
constexpr std::string_view kHelp =
    "Plays a piano on the terminal: click the keys with the mouse, record what you play\n"
    "and play it back at a tempo you choose. Info > Instructions explains the buttons.\n"
    "\n"
    "With FILE the composition is kept in that file: read at start, saved after every\n"
    "change. The file holds what Play-Rec. plays, the tempo and then the music, and may\n"
    "start as any music tunelo-play plays (tunelo-play < FILE plays it as the piano does).\n"
    "\n"
    "  --touch     start in touch mode: a key sounds while it is held, a new key cuts\n"
    "              the note before it (F5 switches between touch and step mode)\n"
    "  --midi-from PORT\n"
    "              play the notes of a MIDI keyboard: the JACK MIDI port PORT is connected\n"
    "              to the port in of the client tunelo (a JACK server must run); again for\n"
    "              more ports\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "  --          ends the options: the next argument is FILE, even if it starts with -\n";
constexpr std::string_view kKeysHelp =
    "\n"
    "The letter keys play too:\n"
    "\n";
constexpr std::string_view kOtherKeysHelp =
    "\n"
    "The other keys (F1 or F2 lists them all in the piano):\n"
    "\n";

struct Arguments {
  enum class Action { Play, Help, Version };
  Action action = Action::Play;
  std::optional<std::string> file;
  bool touch = false;
  tunelo::app::SoundOptions sound;
  std::vector<std::string> midi_from;  // --midi-from: the ports played from
};

// The arguments, or the line that names the wrong one. The first of --help, --version and
// FILE decides; any argument after it is one too many.
struct Parsed {
  Arguments arguments;
  std::string error;
};

// --help, --version or FILE at arg (options: before --); empty, or the line that names it
// as wrong. given: one of them came already.
std::string TakeArgument(std::string_view arg, bool options, bool& given, Arguments& a) {
  const bool option = options && arg.size() > 1 && arg.front() == '-';
  if (option && arg != "-h" && arg != "--help" && arg != "--version") {
    return "tunelo: unknown option " + std::string(arg);
  }
  if (given || arg == "-") return "tunelo: unexpected argument " + std::string(arg);
  if (!option && arg.empty()) return "tunelo: the file name is empty";
  given = true;
  if (!option) {
    a.file = std::string(arg);
  } else {
    a.action = arg == "--version" ? Arguments::Action::Version : Arguments::Action::Help;
  }
  return {};
}

Parsed Parse(int argc, char** argv) {
  Parsed parsed;
  Arguments& a = parsed.arguments;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  bool given = false;  // --help, --version or FILE already
  bool options = true;
  for (std::size_t i = 0; i < args.size() && parsed.error.empty(); ++i) {
    if (options && args[i] == "--") {
      options = false;
      continue;
    }
    if (options && args[i] == "--touch") {
      a.touch = true;
      continue;
    }
    if (options && (args[i] == "--midi-from" || args[i].starts_with("--midi-from="))) {
      const bool inline_value = args[i] != "--midi-from";
      if (!inline_value && i + 1 == args.size()) {
        parsed.error = "tunelo: --midi-from needs a port (jack_lsp lists them)";
        continue;
      }
      const std::string_view port = inline_value ? args[i].substr(12) : args[++i];
      if (port.empty()) parsed.error = "tunelo: --midi-from needs a port (jack_lsp lists them)";
      a.midi_from.emplace_back(port);
      continue;
    }
    std::string error;
    const auto taken = options ? tunelo::app::TakeSoundOption(args, i, a.sound, &error)
                               : tunelo::app::SoundOptionTaken::No;
    if (taken == tunelo::app::SoundOptionTaken::Wrong) {
      parsed.error = "tunelo: " + error;
    } else if (taken == tunelo::app::SoundOptionTaken::No) {
      parsed.error = TakeArgument(args[i], options, given, a);
    }
  }
  if (parsed.error.empty() && !a.sound.speaker_device.empty() && !a.sound.pc_speaker) {
    parsed.error = "tunelo: --speaker-device goes with --output speaker";
  }
  if (const std::string why = tunelo::app::CheckMidiOptions(a.sound);
      parsed.error.empty() && !why.empty()) {
    parsed.error = "tunelo: " + why;
  }
  return parsed;
}

// Before a terminating signal ends the piano at once: the PC speaker silenced.
void OnSignalExit(void* /*data*/) noexcept {
  tunelo::devices::SilencePcSpeakerFromSignal();
  tunelo::devices::SilenceJackMidiFromSignal();
}

// The notes of the MIDI port `in`, for the piano.
class MidiKeyboard final : public tunelo::keyboard::NoteSource {
 public:
  explicit MidiKeyboard(tunelo::devices::JackMidiClient& client) : client_(client) {}
  int ReadyFd() const override { return client_.NotesReadyFd(); }
  std::vector<tunelo::keyboard::NoteIn> Take() override {
    std::vector<tunelo::keyboard::NoteIn> notes;
    for (const tunelo::devices::MidiNoteIn& note : client_.TakeNotes()) {
      notes.push_back({note.note, note.on});
    }
    return notes;
  }
  std::string Word() const override { return client_.Connected() ? "MIDI" : "MIDI lost"; }
  std::string Connection() const override { return client_.Status(); }

 private:
  tunelo::devices::JackMidiClient& client_;
};

// Writes TEXT to standard output: 0, or 1 with a line on standard error.
int Print(std::string_view text) {
  if (tunelo::WriteAll(STDOUT_FILENO, text)) return 0;
  std::cerr << "tunelo: standard output: " << std::strerror(errno) << '\n';
  return 1;
}

// The words for standard error when the composition window's text is no music: kept beside
// FILE, or why it could not be.
std::optional<std::string> KeepTextThatDoesNotLoad(const tunelo::keyboard::MusicText& text,
                                                   const std::string& path) {
  if (text.Loads()) return std::nullopt;
  const std::string why = "the composition window's text does not load (" + text.ErrorText() + ")";
  try {
    return "tunelo: " + tunelo::keyboard::KeptBesideText(
                            path, why, tunelo::keyboard::KeepBeside(path, text.Text()));
  } catch (const std::exception& error) {
    return "tunelo: " + path + " " + why + ", and it could not be kept: " + error.what();
  }
}

// FILE opened, locked and read, when the piano has one.
struct OpenedFile {
  std::optional<tunelo::keyboard::SavedComposition> saved;
  std::string composition;
  std::int16_t tempo = tunelo::keyboard::kStartTempo;
};

// Opens FILE into file; the message when it cannot be played from.
std::optional<std::string> OpenFile(const std::optional<std::string>& path, OpenedFile& file) {
  if (!path) return std::nullopt;
  {
    // Its threads leave the signals that end the program to the main thread.
    const tunelo::ui::EndingSignalsBlocked blocked;
    file.saved.emplace(*path);
  }
  tunelo::keyboard::LoadedComposition loaded = file.saved->Load();
  if (loaded.error) return loaded.error;
  file.composition = std::move(loaded.composition);
  file.tempo = loaded.tempo;
  // A signal that comes in the middle of a handler ends the program through the loop,
  // which writes a pending save on its way out.
  tunelo::ui::SetSignalsEndInOrder(true);
  return std::nullopt;
}

std::string MidiFromText(const std::vector<std::string>& ports) {
  std::string text;
  for (const std::string& port : ports) text += (text.empty() ? "" : ", ") + port;
  return "notes from " + text + " play the keys (--midi-from)";
}

// The piano's state from FILE and the options, and the program's ties to the output.
void SetUpPiano(tunelo::keyboard::Program& program, const Arguments& arguments, OpenedFile& file,
                tunelo::keyboard::PlayerSound& key_sound, tunelo::devices::RealTimeOutput& output,
                MidiKeyboard* midi_keyboard) {
  tunelo::keyboard::Piano& piano = program.State();
  piano.RestoreComposition(std::move(file.composition));
  piano.RestoreTempo(file.tempo);
  piano.SetSound(&key_sound);
  if (arguments.touch) piano.StartInTouchMode();
  if (midi_keyboard) program.PlayNotesFrom(*midi_keyboard);
  piano.SetSoundText(tunelo::app::SoundText(arguments.sound));
  if (!arguments.midi_from.empty()) piano.SetMidiText(MidiFromText(arguments.midi_from));
  piano.WatchSound([&output] { return output.SoundLostNow(); });
  if (file.saved) {
    auto& saved = *file.saved;
    saved.Attach(program.System(), [&piano, &saved](tunelo::keyboard::FileState state) {
      piano.ShowFile(saved.SavePath(), state);
    });
  }
  // The sound library loads and connects once the first screen is up and the piano
  // waits for the user, so that the start-up does not share the machine with it.
  program.System().OnceShown([&output] {
    const tunelo::ui::EndingSignalsBlocked blocked;
    output.Prepare();
  });
}

// What the end says on standard error: a music that was not heard, a save that did not
// save everything, text kept beside FILE; any of the last two makes a status 0 one.
int ReportEnd(int status, const tunelo::devices::RealTimeOutput& output,
              const tunelo::app::SoundOptions& sound, const std::optional<std::string>& unsaved,
              const std::optional<std::string>& kept) {
  if (!output.Audible() && sound.sound) {
    std::string problem = output.Problem();
    for (char& c : problem) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    std::cerr << "tunelo: played without sound: no sound device"
              << (problem.empty() ? std::string() : " (" + problem + ")") << '\n';
  }
  for (const std::optional<std::string>& words : {unsaved, kept}) {
    if (!words) continue;
    std::cerr << *words << '\n';
    if (status == 0) status = 1;
  }
  return status;
}

int Run(const Arguments& arguments) {
  const tunelo::app::SoundOptions& sound = arguments.sound;
  OpenedFile file;
  if (const auto problem = OpenFile(arguments.file, file)) {
    std::cerr << *problem << '\n';
    return 1;
  }
  // A signal that ends the program at once (while it is busy) still silences the speaker.
  tunelo::ui::SetSignalExitAction(&OnSignalExit, nullptr);
  struct ForgetExitAction {
    ~ForgetExitAction() { tunelo::ui::SetSignalExitAction(nullptr, nullptr); }
  } forget;

  tunelo::music::Player player;  // the program's one player: initial settings, speaker off
  // Written once the output has gone: the sound library, starting meanwhile on a thread of
  // its own, may have standard error silenced until then.
  struct LastWords {
    std::string text;
    ~LastWords() {
      if (!text.empty()) std::cerr << text << '\n';
    }
  } last_words;
  // The device opens at the first note, with standard error silenced meanwhile; its threads
  // leave the signals that end the program to the main thread.
  // MIDI's JACK client first: without a server the piano says so before it starts.
  std::string midi_problem;
  const auto midi = [&] {
    const tunelo::ui::EndingSignalsBlocked blocked;
    return tunelo::app::OpenMidiClient("tunelo", sound, arguments.midi_from, true, &midi_problem);
  }();
  if ((sound.midi || !arguments.midi_from.empty()) && !midi) {
    std::cerr << "tunelo: MIDI: " << midi_problem << '\n';
    return 1;
  }
  std::optional<MidiKeyboard> midi_keyboard;
  if (midi && !arguments.midi_from.empty()) midi_keyboard.emplace(*midi);
  std::string speaker_problem;
  const auto output = [&] {
    const tunelo::ui::EndingSignalsBlocked blocked;
    return tunelo::app::OpenOutputs(player, sound, &speaker_problem, {},
                                    tunelo::devices::SoundUse::Interactive, midi);
  }();
  if (!output) {
    std::cerr << "tunelo: the PC speaker cannot sound: " << speaker_problem << '\n';
    return 1;
  }
  tunelo::music::ScopedToneOutput attached(player, *output);
  int status = 0;
  std::optional<std::string> unsaved;  // the end's save, when it did not save everything
  std::optional<std::string> kept;     // where the window's text went that does not load
  {
    std::optional<tunelo::ui::NcursesTerminal> terminal;
    try {
      terminal.emplace("tunelo");
    } catch (const std::runtime_error& error) {
      last_words.text = error.what();
      return 1;
    }
    // Touch mode's cut and held notes, and step mode's look at the note that sounds.
    tunelo::keyboard::PlayerSound key_sound(player);
    tunelo::keyboard::Program program(
        *terminal, [&player](std::string_view music) { tunelo::music::PlayMusic(player, music); },
        file.saved ? file.saved->OnChange() : tunelo::keyboard::CompositionChanged{}, &player);
    SetUpPiano(program, arguments, file, key_sound, *output,
               midi_keyboard ? &*midi_keyboard : nullptr);
    program.System().AtEnd([&player] { player.StopPlayer(); });
    // A handler's wait for the music is the window system's modal wait: the keys lit as it
    // plays, and Esc (Space in a playback) stops it.
    player.SetWaitHook([&program] { return program.System().WaitStep(); });
    status = program.System().RunStartWindow("M1");
    player.SetWaitHook(nullptr);
    if (file.saved) {
      // The one save at the end, whichever way the program ended: the terminal is back,
      // and a signal still ends the program through the terminal's handlers.
      unsaved = file.saved->SaveAtExit();
      // FILE holds the last music that loads; the composition window's text, when it is
      // no music, goes beside it, so that no edit is lost.
      kept = KeepTextThatDoesNotLoad(program.State().Compose().Text(), file.saved->SavePath());
    }
  }
  return ReportEnd(status, *output, sound, unsaved, kept);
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
                   std::string(tunelo::app::kSoundOptionsHelp) + std::string(kKeysHelp) +
                   std::string(tunelo::windows::kLetterKeyPicture) + std::string(kOtherKeysHelp) +
                   tunelo::windows::KeyRowsHelp());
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
    return Run(parsed.arguments);
  } catch (const std::exception& error) {
    // Resources the program could not have (a thread, memory): the terminal, if it was
    // taken, has been put back as the stack unwound.
    std::cerr << "tunelo: " << error.what() << '\n';
    return 1;
  }
}
