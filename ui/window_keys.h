#pragma once
// The active window's keys as a layer of input: Esc then a key as Alt+key, the keys that
// close, cycle and open windows' menus, a window's cancel button, access keys, its key
// commands and its accelerators.

#include "ui/events.h"
#include "ui/input_chain.h"
#include "ui/menu_input.h"
#include "ui/window_stack.h"

namespace tunelo::ui {

// Whether a key command's row is for the key.
bool Matches(const KeyEvent& row, const KeyEvent& key);

class WindowKeysLayer : public InputLayer {
 public:
  WindowKeysLayer(WindowStack& windows, EventDispatch& events, MenuLayer& menu,
                  const int& start_window)
      : windows_(windows), events_(events), menu_(menu), start_window_(start_window) {}

  // Takes every key while no window is active, a minimized one is or a disabled one is.
  bool Handle(const InputEvent& event) override;
  void LetGo() override { esc_pending_ = false; }
  // The release of a plain key whose accelerator clicks a control on press (ClickOn::Press)
  // of the active window: that control's Release event.
  bool Release(const KeyEvent& key) override;

 private:
  // The keys that act on windows whatever they describe: Ctrl+F4, F6, Alt+F4, Alt+Space.
  bool WindowKey(const KeyEvent& key, const Window& window);
  // The keys of what the window describes: its menus, its cancel button, its access
  // keys, its key commands and its accelerators.
  bool DescribedKey(const KeyEvent& key, const Window& window, const WindowDescription& d);
  void AltLetter(char letter, const Window& window, const WindowDescription& d);
  // The window whose accelerators a plain key of the active window reaches: the window
  // itself, or its owner where it lends its plain keys (owner_accelerators) and has no
  // accelerator of its own for the key. The control found, or -1; release: the controls
  // that click on press alone (PressAccelerated), for a key's release.
  struct Target {
    const Window* window = nullptr;
    int control = -1;
  };
  Target Accelerator(const Window& window, const WindowDescription& d, char key, bool release);

  WindowStack& windows_;
  EventDispatch& events_;
  MenuLayer& menu_;
  const int& start_window_;
  bool esc_pending_ = false;  // Esc came with nothing to cancel: the next key has Alt
};

}  // namespace tunelo::ui
