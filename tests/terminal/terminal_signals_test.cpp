// The terminal's signal handling alone, with a pipe in the terminal's place: signals
// wake the input loop while it waits, and end the process with the terminal put back
// while it is busy or when a fatal signal comes.

#include "terminal/terminal_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/stderr_silenced.h"

namespace tunelo::ui {
namespace {

// A pipe standing in for the terminal: the handlers write their reset bytes into it.
class FakeTty : public ::testing::Test {
 protected:
  // Children made by fork still share both ends, since O_CLOEXEC closes them only on exec.
  void SetUp() override { ASSERT_EQ(pipe2(fds_.data(), O_CLOEXEC), 0); }
  // After Written() the write end is -1, so this close just fails; a stale number could have hit a
  // descriptor opened since.
  void TearDown() override {
    for (const int fd : fds_) close(fd);
  }
  int TtyFd() const { return fds_[1]; }
  // Reads to end of file, which comes only when no writer is left. So the write end is closed
  // first, and InChild has already waited for any child holding a copy. It works once per test,
  // because TtyFd() is -1 afterwards.
  std::string Written() {
    close(fds_[1]);
    fds_[1] = -1;
    std::string out;
    std::array<char, 256> bytes{};
    for (ssize_t n; (n = read(fds_[0], bytes.data(), bytes.size())) > 0;) {
      out.append(bytes.data(), static_cast<std::size_t>(n));
    }
    return out;
  }
  // Runs body in a child process and returns its wait status.
  template <typename Body>
  static int InChild(Body body) {
    // The child writes into the same pipe, so the parent can read its reset bytes later. _exit
    // below keeps the child from going on into the rest of the test run, and 99 is a status no
    // test expects.
    const pid_t pid = fork();
    if (pid == 0) {
      body();
      _exit(99);  // body should not come back
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }

 private:
  std::array<int, 2> fds_{-1, -1};
};

// ThreadSanitizer runs signal handlers itself, deferred to a thread's next intercepted call,
// and a signal one thread passes on to another may never run there: the release and
// AddressSanitizer builds check that hand-over.
#if defined(__SANITIZE_THREAD__)
#define SKIP_WHERE_SIGNALS_ARE_EMULATED() \
  GTEST_SKIP() << "signal delivery is emulated under ThreadSanitizer"
#else
#define SKIP_WHERE_SIGNALS_ARE_EMULATED() static_cast<void>(0)
#endif

TEST_F(FakeTty, SignalsWakeTheWaitingLoopThroughThePipe) {
  TerminalSignals signals("prog", TtyFd(), std::nullopt);
  // No wait has begun, yet a resize is only noted here, whereas a terminating signal at this point
  // would end the process. raise returns after the handler has run, so Take() sees the result at
  // once.
  raise(SIGWINCH);
  TerminalSignals::Caught caught = signals.Take();
  EXPECT_TRUE(caught.resized);
  EXPECT_EQ(caught.signal, 0);

  // Between BeginWait and EndWait a terminating signal is kept for Take() instead of ending the
  // process. That is what lets three signals be raised in a row here.
  signals.BeginWait();
  raise(SIGTERM);
  raise(SIGINT);
  raise(SIGWINCH);
  signals.EndWait();
  caught = signals.Take();
  EXPECT_TRUE(caught.resized);
  EXPECT_EQ(caught.signal, SIGTERM);  // the first one

  signals.BeginWait();
  raise(SIGHUP);
  signals.EndWait();
  EXPECT_EQ(signals.Take().signal, SIGHUP);
  // Take() also clears what it hands out, so a second call finds nothing.
  caught = signals.Take();
  EXPECT_FALSE(caught.resized);
  EXPECT_EQ(caught.signal, 0);
}

// Does nothing: its address is what the next test recognises the earlier action by.
void Mark(int) {}

TEST_F(FakeTty, OneAtATimeAndThePreviousActionsComeBack) {
  struct sigaction mine {};
  mine.sa_handler = Mark;
  sigemptyset(&mine.sa_mask);
  struct sigaction before {};
  sigaction(SIGTERM, &mine, &before);
  {
    TerminalSignals signals("prog", TtyFd(), std::nullopt);
    try {
      TerminalSignals second("prog", TtyFd(), std::nullopt);
      ADD_FAILURE() << "a second one was made";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "prog: the terminal is already in use");
    }
    // With a null new action, sigaction only reads the current one.
    struct sigaction now {};
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_NE(now.sa_handler, &Mark);
  }
  struct sigaction after {};
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, &Mark);
  // The action from before the test must come back, because the signal table belongs to the whole
  // process and later tests share it.
  sigaction(SIGTERM, &before, nullptr);
  TerminalSignals again("prog", TtyFd(), std::nullopt);  // free again
}

TEST_F(FakeTty, ATerminatingSignalWhileBusyPutsTheTerminalBackAndEnds) {
  const std::vector<int> signal_numbers = {SIGINT,    SIGTERM, SIGHUP,   SIGUSR1,
                                           SIGUSR2,   SIGALRM, SIGPIPE,  SIGPROF,
                                           SIGVTALRM, SIGPOLL, SIGRTMIN, SIGRTMAX};
  // All the children write into one pipe, which is read once after the loop, so the expected text
  // grows by one RESET per signal. Each child is busy, as it never calls BeginWait, and exits with
  // 128 plus the number: 143 for SIGTERM, which is 15.
  std::string expected;
  for (const int signal_number : signal_numbers) {
    expected += "RESET";
    const int status = InChild([&] {
      TerminalSignals signals("prog", TtyFd(), std::nullopt);
      signals.SetResetBytes("RESET");
      raise(signal_number);
    });
    ASSERT_TRUE(WIFEXITED(status)) << signal_number;
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number);
  }
  EXPECT_EQ(Written(), expected);
}

