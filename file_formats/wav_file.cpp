// WAV output, written whole or not at all.

#include "file_formats/wav_file.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

namespace tunelo::file_formats {

namespace {

constexpr std::uint32_t kUnknownSize = 0xFFFFFFFF;
constexpr std::uint64_t kMostSamples = (0xFFFFFFF0u - 36) / 2;  // the RIFF sizes are 32 bits
constexpr std::size_t kHeaderBytes = 44;

void PutLe(std::byte* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::byte>(value >> (8 * i));
}

// The header for SAMPLES samples; without a count, for a stream of unknown length.
std::array<std::byte, kHeaderBytes> Header(std::optional<std::uint64_t> samples, unsigned rate) {
  const std::uint32_t data = samples ? static_cast<std::uint32_t>(*samples * 2) : kUnknownSize;
  std::array<std::byte, kHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  PutLe(&h[4], samples ? 36 + data : kUnknownSize, 4);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  PutLe(&h[16], 16, 4);        // format chunk size
  PutLe(&h[20], 1, 2);         // PCM
  PutLe(&h[22], 1, 2);         // mono
  PutLe(&h[24], rate, 4);      // frames a second
  PutLe(&h[28], rate * 2, 4);  // bytes a second
  PutLe(&h[32], 2, 2);         // bytes a frame
  PutLe(&h[34], 16, 2);        // bits a sample
  std::memcpy(&h[36], "data", 4);
  PutLe(&h[40], data, 4);
  return h;
}

}  // namespace

WavWriter::WavWriter(std::string path, unsigned rate, OutputFileOptions options)
    : file_(std::move(path), options), rate_(rate) {
  // A file gets its sizes at Commit(); a stream is told they are unknown.
  file_.Write(Header(file_.Seekable() ? std::optional<std::uint64_t>(0) : std::nullopt, rate_));
}

void WavWriter::Write(std::span<const std::int16_t> samples) {
  if (file_.Seekable() && samples.size() > kMostSamples - samples_) {
    throw FileAccessError(file_.Path(), EFBIG);
  }
  if constexpr (std::endian::native == std::endian::little) {
    file_.Write(std::as_bytes(samples));
  } else {
    std::vector<std::byte> le(samples.size_bytes());
    for (std::size_t i = 0; i < samples.size(); ++i) {
      PutLe(&le[2 * i], static_cast<std::uint16_t>(samples[i]), 2);
    }
    file_.Write(le);
  }
  samples_ += samples.size();
}

void WavWriter::Commit() {
  if (file_.Seekable()) file_.PWrite(Header(samples_, rate_), 0);
  file_.Commit();
}

}  // namespace tunelo::file_formats
