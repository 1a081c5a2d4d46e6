// Each layer of input alone, on the test desk's windows: what it takes, what it lets go
// on, and what it queues for the program. Then the chain's order and a key command row.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/ui/desk.h"
#include "ui/control_input.h"
#include "ui/drag.h"
#include "ui/frame_input.h"
#include "ui/input_chain.h"
#include "ui/menu_input.h"
#include "ui/message_box.h"
#include "ui/window_keys.h"

namespace tunelo::test {
namespace {

using ui::InputEvent;
using ui::Key;
using ui::KeyEvent;
using ui::MouseEvent;
using Queued = std::vector<std::string>;

KeyEvent Plain(Key key) {
  return {key};
}
KeyEvent Letter(char c, bool alt = false, bool ctrl = false) {
  return {Key::Character, c, alt, ctrl};
}
MouseEvent Press(int row, int column, int button = 0) {
  return {MouseEvent::Action::Press, button, row, column};
}
MouseEvent Release(int row, int column) {
  return {MouseEvent::Action::Release, 0, row, column};
}
MouseEvent Move(int row, int column) {
  return {MouseEvent::Action::Move, 0, row, column};
}

// One event, whether the layer takes it, and what it queues for the program: sources of
// click events, or "run NAME" for a key command's handler.
struct Step {
  InputEvent event;
  bool taken;
  Queued queued = {};
};

// The desk's windows with Main shown and active, the handlers never run.
class LayerTest : public ::testing::Test {
 protected:
  LayerTest() {
    descriptions[0].key_commands = {{Plain(Key::F5), "touch"},
                                    {Letter('z', false, true), "undo"},
                                    {{Key::Tab, 0, false, true}, "next_tab"}};
    main = windows.Add(0, 1);
    windows.Show(main);
    Drain();
  }

  Queued Drain() {
    Queued queued;
    while (std::optional<ui::PendingEvent> event = events.Next()) {
      if (event->event == ui::Event::GotFocus) continue;
      std::string text = event->handler.empty() ? event->source : "run " + event->handler;
      if (event->event == ui::Event::Release) text += " release";
      queued.push_back(text);
    }
    return queued;
  }

  void Run(ui::InputLayer& layer, const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "step " << i);
      EXPECT_EQ(layer.Handle(steps[i].event), steps[i].taken);
      EXPECT_EQ(Drain(), steps[i].queued);
    }
  }

  const ui::Window& Main() { return *windows.FindSerial(main); }

  std::vector<ui::WindowDescription> descriptions = DeskWindows();
  ui::EventDispatch events{ui::Handlers{}};
  ui::WindowStack windows{descriptions, events};
  int start_window = 0;
  int main = 0;
};

// The Main window's inside starts at screen row 3, column 1: Alpha's button covers rows
// 4-6, columns 3-14; K1, a key that clicks on press, rows 17-21, columns 1-5.
constexpr int kAlphaRow = 5, kAlphaColumn = 8;

TEST_F(LayerTest, MessageBoxTakesEverythingWhileOpen) {
  ui::MessageBoxLayer box;
  Run(box, {{Plain(Key::Enter), false}, {Press(5, 5), false}});
  box.Open("Hello");
  // The OK button of a one-line box lies on the screen's row 13, columns 35-42.
  Run(box, {{Letter('a'), true}, {Press(0, 0), true}, {Release(0, 0), true}});
  EXPECT_TRUE(box.IsOpen());
  for (Key key : {Key::Enter, Key::Space, Key::Escape}) {
    box.Open("Hello");
    EXPECT_TRUE(box.Handle(Plain(key)));
    EXPECT_FALSE(box.IsOpen());
  }
  box.Open("Hello");
  const ui::Rect ok = ui::MessageBoxOkRect(ui::MessageBoxRect("Hello"));
  Run(box, {{Press(ok.top, ok.left + 1), true}, {Release(0, 0), true}});
  EXPECT_TRUE(box.IsOpen());  // let go away from OK
  Run(box, {{Press(ok.top, ok.left + 1), true}, {Release(ok.top, ok.left + 2), true}});
  EXPECT_FALSE(box.IsOpen());
}

