// tunelo-demo: the window system on the real terminal, for the tmux tests and for
// trying the back-end by hand. One window with buttons that count clicks into a label
// (so that a test can read what arrived, and in which order), one that keeps the loop
// busy for a second, one that shows a message box, one that ends the program and one
// that raises an untrapped error.
//
//   tunelo-demo                          run on the terminal
//   tunelo-demo --dump-headless [R,C...] the same windows on a headless terminal, after
//                                        clicks at the given screen cells; prints the
//                                        screen in the golden format

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/run_time_error.h"
#include "terminal/ncurses_terminal.h"
#include "tests/terminal/screen_dump.h"
#include "ui/headless_terminal.h"
#include "ui/ui.h"

namespace tunelo::ui {
namespace {

ControlDescription Control(std::string name, ControlKind kind, std::string caption, int top,
                           int left, int height, int width) {
  ControlDescription c;
  c.name = std::move(name);
  c.kind = kind;
  c.caption = std::move(caption);
  c.top = top;
  c.left = left;
  c.height = height;
  c.width = width;
  return c;
}

// The window's inside starts at screen row 3, column 5.
std::vector<WindowDescription> DemoWindows() {
  WindowDescription demo;
  demo.name = "Demo";
  demo.caption = "Terminal &Demo";
  demo.top = 2;
  demo.left = 4;
  demo.height = 18;
  demo.width = 72;
  demo.back_colour = Colour::Cyan;
  demo.fore_colour = Colour::Black;
  demo.controls = {
      Control("One", ControlKind::CommandButton, "&One", 1, 2, 3, 10),
      Control("Two", ControlKind::CommandButton, "&Two", 1, 14, 3, 10),
      Control("Three", ControlKind::CommandButton, "T&hree", 1, 26, 3, 10),
      Control("Busy", ControlKind::CommandButton, "&Busy", 1, 38, 3, 10),
      Control("Message", ControlKind::CommandButton, "&Message", 5, 2, 3, 12),
      Control("End", ControlKind::CommandButton, "E&nd", 5, 16, 3, 10),
      Control("Fail", ControlKind::CommandButton, "&Fail", 5, 28, 3, 10),
      Control("Key", ControlKind::CommandButton, "&Key", 5, 40, 3, 8),
      Control("Frame", ControlKind::Frame, "Received", 9, 2, 4, 66),
      Control("Log", ControlKind::Label, "Clicks:", 10, 4, 1, 62),
  };
  demo.controls[7].click_on = ClickOn::Press;
  demo.controls[7].back_colour = Colour::Yellow;
  demo.controls[8].back_colour = Colour::Cyan;
  demo.controls[9].back_colour = Colour::White;
  demo.controls[9].fore_colour = Colour::Blue;
  for (const char* name : {"One", "Two", "Three", "Busy", "Message", "End", "Fail", "Key"}) {
    demo.bindings.push_back({name, Event::Click, name});
  }
  return {demo};
}

struct Demo {
  bool headless = false;
  WindowSystem* system = nullptr;
  std::string clicks;

  void Note(std::string_view what) {
    clicks += what;
    // The label shows the latest clicks, the newest on the right.
    const std::string shown = clicks.size() > 50 ? clicks.substr(clicks.size() - 50) : clicks;
    system->SetCaption("Demo", "Log", "Clicks: " + shown);
  }

  Handlers MakeHandlers() {
    return {
        {"One", [this] { Note("1"); }},
        {"Two", [this] { Note("2"); }},
        {"Three", [this] { Note("3"); }},
        {"Key", [this] { Note("k"); }},
        {"Busy",
         [this] {
           Note("B");
           if (!headless) std::this_thread::sleep_for(std::chrono::seconds(1));
         }},
        {"Message",
         [this] {
           system->MessageBox("Hello from the terminal.");
           Note("M");
         }},
        {"End", [this] { system->EndProgram(); }},
        {"Fail", [] { throw InvalidPropertyValue(); }},
    };
  }
};

int DumpHeadless(const std::vector<std::string_view>& clicks) {
  HeadlessTerminal terminal;
  Demo demo;
  demo.headless = true;
  WindowSystem system(terminal, DemoWindows(), demo.MakeHandlers());
  demo.system = &system;
  for (std::string_view click : clicks) {
    const auto comma = click.find(',');
    if (comma == std::string_view::npos) {
      std::cerr << "tunelo-demo: a click is ROW,COLUMN, not " << click << '\n';
      return 2;
    }
    terminal.PushClick(std::stoi(std::string(click.substr(0, comma))),
                       std::stoi(std::string(click.substr(comma + 1))));
  }
  if (system.Start("Demo")) {
    // One scripted event each time the program waits, as the loop would take them.
    while (auto event = terminal.Read(std::chrono::milliseconds(1))) {
      if (!system.Deliver(*event)) break;
    }
  }
  std::cout << DumpScreen(system.Screen());
  return 0;
}

int Run() {
  std::unique_ptr<NcursesTerminal> terminal;
  try {
    terminal = std::make_unique<NcursesTerminal>("tunelo-demo");
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
  Demo demo;
  WindowSystem system(*terminal, DemoWindows(), demo.MakeHandlers());
  demo.system = &system;
  return system.RunStartWindow("Demo");
}

}  // namespace
}  // namespace tunelo::ui

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (!args.empty() && args.front() == "--dump-headless") {
    return tunelo::ui::DumpHeadless({args.begin() + 1, args.end()});
  }
  if (!args.empty()) {
    std::cerr << "usage: tunelo-demo [--dump-headless [ROW,COLUMN...]]\n";
    return 2;
  }
  return tunelo::ui::Run();
}
