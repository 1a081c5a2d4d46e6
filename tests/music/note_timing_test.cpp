// Note timing: frequencies and divisors, durations and ticks, the note queue's ring and
// the player tick.
#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "common/run_time_error.h"
#include "music/player.h"
#include "tests/music/player_test_support.h"

namespace tunelo::music {
namespace {

// Frequencies in Hz, by octave and semitone: the octave-6 values halved per octave down,
// rounded to the nearest with halves going up.
constexpr std::uint16_t kHz[7][12] = {
    {65, 69, 73, 78, 82, 87, 93, 98, 104, 110, 117, 123},
    {131, 139, 147, 156, 165, 175, 185, 196, 208, 220, 233, 247},
    {262, 277, 294, 311, 330, 349, 370, 392, 415, 440, 466, 494},
    {523, 554, 587, 622, 659, 699, 740, 784, 831, 880, 932, 988},
    {1047, 1109, 1175, 1245, 1319, 1397, 1480, 1568, 1661, 1760, 1865, 1976},
    {2093, 2218, 2350, 2489, 2637, 2794, 2960, 3136, 3323, 3520, 3730, 3951},
    {4186, 4435, 4699, 4978, 5274, 5588, 5920, 6272, 6645, 7040, 7459, 7902},
};

TEST(NoteFrequency, EverySemitoneInEveryOctave) {
  for (int octave = 0; octave <= 6; ++octave) {
    for (int semitone = 0; semitone < 12; ++semitone) {
      const std::uint16_t f = NoteFrequency({semitone, octave});
      EXPECT_EQ(f, kHz[octave][semitone]) << "semitone " << semitone << ", octave " << octave;
      EXPECT_EQ(DivisorOf(f), 1'193'180 / kHz[octave][semitone])
          << "semitone " << semitone << ", octave " << octave;
    }
  }
}

TEST(DivisorOf, KnownNotesRestsAndLimits) {
  const struct {
    std::uint32_t hz;
    std::uint16_t divisor;
  } cases[] = {{262, 4554}, {1568, 760}, {440, 2711}, {65, 18356},
               {7902, 150}, {0, 18},     {37, 32248}, {32767, 36}};
  for (const auto& c : cases) EXPECT_EQ(DivisorOf(c.hz), c.divisor) << c.hz << " Hz";
  for (std::uint32_t hz : {1u, 36u, 32768u, 65535u}) {
    EXPECT_THROW(DivisorOf(hz), RunTimeError) << hz << " Hz";
  }
}

TEST(DurationUnits, LengthsDotsAndTempi) {
  const struct {
    int tempo, length, dots;
    std::uint32_t units;
  } cases[] = {
      {120, 4, 0, 200},  {120, 4, 1, 300}, {120, 4, 2, 350}, {120, 4, 3, 375}, {120, 4, 4, 387},
      {120, 4, 30, 397}, {200, 4, 0, 120}, {200, 2, 0, 240}, {200, 8, 0, 60},  {255, 64, 0, 5},
      {255, 64, 1, 7},   {32, 1, 0, 3000}, {32, 1, 1, 4500}, {120, 64, 0, 12}, {120, 3, 0, 266},
      {255, 1, 0, 376},  {100, 6, 1, 240}, {120, 7, 2, 199},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DurationUnits(c.tempo, c.length, c.dots), c.units)
        << "tempo " << c.tempo << ", length " << c.length << ", dots " << c.dots;
  }
}

TEST(TicksOf, OneAndAHalfTicksAUnitAtMost65535) {
  const std::pair<std::uint32_t, std::uint16_t> cases[] = {
      {0, 0},     {1, 1},         {2, 3},         {5, 7},        {25, 37},
      {175, 262}, {43690, 65535}, {43691, 65535}, {96000, 65535}};
  for (const auto& [units, ticks] : cases) EXPECT_EQ(TicksOf(units), ticks) << units << " units";
}

// The ring: 192 bytes, 5-byte entries back to back, refused above 187 bytes in use.
TEST(NoteQueue, HoldsThirtyEightEntries) {
  NoteQueue queue;
  for (int i = 0; i < 38; ++i) {
    ASSERT_FALSE(queue.Full()) << "entry " << i + 1;
    queue.Push({1, static_cast<std::uint16_t>(i), 18});
  }
  EXPECT_TRUE(queue.Full());
  EXPECT_EQ(queue.BytesInUse(), 190u);
  queue.Pop();
  EXPECT_FALSE(queue.Full());  // 185 bytes
}

TEST(NoteQueue, EntriesWrapRoundTheRingIntact) {
  // Against a plain list of entries, over many rounds at varying fill levels, so that
  // entries are split at every byte position of the ring's end.
  NoteQueue queue;
  std::deque<QueueEntry> model;
  std::mt19937 random(7);
  for (int step = 0; step < 5000; ++step) {
    const bool push = !queue.Full() && (queue.Empty() || random() % 2 == 0);
    if (push) {
      const QueueEntry e{static_cast<std::uint8_t>(random() % 2),
                         static_cast<std::uint16_t>(random()),
                         static_cast<std::uint16_t>(random())};
      queue.Push(e);
      model.push_back(e);
    } else {
      ASSERT_EQ(queue.Pop(), model.front()) << "step " << step;
      model.pop_front();
    }
    ASSERT_EQ(queue.BytesInUse(), model.size() * 5) << "step " << step;
    ASSERT_EQ(queue.Full(), model.size() == 38) << "step " << step;
  }
}

TEST(NoteQueue, AnEntrySplitAtTheEndKeepsItsByteOrder) {
  NoteQueue queue;
  for (int i = 0; i < 38; ++i) queue.Push({1, 1, 1});
  for (int i = 0; i < 38; ++i) queue.Pop();
  // The write position is now 190: the next entry takes bytes 190, 191, 0, 1, 2.
  queue.Push({1, 0x1234, 0xABCD});
  queue.Push({0, 0xFFFF, 0x0102});
  EXPECT_EQ(queue.Pop(), (QueueEntry{1, 0x1234, 0xABCD}));
  EXPECT_EQ(queue.Pop(), (QueueEntry{0, 0xFFFF, 0x0102}));
  EXPECT_TRUE(queue.Empty());
}

using SoundNoteTest = PlayerTest;

TEST_F(SoundNoteTest, AFullQueueKeepsTheGapPending) {
  // 37 legato notes: one entry each.
  for (int i = 0; i < 37; ++i)
    ASSERT_TRUE(player_.SoundNote(Pitch{0, 2}, 4, 0, 120, Articulation::Legato));
  EXPECT_EQ(player_.QueueBytesInUse(), 185u);
  // A normal note: its sounding part is the 38th entry, its gap finds the queue full.
  EXPECT_FALSE(player_.SoundNote(Pitch{0, 2}, 4, 0, 120, Articulation::Normal));
  EXPECT_TRUE(player_.GapPending());
  EXPECT_EQ(player_.NotesWaiting(), 38);
  EXPECT_EQ(player_.QueueBytesInUse(), 190u);
  EXPECT_FALSE(player_.SoundNote(Pitch{0, 2}, 4, 0, 120, Articulation::Normal));
  EXPECT_EQ(player_.NotesWaiting(), 38) << "handed in again, the note queues only its gap";

  player_.StartPlayer();
  player_.Tick();  // the first entry starts and leaves the queue
  EXPECT_TRUE(player_.SoundNote(Pitch{0, 2}, 4, 0, 120, Articulation::Normal));
  EXPECT_FALSE(player_.GapPending());
  EXPECT_EQ(player_.NotesWaiting(), 37);
  EXPECT_EQ(player_.QueueBytesInUse(), 190u);
  clock_.PlayOut();
  const std::vector<QueueEntry> entries = clock_.Entries();
  ASSERT_EQ(entries.size(), 38u);  // the first one started outside the clock
  EXPECT_EQ(entries[36], (QueueEntry{1, 262, 4554}));
  EXPECT_EQ(entries[37], (QueueEntry{0, 37, 18}));
}

TEST_F(SoundNoteTest, AFullQueueRefusesTheWholeNote) {
  for (int i = 0; i < 38; ++i)
    ASSERT_TRUE(player_.SoundNote(std::nullopt, 4, 0, 120, Articulation::Normal));
  EXPECT_FALSE(player_.SoundNote(Pitch{0, 2}, 4, 0, 120, Articulation::Normal));
  EXPECT_FALSE(player_.GapPending());
  EXPECT_EQ(player_.NotesWaiting(), 38);
}

// The tick, one at a time: entries of 3 and 2 ticks, then the queue runs dry.
TEST_F(PlayerTest, TickStepByStep) {
  ASSERT_TRUE(
      player_.SoundNote(Pitch{0, 2}, 64, 0, 255, Articulation::Legato));  // 5 units: 7 ticks
  ASSERT_TRUE(player_.SoundNote(std::nullopt, 64, 0, 255, Articulation::Legato));
  EXPECT_EQ(player_.NotesWaiting(), 2);
  EXPECT_TRUE(player_.PlayerBusy());
  EXPECT_FALSE(player_.Tick().on) << "no tick runs before StartPlayer";
  player_.StartPlayer();
  const struct {
    bool on;
    std::uint16_t divisor, ticks_left, notes_waiting;
    bool started, busy;
  } expected[] = {
      {true, 4554, 7, 1, true, true},   {true, 4554, 6, 1, false, true},
      {true, 4554, 5, 1, false, true},  {true, 4554, 4, 1, false, true},
      {true, 4554, 3, 1, false, true},  {true, 4554, 2, 1, false, true},
      {true, 4554, 1, 1, false, false}, {true, 18, 7, 0, true, true},
      {true, 18, 6, 0, false, true},    {true, 18, 5, 0, false, true},
      {true, 18, 4, 0, false, true},    {true, 18, 3, 0, false, true},
      {true, 18, 2, 0, false, true},    {true, 18, 1, 0, false, false},
      {false, 0, 0, 0, false, false},
  };
  int tick = 0;
  for (const auto& e : expected) {
    ++tick;
    const TickResult r = player_.Tick();
    EXPECT_EQ(r.on, e.on) << "tick " << tick;
    if (e.on) {
      EXPECT_EQ(r.divisor, e.divisor) << "tick " << tick;
    }
    EXPECT_EQ(r.started.has_value(), e.started) << "tick " << tick;
    EXPECT_EQ(player_.TicksLeft(), e.ticks_left) << "tick " << tick;
    EXPECT_EQ(player_.NotesWaiting(), e.notes_waiting) << "tick " << tick;
    EXPECT_EQ(player_.PlayerBusy(), e.busy) << "tick " << tick;
  }
  EXPECT_FALSE(player_.PlayerRunning());
  EXPECT_EQ(player_.QueueBytesInUse(), 0u);
}

TEST_F(PlayerTest, StopPlayerEmptiesTheQueueButKeepsGapPending) {
  for (int i = 0; i < 37; ++i) player_.SoundNote(Pitch{0, 2}, 4, 0, 120, Articulation::Legato);
  ASSERT_FALSE(player_.SoundNote(Pitch{0, 2}, 4, 0, 120, Articulation::Normal));
  player_.StartPlayer();
  player_.Tick();
  player_.StopPlayer();
  EXPECT_FALSE(player_.PlayerRunning());
  EXPECT_EQ(player_.QueueBytesInUse(), 0u);
  EXPECT_EQ(player_.NotesWaiting(), 0);
  EXPECT_EQ(player_.TicksLeft(), 0);
  EXPECT_TRUE(player_.GapPending());
  EXPECT_FALSE(player_.Tick().on);
}

// The virtual clock skips ticks in which nothing changes; every entry must still start
// in the very tick that single ticks give, and every wait end where PlayerBusy turns.
TEST_F(PlayerTest, VirtualTimeMatchesSingleTicks) {
  const char* const text = "T255 L64 c MS d ML e P64 MN T32 L1 f T120 c.. P4 c8 N0 c64";
  std::vector<std::pair<QueueEntry, std::uint64_t>> single;
  Player single_ticked;
  PlayMusic(single_ticked, "MB");
  PlayMusic(single_ticked, text);  // background: queued, the player started, nothing ticked yet
  for (std::uint64_t tick = 1; single_ticked.PlayerRunning(); ++tick) {
    if (const TickResult r = single_ticked.Tick(); r.started) {
      single.emplace_back(*r.started, tick);
    }
  }
  PlayMusic(player_, "MB");
  PlayMusic(player_, text);
  clock_.PlayOut();
  ASSERT_EQ(clock_.starts.size(), single.size());
  for (std::size_t i = 0; i < single.size(); ++i) {
    EXPECT_EQ(clock_.starts[i].entry, single[i].first) << "entry " << i + 1;
    EXPECT_EQ(clock_.starts[i].tick, single[i].second) << "entry " << i + 1;
  }
}

}  // namespace
}  // namespace tunelo::music
