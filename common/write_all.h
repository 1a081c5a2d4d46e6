#pragma once
// Writing every byte to a file descriptor, whatever write() hands back: short writes
// go on where they stopped, EINTR tries again, and a non-blocking descriptor that is
// full is waited for. Uses only async-signal-safe calls, so a signal handler may call
// it too.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tunelo {

// True when every byte was written; false on an error (errno tells which).
bool WriteAll(int fd, const void* data, std::size_t size) noexcept;

inline bool WriteAll(int fd, std::string_view bytes) noexcept {
  return WriteAll(fd, bytes.data(), bytes.size());
}

// The same at OFFSET in a file that can seek, leaving its own offset where it was.
bool PWriteAll(int fd, const void* data, std::size_t size, std::uint64_t offset) noexcept;

// The same to a socket, whose reader going away is an EPIPE, never a SIGPIPE.
bool SendAll(int fd, const void* data, std::size_t size) noexcept;

}  // namespace tunelo
