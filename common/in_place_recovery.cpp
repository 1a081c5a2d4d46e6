// Recovery copies of in-place writes; see in_place_recovery.h.

#include "common/in_place_recovery.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/output_file.h"
#include "common/write_all.h"

namespace tunelo {

namespace {

// Whether FOLDER is a folder of this user's that no one else may write; made first, with the
// folders leading to it, when MAKE says so.
bool OwnFolder(const std::string& folder, bool make) {
  if (make) {
    // Every missing step 0700, as the user's state folders are made.
    std::string step;
    for (const auto& part : std::filesystem::path(folder)) {
      step = (std::filesystem::path(step) / part).string();
      ::mkdir(step.c_str(), 0700);
    }
  }
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 022) == 0;
}

// The file's birth time in nanoseconds, where the filesystem keeps one; else 0.
std::uint64_t BirthTime(int fd) {
  struct statx st {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &st) != 0 || (st.stx_mask & STATX_BTIME) == 0) {
    return 0;
  }
  return static_cast<std::uint64_t>(st.stx_btime.tv_sec) * 1000000000u + st.stx_btime.tv_nsec;
}

// "DEV-INO-bTIME.recovery", or "DEV-INO-pHASH.recovery" without a birth time; nothing when
// FD cannot be looked at.
std::optional<std::string> CopyName(int fd, const std::string& target) {
  struct stat file {};
  if (::fstat(fd, &file) != 0) return std::nullopt;
  std::uint64_t mark = BirthTime(fd);
  char kind = 'b';
  if (mark == 0) {
    // The file's folder by its device and inode and the file's name, as any path to it gives.
    const std::filesystem::path path(target);
    struct stat folder {};
    if (::stat(path.has_parent_path() ? path.parent_path().c_str() : ".", &folder) != 0) {
      return std::nullopt;
    }
    kind = 'p';
    mark = 14695981039346656037u;  // FNV-1a
    const auto mix = [&mark](std::string_view bytes) {
      for (const char c : bytes) mark = (mark ^ static_cast<unsigned char>(c)) * 1099511628211u;
    };
    mix(std::to_string(folder.st_dev) + "-" + std::to_string(folder.st_ino) + "/");
    mix(path.filename().string());
  }
  std::array<char, 80> name{};
  std::snprintf(name.data(), name.size(), "%jx-%jx-%c%jx.recovery",
                static_cast<std::uintmax_t>(file.st_dev), static_cast<std::uintmax_t>(file.st_ino),
                kind, static_cast<std::uintmax_t>(mark));
  return std::string(name.data());
}

bool ReadAll(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
  if (fd < 0) return false;
  std::array<char, 1 << 16> block{};
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return n == 0;
    }
    text.append(block.data(), static_cast<std::size_t>(n));
  }
}

// Writes DATA, flushed, to an unnamed file in FOLDER and gives it the name PATH, the folder
// flushed too: a kill leaves no file behind, or the copy whole. 0 when done, -1 when the
// filesystem has no unnamed files or PATH is taken, else the errno value.
int LinkCopy(const std::string& folder, const std::string& path, std::span<const std::byte> data) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? -1 : errno;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  int error = 0;
  if (!WriteAll(fd, data.data(), data.size()) || ::fsync(fd) != 0 ||
      ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    error = errno == EEXIST ? -1 : errno;
  }
  ::close(fd);
  if (error != 0) return error;
  const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (at < 0 || ::fsync(at) != 0) error = errno;
  if (at >= 0) ::close(at);
  if (error != 0 && error != EINVAL) {
    ::unlink(path.c_str());
    return error;
  }
  return 0;
}

// Removes a named temporary of the copy NAME in FOLDER that a kill left (where the copy
// could not be written unnamed): only the holder of the file's lock writes its copy.
void RemoveLeftTemporaries(const std::string& folder, const std::string& name) {
  std::error_code ignored;
  const std::string stem = "." + name + ".";
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    if (entry.path().filename().string().starts_with(stem)) {
      std::filesystem::remove(entry.path(), ignored);
    }
  }
}

}  // namespace

std::optional<std::string> PrivateTmpFolder() {
  const std::string folder = "/tmp/tunelo-" + std::to_string(::geteuid());
  ::mkdir(folder.c_str(), 0700);
  if (!OwnFolder(folder, false)) return std::nullopt;
  return folder;
}

std::vector<std::string> RecoveryFolders() {
  namespace fs = std::filesystem;
  std::vector<std::string> folders;
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  if (state != nullptr && fs::path(state).is_absolute()) {
    folders.push_back((fs::path(state) / "tunelo").string());
  } else if (home != nullptr && fs::path(home).is_absolute()) {
    folders.push_back((fs::path(home) / ".local/state/tunelo").string());
  } else if (const passwd* user = ::getpwuid(::geteuid()); user != nullptr) {
    folders.push_back((fs::path(user->pw_dir) / ".local/state/tunelo").string());
  }
  folders.push_back("/tmp/tunelo-" + std::to_string(::geteuid()));
  return folders;
}

std::string KeepRecoveryCopy(const std::vector<std::string>& folders, int fd,
                             const std::string& target, std::span<const std::byte> data) {
  const std::optional<std::string> name = CopyName(fd, target);
  if (!name) throw FileAccessError(target, errno);
  std::string reason = "no folder of the user's own";
  for (const std::string& folder : folders) {
    if (!OwnFolder(folder, true)) continue;
    const std::string path = (std::filesystem::path(folder) / *name).string();
    const int error = LinkCopy(folder, path, data);
    if (error == 0) return path;
    if (error > 0) {
      reason = path + ": " + std::strerror(error);
      continue;
    }
    try {
      // No unnamed file here, or a copy there already: a temporary renamed over it.
      OutputFile copy(path);
      copy.Write(data);
      copy.Commit();
      return path;
    } catch (const OutputFileError& e) {
      reason = e.Text();
    }
  }
  throw OutputFileError(target, "no recovery copy could be kept: " + reason);
}

void RemoveRecoveryCopy(const std::string& path) noexcept {
  ::unlink(path.c_str());
}

std::optional<RecoveryCopy> FindRecoveryCopy(const std::vector<std::string>& folders, int fd,
                                             const std::string& target) {
  const std::optional<std::string> name = CopyName(fd, target);
  if (!name) return std::nullopt;
  for (const std::string& folder : folders) {
    if (!OwnFolder(folder, false)) continue;
    RemoveLeftTemporaries(folder, *name);
    RecoveryCopy copy{(std::filesystem::path(folder) / *name).string(), {}};
    if (ReadAll(copy.path, copy.data)) return copy;
  }
  return std::nullopt;
}

}  // namespace tunelo
