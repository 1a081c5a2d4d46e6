/*
 * Writes through OutputFile to files, links, devices, fifos, sockets and standard output, then
 * checks what is left behind. Replace mode gathers the data in a temporary beside the target until
 * Commit, InPlace keeps the target's inode, and Direct passes bytes to something that is not a
 * regular file. Tests that change user, mount a filesystem or set a limit work in a forked child,
 * since such changes last as long as the process. The child reports by exit status: 0 for success,
 * kCannotSetUp where the surroundings do not allow the test, another value for a failure.
 */
#include "common/output_file.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

#include "gtest/gtest.h"
#include "tests/common/file_test_support.h"

namespace tunelo {
namespace {

namespace fs = std::filesystem;
using testing::InChild;
using testing::kCannotSetUp;
using testing::ModeOf;
using testing::Names;
using testing::ReadText;
using testing::TempFolder;
using testing::WriteText;

class OutputFileTest : public ::testing::Test {
 protected:
  // The umask shapes files made anew: 0666 without the bits of 022 is the 0644 that the Missing
  // and DanglingSymlinkCreatesItsTarget cases expect. It belongs to the whole process, so TearDown
  // puts the old one back.
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override { ::umask(old_umask_); }

  TempFolder folder_;
  mode_t old_umask_ = 0;
};

// Follows a link to the file behind it, whereas ModeOf looks at the link itself. 0 means that the
// path could not be examined.
ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Targets that are replaced through a temporary: how the folder looks before, the path
// written, and where the data ends up.
struct ReplaceCase {
  const char* name;
  // Runs before the test lists the folder, so whatever it makes counts as the state before the
  // write.
  std::function<void(const TempFolder&)> setup;
  const char* write_to;  // in the folder
  const char* lands_in;  // the file that holds the data afterwards
  mode_t mode;           // its permission bits afterwards
  const char* link;      // a name that must still be a symbolic link, or nullptr
};

// Modes such as 0640, 0440 and 0604 are not what a new file gets under umask 022, so finding them
// afterwards shows that they were carried over from the old file. In the link cases lands_in names
// the end of the chain.
const ReplaceCase kReplaceCases[] = {
    {"Missing", [](const TempFolder&) {}, "out", "out", 0644, nullptr},
    {"RegularKeepsMode", [](const TempFolder& f) { WriteText(f / "out", "old", 0640); }, "out",
     "out", 0640, nullptr},
    {"ReadOnlyFileInWritableFolder", [](const TempFolder& f) { WriteText(f / "out", "old", 0440); },
     "out", "out", 0440, nullptr},
    {"SymlinkStaysLink",
     [](const TempFolder& f) {
       WriteText(f / "real", "old", 0600);
       fs::create_symlink("real", f / "out");
     },
     "out", "real", 0600, "out"},
    {"SymlinkChainIntoSubfolder",
     [](const TempFolder& f) {
       fs::create_directory(f / "sub");
       WriteText(f / "sub/real", "old", 0604);
       // A relative link is resolved from the folder it lies in: out leads to sub/link, whose
       // "real" means sub/real and not a file at the top.
       fs::create_symlink("real", f / "sub/link");
       fs::create_symlink("sub/link", f / "out");
     },
     "out", "sub/real", 0604, "out"},
    {"DanglingSymlinkCreatesItsTarget",
     [](const TempFolder& f) { fs::create_symlink("made", f / "out"); }, "out", "made", 0644,
     "out"},
};

// GoogleTest finds this function through the argument's namespace and uses it to show a case by
// its name in messages.
void PrintTo(const ReplaceCase& c, std::ostream* out) {
  *out << c.name;
}

using ReplaceParam = std::tuple<ReplaceCase, bool /*named*/, bool /*commit*/>;

class ReplaceTest : public OutputFileTest, public ::testing::WithParamInterface<ReplaceParam> {};

TEST_P(ReplaceTest, DataLandsWholeOrNotAtAll) {
  const auto& [c, named, commit] = GetParam();
  c.setup(folder_);
  const auto before = Names(folder_.Path());
  // For a target that does not exist yet these give an empty text and mode 0, so the abandoned
  // branch also shows that no file was created.
  const std::string old_text = ReadText(folder_ / c.lands_in);
  const mode_t old_mode = ModeOf(folder_ / c.lands_in);
  const auto before_beside = Names(fs::path(folder_ / c.lands_in).parent_path());
  {
    OutputFile file(folder_ / c.write_to, {.named_temporary = named});
    EXPECT_EQ(file.GetMode(), OutputFile::Mode::Replace);
    EXPECT_TRUE(file.Seekable());
    // PWrite goes back over the first four of these 13 bytes, which gives "HEAD new data". The
    // length 4 leaves out the null that ends the literal.
    file.Write("xxxx new data");
    file.PWrite(std::as_bytes(std::span("HEAD", 4)), 0);
    // The temporary lies beside the file that the data lands in.
    const fs::path beside = fs::path(folder_ / c.lands_in).parent_path();
    if (named) {
      EXPECT_EQ(Names(beside).size(), before_beside.size() + 1) << "a hidden temporary";
    } else {
      EXPECT_EQ(Names(beside), before_beside) << "an unnamed temporary";
    }
    // Without Commit, the destructor at the end of this block has to discard the data, so the
    // checks on the result come after it.
    if (commit) file.Commit();
  }
  if (commit) {
    EXPECT_EQ(ReadText(folder_ / c.lands_in), "HEAD new data");
    EXPECT_EQ(ModeOf(folder_ / c.lands_in) & 07777, c.mode);
    auto after = before;
    // Only the first part of lands_in can be new at the top level: "made" for the dangling link,
    // but "sub" for "sub/real". The set ignores a name it already has, so targets that existed add
    // nothing.
    after.insert(fs::path(c.lands_in).begin()->string());
    EXPECT_EQ(Names(folder_.Path()), after);
  } else {
    EXPECT_EQ(ReadText(folder_ / c.lands_in), old_text);
    EXPECT_EQ(ModeOf(folder_ / c.lands_in), old_mode);
    EXPECT_EQ(Names(folder_.Path()), before);
  }
  if (c.link != nullptr) {
    EXPECT_TRUE(S_ISLNK(ModeOf(folder_ / c.link)));
  }
  // Only the chain case makes this folder, and its two names are real and link.
  if (fs::exists(folder_ / "sub")) {
    EXPECT_EQ(Names(folder_.Path() / "sub").size(), 2u) << "no temporary beside the link";
  }
}

// Six cases, each named or unnamed and committed or abandoned, make 24 tests. Their names must be
// unique and hold only letters, digits and underscores, as in Missing_Named_Committed.
INSTANTIATE_TEST_SUITE_P(Targets, ReplaceTest,
                         ::testing::Combine(::testing::ValuesIn(kReplaceCases), ::testing::Bool(),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<ReplaceParam>& p) {
                           return std::string(std::get<0>(p.param).name) +
                                  (std::get<1>(p.param) ? "_Named" : "_Unnamed") +
                                  (std::get<2>(p.param) ? "_Committed" : "_Abandoned");
                         });

TEST_F(OutputFileTest, ReplacesTheFileRatherThanRewritingIt) {
  WriteText(folder_ / "out", "old");
  // The second name holds on to the old inode. A rewrite in place would show the new text under
  // both names, while a replacement parts them, as keep_hard_links is not set here.
  const std::string keep = folder_ / "hard";
  fs::create_hard_link(folder_ / "out", keep);
  OutputFile file(folder_ / "out");
  file.Write("new");
  file.Commit();
  EXPECT_EQ(ReadText(folder_ / "out"), "new");
  EXPECT_EQ(ReadText(keep), "old");
  EXPECT_NE(InodeOf(folder_ / "out"), InodeOf(keep));
}

TEST_F(OutputFileTest, WritableFileInReadOnlyFolderIsWrittenInPlace) {
  fs::create_directory(folder_.Path() / "ro");
  const std::string target = folder_ / "ro/out";
  WriteText(target, "old content that is longer", 0666);
  // The folder can be closed only once the file is in it. The destructor of TempFolder opens it
  // again before removing it.
  fs::permissions(folder_.Path() / "ro", fs::perms(0555));
  const ino_t inode = InodeOf(target);
  // Root may create files anywhere: the work is done as nobody, for whom the folder is closed.
  const int status = InChild([&] {
    // The order matters: setgroups and setresgid need the privileges that setresuid gives up, so
    // the user id changes last. A caller other than root skips all three, being bound by the
    // folder's mode already.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
         ::setresuid(65534, 65534, 65534) != 0)) {
      return kCannotSetUp;
    }
    try {
      {
        // Destroyed without Commit, this object must leave the old text in the target, although
        // the write goes to the file itself and not to a temporary.
        OutputFile abandoned(target);
        CHILD_CHECK(abandoned.GetMode() == OutputFile::Mode::InPlace);
        abandoned.Write("never");
      }
      CHILD_CHECK(ReadText(target) == "old content that is longer");
      OutputFile file(target);
      CHILD_CHECK(file.Seekable());
      // With "new " over the four dots the result is "new data", 8 bytes against the 26 of the old
      // text, so the commit also has to cut off the old tail.
      file.Write("....data");
      file.PWrite(std::as_bytes(std::span("new ", 4)), 0);
      file.Commit();
    } catch (const OutputFileError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
    return 0;
  });
  ASSERT_NE(status, kCannotSetUp) << "could not become nobody";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadText(target), "new data");
  EXPECT_EQ(InodeOf(target), inode);
  EXPECT_EQ(Names(folder_.Path() / "ro"), std::set<std::string>{"out"});
}

