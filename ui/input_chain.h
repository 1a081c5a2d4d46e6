#pragma once
// Input as an ordered chain of layers: each owns its state and says whether it took an
// event; one it does not take goes on to the next layer.

#include <initializer_list>
#include <vector>

#include "ui/terminal.h"

namespace tunelo::ui {

class InputLayer {
 public:
  virtual ~InputLayer() = default;
  // A key or mouse event; true: taken, the layers after this one never see it.
  virtual bool Handle(const InputEvent& event) = 0;
  // A key let go (KeyAction::Release), which Handle never sees: a layer takes it only
  // to let go of what the key pressed.
  virtual bool Release(const KeyEvent& /*key*/) { return false; }
  // Forgets what an earlier press or key began (a pointer held down, a key track, a
  // pending Esc): a new press comes, a message box opens, or the program ends.
  virtual void LetGo() {}
};

class InputChain {
 public:
  // The layers in the order input reaches them.
  InputChain(std::initializer_list<InputLayer*> layers) : layers_(layers) {}

  // Only the left button counts; a press first lets go of what any layer still holds.
  // A key's release goes to the layers' Release alone.
  // Returns whether a layer took the event.
  bool Handle(const InputEvent& event);
  void LetGo();

 private:
  std::vector<InputLayer*> layers_;
};

}  // namespace tunelo::ui
