// The music string language: commands, their arguments and limits, the reader's rules,
// numbers, errors and the settings that persist from call to call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "music/music.h"
#include "music/player.h"
#include "tests/music/player_test_support.h"

namespace tunelo::music {
namespace {

using EntryList = std::vector<QueueEntry>;

// At the initial settings (tempo 120, length 4, normal) a note lasts 200 units.
constexpr QueueEntry kGap37{0, 37, 18};
// Timer divisors of C in octaves 4, 2 and 3: 1193180 divided by the note's rounded frequency, with
// the remainder dropped. Octave 4 is 1193180 / 1047 = 1139, octave 2 is 1193180 / 262 = 4554 and
// octave 3 is 1193180 / 523 = 2281.
constexpr std::uint16_t kC4 = 1139, kC2 = 4554, kC3 = 2281;

// An entry in EXPECTED reads {kind, ticks, divisor}. Kind 1 is the sounding part of a note or a
// whole rest, kind 0 the gap after a note. Rests and gaps both carry divisor 18, which is
// DivisorOf(0), so a rest differs from a gap only by its kind.
struct CommandCase {
  std::string text;
  EntryList expected;
};

// Long texts are shown by their start and length.
std::string Shown(const std::string& text) {
  std::string shown = "\"";
  for (const char c : text.substr(0, 40)) {
    // This holds whether char is signed or not: a byte from 0x80 up is either negative and below
    // the blank, or too large and above the tilde, so it goes to the hex branch both ways.
    if (c >= ' ' && c <= '~') {
      shown += c;
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      // The cast must come before the shift and the mask. Where char is signed, 0xC3 would be
      // negative and byte >> 4 would index in front of kHex; as an unsigned value it gives 12 and
      // 3, hence "\xC3".
      const auto byte = static_cast<unsigned char>(c);
      shown += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 15];
    }
  }
  // The limit of 40 counts characters of the text, not of the output, where one byte can take
  // four. It keeps the case with 30000 dots from flooding a failure message, and the size tells it
  // from other cases with the same start.
  if (text.size() > 40) return shown + "...\" (" + std::to_string(text.size()) + " characters)";
  return shown + '"';
}

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// type it prints. Without it the parameter would be shown as a dump of raw bytes.
void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << Shown(c.text);
}

// GoogleTest builds a new fixture for each parameter, so the tempo, octave or mode that one text
// sets cannot reach the next case.
class CommandTest : public PlayerTest, public ::testing::WithParamInterface<CommandCase> {};

// The whole list is compared, in order, so a missing gap or one entry too many fails just as a
// wrong tick count does.
TEST_P(CommandTest, QueuesTheseEntries) {
  EXPECT_EQ(Entries(GetParam().text), GetParam().expected) << "text: " << Shown(GetParam().text);
}

