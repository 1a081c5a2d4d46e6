#pragma once
// Standard error pointed at /dev/null for a scope. Libraries that print straight to
// file descriptor 2 (terminal and sound libraries) would write over the screen; while
// one of these lives they write nowhere. Scopes nest, also across threads: standard error
// comes back when the last scope of the process ends.

namespace tunelo {

class StderrSilenced {
 public:
  // Flushes stderr, keeps a copy of descriptor 2 and points 2 at /dev/null. When either
  // step fails, standard error stays as it was.
  StderrSilenced() noexcept;
  // Flushes stderr and points descriptor 2 back where it was.
  ~StderrSilenced();
  StderrSilenced(const StderrSilenced&) = delete;
  StderrSilenced& operator=(const StderrSilenced&) = delete;

  // The copy of the original descriptor 2 (close-on-exec), valid while any scope lives,
  // or -1 when nothing was redirected. A signal handler that ends the process may dup2()
  // it back onto 2.
  int Saved() const { return saved_; }

 private:
  int saved_ = -1;
};

}  // namespace tunelo
