#include "keyboard/piano.h"

#include "windows/windows.h"

namespace tunelo::keyboard {

namespace {

constexpr std::string_view kWindow = "M1";
constexpr std::string_view kIndicator = "Label2";

// The length prefix and the rest for LengthMode 1, 2 and 3.
constexpr std::array<std::string_view, 3> kPrefixes = {"L2", "L4", "L8"};
constexpr std::array<std::string_view, 3> kRests = {"P2", "P4", "P8"};

}  // namespace

const std::array<Key, 32> kKeys = {{
    {"Command1", "o2c"},  {"Command2", "o2d"},  {"Command3", "o2e"},  {"Command4", "o2f"},
    {"Command5", "o2g"},  {"Command6", "o2a"},  {"Command7", "o2b"},  {"Command8", "o3c"},
    {"Command9", "o3d"},  {"Command10", "o3e"}, {"Command11", "o3f"}, {"Command12", "o3g"},
    {"Command13", "o3a"}, {"Command14", "o3b"}, {"Command15", "o4c"}, {"Command16", "o4d"},
    {"Command17", "o4e"}, {"Command18", "o4f"}, {"Command19", "o4g"}, {"CSharp", "o2c#"},
    {"EFlat", "o2e-"},    {"FSharp", "o2f#"},   {"AFlat", "o2a-"},    {"BFlat", "o2b-"},
    {"CSharp2", "o3c#"},  {"EFlat2", "o3e-"},   {"FSharp2", "o3f#"},  {"AFlat2", "o3a-"},
    {"BFlat2", "o3b-"},   {"CSharp3", "o4c#"},  {"EFlat3", "o4e-"},   {"FSharp3", "o4f#"},
}};

std::string TempoCommand(std::int16_t tempo) {
  const std::string digits = std::to_string(tempo < 0 ? -static_cast<int>(tempo) : tempo);
  return std::string("t") + (tempo < 0 ? "-" : " ") + digits;
}

Piano::Piano(ui::WindowSystem& system, MusicSink play) : system_(system), play_(std::move(play)) {}

void Piano::Load() {
  system_.SetDesktop(ui::DesktopSetting::BackColour, 0);
  system_.SetDesktop(ui::DesktopSetting::ForeColour, 1);
  system_.SetDesktop(ui::DesktopSetting::Pattern, 177);
  length_mode_ = 2;
  tempo_ = 200;
}

void Piano::KeyClick(std::string_view note) {
  const bool recording = recording_ == 1;
  const std::string_view prefix =
      length_mode_ >= 1 && length_mode_ <= 3 ? kPrefixes[length_mode_ - 1] : std::string_view{};
  // The click's prefix and note go in together or not at all.
  const bool fits = composition_.size() + prefix.size() + note.size() <= kMaxComposition;
  if (!prefix.empty()) {
    play_(prefix);
    if (recording && fits) composition_ += prefix;
  }
  play_(note);
  if (recording && fits) composition_ += note;
  if (recording && !fits) CompositionFull();
}

void Piano::RestClick() {
  if (length_mode_ < 1 || length_mode_ > 3) return;
  const std::string_view rest = kRests[length_mode_ - 1];
  play_(rest);
  if (recording_ != 1) return;
  if (composition_.size() + rest.size() <= kMaxComposition) {
    composition_ += rest;
  } else {
    CompositionFull();
  }
}

void Piano::CompositionFull() {
  Stopbutton();
  system_.MessageBox(kCompositionFull);
}

void Piano::Recordbutton() {
  recording_ = 1;
  system_.SetCaption(kWindow, kIndicator, "ON");
  system_.SetBackColour(kWindow, kIndicator, 4);
  system_.SetForeColour(kWindow, kIndicator, 15);
}

void Piano::Stopbutton() {
  recording_ = 0;
  system_.SetBackColour(kWindow, kIndicator, 3);
  system_.SetForeColour(kWindow, kIndicator, 0);
  system_.SetCaption(kWindow, kIndicator, "OFF");
}

void Piano::Playbutton() {
  play_(TempoCommand(tempo_));
  play_(composition_);
}

void Piano::Exitbutton() {
  system_.EndProgram();
}

void Piano::Sltempo() {
  if (tempo_ > kSlowestTempo) {
    tempo_ = static_cast<std::int16_t>(tempo_ - kTempoStep);
  } else {
    system_.MessageBox(kTooSlow);
  }
}

void Piano::Ftempo() {
  if (tempo_ < kFastestBelow) {
    tempo_ = static_cast<std::int16_t>(tempo_ + kTempoStep);
  } else {
    system_.MessageBox(kTooFast);
  }
}

void Piano::Instruct() {
  system_.ShowWindow("M2");
}
void Piano::Aboutscr() {
  system_.ShowWindow("M3");
}

void Piano::M2GotFocus() {
  PrintText("M2", windows::M2Text());
}
void Piano::M3GotFocus() {
  PrintText("M3", windows::M3Text());
}

void Piano::PrintText(std::string_view window, std::span<const std::string_view> lines) {
  system_.ClearWindow(window);
  for (std::string_view line : lines) system_.PrintLine(window, line);
}

ui::Handlers Handlers(Piano& piano) {
  using ui::Event;
  using windows::HandlerName;
  ui::Handlers h;
  auto bind = [&](std::string_view source, Event event, void (Piano::*handler)()) {
    h.emplace(HandlerName(source, event), [&piano, handler] { (piano.*handler)(); });
  };
  bind("M1", Event::Load, &Piano::Load);
  for (const Key& key : kKeys) {
    h.emplace(HandlerName(key.control, Event::Click),
              [&piano, note = key.note] { piano.KeyClick(note); });
  }
  bind("Rest", Event::Click, &Piano::RestClick);
  bind("Legato", Event::Click, &Piano::Legato);
  bind("Normal", Event::Click, &Piano::Normal);
  bind("Staccato", Event::Click, &Piano::Staccato);
  bind("Recordbutton", Event::Click, &Piano::Recordbutton);
  bind("Stopbutton", Event::Click, &Piano::Stopbutton);
  bind("Playbutton", Event::Click, &Piano::Playbutton);
  bind("Clearbutton", Event::Click, &Piano::Clearbutton);
  h.emplace(HandlerName("Exitbutton", Event::Click), [&piano] { piano.Exitbutton(); });
  bind("Sltempo", Event::Click, &Piano::Sltempo);
  bind("Ftempo", Event::Click, &Piano::Ftempo);
  bind("instruct", Event::Click, &Piano::Instruct);
  bind("aboutscr", Event::Click, &Piano::Aboutscr);
  bind("M2", Event::GotFocus, &Piano::M2GotFocus);
  bind("M3", Event::GotFocus, &Piano::M3GotFocus);
  return h;
}

Program::Program(ui::Terminal& terminal, MusicSink play)
    : system_(terminal, windows::AllWindows(), Handlers(piano_)),
      piano_(system_, std::move(play)) {}

}  // namespace tunelo::keyboard