TEST_F(OutputFileTest, ALinkAnotherUserPlantedInASharedStickyFolderIsNotFollowed) {
  // Links of another owner are made by root.
  if (::geteuid() != 0 && !testing::UnderCi()) GTEST_SKIP() << "needs root";
  WriteText(folder_ / "victim", "root's", 0644);
  // A link is refused only when the folder is sticky, others may write there and another user owns
  // the link. Each of the last three rows changes one of these conditions, and the link is
  // followed.
  const struct {
    const char* name;
    mode_t folder_mode;
    uid_t link_owner;
    bool followed;
  } cases[] = {
      {"sticky", 01777, 65534, false},
      {"sticky-own", 01777, ::geteuid(), true},  // the follower's own link
      {"not-sticky", 0777, 65534, true},
      {"sticky-closed", 01755, 65534, true},  // nobody else may write there
  };
  for (const auto& c : cases) {
    const fs::path folder = folder_.Path() / c.name;
    fs::create_directory(folder);
    // Under umask 022 a new folder gets 0755, so the exact mode, with its sticky and write bits,
    // is set in a second step.
    fs::permissions(folder, fs::perms(c.folder_mode));
    fs::create_symlink(folder_.Path() / "victim", folder / "link");
    // lchown changes the link itself, where chown would change the victim behind it. A group of -1
    // leaves the group as it is.
    ASSERT_EQ(::lchown((folder / "link").c_str(), c.link_owner, static_cast<gid_t>(-1)), 0);
    const std::string path = (folder / "link").string();
    try {
      OutputFile file(path);
      file.Write(c.name);
      file.Commit();
      EXPECT_TRUE(c.followed) << c.name;
      EXPECT_EQ(ReadText(folder_ / "victim"), c.name);
    } catch (const OutputFileError& e) {
      EXPECT_FALSE(c.followed) << c.name << ": " << e.what();
      EXPECT_EQ(e.Text(), path + ": not following " + path +
                              ": a link another user owns in a shared sticky folder");
    }
    WriteText(folder_ / "victim", "root's", 0644);
  }
}

