#pragma once
// The piano's composition file: what it may hold, reading it at start-up, and saving the
// composition soon after every change.
//
// The file holds what Play-Rec. plays, on one line: the tempo command ("T225"), then the
// composition, which may be any string of the music language (what tunelo-play plays; the
// keys append to it as they record). A text whose first command is no tempo command (a file
// of an earlier version, or hand-written music) is all composition, played at the start
// tempo until a change saves the tempo with it. The composition is checked at load by a dry
// run in virtual time and may hold at most kMaxComposition characters, as the recorder's;
// the file may hold kFileRoom more (its tempo command, blanks and line ends). Blanks, tabs
// and line ends at its end are ignored, however many: an in-place save pads the file with
// blanks, to take its room before it grows and over the old tail before it cuts the file
// (see common/output_file.h).
//
// One piano per file: a lock on the file, and one on its path (its folder and name, in a
// folder of the user's own under /tmp) that holds also while the file is missing, replaced or
// removed. A save never replaces a file that changed on disk since this piano last read or wrote it
// (another file put in its place, removed, written by another program): the text then goes
// into a file beside it (kept_beside.h), which takes the saves from then on.
//
// A save in place keeps a recovery copy of its text for the time of the write
// (common/in_place_recovery.h); Load() finds the copy a save cut short left behind and
// completes that save before it reads the file.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "keyboard/piano.h"

namespace tunelo::keyboard {

// Room in the file beyond the composition's kMaxComposition characters, for its tempo
// command, blanks and line ends; a longer file is too long, whatever it holds.
inline constexpr std::size_t kFileRoom = 64;
inline constexpr std::size_t kLongestFile = kMaxComposition + 2 * kFileRoom;

struct ParsedComposition {
  std::string composition;            // when column is 0: what follows the tempo command
  std::optional<std::int16_t> tempo;  // the leading tempo command's, when there is one
  std::size_t column = 0;  // else the 1-based column where the music is wrong (or too long)
  std::string error;       // the music language's error there ("Illegal function call")
  bool too_long = false;   // wrong only for being longer than the limit
  bool Ok() const { return column == 0; }
};

// Music that ends in the middle of a command is wrong at the column just after its end.
ParsedComposition ParseComposition(std::string_view text);

// "tunelo: FILE: Illegal function call (column N)", for standard error.
std::string MusicErrorMessage(const std::string& path, const std::string& error,
                              std::size_t column);
// "tunelo: FILE: too long for a composition (more than 32,767 characters)".
std::string TooLongMessage(const std::string& path);

// What Load() found: the composition and the tempo, or the line for standard error before the
// program ends with status 1 ("tunelo: FILE: REASON"). A file without a tempo command, or
// none at all, gives the start tempo.
struct LoadedComposition {
  std::string composition;
  std::optional<std::string> error;
  std::int16_t tempo = kStartTempo;
  // A save in place that had been cut short, found by Load() (its recovery copy), for a box
  // once the screen is up: RestoredMessage(), or NotRestoredMessage() when the save had not
  // reached the file and now cannot (a full disk): the file holds the save before it.
  std::optional<std::string> recovered{};
};

// "FILE: a save cut short was completed".
std::string RestoredMessage(const std::string& path);
// "FILE: a save cut short could not be completed (REASON): FILE holds the save before it".
std::string NotRestoredMessage(const std::string& path, const std::string& reason);

// The text saved: the tempo command, the composition and a line end ("T225L4o2c\n").
std::string CompositionText(std::int16_t tempo, const std::string& composition);

class CompositionFile {
 public:
  // Told once when saves start failing, with the reason ("No space left on device"); called
  // on the save worker (or in Flush()), never with the file's lock held.
  using FailureReport = std::function<void(const std::string& reason)>;

  struct Options {
    // How long the first change of a burst waits for the changes that follow it before the
    // save is written; later changes join that save and never postpone it.
    std::chrono::milliseconds delay{250};
  };

  enum class Outcome { None, Saved, Failed };

  explicit CompositionFile(std::string path, FailureReport report = {});
  CompositionFile(std::string path, FailureReport report, Options options);
  // Closes the file unless Close() has.
  ~CompositionFile();
  CompositionFile(const CompositionFile&) = delete;
  CompositionFile& operator=(const CompositionFile&) = delete;

