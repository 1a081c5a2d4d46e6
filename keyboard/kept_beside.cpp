// Text kept beside FILE; see kept_beside.h.

#include "keyboard/kept_beside.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "common/output_file.h"

namespace tunelo::keyboard {

namespace {

// A new file "NAME.tunelo-N" in FOLDER, made empty so that no other takes its name; its path,
// or nothing with errno set.
std::optional<std::string> ClaimName(const std::string& folder, const std::string& name) {
  for (int n = 1; n < 1000; ++n) {
    // The room left for NAME shrinks as the number grows: ".tunelo-9" takes 9 characters,
    // ".tunelo-10" takes 10.
    const std::string suffix = ".tunelo-" + std::to_string(n);
    const std::string candidate =
        (std::filesystem::path(folder) / (NameThatFits(folder, name, suffix.size()) + suffix))
            .string();
    // O_EXCL makes the creation itself the test for a free name, so two pianos saving at once
    // cannot both claim the same one.
    const int fd =
        ::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    // Only a taken name is worth the next number; any other errno goes back for KeepBeside() to
    // judge.
    if (errno != EEXIST) return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

}  // namespace

std::string KeepBeside(const std::string& path, std::string_view text) {
  const std::filesystem::path file(path);
  const std::string name = file.filename().string();
  std::string folder = file.has_parent_path() ? file.parent_path().string() : ".";
  std::optional<std::string> kept = ClaimName(folder, name);
  // Kept at once, as later calls may change errno. When the home folder fails too, the error
  // thrown is still the one PATH's folder gave. EEXIST, from 999 taken names, is no refusal and
  // does not lead to the home folder.
  const int beside_error = errno;
  const bool refused = beside_error == EACCES || beside_error == EPERM || beside_error == EROFS;
  if (const char* home = std::getenv("HOME");
      !kept && refused && home != nullptr && *home != '\0') {
    kept = ClaimName(home, name);
  }
  if (!kept) throw FileAccessError(path, beside_error);
  OutputFile out(*kept);
  out.Write(text);
  out.Commit();
  return *kept;
}

std::string KeptBesideText(const std::string& path, const std::string& why,
                           const std::string& kept) {
  return path + " " + why + ": the composition is kept in " + kept;
}

}  // namespace tunelo::keyboard
