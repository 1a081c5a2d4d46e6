// Files written whole or not at all; see output_file.h.

#include "common/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <utility>

#include "common/in_place_recovery.h"
#include "common/write_all.h"

namespace tunelo {

namespace {

// The named temporaries that exist at the moment, for signal handlers to remove. A slot is
// free (0), held by whoever is changing or reading it (1), or lists a path (2).
constexpr int kFree = 0;
constexpr int kHeld = 1;
constexpr int kListed = 2;
constexpr std::size_t kSlots = 16;

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX]{};
};
static_assert(std::atomic<int>::is_always_lock_free);

constinit std::array<Slot, kSlots> slots{};

std::optional<int> List(const std::string& path) {
  if (path.size() >= PATH_MAX) return std::nullopt;
  for (std::size_t i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (slots[i].state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire)) {
      std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
      slots[i].state.store(kListed, std::memory_order_release);
      return static_cast<int>(i);
    }
  }
  return std::nullopt;
}

void Unlist(int index, const std::string& path) {
  Slot& slot = slots[static_cast<std::size_t>(index)];
  int expected = kListed;
  if (!slot.state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire)) return;
  // RemoveTemporaryFiles may have freed the slot and someone else listed another path.
  slot.state.store(path == slot.path ? kFree : kListed, std::memory_order_release);
}

// Whether the kernel's rule for links in shared folders refuses to follow the link AT (its
// own status LINK): in a sticky folder anyone may write, a link is followed only by its
// owner or when the folder's owner owns it too.
bool ProtectedLink(const std::string& at, const struct stat& link) {
  if (link.st_uid == ::geteuid()) return false;
  const std::filesystem::path folder = std::filesystem::path(at).parent_path();
  struct stat st {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0) return false;
  const bool shared = (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0;
  return shared && link.st_uid != st.st_uid;
}

// PATH with every symbolic link on the way to the last component followed: the file that a
// write through PATH changes, whether or not it exists yet.
std::string FollowLinks(const std::string& path) {
  namespace fs = std::filesystem;
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    if (ProtectedLink(at, st)) {
      throw OutputFileError(
          path, "not following " + at + ": a link another user owns in a shared sticky folder");
    }
    std::array<char, PATH_MAX> link{};
    const ssize_t n = ::readlink(at.c_str(), link.data(), link.size() - 1);
    if (n < 0) throw FileAccessError(path, errno);
    const fs::path to(std::string(link.data(), static_cast<std::size_t>(n)));
    at = to.is_absolute() ? to.string() : (fs::path(at).parent_path() / to).string();
  }
  throw FileAccessError(path, ELOOP);
}

std::string HiddenStem(const std::string& folder, const std::string& name) {
  constexpr std::size_t kAdded = 8;  // the dots and the six characters
  return (std::filesystem::path(folder) / ("." + NameThatFits(folder, name, kAdded) + "."))
      .string();
}

// Whether the folder would refuse to let this user rename a file over ST: another user's
// file in a sticky folder this user does not own either.
bool RenameRefused(const std::string& folder, const struct stat& st) {
  const uid_t user = ::geteuid();
  struct stat shared {};
  if (user == 0 || st.st_uid == user || ::stat(folder.c_str(), &shared) != 0) return false;
  return (shared.st_mode & S_ISVTX) != 0 && shared.st_uid != user;
}

// Six characters that differ from call to call and from process to process.
std::string UniqueSuffix() {
  static std::atomic<std::uint64_t> counter{0};
  constexpr std::string_view kDigits =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::uint64_t n =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<std::uint64_t>(::getpid()) << 32) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15u);
  std::string suffix(6, '0');
  for (char& c : suffix) {
    c = kDigits[n % kDigits.size()];
    n /= kDigits.size();
  }
  return suffix;
}

}  // namespace

OutputFileError::OutputFileError(std::string path, std::string reason)
    : RunTimeError(75, "Path/File access error: " + path + ": " + reason),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

OutputFileError FileAccessError(const std::string& path, int error) {
  return {path, std::strerror(error)};
}

std::string NameThatFits(const std::string& folder, const std::string& name, std::size_t added) {
  const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  const std::size_t most = longest > static_cast<long>(added) ? static_cast<std::size_t>(longest)
                                                              : std::size_t{NAME_MAX};
  std::size_t kept = std::min(name.size(), most > added ? most - added : 0);
  while (kept > 0 && kept < name.size() &&
         (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) {
    --kept;
  }
  return name.substr(0, kept);
}

std::string FollowedPath(const std::string& path) {
  return FollowLinks(path);
}

void RemoveTemporaryFiles() noexcept {
  for (Slot& slot : slots) {
    int expected = kListed;
    if (slot.state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire)) {
      ::unlink(slot.path);
      slot.state.store(kFree, std::memory_order_release);
    }
  }
}

