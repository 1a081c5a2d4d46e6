#pragma once
// The note queue: a ring of 192 bytes holding 5-byte entries back to back; an entry may
// wrap from the last byte to the first.

#include <array>
#include <cstddef>
#include <cstdint>

#include "music/note_timing.h"

namespace tunelo::music {

class NoteQueue {
 public:
  static constexpr std::size_t kBytes = 192;
  static constexpr std::size_t kEntryBytes = 5;
  static constexpr std::size_t kFullAbove = 187;

  bool Full() const { return in_use_ > kFullAbove; }
  bool Empty() const { return in_use_ == 0; }
  std::size_t BytesInUse() const { return in_use_; }
  void Push(const QueueEntry& entry);  // only when !Full()
  QueueEntry Pop();                    // only when !Empty()
  void Clear() { in_use_ = read_ = write_ = 0; }

 private:
  std::array<std::uint8_t, kBytes> ring_{};
  std::size_t in_use_ = 0, read_ = 0, write_ = 0;
};

}  // namespace tunelo::music
