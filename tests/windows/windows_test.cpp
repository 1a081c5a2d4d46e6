// The window descriptions as data: creation order, geometry within the inside, which
// controls sound on press, the bindings, and the texts' fit and shape.

#include "windows/windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "windows/keys.h"

namespace tunelo::windows {
namespace {

using ui::ClickOn;
using ui::ControlKind;

std::vector<std::string> Names(const ui::WindowDescription& w) {
  std::vector<std::string> names;
  for (const auto& c : w.controls) names.push_back(c.name);
  return names;
}

TEST(MainWindow, ControlsAreCreatedInTabOrder) {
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

TEST(MainWindow, AttributesAndMenu) {
  const ui::WindowDescription w = M1();
  EXPECT_EQ(w.caption, "Tunelo 1.0");
  EXPECT_EQ((std::vector{w.top, w.left, w.height, w.width, w.inside_height, w.inside_width}),
            (std::vector{1, 0, 23, 79, 20, 77}));
  EXPECT_EQ(w.back_colour, ui::Colour::Cyan);
  EXPECT_EQ(w.fore_colour, ui::Colour::Black);
  EXPECT_EQ(w.border_style, ui::BorderStyle::Sizable);
  EXPECT_TRUE(w.control_menu && w.minimize_button && w.maximize_button);
  EXPECT_TRUE(w.owner.empty());
  ASSERT_EQ(w.menus.size(), 1u);
  EXPECT_EQ(w.menus[0].name, "info");
  EXPECT_EQ(w.menus[0].caption, "&Info");
  ASSERT_EQ(w.menus[0].items.size(), 2u);
  EXPECT_EQ(w.menus[0].items[0].name, "instruct");
  EXPECT_EQ(w.menus[0].items[0].caption, "Instructions");
  EXPECT_EQ(w.menus[0].items[1].name, "aboutscr");
  EXPECT_EQ(w.menus[0].items[1].caption, "About");
}

TEST(MainWindow, EveryControlLiesInsideAndRowsFiveAndNineteenStayEmpty) {
  const ui::WindowDescription w = M1();
  int right = 0, bottom = 0;
  for (const auto& c : w.controls) {
    SCOPED_TRACE(c.name);
    EXPECT_GE(c.top, 0);
    EXPECT_GE(c.left, 0);
    EXPECT_LE(c.top + c.height, w.inside_height);
    EXPECT_LE(c.left + c.width, w.inside_width);
    EXPECT_FALSE(c.top <= 5 && 5 < c.top + c.height);
    EXPECT_FALSE(c.top <= 19 && 19 < c.top + c.height);
    right = std::max(right, c.left + c.width - 1);
    bottom = std::max(bottom, c.top + c.height - 1);
  }
  EXPECT_EQ(right, 76);
  EXPECT_EQ(bottom, 18);
}

TEST(MainWindow, OnlyTheThirtyTwoKeysSoundOnPress) {
  const ui::WindowDescription w = M1();
  int white = 0, black = 0;
  for (const auto& c : w.controls) {
    SCOPED_TRACE(c.name);
    const bool white_key = c.name.starts_with("Command");
    const bool black_key = c.kind == ControlKind::Label && c.top == 6;
    white += white_key;
    black += black_key;
    EXPECT_EQ(c.click_on == ClickOn::Press, white_key || black_key);
    if (black_key) {
      // Centred on the column two white keys share, and above them.
      EXPECT_EQ((c.left + 1) % 4, 0);
      EXPECT_EQ(c.top + c.height, 9);
      EXPECT_EQ((std::vector{c.height, c.width}), (std::vector{3, 3}));
      EXPECT_EQ(c.back_colour, ui::Colour::Black);
      EXPECT_EQ(c.fore_colour, ui::Colour::White);
      EXPECT_EQ(c.alignment, ui::Alignment::Centre);
    }
    if (white_key) {
      EXPECT_EQ((std::vector{c.top, c.left % 4, c.height, c.width}), (std::vector{9, 0, 7, 5}));
      EXPECT_EQ(c.back_colour, ui::Colour::White);
    }
  }
  EXPECT_EQ(white, 19);
  EXPECT_EQ(black, 13);
}

TEST(MainWindow, IndicatorAndNotice) {
  const ui::WindowDescription w = M1();
  const auto label2 = std::ranges::find(w.controls, "Label2", &ui::ControlDescription::name);
  const auto record = std::ranges::find(w.controls, "Recordbutton", &ui::ControlDescription::name);
  const auto label1 = std::ranges::find(w.controls, "Label1", &ui::ControlDescription::name);
  ASSERT_NE(label2, w.controls.end());
  EXPECT_EQ(label2->caption, "OFF");
  EXPECT_EQ(label2->left, record->left);
  EXPECT_EQ(label2->width, record->width);
  EXPECT_EQ(label2->top + 1, record->top);
  EXPECT_EQ(label1->caption, kNotice);
  EXPECT_LE(label1->caption.size(), 34u);
  EXPECT_NE(label1->caption.find("2026"), std::string::npos);
  EXPECT_NE(label1->caption.find("the Tunelo authors"), std::string::npos);
}

TEST(MainWindow, BindingsNameOneHandlerEach) {
  const ui::WindowDescription w = M1();
  std::set<std::string> handlers;
  for (const auto& b : w.bindings) {
    EXPECT_TRUE(handlers.insert(b.handler).second) << b.handler;
  }
  // Load, 32 keys, 4 note buttons, 7 recorder/tempo/exit buttons, 2 menu items.
  EXPECT_EQ(handlers.size(), 1u + 32 + 4 + 7 + 2);
  for (const char* none : {"Label1_Click", "Label2_Click", "Frame1_Click", "info_Click"}) {
    EXPECT_EQ(handlers.count(none), 0u) << none;
  }
}

TEST(InfoWindows, Attributes) {
  struct Row {
    ui::WindowDescription w;
    std::string caption;
    std::vector<int> geometry;
    int back;
  };
  for (const Row& row : {Row{M2(), "Instructions", {3, 0, 22, 80, 20, 78}, 15},
                         Row{M3(), "About...", {3, 7, 19, 64, 17, 62}, 7}}) {
    const auto& w = row.w;
    SCOPED_TRACE(w.name);
    EXPECT_EQ(w.caption, row.caption);
    EXPECT_EQ((std::vector{w.top, w.left, w.height, w.width, w.inside_height, w.inside_width}),
              row.geometry);
    EXPECT_EQ(ui::Number(w.back_colour), row.back);
    EXPECT_EQ(w.fore_colour, ui::Colour::Black);
    EXPECT_EQ(w.owner, "M1");
    EXPECT_TRUE(w.controls.empty());
    EXPECT_TRUE(w.menus.empty());
    ASSERT_EQ(w.bindings.size(), 1u);
    EXPECT_EQ(w.bindings[0].event, ui::Event::GotFocus);
  }
}

TEST(InfoWindows, TextsFitTheirInsides) {
  EXPECT_EQ(M2Text().size(), 16u);
  EXPECT_EQ(M3Text().size(), 14u);
  std::size_t longest = 0;
  for (auto line : M2Text()) longest = std::max(longest, line.size());
  EXPECT_EQ(longest, 77u);
  for (std::size_t line : {5u, 6u, 15u}) EXPECT_TRUE(M2Text()[line - 1].ends_with(' ')) << line;
  for (auto line : M3Text()) EXPECT_LE(line.size(), 62u) << line;
}

TEST(InfoWindows, AboutNoticeKeepsItsIndentation) {
  const auto text = M3Text();
  EXPECT_EQ(text[0], "");
  struct Row {
    std::size_t line;
    std::size_t indent;
  };
  for (Row row : {Row{2, 2}, Row{3, 23}, Row{4, 23}}) {
    const std::string_view line = text[row.line - 1];
    SCOPED_TRACE(line);
    EXPECT_LE(line.size(), 42u);
    EXPECT_EQ(line.find_first_not_of(' '), row.indent);
  }
  EXPECT_NE(text[1].find("the Tunelo authors"), std::string::npos);
  EXPECT_EQ(text[4], "DISCLAIMER:");
  for (std::size_t line = 6; line <= 14; ++line) EXPECT_EQ(text[line - 1], "  ");
}

// The note a key of the computer keyboard plays through M1's accelerators.
std::string NoteOf(const ui::WindowDescription& m1, char key) {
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
    EXPECT_FALSE(accelerator.key >= 'A' && accelerator.key <= 'Z') << "letters match either case";
  }
  EXPECT_EQ(played.size(), kPianoKeys.size());
}

TEST(MainWindow, TheLetterKeyPictureShowsEveryKeyOfTheMap) {
  for (const LetterKey& key : kLetterKeys) {
    if (std::string_view("<>:?@#%^&(){+}").find(key.key) != std::string_view::npos) continue;
    EXPECT_NE(kLetterKeyPicture.find(key.key), std::string_view::npos) << key.key;
  }
  EXPECT_EQ(kLetterKeyPicture.back(), '\n');
}

}  // namespace
}  // namespace tunelo::windows
