#pragma once
// Inside of the music player: note timing, the note queue and the player tick.
// The program's thread queues entries; the tick runs on whichever thread drives the
// tone output (the audio callback, the silent clock, or the caller in virtual time).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "music/music.h"

namespace tunelo::music {

inline constexpr std::uint32_t kTimerClock = 1'193'180;  // timer input clocks a second
inline constexpr std::uint32_t kClocksPerTick = 2048;
inline constexpr std::uint16_t kSilentDivisor = 18;  // rests and gaps

struct QueueEntry {
  std::uint8_t kind = 0;  // 1: a note's sounding part or a rest; 0: a note's gap
  std::uint16_t ticks = 0;
  std::uint16_t divisor = 0;
  friend bool operator==(const QueueEntry&, const QueueEntry&) = default;
};

// A ring of 192 bytes holding 5-byte entries back to back; an entry may wrap.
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

struct Pitch {
  int semitone = 0;  // 0 C … 11 B
  int octave = 0;    // 0 … 6
};

std::uint16_t NoteFrequency(Pitch pitch);
std::uint32_t DurationUnits(int tempo, int length, int dots);
std::uint16_t TicksOf(std::uint32_t units);
// 1,193,180 div f; throws IllegalFunctionCall for 1–36 Hz and above 32,767 Hz.
std::uint16_t DivisorOf(std::uint32_t frequency);

// Queues a note (or a rest when pitch is empty). Returns false when the queue was
// full; the caller starts the player and hands the same note in again.
bool SoundNote(std::optional<Pitch> pitch, int length, int dots, int tempo,
               Articulation articulation);

// The same in two steps, for a caller that hands one note in again and again: the
// entries are worked out once (this throws for a frequency out of range), then queued.
struct NoteEntries {
  QueueEntry sounding;  // the sounding part, or the whole of a rest or a legato note
  QueueEntry gap;       // queued only when has_gap
  bool has_gap = false;
};
NoteEntries NoteEntriesOf(const std::optional<Pitch>& pitch, int length, int dots, int tempo,
                          Articulation articulation);
bool SoundNote(const NoteEntries& note);

// What one tick left the tone generator doing.
struct TickResult {
  bool on = false;                    // the speaker is on (PlayerRunning)
  std::uint16_t divisor = 0;          // sounding divisor while on
  std::optional<QueueEntry> started;  // the entry this tick took out of the queue
};

// One player tick; does nothing while the player is not running.
TickResult PlayerTick();

// Runs up to max_ticks ticks at once, for clocks in virtual time: ticks in which
// nothing changes pass in one step. Stops after the first tick that starts an entry,
// stops the player, or turns PlayerBusy false (the sounding entry in its last tick
// with at most one note waiting). Returns the ticks that passed; result is the last
// tick's.
unsigned PlayerTicks(unsigned max_ticks, TickResult& result);

bool PlayerRunning();
std::uint16_t NotesWaiting();
std::uint16_t TicksLeft();
std::size_t QueueBytesInUse();
bool GapPending();
void ClearGapPending();  // program start only

// The clock that drives the player tick. One is attached at a time; without one the
// player runs on a built-in virtual clock.
class ToneOutput {
 public:
  virtual ~ToneOutput() = default;
  // StartPlayer has switched the player on: ticks are due from now on.
  virtual void Begin() {}
  // The program's thread waits for the player (room in the queue, or the end of a
  // foreground call). Returns once time has moved on: at least one tick, or a short
  // sleep. Never spins.
  virtual void Wait() = 0;
};

void AttachToneOutput(ToneOutput* output);  // nullptr: the built-in virtual clock
void WaitForPlayer();

// The built-in clock: a wait runs the ticks up to the next change at once, and
// counts the virtual ticks that passed.
class VirtualClock : public ToneOutput {
 public:
  void Wait() override;
  std::uint64_t Ticks() const { return ticks_; }

 private:
  std::uint64_t ticks_ = 0;
};

}  // namespace tunelo::music
