/*
 * Turns clicks, typed keys and window events into music strings, a recorded composition and a
 * status line. A key's click runs from KeyClick through PlayKey and PlayNote to RecordClick,
 * which, while recording, stores the music before playing it. Once M1 has loaded, the piano
 * changes its composition and tempo through history_, then announces them with Changed to the
 * callback and the composition window. ShowStatus rebuilds the status line from the members, so
 * state is set first and shown afterwards. Handlers ties event names to these methods; Program
 * owns the parts and polls them between events.
 */
#include "keyboard/piano.h"

#include <algorithm>
#include <vector>

#include "keyboard/composer.h"
#include "music/music_source.h"
#include "music/player.h"
#include "windows/keys.h"
#include "windows/windows.h"

namespace tunelo::keyboard {

namespace {

constexpr std::string_view kWindow = "M1";
constexpr std::string_view kIndicator = "Label2";

// The strings of the note length chosen; nothing before M1 has loaded.
LengthStrings StringsOf(LengthMode mode) {
  // Unset is 0, so taking 1 from it below would wrap to a huge index.
  if (mode == LengthMode::Unset) return {};
  // Normal is 2, so it reads index 1 and gives "L4" and "P4".
  return kLengthStrings[static_cast<std::size_t>(mode) - 1];
}

}  // namespace

// 200 gives "t 200" and -5 gives "t-5".
std::string TempoCommand(std::int16_t tempo) {
  const std::string digits = std::to_string(tempo < 0 ? -static_cast<int>(tempo) : tempo);
  return std::string("t") + (tempo < 0 ? "-" : " ") + digits;
}

// Adds the shift to the octave's digit character: "o2c#" with 2 becomes "o4c#". There is no range
// check here; keys in octaves 2-4 and a shift of -2 to 2 keep the result a single digit, 0-6.
std::string ShiftedNote(std::string_view note, std::int16_t shift) {
  std::string shifted(note);
  if (shifted.size() >= 2 && shifted[0] == 'o') {
    shifted[1] = static_cast<char>(shifted[1] + shift);
  }
  return shifted;
}

// Composer gets a piano still being built: the members declared after composer_, such as
// sound_text_, do not exist yet while its constructor runs.
Piano::Piano(ui::WindowSystem& system, MusicSink play, CompositionChanged changed)
    : system_(system),
      play_(std::move(play)),
      changed_(std::move(changed)),
      composer_(std::make_unique<Composer>(system, *this)) {}

// Defined here because the header only declares Composer, and destroying the unique_ptr needs the
// complete type.
Piano::~Piano() = default;

void Piano::ShowComposition() {
  composer_->Open();
}

// Called after composition_ and tempo_ hold their new values, since both listeners are told the
// state as it now stands.
void Piano::Changed() {
  if (changed_) changed_(tempo_, composition_);
  composer_->PianoChanged();
}

// From "o2co2d" to "o2co2eo2d", front is 5 and back is 1, so nothing is removed and "eo2" goes in
// at 5.
void Piano::EditMusic(std::int16_t tempo, const std::string& composition, std::size_t column) {
  // The edit as the range of the composition it changed: what lies before and after it is
  // the same in both.
  const std::string& old = composition_;
  const std::size_t shorter = std::min(old.size(), composition.size());
  std::size_t front = 0;
  while (front < shorter && old[front] == composition[front]) ++front;
  std::size_t back = 0;
  // The bound keeps the two matches from overlapping. From "cc" to "ccc" front is already 2, so
  // back stays 0; otherwise the removed length would drop below zero and wrap.
  while (back < shorter - front &&
         old[old.size() - 1 - back] == composition[composition.size() - 1 - back]) {
    ++back;
  }
  history_.Edit(front, old.size() - front - back,
                std::string_view(composition).substr(front, composition.size() - front - back),
                tempo, column);
  last_action_.clear();
  Changed();
  // Shown even if no action was named before, since the tempo may have changed; Edited would skip
  // that redraw.
  ShowStatus();
}

void Piano::SayAction(std::string what) {
  last_action_ = std::move(what);
  ShowStatus();
}

void Piano::PlayFromCursor() {
  const std::optional<std::size_t> start = composer_->CursorCommand();
  if (!start) {
    // The error is named only while the composition window is open; when it is closed the key does
    // nothing.
    if (composer_->IsOpen()) SayAction(composer_->Text().ErrorText());
    return;
  }
  const std::string& text = composer_->Text().Text();
  const std::optional<music::MusicSettings> settings = music::SettingsBefore(text, *start);
  if (!settings) return;
  // A held note would otherwise keep the playback waiting.
  LetGoOfHeldKey();
  system_.CancelWaitOn(windows::kPlaybackStopKey);
  if (player_) {
    // The string played starts in the middle of the text, so the octave, length and tempo set
    // before the cursor have to be given to the player first.
    player_->Settings() = *settings;
    // Positions are counted from the start of the whole text, although the player receives only
    // the part from the cursor on.
    player_->TellSourcesFrom(static_cast<std::uint32_t>(*start));
  }
  composer_->PlaybackStarts();
  play_(std::string_view(text).substr(*start));
  if (player_) player_->TellSourcesFrom(std::nullopt);
  keys_tempo_ = player_ ? static_cast<std::int16_t>(player_->Settings().MusicTempo) : tempo_;
  ShowStatus();
}

// Redraws the status line only when it has an action to remove. A caller that changed something
// else shown there, such as the tempo, calls ShowStatus itself.
void Piano::Edited() {
  Changed();
  if (last_action_.empty()) return;
  last_action_.clear();
  ShowStatus();
}

void Piano::Tell(std::string_view done, std::string_view nothing,
                 const std::optional<std::string>& what) {
  // Without a change there is nothing to save, and only the message is shown.
  if (what) Changed();
  last_action_ = what ? std::string(done) + *what : std::string(nothing);
  ShowStatus();
}

void Piano::TellDroppedKeys() {
  const std::size_t dropped = system_.TakeDroppedKeys();
  // This runs at each idle look, so a count of zero must leave the last action standing.
  if (dropped == 0) return;
  last_action_ =
      dropped == 1 ? std::string("1 key dropped") : std::to_string(dropped) + " keys dropped";
  ShowStatus();
}

void Piano::Undo() {
  Tell("Undone: ", "Nothing to undo", history_.Undo());
}

void Piano::Redo() {
  Tell("Redone: ", "Nothing to redo", history_.Redo());
}

// Backspace is the piano's delete key rather than a second Ctrl+Z: it takes off the last
// note or rest even when a tempo change or an undone Clear-Rec. came after it, as a change
// of its own that Ctrl+Z brings back.
void Piano::RemoveLastNote() {
  if (composer_->Refuses("Backspace")) return;
  Tell("Removed: ", "No note to remove", history_.RemoveLastClick());
}

void Piano::Load() {
  system_.SetDesktop(ui::DesktopSetting::BackColour, 0);
  system_.SetDesktop(ui::DesktopSetting::ForeColour, 1);
  system_.SetDesktop(ui::DesktopSetting::Pattern, 177);
  // Set before ShowStatus, which does nothing while the length is Unset.
  length_mode_ = LengthMode::Normal;
  // Written directly rather than through history_, so loading the kept tempo is neither announced
  // nor recorded as a change.
  tempo_ = kept_tempo_;
  ShowStatus();
}

// The parameter's type is qualified because inside Piano the plain name LengthMode finds the
// method.
void Piano::ChooseLength(keyboard::LengthMode mode) {
  length_mode_ = mode;
  ShowStatus();
}

void Piano::ShowFile(std::string path, FileState state) {
  file_ = std::move(path);
  file_state_ = state;
  ShowStatus();
}

void Piano::ShowStatus() {
  // State set before M1 loads, such as the file's name, is only stored; Load's own call then shows
  // it.
  if (length_mode_ == LengthMode::Unset) return;
  // The values are matched by position, so their order must follow StatusState.
  const StatusState state{length_mode_, tempo_,      keys_tempo_, octave_shift_,
                          touch_mode_,  recording_,  file_,       file_state_,
                          last_action_, sound_lost_, midi_word_};
  system_.SetStatusLine(StatusText(state));
}

void Piano::LookAtSound() {
  const bool lost = sound_lost_now_ && sound_lost_now_();
  // Looked at over and over while idle, so the line is redrawn only when the answer changes.
  if (lost == sound_lost_) return;
  sound_lost_ = lost;
  ShowStatus();
}

void Piano::KeyClick(std::string_view key_note) {
  const ui::EventCause cause = system_.RunningCause();
  if (touch_mode_) {
    // DropsRepeat below also notes the key as played when it lets the click through, so it is
    // asked once for each step mode click.
    TouchKeyClick(key_note, cause);
  } else if (!DropsRepeat(key_note, cause)) {
    PlayKey(key_note, {});
  }
}

// In Normal with a shift of 1, "o2c" is recorded as "L4o3c".
void Piano::RecordKey(std::string_view key_note) {
  const std::string note = ShiftedNote(key_note, octave_shift_);
  const std::string_view prefix = StringsOf(length_mode_).prefix;
  // Its note sounded already: the recording takes it up.
  RecordClick(std::string(prefix) + note, [] {});
}

void Piano::PlayKey(std::string_view key_note, const std::function<void()>& before_note) {
  PlayNote(ShiftedNote(key_note, octave_shift_), before_note);
}

// Recorded as one string but played as two, so that before_note can act on the note alone and not
// on the length prefix.
void Piano::PlayNote(const std::string& note, const std::function<void()>& before_note) {
  const std::string_view prefix = StringsOf(length_mode_).prefix;
  RecordClick(std::string(prefix) + note, [&] {
    if (!prefix.empty()) play_(prefix);
    if (before_note) before_note();
    play_(note);
  });
}

void Piano::RestClick() {
  const std::string_view rest = StringsOf(length_mode_).rest;
  // Before M1 has loaded there is no rest to play.
  if (rest.empty()) return;
  // Comes first, since the rest would wait for a note still held.
  LetGoOfHeldKey();
  RecordClick(rest, [&] { play_(rest); });
}

void Piano::RecordClick(std::string_view click, const std::function<void()>& play) {
  // The click goes in whole or not at all, and before it sounds: a way out while it sounds
  // (a signal, a closed terminal) keeps it.
  const bool fits = history_.SizeWith(click) <= kMaxComposition;
  // When Record returns true the composition window has dealt with the click, and appending here
  // would store it twice.
  if (recording_ && fits && !composer_->Record(click)) {
    history_.Append(click);
    Edited();
  }
  play();
  if (recording_ && !fits) CompositionFull();
}

void Piano::CompositionFull() {
  // No key's release reaches the piano while the box is open.
  LetGoOfHeldKey();
  // Stopped before the box opens, so the indicator already reads OFF behind it.
  Stopbutton();
  system_.MessageBox(kCompositionFull);
}

void Piano::Recordbutton() {
  recording_ = true;
  system_.SetCaption(kWindow, kIndicator, "ON");
  system_.SetBackColour(kWindow, kIndicator, 4);
  system_.SetForeColour(kWindow, kIndicator, 15);
  ShowStatus();
}

// The composition stays as it is, so recording again adds to its end.
void Piano::Stopbutton() {
  recording_ = false;
  system_.SetBackColour(kWindow, kIndicator, 3);
  system_.SetForeColour(kWindow, kIndicator, 0);
  system_.SetCaption(kWindow, kIndicator, "OFF");
  ShowStatus();
}

void Piano::Clearbutton() {
  if (composer_->Refuses("Clear-Rec.")) return;
  // Clear returning false means nothing changed, so nothing is announced.
  if (history_.Clear()) Edited();
}

void Piano::Playbutton() {
  LetGoOfHeldKey();
  // Set before the tempo command, because that call may already wait for an earlier note.
  system_.CancelWaitOn(windows::kPlaybackStopKey);
  // The tempo is kept apart from composition_, so it is sent ahead as a string of its own: 175
  // gives "t 175".
  play_(TempoCommand(tempo_));
  // Esc while the tempo command waited for an earlier note: the playback does not begin.
  if (!system_.WaitStep()) {
    // The composition window marks the note that sounds, where it stands in its text.
    if (player_) player_->TellSourcesFrom(composer_->PlaybackOrigin());
    composer_->PlaybackStarts();
    play_(composition_);
    if (player_) player_->TellSourcesFrom(std::nullopt);
  }
  // From now on the keys sound at the tempo the player was left at.
  keys_tempo_ = player_ ? static_cast<std::int16_t>(player_->Settings().MusicTempo) : tempo_;
  ShowStatus();
}

// Declared [[noreturn]], so EndProgram must not come back here.
void Piano::Exitbutton() {
  system_.EndProgram();
}

void Piano::Sltempo() {
  if (composer_->Refuses("Tempo")) return;
  if (tempo_ > kSlowestTempo) {
    // The step is cut off at the limit: 100 gives 75, and a kept tempo of 90 gives 75 rather than
    // 65. At 75 or below the box appears instead.
    history_.SetTempo(
        std::max<std::int16_t>(static_cast<std::int16_t>(tempo_ - kTempoStep), kSlowestTempo));
    Edited();
    // Needed for the new tempo, as Edited redraws only when an action was named.
    ShowStatus();
  } else {
    system_.MessageBox(kTooSlow);
  }
}

void Piano::Ftempo() {
  if (composer_->Refuses("Tempo")) return;
  if (tempo_ < kFastestTempo) {
    // From 240 the step would reach 265 and is held at 250.
    history_.SetTempo(
        std::min<std::int16_t>(static_cast<std::int16_t>(tempo_ + kTempoStep), kFastestTempo));
    Edited();
    ShowStatus();
  } else {
    system_.MessageBox(kTooFast);
  }
}

void Piano::Instruct() {
  system_.ShowWindow("M2");
}
void Piano::Aboutscr() {
  system_.ShowWindow("M3");
}

void Piano::OctaveUp() {
  // At the limit the key changes nothing: the highest keys, in octave 4, already play in octave 6.
  if (octave_shift_ < kHighestOctaveShift) ++octave_shift_;
  ShowStatus();
}

void Piano::OctaveDown() {
  if (octave_shift_ > kLowestOctaveShift) --octave_shift_;
  ShowStatus();
}

void Piano::ShowKeys() {
  system_.ShowWindow("M4");
}

void Piano::M2GotFocus() {
  PrintText("M2", windows::M2Text());
}
void Piano::M3GotFocus() {
  PrintText("M3", windows::M3Text());
}
void Piano::M4GotFocus() {
  const std::vector<std::string> text = windows::KeysWindowText(sound_text_, midi_text_);
  // These views point into text, which therefore has to live until PrintText returns.
  const std::vector<std::string_view> lines(text.begin(), text.end());
  PrintText("M4", lines);
}

void Piano::PrintText(std::string_view window, std::span<const std::string_view> lines) {
  // The window may get the focus again, and without clearing its lines would be printed a second
  // time.
  system_.ClearWindow(window);
  for (std::string_view line : lines) system_.PrintLine(window, line);
}

// The handlers keep a reference to piano, which must outlive them; nothing is read from it while
// they are bound.
ui::Handlers Handlers(Piano& piano) {
  using ui::Event;
  using windows::HandlerName;
  ui::Handlers h;
  auto bind = [&](std::string_view source, Event event, void (Piano::*handler)()) {
    h.emplace(HandlerName(source, event), [&piano, handler] { (piano.*handler)(); });
  };
  bind("M1", Event::Load, &Piano::Load);
  for (const windows::PianoKey& key : windows::kPianoKeys) {
    // Each handler carries its own key's note, so one method serves the whole keyboard.
    h.emplace(HandlerName(key.control, Event::Click),
              [&piano, note = key.note] { piano.KeyClick(note); });
  }
  bind("Rest", Event::Click, &Piano::RestClick);
  bind("Legato", Event::Click, &Piano::Legato);
  bind("Normal", Event::Click, &Piano::Normal);
  bind("Staccato", Event::Click, &Piano::Staccato);
  bind("Recordbutton", Event::Click, &Piano::Recordbutton);
  bind("Stopbutton", Event::Click, &Piano::Stopbutton);
  bind("Playbutton", Event::Click, &Piano::Playbutton);
  bind("Clearbutton", Event::Click, &Piano::Clearbutton);
  h.emplace(HandlerName("Exitbutton", Event::Click), [&piano] { piano.Exitbutton(); });
  bind("Sltempo", Event::Click, &Piano::Sltempo);
  bind("Ftempo", Event::Click, &Piano::Ftempo);
  bind("instruct", Event::Click, &Piano::Instruct);
  bind("aboutscr", Event::Click, &Piano::Aboutscr);
  bind("M2", Event::GotFocus, &Piano::M2GotFocus);
  h.emplace(windows::kOctaveUpHandler, [&piano] { piano.OctaveUp(); });
  h.emplace(windows::kOctaveDownHandler, [&piano] { piano.OctaveDown(); });
  h.emplace(windows::kTouchModeHandler, [&piano] { piano.SwitchTouchMode(); });
  for (const windows::PianoKey& key : windows::kPianoKeys) {
    h.emplace(HandlerName(key.control, Event::Release),
              [&piano, note = key.note] { piano.KeyRelease(note); });
  }
  bind("M3", Event::GotFocus, &Piano::M3GotFocus);
  // Through the composition window, which may hold text that does not load.
  h.emplace(windows::kUndoHandler, [&piano] { piano.Compose().Undo(); });
  h.emplace(windows::kRedoHandler, [&piano] { piano.Compose().Redo(); });
  // Goes to the piano directly, unlike undo and redo, because RemoveLastNote itself asks whether
  // the composition window refuses.
  h.emplace(windows::kRemoveLastNoteHandler, [&piano] { piano.RemoveLastNote(); });
  bind("M4", Event::GotFocus, &Piano::M4GotFocus);
  h.emplace(windows::kShowKeysHandler, [&piano] { piano.ShowKeys(); });
  h.emplace(windows::kShowCompositionHandler, [&piano] { piano.ShowComposition(); });
  h.emplace(windows::kPlayFromCursorHandler, [&piano] { piano.PlayFromCursor(); });
  h.emplace(windows::kComposeUndoHandler, [&piano] { piano.Compose().Undo(); });
  h.emplace(windows::kComposeRedoHandler, [&piano] { piano.Compose().Redo(); });
  using windows::kCompositionWindow;
  using windows::kMusicView;
  h.emplace(HandlerName(kCompositionWindow, Event::Load), [&piano] { piano.Compose().Loaded(); });
  h.emplace(HandlerName(kMusicView, Event::KeyPress), [&piano] { piano.Compose().KeyPress(); });
  h.emplace(HandlerName(kMusicView, Event::Click), [&piano] { piano.Compose().CursorMoved(); });
  h.emplace(kNotesInHandler, [&piano] { piano.TakeNotesIn(); });
  return h;
}

Program::Program(ui::Terminal& terminal, MusicSink play, CompositionChanged changed,
                 music::Player* player)
    : system_(terminal, windows::AllWindows(), Handlers(piano_)),
      piano_(system_, std::move(play), std::move(changed)),
      lights_(system_, player),
      player_(player) {
  // The player may be null; the piano then takes its own tempo as the one its keys sound at after
  // a playback.
  piano_.ReadKeysTempoFrom(player);
  // The loop looks again soon while music plays, to show each note's key (also while a
  // handler waits for the music), and while a typed key is held in touch mode, to let it go
  // when its repeats stop.
  system_.WhileIdle([this] {
    piano_.TellDroppedKeys();
    piano_.LookAtSound();
    // Stored in variables rather than called in the return expression, where || could skip them: a
    // held key must be checked and the sounding note shown at each look.
    const bool held = piano_.WatchHeldKey();
    const bool sounding = piano_.Compose().ShowSounding(player_);
    return lights_.Update() || held || sounding;
  });
}

}  // namespace tunelo::keyboard
