// The event loop and the ways out: EndProgram, closing the last window, untrapped errors,
// a closed terminal and signals; end-of-program actions run once on each.

#include <gtest/gtest.h>

#include "tests/support/golden.h"
#include "tests/ui/desk.h"

namespace tunelo::test {
namespace {

using ui::Key;
using Log = std::vector<std::string>;

// A default-constructed screen stands for a cleared one, so a single cell that differs makes this
// false.
bool IsBlank(const ui::CellScreen& screen) {
  return screen == ui::CellScreen{};
}

// One way for the program to end and what must be seen afterwards. blank tells whether the last
// frame is cleared: it is after a regular end, while errors and signals leave the last picture
// standing.
struct Ending {
  const char* what;
  std::function<void(Desk&)> script;  // pushes input, sets actions
  int status;
  bool blank;
  const char* error;  // on standard error
};

TEST(Loop, EveryWayOutRunsTheEndActionsOnceAndRestoresTheTerminal) {
  const Ending endings[] = {
      {"EndProgram from a handler",
       [](Desk& d) {
         d.actions["click_Exit"] = [&d] { d.system.EndProgram(); };
         d.terminal.PushClick(5, 50);
       },
       0, true, ""},
      {"the last window closed from its control menu",
       [](Desk& d) {
         // Alt+Space opens the control menu, and the plain letter then picks its entry for
         // closing.
         d.terminal.Push(ui::KeyEvent{Key::Space, 0, true});
         d.terminal.Push(ui::KeyEvent{Key::Character, 'c'});
       },
       0, true, ""},
      {"the start-up window closed with Alt+F4",
       [](Desk& d) {
         d.terminal.Push(ui::KeyEvent{Key::F4, 0, true});
       },
       0, true, ""},
      {"the same through Esc, F4",
       [](Desk& d) {
         // Esc before a key stands in for holding Alt, for terminals where the combination itself
         // does not arrive.
         d.terminal.Push(ui::KeyEvent{Key::Escape});
         d.terminal.Push(ui::KeyEvent{Key::F4});
       },
       0, true, ""},
      {"an untrapped error",
       [](Desk& d) {
         // The exception leaves the handler and is caught by the window system, which writes its
         // message to standard error and ends with status 255.
         d.actions["click_Alpha"] = [] { throw IllegalFunctionCall(); };
         d.terminal.PushClick(5, 8);
       },
       255, false, "Illegal function call\n"},
      {"an invalid property value",
       [](Desk& d) {
         // A pattern is a character code from 0 to 255, so 256 is the first value too large. The
         // error is raised inside a handler and ends the program like any other untrapped one.
         d.actions["click_K1"] = [&d] { d.system.SetDesktop(ui::DesktopSetting::Pattern, 256); };
         // A press without a release: this control has to run its handler on the press, or the
         // input would run out and the status would be 129.
         d.terminal.Push(ui::MouseEvent{ui::MouseEvent::Action::Press, 0, 19, 1});
       },
       255, false, "Invalid property value\n"},
      {"an error in a handler that a message box interrupted",
       [](Desk& d) {
         // The box runs its own loop inside the handler. Enter closes it, the handler goes on, and
         // its error must still find its way out through the outer loop.
         d.actions["click_Alpha"] = [&d] {
           d.system.MessageBox("first");
           throw RunTimeError(14, "Out of string space");
         };
         d.terminal.PushClick(5, 8);
         d.terminal.Push(ui::KeyEvent{Key::Enter});
       },
       255, false, "Out of string space\n"},
      {"the terminal closed", [](Desk&) {}, 129, false, ""},
      {"SIGTERM", [](Desk& d) { d.terminal.Push(ui::HangUpEvent{15}); }, 143, false, ""},
      {"SIGHUP while a message box is open",
       [](Desk& d) {
         // The hang-up must end the handler from within MessageBox, which does not return to it;
         // the line logged after the box would show that it did.
         d.actions["click_Alpha"] = [&d] {
           d.system.MessageBox("waiting");
           d.log.push_back("after the box");
         };
         d.terminal.PushClick(5, 8);
         d.terminal.Push(ui::HangUpEvent{1});
       },
       129, false, ""},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.what);
    // A program ends once, so every ending needs a desk of its own.
    Desk desk;
    int end_actions = 0;
    desk.system.AtEnd([&] { ++end_actions; });
    // Being last in the log shows that no handler ran after the end actions.
    desk.system.AtEnd([&] { desk.log.push_back("second end action"); });
    ending.script(desk);
    // Capturing starts before the run because the message is written while the program ends,
    // before RunStartWindow returns.
    testing::internal::CaptureStderr();
    const int status = desk.system.RunStartWindow("Main");
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, ending.status);
    EXPECT_EQ(desk.system.ExitStatus(), ending.status);
    EXPECT_EQ(error, ending.error);
    EXPECT_EQ(end_actions, 1);
    EXPECT_EQ(desk.log.back(), "second end action");
    EXPECT_EQ(std::count(desk.log.begin(), desk.log.end(), "after the box"), 0);
    EXPECT_EQ(desk.terminal.Restores(), 1);
    EXPECT_EQ(IsBlank(desk.terminal.LastFrame()), ending.blank);
    EXPECT_FALSE(desk.system.IsLoaded("Main"));
    // Input delivered after the end is refused, and it must not set off the end actions a second
    // time.
    EXPECT_FALSE(desk.system.Deliver(ui::KeyEvent{Key::Tab}));  // nothing after the end
    EXPECT_EQ(end_actions, 1);
  }
}

