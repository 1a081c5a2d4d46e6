#include "music/player.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>

namespace tunelo::music {

namespace {

constexpr std::array<std::uint16_t, 12> kOctaveSix = {4186, 4435, 4699, 4978, 5274, 5588,
                                                      5920, 6272, 6645, 7040, 7459, 7902};

// The single player. The mutex is "holding the tick off": the program's thread takes
// it to change the queue and the running state, the tick takes it to run.
struct Player {
  std::mutex tick_lock;
  NoteQueue queue;
  std::atomic<std::uint16_t> notes_waiting{0};
  std::atomic<std::uint16_t> ticks_left{0};
  std::atomic<bool> running{false};
  std::uint16_t divisor = 0;
  bool gap_pending = false;  // only the program's thread touches it
  ToneOutput* output = nullptr;
  VirtualClock virtual_clock;

  ToneOutput& Output() { return output ? *output : virtual_clock; }

  // With tick_lock held.
  void StopLocked() {
    notes_waiting = 0;
    ticks_left = 0;
    running = false;
    divisor = 0;
    queue.Clear();
  }

  // With tick_lock held. Returns false when the queue is full.
  bool QueueLocked(const QueueEntry& entry) {
    if (queue.Full()) return false;
    queue.Push(entry);
    notes_waiting = static_cast<std::uint16_t>(notes_waiting + entry.kind);
    return true;
  }

  bool Queue(const QueueEntry& entry) {
    std::lock_guard lock(tick_lock);
    return QueueLocked(entry);
  }

  // With tick_lock held.
  TickResult TickLocked() {
    TickResult result;
    if (!running) return result;
    if (ticks_left > 0 && --ticks_left > 0) return Sounding(result);
    if (queue.Empty()) {
      StopLocked();
      return result;
    }
    QueueEntry entry = queue.Pop();
    if (entry.kind == 1) notes_waiting = static_cast<std::uint16_t>(notes_waiting - 1);
    ticks_left = entry.ticks;
    divisor = entry.divisor;
    result.started = entry;
    return Sounding(result);
  }

  TickResult& Sounding(TickResult& result) const {
    result.on = true;
    result.divisor = divisor;
    return result;
  }
};

Player& ThePlayer() {
  static Player player;
  return player;
}

}  // namespace

void NoteQueue::Push(const QueueEntry& entry) {
  const std::uint8_t bytes[kEntryBytes] = {
      entry.kind,
      static_cast<std::uint8_t>(entry.ticks & 0xFF),
      static_cast<std::uint8_t>(entry.ticks >> 8),
      static_cast<std::uint8_t>(entry.divisor & 0xFF),
      static_cast<std::uint8_t>(entry.divisor >> 8),
  };
  for (std::uint8_t byte : bytes) {
    ring_[write_] = byte;
    write_ = (write_ + 1) % kBytes;
  }
  in_use_ += kEntryBytes;
}

QueueEntry NoteQueue::Pop() {
  std::uint8_t bytes[kEntryBytes];
  for (std::uint8_t& byte : bytes) {
    byte = ring_[read_];
    read_ = (read_ + 1) % kBytes;
  }
  in_use_ -= kEntryBytes;
  return {bytes[0], static_cast<std::uint16_t>(bytes[1] | bytes[2] << 8),
          static_cast<std::uint16_t>(bytes[3] | bytes[4] << 8)};
}

std::uint16_t NoteFrequency(Pitch pitch) {
  const unsigned shift = 6 - pitch.octave;
  const unsigned value = kOctaveSix.at(pitch.semitone);
  if (shift == 0) return static_cast<std::uint16_t>(value);
  return static_cast<std::uint16_t>((value >> shift) + ((value >> (shift - 1)) & 1));
}

std::uint32_t DurationUnits(int tempo, int length, int dots) {
  std::uint32_t d = 96000u / static_cast<std::uint32_t>(tempo * length);
  for (std::uint32_t step = d; dots > 0 && step > 0; --dots) {
    step /= 2;
    d += step;
  }
  return d;
}

std::uint16_t TicksOf(std::uint32_t units) {
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(units + units / 2, 65535));
}

