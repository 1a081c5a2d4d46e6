// M1, the piano: nineteen white keys, thirteen black keys, the length, rest and exit
// buttons, the recorder with its indicator, the tempo buttons in their frame, and the menu
// that opens the information windows.

#include <string>

#include "windows/keys.h"
#include "windows/windows.h"

namespace tunelo::windows {

namespace {

using ui::ClickOn;
using ui::ControlDescription;
using ui::ControlKind;
using ui::Event;

constexpr ui::Colour kWhite = ui::Colour::White;
constexpr ui::Colour kBlack = ui::Colour::Black;
constexpr ui::Colour kCyan = ui::Colour::Cyan;

// Leaves tab_stop and click_on at the defaults of ControlDescription; M1 later recognises the
// result by its kind and gives it a Click binding.
ControlDescription Button(std::string name, std::string caption, int top, int left, int height,
                          int width) {
  ControlDescription c;
  c.name = std::move(name);
  c.kind = ControlKind::CommandButton;
  c.caption = std::move(caption);
  c.top = top;
  c.left = left;
  c.height = height;
  c.width = width;
  c.back_colour = kWhite;
  c.fore_colour = kBlack;
  return c;
}

// Takes both colours because it serves the black keys as well as plain text on the window's cyan.
// With tab_stop off, the Tab key passes these controls by.
ControlDescription Label(std::string name, std::string caption, int top, int left, int height,
                         int width, ui::Colour back, ui::Colour fore) {
  ControlDescription c;
  c.name = std::move(name);
  c.kind = ControlKind::Label;
  c.caption = std::move(caption);
  c.top = top;
  c.left = left;
  c.height = height;
  c.width = width;
  c.back_colour = back;
  c.fore_colour = fore;
  c.alignment = ui::Alignment::Centre;
  c.border = false;
  c.tab_stop = false;
  return c;
}

// The table's rows and columns are used unchanged: CSharp at left 3, width 3, covers columns 3 to
// 5, centred over column 4, which Command1 and Command2 share.
ControlDescription Key(const PianoKey& key) {
  const std::string name(key.control), caption(key.caption);
  ControlDescription c =
      key.colour == KeyColour::White
          ? Button(name, caption, key.top, key.left, key.height, key.width)
          : Label(name, caption, key.top, key.left, key.height, key.width, kBlack, kWhite);
  // Set for both colours, and M1's binding loop depends on it: a black key is a label, so this
  // alone earns it a Click binding, and it gives every piano key its Release binding.
  c.click_on = ClickOn::Press;
  return c;
}

}  // namespace

std::string HandlerName(std::string_view source, ui::Event event) {
  std::string name(source);
  switch (event) {
    case Event::Load:
      return name + "_Load";
    case Event::GotFocus:
      return name + "_GotFocus";
    case Event::Release:
      return name + "_Release";
    case Event::KeyPress:
      return name + "_KeyPress";
    case Event::Click:
      // Click leaves the switch for the final return, which also gives any event not listed here a
      // name ending in _Click.
      break;
  }
  return name + "_Click";
}

ui::WindowDescription M1() {
  ui::WindowDescription w;
  w.name = "M1";
  w.caption = "Tunelo 1.0";
  w.top = 1;
  w.left = 0;
  w.height = 23;
  w.width = 79;
  w.back_colour = kCyan;
  w.fore_colour = kBlack;
  w.border_style = ui::BorderStyle::Sizable;
  w.control_menu = w.minimize_button = w.maximize_button = true;
  w.visible = w.enabled = true;

  // A reference, so each push lands in the window itself. The binding loop below reads the same
  // list, so a control must be added before that loop to get its handlers.
  auto& c = w.controls;
  // The white keys first; a key sounds on press.
  for (const PianoKey& key : kPianoKeys) {
    if (key.colour == KeyColour::White) c.push_back(Key(key));
  }
  c.push_back(Button("Legato", "&Legato", 16, 1, 3, 12));
  c.push_back(Button("Normal", "&Normal", 16, 13, 3, 12));
  c.push_back(Button("Staccato", "S&taccato", 16, 25, 3, 12));
  c.push_back(Button("Exitbutton", "&Exit", 16, 64, 3, 12));
  c.push_back(Button("Recordbutton", "&Record", 2, 2, 3, 13));
  c.push_back(Button("Stopbutton", "&Stop-Rec.", 2, 16, 3, 13));
  c.push_back(Button("Playbutton", "&Play-Rec.", 2, 30, 3, 13));
  c.push_back(Button("Clearbutton", "&Clear-Rec.", 2, 63, 3, 13));
  // The access key is E, as in Exit; S&taccato takes T, since Stop-Rec. has S.
  c.push_back(Button("Rest", "R&est Note", 16, 45, 3, 15));
  // The black keys after the buttons.
  for (const PianoKey& key : kPianoKeys) {
    if (key.colour == KeyColour::Black) c.push_back(Key(key));
  }
  c.push_back(Label("Label1", std::string(kNotice), 0, 20, 1, 34, kCyan, kBlack));
  {
    // The frame covers columns 44 to 61 and rows 1 to 4. The two tempo buttons are placed in the
    // window's coordinates, not the frame's: columns 45 to 51 and 54 to 60, rows 2 to 4.
    ControlDescription frame;
    frame.name = "Frame1";
    frame.kind = ControlKind::Frame;
    frame.caption = "Play/Tempo";
    frame.top = 1;
    frame.left = 44;
    frame.height = 4;
    frame.width = 18;
    frame.back_colour = kWhite;
    frame.fore_colour = kBlack;
    frame.tab_stop = false;
    c.push_back(frame);
  }
  c.push_back(Button("Sltempo", "<< S", 2, 45, 3, 7));
  c.push_back(Button("Ftempo", "F >>", 2, 54, 3, 7));
  // Has the same left and width as Recordbutton and lies on the row directly above it.
  c.push_back(Label("Label2", "OFF", 1, 2, 1, 13, kCyan, kBlack));

  w.menus.push_back({"info", "&Info", {{"instruct", "Instructions"}, {"aboutscr", "About"}}});

  // Several characters may name one control: ',', '<' and 'q' all play Command8. The names must
  // match those that Key took from kPianoKeys.
  for (const LetterKey& key : kLetterKeys) {
    w.accelerators.push_back({key.key, std::string(key.control)});
  }

  w.key_commands.push_back({{ui::Key::PageUp}, std::string(kOctaveUpHandler)});
  w.key_commands.push_back({{ui::Key::PageDown}, std::string(kOctaveDownHandler)});
  w.key_commands.push_back({{ui::Key::F5}, std::string(kTouchModeHandler)});
  // Plain 'z' is already the accelerator of Command1; the ctrl flag keeps the two apart. M5 ties
  // the same combination to its own undo handler.
  w.key_commands.push_back({{.character = 'z', .ctrl = true}, std::string(kUndoHandler)});
  w.key_commands.push_back({{.character = 'y', .ctrl = true}, std::string(kRedoHandler)});
  w.key_commands.push_back({{ui::Key::Backspace}, std::string(kRemoveLastNoteHandler)});
  w.key_commands.push_back({{ui::Key::F3}, std::string(kShowCompositionHandler)});
  // Keys of their own for the buttons whose access keys other buttons share or that have none.
  w.key_commands.push_back({{.character = '-'}, HandlerName("Rest", Event::Click)});
  // Built with HandlerName, so the key runs the very handler that the button's Click binding
  // names, here Sltempo_Click.
  w.key_commands.push_back({{ui::Key::F7}, HandlerName("Sltempo", Event::Click)});
  w.key_commands.push_back({{ui::Key::F8}, HandlerName("Ftempo", Event::Click)});
  for (ui::KeyCommand& command : ShowKeysCommands()) w.key_commands.push_back(std::move(command));

  w.bindings.push_back({"M1", Event::Load, HandlerName("M1", Event::Load)});
  for (const ControlDescription& control : c) {
    // Testing the kind alone would leave out the thirteen black keys, which are labels.
    if (control.kind == ControlKind::CommandButton || control.click_on == ClickOn::Press) {
      w.bindings.push_back({control.name, Event::Click, HandlerName(control.name, Event::Click)});
    }
    if (control.click_on == ClickOn::Press) {
      w.bindings.push_back(
          {control.name, Event::Release, HandlerName(control.name, Event::Release)});
    }
  }
  // Menu items are not in the control list, so the loop above never meets them. These names must
  // equal the item names given to w.menus.
  for (std::string_view item : {"instruct", "aboutscr"}) {
    w.bindings.push_back({std::string(item), Event::Click, HandlerName(item, Event::Click)});
  }
  return w;
}

// Each call builds the descriptions afresh. M2 to M5 name M1 as their owner.
std::vector<ui::WindowDescription> AllWindows() {
  return {M1(), M2(), M3(), M4(), M5()};
}

}  // namespace tunelo::windows