TEST_F(OutputFileTest, AnyNameTheFolderTakesCanBeReplaced) {
  // The hidden temporary ".NAME.XXXXXX" is cut to fit, at a character's start.
  const std::string e_acute = "\xc3\xa9";
  for (const bool named : {false, true}) {
    // The temporary's name adds eight bytes: two dots and six characters. With at most 255 bytes
    // to a name, 247 is the longest that fits whole (247 + 8 = 255) and 248 the first that has to
    // be cut.
    for (const std::size_t length : {1u, 200u, 247u, 248u, 250u, 254u, 255u}) {
      for (const bool two_byte_end : {false, true}) {
        std::string name(length, 'n');
        // Puts a two-byte character where the cut falls: at 248 bytes, dropping just one byte from
        // the end would leave half of it. A name of one byte has no room for it and stays plain.
        if (two_byte_end && length >= 2) name.replace(length - 2, 2, e_acute);
        const std::string target = folder_ / name;
        WriteText(target, "old");
        try {
          OutputFile file(target, {.named_temporary = named});
          file.Write("new");
          file.Commit();
        } catch (const OutputFileError& e) {
          ADD_FAILURE() << length << " bytes, named " << named << ": " << e.what();
        }
        EXPECT_EQ(ReadText(target), "new") << length << " bytes, named " << named;
        EXPECT_EQ(Names(folder_.Path()), std::set<std::string>{name}) << length;
        fs::remove(target);
      }
    }
  }
}