  // Reads the file; a missing file is the empty composition and is not created. Refused
  // without being opened: anything but a regular file (a FIFO, a device, a socket), and a
  // missing file whose folder does not exist. A file the user may not write (or a missing
  // one in a folder that takes no file) is read-only: changes are kept and never saved. Any
  // other file, and its path, stay locked (advisory locks) until the object goes: another
  // piano's Load on the file, on a link to it or on its path is refused ("in use by another
  // tunelo (pid N)").
  LoadedComposition Load();

  // Told on the save worker, with the new file's path, when a save found the file changed
  // on disk and kept the text beside it. Set before Load().
  using KeptReport = std::function<void(const std::string& kept)>;
  void OnKeptBeside(KeptReport report) { kept_report_ = std::move(report); }

  // The piano's tempo is now TEMPO and its composition COMPOSITION: a save follows within
  // the delay (well inside a second). Changes that come while one is due share its write.
  void Changed(std::int16_t tempo, const std::string& composition);

  // Writes a pending save now, also one that failed before, and waits for it.
  void Flush();

  // The end of the file's use, for every way out: writes a pending save (also one that
  // failed before), stops the save worker and gives the outcome of the last save. Changes
  // after it are not saved. Once only: a second call gives the same outcome.
  Outcome Close();

  // The last save's outcome and, when it failed, its reason.
  Outcome LastOutcome() const;
  std::string LastError() const;
  // How many times the file has been written (successful saves).
  std::size_t Saves() const;
  // The file does not hold the latest composition: a save is due, under way, or failed; for
  // a read-only file, the composition differs from the one loaded.
  bool Unsaved() const;
  // Found so by Load(): nothing is ever written.
  bool ReadOnly() const;

  const std::string& Path() const { return path_; }
  // Where the saves go: Path(), or the file beside it once the text went there.
  std::string SavePath() const;
  // Whether the text went beside the file.
  bool KeptBeside() const;

 private:
  // What the save worker is asked, in order.
  struct Command {
    enum class Kind { Change, Flush, Stop };
    Kind kind = Kind::Change;
    std::string text;          // Change: the text to save now
    std::uint64_t change = 0;  // Change: its number, counting from 1
  };

  LoadedComposition LoadReadOnly();
  // Completes a save into the file open at FD that was cut short; what to tell, or nothing
  // when none was. Throws OutputFileError when the file may hold a piece of it and it cannot
  // be completed.
  std::optional<std::string> Recover(int fd);
  LoadedComposition Loaded(ParsedComposition parsed) const;  // its composition or refusal
  void Run();                                                // the save worker
  void Push(Command command);
  // Writes the latest composition unless the file holds it; with LOCK held, released
  // while the file is written.
  void SaveLatest(std::unique_lock<std::mutex>& lock);
  std::optional<std::string> LockPath();  // the path lock; the reason another has it
  bool ChangedOnDisk() const;             // on the worker: since this piano read or wrote it
  void Written(const std::string& text, int locked_fd);  // on the worker: the file holds TEXT

  const std::string path_;
  const FailureReport report_;
  const Options options_;
  KeptReport kept_report_;
  const std::vector<std::string> recovery_folders_;  // for saves in place

  mutable std::mutex mutex_;
  std::condition_variable wake_;      // the worker: a command came
  std::condition_variable answered_;  // Flush(): the worker has done one
  std::deque<Command> commands_;
  std::uint64_t flushes_asked_ = 0, flushes_done_ = 0;
  std::uint64_t changes_ = 0;  // counts Changed()
  std::uint64_t saved_ = 0;    // the change whose composition the file holds
  // The worker's own: the latest text it was told and its change's number.
  std::string latest_;
  std::uint64_t latest_change_ = 0;
  Outcome outcome_ = Outcome::None;
  std::string error_;
  std::size_t saves_ = 0;
  bool read_only_ = false;
  std::string loaded_;     // read-only: the text of what Load() found
  bool differs_ = false;   // read-only: the latest text is not that
  int lock_fd_ = -1;       // the file as it is now, locked; the worker's once Load() is done
  int path_lock_fd_ = -1;  // the path's lock file, locked, and where it is
  std::string path_lock_;
  // The worker's once Load() is done: what the file held when last read or written (none:
  // missing), and its size then.
  std::optional<std::string> known_;
  off_t known_size_ = 0;
  std::string save_path_;  // SavePath()
  std::thread worker_;
};

}  // namespace tunelo::keyboard
