#pragma once
// The piano program: its four state variables, the handlers of M1 (keys, rest, note
// lengths, recorder, tempo, exit, menu) and those of the information windows, and the map
// from the bindings' handler names to them.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "keyboard/composition_history.h"
#include "keyboard/key_lights.h"
#include "keyboard/key_sound.h"
#include "keyboard/status_text.h"
#include "keyboard/touch_keys.h"
#include "music/music.h"
#include "ui/ui.h"

namespace tunelo::keyboard {

// Where the music strings go: music::PlayMusic in the program; tests may record the
// strings on their way there.
using MusicSink = std::function<void(std::string_view)>;

class Composer;  // keyboard/composer.h

// Told the tempo and the whole composition after every change of either (a click recorded,
// Clearbutton emptying it, a tempo button, an undo or a redo): the program's composition
// file, when it has one.
using CompositionChanged = std::function<void(std::int16_t tempo, const std::string& composition)>;

inline constexpr std::size_t kMaxComposition = 32'767;
inline constexpr std::int16_t kStartTempo = 200;  // M1's load handler sets it
// The tempo buttons step by kTempoStep and never past these limits (on the steps from 200,
// Sltempo lowers while above 75 and Ftempo raises while below 230, up to 250). A tempo kept
// from a file may lie off those steps or beyond them (music takes 32-255): the buttons step
// from it, stop at the limits, and at or beyond a limit show their box.
inline constexpr std::int16_t kSlowestTempo = 75;
inline constexpr std::int16_t kFastestTempo = 250;
inline constexpr std::int16_t kTempoStep = 25;

inline constexpr std::string_view kTooSlow = "That's as slow as we go";
inline constexpr std::string_view kTooFast = "That's as fast as we go";
inline constexpr std::string_view kCompositionFull =
    "The composition is full; recording has stopped.";

// The note length chosen with Legato, Normal and Staccato: half, quarter or eighth notes.
// The numbers are the ones the program shows as LengthMode; 0 only before M1 has loaded.
enum class LengthMode : std::int16_t { Unset = 0, Legato = 1, Normal = 2, Staccato = 3 };

// What a key plays before its note and what the rest plays, in one note length.
struct LengthStrings {
  std::string_view prefix;
  std::string_view rest;
};

// Legato's, Normal's and Staccato's, in that order: index LengthMode - 1.
inline constexpr std::array<LengthStrings, 3> kLengthStrings = {
    {{"L2", "P2"}, {"L4", "P4"}, {"L8", "P8"}}};

// How far Page Up and Page Down shift the keys, in octaves: the keys span octaves 2-4, the
// music language 0-6.
inline constexpr std::int16_t kLowestOctaveShift = -2;
inline constexpr std::int16_t kHighestOctaveShift = 2;

// A key's note ("o2c#") moved by shift octaves.
std::string ShiftedNote(std::string_view note, std::int16_t shift);

// "t" and the number as text: a blank before a number of 0 or more, "-" before a negative.
std::string TempoCommand(std::int16_t tempo);

// A note from a MIDI keyboard: its MIDI number (60 is o2c, middle C), pressed or let go.
struct NoteIn {
  int midi_note = 0;
  bool on = false;
};

// Where notes from a MIDI keyboard come from (the program's MIDI port).
class NoteSource {
 public:
  virtual ~NoteSource() = default;
  // Readable while notes or news of the connection wait; Take drains it.
  virtual int ReadyFd() const = 0;
  // The notes that came, in order.
  virtual std::vector<NoteIn> Take() = 0;
  // A short word for the status line ("MIDI", "MIDI lost"), and the connection in a line
  // ("MIDI: tunelo:in from seq:out"), told once each time it changes.
  virtual std::string Word() const = 0;
  virtual std::string Connection() const = 0;
};

// The name of the handler that takes the notes waiting in the piano's NoteSource.
inline constexpr std::string_view kNotesInHandler = "NotesIn";

class Piano {
 public:
  Piano(ui::WindowSystem& system, MusicSink play, CompositionChanged changed = {});
  ~Piano();
  Piano(const Piano&) = delete;
  Piano& operator=(const Piano&) = delete;

  // The composition and the tempo kept from an earlier run, before M1 loads; not a change.
  void RestoreComposition(std::string composition) { composition_ = std::move(composition); }
  void RestoreTempo(std::int16_t tempo) { kept_tempo_ = tempo; }
  // Touch mode from the start (tunelo --touch), before M1 loads.
  void StartInTouchMode() { touch_mode_ = true; }
  // The player whose tempo the keys sound at after a playback (without one the playback's
  // tempo command is taken to hold), which tells the composition window which note sounds,
  // and whose settings playing from the cursor sets.
  void ReadKeysTempoFrom(music::Player* player) { player_ = player; }
  // FILE, as given, and its state now: the status line tells them.
  void ShowFile(std::string path, FileState state);

