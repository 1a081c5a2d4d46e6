#pragma once
// The terminal's bytes dated as they arrive. A small child process reads the terminal and
// passes each read on through a pipe with the time it came (the steady clock, which all
// processes share), so a program that is busy, or stopped a while, still sees two
// strikes of one key as two, spaced as they were typed. The child lives no longer than
// the program: it is ended with the reader, and by the kernel if the program dies.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace tunelo::ui {

// One read of the terminal and when it came.
struct ArrivedBytes {
  std::chrono::steady_clock::time_point arrived;
  std::string bytes;
};

// The record the child writes: the arrival in nanoseconds of the steady clock, the
// length, then the bytes. Tests write records of their own with these.
std::string ArrivalRecord(std::chrono::steady_clock::time_point arrived, std::string_view bytes);

// Takes the complete records off the front of `records`, leaving a partial one there.
std::vector<ArrivedBytes> TakeArrivalRecords(std::string& records);

class ArrivalReader {
 public:
  // Starts the child on tty_fd. Throws std::runtime_error (PROGRAM: reason) when it cannot.
  ArrivalReader(const std::string& program, int tty_fd);
  // Ends the child: nothing more is read from the terminal.
  ~ArrivalReader();
  ArrivalReader(const ArrivalReader&) = delete;
  ArrivalReader& operator=(const ArrivalReader&) = delete;

  // Readable when records came; at its end the terminal is gone.
  int Fd() const { return records_fd_; }
  pid_t Child() const { return child_; }

 private:
  int records_fd_ = -1;
  pid_t child_ = -1;
};

}  // namespace tunelo::ui
