#pragma once
// The piano's composition file: what it may hold, reading it at start-up, and saving the
// composition soon after every change.
//
// The file holds a composition exactly as the piano records it: a run of clicks, each
// either a length prefix ("L2", "L4", "L8") followed by one of the 32 note strings of the
// key table in windows/keys.h ("o2c", "o2c#", "o3e-", …, lower case as the keys sound
// them) or a rest ("P2", "P4", "P8"), at most kMaxComposition characters. One final line end (LF or
// CR LF) is ignored; an empty file, or one that is only a line end, is the empty composition.
// Nothing else is accepted, not even another case: every accepted file is also valid music for
// tunelo-play, one line.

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

namespace tunelo::keyboard {

struct ParsedComposition {
  std::string composition;  // when column is 0
  std::size_t column = 0;   // else the 1-based column of the first byte that is wrong
  bool too_long = false;    // wrong only for being longer than kMaxComposition
  bool Ok() const { return column == 0; }
};

// A text that ends before a click is complete is wrong at the column just after its end.
ParsedComposition ParseComposition(std::string_view text);

// "tunelo: FILE: not a piano composition (column N)", for standard error.
std::string NotACompositionMessage(const std::string& path, std::size_t column);
// "tunelo: FILE: too long for a composition (more than 32,767 characters)".
std::string TooLongMessage(const std::string& path);

// What Load() found: the composition, or the line for standard error before the program ends
// with status 1 ("tunelo: FILE: REASON").
struct LoadedComposition {
  std::string composition;
  std::optional<std::string> error;
};

// The text of a saved composition: one line, or nothing for the empty composition.
std::string CompositionText(const std::string& composition);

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
  // Writes a pending save (see Flush), then stops the save worker.
  ~CompositionFile();
  CompositionFile(const CompositionFile&) = delete;
  CompositionFile& operator=(const CompositionFile&) = delete;

  // Reads the file; a missing file is the empty composition and is not created. Refused
  // without being opened: anything but a regular file (a FIFO, a device, a socket), and a
  // missing file whose folder does not exist. A file the user may not write (or a missing
  // one in a folder that takes no file) is read-only: changes are kept and never saved. Any
  // other file stays locked (an advisory lock)
  // until the object goes: another piano's Load is refused ("in use by another tunelo (pid
  // N)"), and so is the first save into a file that another piano made meanwhile.
  LoadedComposition Load();

  // The composition is now COMPOSITION: a save follows within the delay (well inside a
  // second). Changes that come while one is due share its write.
  void Changed(const std::string& composition);

  // Writes a pending save now, also one that failed before, and waits for it; for every way
  // out.
  void Flush();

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

 private:
  // What the save worker is asked, in order.
  struct Command {
    enum class Kind { Change, Flush, Stop };
    Kind kind = Kind::Change;
    std::string composition;   // Change: the composition now
    std::uint64_t change = 0;  // Change: its number, counting from 1
  };

  LoadedComposition LoadReadOnly();
  void Run();  // the save worker
  void Push(Command command);
  // Writes the latest composition unless the file holds it; with LOCK held, released
  // while the file is written.
  void SaveLatest(std::unique_lock<std::mutex>& lock);
  void LockMadeMeanwhile();  // on the worker; throws the reason another piano has it

  const std::string path_;
  const FailureReport report_;
  const Options options_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;      // the worker: a command came
  std::condition_variable answered_;  // Flush(): the worker has done one
  std::deque<Command> commands_;
  std::uint64_t flushes_asked_ = 0, flushes_done_ = 0;
  std::uint64_t changes_ = 0;  // counts Changed()
  std::uint64_t saved_ = 0;    // the change whose composition the file holds
  // The worker's own: the latest composition it was told and its change's number.
  std::string latest_;
  std::uint64_t latest_change_ = 0;
  Outcome outcome_ = Outcome::None;
  std::string error_;
  std::size_t saves_ = 0;
  bool read_only_ = false;
  std::string loaded_;    // read-only: what Load() found
  bool differs_ = false;  // read-only: the latest composition is not that
  int lock_fd_ = -1;      // the file as it is now, locked; the worker's once Load() is done
  std::thread worker_;
};

}  // namespace tunelo::keyboard