  // The state as numbers: LengthMode 1, 2 or 3, Recording 1 while on and 0 while off.
  // Before M1's load handler has run: 0, 0, empty, 0.
  std::int16_t LengthMode() const { return static_cast<std::int16_t>(length_mode_); }
  std::int16_t Recording() const { return recording_ ? 1 : 0; }
  const std::string& Composition() const { return composition_; }
  std::int16_t Tempo() const { return tempo_; }
  std::int16_t OctaveShift() const { return octave_shift_; }
  // Touch mode: a key's note sounds from its press while it is held, a new key cutting it;
  // step mode (off, the default): each note at its length, one after the other.
  bool TouchMode() const { return touch_mode_; }

  // The sound beyond the music strings (touch mode, dropped repeats); nullptr: none.
  void SetSound(KeySound* sound) { sound_ = sound; }
  // The clock that times typed keys; tests set their own.
  using Now = std::function<HeldKeys::Clock::time_point()>;
  void SetClock(Now now) { now_ = std::move(now); }
  // The tempo the keys sound at: the player's, 120 until the first playback.
  std::int16_t KeysTempo() const { return keys_tempo_; }
  // What the last undo, redo or removal did ("Undone: note o2c"), until the next change.
  const std::string& LastAction() const { return last_action_; }

  // M1's handlers.
  void Load();
  void KeyClick(std::string_view note);
  void RestClick();
  void Legato() { ChooseLength(LengthMode::Legato); }
  void Normal() { ChooseLength(LengthMode::Normal); }
  void Staccato() { ChooseLength(LengthMode::Staccato); }
  void Recordbutton();
  void Stopbutton();
  void Playbutton();
  void Clearbutton();
  [[noreturn]] void Exitbutton();
  void Sltempo();
  void Ftempo();
  void Instruct();
  void Aboutscr();
  // Page Up and Page Down: the keys, typed or clicked, play an octave higher or lower,
  // within the shift's limits.
  void OctaveUp();
  void OctaveDown();
  // F5: touch mode on or off (a note held is cut).
  void SwitchTouchMode();
  // An instrument key let go (the mouse button, or the key where the terminal says so).
  void KeyRelease(std::string_view note);
  // Notes from a MIDI keyboard, played as keys that are pressed and let go: in touch mode
  // a note sounds until its release or the next note, in step mode each at its length; lit
  // and recorded as keys are. A note outside octaves 0-6 is ignored, said once.
  void NotesIn(std::span<const NoteIn> notes);
  // The MIDI keyboard's notes come from source (nullptr: none); TakeNotesIn plays those
  // waiting and shows the connection on the status line.
  void SetNoteSource(NoteSource* source) { notes_ = source; }
  void TakeNotesIn();
  // Between events: a typed key whose repeats have stopped is let go. Returns whether a
  // key is held, so that the caller looks again soon.
  bool WatchHeldKey();
  // Ctrl+Z and Ctrl+Y: the last change of the composition or the tempo undone, or the last
  // one undone made again; each is a change, saved, and named on the status line.
  void Undo();
  void Redo();
  // Backspace: the composition's last note or rest taken off, whatever changed after it (a
  // tempo button, say): a change of its own, which Ctrl+Z takes back.
  void RemoveLastNote();
  // Keys the input dropped (a paste, or typed with no room left) named on the status line
  // until the next change.
  void TellDroppedKeys();
  // F1 and F2: the keys window.
  void ShowKeys();
  // F3: the composition window, and its side of the piano.
  void ShowComposition();
  Composer& Compose() { return *composer_; }
  // An edit of the music's text that loads: the composition and the tempo it holds now, as
  // one change (saved, taken back by Ctrl+Z); COLUMN is where the edit began.
  void EditMusic(std::int16_t tempo, const std::string& composition, std::size_t column);
  // What the last action did or why it could not ("Illegal function call, col. 6"), on
  // the status line until the next change.
  void SayAction(std::string what);
  // Ctrl+P in the composition window: the music from the note at its cursor, with the
  // settings the text before it sets (octave, length, tempo, articulation).
  void PlayFromCursor();

  // The information windows' and the keys window's got-focus handlers; they leave the
  // state alone.
  void M2GotFocus();
  void M3GotFocus();
  void M4GotFocus();

  // Whether the sound is lost now (the sound device's word), looked at between events while
  // music plays; the status line says so while it lasts.
  void WatchSound(std::function<bool()> sound_lost) { sound_lost_now_ = std::move(sound_lost); }
  void LookAtSound();

  // What the keys window says the sound plays through (the program's sound options).
  void SetSoundText(std::string text) { sound_text_ = std::move(text); }
  // What the keys window says of the MIDI keyboard (empty: none), on the line above.
  void SetMidiText(std::string text) { midi_text_ = std::move(text); }

