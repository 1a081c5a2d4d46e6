// The active window's keys.

#include "ui/window_keys.h"

#include <algorithm>

#include "ui/caption.h"
#include "ui/window_controls.h"

namespace tunelo::ui {
// The character is compared only for character keys, so for the others whatever that field holds
// is ignored. Modifiers must agree exactly: a row for F4 does not match Ctrl+F4.
bool Matches(const KeyEvent& row, const KeyEvent& key) {
  return row.key == key.key && row.alt == key.alt && row.ctrl == key.ctrl &&
         row.shift == key.shift &&
         (key.key != Key::Character || SameKey(row.character, key.character));
}

bool WindowKeysLayer::Handle(const InputEvent& event) {
  const auto* pressed = std::get_if<KeyEvent>(&event);
  if (!pressed) return false;
  KeyEvent key = *pressed;
  // An Esc that found no cancel button makes the next key an Alt key: Esc, then f, acts as Alt+F.
  // The flag is cleared first, so it covers one key only, and a second Esc just takes it back.
  if (esc_pending_) {
    esc_pending_ = false;
    if (key.key == Key::Escape) return true;
    key.alt = true;
  }
  const Window* window = windows_.Active();
  if (!window) return true;
  // Tried before the minimized and enabled tests, so closing, F6 and the control menu also work on
  // an icon or a disabled window.
  if (WindowKey(key, *window)) return true;
  if (window->sizing == Sizing::Minimized) {
    if (key.key == Key::Enter) windows_.RestoreSize(window->serial);
    // An icon swallows its remaining keys, so none of its key commands or accelerators run while
    // it is minimized.
    return true;
  }
  const WindowDescription& d = windows_.Describe(*window);
  // A disabled window uses the key up without acting on it; false lets the key go on to whoever is
  // asked next.
  return !d.enabled || DescribedKey(key, *window, d);
}

bool WindowKeysLayer::WindowKey(const KeyEvent& key, const Window& window) {
  if (key.key == Key::F4 && key.ctrl) {
    // The start-up window ends the program only through Alt+F4.
    if (window.description != start_window_) windows_.Close(window.serial);
  } else if (key.key == Key::F6) {
    windows_.ActivateNext();
  } else if (key.key == Key::F4 && key.alt) {
    for (const Window& open : windows_.Windows()) {
      if (open.description == start_window_) {
        windows_.Close(open.serial);
        // Stops at once, so the list is not walked further after a Close that may change it.
        break;
      }
    }
  } else if (key.key == Key::Space && key.alt) {
    menu_.Open().OpenControl(window);
  } else {
    return false;
  }
  return true;
}

bool WindowKeysLayer::DescribedKey(const KeyEvent& key, const Window& window,
                                   const WindowDescription& d) {
  if (key.key == Key::F10 || key.key == Key::F9) {
    if (!d.menus.empty()) menu_.Open().OpenBar(window.serial, 0);
    return true;
  }
  if (key.key == Key::Escape && !key.alt) {
    // The cancel button comes first: in a window that has one, Esc clicks it and never serves as
    // the Alt prefix.
    const int cancel = CancelButton(window);
    if (cancel >= 0) {
      PostClick(events_, window, cancel);
    } else {
      esc_pending_ = true;
    }
    return true;
  }
  if (key.key == Key::Character && key.alt) {
    // The key is used up even when no menu or control has the letter.
    AltLetter(key.character, window, d);
    return true;
  }
  for (const KeyCommand& row : d.key_commands) {
    if (Matches(row.key, key)) {
      events_.PostHandler(window.serial, row.handler);
      return true;
    }
  }
  // A text view with the focus takes the characters: they are its text.
  if (key.key == Key::Character && !key.ctrl && !window.views.contains(window.focus)) {
    const Target clicked = Accelerator(window, d, key.character, false);
    if (clicked.control >= 0) {
      // The window may be the owner rather than the active one, so focus and click both go to the
      // window that Accelerator found.
      windows_.FocusOnClick(clicked.window->serial, clicked.control);
      PostClick(events_, *clicked.window, clicked.control);
    }
    return true;
  }
  return false;
}

bool WindowKeysLayer::Release(const KeyEvent& key) {
  const Window* window = windows_.Active();
  if (!window || key.key != Key::Character || key.alt || key.ctrl) return false;
  const Target released = Accelerator(*window, windows_.Describe(*window), key.character, true);
  if (released.control < 0) return false;
  PostRelease(events_, *released.window, released.control);
  return true;
}

WindowKeysLayer::Target WindowKeysLayer::Accelerator(const Window& window,
                                                     const WindowDescription& d, char key,
                                                     bool release) {
  auto find = [&](const Window& w, const WindowDescription& wd) {
    return release ? PressAccelerated(w, wd, key) : Accelerated(w, wd, key);
  };
  Target target{&window, find(window, d)};
  if (target.control >= 0 || !d.owner_accelerators) return target;
  // A row of the window's own for this key keeps the owner out, even when its control cannot be
  // clicked now.
  const bool own = std::any_of(d.accelerators.begin(), d.accelerators.end(),
                               [&](const ui::Accelerator& a) { return SameKey(a.key, key); });
  const Window* owner = own ? nullptr : windows_.Find(d.owner);
  if (!owner) return target;
  // Uses find, not Accelerator, so the search ends at the direct owner and does not climb to the
  // owner's owner.
  return {owner, find(*owner, windows_.Describe(*owner))};
}

void WindowKeysLayer::AltLetter(char letter, const Window& window, const WindowDescription& d) {
  // Menus are asked first, so a menu title wins over a control with the same letter.
  for (std::size_t i = 0; i < d.menus.size(); ++i) {
    if (MatchesAccessKey(ParseCaption(d.menus[i].caption), letter)) {
      menu_.Open().OpenBar(window.serial, static_cast<int>(i));
      return;
    }
  }
  const AccessKeyHit hit = AccessKey(window, letter);
  if (hit.focus < 0) return;
  // The focus moves even when the letter is shared and nothing is clicked, which is what lets
  // repeated presses walk through the matches.
  windows_.Focus(window.serial, hit.focus);
  if (hit.click) PostClick(events_, window, hit.focus);
}

}  // namespace tunelo::ui
