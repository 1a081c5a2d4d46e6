#include "music/note_queue.h"

namespace tunelo::music {

void NoteQueue::Push(const QueueEntry& entry) {
  // Field by field, low byte first, with the position in a local: a byte store could
  // otherwise alias it and force a reload after every byte.
  std::size_t at = write_;
  const auto put = [this, &at](unsigned byte) {
    ring_[at] = static_cast<std::uint8_t>(byte);
    if (++at == kBytes) at = 0;
  };
  put(entry.kind);
  put(entry.ticks & 0xFFu);
  put(static_cast<unsigned>(entry.ticks >> 8));
  put(entry.divisor & 0xFFu);
  put(static_cast<unsigned>(entry.divisor >> 8));
  write_ = at;
  in_use_ += kEntryBytes;
}

QueueEntry NoteQueue::Pop() {
  std::size_t at = read_;
  const auto get = [this, &at]() -> unsigned {
    const unsigned byte = ring_[at];
    if (++at == kBytes) at = 0;
    return byte;
  };
  const unsigned kind = get();
  const unsigned ticks_low = get();
  const unsigned ticks = ticks_low | get() << 8;
  const unsigned divisor_low = get();
  const unsigned divisor = divisor_low | get() << 8;
  read_ = at;
  in_use_ -= kEntryBytes;
  return {static_cast<std::uint8_t>(kind), static_cast<std::uint16_t>(ticks),
          static_cast<std::uint16_t>(divisor)};
}

}  // namespace tunelo::music
