// The music string interpreter: reads the text command by command and hands its notes
// and rests to the note queue.
#include "music/music.h"
#include "music/music_reader.h"
#include "music/music_source.h"
#include "music/player.h"

namespace tunelo::music {

namespace {

constexpr int kSlowestTempo = 32;
constexpr int kFastestTempo = 255;

class Interpreter {
 public:
  Interpreter(Player& player, MusicReader& reader, CommandWatcher* watcher = nullptr)
      : player_(player), settings_(player.Settings()), reader_(reader), watcher_(watcher) {}

  // Whether the text played to its end (false: the wait hook asked to stop).
  bool Run() {
    for (int c = reader_.Next(); c != MusicReader::kEnd && !stopped_; c = reader_.Next()) {
      command_begin_ = reader_.Where();
      kind_ = CommandKind::Setting;
      Command(c);
      if (watcher_) watcher_->Read({Span(), kind_});
    }
    if (!stopped_) End();
    return !stopped_;
  }

 private:
  void Command(int c) {
    MusicSettings& s = settings_;
    switch (c) {
      case 'A':
      case 'B':
      case 'C':
      case 'D':
      case 'E':
      case 'F':
      case 'G':
        LetterNote(c);
        break;
      case 'N': {
        const int n = Argument(0, 84);
        const int length = NoteLength();
        const int dots = reader_.Dots();
        std::optional<Pitch> pitch;
        if (n > 0) pitch = Pitch{(n - 1) % 12, (n - 1) / 12};
        Sound(pitch, length, dots);
        break;
      }
      case 'O':
        s.MusicOctave = static_cast<std::uint8_t>(Argument(0, 6));
        break;
      case '<':
        if (s.MusicOctave > 0) --s.MusicOctave;
        break;
      case '>':
        if (s.MusicOctave < 6) ++s.MusicOctave;
        break;
      case 'L':
        s.MusicLength = static_cast<std::uint8_t>(Argument(1, 64));
        break;
      case 'P': {
        const int n = Argument(0, 64);
        if (n > 0) Sound(std::nullopt, n, reader_.Dots());
        break;
      }
      case 'T':
        s.MusicTempo = static_cast<std::uint8_t>(Argument(kSlowestTempo, kFastestTempo));
        break;
      case 'M':
        Music();
        break;
      default:
        throw IllegalFunctionCall();
    }
  }

  void LetterNote(int letter) {
    int sign = reader_.Next();
    if (sign != '#' && sign != '+' && sign != '-') {
      if (sign != MusicReader::kEnd) reader_.PutBack();
      sign = 0;
    }
    const Pitch pitch =
        PitchOf(static_cast<char>(letter), static_cast<char>(sign), settings_.MusicOctave);
    const int length = NoteLength();
    const int dots = reader_.Dots();
    Sound(pitch, length, dots);
  }

  void Music() {
    MusicSettings& s = settings_;
    switch (reader_.Next()) {
      case 'L':
        s.MusicArticulation = Articulation::Legato;
        break;
      case 'N':
        s.MusicArticulation = Articulation::Normal;
        break;
      case 'S':
        s.MusicArticulation = Articulation::Staccato;
        break;
      case 'F':
        s.MusicMode = Mode::Foreground;
        break;
      case 'B':
        s.MusicMode = Mode::Background;
        break;
      default:
        throw IllegalFunctionCall();
    }
  }

  // The number of N, O, L, P or T, which must lie in [low, high].
  // (LeadingTempoOf reads T's the same way, with the same range.)
  int Argument(int low, int high) {
    const std::size_t start = reader_.Ahead();
    const int n = reader_.Number();
    if (n == MusicReader::kNoNumber || n < low || n > high) Refuse(start);
    return n;
  }

  // The length after a note: 1 to 64 for this note alone, otherwise MusicLength.
  int NoteLength() {
    const std::size_t start = reader_.Ahead();
    const int first = reader_.Next();
    if (first == MusicReader::kEnd) return settings_.MusicLength;
    const int n = reader_.Run(first);
    if (n == MusicReader::kNoNumber || n == 0) return settings_.MusicLength;
    if (n > 64) Refuse(start);
    return n;
  }

  // An argument that is missing or out of range: the error points at where it began.
  [[noreturn]] void Refuse(std::size_t start) {
    reader_.MarkWhere(start);
    throw IllegalFunctionCall();
  }

  // Queues the note; while the queue is full the player is started and the same note
  // handed in again each time the player has moved on.
  void Sound(std::optional<Pitch> pitch, int length, int dots) {
    const MusicSettings& s = settings_;
    NoteEntries note = NoteEntriesOf(pitch, length, dots, s.MusicTempo, s.MusicArticulation);
    note.source = Span();
    kind_ = pitch ? CommandKind::Note : CommandKind::Rest;
    queued_in_call_ = true;
    while (!player_.SoundNote(note)) {
      if (Stop()) return;
      player_.StartPlayer();
      player_.WaitForPlayer();
    }
  }

  // One step of a wait begins: the wait hook may end the call here.
  bool Stop() {
    if (!player_.StopAsked()) return false;
    player_.StopEarly();
    stopped_ = true;
    return true;
  }

  void End() {
    if (queued_in_call_) player_.StartPlayer();
    if (settings_.MusicMode == Mode::Foreground) {
      // The moment PlayerBusy turns false can pass between two looks when the ticks run
      // in batches (an audio callback); a tick counted as not busy also ends the wait.
      const std::uint32_t mark = player_.NotBusyTicks();
      while (player_.PlayerBusy() && player_.NotBusyTicks() == mark && !Stop()) {
        player_.WaitForPlayer();
      }
    }
  }

  // The characters of the command being read, up to what has been read of it.
  SourceSpan Span() const {
    return {static_cast<std::uint32_t>(command_begin_),
            static_cast<std::uint32_t>(reader_.ConsumedEnd(command_begin_))};
  }

  Player& player_;
  MusicSettings& settings_;
  MusicReader& reader_;
  CommandWatcher* watcher_;
  std::size_t command_begin_ = 0;
  CommandKind kind_ = CommandKind::Setting;
  bool queued_in_call_ = false;
  bool stopped_ = false;
};

}  // namespace

bool PlayMusic(Player& player, std::string_view text) {
  MusicReader reader(text);
  return Interpreter(player, reader).Run();
}

bool PlayMusic(Player& player, std::string_view text, std::size_t& column) {
  return PlayMusic(player, text, column, nullptr);
}

bool PlayMusic(Player& player, std::string_view text, std::size_t& column,
               CommandWatcher* watcher) {
  MusicReader reader(text);
  try {
    return Interpreter(player, reader, watcher).Run();
  } catch (const RunTimeError&) {
    column = reader.Where() + 1;
    throw;
  }
}

std::optional<LeadingTempo> LeadingTempoOf(std::string_view text) {
  MusicReader reader(text);
  if (reader.Next() != 'T') return std::nullopt;
  int tempo = MusicReader::kNoNumber;
  try {
    tempo = reader.Number();
  } catch (const RunTimeError&) {
    return std::nullopt;
  }
  if (tempo < kSlowestTempo || tempo > kFastestTempo) return std::nullopt;
  return LeadingTempo{tempo, reader.Ahead()};
}

}  // namespace tunelo::music
