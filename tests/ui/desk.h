/*
 * Sets up four windows and a complete window system on a headless terminal, so that a test can
 * send events and read back which handlers ran. DeskWindows describes the windows and their
 * bindings, and Desk hands them to the window system along with one logging handler for each bound
 * name. Key and mouse helpers go through Deliver; a handler that runs adds its name to the log and
 * then runs the action stored under that name, if there is one. Take returns the log and empties
 * it, so each check sees just what happened since the last.
 */
#pragma once
// A small window set of the tests' own, on a headless terminal, with every handler
// recorded in a log (and an optional extra action per handler).

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/headless_terminal.h"
#include "ui/ui.h"

namespace tunelo::test {

using ui::ControlDescription;
using ui::ControlKind;
using ui::Event;
using ui::WindowDescription;

// Main: rows 1-23, columns 0-78, a menu bar, inside at screen row 3, column 1.
inline constexpr int kInsideTop = 3, kInsideLeft = 1;

inline constexpr ui::Colour kBlack = ui::Colour::Black, kBlue = ui::Colour::Blue,
                            kCyan = ui::Colour::Cyan, kWhite = ui::Colour::White;

// Leaves kind at its default, which has to be the command button for these controls to act as
// buttons.
inline ControlDescription Button(std::string name, std::string caption, int top, int left,
                                 int height, int width) {
  ControlDescription c;
  c.name = std::move(name);
  c.caption = std::move(caption);
  c.top = top;
  c.left = left;
  c.height = height;
  c.width = width;
  return c;
}

// Reuses Button for the name, caption and place, then sets the kind over the default.
inline ControlDescription Label(std::string name, std::string caption, int top, int left,
                                int height, int width, ui::Colour back, ui::Colour fore,
                                ui::Alignment alignment) {
  ControlDescription c = Button(std::move(name), std::move(caption), top, left, height, width);
  c.kind = ControlKind::Label;
  c.back_colour = back;
  c.fore_colour = fore;
  c.alignment = alignment;
  return c;
}

// Main has to stay first in the result, because tests reach it as element 0.
inline std::vector<WindowDescription> DeskWindows() {
  WindowDescription main;
  main.name = "Main";
  main.caption = "Test &Desk";
  main.top = 1;
  main.left = 0;
  main.height = 23;
  main.width = 79;
  main.back_colour = ui::Colour::Cyan;
  main.fore_colour = ui::Colour::Black;
  main.menus = {{"file", "&File", {{"open_info", "&Info"}, {"open_free", "F&ree"}}},
                {"help", "&Help", {{"about", "About"}}}};
  // Places count from the window's inside: Alpha at 1, 2 lies on screen row 4, column 3. K1 to K3
  // are 5 wide but start 4 apart, so neighbours share a column. The lines below pick controls by
  // index, so a new control belongs at the end, or those numbers must move with it.
  main.controls = {
      Button("Alpha", "&Alpha", 1, 2, 3, 12),
      Button("Beta", "&Beta", 1, 16, 3, 12),
      Button("Echo", "&Echo", 1, 30, 3, 12),
      Button("Exit", "&Exit", 1, 44, 3, 12),
      Label("Left", "Left", 5, 2, 1, 20, kWhite, kBlue, ui::Alignment::Left),
      Label("Right", "Right", 6, 2, 1, 20, kWhite, kBlue, ui::Alignment::Right),
      Label("Centre", "Mid&&dle", 7, 2, 1, 20, kWhite, kBlue, ui::Alignment::Centre),
      Label("Odd", "Odd", 8, 2, 1, 8, kWhite, kBlue, ui::Alignment::Centre),
      Label("Frame", "Group", 5, 40, 5, 24, kCyan, kBlack, ui::Alignment::Left),
      Button("Inner", "&Inner", 6, 42, 3, 10),
      Button("Off", "&Off", 6, 53, 3, 9),
      Label("Key", "C#", 11, 3, 3, 3, kBlack, kWhite, ui::Alignment::Centre),
      Button("K1", "C", 14, 0, 5, 5),
      Button("K2", "D", 14, 4, 5, 5),
      Button("K3", "E", 14, 8, 5, 5),
      Button("Late", "&Late", 11, 60, 1, 8),
  };
  // Index 8 is "Frame", built as a label to get its colours and turned into a frame here. Inner
  // and Off lie within its area but are controls of the window like the others.
  main.controls[8].kind = ControlKind::Frame;
  main.controls[10].enabled = false;
  // Key, K1, K2 and K3.
  for (std::size_t k : {11u, 12u, 13u, 14u}) main.controls[k].click_on = ui::ClickOn::Press;
  main.controls[15].click_on = ui::ClickOn::Release;
  main.controls[15].back_colour = ui::Colour::Yellow;
  // Plain keys that click: a key on press, a key sharing Inner's access letter, a label,
  // a button that reports on release, a disabled button, and no control at all.
  main.accelerators = {{'k', "K1"},   {'i', "K2"},  {'#', "Key"},
                       {'l', "Late"}, {'o', "Off"}, {'q', "Nothing"}};
  main.bindings = {{"Main", Event::Load, "main_load"}, {"Main", Event::GotFocus, "main_focus"}};
  // Only the names listed get a click handler; a click on Right, Centre or Odd leaves nothing in
  // the log.
  for (const char* name :
       {"Alpha", "Beta", "Echo", "Exit", "Left", "Inner", "Key", "K1", "K2", "K3", "Late"}) {
    main.bindings.push_back({name, Event::Click, std::string("click_") + name});
  }
  for (const char* item : {"open_info", "open_free", "about"}) {
    main.bindings.push_back({item, Event::Click, item});
  }

  // Info covers rows 4-15 and columns 10-49, Note rows 8-15 and columns 30-59, Free rows 12-19 and
  // columns 45-74. Each pair overlaps, so the stacking order shows on the screen.
  WindowDescription info;
  info.name = "Info";
  info.caption = "Info";
  info.top = 4;
  info.left = 10;
  info.height = 12;
  info.width = 40;
  info.back_colour = ui::Colour::BrightWhite;
  info.fore_colour = ui::Colour::Black;
  info.owner = "Main";
  info.bindings = {{"Info", Event::GotFocus, "info_focus"}};

  // A copy of Info, so whatever isn't set again carries over. The bindings must be replaced, as
  // they name their window.
  WindowDescription note = info;
  note.name = "Note";
  note.caption = "Note";
  note.top = 8;
  note.left = 30;
  note.height = 8;
  note.width = 30;
  note.back_colour = ui::Colour::White;
  note.owner = "Info";
  note.bindings = {{"Note", Event::GotFocus, "note_focus"}};

  WindowDescription free = note;
  free.name = "Free";
  free.caption = "Free";
  free.top = 12;
  free.left = 45;
  // Owners form a chain from Note to Info to Main; Free stands outside it.
  free.owner.clear();
  free.bindings = {{"Free", Event::GotFocus, "free_focus"}};
  return {main, info, note, free};
}

// The window system on a headless terminal, with handlers that log their names.
class Desk {
 public:
  explicit Desk(std::vector<WindowDescription> windows = DeskWindows())
      : system(terminal, std::move(windows), MakeHandlers()) {
    // Filled in after the window system is built, which works because a handler looks up its
    // action when it runs. Tests can add or replace actions at any time for the same reason.
    actions["open_info"] = [this] { system.ShowWindow("Info"); };
    actions["open_free"] = [this] { system.ShowWindow("Free"); };
  }

