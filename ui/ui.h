#pragma once
// The window system: windows and controls built from descriptions, a desktop, menus,
// message boxes, focus and keys, one event loop, and the services programs call.
// It knows nothing of what its programs do: handlers are plain functions, bound by name.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_time_error.h"
#include "ui/terminal.h"

namespace tunelo::ui {

class TextView;  // ui/text_view.h

// A text view (ui/text_view.h) fills its window's inside, whatever the control's size says;
// its text, cursor and marks are the program's (WindowSystem::View).
enum class ControlKind { CommandButton, Label, Frame, TextView };

enum class Alignment { Left, Right, Centre };

// Every border is a single line; a sizable one can be dragged at its right and bottom
// edges.
enum class BorderStyle { Fixed, Sizable };

// When a control reports its click: on release over the same control (buttons, as
// users expect), or at once on press (an instrument's keys, say), reporting its release too.
enum class ClickOn { Release, Press };

struct ControlDescription {
  std::string name;
  ControlKind kind = ControlKind::CommandButton;
  std::string caption;  // "&x" marks x as the access key; "&&" shows one "&"
  int top = 0, left = 0, height = 1, width = 1;  // from the window's inside
  Colour back_colour = Colour::White;
  Colour fore_colour = Colour::Black;     // labels and frames; buttons draw in black
  Alignment alignment = Alignment::Left;  // labels
  bool border = false;                    // labels
  bool visible = true;
  bool enabled = true;
  bool tab_stop = true;  // command buttons
  bool default_button = false;
  bool cancel_button = false;
  ClickOn click_on = ClickOn::Release;
};

struct MenuItemDescription {
  std::string name;
  std::string caption;
};

struct MenuDescription {
  std::string name;
  std::string caption;
  std::vector<MenuItemDescription> items;
};

// Release: a control that clicks on press (ClickOn::Press) let go, by the mouse button or
// by the key that clicked it where the terminal reports releases. On a text view, Click: its
// cursor moved (a key or the mouse moved it); KeyPress: a key it does not use itself came
// while it had the focus (a printable character, Space, Backspace, Delete, Enter), for the
// program to edit its text.
enum class Event { Load, GotFocus, Click, Release, KeyPress };

// What made the event whose handler runs: a key (its press, repeat or release), the
// mouse, or neither (a load, a got focus, a window's own event).
struct EventCause {
  enum class By : std::uint8_t { Program, Mouse, Key };
  By by = By::Program;
  KeyEvent key;  // for By::Key
  // The key came again, within kAutoRepeatGap, while it waited to be handled (a handler
  // ran, or music played): it is held, and these were its auto-repeats.
  bool repeated = false;
  // How long the input waited to be handled, from its (last) arrival.
  std::chrono::nanoseconds waited{0};
  // A paste's text (By::Key, no key), for a text view's KeyPress.
  std::string pasted{};
};

// "When `source` raises `event`, run the program's handler named `handler`."
// source is the window's own name or one of its controls' or menu items' names.
struct EventBinding {
  std::string source;
  Event event = Event::Click;
  std::string handler;
};

// A plain key (no Alt, no Ctrl) that clicks a control of the window, as the mouse
// would: a letter matches in either case. Keys the window system uses itself (Space,
// Enter, Tab, Esc) are never accelerators.
struct Accelerator {
  char key = 0;
  std::string control;
};

// A key that runs a program handler while the window is active (an octave key, undo):
// the key with exactly its modifiers; a letter matches in either case. The rows come after
// the menu keys, Esc, the window keys and the access keys, and before the accelerators and
// the focus keys (Tab, the arrows, Enter, Space), which a row takes over.
struct KeyCommand {
  KeyEvent key;
  std::string handler;
};

struct WindowDescription {
  std::string name;
  std::string caption;
  int top = 0, left = 0, height = 3, width = 3;  // screen cells
  Colour back_colour = Colour::White, fore_colour = Colour::Black;
  BorderStyle border_style = BorderStyle::Sizable;
  bool control_menu = true;
  bool minimize_button = true;
  bool maximize_button = true;
  bool visible = true;
  bool enabled = true;
  std::string owner;  // the owning window's name, or empty
  // Stays above its owner when the owner is activated, as a window that shows what the
  // owner does must (the owner is still the active one).
  bool above_owner = false;
  // While the window is active, a plain key it has no accelerator for clicks its owner's
  // accelerator, as if the owner were active: a reference card that leaves the owner's
  // keys working. Other keys stay the window's.
  bool owner_accelerators = false;
  std::vector<MenuDescription> menus;
  std::vector<ControlDescription> controls;  // creation (and Tab) order
  std::vector<EventBinding> bindings;
  std::vector<Accelerator> accelerators;
  std::vector<KeyCommand> key_commands;