 private:
  // A key's or the rest's click: while recording, CLICK (its whole music) goes into the
  // composition, then PLAY sounds it; a click that does not fit sounds, then ends recording.
  void RecordClick(std::string_view click, const std::function<void()>& play);
  // A click's music did not fit: recording stops as Stopbutton stops it, and a box says so.
  void CompositionFull();
  void PrintText(std::string_view window, std::span<const std::string_view> lines);
  void Changed();
  // A key click in touch mode: a new key cuts what sounds and holds its note; a repeat
  // goes on sounding.
  void TouchKeyClick(std::string_view key_note, const ui::EventCause& cause);
  // Touch mode: the key's note cut in and held.
  void SoundHeldKey(std::string_view key_note);
  // When the input of the running handler arrived.
  HeldKeys::Clock::time_point ArrivalOf(const ui::EventCause& cause) const;
  // Touch mode: the held key's note is cut and the key let go, before what would wait
  // for that note (a rest, a playback) or keep its release away (a message box).
  void LetGoOfHeldKey();
  // Step mode: the click is an auto-repeat of the key whose note still sounds.
  bool DropsRepeat(std::string_view key_note, const ui::EventCause& cause);
  // The key's note at the chosen length, recorded as ever; before_note runs between the
  // length prefix and the note (touch mode's hold).
  void PlayKey(std::string_view key_note, const std::function<void()>& before_note);
  // The key's note at the chosen length into the composition, while recording (its note
  // sounded already).
  void RecordKey(std::string_view key_note);
  // As PlayKey, for a note already moved to its octave ("o5c#").
  void PlayNote(const std::string& note, const std::function<void()>& before_note);
  void PlayNoteIn(const NoteIn& note);
  void ChooseLength(keyboard::LengthMode mode);
  // The status line recomputed from the state and set; nothing before M1 has loaded.
  // A change from a click: the status line no longer names an undo or a redo.
  void Edited();
  // An undo, a redo or a removal: saved when WHAT names what it changed, and named on the
  // status line after DONE ("Undone: "), else NOTHING.
  void Tell(std::string_view done, std::string_view nothing,
            const std::optional<std::string>& what);
  // The status line recomputed from the state and set; nothing before M1 has loaded.
  void ShowStatus();

  ui::WindowSystem& system_;
  MusicSink play_;
  CompositionChanged changed_;
  keyboard::LengthMode length_mode_ = LengthMode::Unset;
  bool recording_ = false;
  std::string composition_;
  std::int16_t tempo_ = 0;
  std::int16_t kept_tempo_ = kStartTempo;  // what the load handler sets Tempo to
  std::int16_t octave_shift_ = 0;
  bool touch_mode_ = false;
  KeySound* sound_ = nullptr;
  Now now_ = [] { return HeldKeys::Clock::now(); };
  HeldKeys held_keys_;
  StepRepeats step_repeats_;
  std::int16_t keys_tempo_ = music::MusicSettings{}.MusicTempo;
  std::string last_action_;  // the last undo or redo, shown until the next change
  std::optional<std::string> file_;
  FileState file_state_ = FileState::Saved;
  music::Player* player_ = nullptr;
  CompositionHistory history_{composition_, tempo_};
  std::unique_ptr<Composer> composer_;
  std::string sound_text_;
  std::string midi_text_;
  NoteSource* notes_ = nullptr;
  int held_midi_note_ = -1;                  // touch mode: the MIDI note held, -1 for none
  bool told_outside_ = false;                // a note outside octaves 0-6 has been said
  std::string midi_word_, midi_connection_;  // as last shown
  std::function<bool()> sound_lost_now_;
  bool sound_lost_ = false;  // what the status line says
};

// Every handler the windows' bindings name, bound to piano.
ui::Handlers Handlers(Piano& piano);

// The window system and the piano together: the windows of windows/, the handlers above,
// and the keys lit while the player's notes sound (none without a player).
class Program {
 public:
  Program(ui::Terminal& terminal, MusicSink play, CompositionChanged changed = {},
          music::Player* player = nullptr);
  ui::WindowSystem& System() { return system_; }
  Piano& State() { return piano_; }
  // The notes of a MIDI keyboard from source, which outlives the program: the loop wakes
  // for them and the piano plays them (Piano::TakeNotesIn).
  void PlayNotesFrom(NoteSource& source) {
    piano_.SetNoteSource(&source);
    system_.ReadOutsideInput(source.ReadyFd(), "M1", std::string(kNotesInHandler));
  }

 private:
  // system_ is built first with handlers bound to piano_, which is built next; no handler
  // runs before Start or RunStartWindow.
  ui::WindowSystem system_;
  Piano piano_;
  KeyLights lights_;
  const music::Player* player_;
};

}  // namespace tunelo::keyboard
