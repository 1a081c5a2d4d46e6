// The chain of input layers.

#include "ui/input_chain.h"

namespace tunelo::ui {

bool InputChain::Handle(const InputEvent& event) {
  if (const auto* mouse = std::get_if<MouseEvent>(&event)) {
    // Presses and releases of other buttons end here, while moves pass whatever button they carry.
    if (mouse->button != 0 && mouse->action != MouseEvent::Action::Move) return false;
    // All layers let go before the first one sees the press, so nothing held from an earlier press
    // mixes with it.
    if (mouse->action == MouseEvent::Action::Press) LetGo();
  }
  if (const auto* key = std::get_if<KeyEvent>(&event); key && key->action == KeyAction::Release) {
    for (InputLayer* layer : layers_) {
      if (layer->Release(*key)) return true;
    }
    return false;
  }
  for (InputLayer* layer : layers_) {
    if (layer->Handle(event)) return true;
  }
  return false;
}

void InputChain::LetGo() {
  for (InputLayer* layer : layers_) layer->LetGo();
}

}  // namespace tunelo::ui
