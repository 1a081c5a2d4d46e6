#pragma once
// The open menu as a layer of input: its keys, a press while it is open, the pointer
// dragged over its entries, and what a chosen entry does.

#include "ui/drag.h"
#include "ui/events.h"
#include "ui/input_chain.h"
#include "ui/menus.h"

namespace tunelo::ui {

class MenuLayer : public InputLayer {
 public:
  MenuLayer(WindowStack& windows, EventDispatch& events, const int& start_window, TrackLayer& track)
      : windows_(windows), events_(events), track_(track), menus_(windows, start_window) {}

  Menus& Open() { return menus_; }
  const Menus& Open() const { return menus_; }
  // A press on a menu bar title: its menu opens and the pointer, still down, may move
  // over the entries and choose one where it is let go.
  void OpenByPress(int serial, int menu);

  bool Handle(const InputEvent& event) override;
  void LetGo() override { pointer_down_ = false; }

 private:
  bool Key(const KeyEvent& key);
  bool Mouse(const MouseEvent& mouse);
  void Apply(const MenuChoice& choice);
  void RunControlCommand(int serial, ControlCommand command);

  WindowStack& windows_;
  EventDispatch& events_;
  TrackLayer& track_;
  Menus menus_;
  bool pointer_down_ = false;  // pressed on the menu: moves select, the release chooses
};

}  // namespace tunelo::ui