TEST_F(LayerTest, KeyTrackTakesEveryKeyUntilEnterOrEsc) {
  ui::TrackLayer track(windows);
  const ui::Rect start = Main().normal;
  Run(track, {{Plain(Key::Right), false}, {Move(3, 3), false}});
  track.StartKeyTrack(main, false);
  Run(track, {{Plain(Key::Down), true}, {Letter('a'), true}, {Plain(Key::Right), true}});
  EXPECT_EQ(Main().normal.left, start.left + 1);
  EXPECT_EQ(Main().normal.top, start.top + 1);
  Run(track, {{Plain(Key::Escape), true}, {Plain(Key::Right), false}});
  EXPECT_EQ(Main().normal, start);  // Esc puts it back
  track.StartKeyTrack(main, true);
  Run(track, {{Plain(Key::Left), true}, {Plain(Key::Enter), true}, {Plain(Key::Left), false}});
  EXPECT_EQ(Main().normal.width, start.width - 1);  // Enter keeps it
  track.StartKeyTrack(main, false);
  track.LetGo();
  Run(track, {{Plain(Key::Down), false}});
}

TEST_F(LayerTest, DragTakesMovesAndTheRelease) {
  ui::TrackLayer track(windows);
  const ui::Rect start = Main().normal;
  track.StartDrag({ui::Drag::Kind::MoveWindow, main, 1, 10, start});
  Run(track, {{Press(1, 10), false}, {Move(2, 12), true}, {Release(2, 12), true}});
  EXPECT_EQ(Main().normal.top, start.top + 1);
  EXPECT_EQ(Main().normal.left, start.left + 2);
  Run(track, {{Move(5, 20), false}, {Release(5, 20), false}});
}

TEST_F(LayerTest, OpenMenuTakesItsKeysAndPresses) {
  ui::TrackLayer track(windows);
  ui::MenuLayer menu(windows, events, start_window, track);
  Run(menu, {{Plain(Key::Down), false}, {Press(2, 3), false}, {Release(2, 3), false}});
  menu.Open().OpenBar(main, 0);
  Run(menu, {{Plain(Key::Down), true}, {Plain(Key::Enter), true, {"open_free"}}});
  EXPECT_FALSE(menu.Open().Current());
  menu.Open().OpenBar(main, 0);
  Run(menu, {{Letter('i'), true, {"open_info"}}});
  menu.Open().OpenBar(main, 0);
  Run(menu, {{Plain(Key::F4), false}, {Letter('a'), false}});  // closed: the key goes on
  menu.Open().OpenBar(main, 0);
  Run(menu, {{Press(20, 60), true}, {Move(4, 5), false}});  // a press elsewhere closes it
  EXPECT_FALSE(menu.Open().Current());
  // Pressed on a title, dragged down the entries, let go on the second.
  menu.OpenByPress(main, 0);
  Run(menu, {{Move(4, 5), true}, {Move(5, 5), true}, {Release(5, 5), true, {"open_free"}}});
  // The control menu's Move starts a key track.
  menu.Open().OpenControl(Main());
  Run(menu, {{Letter('m'), true}});
  Run(track, {{Plain(Key::Enter), true}});
}

TEST_F(LayerTest, FramesTakePressesOutsideTheInside) {
  ui::TrackLayer track(windows);
  ui::MenuLayer menu(windows, events, start_window, track);
  ui::FrameLayer frames(windows, menu, track);
  Run(frames, {{Plain(Key::Enter), false},
               {Press(kAlphaRow, kAlphaColumn), false},  // the inside: on to the controls
               {Move(kAlphaRow, kAlphaColumn), false},
               {Press(0, 0), true},    // the desktop
               {Press(2, 3), true}});  // the menu bar's "File"
  EXPECT_TRUE(menu.Open().Current());
  menu.Open().Close();
  const ui::Rect start = Main().normal;
  Run(frames, {{Press(1, 30), true}});  // the title bar starts a drag
  Run(track, {{Move(1, 31), true}, {Release(1, 31), true}});
  EXPECT_EQ(Main().normal.left, start.left + 1);
}

