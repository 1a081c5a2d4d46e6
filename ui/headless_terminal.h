#pragma once
// A terminal without a screen, for tests and tools: input comes from a script, and
// every presented frame is kept.
//
// Input has two sources. Arrive() puts events into the input that has already arrived
// (what a real terminal holds while a handler is busy): every Read returns those first,
// also with a zero timeout. Push() adds to the script of later input: one scripted event
// is handed out each time the program waits (a read with a non-zero timeout) and
// nothing has arrived, as if the user acted only once the program was idle. When both
// are empty, a waiting read first calls the idle hook (which may push more), then
// returns nothing after a timeout, or HangUpEvent{0} (a closed terminal) when it would
// block for ever.

#include <deque>
#include <functional>

#include "ui/terminal.h"

namespace tunelo::ui {

class HeadlessTerminal : public Terminal {
 public:
  void Present(const CellScreen& screen) override;
  std::optional<InputEvent> Read(std::chrono::milliseconds timeout) override;
  void Restore() override { ++restores_; }

  void Push(const InputEvent& event) { script_.push_back(event); }
  void Arrive(const InputEvent& event) {
    arrived_.push_back(event);
    arrived_at_.emplace_back();
  }
  // An arrived event dated as a real terminal dates its bytes (LastArrival gives it).
  void ArriveAt(const InputEvent& event, std::chrono::steady_clock::time_point at) {
    arrived_.push_back(event);
    arrived_at_.emplace_back(at);
  }
  std::optional<std::chrono::steady_clock::time_point> LastArrival() const override {
    return last_arrival_;
  }
  // Clicks at a screen cell: a press and a release with the left button.
  void PushClick(int row, int column);
  void ArriveClick(int row, int column);
  void SetIdleHook(std::function<void(HeadlessTerminal&)> hook) { idle_hook_ = std::move(hook); }

  // How many frames were presented, and the most recent of them (at most kKeptFrames,
  // oldest first), so that long scripted sessions stay small.
  static constexpr std::size_t kKeptFrames = 64;
  int Presents() const { return presents_; }
  const std::deque<CellScreen>& Frames() const { return frames_; }
  // The last frame presented (a blank screen before the first).
  const CellScreen& LastFrame() const;
  int Restores() const { return restores_; }
  bool InputLeft() const { return !script_.empty() || !arrived_.empty(); }

 private:
  std::deque<InputEvent> script_, arrived_;
  std::deque<std::optional<std::chrono::steady_clock::time_point>> arrived_at_;
  std::optional<std::chrono::steady_clock::time_point> last_arrival_;
  std::function<void(HeadlessTerminal&)> idle_hook_;
  std::deque<CellScreen> frames_;
  int presents_ = 0;
  CellScreen blank_;
  int restores_ = 0;
};

}  // namespace tunelo::ui
