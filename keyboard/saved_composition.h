#pragma once
// The piano's composition kept in a file: read before the screen starts, saved soon after
// every change, a failed save told once in a message box at the next point where a handler
// could show one, and one save at the end of the program whose outcome goes to standard error
// once the screen is gone.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "keyboard/composition_file.h"
#include "keyboard/piano.h"
#include "keyboard/status_text.h"
#include "ui/ui.h"

namespace tunelo::keyboard {

inline constexpr std::string_view kNotSaved = "The composition could not be saved: ";
// What kept the text from FILE when it went beside it (kept_beside.h).
inline constexpr std::string_view kChangedOnDisk = "changed on disk";

class SavedComposition {
 public:
  explicit SavedComposition(std::string path, CompositionFile::Options options = {});
  SavedComposition(const SavedComposition&) = delete;
  SavedComposition& operator=(const SavedComposition&) = delete;

  // Reads the file: the composition, or the line for standard error (status 1).
  // A save cut short that Load() completed is told in a box once the screen is up.
  LoadedComposition Load();

  // What the piano tells of each change.
  CompositionChanged OnChange();

  // Told the file's state on the program's thread: once when attached, then after each
  // change of it (seen between events, so the save worker never waits for the screen).
  using StateChanged = std::function<void(FileState)>;

  // Wires the file to the program's window system: failures told and the state watched
  // between events.
  void Attach(ui::WindowSystem& system, StateChanged state_changed = {});

  // Saved, a save due or under way, read-only, or the last save failed.
  FileState State() const;

  // Shows "The composition could not be saved: REASON" when a save has failed since the last
  // call, and "FILE changed on disk: the composition is kept in KEPT" when the text went
  // beside FILE. On the program's thread, where a handler may show a message box.
  void TellFailure(ui::WindowSystem& system);

  // Where the composition is saved: FILE, or the file beside it.
  std::string SavePath() const { return file_.SavePath(); }

  // The save at the end of the program, on every way out once the window system has ended:
  // writes what is pending and gives ExitMessage() (for standard error, and status 1), or
  // nothing when all is saved. Changes after it are not saved.
  std::optional<std::string> SaveAtExit();

  // "tunelo: FILE: the composition could not be saved: REASON" when the last save failed,
  // "tunelo: FILE: read-only: the changes were not saved" when a read-only file's
  // composition was changed, "tunelo: FILE changed on disk: the composition is kept in KEPT"
  // when the text went beside FILE.
  std::optional<std::string> ExitMessage() const;

  CompositionFile& File() { return file_; }

 private:
  std::mutex mutex_;
  std::vector<std::string> untold_;  // boxes not yet shown
  StateChanged state_changed_;
  std::optional<std::pair<FileState, std::string>> told_;  // state_changed_'s last, and where
  CompositionFile file_;  // last: its saver stops before the rest goes
};

}  // namespace tunelo::keyboard