TEST_F(LayerTest, WindowKeysTable) {
  ui::TrackLayer track(windows);
  ui::MenuLayer menu(windows, events, start_window, track);
  ui::WindowKeysLayer keys(windows, events, menu, start_window);
  Run(keys, {
                {Press(kAlphaRow, kAlphaColumn), false},
                {Letter('k'), true, {"K1"}},            // an accelerator
                {Letter('K'), true, {"K1"}},            // in either case
                {Letter('z'), true},                    // a letter without one
                {Letter('a', true), true, {"Alpha"}},   // an access key
                {Plain(Key::F5), true, {"run touch"}},  // key command rows
                {Letter('Z', false, true), true, {"run undo"}},
                {KeyEvent{Key::Tab, 0, false, true}, true, {"run next_tab"}},
                {Plain(Key::Tab), false},  // focus keys go on to the controls
                {Plain(Key::Enter), false},
                {Plain(Key::Escape), true},     // nothing to cancel: Alt for the next key
                {Letter('b'), true, {"Beta"}},  //
                {Plain(Key::Escape), true},     // Esc twice: nothing
                {Plain(Key::Escape), true},     //
                {Letter('k'), true, {"K1"}},    //
                {Plain(Key::F4), false},        //
            });
  Run(keys, {{Plain(Key::F9), true}});
  EXPECT_TRUE(menu.Open().Current());
  menu.Open().Close();
  keys.Handle(Plain(Key::Escape));
  keys.LetGo();  // a press: the Esc no longer counts
  Run(keys, {{Letter('b'), true}});
  windows.Minimize(main);
  Run(keys, {{Letter('k'), true}, {Plain(Key::Tab), true}, {Plain(Key::F5), true}});
  Run(keys, {{Plain(Key::Enter), true}});
  EXPECT_EQ(Main().sizing, ui::Sizing::Normal);
}

TEST_F(LayerTest, ControlsTakeFocusKeysAndTheMouseOnTheInside) {
  ui::ControlsLayer controls(windows, events);
  Run(controls, {
                    {Letter('k'), false},
                    {Plain(Key::F5), false},
                    {Plain(Key::Enter), true, {"Alpha"}},  // the first tab stop has the focus
                    {Plain(Key::Tab), true},
                    {Plain(Key::Space), true, {"Beta"}},
                    {Plain(Key::Right), true},
                    {Plain(Key::Enter), true, {"Echo"}},
                    {Move(0, 0), false},  // nothing pressed
                    {Release(0, 0), false},
                    {Press(kAlphaRow, kAlphaColumn), true},  // reports on release
                    {Move(kAlphaRow, kAlphaColumn + 30), true},
                    {Release(kAlphaRow, kAlphaColumn), true, {"Alpha"}},
                    {Press(kAlphaRow, kAlphaColumn), true},
                    {Release(kAlphaRow, kAlphaColumn + 30), true},  // let go elsewhere
                    {Press(19, 1), true, {"K1"}},                   // clicks on press
                    {Release(19, 1), true, {"K1 release"}},         // and is let go
                    {Release(19, 1), false},
                    {Press(7, 8), true},  // the inside without a control
                });
  controls.Handle(Press(kAlphaRow, kAlphaColumn));
  controls.LetGo();
  Run(controls, {{Release(kAlphaRow, kAlphaColumn), false}});
  // An instrument key held when the layer lets go (a new press, a box) is let go too.
  Run(controls, {{Press(19, 1), true, {"K1"}}});
  controls.LetGo();
  EXPECT_EQ(Drain(), Queued{"K1 release"});
}

