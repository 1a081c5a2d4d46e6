#include "music/player.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>

namespace tunelo::music {

namespace {

constexpr std::array<std::uint16_t, 12> kOctaveSix = {4186, 4435, 4699, 4978, 5274, 5588,
                                                      5920, 6272, 6645, 7040, 7459, 7902};

// The divisor of every note, octave by octave, so that queueing a note divides nothing.
constexpr std::array<std::array<std::uint16_t, 12>, 7> kNoteDivisors = [] {
  std::array<std::array<std::uint16_t, 12>, 7> divisors{};
  for (unsigned octave = 0; octave < 7; ++octave) {
    for (unsigned semitone = 0; semitone < 12; ++semitone) {
      const unsigned shift = 6 - octave, value = kOctaveSix[semitone];
      const unsigned hz = shift == 0 ? value : (value >> shift) + ((value >> (shift - 1)) & 1);
      divisors[octave][semitone] = static_cast<std::uint16_t>(kTimerClock / hz);
    }
  }
  return divisors;
}();

// The single player. The mutex is "holding the tick off": the program's thread takes
// it to change the queue and the running state, the tick takes it to run. The atomics
// are written only with the mutex held; PlayerBusy and PlayerRunning read them without
// it, so relaxed order is enough (whatever else they guard is read under the mutex).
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

  static constexpr auto kRelaxed = std::memory_order_relaxed;

  // With tick_lock held.
  void StopLocked() {
    notes_waiting.store(0, kRelaxed);
    ticks_left.store(0, kRelaxed);
    running.store(false, kRelaxed);
    divisor = 0;
    queue.Clear();
  }

  // With tick_lock held. Returns false when the queue is full.
  bool QueueLocked(const QueueEntry& entry) {
    if (queue.Full()) return false;
    queue.Push(entry);
    notes_waiting.store(static_cast<std::uint16_t>(notes_waiting.load(kRelaxed) + entry.kind),
                        kRelaxed);
    return true;
  }

  bool Queue(const QueueEntry& entry) {
    std::lock_guard lock(tick_lock);
    return QueueLocked(entry);
  }

  // With tick_lock held. Fills in `result` in place (it is the caller's, and copying
  // a freshly packed one costs more than the tick itself).
  void TickLocked(TickResult& result) {
    result.started.reset();
    if (!running.load(kRelaxed)) {
      result.on = false;
      result.divisor = 0;
      return;
    }
    result.on = true;
    if (const std::uint16_t left = ticks_left.load(kRelaxed); left > 0) {
      ticks_left.store(static_cast<std::uint16_t>(left - 1), kRelaxed);
      if (left > 1) {
        result.divisor = divisor;
        return;
      }
    }
    if (queue.Empty()) {
      StopLocked();
      result.on = false;
      result.divisor = 0;
      return;
    }
    const QueueEntry entry = queue.Pop();
    if (entry.kind == 1) {
      notes_waiting.store(static_cast<std::uint16_t>(notes_waiting.load(kRelaxed) - 1), kRelaxed);
    }
    ticks_left.store(entry.ticks, kRelaxed);
    divisor = entry.divisor;
    result.divisor = entry.divisor;
    result.started.emplace(entry);
  }
};

// Constant-initialised, so that no call pays for a guard.
constinit Player the_player;

Player& ThePlayer() {
  return the_player;
}

}  // namespace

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
  put(entry.ticks >> 8);
  put(entry.divisor & 0xFFu);
  put(entry.divisor >> 8);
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

NoteEntries NoteEntriesOf(const std::optional<Pitch>& pitch, int length, int dots, int tempo,
                          Articulation articulation) {
  std::uint16_t divisor = kSilentDivisor;
  if (pitch) {
    const auto semitone = static_cast<unsigned>(pitch->semitone);
    const auto octave = static_cast<unsigned>(pitch->octave);
    if (semitone >= 12 || octave >= 7) throw IllegalFunctionCall();
    divisor = kNoteDivisors[octave][semitone];
  }
  const std::uint32_t d = DurationUnits(tempo, length, dots);
  std::uint32_t sounding = d, gap = 0;
  if (pitch && articulation == Articulation::Normal) {
    sounding = std::max<std::uint32_t>(7 * d / 8, 1);
    gap = d / 8;
  } else if (pitch && articulation == Articulation::Staccato) {
    sounding = std::max<std::uint32_t>(3 * d / 4, 1);
    gap = d / 4;
  }
  return {{1, TicksOf(sounding), divisor}, {0, TicksOf(gap), kSilentDivisor}, gap >= 1};
}

bool SoundNote(const NoteEntries& note) {
  Player& p = ThePlayer();
  if (!p.gap_pending) {
    if (!p.Queue(note.sounding)) return false;
    p.gap_pending = true;
  }
  if (note.has_gap && !p.Queue(note.gap)) return false;
  p.gap_pending = false;
  return true;
}

bool SoundNote(std::optional<Pitch> pitch, int length, int dots, int tempo,
               Articulation articulation) {
  return SoundNote(NoteEntriesOf(pitch, length, dots, tempo, articulation));
}

void StartPlayer() {
  Player& p = ThePlayer();
  // Running already: the tick stops the player only once the queue has run dry, so it
  // plays whatever the caller queued before this call.
  if (p.running.load(Player::kRelaxed)) return;
  {
    std::lock_guard lock(p.tick_lock);
    if (p.running.load(Player::kRelaxed)) return;
    p.running.store(true, Player::kRelaxed);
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
  return p.notes_waiting.load(Player::kRelaxed) >= 2 || p.ticks_left.load(Player::kRelaxed) >= 2;
}

TickResult PlayerTick() {
  Player& p = ThePlayer();
  TickResult result;
  std::lock_guard lock(p.tick_lock);
  p.TickLocked(result);
  return result;
}

unsigned PlayerTicks(unsigned max_ticks, TickResult& result) {
  Player& p = ThePlayer();
  std::lock_guard lock(p.tick_lock);
  unsigned passed = 0;
  while (passed < max_ticks) {
    if (const std::uint16_t left = p.ticks_left.load(Player::kRelaxed); left > 1) {
      // Ticks that only count TicksLeft down change nothing until it reaches 1, the
      // entry's last tick, where PlayerBusy turns false unless two notes are waiting.
      const unsigned idle = std::min<unsigned>(max_ticks - passed, left - 1u);
      p.ticks_left.store(static_cast<std::uint16_t>(left - idle), Player::kRelaxed);
      passed += idle;
      result.on = true;
      result.divisor = p.divisor;
      result.started.reset();
      if (left - idle == 1 && p.notes_waiting.load(Player::kRelaxed) < 2) break;
      continue;
    }
    p.TickLocked(result);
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
