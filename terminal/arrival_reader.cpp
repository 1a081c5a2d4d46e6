/*
 * Forks a child that blocks on the terminal, stamps each read with the monotonic clock and writes
 * it to a pipe as a header followed by the bytes. The parent keeps the pipe's read end, and
 * whatever text is collected from it goes through TakeArrivalRecords, which splits it back into
 * dated reads. ArrivalRecord builds the same layout in memory. The child leaves when the terminal
 * or the pipe fails, which the parent sees as end of file.
 */
#include "terminal/arrival_reader.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace tunelo::ui {
namespace {

// Copied as raw memory, padding included; both ends are the same program, so layout and byte order
// agree.
struct Header {
  std::int64_t arrived_ns;
  std::uint32_t length;
};

// Small enough that a record is one atomic write into the pipe.
constexpr std::size_t kLargestRead = PIPE_BUF - sizeof(Header);

// The child: async-signal-safe calls only, as after any fork of a program with threads.
[[noreturn]] void ReadTerminal(int tty_fd, int records_fd, pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have died before prctl took effect, and then no death signal would come; a
  // changed parent pid reveals that.
  if (getppid() != parent) _exit(0);
  // The terminal's signals are the program's to handle; the child just reads on.
  for (const int s : {SIGINT, SIGQUIT, SIGTSTP, SIGWINCH, SIGHUP, SIGTERM}) signal(s, SIG_IGN);
  signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  std::array<char, PIPE_BUF> record{};
  for (;;) {
    const ssize_t n = read(tty_fd, record.data() + sizeof(Header), kLargestRead);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      // On a non-blocking terminal this sleeps until input comes instead of spinning on EAGAIN.
      pollfd wait{.fd = tty_fd, .events = POLLIN, .revents = 0};
      poll(&wait, 1, -1);
      continue;
    }
    if (n <= 0) _exit(0);  // the terminal is gone: the program sees the pipe end
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const Header header{now.tv_sec * 1'000'000'000LL + now.tv_nsec, static_cast<std::uint32_t>(n)};
    std::memcpy(record.data(), &header, sizeof header);
    const std::size_t size = sizeof header + static_cast<std::size_t>(n);
    // A partial record would misalign all that follow, so the child quits instead.
    if (write(records_fd, record.data(), size) != static_cast<ssize_t>(size)) _exit(0);
  }
}

}  // namespace

std::string ArrivalRecord(std::chrono::steady_clock::time_point arrived, std::string_view bytes) {
  const Header header{
      std::chrono::duration_cast<std::chrono::nanoseconds>(arrived.time_since_epoch()).count(),
      static_cast<std::uint32_t>(bytes.size())};
  std::string record(sizeof header, '\0');
  std::memcpy(record.data(), &header, sizeof header);
  record += bytes;
  return record;
}

std::vector<ArrivedBytes> TakeArrivalRecords(std::string& records) {
  std::vector<ArrivedBytes> taken;
  std::size_t at = 0;
  while (records.size() - at >= sizeof(Header)) {
    Header header{};
    std::memcpy(&header, records.data() + at, sizeof header);
    // The loop condition keeps this subtraction from wrapping. With a 16-byte header, 20 bytes
    // left and a length of 5, only 4 have come, so the record waits for more input.
    if (records.size() - at - sizeof header < header.length) break;
    const std::chrono::steady_clock::time_point arrived{
        std::chrono::nanoseconds(header.arrived_ns)};
    taken.push_back({arrived, records.substr(at + sizeof header, header.length)});
    at += sizeof header + header.length;
  }
  records.erase(0, at);
  return taken;
}

ArrivalReader::ArrivalReader(const std::string& program, int tty_fd) {
  std::array<int, 2> fds{};
  if (pipe2(fds.data(), O_CLOEXEC) != 0) {
    throw std::runtime_error(program + ": cannot read the terminal: " + std::strerror(errno));
  }
  const pid_t parent = getpid();
  child_ = fork();
  if (child_ < 0) {
    // Saved first, since close may overwrite errno.
    const int error = errno;
    close(fds[0]);
    close(fds[1]);
    throw std::runtime_error(program + ": cannot read the terminal: " + std::strerror(error));
  }
  if (child_ == 0) {
    close(fds[0]);
    // Nothing else of the program's stays open in the child (its FILE's lock among them).
    if (fds[1] != 3) {
      dup2(fds[1], 3);
      close(fds[1]);
    }
    if (tty_fd != 0) dup2(tty_fd, 0);
    close_range(4, ~0U, 0);
    close(1);
    close(2);
    ReadTerminal(0, 3, parent);
  }
  // While the parent held a write end, the pipe would never report its end after the child exits.
  close(fds[1]);
  records_fd_ = fds[0];
}

ArrivalReader::~ArrivalReader() {
  if (child_ > 0) {
    // SIGTERM is ignored in the child, so only SIGKILL is sure to end it; waitpid then reaps it,
    // leaving no zombie.
    kill(child_, SIGKILL);
    while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (records_fd_ >= 0) close(records_fd_);
}

}  // namespace tunelo::ui
