// The piano's touch mode and step mode's dropped repeats: which typed key is held, its
// note cut and held on the player, and the auto-repeats that never restart a note.

#include <algorithm>

#include "keyboard/piano.h"
#include "windows/keys.h"

namespace tunelo::keyboard {
namespace {

// The piano key's number (its row of kPianoKeys) for its note string.
int KeyNumber(std::string_view key_note) {
  const auto& keys = windows::kPianoKeys;
  const auto* found = std::find_if(keys.begin(), keys.end(),
                                   [&](const windows::PianoKey& k) { return k.note == key_note; });
  return static_cast<int>(found - keys.begin());
}

bool ByKey(const ui::EventCause& cause) {
  return cause.by == ui::EventCause::By::Key;
}

bool MarkedRepeat(const ui::EventCause& cause) {
  return ByKey(cause) && cause.key.action == ui::KeyAction::Repeat;
}

}  // namespace

HeldKeys::Clock::time_point Piano::ArrivalOf(const ui::EventCause& cause) const {
  return now_() - std::chrono::duration_cast<HeldKeys::Clock::duration>(cause.waited);
}

void Piano::TouchKeyClick(std::string_view key_note, const ui::EventCause& cause) {
  const int key = KeyNumber(key_note);
  const auto arrived = ArrivalOf(cause);
  if (system_.KeyReleasesReported()) held_keys_.ReleasesReported();
  // The held key struck anew just before this one: its note is kept, heard as it was.
  if (const auto held = held_keys_.Held(); held && held_keys_.StruckAgain(arrived, key)) {
    RecordKey(windows::kPianoKeys[static_cast<std::size_t>(*held)].note);
  }
  if (held_keys_.Arrive(key, ByKey(cause), MarkedRepeat(cause), arrived)) return;
  SoundHeldKey(key_note);
}

void Piano::SoundHeldKey(std::string_view key_note) {
  held_midi_note_ = -1;  // cut below: its release no longer ends what sounds
  step_repeats_.Played(KeyNumber(key_note));
  // Cut first: the length prefix then finds nothing sounding and returns at once.
  if (sound_) sound_->Cut();
  PlayKey(key_note, [this] {
    if (sound_) sound_->HoldNext();
  });
}

bool Piano::DropsRepeat(std::string_view key_note, const ui::EventCause& cause) {
  const int key = KeyNumber(key_note);
  // Judged at its arrival: a key kept while a note played arrived long before now.
  const auto arrived = ArrivalOf(cause);
  const bool drop = ByKey(cause) && step_repeats_.Drop(key, MarkedRepeat(cause), cause.repeated,
                                                       sound_ && sound_->Sounding(), arrived);
  if (!drop) step_repeats_.Played(key);
  return drop;
}

void Piano::KeyRelease(std::string_view key_note) {
  const bool by_key = ByKey(system_.RunningCause());
  if (held_keys_.Release(KeyNumber(key_note), by_key) && touch_mode_ && sound_) sound_->Cut();
}

bool Piano::WatchHeldKey() {
  if (!touch_mode_) return false;
  if (const auto held = held_keys_.Held(); held && held_keys_.StruckAgain(now_())) {
    SoundHeldKey(windows::kPianoKeys[static_cast<std::size_t>(*held)].note);
  }
  if (held_keys_.RepeatsEnded(now_()) && sound_) sound_->Cut();
  return held_keys_.Held().has_value();
}

void Piano::LetGoOfHeldKey() {
  if (const auto held = held_keys_.Held(); held && held_keys_.StruckAgain(now_(), -1)) {
    RecordKey(windows::kPianoKeys[static_cast<std::size_t>(*held)].note);
  }
  if (touch_mode_ && (held_keys_.Held() || held_midi_note_ >= 0) && sound_) sound_->Cut();
  held_keys_.Forget();
  held_midi_note_ = -1;
}

void Piano::SwitchTouchMode() {
  LetGoOfHeldKey();
  touch_mode_ = !touch_mode_;
  ShowStatus();
}

}  // namespace tunelo::keyboard
