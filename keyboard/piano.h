#pragma once
// The piano program: its four state variables, the handlers of M1 (keys, rest, note
// lengths, recorder, tempo, exit, menu) and those of the information windows, and the map
// from the bindings' handler names to them.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "ui/ui.h"

namespace tunelo::keyboard {

// Where the music strings go: music::PlayMusic in the program; tests may record the
// strings on their way there.
using MusicSink = std::function<void(std::string_view)>;

inline constexpr std::size_t kMaxComposition = 32'767;
inline constexpr std::int16_t kSlowestTempo = 75;
inline constexpr std::int16_t kFastestBelow = 230;  // Ftempo raises while Tempo is below
inline constexpr std::int16_t kTempoStep = 25;

inline constexpr std::string_view kTooSlow = "That's as slow as we go";
inline constexpr std::string_view kTooFast = "That's as fast as we go";
inline constexpr std::string_view kCompositionFull =
    "The composition is full; recording has stopped.";

struct Key {
  std::string_view control;
  std::string_view note;  // played and recorded
};

// The 32 instrument keys and the note string each one sounds.
extern const std::array<Key, 32> kKeys;

// "t" and the number as text: a blank before a number of 0 or more, "-" before a negative.
std::string TempoCommand(std::int16_t tempo);

class Piano {
 public:
  Piano(ui::WindowSystem& system, MusicSink play);

  // The state. Before M1's load handler has run: 0, 0, empty, 0.
  std::int16_t LengthMode() const { return length_mode_; }
  std::int16_t Recording() const { return recording_; }
  const std::string& Composition() const { return composition_; }
  std::int16_t Tempo() const { return tempo_; }

  // M1's handlers.
  void Load();
  void KeyClick(std::string_view note);
  void RestClick();
  void Legato() { length_mode_ = 1; }
  void Normal() { length_mode_ = 2; }
  void Staccato() { length_mode_ = 3; }
  void Recordbutton();
  void Stopbutton();
  void Playbutton();
  void Clearbutton() { composition_.clear(); }
  [[noreturn]] void Exitbutton();
  void Sltempo();
  void Ftempo();
  void Instruct();
  void Aboutscr();

  // The information windows' got-focus handlers; they leave the state alone.
  void M2GotFocus();
  void M3GotFocus();

 private:
  // A click's music did not fit: recording stops as Stopbutton stops it, and a box says so.
  void CompositionFull();
  void PrintText(std::string_view window, std::span<const std::string_view> lines);

  ui::WindowSystem& system_;
  MusicSink play_;
  std::int16_t length_mode_ = 0;
  std::int16_t recording_ = 0;
  std::string composition_;
  std::int16_t tempo_ = 0;
};

// Every handler the windows' bindings name, bound to piano.
ui::Handlers Handlers(Piano& piano);

// The window system and the piano together: the windows of windows/, the handlers above.
class Program {
 public:
  Program(ui::Terminal& terminal, MusicSink play);
  ui::WindowSystem& System() { return system_; }
  Piano& State() { return piano_; }

 private:
  // system_ is built first with handlers bound to piano_, which is built next; no handler
  // runs before Start or RunStartWindow.
  ui::WindowSystem system_;
  Piano piano_;
};

}  // namespace tunelo::keyboard
