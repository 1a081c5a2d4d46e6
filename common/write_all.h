#pragma once
// Writing every byte to a file descriptor, whatever write() hands back: short writes
// go on where they stopped, EINTR tries again, and a non-blocking descriptor that is
// full is waited for. Uses only async-signal-safe calls, so a signal handler may call
// it too.

#include <cstddef>
#include <string_view>

namespace tunelo {

// True when every byte was written; false on an error (errno tells which).
bool WriteAll(int fd, const void* data, std::size_t size) noexcept;

inline bool WriteAll(int fd, std::string_view bytes) noexcept {
  return WriteAll(fd, bytes.data(), bytes.size());
}

}  // namespace tunelo
