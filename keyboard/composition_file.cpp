// The piano's composition file; see composition_file.h.

#include "keyboard/composition_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "common/in_place_recovery.h"
#include "common/output_file.h"
#include "common/run_time_error.h"
#include "keyboard/kept_beside.h"
#include "keyboard/piano.h"
#include "music/music.h"
#include "music/player.h"

namespace tunelo::keyboard {

namespace {

bool IsTrailing(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The threads of a CompositionFile take no signal sent to the process: every one the program
// catches is left to the threads that expect it. A fault stays the faulting thread's own, for a
// blocked one would end the program before any handler ran.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t blocked;
    sigfillset(&blocked);
    for (const int s : {SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS, SIGTRAP})
      sigdelset(&blocked, s);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_{};
};

// Reads at most MOST bytes of FD into TEXT; the reason when reading fails.
std::optional<std::string> ReadUpTo(int fd, std::size_t most, std::string& text) {
  text.assign(most, '\0');
  std::size_t size = 0;
  while (size < text.size()) {
    const ssize_t n = ::read(fd, text.data() + size, text.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::string(std::strerror(errno));
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  text.resize(size);
  return std::nullopt;
}

// The reason another piano's lock gives: the holder found in the kernel's list of locks.
std::string InUse(int fd) {
  struct stat st {};
  ::fstat(fd, &st);
  std::array<char, 64> where{};
  std::snprintf(where.data(), where.size(), "%02x:%02x:%ju", major(st.st_dev), minor(st.st_dev),
                static_cast<std::uintmax_t>(st.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, advisory, access, pid, at;
    fields >> number >> kind >> advisory >> access >> pid >> at;
    if (kind == "FLOCK" && at == where.data()) return "in use by another tunelo (pid " + pid + ")";
  }
  return "in use by another tunelo";
}

// Locks the file open at FD; the reason when another holds it. Where the filesystem has no
// locks, the file goes unlocked.
std::optional<std::string> Lock(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return std::nullopt;
  return InUse(fd);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The most that Load() keeps: one byte more than the longest file.
constexpr std::size_t kMostRead = kLongestFile + 1;

// Reads FD's text into TEXT: up to kMostRead bytes, and past them only blanks and line ends,
// which do not count; anything else there makes TEXT too long with one byte more. The
// reason when reading fails.
std::optional<std::string> ReadComposition(int fd, std::string& text) {
  if (std::optional<std::string> error = ReadUpTo(fd, kMostRead, text)) return error;
  std::string more;
  while (text.size() == kMostRead) {
    if (std::optional<std::string> error = ReadUpTo(fd, 1 << 16, more)) return error;
    if (more.empty()) break;
    if (!std::all_of(more.begin(), more.end(), IsTrailing)) {
      text += 'x';
      break;
    }
  }
  return std::nullopt;
}

}  // namespace

ParsedComposition ParseComposition(std::string_view text) {
  while (!text.empty() && IsTrailing(text.back())) text.remove_suffix(1);
  const bool longest_passed = text.size() > kLongestFile;
  const std::optional<music::LeadingTempo> tempo = music::LeadingTempoOf(text);
  // The composition starts at its first command: blanks before it would go into the tempo
  // command's number once saved behind one.
  const std::size_t start =
      tempo ? tempo->end : std::min(text.find_first_not_of(" \t"), text.size());
  const std::size_t limit = std::min(start, kFileRoom) + kMaxComposition;
  // The dry run: a player of its own on its built-in virtual clock, which sounds nothing and
  // runs every wait at once.
  std::size_t column = 0;
  std::string error;
  try {
    music::Player player;
    music::PlayMusic(player, text, column);
  } catch (const RunTimeError& e) {
    error = e.what();
  }
  if ((longest_passed || text.size() > limit) && (error.empty() || column > limit)) {
    return {{}, {}, limit + 1, {}, true};
  }
  if (!error.empty()) return {{}, {}, column, error, false};
  std::optional<std::int16_t> tempo_set;
  if (tempo) tempo_set = static_cast<std::int16_t>(tempo->tempo);
  ParsedComposition parsed;
  parsed.composition = text.substr(start);
  parsed.tempo = tempo_set;
  return parsed;
}

std::string MusicErrorMessage(const std::string& path, const std::string& error,
                              std::size_t column) {
  return "tunelo: " + path + ": " + error + " (column " + std::to_string(column) + ")";
}

std::string TooLongMessage(const std::string& path) {
  return "tunelo: " + path + ": too long for a composition (more than 32,767 characters)";
}

std::string RestoredMessage(const std::string& path) {
  return path + ": a save cut short was completed";
}

std::string NotRestoredMessage(const std::string& path, const std::string& reason) {
  return path + ": a save cut short could not be completed (" + reason + "): " + path +
         " holds the save before it";
}

std::string CompositionText(std::int16_t tempo, const std::string& composition) {
  return "T" + std::to_string(tempo) + composition + "\n";
}

CompositionFile::CompositionFile(std::string path, FailureReport report)
    : CompositionFile(std::move(path), std::move(report), Options{}) {}

CompositionFile::CompositionFile(std::string path, FailureReport report, Options options)
    : path_(std::move(path)),
      report_(std::move(report)),
      options_(options),
      recovery_folders_(RecoveryFolders()),
      save_path_(path_) {
  const SignalsBlocked blocked;  // inherited by the worker
  worker_ = std::thread([this] { Run(); });
}

CompositionFile::~CompositionFile() {
  Close();
  if (lock_fd_ >= 0) ::close(lock_fd_);
  if (path_lock_fd_ >= 0) {
    // Removed while still locked: a piano that opened it meanwhile sees it gone and retries.
    ::unlink(path_lock_.c_str());
    ::close(path_lock_fd_);
  }
}

CompositionFile::Outcome CompositionFile::Close() {
  if (worker_.joinable()) {
    Push({Command::Kind::Stop, {}, 0});
    worker_.join();
  }
  return LastOutcome();
}

namespace {

// The lock file's name for FILE: its folder's device, inode and birth time and a hash of
// its name, so that every path to the same folder gives the same name, and a new folder
// that took a removed one's inode (while a piano on the old one still ends) another.
std::optional<std::string> PathLockName(const std::string& path) {
  std::string target;
  try {
    target = FollowedPath(path);
  } catch (const OutputFileError&) {
    return std::nullopt;
  }
  const std::filesystem::path file(target);
  struct statx folder {};
  if (::statx(AT_FDCWD, file.has_parent_path() ? file.parent_path().c_str() : ".", 0,
              STATX_INO | STATX_BTIME, &folder) != 0) {
    return std::nullopt;
  }
  const std::uint64_t born_ns =
      (folder.stx_mask & STATX_BTIME) == 0
          ? 0
          : static_cast<std::uint64_t>(folder.stx_btime.tv_sec) * 1000000000u +
                folder.stx_btime.tv_nsec;
  std::uint64_t hash = 14695981039346656037u;  // FNV-1a
  for (const char c : file.filename().string()) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
  }
  const auto device =
      static_cast<std::uintmax_t>(makedev(folder.stx_dev_major, folder.stx_dev_minor));
  std::array<char, 96> name{};
  std::snprintf(name.data(), name.size(), "%jx-%jx-b%jx-%016jx.lock", device,
                static_cast<std::uintmax_t>(folder.stx_ino), static_cast<std::uintmax_t>(born_ns),
                static_cast<std::uintmax_t>(hash));
  return std::string(name.data());
}

}  // namespace

std::optional<std::string> CompositionFile::LockPath() {
  // The user's own folder in the system's temporary folder, the same whatever the
  // environment says, so that every piano of the user finds it.
  const std::optional<std::string> folder = PrivateTmpFolder();
  const std::optional<std::string> name = PathLockName(path_);
  if (!folder || !name) return std::nullopt;  // the file's own lock still holds
  const std::string lock_path = *folder + "/" + *name;
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::nullopt;
    if (const std::optional<std::string> in_use = Lock(fd)) {
      ::close(fd);
      return in_use;
    }
    // The one who held it last may have removed it meanwhile: lock the one that is there.
    struct stat mine {};
    struct stat there {};
    if (::fstat(fd, &mine) == 0 && ::lstat(lock_path.c_str(), &there) == 0 &&
        SameFile(mine, there)) {
      path_lock_fd_ = fd;
      path_lock_ = lock_path;
      return std::nullopt;
    }
    ::close(fd);
  }
  return std::nullopt;
}

bool CompositionFile::ChangedOnDisk() const {
  const int fd = ::open(save_path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? known_.has_value() : false;  // else the save says why
  struct stat now {};
  struct stat mine {};
  bool changed = !known_ || lock_fd_ < 0 || ::fstat(fd, &now) != 0 ||
                 ::fstat(lock_fd_, &mine) != 0 || !SameFile(now, mine) ||
                 now.st_size != known_size_;
  if (!changed) {
    std::string text;
    // The sizes agree; a text read with a long tail of blanks kept only its start.
    changed = ReadUpTo(fd, known_->size(), text) || text != *known_;
  }
  ::close(fd);
  return changed;
}

void CompositionFile::Written(const std::string& text, int locked_fd) {
  if (locked_fd >= 0) {
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = locked_fd;
  }
  known_ = text;
  known_size_ = static_cast<off_t>(text.size());
}

std::string CompositionFile::SavePath() const {
  const std::lock_guard lock(mutex_);
  return save_path_;
}

bool CompositionFile::KeptBeside() const {
  return SavePath() != path_;
}

void CompositionFile::Push(Command command) {
  {
    const std::lock_guard lock(mutex_);
    // A change still waiting in the queue is out of date: the new one takes its place.
    if (command.kind == Command::Kind::Change && !commands_.empty() &&
        commands_.back().kind == Command::Kind::Change) {
      commands_.back() = std::move(command);
    } else {
      commands_.push_back(std::move(command));
    }
  }
  wake_.notify_one();
}

namespace {

// Why PATH cannot be the composition file before anything opens it, or nothing.
std::optional<std::string> Unfit(const std::string& path) {
  std::string target;
  try {
    target = FollowedPath(path);
  } catch (const OutputFileError& e) {
    return e.Reason();
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::string(std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode)) return std::string("not a regular file");
    return std::nullopt;
  }
  if (errno != ENOENT) return std::string(std::strerror(errno));
  // A missing file is made by the first save: its folder must be there for it.
  const std::filesystem::path folder = std::filesystem::path(target).parent_path();
  if (!folder.empty() && ::stat(folder.c_str(), &st) != 0) {
    return errno == ENOENT ? "folder " + folder.string() + " does not exist"
                           : std::string(std::strerror(errno));
  }
  return std::nullopt;
}

std::string RefusalMessage(const std::string& path, const ParsedComposition& parsed) {
  return parsed.too_long ? TooLongMessage(path)
                         : MusicErrorMessage(path, parsed.error, parsed.column);
}

// Whether a save could not put PATH in place: the file, or for a missing one its folder,
// refuses this user (the kernel's own check, which knows root and read-only mounts).
bool MayNotWrite(const std::string& path) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return false;
  if (errno != ENOENT) return errno == EACCES || errno == EPERM || errno == EROFS;
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = ".";
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return false;
  return errno == EACCES || errno == EPERM || errno == EROFS;
}

}  // namespace

LoadedComposition CompositionFile::Loaded(ParsedComposition parsed) const {
  if (!parsed.Ok()) return {{}, RefusalMessage(path_, parsed)};
  return {std::move(parsed.composition), std::nullopt, parsed.tempo.value_or(kStartTempo)};
}

namespace {

// PATH with its symbolic links followed, or PATH itself when they cannot be.
std::string TargetOf(const std::string& path) {
  try {
    return FollowedPath(path);
  } catch (const OutputFileError&) {
    return path;
  }
}

// Whether TEXT, read from the file, is DATA, or DATA padded with blanks as a save in place
// pads it before the cut.
bool Holds(const std::string& text, const std::string& data) {
  return text.starts_with(data) && text.find_first_not_of(' ', data.size()) == std::string::npos;
}

// Whether the file open at FD holds DATA (as Holds() takes it): a save in place that reached
// it whole, though its recovery copy was not removed. Reads from the start and goes back.
bool Completed(int fd, const std::string& data) {
  struct stat st {};
  std::string text;
  const bool read = ::fstat(fd, &st) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 &&
                    !ReadUpTo(fd, static_cast<std::size_t>(st.st_size) + 1, text);
  return ::lseek(fd, 0, SEEK_SET) == 0 && read && Holds(text, data);
}

}  // namespace

std::optional<std::string> CompositionFile::Recover(int fd) {
  const std::optional<RecoveryCopy> copy = FindRecoveryCopy(recovery_folders_, fd, TargetOf(path_));
  if (!copy) return std::nullopt;
  if (Completed(fd, copy->data)) {
    RemoveRecoveryCopy(copy->path);  // only its removal was lost
    return std::nullopt;
  }
  try {
    // In place as the save was; should this be cut short too, the copy is still there.
    OutputFile file(path_, {.in_place = true});
    file.PadInPlace(' ');
    file.Write(copy->data);
    file.Commit();
    RemoveRecoveryCopy(copy->path);
  } catch (const OutputFileError& e) {
    // Still shorter than the text: the room was never taken, neither by the save nor now, and
    // the room comes before the first byte of the text: the file holds the old text whole.
    struct stat st {};
    const bool untouched =
        ::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) < copy->data.size();
    if (!untouched) {
      throw OutputFileError(path_, "a save was cut short and could not be completed (" +
                                       e.Reason() + "); its text is in " + copy->path);
    }
    // As the save itself would have failed: the text before it stays.
    RemoveRecoveryCopy(copy->path);
    return NotRestoredMessage(path_, e.Reason());
  }
  return RestoredMessage(path_);
}

LoadedComposition CompositionFile::LoadReadOnly() {
  const auto failed = [this](const std::string& reason) {
    return LoadedComposition{{}, "tunelo: " + path_ + ": " + reason};
  };
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0 && errno != ENOENT) return failed(std::strerror(errno));
  std::string text;
  if (fd >= 0) {
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::optional<std::string> error =
        regular ? ReadComposition(fd, text) : std::string("not a regular file");
    if (const std::optional<RecoveryCopy> copy =
            regular && !error ? FindRecoveryCopy(recovery_folders_, fd, TargetOf(path_))
                              : std::nullopt;
        copy && !Completed(fd, copy->data) &&
        static_cast<std::size_t>(st.st_size) >= copy->data.size()) {
      // Nothing can complete it, and the file may hold a piece of the text saved (a file
      // shorter than it holds the old text whole: the room comes before the text).
      error = "a save was cut short and the file is read-only now; its text is in " + copy->path;
    }
    ::close(fd);
    if (error) return failed(*error);
  }
  LoadedComposition loaded = Loaded(ParseComposition(text));
  if (loaded.error) return loaded;
  const std::lock_guard lock(mutex_);
  read_only_ = true;
  loaded_ = CompositionText(loaded.tempo, loaded.composition);
  return loaded;
}

