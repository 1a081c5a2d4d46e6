/*
 * One retry loop serves three writers that differ only in the system call they pass in; it tells
 * that call how many bytes are done, which only the positioned write uses.
 */
#include "common/write_all.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace tunelo {

namespace {

// Every byte through PUT(at, size, written so far), which writes once as write() does.
template <typename Put>
bool PutAll(int fd, const void* data, std::size_t size, Put put) noexcept {
  const char* at = static_cast<const char*>(data);
  std::size_t written = 0;
  // A size of 0 makes no call at all and counts as success.
  while (size > 0) {
    const ssize_t n = put(at, size, written);
    if (n > 0) {
      at += n;
      size -= static_cast<std::size_t>(n);
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{.fd = fd, .events = POLLOUT, .revents = 0};
      // Waits without a time limit; an error or hang-up also ends the wait, and the next put then
      // meets it.
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return false;
      continue;
    }
    if (n == 0) errno = EIO;  // nothing written and no reason given: it will not get better
    return false;
  }
  return true;
}

}  // namespace

bool WriteAll(int fd, const void* data, std::size_t size) noexcept {
  return PutAll(fd, data, size,
                [fd](const char* at, std::size_t n, std::size_t) { return ::write(fd, at, n); });
}

bool PWriteAll(int fd, const void* data, std::size_t size, std::uint64_t offset) noexcept {
  return PutAll(fd, data, size, [fd, offset](const char* at, std::size_t n, std::size_t done) {
    // pwrite leaves the descriptor's offset alone, so the position must advance here: at offset
    // 100, after 30 of 50 bytes, the next call writes 20 at 130.
    return ::pwrite(fd, at, n, static_cast<off_t>(offset + done));
  });
}

bool SendAll(int fd, const void* data, std::size_t size) noexcept {
  return PutAll(fd, data, size, [fd](const char* at, std::size_t n, std::size_t) {
    return ::send(fd, at, n, MSG_NOSIGNAL);
  });
}

}  // namespace tunelo