// Where the terminal reports key releases, a release clicks nothing: it goes to the layers'
// Release alone, and only an instrument key's accelerator takes it, as the key's release.
TEST_F(LayerTest, KeyReleasesClickNothingButLetGoOfInstrumentKeys) {
  ui::TrackLayer track(windows);
  ui::MenuLayer menu(windows, events, start_window, track);
  ui::WindowKeysLayer keys(windows, events, menu, start_window);
  ui::ControlsLayer controls(windows, events);
  ui::InputChain chain{&menu, &track, &keys, &controls};
  auto released = [](KeyEvent key) {
    key.action = ui::KeyAction::Release;
    return key;
  };
  auto repeated = [](KeyEvent key) {
    key.action = ui::KeyAction::Repeat;
    return key;
  };
  const std::vector<Step> steps = {
      {Letter('k'), true, {"K1"}},
      {repeated(Letter('k')), true, {"K1"}},  // a repeat is a press again
      {released(Letter('k')), true, {"K1 release"}},
      {released(Letter('K')), true, {"K1 release"}},
      {released(Letter('k', true)), false},  // Alt+k: no accelerator
      {released(Letter('a')), false},        // Alpha's access key, a button
      {released(Letter('l')), false},        // a button clicked on release
      {released(Plain(Key::F5)), false},     // a key command row
      {released(Plain(Key::Enter)), false},
      {released(Plain(Key::Tab)), false},
      {released(Plain(Key::Escape)), false},
      {Plain(Key::Tab), true},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "step " << i);
    EXPECT_EQ(chain.Handle(steps[i].event), steps[i].taken);
    EXPECT_EQ(Drain(), steps[i].queued);
  }
}

// A layer that takes what its test says and logs what it saw.
class FakeLayer : public ui::InputLayer {
 public:
  FakeLayer(std::string name, std::vector<std::string>& log, bool takes_keys)
      : name_(std::move(name)), log_(log), takes_keys_(takes_keys) {}
  bool Handle(const InputEvent& event) override {
    log_.push_back(name_);
    return std::holds_alternative<KeyEvent>(event) ? takes_keys_ : true;
  }
  void LetGo() override { log_.push_back(name_ + " lets go"); }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  bool takes_keys_;
};

TEST(InputChainTest, TheFirstLayerToTakeAnEventKeepsIt) {
  std::vector<std::string> log;
  FakeLayer first("first", log, false), second("second", log, true), third("third", log, true);
  ui::InputChain chain{&first, &second, &third};
  struct Case {
    InputEvent event;
    bool taken;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {Letter('a'), true, {"first", "second"}},
      {Move(1, 1), true, {"first"}},
      {Press(1, 1), true, {"first lets go", "second lets go", "third lets go", "first"}},
      {Press(1, 1, 2), false, {}},  // only the left button counts
      {MouseEvent{MouseEvent::Action::Release, 1, 1, 1}, false, {}},
      {MouseEvent{MouseEvent::Action::Move, 2, 1, 1}, true, {"first"}},
  };
  for (const Case& c : cases) {
    log.clear();
    EXPECT_EQ(chain.Handle(c.event), c.taken);
    EXPECT_EQ(log, c.seen);
  }
}

TEST(KeyCommandTest, ARowRunsItsHandlerAndAMissingHandlerIsRefused) {
  std::vector<ui::WindowDescription> windows = DeskWindows();
  windows[0].key_commands = {{Plain(Key::F5), "touch"}};
  ui::HeadlessTerminal terminal;
  std::vector<std::string> log;
  ui::Handlers handlers;
  for (const ui::WindowDescription& window : windows) {
    for (const ui::EventBinding& binding : window.bindings) handlers[binding.handler] = [] {};
  }
  EXPECT_THROW(ui::WindowSystem(terminal, windows, handlers), std::invalid_argument);
  handlers["touch"] = [&] { log.push_back("touch"); };
  ui::WindowSystem system(terminal, windows, handlers);
  ASSERT_TRUE(system.Start("Main"));
  ASSERT_TRUE(system.Deliver(Plain(Key::F5)));
  ASSERT_TRUE(system.Deliver(Plain(Key::F6)));  // the window system's own keys stay
  EXPECT_EQ(log, std::vector<std::string>{"touch"});
}

}  // namespace
}  // namespace tunelo::test