LoadedComposition CompositionFile::Load() {
  const auto failed = [this](const std::string& reason) {
    return LoadedComposition{{}, "tunelo: " + path_ + ": " + reason};
  };
  if (const std::optional<std::string> reason = Unfit(path_)) return failed(*reason);
  if (MayNotWrite(path_)) return LoadReadOnly();
  if (const std::optional<std::string> in_use = LockPath()) return failed(*in_use);
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    // Not blocking, should a FIFO have taken the file's place since.
    fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? LoadedComposition{} : failed(std::strerror(errno));
    struct stat st {};
    struct stat now {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return failed("not a regular file");
    }
    if (const std::optional<std::string> in_use = Lock(fd)) {
      ::close(fd);
      return failed(*in_use);
    }
    // Another piano's save may have put a new file in its place before the lock: lock that.
    if (::stat(path_.c_str(), &now) != 0 || !SameFile(st, now)) {
      ::close(fd);
      fd = -1;
      if (attempt == 10) return failed(std::strerror(EAGAIN));
    }
  }
  std::optional<std::string> recovered;
  try {
    recovered = Recover(fd);
  } catch (const OutputFileError& e) {
    ::close(fd);
    return failed(e.Reason());
  }
  std::string text;
  if (const std::optional<std::string> error = ReadComposition(fd, text)) {
    ::close(fd);
    return failed(*error);
  }
  LoadedComposition loaded = Loaded(ParseComposition(text));
  loaded.recovered = std::move(recovered);
  struct stat st {};
  if (loaded.error || ::fstat(fd, &st) != 0) {
    ::close(fd);
    return loaded.error ? loaded : failed(std::strerror(errno));
  }
  {
    const std::lock_guard lock(mutex_);
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = fd;
    known_ = std::move(text);
    known_size_ = st.st_size;
  }
  return loaded;
}

