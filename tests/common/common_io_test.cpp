// The common helpers that the terminal back-end writes with: WriteAll() and
// StderrSilenced.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "common/stderr_silenced.h"
#include "common/write_all.h"

namespace tunelo {
namespace {

std::string ReadAll(int fd, std::chrono::milliseconds delay = {}) {
  std::this_thread::sleep_for(delay);
  std::string out;
  std::array<char, 4096> bytes{};
  for (ssize_t n; (n = read(fd, bytes.data(), bytes.size())) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(bytes.data(), static_cast<std::size_t>(n));
  }
  return out;
}

std::string Pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return text;
}

// A pipe with a reader thread that starts late, so that the writer finds it full;
// SIGALRM (which the reader never takes) may interrupt the writer meanwhile.
struct SlowPipe {
  explicit SlowPipe(bool non_blocking) {
    EXPECT_EQ(pipe2(fds.data(), O_CLOEXEC | (non_blocking ? O_NONBLOCK : 0)), 0);
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &alarm, &old);
    reader = std::thread([this] {
      // The read end blocks even when the write end does not.
      fcntl(fds[0], F_SETFL, 0);
      got = ReadAll(fds[0], std::chrono::milliseconds(100));
    });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  std::string Finish() {
    close(fds[1]);
    reader.join();
    close(fds[0]);
    return got;
  }
  std::array<int, 2> fds{};
  std::thread reader;
  std::string got;
};

std::atomic<int> alarms{0};

TEST(WriteAll, EveryByteThroughAFullPipeBlockingOrNot) {
  const std::string text = Pattern(1 << 20);
  for (const bool non_blocking : {false, true}) {
    SlowPipe pipe(non_blocking);
    EXPECT_TRUE(WriteAll(pipe.fds[1], text.data(), text.size())) << non_blocking;
    EXPECT_TRUE(pipe.Finish() == text) << "non-blocking " << non_blocking;
  }
}

TEST(WriteAll, GoesOnAfterASignalInterruptsIt) {
  struct sigaction count {};
  count.sa_handler = [](int) { ++alarms; };
  sigemptyset(&count.sa_mask);
  count.sa_flags = 0;  // no SA_RESTART: a blocked write() fails with EINTR
  struct sigaction before {};
  sigaction(SIGALRM, &count, &before);
  const itimerval every_ms{{0, 1000}, {0, 1000}};
  const std::string text = Pattern(1 << 20);
  SlowPipe pipe(false);
  setitimer(ITIMER_REAL, &every_ms, nullptr);
  const bool ok = WriteAll(pipe.fds[1], text);
  const itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &before, nullptr);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(pipe.Finish() == text);
  EXPECT_GT(alarms.load(), 0);
}

TEST(WriteAll, FalseWhenNobodyReads) {
  std::array<int, 2> fds{};
  ASSERT_EQ(pipe2(fds.data(), O_CLOEXEC), 0);
  close(fds[0]);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  sigaction(SIGPIPE, &ignore, &before);
  errno = 0;
  EXPECT_FALSE(WriteAll(fds[1], "lost"));
  EXPECT_EQ(errno, EPIPE);
  EXPECT_FALSE(WriteAll(-1, "x"));
  EXPECT_TRUE(WriteAll(-1, ""));  // nothing to write
  sigaction(SIGPIPE, &before, nullptr);
  close(fds[1]);
}

// Standard error pointed at a pipe for the test's length; what arrived, afterwards.
class CapturedStderr : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe2(fds_.data(), O_CLOEXEC | O_NONBLOCK), 0);
    real_ = dup(STDERR_FILENO);
    dup2(fds_[1], STDERR_FILENO);
  }
  void TearDown() override {
    dup2(real_, STDERR_FILENO);
    close(real_);
    for (const int fd : fds_) close(fd);
  }
  std::string Arrived() {
    std::string out;
    std::array<char, 256> bytes{};
    for (ssize_t n; (n = read(fds_[0], bytes.data(), bytes.size())) > 0;) {
      out.append(bytes.data(), static_cast<std::size_t>(n));
    }
    return out;
  }
  static void Say(const char* text) { std::fputs(text, stderr); }

 private:
  std::array<int, 2> fds_{};
  int real_ = -1;
};

TEST_F(CapturedStderr, SilencedForTheScopeAndBackAfterwards) {
  Say("before ");
  {
    StderrSilenced quiet;
    EXPECT_GE(quiet.Saved(), 10);
    EXPECT_NE(fcntl(quiet.Saved(), F_GETFD) & FD_CLOEXEC, 0);
    Say("hidden ");
    WriteAll(STDERR_FILENO, "hidden too ");
  }
  Say("after");
  EXPECT_EQ(Arrived(), "before after");
}

TEST_F(CapturedStderr, ScopesNest) {
  {
    StderrSilenced outer;
    {
      StderrSilenced inner;
      Say("inner ");
    }
    Say("outer ");
  }
  Say("out");
  EXPECT_EQ(Arrived(), "out");
}

// The sound device silences standard error on its own thread while the terminal holds its
// scope on the program's: scopes that do not end in the order they began still leave
// standard error silenced until the last one ends, and then where it was.
TEST_F(CapturedStderr, ScopesOfTwoThreadsEndInAnyOrder) {
  auto first = std::make_unique<StderrSilenced>();
  std::unique_ptr<StderrSilenced> second;
  std::thread([&] { second = std::make_unique<StderrSilenced>(); }).join();
  EXPECT_EQ(second->Saved(), first->Saved());
  first.reset();
  Say("still hidden ");
  std::thread([&] { second.reset(); }).join();
  Say("back");
  EXPECT_EQ(Arrived(), "back");
}

}  // namespace
}  // namespace tunelo
