// A window's controls under the mouse and the keyboard.

#include "ui/window_controls.h"

#include <algorithm>
#include <vector>

#include "ui/caption.h"
#include "ui/controls.h"

namespace tunelo::ui {
namespace {

// The index is not checked, and a -1 cast to std::size_t becomes a huge subscript, so callers must
// rule out -1 first.
const ControlDescription& At(const Window& window, int index) {
  return window.controls[static_cast<std::size_t>(index)];
}

int Count(const Window& window) {
  return static_cast<int>(window.controls.size());
}

}  // namespace

int ControlAt(const Window& window, const WindowLayout& layout, int row, int column) {
  if (!layout.inside.Contains(row, column)) return -1;
  // Runs backwards because DrawWindow paints later controls over earlier ones, so the first hit is
  // the one the user sees. A disabled control still counts and covers what lies under it.
  for (int i = Count(window) - 1; i >= 0; --i) {
    const ControlDescription& control = At(window, i);
    if (control.visible &&
        BehaviourOf(control.kind).hit(ControlRect(layout.inside, control), row, column)) {
      return i;
    }
  }
  return -1;
}

int NextFocus(const Window& window, int step) {
  std::vector<int> stops;
  for (int i = 0; i < Count(window); ++i) {
    if (Focusable(At(window, i))) stops.push_back(i);
  }
  if (stops.empty()) return window.focus;
  auto at = std::find(stops.begin(), stops.end(), window.focus);
  const int n = static_cast<int>(stops.size());
  // When the focus is not on a stop, going forward begins at the first stop and going back at the
  // last. Otherwise the position wraps: with stops {1, 3, 4}, focus 1 and step -1, (0 - 1) % 3 is
  // -1, and adding 3 gives 2, control 4. Without the added n a step back from the first stop would
  // give a negative subscript.
  const int next = at == stops.end() ? (step > 0 ? 0 : n - 1)
                                     : ((static_cast<int>(at - stops.begin()) + step) % n + n) % n;
  return stops[static_cast<std::size_t>(next)];
}

AccessKeyHit AccessKey(const Window& window, char letter) {
  std::vector<int> matches;
  for (int i = 0; i < Count(window); ++i) {
    if (Pressable(At(window, i)) && MatchesAccessKey(ParseCaption(At(window, i).caption), letter)) {
      matches.push_back(i);
    }
  }
  if (matches.empty()) return {};
  if (matches.size() == 1) return {matches[0], true};
  auto at = std::find(matches.begin(), matches.end(), window.focus);
  // With matches {2, 5, 7}, focus 5 moves to 7, while focus 7, or a focus outside the list, moves
  // to 2.
  return {at == matches.end() || at + 1 == matches.end() ? matches[0] : *(at + 1), false};
}

int Accelerated(const Window& window, const WindowDescription& description, char key) {
  for (const Accelerator& accelerator : description.accelerators) {
    if (!SameKey(accelerator.key, key)) continue;
    for (int i = 0; i < Count(window); ++i) {
      const ControlDescription& control = At(window, i);
      if (control.name != accelerator.control) continue;
      // The first row for the key decides: if its control cannot be clicked the answer is -1, and
      // no later row is tried.
      return control.visible && control.enabled && BehaviourOf(control.kind).clicks ? i : -1;
    }
    return -1;
  }
  return -1;
}

int PressAccelerated(const Window& window, const WindowDescription& description, char key) {
  for (const Accelerator& accelerator : description.accelerators) {
    if (!SameKey(accelerator.key, key)) continue;
    for (int i = 0; i < Count(window); ++i) {
      const ControlDescription& control = At(window, i);
      if (control.name == accelerator.control) {
        // Unlike Accelerated this does not ask whether the control is enabled, so one disabled
        // while its key is down is still found for the release.
        return control.click_on == ClickOn::Press && control.visible ? i : -1;
      }
    }
    return -1;
  }
  return -1;
}

int FocusedButton(const Window& window) {
  return window.focus >= 0 && Focusable(At(window, window.focus)) ? window.focus : -1;
}

int DefaultButton(const Window& window) {
  for (int i = 0; i < Count(window); ++i) {
    // If several controls carry the flag, the first pressable one in creation order wins.
    if (At(window, i).default_button && Pressable(At(window, i))) return i;
  }
  return -1;
}

int CancelButton(const Window& window) {
  for (int i = 0; i < Count(window); ++i) {
    if (At(window, i).cancel_button && Pressable(At(window, i))) return i;
  }
  return -1;
}

void PostClick(EventDispatch& events, const Window& window, int control) {
  events.Post(window.serial, At(window, control).name, Event::Click);
}

void PostRelease(EventDispatch& events, const Window& window, int control) {
  events.Post(window.serial, At(window, control).name, Event::Release);
}

}  // namespace tunelo::ui
