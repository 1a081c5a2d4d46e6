#include "music/player.h"

#include <algorithm>
#include <mutex>

namespace tunelo::music {

void Player::ClearLocked() {
  queue_.Clear();
  bytes_in_use_.store(0, kRelaxed);
  source_read_ = source_write_ = 0;
}

void Player::StopLocked() {
  notes_waiting_.store(0, kRelaxed);
  ticks_left_.store(0, kRelaxed);
  running_.store(false, kRelaxed);
  sounding_.store(0, kRelaxed);
  sounding_source_.store(0, kRelaxed);
  ClearLocked();
}

bool Player::QueueLocked(const QueueEntry& entry, SourceSpan source) {
  if (queue_.Full()) return false;
  queue_.Push(entry);
  sources_[source_write_++ % kSourceRing] = source;
  bytes_in_use_.store(static_cast<std::uint8_t>(queue_.BytesInUse()), kRelaxed);
  notes_waiting_.store(static_cast<std::uint16_t>(notes_waiting_.load(kRelaxed) + entry.kind),
                       kRelaxed);
  return true;
}

bool Player::Queue(const QueueEntry& entry, SourceSpan source) {
  // Only the program's thread adds entries, so a queue that looks full without the
  // lock is full, or the tick has just taken an entry out; then the caller waits once
  // more. A full queue is met for every entry while a long string is queued.
  if (bytes_in_use_.load(kRelaxed) > NoteQueue::kFullAbove) return false;
  std::lock_guard lock(tick_lock_);
  return QueueLocked(entry, source);
}

void Player::CountIfNotBusy() {
  if (notes_waiting_.load(kRelaxed) < 2 && ticks_left_.load(kRelaxed) < 2) {
    not_busy_ticks_.store(not_busy_ticks_.load(kRelaxed) + 1, kRelaxed);
  }
}

// Fills in `result` in place (it is the caller's, and copying a freshly packed one costs
// more than the tick itself).
void Player::TickLocked(TickResult& result) {
  result.started.reset();
  if (!running_.load(kRelaxed)) {
    result.on = false;
    result.divisor = 0;
    return;
  }
  result.on = true;
  if (const std::uint16_t left = ticks_left_.load(kRelaxed); left > 0) {
    ticks_left_.store(static_cast<std::uint16_t>(left - 1), kRelaxed);
    if (left > 1) {
      result.divisor = sounding_.load(kRelaxed);
      return;
    }
  }
  if (queue_.Empty()) {
    StopLocked();
    result.on = false;
    result.divisor = 0;
    return;
  }
  const QueueEntry entry = queue_.Pop();
  const SourceSpan source = sources_[source_read_++ % kSourceRing];
  sounding_source_.store(static_cast<std::uint64_t>(source.begin) << 32 | source.end, kRelaxed);
  bytes_in_use_.store(static_cast<std::uint8_t>(queue_.BytesInUse()), kRelaxed);
  // PlayerBusy looks without the lock: the entry's ticks go in before it leaves
  // NotesWaiting, so that a look in between never finds two notes turned into one
  // note waiting and nothing sounding.
  ticks_left_.store(entry.ticks, kRelaxed);
  if (entry.kind == 1) {
    notes_waiting_.store(static_cast<std::uint16_t>(notes_waiting_.load(kRelaxed) - 1),
                         std::memory_order_release);
  }
  sounding_.store(entry.divisor, kRelaxed);
  result.divisor = entry.divisor;
  result.started.emplace(entry);
}

bool Player::SoundNote(const NoteEntries& given) {
  NoteEntries note = given;
  const bool held = hold_next_ && note.sounding.divisor != kSilentDivisor;
  if (held) {
    note.sounding.ticks = kHeldTicks;
    note.has_gap = false;
    hold_next_ = false;
  }
  holding_.store(held, kRelaxed);
  SourceSpan source;
  if (source_origin_ && !note.source.Empty()) {
    source = {*source_origin_ + note.source.begin, *source_origin_ + note.source.end};
  }
  if (!gap_pending_) {
    if (!Queue(note.sounding, source)) return false;
    if (watcher_) watcher_->Queued(note.sounding, note);
    gap_pending_ = true;
  }
  if (note.has_gap) {
    if (!Queue(note.gap, source)) return false;
    if (watcher_) watcher_->Queued(note.gap, note);
  }
  gap_pending_ = false;
  return true;
}

bool Player::SoundNote(std::optional<Pitch> pitch, int length, int dots, int tempo,
                       Articulation articulation) {
  return SoundNote(NoteEntriesOf(pitch, length, dots, tempo, articulation));
}

void Player::StartPlayer() {
  // Running already: the tick stops the player only once the queue has run dry, so it
  // plays whatever the caller queued before this call.
  if (running_.load(kRelaxed)) return;
  {
    std::lock_guard lock(tick_lock_);
    if (running_.load(kRelaxed)) return;
    running_.store(true, kRelaxed);
  }
  Output().Begin();
}

void Player::StopPlayer() {
  {
    std::lock_guard lock(tick_lock_);
    StopLocked();
  }
  if (watcher_) watcher_->Dropped();
  Output().Stopped();
}

void Player::CutSound() {
  {
    std::lock_guard lock(tick_lock_);
    ClearLocked();
    notes_waiting_.store(0, kRelaxed);
    ticks_left_.store(0, kRelaxed);
  }
  gap_pending_ = false;
  hold_next_ = false;
  holding_.store(false, kRelaxed);
  if (watcher_) watcher_->Dropped();
  Output().Cut();
}

void Player::StopEarly() {
  StopPlayer();
  gap_pending_ = false;
}

std::optional<SourceSpan> Player::SoundingSpan() const {
  const std::uint64_t packed = sounding_source_.load(kRelaxed);
  const SourceSpan span{static_cast<std::uint32_t>(packed >> 32),
                        static_cast<std::uint32_t>(packed & 0xFFFF'FFFFu)};
  if (span.Empty()) return std::nullopt;
  return span;
}

bool Player::PlayerBusy() const {
  // NotesWaiting first, with acquire: a look that finds a note gone from it also finds
  // that note's ticks.
  const std::uint16_t waiting = notes_waiting_.load(std::memory_order_acquire);
  if (holding_.load(kRelaxed)) return waiting >= 2;
  return waiting >= 2 || ticks_left_.load(kRelaxed) >= 2;
}

TickResult Player::Tick() {
  TickResult result;
  std::lock_guard lock(tick_lock_);
  const bool was_running = running_.load(kRelaxed);
  TickLocked(result);
  if (was_running) CountIfNotBusy();
  return result;
}

unsigned Player::TickUntilChange(unsigned max_ticks, TickResult& result) {
  std::lock_guard lock(tick_lock_);
  unsigned passed = 0;
  while (passed < max_ticks) {
    if (const std::uint16_t left = ticks_left_.load(kRelaxed); left > 1) {
      // Ticks that only count TicksLeft down change nothing until it reaches 1, the
      // entry's last tick, where PlayerBusy turns false unless two notes are waiting.
      const unsigned idle = std::min<unsigned>(max_ticks - passed, left - 1u);
      ticks_left_.store(static_cast<std::uint16_t>(left - idle), kRelaxed);
      passed += idle;
      result.on = true;
      result.divisor = sounding_.load(kRelaxed);
      result.started.reset();
      if (left - idle == 1 && notes_waiting_.load(kRelaxed) < 2) {
        CountIfNotBusy();
        break;
      }
      continue;
    }
    const bool was_running = running_.load(kRelaxed);
    TickLocked(result);
    if (was_running) CountIfNotBusy();
    ++passed;
    if (result.started || !result.on) break;
  }
  return passed;
}

void Player::AttachToneOutput(ToneOutput* output) {
  std::lock_guard lock(tick_lock_);
  output_ = output;
}

}  // namespace tunelo::music
