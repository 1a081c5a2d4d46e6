// M5, the composition window: one text view, black on white, that fills its inside.

#include "windows/windows.h"

namespace tunelo::windows {

// Rows 1 to 8, above the black keys (which begin on row 9): the recorder buttons under it
// stay in reach by their Alt keys, and the status line shows Rec ON or OFF.
ui::WindowDescription M5() {
  ui::WindowDescription w;
  w.name = std::string(kCompositionWindow);
  w.caption = "Composition";
  w.top = 1;
  w.left = 0;
  w.height = 8;
  w.width = 80;
  w.back_colour = ui::Colour::White;
  w.fore_colour = ui::Colour::Black;
  w.border_style = ui::BorderStyle::Sizable;
  w.control_menu = w.minimize_button = w.maximize_button = true;
  w.visible = w.enabled = true;
  w.owner = "M1";
  w.above_owner = true;

  ui::ControlDescription view;
  view.name = std::string(kMusicView);
  view.kind = ui::ControlKind::TextView;
  view.height = w.InsideHeight();
  view.width = w.InsideWidth();
  view.back_colour = ui::Colour::White;
  view.fore_colour = ui::Colour::Black;
  w.controls.push_back(view);

  w.bindings.push_back({w.name, ui::Event::Load, HandlerName(w.name, ui::Event::Load)});
  w.bindings.push_back(
      {view.name, ui::Event::KeyPress, HandlerName(view.name, ui::Event::KeyPress)});
  w.bindings.push_back({view.name, ui::Event::Click, HandlerName(view.name, ui::Event::Click)});
  w.key_commands.push_back({{.character = 'z', .ctrl = true}, std::string(kComposeUndoHandler)});
  w.key_commands.push_back({{.character = 'y', .ctrl = true}, std::string(kComposeRedoHandler)});
  w.key_commands.push_back({{.character = 'p', .ctrl = true}, std::string(kPlayFromCursorHandler)});
  for (ui::KeyCommand& command : ShowKeysCommands()) w.key_commands.push_back(std::move(command));
  return w;
}

}  // namespace tunelo::windows
