#pragma once
// Recovery copies: what keeps an in-place write whole across a kill or a power loss.
//
// A file written in place (output_file.h) can be cut short in the middle of the write: the
// kernel stops a write between pages for a fatal signal, and a power loss keeps whatever
// pages reached the disk. So before the first byte goes in, the whole new data is written to
// a recovery copy and flushed (a temporary renamed into place), and the copy is removed once
// the file holds the data on disk. A copy that is still there means the write was cut short:
// whoever opens the file next puts the data back (the same way, in place).
//
// The copies live in a folder of the user's own that survives a reboot, as the file does:
// $XDG_STATE_HOME/tunelo, else ~/.local/state/tunelo; where that takes no file (a home that
// is not there or not writable, a full disk), /tmp/tunelo-UID. A copy holds the data alone,
// so that it is no larger than the file (a file-size limit that lets the file grow lets the
// copy be written); its name says which file it is for: the file's device, inode and birth
// time (so that a later file given the same inode is not taken for it), or where the
// filesystem keeps no birth time, a hash of the file's path in place of the time.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tunelo {

// The folders a copy may be kept in, the first preferred: their paths only, nothing made.
std::vector<std::string> RecoveryFolders();

// The user's own folder under /tmp, made if need be: /tmp/tunelo-UID, or nothing where it
// cannot be had safely (another user's, or writable by others).
std::optional<std::string> PrivateTmpFolder();

// Writes the copy of DATA for the file open at FD, reached through TARGET (symbolic links
// followed), to the first of FOLDERS that takes it; gives the copy's path. Throws
// OutputFileError naming TARGET when no folder does.
std::string KeepRecoveryCopy(const std::vector<std::string>& folders, int fd,
                             const std::string& target, std::span<const std::byte> data);

// Removes the copy at PATH.
void RemoveRecoveryCopy(const std::string& path) noexcept;

struct RecoveryCopy {
  std::string path;  // the copy's own
  std::string data;  // what the file must hold
};

// The copy left in one of FOLDERS for the file open at FD, reached through TARGET, when a
// write into it was cut short.
std::optional<RecoveryCopy> FindRecoveryCopy(const std::vector<std::string>& folders, int fd,
                                             const std::string& target);

}  // namespace tunelo
