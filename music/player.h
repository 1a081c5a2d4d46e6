#pragma once
// The music player: the settings, the note queue and the player tick. The program's
// thread queues entries; the tick runs on whichever thread drives the tone output (the
// audio callback, the silent clock, or the caller in virtual time).
//
// A program makes one Player and hands it to everything that plays; tests make their own.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "music/music.h"
#include "music/note_queue.h"
#include "music/note_timing.h"
#include "music/tick.h"
#include "music/tick_lock.h"
#include "music/virtual_clock.h"

namespace tunelo::music {

// Sees the entries go into the queue, on the program's thread, with the note they are
// part of (its tempo and articulation): for recorders that need more than an entry says
// (the MIDI export's tempo map). The queue hands the entries out in the same order.
class QueueWatcher {
 public:
  virtual ~QueueWatcher() = default;
  virtual void Queued(const QueueEntry& entry, const NoteEntries& note) = 0;
  // StopPlayer emptied the queue: the entries queued and not yet started never will.
  virtual void Dropped() = 0;
};

class Player {
 public:
  // Initial settings, the queue empty, GapPending clear, the speaker off, and a
  // built-in virtual clock (no observer) as the output.
  Player() = default;
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // The settings of the interpreter; only the program's thread touches them.
  MusicSettings& Settings() { return settings_; }
  const MusicSettings& Settings() const { return settings_; }

  // Queues a note (or a rest when pitch is empty). Returns false when the queue was
  // full; the caller starts the player and hands the same note in again.
  bool SoundNote(std::optional<Pitch> pitch, int length, int dots, int tempo,
                 Articulation articulation);
  bool SoundNote(const NoteEntries& note);

  // Switches the tick on (harmless while it runs) and tells the output.
  void StartPlayer();
  // Empties the queue and silences the speaker; GapPending and the settings stay.
  void StopPlayer();
  // NotesWaiting is 2 or more, or TicksLeft is 2 or more.
  bool PlayerBusy() const;
  bool PlayerRunning() const { return running_.load(); }
  std::uint16_t NotesWaiting() const { return notes_waiting_.load(); }
  std::uint16_t TicksLeft() const { return ticks_left_.load(); }
  bool GapPending() const { return gap_pending_; }
  // Read without the lock, from any thread (a tone output looks at it as it renders).
  std::size_t QueueBytesInUse() const { return bytes_in_use_.load(kRelaxed); }
  // The divisor of the tone that sounds now (a note's, or kSilentDivisor for a rest or a
  // gap); 0 while the speaker is off or before the first entry has started. Read without
  // the lock, from any thread.
  std::uint16_t SoundingDivisor() const { return sounding_.load(kRelaxed); }

  // Counts the ticks after which PlayerBusy was false. A tone output that runs ticks in
  // batches (an audio callback renders several at once) can pass such a tick before the
  // program's thread looks again; a wait that notes the count first also ends when it
  // moves.
  std::uint32_t NotBusyTicks() const { return not_busy_ticks_.load(kRelaxed); }

  // One player tick; does nothing while the player is not running.
  TickResult Tick();

  // For the virtual clock (music/virtual_clock.h): runs up to max_ticks ticks, passing
  // the ticks in which nothing changes in one step. Stops after the first tick that starts
  // an entry, stops the player, or turns PlayerBusy false (the sounding entry in its last
  // tick with at most one note waiting). Returns the ticks that passed; result is the
  // last tick's.
  unsigned TickUntilChange(unsigned max_ticks, TickResult& result);

  // The output whose clock drives the tick; nullptr: the built-in virtual clock. The
  // output must outlive its attachment (see ScopedToneOutput).
  void AttachToneOutput(ToneOutput* output);
  // The watcher of the queue; nullptr: none. It must outlive its attachment.
  void WatchQueue(QueueWatcher* watcher) { watcher_ = watcher; }
  // Waits on the output's clock (ToneOutput::Wait).
  void WaitForPlayer() { Output().Wait(); }

  // Called by PlayMusic on the program's thread before each step of its waits (room in
  // the queue, the end of a foreground call); returning true asks that call to stop.
  // The call then returns early, without an error, with the player stopped and the note
  // it was queueing dropped (GapPending clear). Empty: the waits go on to their end.
  using WaitHook = std::function<bool()>;
  void SetWaitHook(WaitHook hook) { wait_hook_ = std::move(hook); }
  bool StopAsked() const { return wait_hook_ && wait_hook_(); }
  // StopPlayer, and the note being queued forgotten.
  void StopEarly();