  bool Start() { return system.Start("Main"); }
  // Rows and columns are screen cells, not places inside a window, and button 0 is the left one.
  bool Press(int row, int column) {
    return system.Deliver(ui::MouseEvent{ui::MouseEvent::Action::Press, 0, row, column});
  }
  bool Release(int row, int column) {
    return system.Deliver(ui::MouseEvent{ui::MouseEvent::Action::Release, 0, row, column});
  }
  bool MoveTo(int row, int column) {
    return system.Deliver(ui::MouseEvent{ui::MouseEvent::Action::Move, 0, row, column});
  }
  // The release is sent only if Deliver returned true for the press.
  bool Click(int row, int column) { return Press(row, column) && Release(row, column); }
  bool Key(ui::Key key, bool alt = false, bool ctrl = false, bool shift = false) {
    return system.Deliver(ui::KeyEvent{key, 0, alt, ctrl, shift});
  }
  bool Alt(char letter) { return system.Deliver(ui::KeyEvent{ui::Key::Character, letter, true}); }
  bool Letter(char letter) { return system.Deliver(ui::KeyEvent{ui::Key::Character, letter}); }
  // The log since the last call.
  std::vector<std::string> Take() { return std::exchange(log, {}); }
  const ui::CellScreen& Screen() const { return system.Screen(); }

  ui::HeadlessTerminal terminal;
  std::vector<std::string> log;
  std::map<std::string, std::function<void()>> actions;
  // Declared last so that the terminal, log and actions exist before it is built and outlive it.
  ui::WindowSystem system;

 private:
  ui::Handlers MakeHandlers() {
    ui::Handlers handlers;
    // Names come from DeskWindows(), not from the windows given to the constructor, so a test's
    // own set finds handlers only for names bound there.
    for (const WindowDescription& window : DeskWindows()) {
      for (const ui::EventBinding& binding : window.bindings) {
        const std::string name = binding.handler;
        // The name is copied because the descriptions in this loop are temporary. The captured
        // this means a Desk must stay where it was built.
        handlers[name] = [this, name] {
          // Logged before the action runs, so a handler's name comes ahead of those its action
          // sets off.
          log.push_back(name);
          if (auto it = actions.find(name); it != actions.end()) it->second();
        };
      }
    }
    return handlers;
  }
};

}  // namespace tunelo::test
