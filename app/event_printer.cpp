#include "app/event_printer.h"

#include <cerrno>
#include <limits>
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
  buffer_.clear();
  if (!written) throw FileAccessError(name_, errno);
}

void EventPrinter::Step() {
  music::TickResult result;
  player_.TickUntilChange(std::numeric_limits<unsigned>::max(), result);
  if (result.started) {
    out_.Write(std::to_string(int{result.started->kind}) + ' ' +
               std::to_string(result.started->ticks) + ' ' +
               std::to_string(result.started->divisor) + '\n');
  }
}

void EventPrinter::PlayOut() {
  player_.StartPlayer();
  while (player_.PlayerRunning()) Step();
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
