/*
 * Gathers text for a descriptor and prints queue entries through it as the virtual clock starts
 * them. RunEvents attaches the printer for the length of one block, plays the calls, then runs the
 * queue dry with PlayOut. A music error is held until the last flush, so its line follows the
 * entries queued before it.
 */
#include "app/event_printer.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <ostream>

#include "common/output_file.h"
#include "common/write_all.h"

namespace tunelo::app {

namespace {
constexpr std::size_t kBlock = 1 << 14;
}

void DescriptorWriter::Write(std::string_view text) {
  buffer_ += text;
  if (buffer_.size() >= kBlock) Flush();
}

void DescriptorWriter::Flush() {
  if (buffer_.empty()) return;
  const bool written = WriteAll(fd_, buffer_);
  // The text is dropped even after a failed write, so a later Flush does not send it again.
  // Nothing that changes errno may come between WriteAll and the throw.
  buffer_.clear();
  if (!written) throw FileAccessError(name_, errno);
}

void EventPrinter::EntryStarted(std::uint64_t /*tick*/, const music::QueueEntry& entry) {
  std::array<char, 24> line{};  // "255 65535 65535\n" at the most
  std::size_t size = 0;
  // Each number ends in `after`; to_chars stops short of the last place, which keeps it.
  const auto put = [&line, &size](unsigned value, char after) {
    char* const end = std::to_chars(line.data() + size, line.data() + line.size() - 1, value).ptr;
    *end = after;
    size = static_cast<std::size_t>(end - line.data()) + 1;
  };
  put(entry.kind, ' ');
  put(entry.ticks, ' ');
  put(entry.divisor, '\n');
  out_.Write({line.data(), size});
}

void EventPrinter::PlayOut() {
  player_.StartPlayer();
  clock_.RunUntilStopped();
}

int RunEvents(music::Player& player, MusicCalls& calls, DescriptorWriter& out, std::ostream& err) {
  EventPrinter printer(player, out);
  std::optional<std::string> error;
  {
    music::ScopedToneOutput attached(player, printer);
    error = PlayCalls(player, calls, [&out] { out.Flush(); });
    printer.PlayOut();
  }
  out.Flush();
  if (error) {
    err << *error << '\n';
    return kMusicErrorStatus;
  }
  return 0;
}

}  // namespace tunelo::app
