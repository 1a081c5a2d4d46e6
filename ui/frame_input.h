#pragma once
// A press on the windows and their icons as a layer of input: the window under the
// pointer becomes the active one, and a press on its frame (the small buttons, the title
// bar, the border, the menu bar) is taken here; one on its inside goes on to its controls.

#include "ui/drag.h"
#include "ui/input_chain.h"
#include "ui/menu_input.h"

namespace tunelo::ui {

class FrameLayer : public InputLayer {
 public:
  FrameLayer(WindowStack& windows, MenuLayer& menu, TrackLayer& track)
      : windows_(windows), menu_(menu), track_(track) {}

  bool Handle(const InputEvent& event) override;

 private:
  // Whether the press took; false for the window's inside.
  bool PressOnWindow(int serial, int row, int column);

  WindowStack& windows_;
  MenuLayer& menu_;
  TrackLayer& track_;
};

}  // namespace tunelo::ui