// To work out a row, take the length as 96000 / (tempo * length) units, rounded down. A normal
// note sounds for 7/8 of that and its gap is 1/8, staccato splits it 3/4 to 1/4, and each part is
// rounded down before it is turned into ticks at 3/2. For c64 that is 12 units: 10 sound for 15
// ticks and 1 is the gap of 1 tick. At T255 L64 a note has 5 units, whose eighth rounds to 0, so
// no gap entry is expected.
INSTANTIATE_TEST_SUITE_P(
    Notes, CommandTest,
    ::testing::Values(
        CommandCase{"", {}}, CommandCase{"c", {{1, 262, kC4}, kGap37}},
        CommandCase{"o2c", {{1, 262, kC2}, kGap37}}, CommandCase{"O2C", {{1, 262, kC2}, kGap37}},
        CommandCase{"o4g", {{1, 262, 760}, kGap37}}, CommandCase{"o2a", {{1, 262, 2711}, kGap37}},
        CommandCase{"o0c", {{1, 262, 18356}, kGap37}}, CommandCase{"o6b", {{1, 262, 150}, kGap37}},
        // Sharps and flats stay within the octave.
        CommandCase{"c#", {{1, 262, 1075}, kGap37}}, CommandCase{"c+", {{1, 262, 1075}, kGap37}},
        CommandCase{"d-", {{1, 262, 1075}, kGap37}}, CommandCase{"a-", {{1, 262, 718}, kGap37}},
        CommandCase{"g#", {{1, 262, 718}, kGap37}}, CommandCase{"e-", {{1, 262, 958}, kGap37}},
        CommandCase{"d#", {{1, 262, 958}, kGap37}}, CommandCase{"o3b", {{1, 262, 1207}, kGap37}},
        // Lengths of one note, and MusicLength behind it.
        CommandCase{"c8", {{1, 130, kC4}, {0, 18, 18}}}, CommandCase{"c0", {{1, 262, kC4}, kGap37}},
        CommandCase{"c64", {{1, 15, kC4}, {0, 1, 18}}},
        CommandCase{"c00008", {{1, 130, kC4}, {0, 18, 18}}},
        CommandCase{"c;d", {{1, 262, kC4}, kGap37, {1, 262, 1015}, kGap37}},
        CommandCase{"c8;d", {{1, 130, kC4}, {0, 18, 18}, {1, 262, 1015}, kGap37}},
        CommandCase{"L8c", {{1, 130, kC4}, {0, 18, 18}}},
        CommandCase{"c8c", {{1, 130, kC4}, {0, 18, 18}, {1, 262, kC4}, kGap37}},
        // Dots: each adds half of the step before, rounded down.
        CommandCase{"c.", {{1, 393, kC4}, {0, 55, 18}}},
        CommandCase{"c..", {{1, 459, kC4}, {0, 64, 18}}},
        CommandCase{"c....", {{1, 507, kC4}, {0, 72, 18}}},
        CommandCase{"c;.", {{1, 393, kC4}, {0, 55, 18}}},
        CommandCase{"c" + std::string(30000, '.'), {{1, 520, kC4}, {0, 73, 18}}},
        // Tempi and articulations.
        CommandCase{"t200 c", {{1, 157, kC4}, {0, 22, 18}}},
        CommandCase{"t200 L2 c", {{1, 315, kC4}, {0, 45, 18}}},
        CommandCase{"t200 L8 c", {{1, 78, kC4}, {0, 10, 18}}},
        CommandCase{"T255 L64 c", {{1, 6, kC4}}},
        CommandCase{"T32 L1 c", {{1, 3937, kC4}, {0, 562, 18}}},
        CommandCase{"T32 L1 c..", {{1, 6889, kC4}, {0, 984, 18}}},
        CommandCase{"MS c", {{1, 225, kC4}, {0, 75, 18}}}, CommandCase{"ML c", {{1, 300, kC4}}},
        CommandCase{"MS MN c", {{1, 262, kC4}, kGap37}},
        // Rests: one entry of the whole length, whatever the articulation.
        CommandCase{"P4", {{1, 300, 18}}}, CommandCase{"P4.", {{1, 450, 18}}},
        CommandCase{"MS P4", {{1, 300, 18}}}, CommandCase{"t200 P4", {{1, 180, 18}}},
        CommandCase{"P64", {{1, 18, 18}}}, CommandCase{"P1", {{1, 1200, 18}}},
        CommandCase{"P0", {}}, CommandCase{"L8 P4", {{1, 300, 18}}},
        // Numbered notes.
        CommandCase{"N37", {{1, 262, kC3}, kGap37}}, CommandCase{"N1", {{1, 262, 18356}, kGap37}},
        CommandCase{"N84", {{1, 262, 150}, kGap37}}, CommandCase{"N0", {{1, 300, 18}}},
        CommandCase{"N0;8", {{1, 150, 18}}}, CommandCase{"N37;8", {{1, 130, kC3}, {0, 18, 18}}},
        CommandCase{"N37;.", {{1, 393, kC3}, {0, 55, 18}}},
        CommandCase{"O6 N37", {{1, 262, kC3}, kGap37}},
        // Octave steps stop at 0 and 6.
        CommandCase{"o3 >c", {{1, 262, kC4}, kGap37}},
        CommandCase{"o3 <c", {{1, 262, kC2}, kGap37}},
        CommandCase{"o0 <c", {{1, 262, 18356}, kGap37}},
        CommandCase{"o6 >b", {{1, 262, 150}, kGap37}},
        CommandCase{"o6 >> <c", {{1, 262, 570}, kGap37}}));