  // What the border and the menu bar leave of the height and the width.
  int InsideHeight() const { return height - 2 - (menus.empty() ? 0 : 1); }
  int InsideWidth() const { return width - 2; }
};

using Handler = std::function<void()>;
using Handlers = std::map<std::string, Handler, std::less<>>;

enum class DesktopSetting { BackColour, ForeColour, Pattern };

class WindowSystem {
 public:
  // windows: every window the program may show. handlers: by the names the
  // descriptions' bindings and key commands use. Throws std::invalid_argument for a
  // binding or key command without its handler, an unknown owner, or a size that leaves no
  // inside within the border and the menu bar.
  WindowSystem(Terminal& terminal, std::vector<WindowDescription> windows, Handlers handlers);
  ~WindowSystem();
  WindowSystem(const WindowSystem&) = delete;
  WindowSystem& operator=(const WindowSystem&) = delete;

  // Loads the window (its load handler first), shows it, and delivers events until no
  // window is loaded, then ends as EndProgram does. Returns the exit status for main:
  // 0 after a normal end, 255 after an untrapped run-time error, 128 + n after signal n.
  int RunStartWindow(std::string_view window);

  // The services. A window or control name that does not exist, or a window that is
  // not loaded (ShowWindow aside), raises IllegalFunctionCall; a colour outside 0-15 or a
  // pattern outside 0-255 raises InvalidPropertyValue. Each redraws at once. Events they
  // cause (ShowWindow's got focus) are delivered after the running handler returns
  // (called from outside any handler: before the service returns).
  void ShowWindow(std::string_view window);
  void ClearWindow(std::string_view window);
  // Text bytes are code page 437 glyphs. Every window keeps what was printed into it.
  void PrintLine(std::string_view window, std::string_view text);
  // An empty control name means the window itself (its caption, its colours; a new
  // background colour clears the window's printed output).
  void SetBackColour(std::string_view window, std::string_view control, int colour);
  void SetForeColour(std::string_view window, std::string_view control, int colour);
  void SetCaption(std::string_view window, std::string_view control, std::string_view text);
  // A modal run of the box until it is closed: it takes every key and click, those typed
  // ahead of it too.
  void MessageBox(std::string_view text);
  void SetDesktop(DesktopSetting setting, int value);
  // A line of text on the desktop's bottom row: code page 437 bytes in the menu bar's
  // colours, cut or padded to the screen's width. While it shows, no window or icon takes
  // that row: a maximized window takes rows 1 to 23, icons line up above it, a window whose
  // place would reach it shows higher (cut only if taller than the rows above), and moving
  // or sizing stops there. ClearStatusLine gives the row back to the desktop's pattern and
  // the windows to their places.
  void SetStatusLine(std::string_view text);
  void ClearStatusLine();
  // Draws the control pressed (true) or as usual (false), whatever the mouse does; the
  // control kind chooses the look. Reloading the window clears it.
  void SetPressed(std::string_view window, std::string_view control, bool pressed);

