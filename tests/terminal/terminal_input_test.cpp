// The poll loop on a pipe of dated records and a clock of the test's own: when the input
// went quiet is judged by when the bytes arrived, not by when they are read.

#include "terminal/terminal_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "terminal/arrival_reader.h"
#include "tests/terminal/event_text.h"

namespace tunelo::ui {
namespace {

using Clock = TerminalInput::Clock;
using std::chrono::milliseconds;

Clock::time_point At(int ms) {
  return Clock::time_point(milliseconds(ms));
}

class FixedScreen final : public ScreenPlace {
 public:
  const Viewport& Where() const override { return viewport_; }
  void Resize() override {}

 private:
  Viewport viewport_;
};

// One step: bytes that arrived at `ms` (written to the pipe), or a Read() with no wait
// from `ms` on that gives `event` ("" for none) with its bytes' arrival.
struct Step {
  enum Kind { Arrive, Read } kind;
  int ms;
  std::string text;  // Arrive: the bytes; Read: the event's text
  int arrived_ms = 0;
};

TEST(TerminalInput, TellsQuietInputByWhenTheBytesArrived) {
  using S = Step;
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"a key's sequence split across reads while the piano is busy stays one key",
       {{S::Arrive, 0, "x\x1b"},
        {S::Read, 0, "key Character x", 0},  // Esc held, and the piano busy
        {S::Arrive, 1, "[A"},
        {S::Read, 200, "key Up", 1},
        {S::Read, 200, ""}}},
      {"a lone Esc: a read with no wait waits out its delay and gives the Escape key",
       {{S::Arrive, 0, "\x1b"}, {S::Read, 0, "key Escape", 0}, {S::Read, 50, ""}}},
      {"an Esc that came a while before a read with no wait comes out of that read",
       {{S::Arrive, 0, "\x1b"}, {S::Read, 100, "key Escape", 0}}},
      {"Esc, then a key long after, both read late: Esc and the key, not Alt+key",
       {{S::Arrive, 0, "\x1b"},
        {S::Arrive, 300, "a"},
        {S::Read, 400, "key Escape", 0},
        {S::Read, 400, "key Character a", 300}}},
      {"Esc and a letter close behind: Alt+letter",
       {{S::Arrive, 0, "\x1b"}, {S::Arrive, 2, "p"}, {S::Read, 100, "key Character p alt", 2}}},
      {"two strikes read together keep their arrivals",
       {{S::Arrive, 100, "c"},
        {S::Arrive, 680, "c"},
        {S::Read, 1000, "key Character c", 100},
        {S::Read, 1000, "key Character c", 680}}},
      {"a mouse report cut in two stays one report",
       {{S::Arrive, 0, "\x1b[<0;10"},
        {S::Read, 0, ""},
        {S::Arrive, 50, ";5M"},
        {S::Read, 500, "mouse press 0 4 9", 50}}},
  };
  std::array<int, 2> tty{};
  ASSERT_EQ(pipe(tty.data()), 0);
  TerminalSignals signals("prog", tty[1], std::nullopt);
  for (const Case& c : cases) {
    std::array<int, 2> records{};
    ASSERT_EQ(pipe2(records.data(), O_NONBLOCK), 0);
    FixedScreen screen;
    Clock::time_point now{};
    // The clock moves on a millisecond at each look, as time passes while a read waits.
    TerminalInput input(records[0], true, signals, screen, [&now] {
      now += milliseconds(1);
      return now;
    });
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      if (step.kind == S::Arrive) {
        const std::string record = ArrivalRecord(At(step.ms), step.text);
        ASSERT_EQ(write(records[1], record.data(), record.size()),
                  static_cast<ssize_t>(record.size()));
        continue;
      }
      now = At(step.ms);
      const std::optional<InputEvent> event = input.Read(milliseconds(0));
      EXPECT_EQ(event ? EventText(*event) : "", step.text) << c.name << ", step " << i;
      if (event) {
        EXPECT_EQ(input.LastArrival(), At(step.arrived_ms)) << c.name << ", step " << i;
      }
    }
    close(records[0]);
    close(records[1]);
  }
  close(tty[0]);
  close(tty[1]);
}

// Records come apart and together as the pipe likes.
TEST(ArrivalRecords, ARecordReadInPartsIsTakenWhole) {
  const std::string both = ArrivalRecord(At(5), "ab") + ArrivalRecord(At(9), "\x1b[A");
  std::string records = both.substr(0, 7);
  EXPECT_TRUE(TakeArrivalRecords(records).empty());
  records += both.substr(7, both.size() - 8);
  std::vector<ArrivedBytes> taken = TakeArrivalRecords(records);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].bytes, "ab");
  EXPECT_EQ(taken[0].arrived, At(5));
  records += both.back();
  taken = TakeArrivalRecords(records);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].bytes, "\x1b[A");
  EXPECT_EQ(taken[0].arrived, At(9));
  EXPECT_TRUE(records.empty());
}

}  // namespace
}  // namespace tunelo::ui
