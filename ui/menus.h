#pragma once
// Menus: the drop-downs of a window's menu bar and its control menu, their entries,
// keys, the mouse on them, and how they are drawn.

#include <optional>
#include <string>
#include <vector>

#include "ui/canvas.h"
#include "ui/window_stack.h"

namespace tunelo::ui {

struct MenuEntry {
  std::string caption;  // as written, "&" included
  std::string shortcut;
  bool enabled = true;
};

// The control menu's entries, in this order.
enum class ControlCommand { Restore, Move, Size, Minimize, Maximize, Close };

std::vector<MenuEntry> ControlMenuEntries(const WindowDescription& description, Sizing sizing,
                                          bool start_window);

// A menu dropped down from the menu bar (menu >= 0) or the control menu (menu < 0).
struct OpenMenu {
  int serial = 0;
  int menu = -1;
  int selected = 0;
};

// An enabled entry chosen: a menu item of menu `menu`, or the control command `entry`.
struct MenuChoice {
  int serial = 0;
  int menu = -1;
  int entry = 0;
};

class Menus {
 public:
  Menus(WindowStack& windows, const int& start_window)
      : windows_(windows), start_window_(start_window) {}

  const std::optional<OpenMenu>& Current() const { return open_; }
  void OpenBar(int serial, int menu) { open_ = OpenMenu{serial, menu, 0}; }
  // With its first enabled entry selected, if the window has a control menu.
  void OpenControl(const Window& window);
  void Close() { open_.reset(); }
  // Closes a menu whose window is gone or no longer the active one.
  void CloseStale();

  std::vector<MenuEntry> Entries() const;
  // The open drop-down's cells.
  Rect Place() const;
  // The open drop-down's entry at a screen cell, or -1.
  int EntryAt(int row, int column) const { return DropDownEntryAt(Place(), row, column); }
  void Select(int entry) { open_->selected = entry; }
  // Closes the menu on an enabled entry and tells which it was; nothing otherwise.
  std::optional<MenuChoice> Choose(int entry);

  struct KeyResult {
    bool taken = true;  // false: the key goes on to the window, the menu closed
    std::optional<MenuChoice> chosen;
  };
  KeyResult Key(const KeyEvent& key);
  // A press while open: an entry is selected (true: a drag over the entries starts),
  // another title of the bar opens its menu (true as well), elsewhere closes the menu.
  bool Press(const MouseEvent& mouse);

  void Draw(CellScreen& screen) const;

 private:
  const Window* MenuWindow() const;
  // Selects the next enabled entry by steps of by (1 down, -1 up), wrapping around.
  void Step(const std::vector<MenuEntry>& entries, int by);
  // The bar's menu by steps of by opens in place of this one.
  void NextTitle(const Window& window, int by);
  // A letter chooses the entry it is the access key of; with Alt, it opens the title.
  KeyResult Letter(const std::vector<MenuEntry>& entries, const Window& window,
                   const KeyEvent& key);

  WindowStack& windows_;
  const int& start_window_;
  std::optional<OpenMenu> open_;
};

}  // namespace tunelo::ui
