// The window descriptions as data, in what no golden screen shows: creation (Tab) order,
// which controls sound on press, the menu's items, owners, the bindings, the texts'
// invisible spaces and the letter-key map. Captions, geometry, colours and the texts as
// shown are pinned by the piano's goldens (tests/golden/piano_*.txt).

#include "windows/windows.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "windows/keys.h"

namespace tunelo::windows {
namespace {

using ui::ClickOn;

// Keeps the order of the controls, which is what the Tab order test compares.
std::vector<std::string> Names(const ui::WindowDescription& w) {
  std::vector<std::string> names;
  for (const auto& c : w.controls) names.push_back(c.name);
  return names;
}

TEST(MainWindow, ControlsAreCreatedInTabOrder) {
  // The whole list is compared, 19 numbered controls and then 27 named ones, so a control that is
  // added, dropped or moved fails the test. A deliberate change to the window has to be made here
  // as well.
  std::vector<std::string> expected;
  for (int k = 1; k <= 19; ++k) expected.push_back("Command" + std::to_string(k));
  for (const char* n :
       {"Legato",     "Normal",      "Staccato", "Exitbutton", "Recordbutton", "Stopbutton",
        "Playbutton", "Clearbutton", "Rest",     "CSharp",     "EFlat",        "FSharp",
        "AFlat",      "BFlat",       "CSharp2",  "EFlat2",     "FSharp2",      "AFlat2",
        "BFlat2",     "CSharp3",     "EFlat3",   "FSharp3",    "Label1",       "Frame1",
        "Sltempo",    "Ftempo",      "Label2"}) {
    expected.push_back(n);
  }
  EXPECT_EQ(Names(M1()), expected);
}

TEST(MainWindow, MenuItemsSizingAndOwner) {
  const ui::WindowDescription w = M1();
  EXPECT_EQ(w.border_style, ui::BorderStyle::Sizable);
  EXPECT_TRUE(w.owner.empty());
  ASSERT_EQ(w.menus.size(), 1u);
  EXPECT_EQ(w.menus[0].name, "info");
  ASSERT_EQ(w.menus[0].items.size(), 2u);
  EXPECT_EQ(w.menus[0].items[0].name, "instruct");
  EXPECT_EQ(w.menus[0].items[0].caption, "Instructions");
  EXPECT_EQ(w.menus[0].items[1].name, "aboutscr");
  EXPECT_EQ(w.menus[0].items[1].caption, "About");
}

TEST(MainWindow, OnlyTheThirtyTwoKeysSoundOnPress) {
  const ui::WindowDescription w = M1();
  std::set<std::string> keys;
  // Collected from the piano key table, so the window and the table are checked against each other
  // and not against a third list.
  for (const PianoKey& key : kPianoKeys) keys.insert(std::string(key.control));
  int on_press = 0;
  for (const auto& c : w.controls) {
    SCOPED_TRACE(c.name);
    // Checked both ways: a piano key must sound on press, and any other control must not.
    EXPECT_EQ(c.click_on == ClickOn::Press, keys.contains(c.name));
    on_press += c.click_on == ClickOn::Press;
  }
  // The loop above cannot notice a table entry whose control is absent from the window. The total
  // does: 19 numbered keys and 13 sharps and flats make 32.
  EXPECT_EQ(on_press, 32);
}

TEST(MainWindow, BindingsNameOneHandlerEach) {
  const ui::WindowDescription w = M1();
  std::set<std::string> handlers;
  for (const auto& b : w.bindings) {
    // insert reports false in second when the name is already there, so a handler bound twice is
    // named in the failure.
    EXPECT_TRUE(handlers.insert(b.handler).second) << b.handler;
  }
  // Load, 32 keys clicked and let go, 4 note buttons, 7 recorder/tempo/exit buttons, 2
  // menu items.
  EXPECT_EQ(handlers.size(), 1u + 2 * 32 + 4 + 7 + 2);
  // These are captions, a frame and a menu title, which have nothing to run. A binding for one of
  // them would need a handler that the program does not mean to supply.
  for (const char* none : {"Label1_Click", "Label2_Click", "Frame1_Click", "info_Click"}) {
    EXPECT_EQ(handlers.count(none), 0u) << none;
  }
}

TEST(InfoWindows, OwnedByTheMainWindowAndPrintedOnGotFocus) {
  for (const ui::WindowDescription& w : {M2(), M3()}) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(w.owner, "M1");
    // A single binding, on GotFocus: these windows react to nothing else, and their text is
    // printed whenever they get the focus.
    ASSERT_EQ(w.bindings.size(), 1u);
    EXPECT_EQ(w.bindings[0].event, ui::Event::GotFocus);
  }
}

// The insides the window system derives from each window's size, border and menu bar,
// and the place each window opens at.
TEST(Windows, PlacesAndInsides) {
  struct Case {
    ui::WindowDescription window;
    int top, left, height, width, inside_height, inside_width;
  };
  const Case cases[] = {
      {M1(), 1, 0, 23, 79, 20, 77},
      {M2(), 2, 0, 22, 80, 20, 78},  // rows 2 to 23: the status line keeps row 24
      {M3(), 3, 7, 19, 64, 17, 62},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window.name);
    const ui::WindowDescription& w = c.window;
    EXPECT_EQ((std::vector<int>{w.top, w.left, w.height, w.width}),
              (std::vector<int>{c.top, c.left, c.height, c.width}));
    EXPECT_EQ(w.InsideHeight(), c.inside_height);
    EXPECT_EQ(w.InsideWidth(), c.inside_width);
  }
}