bool TemporaryListed(std::string_view path) noexcept {
  bool found = false;
  for (Slot& slot : slots) {
    int expected = kListed;
    if (slot.state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire)) {
      found = found || path == slot.path;
      slot.state.store(kListed, std::memory_order_release);
    }
  }
  return found;
}

OutputFile::OutputFile(std::string path, Options options)
    : path_(std::move(path)), options_(options) {
  if (path_ == "-") {
    mode_ = Mode::Direct;
    fd_ = STDOUT_FILENO;
    owns_fd_ = false;
    return;
  }
  if (path_.empty()) Fail(ENOENT);
  target_ = FollowLinks(path_);

  struct stat st {};
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) Fail(errno);
  if (exists && S_ISDIR(st.st_mode)) Fail(EISDIR);

  if (exists && !S_ISREG(st.st_mode)) {
    OpenDirect(st);
    return;
  }
  if (exists && options_.refuse_read_only &&
      ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
    Fail(errno);
  }
  if (exists && InPlaceWanted(st)) {
    OpenInPlace(st);
    return;
  }
  OpenReplacing(st, exists);
}

bool OutputFile::InPlaceWanted(const struct stat& st) const {
  if (options_.in_place || (options_.keep_hard_links && st.st_nlink > 1)) return true;
  const std::filesystem::path target(target_);
  return RenameRefused(target.has_parent_path() ? target.parent_path().string() : ".", st);
}

void OutputFile::OpenDirect(const struct stat& st) {
  mode_ = Mode::Direct;
  if (S_ISSOCK(st.st_mode)) {
    ConnectSocket();
    return;
  }
  OpenExisting(st);
}

void OutputFile::ConnectSocket() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (target_.size() >= sizeof address.sun_path) Fail(ENAMETOOLONG);
  std::memcpy(address.sun_path, target_.c_str(), target_.size() + 1);
  for (const int type : {SOCK_STREAM, SOCK_SEQPACKET, SOCK_DGRAM}) {
    fd_ = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
    if (fd_ < 0) Fail(errno);
    // The socket API takes its address through the generic type.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      socket_ = true;
      return;
    }
    const int failed = errno;
    ::close(fd_);
    fd_ = -1;
    if (failed != EPROTOTYPE) Fail(failed);
  }
  Fail(EPROTOTYPE);
}

void OutputFile::OpenExisting(const struct stat& looked_at) {
  fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) Fail(errno);
  CheckOpened(looked_at);
}

void OutputFile::OpenReplacing(const struct stat& st, bool exists) {
  const std::filesystem::path target(target_);
  folder_ = target.has_parent_path() ? target.parent_path().string() : ".";
  // New files take 0666 less the umask from the kernel; a replaced file keeps its bits.
  OpenTemporary(folder_, target.filename().string(), exists);
  if (fd_ < 0) {
    // The folder takes no new file, but the file may be writable.
    const int failed = errno;
    if (!exists || (failed != EACCES && failed != EPERM && failed != EROFS)) Fail(failed);
    OpenInPlace(st);
    return;
  }
  // A file nobody else has seen yet: the lock cannot be refused.
  if (options_.lock && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) Fail(errno);
  if (exists) TakeOwnerAndBits(st);
}

void OutputFile::OpenInPlace(const struct stat& st) {
  // The data is kept until Commit. Read too where it may, to write only what differs.
  mode_ = Mode::InPlace;
  fd_ = ::open(target_.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0 && errno == EACCES) fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) Fail(errno);
  CheckOpened(st);
}

void OutputFile::TakeOwnerAndBits(const struct stat& replaced) {
  if (replaced.st_uid != ::geteuid() || replaced.st_gid != ::getegid()) {
    [[maybe_unused]] const int ignored = ::fchown(fd_, replaced.st_uid, replaced.st_gid);
  }
  if (::fchmod(fd_, replaced.st_mode & 07777) != 0) Fail(errno);
}

void OutputFile::CheckOpened(const struct stat& looked_at) {
  // Another file put in its place between the look and the open is not written.
  struct stat opened {};
  if (::fstat(fd_, &opened) != 0) Fail(errno);
  if (opened.st_dev != looked_at.st_dev || opened.st_ino != looked_at.st_ino ||
      (opened.st_mode & S_IFMT) != (looked_at.st_mode & S_IFMT)) {
    Discard();
    throw OutputFileError(path_, "replaced while it was being opened");
  }
}