TEST(Loop, AnErrorLeavesTheScreenAsItWas) {
  Desk desk;
  desk.actions["click_Alpha"] = [&] {
    // The caption changes just before the error. The last frame has to show it, so the picture
    // left behind is the one the handler made, not the one from before the click.
    desk.system.SetCaption("Main", "Left", "changed");
    throw IllegalFunctionCall();
  };
  desk.Start();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(desk.Click(5, 8));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Illegal function call\n");
  EXPECT_EQ(Glyphs(desk.terminal.LastFrame(), 8, 3, 7), "changed");
  EXPECT_EQ(desk.system.ExitStatus(), 255);
}

TEST(Loop, AnErrorInTheLoadHandlerEndsTheStart) {
  Desk desk;
  int end_actions = 0;
  desk.system.AtEnd([&] { ++end_actions; });
  // The load handler runs before anything is drawn, so its error ends the program without a frame,
  // yet the end actions still run.
  desk.actions["main_load"] = [] { throw IllegalFunctionCall(); };
  testing::internal::CaptureStderr();
  EXPECT_EQ(desk.system.RunStartWindow("Main"), 255);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Illegal function call\n");
  EXPECT_EQ(end_actions, 1);
  EXPECT_TRUE(desk.terminal.Presents() == 0);  // nothing was shown
}

TEST(Loop, TheLoadHandlerRunsBeforeTheFirstFrame) {
  Desk desk;
  desk.actions["main_load"] = [&] {
    desk.system.SetDesktop(ui::DesktopSetting::BackColour, 0);
    desk.system.SetDesktop(ui::DesktopSetting::ForeColour, 1);
    desk.system.SetDesktop(ui::DesktopSetting::Pattern, 177);
    EXPECT_TRUE(desk.terminal.Presents() == 0);
  };
  desk.Start();
  // Three settings changed during loading make one frame, not four, and that frame already has
  // them: glyph 177, foreground 1, background 0.
  ASSERT_EQ(desk.terminal.Presents(), 1);
  EXPECT_EQ(desk.terminal.LastFrame().At(0, 0), (ui::Cell{177, 1, 0}));
}

TEST(Loop, EndActionsRunOnceWhenTheSystemGoesAwayWithoutAnEnd) {
  // Declared outside the block because the end action runs while the desk is destroyed and still
  // writes to the counter.
  int end_actions = 0;
  ui::HeadlessTerminal* terminal = nullptr;
  {
    Desk desk;
    terminal = &desk.terminal;
    desk.system.AtEnd([&] { ++end_actions; });
    desk.Start();
    EXPECT_EQ(end_actions, 0);
    // -1 means that the program has not ended yet.
    EXPECT_EQ(desk.system.ExitStatus(), -1);
  }
  EXPECT_EQ(end_actions, 1);
  (void)terminal;
}