// Every letter with every sign, in every octave, is the numbered note of the same pitch.
TEST(Interpreter, LetterNotesMatchNumberedNotes) {
  struct Spelling {
    const char* text;
    int semitone;
  };
  // Four spellings are absent because the language refuses them: c-, f-, e# and b# would leave the
  // octave. They stand in the error table further down.
  const Spelling spellings[] = {{"c", 0},  {"c#", 1}, {"d-", 1},  {"d", 2},   {"d#", 3}, {"e-", 3},
                                {"e", 4},  {"f", 5},  {"f+", 6},  {"g-", 6},  {"g", 7},  {"g#", 8},
                                {"a-", 8}, {"a", 9},  {"a#", 10}, {"b-", 10}, {"b", 11}};
  for (int octave = 0; octave <= 6; ++octave) {
    for (const Spelling& s : spellings) {
      const std::string letter = "o" + std::to_string(octave) + s.text;
      // Numbered notes count from 1, since N0 is a rest. So o0c is N1, o3c is 3 * 12 + 0 + 1 =
      // N37, and o6b is 6 * 12 + 11 + 1 = N84, the highest number allowed.
      const std::string number = "N" + std::to_string(octave * 12 + s.semitone + 1);
      // Each side gets a player of its own. The letter text sets the octave, and a shared player
      // would carry that over into later texts.
      EXPECT_EQ(RecordedPlayer{}.Entries(letter), RecordedPlayer{}.Entries(number))
          << letter << " against " << number;
    }
  }
}

// Blanks and tabs may stand anywhere; lower case means upper case.
TEST(Interpreter, ReaderSkipsBlanksAndFoldsCase) {
  const std::pair<const char*, const char*> same[] = {
      {"t 200 c", "T200C"},
      {"T 2 0 0 c", "t200c"},
      {"\tt\t2 0\t0 c", "T200C"},
      {"l4 o2 c", "L4O2C"},
      {"c #", "c#"},
      {"c # 8 . .", "c#8.."},
      {"N 3 7 ; 8", "N37;8"},
      {"m s c", "MSC"},
      {"o 2 c ; d", "O2C;D"},
      {"p 4 .", "P4."},
      {"  c  ", "c"},
      {"o3 > \t c", "o3>c"},
      {"e - 16", "E-16"},
      {"T 0 0 2 0 0", "T00200"},
      {"c 0 0 0 0 8", "c00008"},
  };
  for (const auto& [spaced, packed] : same) {
    RecordedPlayer with_blanks, without;
    const auto a = with_blanks.Entries(spaced);
    // Comparing the entries alone would miss a setting that queues nothing, such as the tempo in
    // "T 0 0 2 0 0", so the settings are compared as well.
    const MusicSettings settings_a = with_blanks.player.Settings();
    EXPECT_EQ(a, without.Entries(packed)) << '"' << spaced << "\" against \"" << packed << '"';
    EXPECT_EQ(settings_a, without.player.Settings()) << '"' << spaced << '"';
    // Guards against a pair that agrees only because neither text did anything. A text passes if
    // it queued an entry or moved a setting away from its default: "T 0 0 2 0 0" queues nothing
    // but leaves tempo 200.
    EXPECT_TRUE(!a.empty() || !(settings_a == MusicSettings{})) << "does something: " << spaced;
  }
}

// The settings a text leaves behind.
struct SettingsCase {
  // Each string is a separate PlayMusic call on the same player, in this order, so a case can show
  // what lasts beyond the end of a call.
  std::vector<std::string> calls;
  MusicSettings expected;
};

void PrintTo(const SettingsCase& c, std::ostream* os) {
  for (const std::string& call : c.calls) *os << Shown(call) << ' ';
}