void OutputFile::OpenTemporary(const std::string& folder, const std::string& name, bool replaces) {
  // Created 0600 where it replaces a file (the constructor then sets the old bits), else
  // 0666 for the umask to narrow.
  const mode_t mode = replaces ? 0600 : 0666;
  if (!options_.named_temporary) {
    // An unnamed file first: should the program be killed, nothing is left.
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return;
  }
  const std::string stem = HiddenStem(folder, name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = stem + UniqueSuffix();
    // Listed before it exists, so that no moment passes where a signal would leave it.
    temp_slot_ = List(candidate);
    if (!temp_slot_) {
      errno = candidate.size() >= PATH_MAX ? ENAMETOOLONG : EMFILE;
      return;
    }
    fd_ = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOCTTY, mode);
    const int failed = errno;
    if (fd_ >= 0) {
      temp_ = candidate;
      return;
    }
    Unlist(*temp_slot_, candidate);
    temp_slot_.reset();
    errno = failed;
    if (failed != EEXIST) return;
  }
}

OutputFile::~OutputFile() {
  if (!done_) Discard();
  if (locked_fd_ >= 0) ::close(locked_fd_);
}

int OutputFile::TakeLock() {
  return std::exchange(locked_fd_, -1);
}

void OutputFile::Discard() noexcept {
  if (fd_ >= 0 && owns_fd_) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  if (temp_slot_) Unlist(*temp_slot_, temp_);
  temp_slot_.reset();
  temp_.clear();
  buffer_.clear();
  done_ = true;
}

void OutputFile::Fail(int error) {
  Discard();
  throw FileAccessError(path_, error != 0 ? error : EIO);
}

bool OutputFile::Put(const std::byte* data, std::size_t size) {
  return socket_ ? SendAll(fd_, data, size) : WriteAll(fd_, data, size);
}

void OutputFile::Write(std::span<const std::byte> data) {
  if (done_) throw FileAccessError(path_, EBADF);
  if (mode_ == Mode::InPlace) {
    buffer_.insert(buffer_.end(), data.begin(), data.end());
    return;
  }
  if (!Put(data.data(), data.size())) Fail(errno);
}

void OutputFile::Write(std::string_view text) {
  Write(std::as_bytes(std::span(text)));
}

void OutputFile::PWrite(std::span<const std::byte> data, std::uint64_t offset) {
  if (done_) throw FileAccessError(path_, EBADF);
  if (mode_ == Mode::Direct) Fail(ESPIPE);
  if (mode_ == Mode::InPlace) {
    const std::size_t at = static_cast<std::size_t>(offset);
    if (buffer_.size() < at + data.size()) buffer_.resize(at + data.size());
    std::copy(data.begin(), data.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
    return;
  }
  if (!PWriteAll(fd_, data.data(), data.size(), offset)) Fail(errno);
}

void OutputFile::Commit() {
  if (done_) throw FileAccessError(path_, EBADF);
  if (mode_ == Mode::Direct) {
    CommitDirect();
  } else if (mode_ == Mode::InPlace) {
    CommitInPlace();
  } else {
    CommitReplace();
  }
}

void OutputFile::CommitDirect() {
  const int fd = fd_;
  fd_ = -1;
  done_ = true;
  if (owns_fd_ && ::close(fd) != 0) throw FileAccessError(path_, errno);
}

void OutputFile::CommitInPlace() {
  // The recovery copy and the room first, then the new bytes over the old, and only then the
  // file cut to its length: a failure before the first byte changes nothing, a reader never
  // finds less than either text, and a kill leaves the copy to complete the write. A shorter
  // text padded to the old length leaves no old tail behind it, and is on disk before the cut.
  struct stat st {};
  if (::fstat(fd_, &st) != 0) Fail(errno);
  const off_t old_size = st.st_size;
  const auto size = static_cast<off_t>(buffer_.size());
  const std::size_t from = FirstDifference(old_size);
  if (from == buffer_.size() && old_size == size) {
    CloseInPlace();  // the file holds the data already
    return;
  }
  // The limit checked before anything is written, the copy too; a failure before the first
  // byte of the file changes takes the copy away again.
  CheckSizeLimit(pad_ ? std::max(size, old_size) : size);
  std::optional<std::string> copy;
  if (!options_.recovery_folders.empty()) {
    try {
      copy = KeepRecoveryCopy(options_.recovery_folders, fd_, target_, buffer_);
    } catch (const OutputFileError& e) {
      Discard();
      throw OutputFileError(path_, e.Reason());
    }
  }
  try {
    if (size > old_size) ReserveRoom(old_size, size);
  } catch (const OutputFileError&) {
    if (copy) RemoveRecoveryCopy(*copy);
    throw;
  }
  const bool padded = pad_ && old_size > size;
  if (padded) buffer_.resize(static_cast<std::size_t>(old_size), static_cast<std::byte>(*pad_));
  if (from < buffer_.size() &&
      !PWriteAll(fd_, buffer_.data() + from, buffer_.size() - from, from)) {
    Fail(errno);  // the copy stays: the file may hold a piece of the data
  }
  if ((padded && ::fsync(fd_) != 0) || (old_size > size && ::ftruncate(fd_, size) != 0) ||
      ::fsync(fd_) != 0) {
    Fail(errno);
  }
  if (copy) RemoveRecoveryCopy(*copy);
  CloseInPlace();
}

void OutputFile::CloseInPlace() {
  const int fd = fd_;
  fd_ = -1;
  done_ = true;
  buffer_.clear();
  if (::close(fd) != 0) throw FileAccessError(path_, errno);
}

void OutputFile::CheckSizeLimit(off_t new_size) {
  // A write past it would fail part way, or end the process with SIGXFSZ.
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(new_size) > limit.rlim_cur) {
    Fail(EFBIG);
  }
}

