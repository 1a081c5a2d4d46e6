// libFuzzer target: the piano's main window on the window system and a headless terminal,
// fed the events the terminal back-end decodes (mouse presses, releases and moves on screen
// cells, keys, resizes, a closed terminal), with the real handlers and the player in virtual
// time. Each event is handled at once, or arrives while the one before is handled, or comes
// only when the program next waits (inside a message box).
//
// Input: a first byte (bit 0: the piano starts with an almost full composition; bit 1: the
// composition window is opened first, so that the keys edit its text), then events of four
// bytes each. Every key is reached: the composition window's edit keys, Delete among them.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "keyboard/composer.h"
#include "keyboard/composition_file.h"
#include "keyboard/piano.h"
#include "music/music.h"
#include "music/player.h"
#include "ui/headless_terminal.h"
#include "ui/ui.h"

namespace {

using namespace tunelo;

enum class Delivery { Now, Arrived, WhenWaiting };

struct ScriptedEvent {
  ui::InputEvent event;
  Delivery delivery = Delivery::Now;
};

constexpr int kKeys = static_cast<int>(ui::Key::Delete) + 1;

ui::InputEvent MouseFrom(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  ui::MouseEvent mouse;
  mouse.action = static_cast<ui::MouseEvent::Action>(a % 3);
  mouse.button = (a / 3) % 3;
  mouse.row = b % ui::kScreenRows;
  mouse.column = c % ui::kScreenColumns;
  return mouse;
}

ui::InputEvent KeyFrom(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  ui::KeyEvent key;
  key.key = static_cast<ui::Key>(a % kKeys);
  if (key.key == ui::Key::Character) key.character = static_cast<char>(b);
  key.alt = (c & 1) != 0;
  key.ctrl = (c & 2) != 0;
  key.shift = (c & 4) != 0;
  return key;
}

ScriptedEvent EventFrom(const std::uint8_t* bytes) {
  const unsigned kind = bytes[0] & 7u;
  ScriptedEvent scripted;
  scripted.delivery = static_cast<Delivery>((bytes[0] >> 3) % 3);
  if (kind < 3) {
    scripted.event = MouseFrom(bytes[1], bytes[2], bytes[3]);
  } else if (kind < 6) {
    scripted.event = KeyFrom(bytes[1], bytes[2], bytes[3]);
  } else if (kind == 7 && bytes[1] == 0xff) {
    scripted.event = ui::HangUpEvent{bytes[2] % 2 == 0 ? 0 : 15};
  } else {
    scripted.event = ui::ResizeEvent{};
  }
  return scripted;
}

// A composition the piano may hold: within the limit, and saved as a file it reads back
// (read back only when short: the parser has its own fuzzer, and is slow in this build).
void CheckComposition(const std::string& composition) {
  if (composition.size() > keyboard::kMaxComposition) __builtin_trap();
  if (composition.size() > 4096) return;
  const keyboard::ParsedComposition parsed =
      keyboard::ParseComposition(keyboard::CompositionText(keyboard::kStartTempo, composition));
  if (!parsed.Ok() || parsed.composition != composition) __builtin_trap();
}

// Rests, which light no key, so that a playback of it stays quick in this build.
std::string AlmostFull() {
  std::string composition;
  while (composition.size() + 2 <= keyboard::kMaxComposition - 3) composition += "P8";
  return composition;
}

class PianoRun {
 public:
  PianoRun(bool almost_full, bool composing)
      : program_(
            terminal_, [this](std::string_view music) { music::PlayMusic(player_, music); },
            [](std::int16_t /*tempo*/, const std::string& composition) {
              if (composition.size() > keyboard::kMaxComposition) __builtin_trap();
            },
            &player_) {
    if (almost_full) program_.State().RestoreComposition(AlmostFull());
    player_.SetWaitHook([this] { return program_.System().WaitStep(); });
    // A program that waits with nothing left to come: Esc closes what waits (a message
    // box), and a closed terminal ends a program that keeps waiting.
    terminal_.SetIdleHook([this](ui::HeadlessTerminal& terminal) {
      if (++idle_calls_ < 64) {
        terminal.Push(ui::KeyEvent{ui::Key::Escape});
      } else {
        terminal.Push(ui::HangUpEvent{0});
      }
    });
    running_ = program_.System().Start("M1");
    if (running_ && composing) running_ = program_.System().Deliver(ui::KeyEvent{ui::Key::F3});
  }
  ~PianoRun() { player_.SetWaitHook(nullptr); }
  PianoRun(const PianoRun&) = delete;
  PianoRun& operator=(const PianoRun&) = delete;

  void Take(const ScriptedEvent& scripted) {
    if (!running_) return;
    switch (scripted.delivery) {
      case Delivery::Now:
        running_ = program_.System().Deliver(scripted.event);
        break;
      case Delivery::Arrived:
        terminal_.Arrive(scripted.event);
        break;
      case Delivery::WhenWaiting:
        terminal_.Push(scripted.event);
        break;
    }
  }

  // What is left in the terminal, handled as the loop would.
  void Finish() {
    while (running_ && terminal_.InputLeft()) {
      if (const auto event = terminal_.Read(std::chrono::milliseconds(1))) {
        running_ = program_.System().Deliver(*event);
      }
    }
    if (running_ != (program_.System().ExitStatus() == -1)) __builtin_trap();
    CheckComposition(program_.State().Composition());
    CheckWindowText();
  }

  // The window's text, while it loads, holds what the piano holds (what FILE gets).
  void CheckWindowText() {
    if (!running_ || !program_.System().IsLoaded("M5")) return;
    const keyboard::MusicText& text = program_.State().Compose().Text();
    if (!text.Loads() || text.Text().size() > 4096) return;
    if (text.Parsed().composition != program_.State().Composition()) __builtin_trap();
  }

 private:
  music::Player player_;
  ui::HeadlessTerminal terminal_;
  keyboard::Program program_;
  int idle_calls_ = 0;
  bool running_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  PianoRun run((data[0] & 1) != 0, (data[0] & 2) != 0);
  for (std::size_t at = 1; at + 4 <= size; at += 4) run.Take(EventFrom(data + at));
  run.Finish();
  return 0;
}