TEST_F(FakeTty, InOrderABusySignalGoesToTheLoopAndASecondOneEnds) {
  const int status = InChild([&] {
    TerminalSignals signals("prog", TtyFd(), std::nullopt);
    signals.SetResetBytes("RESET");
    // Set inside the child, so the mode does not leak into the other tests. Statuses 1 and 2 tell
    // the failures apart: the first signal did not reach Take(), or the second one returned. A
    // single RESET shows that the first signal left the terminal alone.
    SetSignalsEndInOrder(true);
    raise(SIGTERM);  // busy: left for the loop
    if (signals.Take().signal != SIGTERM) _exit(1);
    raise(SIGINT);  // still busy: the end at once
    _exit(2);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
  EXPECT_EQ(Written(), "RESET");
}

TEST_F(FakeTty, ASignalWithAnActionOfItsOwnKeepsIt) {
  const int status = InChild([&] {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // This has to come before TerminalSignals is made, which takes over SIGPIPE when it finds the
    // default action, as the test of busy signals shows. Status 3 proves that raise returned.
    sigaction(SIGPIPE, &ignore, nullptr);
    TerminalSignals signals("prog", TtyFd(), std::nullopt);
    signals.SetResetBytes("RESET");
    raise(SIGPIPE);  // still ignored
    _exit(3);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(Written(), "");
}

TEST_F(FakeTty, AFatalSignalPutsTheTerminalAndStandardErrorBackBeforeItsOwnAction) {
  std::array<int, 2> err{};
  ASSERT_EQ(pipe2(err.data(), O_CLOEXEC), 0);
  const int status = InChild([&] {
    dup2(err[1], STDERR_FILENO);
    // The action that was there before: it shows where standard error points by then.
    struct sigaction own {};
    own.sa_handler = [](int) {
      // Only calls allowed in a signal handler are used here. Status 7 shows that this action
      // ended the child, not the signal's default one.
      [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, "own action", 10);
      _exit(7);
    };
    sigemptyset(&own.sa_mask);
    sigaction(SIGABRT, &own, nullptr);
    TerminalSignals signals("prog", TtyFd(), std::nullopt);
    signals.SetResetBytes("RESET");
    StderrSilenced quiet;
    signals.SetSavedStderr(quiet.Saved());
    raise(SIGABRT);
  });
  // The parent's copy of the write end must go, or the read below would block forever if the child
  // wrote nothing.
  close(err[1]);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(Written(), "RESET");
  std::array<char, 64> got{};
  const ssize_t n = read(err[0], got.data(), got.size());
  EXPECT_EQ(std::string(got.data(), static_cast<std::size_t>(std::max<ssize_t>(n, 0))),
            "own action");
  close(err[0]);
}

// The exit action of the tests: says on the fake terminal which thread ran it.
void SayWhichThread(void* tty_fd) noexcept {
  // On Linux the main thread's id equals the process id, and this also holds for the one thread of
  // a forked child.
  const bool main = gettid() == getpid();
  [[maybe_unused]] const ssize_t n =
      write(*static_cast<int*>(tty_fd), main ? "SAVED" : "SAVED-ELSEWHERE", main ? 5 : 15);
}

TEST_F(FakeTty, SigquitSigabrtAndSigxcpuRunTheExitActionBeforeTheyEnd) {
  std::string expected;
  for (const int signal_number : {SIGQUIT, SIGABRT, SIGXCPU}) {
    expected += "RESETSAVED";
    const int status = InChild([&] {
      // The default action of these three signals dumps core, so the limit of 0 keeps the test
      // from leaving core files. The child must die of the signal itself, hence WIFSIGNALED below
      // and not an exit status of 128 plus the number.
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      int fd = TtyFd();
      TerminalSignals signals("prog", fd, std::nullopt);
      signals.SetResetBytes("RESET");
      SetSignalExitAction(&SayWhichThread, &fd);
      raise(signal_number);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << signal_number << " " << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
  }
  EXPECT_EQ(Written(), expected);
}

TEST_F(FakeTty, ATerminatingSignalToAnotherThreadEndsTheProgramOnTheMainOne) {
  SKIP_WHERE_SIGNALS_ARE_EMULATED();
  const int status = InChild([&] {
    int fd = TtyFd();
    TerminalSignals signals("prog", fd, std::nullopt);
    signals.SetResetBytes("RESET");
    SetSignalExitAction(&SayWhichThread, &fd);
    // Never joined: both threads pause in endless loops, because pause returns after each handled
    // signal, and only the end of the process stops them. SAVED without ELSEWHERE in the output
    // shows that the exit action ran on the main thread.
    std::thread other([] {
      pthread_kill(pthread_self(), SIGTERM);
      for (;;) pause();
    });
    for (;;) pause();  // busy: the handler ends the process
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(Written(), "RESETSAVED");
}

TEST_F(FakeTty, AThreadThatGotOneBlocksThemFromThenOn) {
  SKIP_WHERE_SIGNALS_ARE_EMULATED();
  TerminalSignals signals("prog", TtyFd(), std::nullopt);
  signals.BeginWait();
  bool blocked_after = false;
  std::thread other([&blocked_after] {
    // The thread signals itself, so the handler has run before the mask is read. SIGTERM is
    // checked as well, although only SIGINT came, to show that more than the signal received gets
    // blocked.
    pthread_kill(pthread_self(), SIGINT);
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    blocked_after = sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1;
  });
  other.join();
  // Waits on the descriptor the input loop would watch, for up to ten seconds, since the signal
  // came to another thread and has to be passed on to this one.
  pollfd wake{.fd = signals.WakeFd(), .events = POLLIN, .revents = 0};
  ASSERT_EQ(poll(&wake, 1, 10'000), 1) << "the main thread was not woken";
  signals.EndWait();
  EXPECT_EQ(signals.Take().signal, SIGINT);
  EXPECT_TRUE(blocked_after);
}

TEST_F(FakeTty, ThreadsStartedWhileBlockedLeaveTheSignalsToTheMainOne) {
  bool blocked = false;
  {
    // A new thread inherits the mask of the one that creates it, so the block must be in place
    // before the thread starts. Its destructor gives this thread its old mask back, which the last
    // check confirms.
    const EndingSignalsBlocked block;
    std::thread([&blocked] {
      sigset_t mask;
      pthread_sigmask(SIG_BLOCK, nullptr, &mask);
      blocked = sigismember(&mask, SIGTERM) == 1 && sigismember(&mask, SIGHUP) == 1 &&
                sigismember(&mask, SIGQUIT) == 1 && sigismember(&mask, SIGWINCH) == 1;
    }).join();
  }
  EXPECT_TRUE(blocked);
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGTERM), 0) << "the main thread's mask is back";
}

}  // namespace
}  // namespace tunelo::ui