void OutputFile::ReserveRoom(off_t old_size, off_t new_size) {
  if (pad_) {
    // Pad bytes after the old data are still the old data to a reader, and take the room
    // on every filesystem; a failure takes them off again.
    const std::vector<std::byte> pads(static_cast<std::size_t>(new_size - old_size),
                                      static_cast<std::byte>(*pad_));
    if (!PWriteAll(fd_, pads.data(), pads.size(), static_cast<std::uint64_t>(old_size))) {
      const int failed = errno;
      [[maybe_unused]] const int ignored = ::ftruncate(fd_, old_size);
      Fail(failed);
    }
    return;
  }
  if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, old_size, new_size - old_size) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS) {
    Fail(errno);
  }
}

std::size_t OutputFile::FirstDifference(off_t old_size) const {
  // What is the same already is not written again: a recorded note rewrites the file's
  // last bytes only.
  const std::size_t common = std::min(buffer_.size(), static_cast<std::size_t>(old_size));
  std::array<std::byte, 8192> old{};
  for (std::size_t at = 0; at < common;) {
    const ssize_t n =
        ::pread(fd_, old.data(), std::min(old.size(), common - at), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return at;  // not readable: written from here
    const auto count = static_cast<std::size_t>(n);
    const auto* mine = buffer_.data() + at;
    const auto differs = std::mismatch(old.begin(), old.begin() + n, mine).first;
    if (differs != old.begin() + n) return at + static_cast<std::size_t>(differs - old.begin());
    at += count;
  }
  return common;
}

void OutputFile::CommitReplace() {
  if (::fsync(fd_) != 0) Fail(errno);
  if (temp_.empty()) NameTemporary();
  RenameOverTarget();
  SyncFolder();
}

void OutputFile::NameTemporary() {
  // Give the unnamed file a hidden name beside the target, then rename it over.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  const std::string stem = HiddenStem(folder_, std::filesystem::path(target_).filename().string());
  for (int attempt = 0; temp_.empty(); ++attempt) {
    const std::string candidate = stem + UniqueSuffix();
    temp_slot_ = List(candidate);
    if (!temp_slot_) Fail(candidate.size() >= PATH_MAX ? ENAMETOOLONG : EMFILE);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp_ = candidate;
    } else {
      const int failed = errno;
      Unlist(*temp_slot_, candidate);
      temp_slot_.reset();
      if (failed != EEXIST || attempt > 100) Fail(failed);
    }
  }
}

void OutputFile::RenameOverTarget() {
  const int fd = fd_;
  fd_ = -1;
  if (options_.lock) {
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
      const int failed = errno;
      ::close(fd);
      Fail(failed);
    }
    locked_fd_ = fd;
  } else if (::close(fd) != 0 || ::rename(temp_.c_str(), target_.c_str()) != 0) {
    Fail(errno);
  }
  Unlist(*temp_slot_, temp_);
  temp_slot_.reset();
  temp_.clear();
  done_ = true;
}

void OutputFile::SyncFolder() const {
  // The rename itself reaches the disk with the folder.
  const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) throw FileAccessError(path_, errno);
  const int synced = ::fsync(folder) == 0 ? 0 : errno;
  ::close(folder);
  // Some filesystems keep no folder to flush, and say so.
  if (synced != 0 && synced != EINVAL && synced != EROFS) throw FileAccessError(path_, synced);
}

}  // namespace tunelo
