// The piano's composition kept in a file; see saved_composition.h.

#include "keyboard/saved_composition.h"

#include "keyboard/kept_beside.h"

namespace tunelo::keyboard {

// Hands changes of the composition to a CompositionFile and turns what comes back into words for
// the user. Failure reasons, kept-beside notices and a recovery met by Load() queue up as box
// texts in untold_, guarded by mutex_. The hook that Attach() sets between events empties that
// queue and reports state changes. SaveAtExit() closes the file before it words the outcome, so
// that the message covers the last save.
SavedComposition::SavedComposition(std::string path, CompositionFile::Options options)
    : file_(
          std::move(path),
          [this](const std::string& reason) {
            const std::lock_guard lock(mutex_);
            untold_.push_back(std::string(kNotSaved) + reason);
          },
          options) {
  file_.OnKeptBeside([this](const std::string& kept) {
    const std::lock_guard lock(mutex_);
    untold_.push_back(KeptBesideText(file_.Path(), std::string(kChangedOnDisk), kept));
  });
}

LoadedComposition SavedComposition::Load() {
  LoadedComposition loaded = file_.Load();
  if (loaded.recovered && !loaded.error) {
    const std::lock_guard lock(mutex_);
    untold_.push_back(*loaded.recovered);
  }
  return loaded;
}

// The function returned holds `this`, so it must not be called once this object is gone.
CompositionChanged SavedComposition::OnChange() {
  return [this](std::int16_t tempo, const std::string& composition) {
    file_.Changed(tempo, composition);
  };
}

void SavedComposition::Attach(ui::WindowSystem& system, StateChanged state_changed) {
  state_changed_ = std::move(state_changed);
  // told_ starts empty, so the first call always reports. The path is compared too: Saved at FILE,
  // then Saved beside it, is told although the state is the same.
  auto tell_state = [this] {
    std::pair<FileState, std::string> now{State(), file_.SavePath()};
    if (state_changed_ && told_ != now) state_changed_(now.first);
    told_ = std::move(now);
  };
  tell_state();
  // While the file lags behind, a failure or the end of a save may still come: the loop
  // keeps looking. The state goes first, so that the status line says so while a failure's
  // box is up.
  system.BetweenEvents([this, &system, tell_state] {
    tell_state();
    TellFailure(system);
    tell_state();
    // A changed read-only file counts as unsaved too; without the second test the loop would keep
    // looking for a save that never comes.
    return file_.Unsaved() && !file_.ReadOnly();
  });
}

std::optional<std::string> SavedComposition::SaveAtExit() {
  file_.Close();
  return ExitMessage();
}

FileState SavedComposition::State() const {
  if (file_.ReadOnly()) return FileState::ReadOnly;
  if (!file_.Unsaved()) return FileState::Saved;
  // A failure shows only while changes are still unsaved.
  return file_.LastOutcome() == CompositionFile::Outcome::Failed ? FileState::NotSaved
                                                                 : FileState::Unsaved;
}

void SavedComposition::TellFailure(ui::WindowSystem& system) {
  std::vector<std::string> boxes;
  {
    // Taken out under the lock, shown without it: a callback can queue a text while a box is up,
    // and that text waits for the next call.
    const std::lock_guard lock(mutex_);
    boxes.swap(untold_);
  }
  for (const std::string& text : boxes) system.MessageBox(text);
}

std::optional<std::string> SavedComposition::ExitMessage() const {
  if (file_.ReadOnly() && file_.Unsaved()) {
    return "tunelo: " + file_.Path() + ": read-only: the changes were not saved";
  }
  if (file_.LastOutcome() != CompositionFile::Outcome::Failed) {
    // A save that succeeded beside FILE still gets a message, since FILE itself lacks the text.
    if (!file_.KeptBeside()) return std::nullopt;
    return "tunelo: " + KeptBesideText(file_.Path(), std::string(kChangedOnDisk), file_.SavePath());
  }
  return "tunelo: " + file_.Path() + ": the composition could not be saved: " + file_.LastError();
}

}  // namespace tunelo::keyboard