  // A text view control of a loaded window, for the program to set its text, cursor and
  // marks; what it changes shows at the next frame (ShowChanges: now). Raises
  // IllegalFunctionCall for another kind of control.
  TextView& View(std::string_view window, std::string_view control);
  // For a handler that waits: what the program changed shows now.
  void ShowChanges();

  // A modal run for a handler that waits for something that goes on without input (a
  // playback), a step at a time, which the waiter takes between its own waits: the idle
  // hook runs (WhileIdle: what it shows goes on), and the input that has arrived is read
  // without waiting and kept for after the handler as the loop keeps input (a resize
  // redraws at once). Esc, the key named with CancelWaitOn (neither is kept), or the
  // terminal going away cancels the wait. Returns whether the wait is cancelled, which it
  // stays until the handler returns. Outside a handler: false, and nothing runs or is read.
  bool WaitStep();
  // For the running handler, until it returns: one more key that cancels its wait as Esc
  // does (a key that no terminal holds back, as multiplexers hold a lone Esc).
  void CancelWaitOn(const KeyEvent& key);

  // The keys the input queue dropped since the last call: pasted ones, or typed with no
  // room left (see ui/input_queue.h). The program says so on its status line.
  std::size_t TakeDroppedKeys();

  // Whether the terminal reports key releases (see Terminal::ReportsReleases).
  bool KeyReleasesReported() const;

  // What made the event of the running handler (outside a handler: By::Program).
  EventCause RunningCause() const;

  // Called by the loop each time it is about to wait for input, and at each step of a
  // modal run (a message box, a handler's wait). While it returns true
  // the loop looks again within kIdleStep even without input; once it returns false the
  // loop waits for input alone. Empty: no hook.
  static constexpr std::chrono::milliseconds kIdleStep{10};
  void WhileIdle(std::function<bool()> hook);
  // Runs once, the first time the loop is about to wait for input (the first screen is
  // up by then), before the WhileIdle hook: what a program starts there in the background
  // takes nothing from its start-up. A later call replaces it.
  void OnceShown(std::function<void()> action);

  // Ends the program: end-of-program actions, windows gone, screen blank in 7 on 0.
  // Does not return to its caller; RunStartWindow (or Start, Deliver) returns 0. Call it
  // from a handler.
  [[noreturn]] void EndProgram();

  // End-of-program actions run once, on every way out, in the order added.
  void AtEnd(std::function<void()> action);

  // An action run between events, where a handler could run: after each input event and
  // what it caused, and, for as long as it last returned true (something may still come
  // that it must show), every kBetweenStep while the loop waits for input. It may call the
  // services as a handler does. A later call replaces it.
  static constexpr std::chrono::milliseconds kBetweenStep{250};
  void BetweenEvents(std::function<bool()> action);

  // Input from outside the terminal (a MIDI port): while the loop waits for input it also
  // wakes when fd is readable, and runs the handler named so for the window, as a key
  // command of that window runs (the handler drains fd). Input that comes while a handler
  // runs or a message box is open waits in fd until the loop waits again. fd -1: none.
  void ReadOutsideInput(int fd, std::string window, std::string handler);

  // Stepping, for tests and tools: Start loads and shows the start-up window without
  // running the loop; Deliver handles one input event as the loop would (the mouse
  // queue included). Both return false once the program has ended; ExitStatus then
  // tells how (as RunStartWindow's result; -1 while the program runs), and the
  // end-of-program actions have run. Deliver handles the event and then everything the
  // terminal has pending (Read with a zero timeout), in order, before it returns.
  // A WindowSystem destroyed before its program ended runs the end-of-program actions
  // and restores the terminal.
  bool Start(std::string_view window);
  bool Deliver(const InputEvent& event);
  int ExitStatus() const;

  // The screen as last drawn, and whether a window is loaded.
  const CellScreen& Screen() const;
  bool IsLoaded(std::string_view window) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tunelo::ui
