// WAV files: the header a reader expects, and all or nothing.

#include "file_formats/wav_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "common/run_time_error.h"

namespace tunelo::file_formats {
namespace {

namespace fs = std::filesystem;

// A whole file in one go.
void WriteWav(const std::string& path, std::span<const std::int16_t> samples, unsigned rate) {
  // The writer's full order of calls: open, write, commit. Without the commit the target stays as
  // it was, which a test below relies on.
  WavWriter file(path, rate);
  file.Write(samples);
  file.Commit();
}

// A file that cannot be opened gives an empty vector, not an error. On a FIFO this reads until the
// writer closes its end.
std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Reads a little-endian number of up to four bytes, starting from the last: 0x44 0xAC gives 0xAC44
// = 44100. An offset past the end throws through at().
std::uint32_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b.at(at + static_cast<std::size_t>(i));
  return v;
}

// Gives each test an empty folder of its own, with the process id in its name so that test
// processes running side by side do not share it.
class WavFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tone-wav-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Counts folders as well as files, without going into them, so a temporary left beside the
  // target shows up.
  std::size_t FilesIn(const fs::path& dir) const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
  }
  fs::path dir_;
};

TEST_F(WavFile, HeaderAndSamples) {
  const std::vector<std::int16_t> samples = {0, 1, -1, 32767, -32768, 8192};
  const fs::path path = dir_ / "out.wav";
  WriteWav(path.string(), samples, 44100);
  const auto b = ReadAll(path);
  // Must hold before the offsets below are read: 12 bytes of RIFF head, 24 of format chunk and 8
  // of data head make 44.
  ASSERT_EQ(b.size(), 44 + 2 * samples.size());
  EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
  // The RIFF size leaves out its own first 8 bytes: 56 - 8 = 48 for these six samples.
  EXPECT_EQ(Le(b, 4, 4), 36 + 2 * samples.size());
  EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(Le(b, 16, 4), 16u);     // format chunk
  EXPECT_EQ(Le(b, 20, 2), 1u);      // PCM
  EXPECT_EQ(Le(b, 22, 2), 1u);      // mono
  EXPECT_EQ(Le(b, 24, 4), 44100u);  // rate
  EXPECT_EQ(Le(b, 28, 4), 88200u);  // bytes a second
  EXPECT_EQ(Le(b, 32, 2), 2u);      // block
  EXPECT_EQ(Le(b, 34, 2), 16u);     // bits
  EXPECT_EQ(std::memcmp(b.data() + 36, "data", 4), 0);
  EXPECT_EQ(Le(b, 40, 4), 2 * samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The cast brings the sign back: 0xFFFF becomes -1.
    EXPECT_EQ(static_cast<std::int16_t>(Le(b, 44 + 2 * i, 2)), samples[i]) << "sample " << i;
  }
  EXPECT_EQ(FilesIn(dir_), 1u);  // no temporary left behind
}

TEST_F(WavFile, ReplacesAnExistingFileWhole) {
  const fs::path path = dir_ / "out.wav";
  // The stream is a temporary, closed at the end of this statement, so the text is in the file
  // before the writer starts.
  std::ofstream(path) << "an older file, much longer than the new one will be ..........";
  WriteWav(path.string(), std::vector<std::int16_t>{5, 6}, 48000);
  // 44 + 2 * 2; the old text is longer, so any of it left at the end would show.
  EXPECT_EQ(ReadAll(path).size(), 48u);
  EXPECT_EQ(FilesIn(dir_), 1u);
}

// A writer given up before its commit (an error while rendering) leaves the old file.
TEST_F(WavFile, AbandonedWriterLeavesTheOldFile) {
  const fs::path path = dir_ / "out.wav";
  std::ofstream(path) << "old";
  {
    WavWriter file(path.string(), 48000);
    // The block ends with no commit, so the 1000 samples must vanish and the three bytes of "old"
    // remain.
    file.Write(std::vector<std::int16_t>(1000, 7));
  }
  EXPECT_EQ(ReadAll(path).size(), 3u);
  EXPECT_EQ(FilesIn(dir_), 1u);
}

TEST_F(WavFile, FailureLeavesNothingBehind) {
  struct Case {
    const char* what;
    fs::path path;
  };
  fs::create_directories(dir_ / "busy");
  std::ofstream(dir_ / "busy" / "inside") << "kept";
  const Case cases[] = {
      {"missing folder", dir_ / "no-such-folder" / "out.wav"},
      {"target is a folder", dir_ / "busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      WriteWav(c.path.string(), std::vector<std::int16_t>{1, 2, 3}, 48000);
      // Reached only if nothing was thrown; an exception of another type leaves the test and fails
      // it.
      ADD_FAILURE() << "no error";
    } catch (const RunTimeError& e) {
      EXPECT_EQ(e.Number(), 75);
      EXPECT_NE(std::string(e.what()).find(c.path.string()), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(FilesIn(dir_), 1u);  // only the folder "busy", as it was
  EXPECT_EQ(ReadAll(dir_ / "busy" / "inside").size(), 4u);
}

// A FIFO cannot be rewound: the header goes first with the sizes unknown, as streams have.
TEST_F(WavFile, StreamTargetGetsUnknownSizes) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO to write waits for a reader, so the reading needs a thread of its own. A
  // deferred launch would start only at get(), after WriteWav, and both would wait forever.
  auto read = std::async(std::launch::async, [&] { return ReadAll(fifo); });
  WriteWav(fifo.string(), std::vector<std::int16_t>{1, -2, 3}, 8000);
  const auto b = read.get();
  ASSERT_EQ(b.size(), 44u + 6u);
  EXPECT_EQ(Le(b, 4, 4), 0xFFFFFFFFu);   // RIFF size
  EXPECT_EQ(Le(b, 24, 4), 8000u);        // rate
  EXPECT_EQ(Le(b, 40, 4), 0xFFFFFFFFu);  // data size
  EXPECT_EQ(static_cast<std::int16_t>(Le(b, 46, 2)), -2);
  // The target must be written to directly, not replaced by a regular file of the same name.
  EXPECT_TRUE(fs::is_fifo(fifo));
}

}  // namespace
}  // namespace tunelo::file_formats
