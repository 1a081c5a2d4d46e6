#include "music/player.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <thread>

namespace tunelo::music {

namespace {

// Holding the tick off: the sections it guards are a few dozen instructions, so a
// test-and-set lock does, and costs a fraction of a mutex (the virtual clock takes it
// twice for every entry). A thread that finds it taken yields a few times, then
// blocks until it is released: an audio thread of high priority must not spin while
// the program's thread holds the lock. Waiters are counted so that releasing an
// uncontended lock wakes no one; the count and the release are sequentially
// consistent, so that a releaser either sees the waiter or the waiter sees the release.
class TickLock {
 public:
  void lock() {
    if (!held_.exchange(1, std::memory_order_acquire)) return;
    for (int tries = 0; tries < 8; ++tries) {
      std::this_thread::yield();
      if (!held_.exchange(1, std::memory_order_acquire)) return;
    }
    waiters_.fetch_add(1, std::memory_order_seq_cst);
    while (held_.exchange(1, std::memory_order_seq_cst)) held_.wait(1, std::memory_order_relaxed);
    waiters_.fetch_sub(1, std::memory_order_relaxed);
  }
  void unlock() {
    held_.store(0, std::memory_order_seq_cst);
    if (waiters_.load(std::memory_order_seq_cst) > 0) held_.notify_one();
  }

 private:
  std::atomic<std::uint32_t> held_{0};  // 32 bits: waits go straight to the futex
  std::atomic<std::uint32_t> waiters_{0};
};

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

// The single player. The tick lock is "holding the tick off": the program's thread takes
// it to change the queue and the running state, the tick takes it to run. The atomics
// are written only with the lock held; PlayerBusy and PlayerRunning read them without
// it, so relaxed order is enough (whatever else they guard is read under the lock), but
// for the pair that PlayerBusy reads, which the tick writes in an order of its own.
struct Player {
  TickLock tick_lock;
  NoteQueue queue;
  std::atomic<std::uint16_t> notes_waiting{0};
  std::atomic<std::uint16_t> ticks_left{0};
  std::atomic<bool> running{false};
  std::atomic<std::uint8_t> bytes_in_use{0};  // the queue's, for a look without the lock
  // Ticks after which PlayerBusy was false (NotBusyTicks).
  std::atomic<std::uint32_t> not_busy_ticks{0};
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
    bytes_in_use.store(0, kRelaxed);
  }

  // With tick_lock held. Returns false when the queue is full.
  bool QueueLocked(const QueueEntry& entry) {
    if (queue.Full()) return false;
    queue.Push(entry);
    bytes_in_use.store(static_cast<std::uint8_t>(queue.BytesInUse()), kRelaxed);
    notes_waiting.store(static_cast<std::uint16_t>(notes_waiting.load(kRelaxed) + entry.kind),
                        kRelaxed);
    return true;
  }

  bool Queue(const QueueEntry& entry) {
    // Only the program's thread adds entries, so a queue that looks full without the
    // lock is full, or the tick has just taken an entry out; then the caller waits once
    // more. A full queue is met for every entry while a long string is queued.
    if (bytes_in_use.load(kRelaxed) > NoteQueue::kFullAbove) return false;
    std::lock_guard lock(tick_lock);
    return QueueLocked(entry);
  }

  // With tick_lock held, after a tick of the running player.
  void CountIfNotBusy() {
    if (notes_waiting.load(kRelaxed) < 2 && ticks_left.load(kRelaxed) < 2) {
      not_busy_ticks.store(not_busy_ticks.load(kRelaxed) + 1, kRelaxed);
    }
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
    bytes_in_use.store(static_cast<std::uint8_t>(queue.BytesInUse()), kRelaxed);
    // PlayerBusy looks without the lock: the entry's ticks go in before it leaves
    // NotesWaiting, so that a look in between never finds two notes turned into one
    // note waiting and nothing sounding.
    ticks_left.store(entry.ticks, kRelaxed);
    if (entry.kind == 1) {
      notes_waiting.store(static_cast<std::uint16_t>(notes_waiting.load(kRelaxed) - 1),
                          std::memory_order_release);
    }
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

std::uint32_t NotBusyTicks() {
  return ThePlayer().not_busy_ticks.load(Player::kRelaxed);
}

bool PlayerBusy() {
  const Player& p = ThePlayer();
  // NotesWaiting first, with acquire: a look that finds a note gone from it also finds
  // that note's ticks.
  return p.notes_waiting.load(std::memory_order_acquire) >= 2 ||
         p.ticks_left.load(Player::kRelaxed) >= 2;
}

TickResult PlayerTick() {
  Player& p = ThePlayer();
  TickResult result;
  std::lock_guard lock(p.tick_lock);
  const bool was_running = p.running.load(Player::kRelaxed);
  p.TickLocked(result);
  if (was_running) p.CountIfNotBusy();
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
      if (left - idle == 1 && p.notes_waiting.load(Player::kRelaxed) < 2) {
        p.CountIfNotBusy();
        break;
      }
      continue;
    }
    const bool was_running = p.running.load(Player::kRelaxed);
    p.TickLocked(result);
    if (was_running) p.CountIfNotBusy();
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
