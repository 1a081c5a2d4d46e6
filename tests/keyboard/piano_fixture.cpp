/*
 * Drives the piano as a user would and records what comes out. Control names become screen cells,
 * cells become press and release events delivered to the window system, and the wrapped handlers
 * log their names before running. Music the piano emits is stored in sent_ and then played on the
 * real player, whose time is the virtual clock. Tests read both logs through the Take methods,
 * which also empty them.
 */
#include "tests/keyboard/piano_fixture.h"

#include <algorithm>

namespace tunelo::keyboard_test {

namespace {

ui::Handlers Logged(ui::Handlers handlers, std::vector<std::string>& log) {
  for (auto& [name, handler] : handlers) {
    // The init captures copy the name and the old handler before the assignment replaces it, so
    // inner calls the original and not itself. The log is held by reference and must outlive the
    // handlers.
    handler = [&log, name = name, inner = handler] {
      log.push_back(name);
      inner();
    };
  }
  return handlers;
}

}  // namespace

CellPosition ControlCell(const ui::WindowDescription& window, std::string_view control) {
  const auto it = std::ranges::find(window.controls, control, &ui::ControlDescription::name);
  EXPECT_NE(it, window.controls.end()) << control;
  // An unknown name fails the test above, and returning cell 0,0 here avoids dereferencing end().
  if (it == window.controls.end()) return {};
  // The inside starts below the top border and, with a menu, below the menu bar.
  const int inside_top = window.top + 1 + (window.menus.empty() ? 0 : 1);
  const int inside_left = window.left + 1;
  // With a window at top 0 that has menus, inside_top is 2; a control at top 2 with height 3 gives
  // row 2 + 2 + 1 = 5.
  return {inside_top + it->top + it->height / 2, inside_left + it->left + it->width / 2};
}

std::optional<CellPosition> FindText(const ui::CellScreen& screen, std::string_view text) {
  for (int row = 0; row < ui::kScreenRows; ++row) {
    const auto column = RowText(screen, row).find(text);
    if (column != std::string::npos) return CellPosition{row, static_cast<int>(column)};
  }
  return std::nullopt;
}

PianoTest::PianoTest()
    : system_(terminal_, windows::AllWindows(), Logged(keyboard::Handlers(piano_), calls_)),
      piano_(
          system_,
          [this](std::string_view music) {
            sent_.emplace_back(music);
            music::PlayMusic(player_, music);
          },
          [this](const std::string& composition) {
            // saved_ is tested at each change, so nothing is stored until KeepIn has filled it.
            if (saved_) saved_->File().Changed(composition);
          }) {}

void PianoTest::SetUp() {
  piano_.ReadKeysTempoFrom(&player_);
  ASSERT_TRUE(system_.Start("M1"));
}

void PianoTest::ClickAt(int row, int column) {
  using Action = ui::MouseEvent::Action;
  // A failed assertion leaves only this helper: the release is skipped, but the calling test goes
  // on.
  ASSERT_TRUE(system_.Deliver(ui::MouseEvent{Action::Press, 0, row, column}))
      << "press at " << row << "," << column;
  ASSERT_TRUE(system_.Deliver(ui::MouseEvent{Action::Release, 0, row, column}))
      << "release at " << row << "," << column;
}

void PianoTest::Click(std::string_view control) {
  const CellPosition cell = ControlCell(m1_, control);
  SCOPED_TRACE(std::string(control));
  ClickAt(cell.row, cell.column);
}

void PianoTest::ClickTimes(std::string_view control, int times) {
  for (int i = 0; i < times; ++i) Click(control);
}

void PianoTest::Key(const ui::KeyEvent& key) {
  ASSERT_TRUE(system_.Deliver(key));
}

void PianoTest::ChooseFromInfo(std::string_view item) {
  const auto title = FindText(Screen(), "Info");
  ASSERT_TRUE(title) << "no menu title Info on the screen";
  // A copy, since the click redraws the screen; a caption already visible elsewhere is then
  // skipped because its cell did not change.
  const ui::CellScreen before = Screen();
  ClickAt(title->row, title->column);
  // The item as the opened menu shows it: where the screen changed.
  for (int row = 0; row < ui::kScreenRows; ++row) {
    const std::string text = RowText(Screen(), row);
    for (auto column = text.find(item); column != std::string::npos;
         column = text.find(item, column + 1)) {
      if (Screen().At(row, static_cast<int>(column)) != before.At(row, static_cast<int>(column))) {
        ClickAt(row, static_cast<int>(column) + 1);
        return;
      }
    }
  }
  FAIL() << "no menu item " << item << " on the screen";
}

void PianoTest::AnswerNextMessageBox() {
  // The hook stays installed after the first box, so one call also answers later ones.
  terminal_.SetIdleHook([this](ui::HeadlessTerminal& terminal) {
    message_screens_.push_back(system_.Screen());
    terminal.Push(ui::KeyEvent{ui::Key::Escape});
  });
}

void PianoTest::KeepIn(const std::string& path, std::string shown) {
  saved_.emplace(path, keyboard::CompositionFile::Options{std::chrono::hours(1)});
  if (shown.empty()) shown = path;
  saved_->Attach(system_,
                 [this, shown](keyboard::FileState state) { piano_.ShowFile(shown, state); });
}

std::uint64_t PianoTest::RunPlayerOut() {
  const std::uint64_t start = clock_.Ticks();
  while (player_.PlayerRunning()) player_.WaitForPlayer();
  return clock_.Ticks() - start;
}

std::vector<std::string> PianoTest::TakeSent() {
  return std::exchange(sent_, {});
}
std::vector<std::string> PianoTest::TakeCalls() {
  return std::exchange(calls_, {});
}

}  // namespace tunelo::keyboard_test
