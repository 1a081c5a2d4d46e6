// tunelo-play's signals with a named temporary in the way: every signal whose default ends
// the program (the whole derived list) leaves nothing behind, and one that dumps core still
// ends it by that signal.

#include "app/play_signals.h"

#include <sys/resource.h>

#include <csignal>

#include "common/ending_signals.h"
#include "common/output_file.h"
#include "gtest/gtest.h"
#include "tests/common/file_test_support.h"

namespace tunelo {
namespace {

using testing::InChild;
using testing::Names;
using testing::TempFolder;

TEST(PlaySignals, EverySignalThatEndsTheProgramRemovesTheTemporaries) {
  for (const int signal : EndingSignals()) {
    // A file-size limit is a write error instead (below).
    if (signal == SIGXFSZ) continue;
    const struct {
      int signal;
      int status;
    } c = {signal, 128 + signal};
    TempFolder folder;
    const int status = InChild([&] {
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      app::InstallPlaySignals();
      OutputFile file(folder / "song.wav", {.named_temporary = true});
      file.Write("RIFF");
      if (Names(folder.Path()).size() != 1) return 1;  // the temporary is there
      ::raise(c.signal);
      return 2;
    });
    EXPECT_EQ(status, c.status) << strsignal(c.signal);
    EXPECT_TRUE(Names(folder.Path()).empty()) << strsignal(c.signal);
  }
}

TEST(PlaySignals, AFileSizeLimitIsAWriteError) {
  TempFolder folder;
  const int status = InChild([&] {
    const rlimit small{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &small);
    app::InstallPlaySignals();
    try {
      OutputFile file(folder / "song.wav");
      file.Write(std::string(8192, 'x'));
      file.Commit();
    } catch (const OutputFileError& e) {
      return e.Reason() == "File too large" ? 0 : 1;
    }
    return 2;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(Names(folder.Path()).empty());
}

}  // namespace
}  // namespace tunelo