TEST(InfoWindows, TheTextsKeepTheirInvisibleSpaces) {
  // Lines are counted from 1 here, hence the - 1. Trailing spaces do not show in a picture of the
  // screen, and an editor that strips them would change the text unnoticed.
  for (std::size_t line : {5u, 6u, 15u}) EXPECT_TRUE(M2Text()[line - 1].ends_with(' ')) << line;
  const auto about = M3Text();
  for (std::size_t line = 6; line <= 14; ++line) EXPECT_EQ(about[line - 1], "  ") << line;
}

TEST(KeysWindow, FitsAboveTheBottomRowAndItsTextFitsItsInside) {
  const ui::WindowDescription w = M4();
  EXPECT_EQ(w.owner, "M1");
  EXPECT_GE(w.top, 1) << "a terminal of 24 rows leaves out the top row";
  EXPECT_LE(w.top + w.height, ui::kScreenRows - 1) << "the bottom row is the status line's";
  // The longest sound the program can name.
  const std::vector<std::string> text =
      KeysWindowText("PC speaker and sound card, speaker model piezo (--output, --speaker)",
                     "notes from keyboard:midi_capture_1 play the keys (--midi-from)");
  EXPECT_LE(text.size(), static_cast<std::size_t>(w.InsideHeight()));
  for (const std::string& line : text) {
    EXPECT_LE(line.size(), static_cast<std::size_t>(w.InsideWidth())) << line;
  }
}

TEST(KeysWindow, F1AndF2OpenItFromEveryWindow) {
  for (const ui::WindowDescription& w : AllWindows()) {
    SCOPED_TRACE(w.name);
    // A set compared as a whole: both keys must be there, and no other key may open the window. A
    // window added to AllWindows needs these two rows as well.
    std::set<ui::Key> keys;
    for (const ui::KeyCommand& row : w.key_commands) {
      if (row.handler == kShowKeysHandler) keys.insert(row.key.key);
    }
    EXPECT_EQ(keys, (std::set<ui::Key>{ui::Key::F1, ui::Key::F2}));
  }
}

