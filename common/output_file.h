#pragma once
// How the programs write a file: whole or not at all.
//
// A regular file, or one that does not exist yet, is replaced atomically: the data goes to
// a temporary in the same folder (an unnamed O_TMPFILE where the filesystem has it, else a
// hidden ".NAME.XXXXXX"), is flushed to disk and renamed over the target by Commit(). A
// symbolic link is followed: the link stays, the file it leads to is replaced; as the kernel
// does, a link in a sticky folder anyone may write is not followed when another user owns it
// (neither the follower nor the folder's owner). The permission
// bits of the file replaced are kept (new files get 0666 less the umask). Where the folder
// cannot take a new file but the file itself is writable, the data is kept in memory and
// written into the file in place at Commit(): the new data over the old, then the file cut to
// its length. Room for a longer file is taken before any old byte changes (the size limit
// checked, the space reserved), so that a full disk or the limit fails with the old data
// whole; only the bytes from the first that differs are written, and with a pad byte a
// shorter text overwrites the old tail with it before the cut. A file the folder would not
// let this user rename over (another user's in a sticky folder) is written in place too.
// Such a write can still be cut short by a kill or a power loss; with recovery folders the
// new data is first kept whole in a recovery copy (in_place_recovery.h), which whoever opens
// the file next puts back.
//
// Any other existing target (character or block device, FIFO, socket) is opened and written
// directly, never replaced; opening a FIFO blocks until a reader opens it. A socket is
// connected to. What is opened is checked to be what was looked at: a file put in its
// place meanwhile is an error, not written. "-" is standard output, written directly.
//
// Without Commit() (an error, an exception, plain destruction) an existing target is left as
// it was and no temporary is left. Named temporaries are also listed where signal handlers
// reach them: a handler for SIGINT, SIGTERM, SIGHUP … calls RemoveTemporaryFiles().

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_time_error.h"

namespace tunelo {

// "Path/File access error" (75). The message names the file and the reason; Text() gives
// "FILE: REASON" for a program's own line on standard error.
class OutputFileError : public RunTimeError {
 public:
  OutputFileError(std::string path, std::string reason);
  const std::string& Path() const { return path_; }
  const std::string& Reason() const { return reason_; }
  std::string Text() const { return path_ + ": " + reason_; }

 private:
  std::string path_;
  std::string reason_;
};

// The error for PATH and errno value ERROR (strerror's text).
OutputFileError FileAccessError(const std::string& path, int error);

struct OutputFileOptions {
  // Use a named hidden temporary even where O_TMPFILE works (tests reach that path so).
  bool named_temporary = false;
  // A replacing file comes locked (flock, exclusive) before it takes the target's place;
  // TakeLock() hands over the descriptor that holds the lock.
  bool lock = false;
  // An existing file this user may not write is refused ("Permission denied"), as the
  // shell's > refuses it, rather than replaced through its folder.
  bool refuse_read_only = false;
  // An existing file with more than one name is written in place, so that its names stay
  // one file.
  bool keep_hard_links = false;
  // An existing regular file is written in place whatever its folder allows.
  bool in_place = false;
  // In place: the new data goes whole to a recovery copy in the first of these folders that
  // takes it before the file is written, and the copy goes once the file holds the data on
  // disk (in_place_recovery.h). No folder takes it: the write fails, the file unchanged.
  std::vector<std::string> recovery_folders{};
};

class OutputFile {
 public:
  using Options = OutputFileOptions;

  // How the data reaches the target.
  enum class Mode {
    Replace,  // a temporary renamed over the target at Commit()
    InPlace,  // kept in memory, written into the existing file at Commit()
    Direct,   // written straight to the target: standard output, a device, FIFO or socket
  };

  // Opens PATH for writing; throws OutputFileError.
  explicit OutputFile(std::string path, Options options = {});
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(std::span<const std::byte> data);
  void Write(std::string_view text);

  // Whether PWrite works: false for direct targets, which see the data as a stream.
  bool Seekable() const { return mode_ != Mode::Direct; }
  // Overwrites (or extends) what has been written, OFFSET bytes from its start.
  void PWrite(std::span<const std::byte> data, std::uint64_t offset);

  // In place, when the data is shorter than the file: writes it padded to the old length
  // with PAD first and cuts the file only after that, so that a kill in between leaves the
  // data and padding, never the data followed by the old tail. For data that a reader takes
  // as the same with PAD bytes after it.
  void PadInPlace(char pad) { pad_ = pad; }

  // Flushes the data to disk and puts it in place; after it the object is spent.
  void Commit();

  const std::string& Path() const { return path_; }
  Mode GetMode() const { return mode_; }

  // After Commit() with Options::lock: the descriptor of the file now in place, still
  // locked, for the caller to keep and close; -1 where nothing replaced the target.
  int TakeLock();

 private:
  [[noreturn]] void Fail(int error);
  void Discard() noexcept;
  // Opening, by the kind of target.
  void OpenDirect(const struct stat& st);
  void ConnectSocket();
  void OpenExisting(const struct stat& looked_at);
  void OpenReplacing(const struct stat& st, bool exists);
  void OpenInPlace(const struct stat& st);
  bool InPlaceWanted(const struct stat& st) const;
  void TakeOwnerAndBits(const struct stat& replaced);
  void CheckOpened(const struct stat& looked_at);
  void OpenTemporary(const std::string& folder, const std::string& name, bool replaces);
  bool Put(const std::byte* data, std::size_t size);  // every byte, to a socket or not
  // Commit(), by mode.
  void CommitDirect();
  void CommitInPlace();
  void CloseInPlace();
  void CheckSizeLimit(off_t new_size);
  void ReserveRoom(off_t old_size, off_t new_size);
  std::size_t FirstDifference(off_t old_size) const;  // in place: the first byte to write
  void CommitReplace();
  void NameTemporary();  // an unnamed temporary gets a hidden name beside the target
  void RenameOverTarget();
  void SyncFolder() const;

  std::string path_;    // as given: what errors name
  std::string target_;  // the file replaced: symbolic links followed
  Options options_;
  Mode mode_ = Mode::Replace;
  int fd_ = -1;
  bool owns_fd_ = true;
  bool socket_ = false;
  std::string temp_;               // a named temporary, if any
  std::optional<int> temp_slot_;   // its place in the signal handlers' list
  std::string folder_;             // where target_ lives
  std::vector<std::byte> buffer_;  // InPlace: the data until Commit()
  std::optional<char> pad_;        // InPlace: see PadInPlace
  bool done_ = false;              // committed or failed: nothing more to do
  int locked_fd_ = -1;             // Options::lock: the committed file, until TakeLock()
};

// PATH with every symbolic link on the way to its last component followed: the file that a
// write through PATH changes, whether or not it exists yet. Throws OutputFileError.
std::string FollowedPath(const std::string& path);

// NAME cut short, at a character's start, so that ADDED more bytes after it still make a
// name that FOLDER takes.
std::string NameThatFits(const std::string& folder, const std::string& name, std::size_t added);

// Unlinks every named temporary still listed. Async-signal-safe: a signal handler calls it
// before the process ends.
void RemoveTemporaryFiles() noexcept;

// Whether a named temporary is listed at PATH (tests).
bool TemporaryListed(std::string_view path) noexcept;

}  // namespace tunelo