TEST(Loop, InvalidPropertyValues) {
  struct Case {
    std::function<void(ui::WindowSystem&, int)> set;
    int value;
    bool valid;
  };
  // Binds a desktop setting to a setter of the same shape as the two colour setters below, so that
  // one table can hold them all.
  auto desktop = [](ui::DesktopSetting setting) {
    return [setting](ui::WindowSystem& s, int v) { s.SetDesktop(setting, v); };
  };
  auto back = [](ui::WindowSystem& s, int v) { s.SetBackColour("Main", "Left", v); };
  auto fore = [](ui::WindowSystem& s, int v) { s.SetForeColour("Main", "Left", v); };
  const Case cases[] = {
      {desktop(ui::DesktopSetting::BackColour), 0, true},
      {desktop(ui::DesktopSetting::BackColour), 15, true},
      {desktop(ui::DesktopSetting::BackColour), 16, false},
      {desktop(ui::DesktopSetting::ForeColour), -1, false},
      {desktop(ui::DesktopSetting::Pattern), 0, true},
      {desktop(ui::DesktopSetting::Pattern), 255, true},
      {desktop(ui::DesktopSetting::Pattern), 256, false},
      {desktop(ui::DesktopSetting::Pattern), -1, false},
      {back, 15, true},
      {back, 16, false},
      {fore, -1, false},
      {fore, 0, true},
  };
  // Outside a handler the error reaches the caller and does not end the program, so one desk can
  // serve the whole table. Colours go from 0 to 15 and patterns from 0 to 255; the cases sit on
  // and just beyond those limits.
  Desk desk;
  desk.Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases) << ", value " << c.value);
    if (c.valid) {
      EXPECT_NO_THROW(c.set(desk.system, c.value));
    } else {
      // Caught by hand, since EXPECT_THROW would check the type but not the number and the text.
      try {
        c.set(desk.system, c.value);
        ADD_FAILURE() << "no error";
      } catch (const RunTimeError& error) {
        EXPECT_EQ(error.Number(), 380);
        EXPECT_STREQ(error.what(), "Invalid property value");
      }
    }
  }
}

TEST(Loop, ResizeRedrawsAtOnce) {
  Desk desk;
  desk.Start();
  const int frames = desk.terminal.Presents();
  // A resize draws a frame even though no cell has changed, because the terminal may have lost
  // what it showed.
  desk.system.Deliver(ui::ResizeEvent{});
  EXPECT_EQ(desk.terminal.Presents(), frames + 1);
  desk.system.Deliver(ui::KeyEvent{Key::Character, 'q'});  // changes nothing: no new frame
  EXPECT_EQ(desk.terminal.Presents(), frames + 1);
}

TEST(Loop, ScriptedClicksEachArriveWhenTheLoopWaits) {
  Desk desk;
  // Twelve clicks are 24 mouse events, more than the input queue holds at once. They all arrive
  // only because the terminal hands them over as the loop waits, not in one go.
  for (int i = 0; i < 12; ++i) desk.terminal.PushClick(5, 22);
  desk.terminal.PushClick(5, 50);
  desk.actions["click_Exit"] = [&] { desk.system.EndProgram(); };
  EXPECT_EQ(desk.system.RunStartWindow("Main"), 0);
  EXPECT_EQ(std::count(desk.log.begin(), desk.log.end(), "click_Beta"), 12);
}

TEST(Loop, UnknownNamesAreErrors) {
  Desk desk;
  desk.Start();
  EXPECT_THROW(desk.system.ShowWindow("Nowhere"), RunTimeError);
  EXPECT_THROW(desk.system.SetCaption("Main", "Nothing", "x"), RunTimeError);
  EXPECT_THROW(desk.system.PrintLine("Info", "not loaded"), RunTimeError);
  std::vector<ui::WindowDescription> windows = DeskWindows();
  // The empty third argument offers no handlers, so a binding has nothing to refer to and the
  // constructor refuses the description. Mistakes in descriptions are std::invalid_argument; wrong
  // names at run time are RunTimeError.
  windows[0].bindings.push_back({"Alpha", ui::Event::Click, "no_such_handler"});
  ui::HeadlessTerminal terminal;
  EXPECT_THROW(ui::WindowSystem(terminal, windows, {}), std::invalid_argument);
  windows = DeskWindows();
  // Without bindings the same windows are accepted, which also leaves the height as the one reason
  // for the refusal below.
  for (ui::WindowDescription& window : windows) window.bindings.clear();
  EXPECT_NO_THROW(ui::WindowSystem(terminal, windows, {}));
  windows[1].height = 2;  // a border and nothing inside
  EXPECT_THROW(ui::WindowSystem(terminal, windows, {}), std::invalid_argument);
}

}  // namespace
}  // namespace tunelo::test
