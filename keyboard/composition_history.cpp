// The piano's undo and redo; see composition_history.h.

#include "keyboard/composition_history.h"

namespace tunelo::keyboard {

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
  composition_ += click;
  NewStep({.length = static_cast<std::uint32_t>(click.size()), .kind = Kind::Append});
}

bool CompositionHistory::Clear() {
  if (composition_.empty()) return false;
  // The length is taken before the text is emptied, since Undo() cuts that many characters back
  // off taken_.
  NewStep({.length = static_cast<std::uint32_t>(composition_.size()), .kind = Kind::Clear});
  taken_ += composition_;
  composition_.clear();
  return true;
}

std::optional<std::string> CompositionHistory::RemoveLastClick() {
  // Every click the piano records begins with its length prefix or its rest ("L", "P"),
  // and these two letters stand nowhere else in it: notes are lower case ("o3e-").
  const std::size_t start = composition_.find_last_of("LP");
  if (start == std::string::npos) return std::nullopt;
  // For "L4o2cP8" the last such letter is at index 5, so "P8" is cut off and "L4o2c" stays.
  const std::string click = TakeTail(composition_, composition_.size() - start);
  NewStep({.length = static_cast<std::uint32_t>(click.size()), .kind = Kind::Remove});
  taken_ += click;
  return ClickName(click);
}

void CompositionHistory::SetTempo(std::int16_t tempo) {
  if (tempo == tempo_) return;
  // Recorded before tempo_ is overwritten, as the step is what keeps the old tempo.
  NewStep({.tempo_before = tempo_, .tempo_after = tempo, .kind = Kind::Tempo});
  tempo_ = tempo;
}

// Steps are undone newest first, so a step's text is at the end of its string and its length alone
// finds it. Undoing the append of "P8" moves 2 characters from the composition to appended_. This
// holds only while nothing else edits the composition between calls.
std::optional<std::string> CompositionHistory::Undo() {
  if (done_.empty()) return std::nullopt;
  const Step step = done_.back();
  done_.pop_back();
  undone_.push_back(step);
  switch (step.kind) {
    case Kind::Append: {
      const std::string click = TakeTail(composition_, step.length);
      appended_ += click;
      return Describe(step, click);
    }
    case Kind::Clear:
    case Kind::Remove: {
      const std::string text = TakeTail(taken_, step.length);
      composition_ += text;
      return Describe(step, text);
    }
    case Kind::Tempo:
      tempo_ = step.tempo_before;
      break;
  }
  return Describe(step, {});
}

std::optional<std::string> CompositionHistory::Redo() {
  if (undone_.empty()) return std::nullopt;
  const Step step = undone_.back();
  undone_.pop_back();
  done_.push_back(step);
  switch (step.kind) {
    case Kind::Append: {
      // Undo() added these texts newest step first, so the step undone last has its text at the
      // end.
      const std::string click = TakeTail(appended_, step.length);
      composition_ += click;
      return Describe(step, click);
    }
    case Kind::Clear:
    case Kind::Remove: {
      const std::string text = TakeTail(composition_, step.length);
      taken_ += text;
      return Describe(step, text);
    }
    case Kind::Tempo:
      tempo_ = step.tempo_after;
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
    case Kind::Tempo:
      // A tempo step has no text; its two values name it below the switch.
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