class SettingsTest : public PlayerTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsTest, LeaveTheseSettings) {
  for (const std::string& call : GetParam().calls) PlayMusic(player_, call);
  EXPECT_EQ(player_.Settings(), GetParam().expected);
}

// Takes plain ints so that the tables can use bare literals. The casts are needed because a braced
// list does not accept an int variable narrowed to eight bits; they would also wrap a value above
// 255 silently, so keep the arguments within range.
MusicSettings With(int octave, int length, int tempo,
                   Articulation articulation = Articulation::Normal, Mode mode = Mode::Foreground) {
  return {static_cast<std::uint8_t>(octave), static_cast<std::uint8_t>(length),
          static_cast<std::uint8_t>(tempo), articulation, mode};
}

// Minus signs cancel in pairs and a plus changes nothing, so T--200, T-+-200 and the 30000 minus
// signs all give 200. T00200 may be followed by blanks because the reader skips them, while T0200
// has only four digits and may be followed by ";" and another command.
INSTANTIATE_TEST_SUITE_P(
    Commands, SettingsTest,
    ::testing::Values(
        SettingsCase{{}, With(4, 4, 120)}, SettingsCase{{""}, With(4, 4, 120)},
        SettingsCase{{"O0"}, With(0, 4, 120)}, SettingsCase{{"O6"}, With(6, 4, 120)},
        SettingsCase{{"O0 <"}, With(0, 4, 120)}, SettingsCase{{"O6 >"}, With(6, 4, 120)},
        SettingsCase{{"<<"}, With(2, 4, 120)}, SettingsCase{{">>"}, With(6, 4, 120)},
        SettingsCase{{"L1"}, With(4, 1, 120)}, SettingsCase{{"L64"}, With(4, 64, 120)},
        SettingsCase{{"T32"}, With(4, 4, 32)}, SettingsCase{{"T255"}, With(4, 4, 255)},
        SettingsCase{{"ML"}, With(4, 4, 120, Articulation::Legato)},
        SettingsCase{{"MS"}, With(4, 4, 120, Articulation::Staccato)},
        SettingsCase{{"MS MN"}, With(4, 4, 120)},
        SettingsCase{{"MB"}, With(4, 4, 120, Articulation::Normal, Mode::Background)},
        SettingsCase{{"MB MF"}, With(4, 4, 120)},
        // A note's own length, N and P leave the settings alone.
        SettingsCase{{"c8 N37;16 P2"}, With(4, 4, 120)},
        SettingsCase{{"o2c", "d"}, With(2, 4, 120)},
        // Numbers: signs, ";" and the five-digit rule.
        SettingsCase{{"T+200"}, With(4, 4, 200)}, SettingsCase{{"T--200"}, With(4, 4, 200)},
        SettingsCase{{"T-+-200"}, With(4, 4, 200)}, SettingsCase{{"T200;"}, With(4, 4, 200)},
        SettingsCase{{"T 2 0 0 ; L8"}, With(4, 8, 200)}, SettingsCase{{"T00200"}, With(4, 4, 200)},
        SettingsCase{{"T00200  "}, With(4, 4, 200)}, SettingsCase{{"T0200;L8"}, With(4, 8, 200)},
        SettingsCase{{"L0064"}, With(4, 64, 120)},
        // Five digits are gathered in 16 bits: 65736 wraps round to 200.
        SettingsCase{{"T65736"}, With(4, 4, 200)},
        SettingsCase{{"T" + std::string(30000, '-') + "200"}, With(4, 4, 200)},
        // Settings persist from call to call, failing calls included.
        SettingsCase{{"O2 L8 T200 MS MB", "c", ""},
                     With(2, 8, 200, Articulation::Staccato, Mode::Background)}));