void CompositionFile::Changed(std::int16_t tempo, const std::string& composition) {
  std::string text = CompositionText(tempo, composition);
  std::uint64_t change = 0;
  {
    const std::lock_guard lock(mutex_);
    if (read_only_) {
      differs_ = text != loaded_;
      return;
    }
    change = ++changes_;
  }
  Push({Command::Kind::Change, std::move(text), change});
}

void CompositionFile::Flush() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = ++flushes_asked_;
  commands_.push_back({Command::Kind::Flush, {}, 0});
  wake_.notify_one();
  answered_.wait(lock, [&] { return flushes_done_ >= ticket; });
}

void CompositionFile::Run() {
  std::unique_lock lock(mutex_);
  std::optional<std::chrono::steady_clock::time_point> due;  // when the burst is saved
  for (;;) {
    const auto waiting = [this] { return !commands_.empty(); };
    if (due) {
      if (!wake_.wait_until(lock, *due, waiting)) {
        due.reset();
        SaveLatest(lock);
        continue;
      }
    } else {
      wake_.wait(lock, waiting);
    }
    Command command = std::move(commands_.front());
    commands_.pop_front();
    switch (command.kind) {
      case Command::Kind::Change:
        latest_ = std::move(command.text);
        latest_change_ = command.change;
        if (!due) due = std::chrono::steady_clock::now() + options_.delay;
        break;
      case Command::Kind::Flush:
        due.reset();
        SaveLatest(lock);
        ++flushes_done_;
        answered_.notify_all();
        break;
      case Command::Kind::Stop:
        SaveLatest(lock);
        return;
    }
  }
}

