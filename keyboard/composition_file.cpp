// The piano's composition file; see composition_file.h.

#include "keyboard/composition_file.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <vector>

#include "common/output_file.h"
#include "keyboard/piano.h"
#include "windows/keys.h"

namespace tunelo::keyboard {

namespace {

// What one click records: a length prefix and a note, or a rest.
std::vector<std::string> Clicks() {
  std::vector<std::string> clicks;
  for (const LengthStrings& length : kLengthStrings) {
    for (const windows::PianoKey& key : windows::kPianoKeys)
      clicks.push_back(std::string(length.prefix) + std::string(key.note));
    clicks.emplace_back(length.rest);
  }
  return clicks;
}

// The threads of a CompositionFile take no signal sent to the process: every one the program
// catches is left to the threads that expect it. A fault stays the faulting thread's own, for a
// blocked one would end the program before any handler ran.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t blocked;
    sigfillset(&blocked);
    for (const int s : {SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS, SIGTRAP})
      sigdelset(&blocked, s);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_{};
};

constexpr char kFlushByte = 'f';
constexpr char kStopByte = 'q';

// The most that Load() reads: enough to find the first wrong column of any longer file.
constexpr std::size_t kMostRead = kMaxComposition + 3;

}  // namespace

ParsedComposition ParseComposition(std::string_view text) {
  static const std::vector<std::string> clicks = Clicks();
  if (text.ends_with("\r\n")) {
    text.remove_suffix(2);
  } else if (text.ends_with('\n')) {
    text.remove_suffix(1);
  }
  std::size_t column = 0;
  for (std::size_t at = 0; at < text.size() && column == 0;) {
    const std::string_view rest = text.substr(at);
    // Notes with "#" or "-" extend a shorter note; no click starts with either, so the
    // longest click that matches is the one recorded.
    std::size_t longest = 0, common = 0;
    for (const std::string& click : clicks) {
      if (rest.starts_with(click)) {
        longest = std::max(longest, click.size());
      } else {
        const auto [r, c] = std::mismatch(rest.begin(), rest.end(), click.begin(), click.end());
        common = std::max(common, static_cast<std::size_t>(r - rest.begin()));
      }
    }
    if (longest == 0) column = at + common + 1;
    at += longest;
  }
  if (text.size() > kMaxComposition && (column == 0 || column > kMaxComposition)) {
    column = kMaxComposition + 1;
  }
  if (column != 0) return {{}, column};
  return {std::string(text), 0};
}

std::string NotACompositionMessage(const std::string& path, std::size_t column) {
  return "tunelo: " + path + ": not a piano composition (column " + std::to_string(column) + ")";
}

std::string CompositionText(const std::string& composition) {
  return composition.empty() ? std::string() : composition + "\n";
}

CompositionFile::CompositionFile(std::string path, FailureReport report)
    : CompositionFile(std::move(path), std::move(report), Options{}) {}

