#include "common/stderr_silenced.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace tunelo {

namespace {

// Copies sit above the low descriptors that programs and libraries take for granted.
constexpr int kLowestCopy = 10;

// One redirection for the whole process, however many scopes (on however many threads)
// want it: the first scope points descriptor 2 at /dev/null, the last one puts it back.
// Two threads each keeping their own copy could otherwise put back each other's /dev/null.
struct Silence {
  std::mutex mutex;
  int scopes = 0;
  int saved = -1;  // the original descriptor 2 while scopes > 0 (and the redirect worked)
};

Silence& TheSilence() {
  static Silence silence;
  return silence;
}

}  // namespace

StderrSilenced::StderrSilenced() noexcept {
  Silence& s = TheSilence();
  const std::lock_guard lock(s.mutex);
  if (s.scopes++ == 0) {
    std::fflush(stderr);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      s.saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, kLowestCopy);
      if (s.saved >= 0 && ::dup2(null, STDERR_FILENO) < 0) {
        ::close(s.saved);
        s.saved = -1;
      }
      ::close(null);
    }
  }
  saved_ = s.saved;
}

StderrSilenced::~StderrSilenced() {
  Silence& s = TheSilence();
  const std::lock_guard lock(s.mutex);
  if (--s.scopes > 0 || s.saved < 0) return;
  std::fflush(stderr);
  ::dup2(s.saved, STDERR_FILENO);
  ::close(s.saved);
  s.saved = -1;
}

}  // namespace tunelo
