// tunelo-play --from-midi; see from_midi.h.
#include "app/from_midi.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <vector>

#include "app/music_calls.h"
#include "common/write_all.h"
#include "file_formats/midi_import.h"
#include "file_formats/midi_reader.h"
#include "music/music.h"

namespace tunelo::app {

namespace {

// No melody worth a composition comes in a file this large.
constexpr std::size_t kLargestFile = 64u << 20;
// Compared below with the music after its leading tempo command, not with the whole printed line.
constexpr std::size_t kLongestComposition = 32'767;

// The file's bytes (standard input's for "-"), or the reason they cannot be read.
std::optional<std::string> ReadWhole(const std::string& path, std::vector<std::byte>& bytes) {
  const bool standard_input = path == "-";
  // O_CLOEXEC keeps the descriptor from leaking into a program started by exec.
  const int fd = standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string(std::strerror(errno));
  std::optional<std::string> problem;
  std::byte block[1 << 16];
  while (true) {
    const ssize_t n = ::read(fd, block, sizeof block);
    // A read interrupted by a signal delivered nothing, so it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The text is copied before close runs, since close may change errno.
      problem = std::strerror(errno);
      break;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), block, block + n);
    // Tested after each block is added, so memory use passes the limit by at most one block of
    // 65,536 bytes, even on an endless input. A file of exactly 64 MiB is still accepted.
    if (bytes.size() > kLargestFile) {
      problem = "too large for a MIDI file (more than 64 MiB)";
      break;
    }
  }
  // Standard input was not opened here, so it stays open.
  if (!standard_input) ::close(fd);
  return problem;
}

// The lines that say what the melody lost or changed.
void Tell(const std::string& path, const file_formats::MidiImport& melody, std::ostream& err) {
  const std::string at = "tunelo-play: " + path + ": ";
  if (melody.notes == 0) err << at << "no notes to play\n";
  if (melody.overlapped > 0) {
    err << at << melody.overlapped
        << " overlapping notes dropped (one voice: the highest sounding note wins)\n";
  }
  if (melody.drums > 0) {
    err << at << melody.drums << " drum notes (channel 10) left out; --drums takes them in\n";
  }
  if (melody.off_grid > 0) {
    err << at << melody.off_grid
        << " lengths fit none of the music's and were set to the nearest 1/64 note\n";
  }
  if (melody.inexact > 0) {
    err << at << melody.inexact
        << " lengths fit none of the music's exactly; the nearest were taken\n";
  }
  if (melody.folded > 0) {
    err << at << melody.folded
        << " notes outside octaves 0 to 6 (MIDI notes 36 to 119) moved into them by octaves\n";
  }
  if (melody.slow_tempos > 0) {
    err << at << melody.slow_tempos << " tempos slower than T32 played at T32\n";
  }
  if (melody.fast_tempos > 0) {
    err << at << melody.fast_tempos << " tempos faster than T255 played at T255\n";
  }
}

}  // namespace

// The steps run in order of refusal: read, parse, import, measure. Standard output is touched only
// after all of them have passed, so a refused file leaves it empty.
int RunFromMidi(const std::string& file, bool drums, std::ostream& err) {
  const std::string path = file == "-" ? "standard input" : file;
  std::vector<std::byte> bytes;
  if (const std::optional<std::string> problem = ReadWhole(file, bytes)) {
    err << "tunelo-play: " << path << ": " << *problem << '\n';
    return kIoErrorStatus;
  }
  const file_formats::MidiReadResult read = file_formats::ReadMidiFile(bytes);
  if (!read.Ok()) {
    err << "tunelo-play: " << path << ": " << *read.error << '\n';
    return kIoErrorStatus;
  }
  const file_formats::MidiImport melody = file_formats::ImportMelody(read.file, {drums});
  const std::optional<music::LeadingTempo> tempo = music::LeadingTempoOf(melody.music);
  // Without a leading tempo the whole string counts. With one that ends at 5, a string of 32,770
  // characters counts as 32,765 and fits.
  const std::size_t composition = melody.music.size() - (tempo ? tempo->end : 0);
  if (melody.too_long || composition > kLongestComposition) {
    err << "tunelo-play: " << path << ": the melody (" << melody.notes
        << " notes) needs more than the 32,767 characters of music a composition holds\n";
    return kIoErrorStatus;
  }
  // Told only once the melody is accepted, so a refusal stays a single line. A melody without
  // notes is mentioned here but not refused: its line is still written and the status is 0.
  Tell(path, melody, err);
  if (!WriteAll(STDOUT_FILENO, melody.music + "\n")) {
    err << "tunelo-play: standard output: " << std::strerror(errno) << '\n';
    return kIoErrorStatus;
  }
  return 0;
}

}  // namespace tunelo::app