CompositionFile::CompositionFile(std::string path, FailureReport report, Options options)
    : path_(std::move(path)), report_(std::move(report)), options_(options) {
  int request[2], done[2];
  if (pipe2(request, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
  if (pipe2(done, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(request[0]);
    ::close(request[1]);
    throw std::system_error(error, std::generic_category());
  }
  request_read_ = request[0];
  request_write_ = request[1];
  done_read_ = done[0];
  done_write_ = done[1];
  // A signal handler may write a request while the pipe is full of old ones: never block it.
  ::fcntl(request_write_, F_SETFL, O_NONBLOCK);
  const SignalsBlocked blocked;  // inherited by the threads
  try {
    saver_ = std::thread([this] { Run(); });
    watcher_ = std::thread([this] { Watch(); });
  } catch (...) {
    if (saver_.joinable()) {
      {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
      }
      wake_.notify_all();
      saver_.join();
    }
    for (const int fd : {request_read_, request_write_, done_read_, done_write_}) ::close(fd);
    throw;
  }
}

CompositionFile::~CompositionFile() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  saver_.join();
  ::fcntl(request_write_, F_SETFL, 0);  // the stop must get through
  const char stop = kStopByte;
  while (::write(request_write_, &stop, 1) < 0 && errno == EINTR) {
  }
  watcher_.join();
  Flush();
  for (const int fd : {request_read_, request_write_, done_read_, done_write_}) ::close(fd);
}

void CompositionFile::FlushFromSignal(void* file) noexcept {
  const auto& self = *static_cast<const CompositionFile*>(file);
  const int saved_errno = errno;
  char byte = 0;
  while (::read(self.done_read_, &byte, 1) > 0) {  // answers to earlier requests
  }
  byte = kFlushByte;
  if (::write(self.request_write_, &byte, 1) == 1) {
    pollfd done{self.done_read_, POLLIN, 0};
    while (::poll(&done, 1, 1000) < 0 && errno == EINTR) {
    }
  }
  errno = saved_errno;
}

void CompositionFile::Watch() {
  for (;;) {
    char byte = 0;
    const ssize_t n = ::read(request_read_, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == kStopByte) return;
    Flush();
    const char answer = kFlushByte;
    [[maybe_unused]] const ssize_t written = ::write(done_write_, &answer, 1);
  }
}

LoadedComposition CompositionFile::Load() {
  const auto failed = [this](int error) {
    return LoadedComposition{{}, "tunelo: " + path_ + ": " + std::strerror(error)};
  };
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? LoadedComposition{} : failed(errno);
  std::string text(kMostRead, '\0');
  std::size_t size = 0;
  while (size < text.size()) {
    const ssize_t n = ::read(fd, text.data() + size, text.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return failed(error);
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(size);
  ParsedComposition parsed = ParseComposition(text);
  if (!parsed.Ok()) return {{}, NotACompositionMessage(path_, parsed.column)};
  {
    const std::lock_guard lock(mutex_);
    composition_ = parsed.composition;
  }
  return {std::move(parsed.composition), std::nullopt};
}

void CompositionFile::Changed(const std::string& composition) {
  {
    const std::lock_guard lock(mutex_);
    composition_ = composition;
    ++changes_;
    if (due_) return;
    due_ = true;
    due_at_ = std::chrono::steady_clock::now() + options_.delay;
  }
  wake_.notify_all();
}

void CompositionFile::Flush() {
  const std::lock_guard write_lock(write_mutex_);
  SaveNow();
}

void CompositionFile::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || due_; });
    if (stopping_) return;
    // Later changes join this save until its time has come.
    if (wake_.wait_until(lock, due_at_, [this] { return stopping_; })) return;
    lock.unlock();
    {
      const std::lock_guard write_lock(write_mutex_);
      SaveNow();
    }
    lock.lock();
  }
}

void CompositionFile::SaveNow() {
  std::unique_lock lock(mutex_);
  due_ = false;
  if (changes_ == saved_) return;
  const std::uint64_t saving = changes_;
  const std::string text = CompositionText(composition_);
  lock.unlock();

  std::string error;
  try {
    OutputFile file(path_);
    file.Write(text);
    file.Commit();
  } catch (const OutputFileError& e) {
    error = e.Reason();
  } catch (const std::exception& e) {
    error = e.what();
  }

  lock.lock();
  const bool newly_failing = !error.empty() && outcome_ != Outcome::Failed;
  if (error.empty()) {
    saved_ = saving;
    ++saves_;
    outcome_ = Outcome::Saved;
    error_.clear();
  } else {
    outcome_ = Outcome::Failed;
    error_ = error;
  }
  lock.unlock();
  if (newly_failing && report_) report_(error);
}

CompositionFile::Outcome CompositionFile::LastOutcome() const {
  const std::lock_guard lock(mutex_);
  return outcome_;
}

std::string CompositionFile::LastError() const {
  const std::lock_guard lock(mutex_);
  return error_;
}

std::size_t CompositionFile::Saves() const {
  const std::lock_guard lock(mutex_);
  return saves_;
}

bool CompositionFile::Unsaved() const {
  const std::lock_guard lock(mutex_);
  return changes_ != saved_;
}

}  // namespace tunelo::keyboard
