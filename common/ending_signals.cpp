#include "common/ending_signals.h"

#include <signal.h>

#include <algorithm>
#include <array>

namespace tunelo {

namespace {

// The signals whose default action is not the end: ignored, a stop or a continue; and
// SIGKILL, which no program sees.
constexpr std::array kNotEnding = {SIGCHLD, SIGURG,  SIGWINCH, SIGCONT, SIGSTOP,
                                   SIGTSTP, SIGTTIN, SIGTTOU,  SIGKILL};
// Those whose default action is "core" in signal(7).
constexpr std::array kDumping = {SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                 SIGFPE,  SIGSEGV, SIGXCPU, SIGXFSZ, SIGSYS};

}  // namespace

std::vector<int> EndingSignals() {
  std::vector<int> signals;
  for (int s = 1; s <= SIGRTMAX; ++s) {
    if (std::ranges::find(kNotEnding, s) != kNotEnding.end()) continue;
    // The C library refuses to look at the numbers it keeps (its threads' own, below
    // SIGRTMIN).
    struct sigaction now {};
    if (::sigaction(s, nullptr, &now) != 0) continue;
    signals.push_back(s);
  }
  return signals;
}

bool DumpsCore(int signal) {
  return std::ranges::find(kDumping, signal) != kDumping.end();
}

}  // namespace tunelo