  // For an instrument whose notes follow the hands. CutSound ends what sounds at the next
  // tick and drops what is queued, but leaves the player running, so that a note queued
  // right after starts on that tick. HoldNextNote makes the next note queued (a rest
  // aside) one entry of the longest length, kHeldTicks, with no gap: it sounds until the
  // next CutSound. A foreground call does not wait for a held note to end: it returns
  // once the note is queued, as the hand that holds the key decides when it ends.
  static constexpr std::uint16_t kHeldTicks = 65'535;  // about 112 s
  void CutSound();
  void HoldNextNote() { hold_next_ = true; }

  // Where the notes queued from now on stand in the caller's text: ORIGIN plus their place
  // in the text played (a caller that plays a text in parts gives each part's start).
  // Nothing: the notes are not from a text the caller shows.
  void TellSourcesFrom(std::optional<std::uint32_t> origin) { source_origin_ = origin; }
  // The place of the note or rest sounding now (its gap included), in the caller's text;
  // nothing while none sounds or it was queued without an origin. Read without the lock,
  // from any thread.
  std::optional<SourceSpan> SoundingSpan() const;

 private:
  static constexpr auto kRelaxed = std::memory_order_relaxed;

  ToneOutput& Output() { return output_ ? *output_ : virtual_clock_; }
  bool Queue(const QueueEntry& entry, SourceSpan source);
  // With tick_lock_ held.
  void StopLocked();
  bool QueueLocked(const QueueEntry& entry, SourceSpan source);
  void ClearLocked();
  void CountIfNotBusy();
  void TickLocked(TickResult& result);

  // The tick lock is "holding the tick off": the program's thread takes it to change the
  // queue and the running state, the tick takes it to run. The atomics are written only
  // with the lock held; PlayerBusy and PlayerRunning read them without it, so relaxed
  // order is enough (whatever else they guard is read under the lock), but for the pair
  // that PlayerBusy reads, which the tick writes in an order of its own.
  mutable TickLock tick_lock_;
  NoteQueue queue_;
  std::atomic<std::uint16_t> notes_waiting_{0};
  std::atomic<std::uint16_t> ticks_left_{0};
  std::atomic<bool> running_{false};
  std::atomic<std::uint8_t> bytes_in_use_{0};  // the queue's, for a look without the lock
  std::atomic<std::uint32_t> not_busy_ticks_{0};
  std::atomic<std::uint16_t> sounding_{0};  // the divisor sounding, 0 for none
  // The queued entries' places in the caller's text, a ring beside the queue (it holds
  // fewer entries than this), and the sounding one's packed as begin << 32 | end (0: none).
  static constexpr std::size_t kSourceRing = 64;
  std::array<SourceSpan, kSourceRing> sources_{};
  std::size_t source_read_ = 0, source_write_ = 0;
  std::atomic<std::uint64_t> sounding_source_{0};
  std::optional<std::uint32_t> source_origin_;  // the program's thread's
  bool gap_pending_ = false;                    // only the program's thread touches it
  bool hold_next_ = false;                      // so does this
  std::atomic<bool> holding_{false};            // the last note queued is held
  MusicSettings settings_;
  ToneOutput* output_ = nullptr;
  QueueWatcher* watcher_ = nullptr;
  WaitHook wait_hook_;
  VirtualClock virtual_clock_{*this};
};

// Attaches an output to a player for a scope. On leaving it (normally or through an
// exception) the player is stopped and the output detached, so the sound stops and the
// player never refers to an output that is gone.
class ScopedToneOutput {
 public:
  ScopedToneOutput(Player& player, ToneOutput& output) : player_(player) {
    player_.AttachToneOutput(&output);
  }
  ~ScopedToneOutput() {
    player_.StopPlayer();
    player_.AttachToneOutput(nullptr);
  }
  ScopedToneOutput(const ScopedToneOutput&) = delete;
  ScopedToneOutput& operator=(const ScopedToneOutput&) = delete;

 private:
  Player& player_;
};

}  // namespace tunelo::music