TEST_F(OutputFileTest, AFileTheFolderWouldNotLetThisUserRenameOverIsWrittenInPlace) {
  // Another user's writable file in a sticky folder (the rename over it gives EPERM), and a
  // file with two names when asked to keep them one file.
  if (::geteuid() != 0 && !testing::UnderCi()) GTEST_SKIP() << "needs root";
  fs::create_directory(folder_.Path() / "shared");
  fs::permissions(folder_.Path() / "shared", fs::perms(01777));
  const std::string shared = folder_ / "shared/out";
  WriteText(shared, "old text", 0666);
  // Mode 0666 lets user 4321 write this file, but the sticky bit keeps anyone except the file's
  // owner, the folder's owner and root from renaming over it.
  ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
  const std::string linked = folder_ / "shared/linked";
  WriteText(linked, "old text", 0666);
  // This file belongs to the child's own user, who may rename over it in spite of the sticky bit.
  // InPlace is therefore due to its second name and keep_hard_links alone.
  ASSERT_EQ(::chown(linked.c_str(), 4321, 4321), 0);
  fs::create_hard_link(linked, folder_.Path() / "shared/other-name");
  const ino_t shared_inode = InodeOf(shared), linked_inode = InodeOf(linked);
  const int status = InChild([&] {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(4321, 4321, 4321) != 0 ||
        ::setresuid(4321, 4321, 4321) != 0) {
      return kCannotSetUp;
    }
    try {
      OutputFile file(shared);
      CHILD_CHECK(file.GetMode() == OutputFile::Mode::InPlace);
      file.Write("new");
      file.Commit();
      OutputFile kept(linked, {.keep_hard_links = true});
      CHILD_CHECK(kept.GetMode() == OutputFile::Mode::InPlace);
      kept.Write("new");
      kept.Commit();
    } catch (const OutputFileError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
    return 0;
  });
  ASSERT_NE(status, kCannotSetUp);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadText(shared), "new");
  EXPECT_EQ(InodeOf(shared), shared_inode);
  struct stat st {};
  ASSERT_EQ(::stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u) << "still its owner's";
  // The new text shows under the name that was not written to, so both names still lead to one
  // file.
  EXPECT_EQ(ReadText(folder_ / "shared/other-name"), "new");
  EXPECT_EQ(InodeOf(linked), linked_inode);
  EXPECT_EQ(Names(folder_.Path() / "shared"),
            (std::set<std::string>{"out", "linked", "other-name"}));
}

TEST_F(OutputFileTest, AFileTheUserMayNotWriteIsRefusedWhenAsked) {
  WriteText(folder_ / "out", "old", 0444);
  const int status = InChild([&] {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
         ::setresuid(65534, 65534, 65534) != 0)) {
      return kCannotSetUp;
    }
    try {
      // In a writable folder a read-only file is otherwise replaced, as the
      // ReadOnlyFileInWritableFolder case shows. With this option the file's own mode decides.
      OutputFile file(folder_ / "out", {.refuse_read_only = true});
    } catch (const OutputFileError& e) {
      CHILD_CHECK(e.Text() == folder_ / "out" + ": Permission denied");
      // The exception is the wanted outcome, so success is returned from the handler, and getting
      // past the block counts as failure.
      return 0;
    }
    return 1;
  });
  ASSERT_NE(status, kCannotSetUp);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadText(folder_ / "out"), "old");
}

