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
  bool Ok() const { return column == 0; }
};

// A text that ends before a click is complete is wrong at the column just after its end.
ParsedComposition ParseComposition(std::string_view text);

// "tunelo: FILE: not a piano composition (column N)", for standard error.
std::string NotACompositionMessage(const std::string& path, std::size_t column);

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
  // on the saver thread (or in Flush()), never with the file's lock held.
  using FailureReport = std::function<void(const std::string& reason)>;

  struct Options {
    // How long a change waits for the changes that follow it before the save is written.
    std::chrono::milliseconds delay{250};
  };

  enum class Outcome { None, Saved, Failed };

  explicit CompositionFile(std::string path, FailureReport report = {});
  CompositionFile(std::string path, FailureReport report, Options options);
  // Writes a pending save (see Flush), then stops the saver.
  ~CompositionFile();
  CompositionFile(const CompositionFile&) = delete;
  CompositionFile& operator=(const CompositionFile&) = delete;

  // Reads the file; a missing file is the empty composition and is not created.
  LoadedComposition Load();

  // The composition is now COMPOSITION: a save follows within the delay (well inside a
  // second). Changes that come while one is due share its write.
  void Changed(const std::string& composition);

  // Writes a pending save now, also one that failed before; for every way out.
  void Flush();

  // For a signal handler about to end the process: has a thread of the file's own write a
  // pending save as Flush() does, and waits for it, at most a second. Async-signal-safe; FILE
  // is the CompositionFile (the form SetSignalExitAction takes).
  static void FlushFromSignal(void* file) noexcept;

  // The last save's outcome and, when it failed, its reason.
  Outcome LastOutcome() const;
  std::string LastError() const;
  // How many times the file has been written (successful saves).
  std::size_t Saves() const;
  // The file does not hold the latest composition: a save is due, under way, or failed.
  bool Unsaved() const;

  const std::string& Path() const { return path_; }

 private:
  void Run();
  void Watch();    // waits for FlushFromSignal's requests
  void SaveNow();  // with write_mutex_ held

  const std::string path_;
  const FailureReport report_;
  const Options options_;

  std::mutex write_mutex_;  // one save at a time, in order of the changes
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::string composition_;    // the latest
  std::uint64_t changes_ = 0;  // counts Changed()
  std::uint64_t saved_ = 0;    // the count whose composition the file holds
  bool due_ = false;           // the saver should write it
  std::chrono::steady_clock::time_point due_at_;
  bool stopping_ = false;
  Outcome outcome_ = Outcome::None;
  std::string error_;
  std::size_t saves_ = 0;
  int request_read_ = -1, request_write_ = -1;  // FlushFromSignal asks, Watch() hears
  int done_read_ = -1, done_write_ = -1;        // and answers
  std::thread saver_;
  std::thread watcher_;
};

}  // namespace tunelo::keyboard
