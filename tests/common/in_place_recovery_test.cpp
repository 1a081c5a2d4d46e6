/*
 * Checks the copies that KeepRecoveryCopy makes for a file about to be overwritten: which folder
 * takes a copy, which open file FindRecoveryCopy matches it to, and when it is gone again. The
 * fixture gives a test a fresh folder, an ordered pair of candidate folders inside it, and
 * descriptors that stay open until TearDown. The first two tests call the keep, find and remove
 * functions directly; the last goes through OutputFile, which takes the same folder list in its
 * options and must leave the first folder empty.
 */
#include "common/in_place_recovery.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/output_file.h"
#include "gtest/gtest.h"
#include "tests/common/file_test_support.h"

namespace tunelo {
namespace {

namespace fs = std::filesystem;
using testing::InChild;
using testing::Names;
using testing::ReadText;
using testing::TempFolder;
using testing::WriteText;

// The span views the storage of TEXT, so it must not outlive the string. A string made from a
// literal in a call lasts until that call's full expression ends.
std::span<const std::byte> Bytes(const std::string& text) {
  return std::as_bytes(std::span(text));
}

class InPlaceRecoveryTest : public ::testing::Test {
 protected:
  // The copies' folders: the state folder, made on demand, and a second to fall back to.
  std::vector<std::string> Folders() const { return {folder_ / "state/tunelo", folder_ / "tmp"}; }
  // FILE opened for reading, as a loader opens it.
  int Open(const std::string& path) { return fds_.emplace_back(::open(path.c_str(), O_RDONLY)); }
  void TearDown() override {
    for (const int fd : fds_) ::close(fd);
  }

  TempFolder folder_;
  std::vector<int> fds_;
};

TEST_F(InPlaceRecoveryTest, ACopyIsFoundForItsFileOnlyUnderAnyOfItsNames) {
  const std::string song = folder_ / "song";
  const std::string other = folder_ / "other";
  // Both files hold the same text, so the miss for the other file below cannot come from a
  // difference in content.
  WriteText(song, "old");
  WriteText(other, "old");
  fs::create_hard_link(song, folder_ / "link");
  const std::string copy = KeepRecoveryCopy(Folders(), Open(song), song, Bytes("new text"));
  EXPECT_EQ(fs::path(copy).parent_path(), Folders()[0]) << "the state folder first";
  EXPECT_EQ(fs::status(Folders()[0]).permissions(), fs::perms(0700));
  EXPECT_EQ(ReadText(copy), "new text");

  const std::optional<RecoveryCopy> found = FindRecoveryCopy(Folders(), Open(song), song);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, copy);
  EXPECT_EQ(found->data, "new text");
  const std::optional<RecoveryCopy> by_link =
      FindRecoveryCopy(Folders(), Open(folder_ / "link"), folder_ / "link");
  ASSERT_TRUE(by_link) << "the same file by another name";
  EXPECT_EQ(by_link->data, "new text");
  EXPECT_FALSE(FindRecoveryCopy(Folders(), Open(other), other)) << "another file";

  // A file made later in its place, which the filesystem may give the same inode.
  fs::remove(song);
  fs::remove(folder_ / "link");
  WriteText(song, "a later file");
  EXPECT_FALSE(FindRecoveryCopy(Folders(), Open(song), song));
  RemoveRecoveryCopy(copy);
  EXPECT_FALSE(fs::exists(copy));
}

TEST_F(InPlaceRecoveryTest, AFolderOthersMayWriteIsPassedOverAndNoFolderIsAnError) {
  const std::string song = folder_ / "song";
  WriteText(song, "old");
  fs::create_directories(Folders()[0]);
  fs::permissions(Folders()[0], fs::perms(0777));
  const std::string copy = KeepRecoveryCopy(Folders(), Open(song), song, Bytes("new"));
  EXPECT_EQ(fs::path(copy).parent_path(), Folders()[1]);
  // A copy planted in the open folder is never taken.
  fs::remove(copy);
  // The planted file takes the real copy's name. Once the folder is closed to others again the
  // same file is found, so the folder's mode alone decides between the two lookups.
  WriteText(Folders()[0] + "/" + fs::path(copy).filename().string(), "planted");
  EXPECT_FALSE(FindRecoveryCopy(Folders(), Open(song), song));
  fs::permissions(Folders()[0], fs::perms(0700));
  EXPECT_TRUE(FindRecoveryCopy(Folders(), Open(song), song));

  try {
    // A path below a regular file cannot become a folder, not even for root, whom permission bits
    // would not stop.
    KeepRecoveryCopy({folder_ / "song/below"}, Open(song), song, Bytes("new"));
    FAIL() << "kept where no folder takes it";
  } catch (const OutputFileError& e) {
    EXPECT_EQ(e.Path(), song);
    EXPECT_TRUE(e.Reason().starts_with("no recovery copy could be kept")) << e.Reason();
  }
}

TEST_F(InPlaceRecoveryTest, AnInPlaceWriteLeavesNoCopyWhetherItSucceedsOrFindsNoRoom) {
  const std::string song = folder_ / "song";
  WriteText(song, std::string(3000, 'a'));
  const OutputFile::Options options{.in_place = true, .recovery_folders = Folders()};
  {
    OutputFile file(song, options);
    EXPECT_EQ(file.GetMode(), OutputFile::Mode::InPlace);
    file.Write(std::string(9000, 'b'));  // three pages
    file.Commit();
  }
  EXPECT_EQ(ReadText(song), std::string(9000, 'b'));
  // Names throws for a folder that does not exist, so an empty set also shows that the state
  // folder was made during the write.
  EXPECT_TRUE(Names(Folders()[0]).empty());
  // Over the file-size limit: refused before the copy is written, which would be as long.
  const int status = InChild([&] {
    // Only the child gets the limit, so the parent can still write. The 10000 new bytes exceed
    // 8192.
    const struct rlimit limit { 8192, 8192 };
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return testing::kCannotSetUp;
    try {
      OutputFile file(song, options);
      file.Write(std::string(10000, 'c'));
      file.Commit();
      // A commit that went through gives 2, to tell it from the 1 of CHILD_CHECK.
      return 2;
    } catch (const OutputFileError& e) {
      CHILD_CHECK(e.Reason() == std::strerror(EFBIG));
    }
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadText(song), std::string(9000, 'b'));
  EXPECT_TRUE(Names(Folders()[0]).empty());
}

}  // namespace
}  // namespace tunelo
