#include "app/event_printer.h"

#include <limits>

namespace tunelo::app {

void EventPrinter::Step() {
  music::TickResult result;
  player_.TickUntilChange(std::numeric_limits<unsigned>::max(), result);
  if (result.started) {
    out_ << int{result.started->kind} << ' ' << result.started->ticks << ' '
         << result.started->divisor << '\n';
  }
}

void EventPrinter::PlayOut() {
  player_.StartPlayer();
  while (player_.PlayerRunning()) Step();
}

int RunEvents(music::Player& player, MusicCalls& calls, std::ostream& out, std::ostream& err) {
  EventPrinter printer(player, out);
  std::optional<std::string> error;
  {
    music::ScopedToneOutput attached(player, printer);
    error = PlayCalls(player, calls);
    printer.PlayOut();
  }
  out.flush();
  if (error) {
    err << *error << '\n';
    return kMusicErrorStatus;
  }
  return out ? 0 : 1;
}

}  // namespace tunelo::app
