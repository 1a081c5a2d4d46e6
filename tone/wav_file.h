#pragma once
// WAV output, written whole or not at all.

#include <cstdint>
#include <span>
#include <string>

namespace tunelo::tone {

// A mono 16-bit PCM WAV file, written whole or not at all: the data goes to an unnamed
// file in the same folder (O_TMPFILE; where the file system lacks it, a hidden temporary),
// which Commit() names and renames over the path once it is complete. Without a Commit (an
// error, an exception, the process killed) nothing is left and any existing file stays as
// it was. Failures throw RunTimeError 75 ("Path/File access error: PATH: REASON").
class WavWriter {
 public:
  WavWriter(std::string path, unsigned rate);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  void Write(std::span<const std::int16_t> samples);
  void Commit();

 private:
  [[noreturn]] void Fail(int error);
  std::string path_, folder_, temp_;  // temp_: empty while the file has no name
  unsigned rate_;
  int fd_ = -1;
  std::uint64_t samples_ = 0;
  bool committed_ = false;
};

// WavWriter in one go.
void WriteWav(const std::string& path, std::span<const std::int16_t> samples, unsigned rate);

}  // namespace tunelo::tone
