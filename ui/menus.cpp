// Menus.

#include "ui/menus.h"

#include <algorithm>

#include "ui/look.h"

namespace tunelo::ui {

// Works out what the one open menu holds, where it sits, how keys and presses change it and how it
// is painted. The state is open_: a window serial, a menu index (negative for the control menu)
// and the selected row. Entries and place are computed afresh from the window stack on each call,
// so they follow the window's current state. Key and Press move the selection, switch menus or
// close; a choice made by key goes through Choose, which closes the menu before handing back what
// was picked.
std::vector<MenuEntry> ControlMenuEntries(const WindowDescription& d, Sizing sizing,
                                          bool start_window) {
  // A choice reports just the position in this list, so the order has to match ControlCommand. A
  // minimized window, for example, gets Restore enabled, Move, Size and Minimize greyed, and
  // Maximize enabled if it has the button.
  return {
      {"&Restore", "", sizing != Sizing::Normal},
      {"&Move", "", sizing == Sizing::Normal},
      {"&Size", "", sizing == Sizing::Normal},
      {"Mi&nimize", "", d.minimize_button && sizing != Sizing::Minimized},
      {"Ma&ximize", "", d.maximize_button && sizing != Sizing::Maximized},
      {"&Close", start_window ? "Alt+F4" : "Ctrl+F4", true},
  };
}

// Looks the window up by serial each time instead of keeping a pointer, so a window that has gone
// gives null.
const Window* Menus::MenuWindow() const {
  return open_ ? windows_.FindSerial(open_->serial) : nullptr;
}

void Menus::OpenControl(const Window& window) {
  if (!windows_.Describe(window).control_menu) return;
  open_ = OpenMenu{window.serial, -1, 0};
  std::vector<MenuEntry> entries = Entries();
  // The search cannot run off the end, as Close is enabled in every state. A normal window starts
  // on Move (1), since Restore is greyed.
  auto first = std::find_if(entries.begin(), entries.end(), [](auto& e) { return e.enabled; });
  open_->selected = static_cast<int>(first - entries.begin());
}

void Menus::CloseStale() {
  if (open_ && (!MenuWindow() || open_->serial != windows_.ActiveSerial())) open_.reset();
}

std::vector<MenuEntry> Menus::Entries() const {
  const Window* window = MenuWindow();
  if (!window) return {};
  const WindowDescription& d = windows_.Describe(*window);
  if (open_->menu < 0) {
    return ControlMenuEntries(d, window->sizing, window->description == start_window_);
  }
  std::vector<MenuEntry> entries;
  // Needs open_->menu to be a valid index for this window; OpenBar stores it unchecked. NextTitle,
  // Letter and Press take theirs from the bar itself.
  for (const MenuItemDescription& item : d.menus[static_cast<std::size_t>(open_->menu)].items) {
    entries.push_back({item.caption, "", true});
  }
  return entries;
}

Rect Menus::Place() const {
  const Window* window = MenuWindow();
  if (!window) return {};
  const std::vector<MenuEntry> entries = Entries();
  int width = 0;
  for (const MenuEntry& entry : entries) {
    int w = static_cast<int>(ParseCaption(entry.caption).text.size());
    // Two columns separate caption and shortcut, so "Ctrl+F4" adds 2 + 7 = 9 to its entry's width.
    if (!entry.shortcut.empty()) w += 2 + static_cast<int>(entry.shortcut.size());
    width = std::max(width, w);
  }
  const int rows = static_cast<int>(entries.size());
  const WindowLayout layout = windows_.Layout(*window);
  if (open_->menu >= 0) {
    const Rect title = MenuTitleRects(
        layout, windows_.Describe(*window).menus)[static_cast<std::size_t>(open_->menu)];
    return DropDownRect(title.top + 1, title.left, rows, width);
  }
  if (window->sizing == Sizing::Minimized) {
    const Rect icon = windows_.IconRect(*window);
    // The menu opens upwards from the icon: six entries and two border rows put its top 8 rows
    // above.
    return DropDownRect(icon.top - (rows + 2), icon.left, rows, width);
  }
  return DropDownRect(layout.frame.top + 1, layout.frame.left, rows, width);
}

std::optional<MenuChoice> Menus::Choose(int entry) {
  if (!open_) return std::nullopt;
  const std::vector<MenuEntry> entries = Entries();
  // A greyed or out-of-range entry leaves the menu open.
  if (entry < 0 || entry >= static_cast<int>(entries.size()) ||
      !entries[static_cast<std::size_t>(entry)].enabled) {
    return std::nullopt;
  }
  // Copied first, because the reset destroys the values the result is built from.
  const OpenMenu chosen = *open_;
  open_.reset();
  if (!windows_.FindSerial(chosen.serial)) return std::nullopt;
  return MenuChoice{chosen.serial, chosen.menu, entry};
}

void Menus::Step(const std::vector<MenuEntry>& entries, int by) {
  const int n = static_cast<int>(entries.size());
  for (int tries = 0; tries < n; ++tries) {
    // Adding n before the second remainder keeps the index positive: from 0 up in six entries, -1
    // becomes 5. If none is enabled, n steps end where they began.
    open_->selected = ((open_->selected + by) % n + n) % n;
    if (entries[static_cast<std::size_t>(open_->selected)].enabled) return;
  }
}

void Menus::NextTitle(const Window& window, int by) {
  const int menus = static_cast<int>(windows_.Describe(window).menus.size());
  // The control menu and a bar with a single title ignore Left and Right.
  if (open_->menu >= 0 && menus > 1) {
    OpenBar(window.serial, ((open_->menu + by) % menus + menus) % menus);
  }
}

// Entries of the open menu are tried before the bar's titles, even with Alt held. A match on a
// greyed entry uses up the key without choosing anything.
Menus::KeyResult Menus::Letter(const std::vector<MenuEntry>& entries, const Window& window,
                               const KeyEvent& key) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (MatchesAccessKey(ParseCaption(entries[i].caption), key.character)) {
      return {true, Choose(static_cast<int>(i))};
    }
  }
  if (!key.alt || open_->menu < 0) return {};
  const std::vector<MenuDescription>& bar = windows_.Describe(window).menus;
  const int serial = window.serial;
  for (std::size_t i = 0; i < bar.size(); ++i) {
    if (MatchesAccessKey(ParseCaption(bar[i].caption), key.character)) {
      OpenBar(serial, static_cast<int>(i));
    }
  }
  return {};
}

