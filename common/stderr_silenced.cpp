#include "common/stderr_silenced.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace tunelo {

namespace {
// Copies sit above the low descriptors that programs and libraries take for granted.
constexpr int kLowestCopy = 10;
}  // namespace

StderrSilenced::StderrSilenced() noexcept {
  std::fflush(stderr);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, kLowestCopy);
  if (saved_ >= 0 && ::dup2(null, STDERR_FILENO) < 0) {
    ::close(saved_);
    saved_ = -1;
  }
  ::close(null);
}

StderrSilenced::~StderrSilenced() {
  if (saved_ < 0) return;
  std::fflush(stderr);
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
}

}  // namespace tunelo
