// The signals both programs end in order on: what EndingSignals derives is exactly the set of
// signals that end a process left at their default action, found by raising each one in a
// child of its own.

#include "common/ending_signals.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"

namespace tunelo {
namespace {

// Whether SIGNAL, at its default action and not blocked, ends a child that raises it.
bool EndsAChild(int signal) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, WUNTRACED);
  if (WIFSTOPPED(status)) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return false;
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

TEST(EndingSignals, AreTheSignalsWhoseDefaultEndsTheProcess) {
  std::vector<int> found;
  for (int s = 1; s <= SIGRTMAX; ++s) {
    // SIGKILL cannot be caught, and the C library keeps some numbers for itself.
    struct sigaction now {};
    if (s == SIGKILL || ::sigaction(s, nullptr, &now) != 0) continue;
    if (EndsAChild(s)) found.push_back(s);
  }
  EXPECT_EQ(EndingSignals(), found);
  // The ones a hand list is most likely to miss.
  for (const int s : {SIGTRAP, SIGSYS, SIGSTKFLT, SIGPWR, SIGRTMIN, SIGRTMAX}) {
    EXPECT_NE(std::ranges::find(found, s), found.end()) << strsignal(s);
  }
}

TEST(EndingSignals, TheCoreDumpingOnes) {
  for (const int s : EndingSignals()) {
    const bool dumps = s == SIGQUIT || s == SIGILL || s == SIGTRAP || s == SIGABRT || s == SIGBUS ||
                       s == SIGFPE || s == SIGSEGV || s == SIGXCPU || s == SIGXFSZ || s == SIGSYS;
    EXPECT_EQ(DumpsCore(s), dumps) << strsignal(s);
  }
}

}  // namespace
}  // namespace tunelo
