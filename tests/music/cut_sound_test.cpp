// An instrument's notes that follow the hands: CutSound ends what sounds on the next tick
// and the note queued after it starts on that tick; HoldNextNote makes the next note one
// entry of the longest length, with no gap.
#include <gtest/gtest.h>

#include "music/music.h"
#include "music/player.h"
#include "tests/music/player_test_support.h"

namespace tunelo::music {
namespace {

class CutSoundTest : public PlayerTest {};

TEST_F(CutSoundTest, ACutEndsTheNoteAndTheNextStartsOnTheNextTick) {
  PlayMusic(player_, "mbo2co2d");  // two notes, four entries, in the background
  clock_.Step();
  ASSERT_EQ(clock_.starts.size(), 1u);
  const std::uint64_t cut_at = clock_.Ticks();
  player_.CutSound();
  EXPECT_TRUE(player_.PlayerRunning()) << "the player runs on for the next note";
  EXPECT_EQ(player_.NotesWaiting(), 0);
  EXPECT_EQ(player_.QueueBytesInUse(), 0u);
  EXPECT_FALSE(player_.PlayerBusy()) << "a length command after the cut returns at once";
  PlayMusic(player_, "o2e");
  clock_.PlayOut();
  ASSERT_EQ(clock_.starts.size(), 3u);  // o2c's sound, then o2e's sound and gap
  EXPECT_EQ(clock_.starts[1].tick, cut_at + 1);
  EXPECT_EQ(clock_.starts[1].entry.divisor, NoteDivisor(PitchOf('e', '\0', 2)));
}

TEST_F(CutSoundTest, ACutWithNothingQueuedStopsTheSoundOnTheNextTick) {
  PlayMusic(player_, "mbo2c");
  clock_.Step();
  player_.CutSound();
  clock_.Step();
  EXPECT_FALSE(player_.PlayerRunning());
  EXPECT_EQ(player_.SoundingDivisor(), 0);
}

TEST_F(CutSoundTest, AHeldNoteIsOneLongEntryUntilTheCut) {
  PlayMusic(player_, "mb");
  player_.HoldNextNote();
  PlayMusic(player_, "o2c");
  PlayMusic(player_, "p4");  // the hold was for one note only: a rest after it as ever
  clock_.Step();
  EXPECT_EQ(player_.QueueBytesInUse(), 5u) << "no gap after the held note, the rest waits";
  ASSERT_EQ(clock_.starts.size(), 1u);
  EXPECT_EQ(clock_.starts[0].entry,
            (QueueEntry{1, Player::kHeldTicks, NoteDivisor(PitchOf('c', '\0', 2))}));
  player_.CutSound();
  PlayMusic(player_, "o2c");  // after a cut no hold is left over
  clock_.PlayOut();
  ASSERT_EQ(clock_.starts.size(), 3u);
  EXPECT_EQ(clock_.starts[1].entry.ticks, 262);
  EXPECT_EQ(clock_.starts[2].entry.kind, 0);
}

// The piano's keys play in the foreground, where a call waits for its note: a held note's
// call must come back at once, or the hand that lets go of the key would be heard no more.
TEST_F(CutSoundTest, AForegroundCallReturnsWhileAHeldNoteSounds) {
  PlayMusic(player_, "mb");
  player_.HoldNextNote();
  PlayMusic(player_, "o2c");
  clock_.Step();  // the device starts the note at once, as an audio callback does
  const std::uint64_t started = clock_.Ticks();
  PlayMusic(player_, "mf");  // back in the foreground, where a call waits for its notes
  EXPECT_LT(clock_.Ticks() - started, 10u) << "the call waited for the held note to run out";
  EXPECT_EQ(player_.SoundingDivisor(), NoteDivisor(PitchOf('c', '\0', 2)));
}

TEST_F(CutSoundTest, ARestIsNeverHeld) {
  PlayMusic(player_, "mb");
  player_.HoldNextNote();
  PlayMusic(player_, "p4o2c");
  clock_.PlayOut();
  ASSERT_EQ(clock_.starts.size(), 2u);
  EXPECT_EQ(clock_.starts[0].entry.ticks, 300);
  EXPECT_EQ(clock_.starts[1].entry.ticks, Player::kHeldTicks) << "the note after the rest is";
}

}  // namespace
}  // namespace tunelo::music
