#pragma once
// An input event as one line of text, as tunelo-term-echo logs it and the tests
// compare it: "key Character a alt", "key F4 ctrl", "key Up release", "mouse press 0 4 9" (button,
// row, column), "resize", "hangup 15".

#include <iterator>
#include <string>
#include <variant>

#include "ui/terminal.h"

namespace tunelo::ui {

inline std::string EventText(const InputEvent& event) {
  static constexpr const char* kKeyNames[] = {
      "Character", "Enter", "Escape", "Tab",  "BackTab", "Space",     "Up",
      "Down",      "Left",  "Right",  "Home", "End",     "Backspace", "F1",
      "F2",        "F3",    "F4",     "F5",   "F6",      "F7",        "F8",
      "F9",        "F10",   "F11",    "F12",  "PageUp",  "PageDown",  "Delete"};
  static_assert(std::size(kKeyNames) == static_cast<std::size_t>(Key::Delete) + 1);
  if (const auto* key = std::get_if<KeyEvent>(&event)) {
    std::string text = std::string("key ") + kKeyNames[static_cast<std::size_t>(key->key)];
    if (key->key == Key::Character) text += std::string(" ") + key->character;
    if (key->alt) text += " alt";
    if (key->ctrl) text += " ctrl";
    if (key->shift) text += " shift";
    if (key->action == KeyAction::Repeat) text += " repeat";
    if (key->action == KeyAction::Release) text += " release";
    return text;
  }
  if (const auto* mouse = std::get_if<MouseEvent>(&event)) {
    static constexpr const char* kActions[] = {"press", "release", "move"};
    return std::string("mouse ") + kActions[static_cast<std::size_t>(mouse->action)] + " " +
           std::to_string(mouse->button) + " " + std::to_string(mouse->row) + " " +
           std::to_string(mouse->column);
  }
  if (std::holds_alternative<ResizeEvent>(event)) return "resize";
  if (const auto* paste = std::get_if<PasteEvent>(&event)) return "paste " + paste->text;
  return "hangup " + std::to_string(std::get<HangUpEvent>(event).signal);
}

}  // namespace tunelo::ui
