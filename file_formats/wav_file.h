#pragma once
// WAV output, written whole or not at all.

#include <cstdint>
#include <span>
#include <string>

#include "common/output_file.h"

namespace tunelo::file_formats {

// A mono 16-bit PCM WAV file, written through OutputFile: a regular or missing file is
// replaced whole at Commit() and left as it was without one (an error, an exception, plain
// destruction); a device, FIFO, socket or standard output ("-") is written directly as the
// samples come. Such a stream cannot be rewound to fill in the sizes, so its header gives
// them as unknown (0xFFFFFFFF), as streaming writers do. Failures throw OutputFileError
// (run-time error 75, "Path/File access error: PATH: REASON").
class WavWriter {
 public:
  WavWriter(std::string path, unsigned rate, OutputFileOptions options = {});
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  void Write(std::span<const std::int16_t> samples);
  void Commit();

  const std::string& Path() const { return file_.Path(); }

 private:
  OutputFile file_;
  unsigned rate_;
  std::uint64_t samples_ = 0;
};

}  // namespace tunelo::file_formats
