// The composition window's handlers; see composer.h.

#include "keyboard/composer.h"

#include "keyboard/piano.h"
#include "windows/windows.h"

namespace tunelo::keyboard {

namespace {

// Keeps the composition window's text and the piano's music in step, in both directions. A key, a
// paste or a recorded click goes through Apply, which edits text_, redraws the view and hands the
// parsed result to the piano only if the text loads. A change on the piano's side comes in through
// PianoChanged, which rebuilds text_ from the piano's tempo and composition. editing_ keeps the
// first path from setting off the second.
constexpr std::string_view kWindow = windows::kCompositionWindow;
constexpr std::string_view kView = windows::kMusicView;

}  // namespace

void Composer::Open() {
  system_.ShowWindow(kWindow);
}

bool Composer::IsOpen() const {
  return system_.IsLoaded(kWindow);
}

// Looked up anew on each call, never kept: a closed window gives null, which callers must test
// for.
ui::TextView* Composer::View() {
  return IsOpen() ? &system_.View(kWindow, kView) : nullptr;
}

void Composer::Loaded() {
  text_.Show(piano_.Tempo(), piano_.Composition());
  ShowText();
  if (ui::TextView* view = View()) view->TextEnd();
  following_ = true;
}

void Composer::ShowText() {
  ui::TextView* view = View();
  if (!view) return;
  view->SetText(text_.Text(), text_.Breaks());
  view->SetErrorSpot(text_.Loads() ? std::nullopt : std::optional(text_.ErrorIndex()));
}

void Composer::PianoChanged() {
  ui::TextView* view = View();
  if (editing_ || !view) return;
  // Taken before Show replaces the text, since the cursor must be compared with the old length.
  const bool at_end = view->Cursor() == text_.Text().size();
  text_.Show(piano_.Tempo(), piano_.Composition());
  ShowText();
  if (at_end) view->TextEnd();
}

void Composer::Apply(std::size_t begin, std::size_t end, std::string_view inserted) {
  text_.Replace(begin, end, inserted);
  ShowText();
  // Inserting two characters at 4 leaves the cursor at 6; deleting [4, 5) leaves it at 4.
  if (ui::TextView* view = View()) view->PlaceCursor(begin + inserted.size());
  if (!text_.Loads()) {
    piano_.SayAction(text_.ErrorText());
    return;
  }
  const ParsedComposition& parsed = text_.Parsed();
  editing_ = true;
  piano_.EditMusic(parsed.tempo.value_or(piano_.Tempo()), parsed.composition, begin + 1);
  editing_ = false;
}

void Composer::KeyPress() {
  ui::TextView* view = View();
  if (!view) return;
  const ui::EventCause cause = system_.RunningCause();
  const ui::KeyEvent key = cause.key;
  const std::size_t cursor = view->Cursor();
  if (!cause.pasted.empty()) {
    // The music is one line: a paste's line ends become blanks, other controls go.
    std::string text;
    for (const char c : cause.pasted) {
      // Each character is handled alone, so a CR LF pair becomes two blanks.
      if (c == '\r' || c == '\n' || c == '\t') {
        text += c == '\t' ? '\t' : ' ';
      } else if (c >= ' ' && c <= '~') {
        text += c;
      }
    }
    if (!text.empty()) Apply(cursor, cursor, text);
    return;
  }
  switch (key.key) {
    case ui::Key::Character:
      if (key.character >= ' ' && key.character <= '~') {
        Apply(cursor, cursor, std::string(1, key.character));
      }
      break;
    case ui::Key::Space:
      Apply(cursor, cursor, " ");
      break;
    case ui::Key::Backspace:
      // At 0 the unsigned cursor - 1 would wrap round to a huge index.
      if (cursor > 0) Apply(cursor - 1, cursor, {});
      break;
    case ui::Key::Delete:
      if (cursor < text_.Text().size()) Apply(cursor, cursor + 1, {});
      break;
    default:
      break;  // the music is one line: Enter puts nothing in
  }
}

void Composer::Undo() {
  // Text that does not load never reached the piano, so the piano's own undo would take back an
  // earlier, good edit instead.
  if (IsOpen() && !text_.Loads()) {
    // The edits since the text last loaded, taken back at once.
    text_.Show(piano_.Tempo(), piano_.Composition());
    ShowText();
    piano_.SayAction("Undone: edits that did not load");
    return;
  }
  piano_.Undo();
}

void Composer::Redo() {
  piano_.Redo();
}

bool Composer::Record(std::string_view click) {
  ui::TextView* view = View();
  if (!view) return false;
  const std::size_t end = text_.Text().size();
  // With six characters of text, a click at cursor 2 goes in at 2. At cursor 6 it goes in here
  // only if the text does not load; otherwise false leaves the text untouched.
  if (view->Cursor() < end) {
    Apply(view->Cursor(), view->Cursor(), click);
  } else if (!text_.Loads()) {
    Apply(end, end, click);
  } else {
    return false;
  }
  return true;
}

std::optional<std::size_t> Composer::CursorCommand() {
  ui::TextView* view = View();
  if (!view || !text_.Loads()) return std::nullopt;
  return music::CommandStartAt(text_.Commands(), view->Cursor(), text_.Text().size());
}

std::optional<std::uint32_t> Composer::PlaybackOrigin() const {
  if (!IsOpen() || !text_.Loads()) return std::nullopt;
  return static_cast<std::uint32_t>(text_.CompositionStart());
}

bool Composer::ShowSounding(const music::Player* player) {
  if (!player) return false;
  ui::TextView* view = View();
  // Still reports a running player while the window is closed, so the caller keeps polling and
  // marking resumes if it reopens.
  if (!view) return player->PlayerRunning();
  std::optional<ui::TextRange> mark;
  if (const std::optional<music::SourceSpan> span = player->SoundingSpan()) {
    mark = ui::TextRange{span->begin, span->end};
  }
  // Polled repeatedly, so the screen is redrawn only when the mark differs; no sounding span
  // clears it without scrolling.
  if (mark != view->Mark()) {
    view->SetMark(mark);
    if (following_ && mark) view->ShowIndex(mark->begin);
    system_.ShowChanges();
  }
  return player->PlayerRunning();
}

}  // namespace tunelo::keyboard
