#pragma once
// The window system's input: its layers in the order they see each key and mouse event,
// and what of them the screen shows (an open menu, a pressed button, the message box).

#include <optional>
#include <string>

#include "ui/control_input.h"
#include "ui/drag.h"
#include "ui/frame_input.h"
#include "ui/input_chain.h"
#include "ui/menu_input.h"
#include "ui/message_box.h"
#include "ui/window_keys.h"

namespace tunelo::ui {

class WindowInput {
 public:
  WindowInput(WindowStack& windows, EventDispatch& events, const int& start_window);
  WindowInput(const WindowInput&) = delete;
  WindowInput& operator=(const WindowInput&) = delete;

  // A key or mouse event; whether a layer took it.
  bool Handle(const InputEvent& event) { return chain_.Handle(event); }

  // A box opens over everything: what the other layers held is let go, menus close.
  void OpenMessageBox(std::string text);
  bool MessageBoxOpen() const { return box_.IsOpen(); }
  // The program ends: every layer forgets what it holds.
  void Close();

  Menus& Menu() { return menu_.Open(); }
  const std::optional<PressedControl>& Pressed() const { return controls_.Pressed(); }
  // The open menu and the message box, over the windows.
  void DrawOver(CellScreen& screen) const;

 private:
  MessageBoxLayer box_;
  TrackLayer track_;
  MenuLayer menu_;
  FrameLayer frames_;
  WindowKeysLayer keys_;
  ControlsLayer controls_;
  InputChain chain_;
};

}  // namespace tunelo::ui