TEST_F(OutputFileTest, AnInPlaceWriteThatFindsNoRoomChangesNothing) {
  // Growing past a file-size limit or onto a full filesystem fails before the first byte.
  const std::string mount_point = folder_ / "small";
  fs::create_directory(mount_point);
  const int status = InChild([&] {
    // The mount exists only in the child's namespace. The parent sees an empty folder, so every
    // check on the target has to be made in here.
    if (!testing::PrivateMounts() || !testing::MountTmpfs(mount_point, 64 * 1024)) {
      return kCannotSetUp;
    }
    const std::string target = mount_point + "/out";
    const std::string old(4000, 'o');
    WriteText(target, old, 0666);
    {
      // Written after the old file, so that it takes all the room that is left. With pages of 4096
      // bytes the old text fills one, and 8000 bytes need a second that is not there. The failed
      // write ends the loop.
      std::ofstream fill(mount_point + "/filler", std::ios::binary);
      const std::string block(4096, 'x');
      while (fill.write(block.data(), static_cast<std::streamsize>(block.size()))) {
      }
    }
    ::signal(SIGXFSZ, SIG_DFL);  // a write past the limit would end the child
    // Lies between the 4000 bytes of the old text and the 8000 of the new one, so only the new
    // text is too long.
    const struct rlimit limit { 6000, 6000 };
    for (const bool limited : {false, true}) {
      // The limited round has to come second: the limit stays for the rest of the child's life and
      // would have stopped the filler early. Removing the filler frees the space, so that only the
      // limit can refuse the write.
      if (limited) {
        fs::remove(mount_point + "/filler");
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return kCannotSetUp;
      }
      for (const bool pad : {false, true}) {
        try {
          // Root may make a temporary anywhere: a second name makes the write go in place.
          fs::create_hard_link(target, mount_point + "/link");
          OutputFile in_place(target, {.keep_hard_links = true});
          // The second name matters only while the constructor chooses the mode. It is removed
          // because the next round makes it again, and create_hard_link throws if the name exists.
          fs::remove(mount_point + "/link");
          CHILD_CHECK(in_place.GetMode() == OutputFile::Mode::InPlace);
          // The reason given and the untouched old text must be the same with padding as without.
          if (pad) in_place.PadInPlace(' ');
          in_place.Write(std::string(8000, 'n'));
          in_place.Commit();
          // CHILD_CHECK returns from the lambda and does not throw, so the handler below cannot
          // swallow this failure.
          CHILD_CHECK(false);  // no room
        } catch (const OutputFileError& e) {
          CHILD_CHECK(e.Reason() == (limited ? "File too large" : "No space left on device"));
        }
        CHILD_CHECK(ReadText(target) == old);
      }
    }
    return 0;
  });
  // Where the mount is not allowed the test is skipped, but under CI it fails, so that it cannot
  // drop out there unnoticed.
  if (status == kCannotSetUp) {
    if (testing::UnderCi()) FAIL() << "cannot mount a small tmpfs";
    GTEST_SKIP() << "cannot mount a small tmpfs";
  }
  EXPECT_EQ(status, 0);
}