// What the calls queue: the settings carry over from one call to the next.
TEST(Interpreter, SettingsCarryOverBetweenCalls) {
  const struct {
    std::vector<const char*> calls;
    EntryList expected;
  } cases[] = {
      {{"o2c", "c"}, {{1, 262, kC2}, kGap37, {1, 262, kC2}, kGap37}},
      {{"L8", "c"}, {{1, 130, kC4}, {0, 18, 18}}},
      {{"t200", "c"}, {{1, 157, kC4}, {0, 22, 18}}},
      {{"MS", "c"}, {{1, 225, kC4}, {0, 75, 18}}},
      {{"ML", "c", "MN", "c"}, {{1, 300, kC4}, {1, 262, kC4}, kGap37}},
      {{"c8", "c"}, {{1, 130, kC4}, {0, 18, 18}, {1, 262, kC4}, kGap37}},
  };
  for (const auto& c : cases) {
    // One rig for all calls of a case, so that settings carry over, and a new one for the next
    // case, so that they do not.
    RecordedPlayer rig;
    std::string shown;
    for (const char* call : c.calls) {
      PlayMusic(rig.player, call);
      shown += std::string("\"") + call + "\" ";
    }
    // The clock lists an entry when it starts, and a call can return while entries are still
    // waiting, so the queue is played out before the list is read.
    rig.clock.PlayOut();
    EXPECT_EQ(rig.clock.Entries(), c.expected) << shown;
  }
}

// The other tables lean on these values: a row that names no setting expects octave 4, length 4
// and tempo 120, normal and in the foreground.
TEST(Interpreter, ANewPlayerHasTheInitialSettings) {
  const Player player;
  EXPECT_EQ(player.Settings(), With(4, 4, 120));
  EXPECT_FALSE(player.PlayerRunning());
  EXPECT_FALSE(player.GapPending());
  EXPECT_EQ(player.QueueBytesInUse(), 0u);
  EXPECT_EQ(player.NotesWaiting(), 0);
  EXPECT_EQ(player.TicksLeft(), 0);
}

// Errors: the failing command has no effect, the rest of the text is not read, what
// came before stays done.
struct ErrorCase {
  std::string text;
  // Blanks count too: "O 7" fails at column 3, where its number begins. When the text runs out,
  // the column is one past its end, as in "O+" with column 3.
  std::size_t column;  // where the error stands, 1-based
  EntryList queued;    // by the commands before the error
  // The default means that no command before the error changed a setting, so only rows where one
  // did have to spell the settings out.
  MusicSettings settings = With(4, 4, 120);
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << Shown(c.text);
}

class ErrorTest : public PlayerTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorTest, IsAnIllegalFunctionCall) {
  const ErrorCase& c = GetParam();
  // Starts at 0, which no row expects, so a call that throws without setting the column fails the
  // check below. The column comes back through this argument because a call that throws returns no
  // value.
  std::size_t column = 0;
  try {
    PlayMusic(player_, c.text, column);
    // FAIL also returns from the test body, so the checks after the try block run only when the
    // expected error was caught.
    FAIL() << "no error for \"" << c.text << '"';
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.Number(), 5);
    EXPECT_STREQ(e.what(), "Illegal function call");
  }
  EXPECT_EQ(column, c.column) << c.text;
  EXPECT_EQ(player_.Settings(), c.settings) << c.text;
  // Has to come before PlayOut, which sets the queued entries going. After it the player would
  // have stopped again, and this check could no longer tell whether the failing call had started
  // it.
  EXPECT_FALSE(player_.PlayerRunning()) << "the failing call starts nothing: " << c.text;
  clock_.PlayOut();
  EXPECT_EQ(clock_.Entries(), c.queued) << c.text;
}

// What a plain c at the initial settings queues, for the rows in which such a note comes before
// the error.
const EntryList kC4Note = {{1, 262, kC4}, kGap37};