Menus::KeyResult Menus::Key(const KeyEvent& key) {
  const std::vector<MenuEntry> entries = Entries();
  const Window* window = MenuWindow();
  if (!window || entries.empty()) {
    open_.reset();
    return {false, std::nullopt};
  }
  switch (key.key) {
    case Key::Escape:
    case Key::F9:
    case Key::F10:
      open_.reset();
      return {};
    // F4 is passed on after closing, so the window still gets the Alt+F4 or Ctrl+F4 that the
    // control menu advertises.
    case Key::F4:
      open_.reset();
      return {false, std::nullopt};
    case Key::Up:
    case Key::Down:
      Step(entries, key.key == Key::Down ? 1 : -1);
      return {};
    case Key::Left:
    case Key::Right:
      NextTitle(*window, key.key == Key::Right ? 1 : -1);
      return {};
    case Key::Enter:
    case Key::Space:
      return {true, Choose(open_->selected)};
    case Key::Character:
      return Letter(entries, *window, key);
    default:
      return {};
  }
}

bool Menus::Press(const MouseEvent& mouse) {
  if (Place().Contains(mouse.row, mouse.column)) {
    const int entry = EntryAt(mouse.row, mouse.column);
    // On the border: the menu stays open, but no drag starts.
    if (entry < 0) return false;
    Select(entry);
    return true;
  }
  const Window* window = MenuWindow();
  if (window && open_->menu >= 0) {
    const WindowLayout layout = windows_.Layout(*window);
    if (mouse.row == layout.menu_row) {
      const int title =
          MenuTitleAt(MenuTitleRects(layout, windows_.Describe(*window).menus), mouse.column);
      // A press on the title already open falls through to the reset, so it closes its own menu.
      if (title >= 0 && title != open_->menu) {
        OpenBar(window->serial, title);
        return true;
      }
    }
  }
  open_.reset();  // a click elsewhere closes the menu, and does nothing else
  return false;
}

void Menus::Draw(CellScreen& screen) const {
  const std::vector<MenuEntry> entries = Entries();
  const Rect rect = Place();
  Canvas(screen, kScreenRect).Shadow(rect);
  Canvas inside(screen, rect);
  inside.Fill(rect, ' ', look::kMenuFore, look::kMenuBack);
  inside.Box(rect, look::kMenuFore, look::kMenuBack, false);
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    const MenuEntry& entry = entries[static_cast<std::size_t>(i)];
    const int row = rect.top + 1 + i;
    const bool selected = i == open_->selected;
    // Greyed wins over selected for the text, while the background still shows the selection;
    // Press can select a disabled entry.
    const Colour fore = !entry.enabled ? look::kGreyText
                        : selected     ? look::kSelectedFore
                                       : look::kMenuFore;
    const Colour back = selected ? look::kSelectedBack : look::kMenuBack;
    const Colour accent = !entry.enabled ? look::kGreyText
                          : selected     ? look::kSelectedAccent
                                         : look::kAccent;
    inside.Fill({row, rect.left + 1, 1, rect.width - 2}, ' ', fore, back);
    inside.Caption(row, rect.left + 2, ParseCaption(entry.caption), fore, back, accent);
    inside.Text(row, rect.Right() - 1 - static_cast<int>(entry.shortcut.size()), entry.shortcut,
                fore, back);
  }
}

}  // namespace tunelo::ui