TEST_F(OutputFileTest, MissingFileInReadOnlyFolderIsAnError) {
  fs::create_directory(folder_.Path() / "ro");
  fs::permissions(folder_.Path() / "ro", fs::perms(0555));
  const std::string target = folder_ / "ro/out";
  const int status = InChild([&] {
    if (::geteuid() == 0 &&
        (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)) {
      return kCannotSetUp;
    }
    try {
      // Neither way is open: the folder takes no temporary, and there is no file yet to write in
      // place.
      OutputFile file(target);
    } catch (const OutputFileError& e) {
      CHILD_CHECK(e.Text() == target + ": Permission denied");
      return 0;
    }
    return 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(OutputFileTest, CharacterDeviceIsWrittenAndStaysADevice) {
  const std::string device = folder_ / "null";
  // Device 1, 3 is the null device on Linux, and making a node for it takes root's rights. With a
  // node of its own, a replacement by mistake would touch only the test's folder.
  ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
  OutputFile file(device);
  EXPECT_EQ(file.GetMode(), OutputFile::Mode::Direct);
  EXPECT_FALSE(file.Seekable());
  file.Write("into the void");
  // Bytes sent to a target that is not seekable cannot be taken back, so writing at an offset is
  // an error even for offset 0.
  EXPECT_THROW(file.PWrite(std::as_bytes(std::span("x", 1)), 0), OutputFileError);
  EXPECT_TRUE(S_ISCHR(ModeOf(device)));
  EXPECT_EQ(Names(folder_.Path()), std::set<std::string>{"null"});
}

TEST_F(OutputFileTest, FullDeviceGivesItsReason) {
  OutputFile file("/dev/full");
  try {
    // A write to /dev/full fails with ENOSPC. The error has to come out of Write itself, with no
    // Commit to bring it up.
    file.Write("x");
    FAIL() << "no error";
  } catch (const OutputFileError& e) {
    EXPECT_EQ(e.Text(), "/dev/full: No space left on device");
    EXPECT_EQ(e.Number(), 75);
  }
}

TEST_F(OutputFileTest, FifoGetsTheBytesAndStaysAFifo) {
  const std::string fifo = folder_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::string received;
  // Opening a fifo waits for the other end, so reader and writer need a thread each; a single one
  // would wait for itself.
  std::thread reader([&] { received = ReadText(fifo); });
  {
    OutputFile file(fifo);  // waits for the reader
    EXPECT_FALSE(file.Seekable());
    file.Write("through the pipe");
    file.Commit();
  }
  // ReadText returns only at end of file, which comes when the last writer has closed. The block
  // above therefore has to end before the join.
  reader.join();
  EXPECT_EQ(received, "through the pipe");
  EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
  EXPECT_EQ(Names(folder_.Path()), std::set<std::string>{"fifo"});
}

TEST_F(OutputFileTest, SocketIsConnectedToAndStaysASocket) {
  const std::string path = folder_ / "sock";
  const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // strcpy does not check the size of sun_path. Being strictly shorter leaves room for the null at
  // the end.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Listening has to start before OutputFile connects, or the connection would be refused. The
  // backlog holds the connection until the thread accepts it.
  ASSERT_EQ(::listen(server, 1), 0);
  std::string received;
  std::thread listener([&] {
    const int peer = ::accept(server, nullptr, nullptr);
    char buffer[256];
    // A stream socket may deliver the text in pieces, so they are joined until read gives 0, when
    // the writer has closed its end.
    for (ssize_t n; (n = ::read(peer, buffer, sizeof buffer)) > 0;) {
      received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(peer);
  });
  {
    OutputFile file(path);
    EXPECT_EQ(file.GetMode(), OutputFile::Mode::Direct);
    file.Write("over the socket");
    file.Commit();
  }
  listener.join();
  ::close(server);
  EXPECT_EQ(received, "over the socket");
  EXPECT_TRUE(S_ISSOCK(ModeOf(path)));
}

// Standard output as a pipe, blocking or not: more than a pipe holds gets through whole, the
// writer waiting for the reader where the pipe is full.
TEST(OutputFileStandardOutput, DashIsStandardOutputBlockingOrNot) {
  // 1 MiB is sixteen times the 64 KiB that a Linux pipe holds by default, so the writer is bound
  // to meet a full pipe.
  constexpr std::size_t kSize = 1 << 20;
  // A period of 23 does not divide the usual block sizes: 4096 leaves 2 over, so a block of that
  // size lost or sent twice shifts the pattern and the reader notices.
  const auto byte_at = [](std::size_t i) { return static_cast<char>('a' + i % 23); };
  for (const bool non_blocking : {false, true}) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // The flag is set on the write end alone; the read end is a separate open file and goes on
    // blocking.
    ASSERT_EQ(::fcntl(pipe_ends[1], F_SETFL, non_blocking ? O_NONBLOCK : 0), 0);
    const pid_t reader = ::fork();
    // The reader sees end of file only when every copy of the write end is closed: its own, that
    // of the writing child, and that of the parent, which closes it before waiting. Status 2 means
    // a wrong byte and 3 a wrong count.
    if (reader == 0) {  // every byte, in order, and no more
      ::close(pipe_ends[1]);
      std::size_t got = 0;
      char buffer[4096];
      for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
        for (ssize_t i = 0; i < n; ++i, ++got) {
          if (buffer[i] != byte_at(got)) ::_exit(2);
        }
        ::usleep(100);  // slower than the writer, so that the pipe fills
      }
      ::_exit(got == kSize ? 0 : 3);
    }
    ::close(pipe_ends[0]);
    // dup2 replaces standard output in the child only, so the test program's own output is not
    // touched.
    const int status = InChild([&] {
      ::dup2(pipe_ends[1], STDOUT_FILENO);
      ::close(pipe_ends[1]);
      std::string text(kSize, '\0');
      for (std::size_t i = 0; i < kSize; ++i) text[i] = byte_at(i);
      OutputFile file("-");
      CHILD_CHECK(!file.Seekable());
      file.Write(text);
      file.Commit();
      return 0;
    });
    ::close(pipe_ends[1]);
    int reader_status = 0;
    ::waitpid(reader, &reader_status, 0);
    EXPECT_EQ(status, 0) << non_blocking;
    EXPECT_TRUE(WIFEXITED(reader_status) && WEXITSTATUS(reader_status) == 0)
        << non_blocking << " " << reader_status;
  }
}

TEST_F(OutputFileTest, ErrorsNameTheFileAndTheReason) {
  fs::create_directory(folder_.Path() / "folder");
  fs::create_symlink("folder", folder_.Path() / "to-folder");
  // A link to itself never reaches a file, which gives the error for too many links.
  fs::create_symlink("loop", folder_.Path() / "loop");
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {folder_ / "folder", "Is a directory"},
      {folder_ / "to-folder", "Is a directory"},
      {folder_ / "missing/out", "No such file or directory"},
      {folder_ / "loop", "Too many levels of symbolic links"},
      {"", "No such file or directory"},
  };
  for (const auto& c : cases) {
    try {
      OutputFile file(c.path);
      ADD_FAILURE() << c.path << " opened";
    } catch (const OutputFileError& e) {
      EXPECT_EQ(e.Number(), 75);
      // The error carries the path as the caller gave it: "to-folder" is named, not the folder it
      // leads to.
      EXPECT_EQ(e.Path(), c.path);
      EXPECT_EQ(e.Text(), c.path + ": " + c.reason);
      EXPECT_EQ(std::string(e.what()), "Path/File access error: " + e.Text());
    }
  }
  EXPECT_EQ(Names(folder_.Path()), (std::set<std::string>{"folder", "to-folder", "loop"}));
}

TEST_F(OutputFileTest, FullFilesystemLeavesTheOldFileAndNoTemporary) {
  const std::string mount_point = folder_ / "small";
  fs::create_directory(mount_point);
  const int status = InChild([&] {
    if (!testing::PrivateMounts() || !testing::MountTmpfs(mount_point, 64 * 1024)) {
      return kCannotSetUp;
    }
    const std::string target = mount_point + "/out";
    WriteText(target, "old", 0640);
    // Sixteen times the size of the filesystem, so the data cannot fit, whether or not the old
    // file is there.
    const std::string big(1 << 20, 'x');
    for (const bool named : {false, true}) {
      try {
        // Declared inside the try block, so the object is destroyed before the handler runs, and
        // the temporary must be gone by the time the folder is listed. The error may come from
        // Write or from Commit.
        OutputFile file(target, {.named_temporary = named});
        file.Write(big);
        file.Commit();
        CHILD_CHECK(false);  // the commit must fail
      } catch (const OutputFileError& e) {
        CHILD_CHECK(e.Text() == target + ": No space left on device");
      }
      CHILD_CHECK(ReadText(target) == "old");
      CHILD_CHECK(Names(mount_point) == std::set<std::string>{"out"});
    }
    return 0;
  });
  if (status == kCannotSetUp) {
    if (testing::UnderCi()) FAIL() << "cannot mount a small tmpfs";
    GTEST_SKIP() << "cannot mount a small tmpfs";
  }
  EXPECT_EQ(status, 0);
}

TEST_F(OutputFileTest, RemoveTemporaryFilesLeavesNothing) {
  WriteText(folder_ / "out", "old");
  OutputFile file(folder_ / "out", {.named_temporary = true});
  file.Write("partial");
  const auto names = Names(folder_.Path());
  ASSERT_EQ(names.size(), 2u);
  const std::string temp = folder_ / *names.begin();  // ".out.XXXXXX" sorts first
  // rfind from position 0 can match only at the start, so this asks whether the path begins with
  // the folder and ".out.".
  EXPECT_EQ(temp.rfind(folder_ / ".out.", 0), 0u);
  EXPECT_TRUE(TemporaryListed(temp));
  // The object is still alive here, and its destructor runs only after the checks. The temporary
  // is found through the list that TemporaryListed asks, not through the object.
  RemoveTemporaryFiles();
  EXPECT_FALSE(TemporaryListed(temp));
  EXPECT_EQ(Names(folder_.Path()), std::set<std::string>{"out"});
  EXPECT_EQ(ReadText(folder_ / "out"), "old");
}

TEST_F(OutputFileTest, CommittedFileIsNoLongerListed) {
  OutputFile file(folder_ / "out", {.named_temporary = true});
  // The folder was empty, so its only name is that of the temporary.
  const std::string temp = folder_ / *Names(folder_.Path()).begin();
  EXPECT_TRUE(TemporaryListed(temp));
  file.Commit();
  EXPECT_FALSE(TemporaryListed(temp));
  // Nothing is listed after the commit, so this call must leave the finished file alone.
  RemoveTemporaryFiles();
  EXPECT_EQ(Names(folder_.Path()), std::set<std::string>{"out"});
}

// Runs as a signal handler, where only async-signal-safe calls are allowed. _exit is one, and
// RemoveTemporaryFiles has to keep to the same rule. The status 143 is 128 + 15, the number of
// SIGTERM.
extern "C" void RemoveAndExit(int) {
  RemoveTemporaryFiles();
  ::_exit(143);
}

TEST_F(OutputFileTest, SignalWhileWritingLeavesNothing) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const std::string target = folder_ / "out";
  const pid_t child = ::fork();
  if (child == 0) {
    // The handler is in place before the temporary is made, so there is no moment when SIGTERM
    // would end the child and leave the file behind.
    struct sigaction action {};
    action.sa_handler = RemoveAndExit;
    ::sigaction(SIGTERM, &action, nullptr);
    OutputFile file(target, {.named_temporary = true});
    file.Write("half of it");
    ::write(ready[1], "r", 1);
    // The child never leaves this loop, so the destructor of OutputFile cannot do the cleaning;
    // only the handler can.
    for (;;) ::pause();
  }
  char byte = 0;
  // Blocks until the child has written its data, so the signal cannot arrive before the temporary
  // exists.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_EQ(Names(folder_.Path()).size(), 1u) << "the temporary exists";
  ::kill(child, SIGTERM);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // An ordinary exit with 143 shows that the handler ran. SIGTERM at its default action would
  // count as ended by a signal, and WIFEXITED would be false.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143);
  EXPECT_TRUE(Names(folder_.Path()).empty());
}

TEST_F(OutputFileTest, SpentFileRefusesMore) {
  OutputFile file(folder_ / "out");
  file.Write("once");
  file.Commit();
  // Commit ends the use of the object. A later Write or second Commit throws instead of being
  // ignored, and the committed text stays as it was.
  EXPECT_THROW(file.Write("twice"), OutputFileError);
  EXPECT_THROW(file.Commit(), OutputFileError);
  EXPECT_EQ(ReadText(folder_ / "out"), "once");
}

}  // namespace
}  // namespace tunelo
