#pragma once
// The system's run-time errors: a number and a message. Nothing in the program traps
// them; the window system reports an untrapped one and ends the program.

#include <stdexcept>
#include <string>

namespace tunelo {

class RunTimeError : public std::runtime_error {
 public:
  RunTimeError(int number, const std::string& message)
      : std::runtime_error(message), number_(number) {}
  int Number() const { return number_; }

 private:
  int number_;
};

inline RunTimeError IllegalFunctionCall() {
  return {5, "Illegal function call"};
}
inline RunTimeError InvalidPropertyValue() {
  return {380, "Invalid property value"};
}

}  // namespace tunelo