std::uint16_t DivisorOf(std::uint32_t frequency) {
  if (frequency == 0) return kSilentDivisor;
  if (frequency < 37 || frequency > 32767) throw IllegalFunctionCall();
  return static_cast<std::uint16_t>(kTimerClock / frequency);
}

bool SoundNote(std::optional<Pitch> pitch, int length, int dots, int tempo,
               Articulation articulation) {
  Player& p = ThePlayer();
  const std::uint32_t frequency = pitch ? NoteFrequency(*pitch) : 0;
  const std::uint16_t divisor = DivisorOf(frequency);
  const std::uint32_t d = DurationUnits(tempo, length, dots);
  std::uint32_t sounding = d, gap = 0;
  if (pitch && articulation == Articulation::Normal) {
    sounding = std::max<std::uint32_t>(7 * d / 8, 1);
    gap = d / 8;
  } else if (pitch && articulation == Articulation::Staccato) {
    sounding = std::max<std::uint32_t>(3 * d / 4, 1);
    gap = d / 4;
  }
  if (!p.gap_pending) {
    if (!p.Queue({1, TicksOf(sounding), divisor})) return false;
    p.gap_pending = true;
  }
  if (gap >= 1 && !p.Queue({0, TicksOf(gap), kSilentDivisor})) return false;
  p.gap_pending = false;
  return true;
}

void StartPlayer() {
  Player& p = ThePlayer();
  {
    std::lock_guard lock(p.tick_lock);
    if (p.running) return;
    p.running = true;
  }
  p.Output().Begin();
}

void StopPlayer() {
  Player& p = ThePlayer();
  std::lock_guard lock(p.tick_lock);
  p.StopLocked();
}

bool PlayerBusy() {
  const Player& p = ThePlayer();
  return p.notes_waiting >= 2 || p.ticks_left >= 2;
}

TickResult PlayerTick() {
  Player& p = ThePlayer();
  std::lock_guard lock(p.tick_lock);
  return p.TickLocked();
}

unsigned PlayerTicks(unsigned max_ticks, TickResult& result) {
  Player& p = ThePlayer();
  std::lock_guard lock(p.tick_lock);
  unsigned passed = 0;
  while (passed < max_ticks) {
    if (p.ticks_left > 1) {
      // Ticks that only count TicksLeft down change nothing until it reaches 1, the
      // entry's last tick, where PlayerBusy may turn false.
      const unsigned idle = std::min<unsigned>(max_ticks - passed, p.ticks_left - 1);
      p.ticks_left = static_cast<std::uint16_t>(p.ticks_left - idle);
      passed += idle;
      result = TickResult{};
      p.Sounding(result);
      if (p.ticks_left == 1) break;
      continue;
    }
    result = p.TickLocked();
    ++passed;
    if (result.started || !result.on) break;
  }
  return passed;
}

bool PlayerRunning() {
  return ThePlayer().running;
}
std::uint16_t NotesWaiting() {
  return ThePlayer().notes_waiting;
}
std::uint16_t TicksLeft() {
  return ThePlayer().ticks_left;
}
bool GapPending() {
  return ThePlayer().gap_pending;
}

std::size_t QueueBytesInUse() {
  Player& p = ThePlayer();
  std::lock_guard lock(p.tick_lock);
  return p.queue.BytesInUse();
}

void AttachToneOutput(ToneOutput* output) {
  Player& p = ThePlayer();
  std::lock_guard lock(p.tick_lock);
  p.output = output;
}

void WaitForPlayer() {
  ThePlayer().Output().Wait();
}

void ClearGapPending() {
  ThePlayer().gap_pending = false;
}

void VirtualClock::Wait() {
  TickResult result;
  ticks_ += PlayerTicks(std::numeric_limits<unsigned>::max(), result);
}

}  // namespace tunelo::music
