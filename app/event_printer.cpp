#include "app/event_printer.h"

#include <limits>

namespace tunelo::app {

void EventPrinter::Step() {
  music::TickResult result;
  music::PlayerTicks(std::numeric_limits<unsigned>::max(), result);
  if (result.started) {
    out_ << int{result.started->kind} << ' ' << result.started->ticks << ' '
         << result.started->divisor << '\n';
  }
}

void EventPrinter::Drain() {
  music::StartPlayer();
  while (music::PlayerRunning()) Step();
}

int RunEvents(MusicCalls& calls, std::ostream& out, std::ostream& err) {
  EventPrinter printer(out);
  music::AttachToneOutput(&printer);
  const std::optional<std::string> error = PlayCalls(calls);
  printer.Drain();
  music::AttachToneOutput(nullptr);
  out.flush();
  if (error) {
    err << *error << '\n';
    return kMusicErrorStatus;
  }
  return out ? 0 : 1;
}

}  // namespace tunelo::app
