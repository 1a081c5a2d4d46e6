#pragma once
// The inside of the window system, shared by its source files: the open windows, the
// menus and drags in progress, the pending events, and the loop's input queue.

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/caption.h"
#include "ui/input_queue.h"
#include "ui/ui.h"

namespace tunelo::ui {

struct Rect {
  int top = 0, left = 0, height = 0, width = 0;
  int Bottom() const { return top + height - 1; }
  int Right() const { return left + width - 1; }
  bool Contains(int row, int column) const {
    return row >= top && row <= Bottom() && column >= left && column <= Right();
  }
  Rect Intersect(const Rect& other) const;
  friend bool operator==(const Rect&, const Rect&) = default;
};

enum class Sizing { Normal, Minimized, Maximized };

using PrintLayer = std::array<std::array<Cell, kScreenColumns>, kScreenRows>;

struct Window {
  int description = 0;  // index into the descriptions
  int serial = 0;       // tells a reloaded window from its earlier life
  std::string caption;
  int back_colour = 7, fore_colour = 0;
  Rect normal;  // place and size when neither minimized nor maximized
  Sizing sizing = Sizing::Normal;
  Sizing before_minimize = Sizing::Normal;
  bool visible = false;
  std::vector<ControlDescription> controls;
  int focus = -1;  // focused control, or -1: the window itself
  int icon_slot = -1;
  PrintLayer printed{};  // the inside's cells, printed output included
  int print_row = 0, print_column = 0;
};

// Rows and columns of a window's parts for its current place and size.
struct WindowLayout {
  Rect frame;
  Rect inside;
  int menu_row = -1;  // screen row of the menu bar, or -1
  int control_box_left = -1, minimize_left = -1, maximize_left = -1;  // 3 cells each
};

// A menu dropped down from the menu bar (menu >= 0) or the control menu (menu < 0).
struct OpenMenu {
  int serial = 0;
  int menu = -1;
  int selected = 0;
};

struct MenuEntry {
  std::string caption;  // as written, "&" included
  std::string shortcut;
  bool enabled = true;
};

enum class ControlCommand { Restore, Move, Size, Minimize, Maximize, Close };

// What the pressed mouse button is doing.
struct Drag {
  enum class Kind { MoveWindow, SizeWindow, Control, MenuItem, BoxOk, Nothing };
  Kind kind = Kind::Nothing;
  int serial = 0;
  int control = -1;
  int grab_row = 0, grab_column = 0;
  Rect start;
  bool width = false, height = false;  // which edges a size drag moves
  bool over = true;                    // a pressed control: the pointer is still on it
};

// Moving or sizing a window with the arrow keys (from its control menu).
struct KeyTrack {
  int serial = 0;
  bool size = false;
  Rect original;
};

struct PendingEvent {
  int serial = 0;
  std::string source;
  Event event = Event::Click;
};

// How the program ends: thrown from deep inside and caught where the loop is entered.
struct ProgramEnd {
  int status = 0;
  bool blank_screen = true;
};

struct WindowSystem::Impl {
  Impl(Terminal& terminal, std::vector<WindowDescription> windows, Handlers handlers);

  Terminal& terminal;
  std::vector<WindowDescription> descriptions;
  Handlers handlers;
  CellScreen screen;
  std::optional<CellScreen> presented;
  bool presenting = false;  // from the start-up window's first showing on
  InputQueue input;
  std::deque<PendingEvent> pending;
  std::vector<std::function<void()>> at_end;
  bool ended = false;
  bool at_end_done = false;
  int status = -1;
  int next_serial = 1;
  int start_window = -1;

  std::vector<Window> open;  // loaded windows, bottom to top
  int active = 0;            // serial of the active window, 0: none
  std::optional<OpenMenu> menu;
  std::optional<Drag> drag;
  std::optional<KeyTrack> track;
  bool alt_pending = false;  // Esc was pressed: the next key counts as Alt+key
  std::optional<std::string> box_text;
  bool box_ok_down = false;

  int desktop_back = 0, desktop_fore = 7, desktop_pattern = 176;

  // Lookup.
  int DescriptionIndex(std::string_view name) const;  // or throws
  Window* Find(std::string_view name);
  Window* FindSerial(int serial);
  Window& Loaded(std::string_view name);  // or throws
  const WindowDescription& Describe(const Window& window) const {
    return descriptions[window.description];
  }
  ControlDescription& ControlOf(Window& window, std::string_view control);
  WindowLayout Layout(const Window& window) const;
  Rect IconRect(const Window& window) const;
  Rect ControlRect(const Window& window, const WindowLayout& layout, int control) const;
  bool Focusable(const ControlDescription& control) const;

  // Window life.
  int Load(int description);  // the new window's serial
  void Show(int serial);
  void Activate(int serial);
  void Close(int serial);
  void Minimize(int serial);
  void Maximize(int serial);
  void RestoreSize(int serial);
  void ClearPrinted(Window& window);
  void ActivateTopmost();

  // Events.
  void Post(const Window& window, std::string source, Event event);
  void Call(int serial, const std::string& source, Event event);
  void RunPending();
  int dispatching = 0;  // handlers running

  // Input.
  void Handle(const InputEvent& event);
  void HandleKey(const KeyEvent& key);
  void HandleMouse(const MouseEvent& mouse);
  void HandleBoxInput(const InputEvent& event);
  bool HandleMenuKey(const KeyEvent& key);
  void HandleTrackKey(const KeyEvent& key);
  void HandleMenuMouse(const MouseEvent& mouse);
  void PressInWindow(Window& window, const MouseEvent& mouse);
  int ControlAt(Window& window, int row, int column);
  void MoveFocus(Window& window, int step);
  bool AccessKey(Window& window, char letter);
  void OpenMenuBar(Window& window, int menu);
  int MenuTitleAt(const Window& window, int column) const;
  std::vector<Rect> MenuTitles(const Window& window) const;
  void OpenControlMenu(Window& window);
  std::vector<MenuEntry> MenuEntries(const OpenMenu& open_menu);
  Rect MenuRect(const OpenMenu& open_menu);
  void ChooseMenuEntry(int index);
  void RunControlCommand(int serial, ControlCommand command);
  void Drain();
  void Step();  // one queued input event with everything it causes
  void RunMessageBox(std::string text);

  // Drawing.
  void Compose();
  void Redraw(bool force = false);
  void DrawDesktop();
  void DrawWindow(const Window& window);
  void DrawIcon(const Window& window);
  void DrawMenu();
  void DrawMessageBox();
  Rect BoxRect() const;
  Rect BoxOkRect() const;

  // Ending.
  void Finish(int status, bool blank_screen, const std::string* message);
  void RunAtEnd();
  template <class Body>
  bool Guard(Body body);
};

}  // namespace tunelo::ui
