// The piano's undo and redo; see composition_history.h.

#include "keyboard/composition_history.h"

#include "keyboard/composition_file.h"
#include "music/music.h"

namespace tunelo::keyboard {

static_assert(kLongestFile <= 0xFFFF, "a step's lengths are 16 bits");

namespace {

// The last LENGTH characters of TEXT, moved out of it.
std::string TakeTail(std::string& text, std::size_t length) {
  // LENGTH must not exceed the text's size: the unsigned subtraction would wrap and substr() would
  // throw.
  const std::size_t from = text.size() - length;
  std::string tail = text.substr(from);
  text.resize(from);
  return tail;
}

// Whether TEXT is a string a click records: a length prefix and a key's note, shifted or not
// ("L4o2c", "L8o5f#"), or a rest ("P2").
bool IsClick(std::string_view text) {
  const auto length = [](char c) { return c == '2' || c == '4' || c == '8'; };
  if (text.size() == 2) return text[0] == 'P' && length(text[1]);
  if (text.size() < 5 || text.size() > 6 || text[0] != 'L' || !length(text[1])) return false;
  const bool note =
      text[2] == 'o' && text[3] >= '0' && text[3] <= '6' && text[4] >= 'a' && text[4] <= 'g';
  return note && (text.size() == 5 || text[5] == '#' || text[5] == '-');
}

// Moves TEXT's last LENGTH characters to the end of TO; they are returned too.
std::string Move(std::string& text, std::string& to, std::size_t length) {
  std::string tail = TakeTail(text, length);
  to += tail;
  return tail;
}

}  // namespace

// Starting at the first 'o' drops the length prefix, so "L4o2c" gives "note o2c"; a click without
// an 'o' is named whole.
std::string ClickName(std::string_view click) {
  if (click.starts_with('P')) return "rest " + std::string(click);
  const std::size_t octave = click.find('o');
  return "note " + std::string(octave == std::string_view::npos ? click : click.substr(octave));
}

CompositionHistory::CompositionHistory(std::string& composition, std::int16_t& tempo)
    : composition_(composition), tempo_(tempo) {}

void CompositionHistory::NewStep(const Step& step) {
  // As in editors: a new change after undos drops the branch that could have been redone.
  undone_.clear();
  // This holds the text of undone appends only, so it goes with their steps; taken_ stays, as it
  // belongs to steps still in done_.
  appended_.clear();
  done_.push_back(step);
}

void CompositionHistory::Append(std::string_view click) {
  Step step{.length = static_cast<std::uint16_t>(click.size()), .kind = Kind::Append};
  if (const std::optional<music::OpenEnd> end = music::OpenEndOf(composition_)) {
    step.end_before = static_cast<std::uint16_t>(composition_.size() - end->from);
    step.end_after = static_cast<std::uint16_t>(end->with.size());
    taken_ += TakeTail(composition_, step.end_before);
    composition_ += end->with;
  }
  composition_ += click;
  NewStep(step);
}

std::size_t CompositionHistory::SizeWith(std::string_view click) const {
  const std::optional<music::OpenEnd> end = music::OpenEndOf(composition_);
  const std::size_t kept = end ? end->from + end->with.size() : composition_.size();
  return kept + click.size();
}

bool CompositionHistory::Clear() {
  if (composition_.empty()) return false;
  NewStep({.length = static_cast<std::uint16_t>(composition_.size()), .kind = Kind::Clear});
  taken_ += composition_;
  composition_.clear();
  return true;
}

std::optional<std::string> CompositionHistory::RemoveLastClick() {
  // Every click the piano records begins with its length prefix or its rest ("L", "P"),
  // and these two letters stand nowhere else in it: notes are lower case ("o3e-"). Music
  // kept from a file may end in anything: only a click's string is taken off its end.
  const std::size_t start = composition_.find_last_of("LP");
  if (start == std::string::npos || !IsClick(std::string_view(composition_).substr(start))) {
    return std::nullopt;
  }
  const std::string click = TakeTail(composition_, composition_.size() - start);
  NewStep({.length = static_cast<std::uint16_t>(click.size()), .kind = Kind::Remove});
  taken_ += click;
  return ClickName(click);
}

void CompositionHistory::SetTempo(std::int16_t tempo) {
  if (tempo == tempo_) return;
  // Recorded before tempo_ is overwritten, as the step is what keeps the old tempo.
  NewStep({.tempo_before = tempo_, .tempo_after = tempo, .kind = Kind::Tempo});
  tempo_ = tempo;
}

void CompositionHistory::Edit(std::size_t position, std::size_t removed, std::string_view inserted,
                              std::int16_t tempo, std::size_t column) {
  if (removed == 0 && inserted.empty() && tempo == tempo_) return;
  NewStep({.length = static_cast<std::uint16_t>(removed),
           .position = static_cast<std::uint16_t>(position),
           .inserted = static_cast<std::uint16_t>(inserted.size()),
           .column = static_cast<std::uint16_t>(column),
           .tempo_before = tempo_,
           .tempo_after = tempo,
           .kind = Kind::Edit});
  taken_ += composition_.substr(position, removed);
  composition_.replace(position, removed, inserted);
  tempo_ = tempo;
}

void CompositionHistory::Replace(const Step& step, bool forward) {
  // Forward (a redo): the text the undo kept goes back in, the text it replaces is kept
  // among what the done steps took away; backward (an undo), the other way round.
  std::string& in_store = forward ? appended_ : taken_;
  std::string& out_store = forward ? taken_ : appended_;
  const std::size_t in_length = forward ? step.inserted : step.length;
  const std::size_t out_length = forward ? step.length : step.inserted;
  out_store += composition_.substr(step.position, out_length);
  composition_.replace(step.position, out_length, TakeTail(in_store, in_length));
  tempo_ = forward ? step.tempo_after : step.tempo_before;
}

std::optional<std::string> CompositionHistory::Undo() {
  return Replay(false);
}

std::optional<std::string> CompositionHistory::Redo() {
  return Replay(true);
}

// Undoing a step moves its text one way (an append's out of the composition, a clear's back
// into it), making it again moves it back: one routine for both directions.
std::optional<std::string> CompositionHistory::Replay(bool forward) {
  std::vector<Step>& from = forward ? undone_ : done_;
  if (from.empty()) return std::nullopt;
  const Step step = from.back();
  from.pop_back();
  (forward ? done_ : undone_).push_back(step);
  switch (step.kind) {
    case Kind::Append: {
      const std::size_t added = std::size_t{step.end_after} + step.length;
      std::string text;
      if (forward) {
        Move(composition_, taken_, step.end_before);
        text = Move(appended_, composition_, added);
      } else {
        text = Move(composition_, appended_, added);
        Move(taken_, composition_, step.end_before);
      }
      return Describe(step, std::string_view(text).substr(step.end_after));
    }
    case Kind::Clear:
    case Kind::Remove:
      return Describe(step, forward ? Move(composition_, taken_, step.length)
                                    : Move(taken_, composition_, step.length));
    case Kind::Tempo:
      tempo_ = forward ? step.tempo_after : step.tempo_before;
      break;
    case Kind::Edit:
      Replace(step, forward);
      break;
  }
  return Describe(step, {});
}

std::string CompositionHistory::Describe(const Step& step, std::string_view text) {
  switch (step.kind) {
    case Kind::Append:
      return ClickName(text);
    case Kind::Clear:
      return "Clear-Rec.";
    case Kind::Remove:
      return "Backspace (" + ClickName(text) + ")";
    case Kind::Edit:
      return "edit at column " + std::to_string(step.column);
    case Kind::Tempo:
      break;
  }
  return "tempo " + std::to_string(step.tempo_before) + " to " + std::to_string(step.tempo_after);
}

std::size_t CompositionHistory::Bytes() const {
  // Capacities, not sizes, so room kept after a cut counts too. The composition is only referred
  // to and not counted.
  return sizeof(*this) + (done_.capacity() + undone_.capacity()) * sizeof(Step) +
         taken_.capacity() + appended_.capacity();
}

}  // namespace tunelo::keyboard