// The note a key of the computer keyboard plays through M1's accelerators.
std::string NoteOf(const ui::WindowDescription& m1, char key) {
  // Goes from the key to a control through the accelerators, then from the control to its note
  // through the piano key table. The first accelerator for the key decides. An accelerator that
  // leads to something other than a piano key gives its own text, so it can be told apart from a
  // key that has no accelerator.
  for (const ui::Accelerator& accelerator : m1.accelerators) {
    if (accelerator.key != key) continue;
    for (const PianoKey& piano_key : kPianoKeys) {
      if (piano_key.control == accelerator.control) return std::string(piano_key.note);
    }
    return "no piano key " + accelerator.control;
  }
  return "none";
}

TEST(MainWindow, LetterKeysPlayTwoRowsLikeAPiano) {
  const ui::WindowDescription m1 = M1();
  struct Case {
    std::string_view keys;
    std::vector<std::string> notes;
  };
  // The two rows overlap: the lower one runs from o2c up to o3e, the upper one from o3c to o4g, so
  // the five notes o3c to o3e can be played from either. That makes 17 + 20 - 5 = 32 different
  // notes, one for each piano key.
  const Case cases[] = {
      {"zsxdcvgbhnjm,l.;",
       {"o2c", "o2c#", "o2d", "o2e-", "o2e", "o2f", "o2f#", "o2g", "o2a-", "o2a", "o2b-", "o2b",
        "o3c", "o3c#", "o3d", "o3e-"}},
      {"/", {"o3e"}},
      {"q2w3er5t6y7u",
       {"o3c", "o3c#", "o3d", "o3e-", "o3e", "o3f", "o3f#", "o3g", "o3a-", "o3a", "o3b-", "o3b"}},
      {"i9o0p[=]", {"o4c", "o4c#", "o4d", "o4e-", "o4e", "o4f", "o4f#", "o4g"}},
      // With Shift on a US keyboard the symbols play as their keys.
      {"<>:?@#%^&(){+}",
       {"o3c", "o3d", "o3e-", "o3e", "o3c#", "o3e-", "o3f#", "o3a-", "o3b-", "o4c#", "o4e-", "o4f",
        "o4f#", "o4g"}},
      // Neither digits nor letters outside the rows play; nor what the window system uses.
      {"148afk ", {"none", "none", "none", "none", "none", "none", "none"}},
  };
  for (const Case& c : cases) {
    // The notes of a row are gathered first and compared together, so a failure shows the whole
    // row and a shift by one key is easy to spot.
    std::vector<std::string> notes;
    for (const char key : c.keys) notes.push_back(NoteOf(m1, key));
    EXPECT_EQ(notes, c.notes) << c.keys;
  }
  // Every piano key has a letter key, and no key is mapped twice.
  std::set<std::string> played;
  std::set<char> keys;
  for (const ui::Accelerator& accelerator : m1.accelerators) {
    played.insert(accelerator.control);
    EXPECT_TRUE(keys.insert(accelerator.key).second) << accelerator.key;
    // An upper-case entry would repeat its lower-case one, although the set of characters would
    // take them for two keys.
    EXPECT_FALSE(accelerator.key >= 'A' && accelerator.key <= 'Z') << "letters match either case";
  }
  // Several letter keys may lead to one control, so controls are counted once each, in a set.
  EXPECT_EQ(played.size(), kPianoKeys.size());
}

TEST(MainWindow, TheLetterKeyPictureShowsEveryKeyOfTheMap) {
  for (const LetterKey& key : kLetterKeys) {
    // The shifted symbols are left out: the picture shows each key by its unshifted character.
    if (std::string_view("<>:?@#%^&(){+}").find(key.key) != std::string_view::npos) continue;
    EXPECT_NE(kLetterKeyPicture.find(key.key), std::string_view::npos) << key.key;
  }
  // The picture has to end its own last line, so that whatever is printed next starts on a new
  // one.
  EXPECT_EQ(kLetterKeyPicture.back(), '\n');
}

}  // namespace
}  // namespace tunelo::windows
