// WAV output, written whole or not at all.

#include "tone/wav_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/run_time_error.h"

namespace tunelo::tone {

namespace {

// Builds a WAV file in an unnamed or hidden file and moves it onto the target at the end. The
// constructor opens that file and writes a header for zero samples, Write appends samples and
// counts them, and Commit puts the real sizes over the header and renames. The three share fd_,
// negative once the file is closed, and temp_, the name to remove if the work is abandoned. A
// failed write, link or rename goes through Fail, which cleans up and throws.
RunTimeError FileError(const std::string& path, int error) {
  return {75, "Path/File access error: " + path + ": " + std::strerror(error)};
}

void PutLe(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::array<std::uint8_t, 44> Header(std::uint64_t samples, unsigned rate) {
  // Two bytes a sample: 1000 samples give data = 2000 and a RIFF size of 2036, which leaves out
  // the first 8 bytes of the 2044-byte file.
  const std::uint32_t data = static_cast<std::uint32_t>(samples * 2);
  std::array<std::uint8_t, 44> h{};
  std::memcpy(&h[0], "RIFF", 4);
  PutLe(&h[4], 36 + data, 4);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  PutLe(&h[16], 16, 4);        // format chunk size
  PutLe(&h[20], 1, 2);         // PCM
  PutLe(&h[22], 1, 2);         // mono
  PutLe(&h[24], rate, 4);      // frames a second
  PutLe(&h[28], rate * 2, 4);  // bytes a second
  PutLe(&h[32], 2, 2);         // bytes a frame
  PutLe(&h[34], 16, 2);        // bits a sample
  std::memcpy(&h[36], "data", 4);
  PutLe(&h[40], data, 4);
  return h;
}

bool WriteAll(int fd, const void* data, std::size_t bytes) {
  const char* at = static_cast<const char*>(data);
  while (bytes > 0) {
    // write() may take fewer bytes than asked, so the loop goes on from where it stopped; a signal
    // before any byte was taken just repeats the call.
    const ssize_t n = ::write(fd, at, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    bytes -= static_cast<std::size_t>(n);
  }
  return true;
}

// The mode a new file gets: that of the file it replaces, else 0666 less the umask.
mode_t NewFileMode(const std::string& path) {
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) return old.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a umask of 022 a new file gets 0644.
  return 0666 & ~mask;
}

}  // namespace

WavWriter::WavWriter(std::string path, unsigned rate) : path_(std::move(path)), rate_(rate) {
  const std::filesystem::path target(path_);
  folder_ = target.has_parent_path() ? target.parent_path().string() : ".";
  // An unnamed file in the folder first: should the program be killed, nothing is left.
  fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    // These errors mean that O_TMPFILE is not supported here, so a named temporary is tried; any
    // other, such as a missing folder, is final.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) throw FileError(path_, errno);
    temp_ =
        (std::filesystem::path(folder_) / ("." + target.filename().string() + ".XXXXXX")).string();
    fd_ = ::mkstemp(temp_.data());
    if (fd_ < 0) throw FileError(path_, errno);
  }
  // Holds the first 44 bytes, so that samples land behind them and Commit can overwrite them in
  // place.
  const auto header = Header(0, rate_);
  if (::fchmod(fd_, NewFileMode(path_)) != 0 || !WriteAll(fd_, header.data(), header.size())) {
    Fail(errno);
  }
}

WavWriter::~WavWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

// The constructor calls this too, and no destructor runs for an object whose constructor throws,
// so the descriptor and the name must go here. An error of 0 is reported as EIO.
void WavWriter::Fail(int error) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  committed_ = true;  // nothing left to remove
  throw FileError(path_, error ? error : EIO);
}

void WavWriter::Write(std::span<const std::int16_t> samples) {
  if (fd_ < 0) throw FileError(path_, EBADF);
  // The RIFF sizes are 32 bits.
  if (samples.size() > (0xFFFFFFF0u - 36) / 2 - samples_) Fail(EFBIG);
  bool ok = true;
  if constexpr (std::endian::native == std::endian::little) {
    ok = WriteAll(fd_, samples.data(), samples.size_bytes());
  } else {
    for (std::size_t i = 0; ok && i < samples.size(); ++i) {
      std::uint8_t le[2];
      PutLe(le, static_cast<std::uint16_t>(samples[i]), 2);
      ok = WriteAll(fd_, le, 2);
    }
  }
  if (!ok) Fail(errno);
  // The count stays at or below 2147483622, so the subtraction in the check above can't wrap and
  // 36 + data still fits 32 bits.
  samples_ += samples.size();
}

void WavWriter::Commit() {
  if (fd_ < 0) throw FileError(path_, EBADF);
  const auto header = Header(samples_, rate_);
  if (::pwrite(fd_, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) {
    Fail(errno);
  }
  if (temp_.empty()) {
    // Give the unnamed file a hidden name beside the target, then rename it over.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    const std::string stem =
        (std::filesystem::path(folder_) / ("." + std::filesystem::path(path_).filename().string() +
                                           "." + std::to_string(::getpid()) + "."))
            .string();
    for (int n = 0; temp_.empty(); ++n) {
      const std::string name = stem + std::to_string(n);
      // The /proc entry is a symbolic link; AT_SYMLINK_FOLLOW links the open file itself. A name
      // already taken moves on to the next number, up to 101.
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        temp_ = name;
      } else if (errno != EEXIST || n > 100) {
        Fail(errno);
      }
    }
  }
  // fd_ is cleared first, so that neither Fail nor the destructor closes the same number again if
  // close or rename fails.
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 || ::rename(temp_.c_str(), path_.c_str()) != 0) Fail(errno);
  committed_ = true;
}

void WriteWav(const std::string& path, std::span<const std::int16_t> samples, unsigned rate) {
  WavWriter file(path, rate);
  file.Write(samples);
  file.Commit();
}

}  // namespace tunelo::tone