// The column separates what was accepted from what was not: in "N37;8;;" the ";" at column 6 ends
// the length and the one at column 7 is refused. Cut to eight bits, 262, 456, 260 and -254 would
// become 6, 200, 4 and 2, all in range, so these rows would catch a range check made too late. The
// NUL text is built by count, because a literal would end at the NUL and give the empty text,
// which is legal.
INSTANTIATE_TEST_SUITE_P(
    Language, ErrorTest,
    ::testing::Values(
        // Characters that are no command where a command is expected.
        ErrorCase{"X", 1, {}}, ErrorCase{"=", 1, {}}, ErrorCase{"c,d", 2, kC4Note},
        ErrorCase{";", 1, {}}, ErrorCase{"#", 1, {}}, ErrorCase{"+", 1, {}}, ErrorCase{"-", 1, {}},
        ErrorCase{".", 1, {}}, ErrorCase{"1", 1, {}}, ErrorCase{"H", 1, {}},
        ErrorCase{"\xC3\xA9", 1, {}}, ErrorCase{std::string(1, '\0'), 1, {}},
        ErrorCase{"c X", 3, kC4Note}, ErrorCase{"XC", 1, {}},
        ErrorCase{"c#+", 3, {{1, 262, 1075}, kGap37}}, ErrorCase{"P0.", 3, {}},
        ErrorCase{"MN;", 3, {}}, ErrorCase{"c;;", 3, kC4Note},
        ErrorCase{"N37;8;;", 7, {{1, 130, kC3}, {0, 18, 18}}},
        // The four illegal signs.
        ErrorCase{"C-", 2, {}}, ErrorCase{"F-", 2, {}}, ErrorCase{"E#", 2, {}},
        ErrorCase{"E+", 2, {}}, ErrorCase{"B#", 2, {}}, ErrorCase{"b+", 2, {}},
        // Missing numbers.
        ErrorCase{"N", 2, {}}, ErrorCase{"O", 2, {}}, ErrorCase{"L", 2, {}}, ErrorCase{"P", 2, {}},
        ErrorCase{"T", 2, {}}, ErrorCase{"Oc", 2, {}}, ErrorCase{"O;", 2, {}},
        ErrorCase{"O-0", 2, {}}, ErrorCase{"O--0", 2, {}}, ErrorCase{"O+", 3, {}},
        ErrorCase{"O-", 3, {}}, ErrorCase{"O-c", 2, {}}, ErrorCase{"O=3", 2, {}},
        ErrorCase{"O 7", 3, {}}, ErrorCase{"P 6 5", 3, {}},
        // Numbers outside the range.
        ErrorCase{"O7", 2, {}}, ErrorCase{"L0", 2, {}}, ErrorCase{"L65", 2, {}},
        ErrorCase{"T31", 2, {}}, ErrorCase{"T256", 2, {}}, ErrorCase{"P65", 2, {}},
        ErrorCase{"N85", 2, {}}, ErrorCase{"O-1", 2, {}}, ErrorCase{"C65", 2, {}},
        ErrorCase{"C100", 2, {}}, ErrorCase{"N37;65", 5, {}},
        // No reduction to the low 8 bits: 262, 456, 260 and -254 are refused.
        ErrorCase{"O262", 2, {}}, ErrorCase{"T456", 2, {}}, ErrorCase{"L260", 2, {}},
        ErrorCase{"N-254", 2, {}}, ErrorCase{"T65535", 2, {}},
        // A fifth digit must end the text.
        ErrorCase{"T00200C", 7, {}}, ErrorCase{"T00200;", 7, {}}, ErrorCase{"T123456", 7, {}},
        ErrorCase{"c00008d", 7, {}},
        // M needs one of its letters.
        ErrorCase{"M", 2, {}}, ErrorCase{"MX", 2, {}}, ErrorCase{"M1", 2, {}},
        ErrorCase{"ML MQ", 5, {}, With(4, 4, 120, Articulation::Legato)},
        // What came before the error stays done; the failing command has no effect.
        ErrorCase{"O3 O7", 5, {}, With(3, 4, 120)}, ErrorCase{"L8 L99", 5, {}, With(4, 8, 120)},
        ErrorCase{"T200 T20", 7, {}, With(4, 4, 200)},
        ErrorCase{"o2 c X o3", 6, {{1, 262, kC2}, kGap37}, With(2, 4, 120)},
        ErrorCase{"MB c C-", 7, kC4Note, With(4, 4, 120, Articulation::Normal, Mode::Background)}));

}  // namespace
}  // namespace tunelo::music