void CompositionFile::SaveLatest(std::unique_lock<std::mutex>& lock) {
  if (latest_change_ == saved_) return;
  const std::uint64_t saving = latest_change_;
  const std::string text = latest_;
  lock.unlock();

  std::string error;
  std::optional<std::string> kept;  // where the text went, when not into the file
  try {
    if (!KeptBeside() && ChangedOnDisk()) {
      kept = KeepBeside(path_, text);
      // Locked too, so that a piano started on it is refused.
      const int fd = ::open(kept->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      if (fd >= 0) {
        [[maybe_unused]] const std::optional<std::string> in_use = Lock(fd);
      }
      Written(text, fd);
    } else {
      OutputFile file(
          SavePath(),
          {.lock = true, .keep_hard_links = true, .recovery_folders = recovery_folders_});
      file.PadInPlace(' ');  // blanks, which music skips and the loader ignores at the end
      file.Write(text);
      file.Commit();
      Written(text, file.TakeLock());
    }
  } catch (const OutputFileError& e) {
    error = e.Reason();
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (kept) {
    {
      const std::lock_guard guard(mutex_);
      save_path_ = *kept;
    }
    if (kept_report_) kept_report_(*kept);
  }

  lock.lock();
  const bool newly_failing = !error.empty() && outcome_ != Outcome::Failed;
  if (error.empty()) {
    saved_ = saving;
    ++saves_;
    outcome_ = Outcome::Saved;
    error_.clear();
  } else {
    outcome_ = Outcome::Failed;
    error_ = error;
  }
  if (newly_failing && report_) {
    lock.unlock();
    report_(error);
    lock.lock();
  }
}

CompositionFile::Outcome CompositionFile::LastOutcome() const {
  const std::lock_guard lock(mutex_);
  return outcome_;
}

std::string CompositionFile::LastError() const {
  const std::lock_guard lock(mutex_);
  return error_;
}

std::size_t CompositionFile::Saves() const {
  const std::lock_guard lock(mutex_);
  return saves_;
}

bool CompositionFile::Unsaved() const {
  const std::lock_guard lock(mutex_);
  return read_only_ ? differs_ : changes_ != saved_;
}

bool CompositionFile::ReadOnly() const {
  const std::lock_guard lock(mutex_);
  return read_only_;
}

}  // namespace tunelo::keyboard
