// The key decoder: raw terminal bytes, as one or more reads with the input going quiet
// in between, against the events they make.

#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/terminal/event_text.h"

namespace tunelo::ui {
namespace {

using Holding = KeyDecoder::Holding;

// A read that stands for the input going quiet (KeyDecoder::Quiet()).
const std::string kQuiet = "<quiet>";

struct Case {
  std::vector<std::string> reads;
  std::vector<std::string> expected;
  Holding holds = Holding::Nothing;  // what the decoder keeps afterwards
  bool utf8 = true;
};

std::string Printable(const std::vector<std::string>& reads) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const std::string& read : reads) {
    out += out.empty() ? "" : " | ";
    if (read == kQuiet) {
      out += "(quiet)";
      continue;
    }
    for (const char c : read) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte == 0x1b) {
        out += "ESC";
      } else if (byte >= 0x20 && byte < 0x7f) {
        out += c;
      } else {
        out += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 15];
      }
    }
  }
  return out;
}

std::string Holds(Holding holding) {
  return holding == Holding::Nothing ? "nothing" : holding == Holding::Escape ? "Esc" : "sequence";
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // Characters and the keys with a byte of their own.
      {{"a"}, {"key Character a"}},
      {{"Z&~"}, {"key Character Z", "key Character &", "key Character ~"}},
      {{" "}, {"key Space"}},
      {{"\t"}, {"key Tab"}},
      {{"\r"}, {"key Enter"}},
      {{"\n"}, {"key Enter"}},
      {{"\x7f"}, {"key Backspace"}},
      {{"\b"}, {"key Backspace"}},
      // Ctrl+letter, 0x01-0x1A, but for the bytes that are Tab, Enter and Backspace.
      {{"\x01"}, {"key Character a ctrl"}},
      {{"\x03\x06\x0b\x11"},
       {"key Character c ctrl", "key Character f ctrl", "key Character k ctrl",
        "key Character q ctrl"}},
      {{"\x1a\x19"}, {"key Character z ctrl", "key Character y ctrl"}},
      {{std::string("\0", 1), "\x1c\x1d\x1e\x1f"}, {}},
      // Esc alone, Esc as the Alt prefix, Esc before a key that is not a character.
      {{"\x1b"}, {}, Holding::Escape},
      {{"\x1b", kQuiet}, {"key Escape"}},
      {{"\x1b"
        "f"},
       {"key Character f alt"}},
      {{"\x1bX"}, {"key Character X alt"}},
      {{"\x1b", "f"}, {"key Character f alt"}},
      {{"\x1b", kQuiet, "f"}, {"key Escape", "key Character f"}},
      {{"\x1b\x1b", kQuiet}, {"key Escape", "key Escape"}},
      {{"\x1b\r"}, {"key Escape", "key Enter"}},
      {{"\x1b\t"}, {"key Escape", "key Tab"}},
      {{"\x1b "}, {"key Escape", "key Space"}},
      {{"\x1b\x7f"}, {"key Escape", "key Backspace"}},
      {{"\x1b[", kQuiet}, {"key Character [ alt"}},
      {{"\x1bO", kQuiet}, {"key Character O alt"}},
      {{"\x1b["}, {}, Holding::Sequence},
      // Shift+Tab, arrows, Home and End, as CSI and as SS3 (application mode).
      {{"\x1b[Z"}, {"key BackTab"}},
      {{"\x1b[A\x1b[B\x1b[C\x1b[D"}, {"key Up", "key Down", "key Right", "key Left"}},
      {{"\x1bOA\x1bOB\x1bOC\x1bOD"}, {"key Up", "key Down", "key Right", "key Left"}},
      {{"\x1b[H\x1b[F\x1bOH\x1bOF"}, {"key Home", "key End", "key Home", "key End"}},
      {{"\x1b[1~\x1b[4~\x1b[7~\x1b[8~"}, {"key Home", "key End", "key Home", "key End"}},
      {{"\x1b[5~\x1b[6~\x1b[5;5~"}, {"key PageUp", "key PageDown", "key PageUp ctrl"}},
      {{"\x1b[3~\x1b[3;5~"}, {"key Delete", "key Delete ctrl"}},
      // A bracketed paste comes whole, escapes and all, also split across reads.
      {{"\x1b[200~o3e d\x1b[201~x"}, {"paste o3e d", "key Character x"}},
      {{"\x1b[200~a\x1b[Ab", "\x1b[20", "1~"}, {"paste a\x1b[Ab"}},
      {{"\x1b[1;5A"}, {"key Up ctrl"}},
      {{"\x1b[1;2D"}, {"key Left shift"}},
      {{"\x1b[1;3H"}, {"key Home alt"}},
      {{"\x1bOM"}, {"key Enter"}},  // the keypad's Enter
      // F1-F12, xterm's way.
      {{"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {"key F1", "key F2", "key F3", "key F4"}},
      {{"\x1b[15~\x1b[17~\x1b[18~\x1b[19~"}, {"key F5", "key F6", "key F7", "key F8"}},
      {{"\x1b[20~\x1b[21~\x1b[23~\x1b[24~"}, {"key F9", "key F10", "key F11", "key F12"}},
      {{"\x1b[1;5S"}, {"key F4 ctrl"}},
      {{"\x1b[1;3S"}, {"key F4 alt"}},
      {{"\x1b[1;2S"}, {"key F4 shift"}},
      {{"\x1b[1;6S"}, {"key F4 ctrl shift"}},
      {{"\x1b[1;9P"}, {"key F1 alt"}},  // Meta
      {{"\x1b[15;5~"}, {"key F5 ctrl"}},
      {{"\x1b[17;5~"}, {"key F6 ctrl"}},
      {{"\x1b[21;3~"}, {"key F10 alt"}},
      {{"\x1b[24;2~"}, {"key F12 shift"}},
      {{"\x1bO5S"}, {"key F4 ctrl"}},  // old xterm: the modifier inside SS3
      // rxvt's and the Linux console's function keys.
      {{"\x1b[11~\x1b[12~\x1b[13~\x1b[14~"}, {"key F1", "key F2", "key F3", "key F4"}},
      {{"\x1b[14^"}, {"key F4 ctrl"}},
      {{"\x1b[21$"}, {"key F10 shift"}},
      {{"\x1b[14@"}, {"key F4 ctrl shift"}},
      {{"\x1b\x1b[14~"}, {"key Escape", "key F4"}},  // rxvt's Alt+F4: Esc first
      {{"\x1b[[A\x1b[[E"}, {"key F1", "key F5"}},
      // The kitty keyboard protocol: every key as ESC [ code ; modifiers : event u, the
      // event 1 press (or left out), 2 repeat, 3 release; the legacy forms carry it too.
      {{"\x1b[122u"}, {"key Character z"}},
      {{"\x1b[122;1u\x1b[122;1:1u"}, {"key Character z", "key Character z"}},
      {{"\x1b[122;1:2u"}, {"key Character z repeat"}},
      {{"\x1b[122;1:3u"}, {"key Character z release"}},
      {{"\x1b[122;1:4u\x1b[122;1:3:1u"}, {}},  // no such event; too many parts
      {{"\x1b[97;5u"}, {"key Character a ctrl"}},
      {{"\x1b[97;3:3u"}, {"key Character a alt release"}},
      {{"\x1b[97;2u\x1b[97:65;2u"}, {"key Character A", "key Character A"}},
      {{"\x1b[44:60;2u\x1b[44;1:3u"}, {"key Character <", "key Character , release"}},
      {{"\x1b[97;65u\x1b[97;129u"}, {"key Character A", "key Character a"}},  // the locks
      {{"\x1b[97;9u\x1b[97;33u"}, {"key Character a alt", "key Character a alt"}},
      {{"\x1b[27u\x1b[27;1:3u"}, {"key Escape", "key Escape release"}},
      {{"\x1b[13u\x1b[9u\x1b[9;2u\x1b[127u\x1b[32;1:2u"},
       {"key Enter", "key Tab", "key BackTab", "key Backspace", "key Space repeat"}},
      {{"\x1b[57414u\x1b[57399u\x1b[57413;1:3u\x1b[57419u"},
       {"key Enter", "key Character 0", "key Character + release", "key Up"}},
      {{"\x1b[57441;2u\x1b[57441;1:3u\x1b[233u\x1b[0u"}, {}},  // Shift itself; beyond ASCII
      {{"\x1b[1;1:3A\x1b[1;5:2D"}, {"key Up release", "key Left ctrl repeat"}},
      {{"\x1b[15;1:3~\x1b[5;1:2~\x1b[13~"}, {"key F5 release", "key PageUp repeat", "key F3"}},
      {{"\x1b[1;1:3P\x1b[1;1:2S"}, {"key F1 release", "key F4 repeat"}},
      {{"\x1b[15:1~\x1b[1;1:3:1A"}, {}},
      {{"\x1b[122;1", ":3u"}, {"key Character z release"}},
      // Its answer to the query of its flags is no key.
      {{"\x1b[?0u\x1b[?15ua"}, {"key Character a"}},
      // SGR mouse reports, 1-based on the terminal, 0-based out: button, row, column.
      {{"\x1b[<0;10;5M"}, {"mouse press 0 4 9"}},
      {{"\x1b[<0;10;5m"}, {"mouse release 0 4 9"}},
      {{"\x1b[<2;1;1M\x1b[<2;1;1m"}, {"mouse press 2 0 0", "mouse release 2 0 0"}},
      {{"\x1b[<1;80;25M"}, {"mouse press 1 24 79"}},
      {{"\x1b[<0;132;50M"}, {"mouse press 0 49 131"}},  // beyond the screen: for the viewport
      {{"\x1b[<32;11;5M"}, {"mouse move 0 4 10"}},      // drag with the left button
      {{"\x1b[<35;12;6M"}, {"mouse move 0 5 11"}},      // move, no button held
      {{"\x1b[<16;3;3M"}, {"mouse press 0 2 2"}},       // Ctrl held
      {{"\x1b[<64;5;5M\x1b[<65;5;5M"}, {}},             // the wheel: no use for it
      {{"\x1b[<128;5;5M"}, {}},                         // the extra buttons
      {{"\x1b[<3;5;5m"}, {}},                           // a release with no button
      {{"\x1b[<0;0;5M\x1b[<0;5;0M"}, {}},               // column or row 0 is no cell
      {{"\x1b[<0;10M\x1b[<0;10;5;M\x1b[<;10;5M\x1b[<0;10;5x\x1b[<M"}, {}},
      // Split reads: a sequence cut anywhere goes on in the next read.
      {{"\x1b[<0;1", "0;5M"}, {"mouse press 0 4 9"}},
      {{"\x1b", "[", "<", "0;10;5", "m"}, {"mouse release 0 4 9"}},
      {{"\x1b[1;", "5S"}, {"key F4 ctrl"}},
      {{"\x1bO", "S"}, {"key F4"}},
      {{"\x1b[<0;10"}, {}, Holding::Sequence},
      {{"\xc3", "\xa1"}, {"key Character a alt"}},
      // Merged reads: many events in one.
      {{"ab\x1b[A\x1b[<0;10;5M\x1b[<0;10;5m\tq\x1bx"},
       {"key Character a", "key Character b", "key Up", "mouse press 0 4 9", "mouse release 0 4 9",
        "key Tab", "key Character q", "key Character x alt"}},
      {{"\x1b[<0;1;1M\x1b[<0;1;1m\x1b[<0;80;25M\x1b[<0;80;25m"},
       {"mouse press 0 0 0", "mouse release 0 0 0", "mouse press 0 24 79",
        "mouse release 0 24 79"}},
      // Garbage is dropped, and what follows it is not.
      {{"\x1b[99xa"}, {"key Character a"}},
      {{"\x1b[?1;2cb"}, {"key Character b"}},  // a device attributes report
      {{"\x1b[2A\x1b[2~\x1b[9~c"}, {"key Character c"}},
      {{"\x1b[1;5\x01"}, {"key Character a ctrl"}},  // a control byte ends the sequence
      {{"\x1b[12\x1b[A"}, {"key Up"}},               // so does Esc
      {{"\x1b[<0;1\xc3\xa1"}, {"key Character a alt"}},
      {{"\x1bO\x1b[B"}, {"key Down"}},
      {{"\x1bO x"}, {"key Space", "key Character x"}},
      {{"\x1b[[x\x1b[[Z"}, {}},
      {{"\x1b[" + std::string(40, '1') + "Ax"}, {"key Character x"}},  // too long
      {{"\x1b[M !!a"}, {"key Character a"}},  // an old-style mouse report: three bytes
      {{"\x1b[1;5", kQuiet, "a"}, {"key Character a"}},
      // UTF-8: a Meta key that sets the eighth bit sends Alt+a as U+00E1 ... Alt+z as
      // U+00FA; other characters beyond ASCII name no key.
      {{"\xc3\xa1"}, {"key Character a alt"}},
      {{"\xc3\xba"}, {"key Character z alt"}},
      {{"\xc3\xb2"}, {"key Character r alt"}},  // xterm's default Alt+R: "ò"
      {{"\xc3\xa0\xc3\xbb"}, {}},               // U+00E0 and U+00FB, just outside
      {{"\xe2\x82\xac"
        "a"},
       {"key Character a"}},
      {{"\xf0\x9f\x8e\xb9"
        "b"},
       {"key Character b"}},
      {{"\x80\xbf"
        "a"},
       {"key Character a"}},  // stray continuation bytes
      {{"\xc3"
        "a"},
       {"key Character a"}},                   // a character cut short
      {{"\xc1\xa1\xe0\x81\xa1"}, {}},          // overlong forms of a
      {{"\xed\xa0\x80\xf4\x90\x80\x80"}, {}},  // a surrogate; beyond U+10FFFF
      {{"\xc3"}, {}, Holding::Sequence},
      {{"\xc3", kQuiet, "\xa1"}, {}},
      // Outside a UTF-8 locale each byte is a character.
      {{"\xe1\xfa"}, {"key Character a alt", "key Character z alt"}, Holding::Nothing, false},
      {{"\xc3\xa1"
        "a"},
       {"key Character a"},
       Holding::Nothing,
       false},
  };
  return cases;
}

TEST(KeyDecoder, RawBytesToEvents) {
  for (const Case& c : Cases()) {
    KeyDecoder decoder(c.utf8);
    std::vector<std::string> got;
    for (const std::string& read : c.reads) {
      for (const InputEvent& event : read == kQuiet ? decoder.Quiet() : decoder.Feed(read)) {
        got.push_back(EventText(event));
      }
    }
    EXPECT_EQ(got, c.expected) << Printable(c.reads) << (c.utf8 ? "" : " (8-bit)");
    EXPECT_EQ(Holds(decoder.Holds()), Holds(c.holds)) << Printable(c.reads);
  }
}

TEST(KeyDecoder, NoByteAfterAnyStartEatsTheKeyThatFollows) {
  // Whatever was under way, with any one byte after it, the next key that starts with
  // Esc still arrives.
  const std::vector<std::string> starts = {"",        "\x1b",   "\x1b[",  "\x1bO", "\x1b[<",
                                           "\x1b[1;", "\x1b[M", "\x1b[[", "\xc3",  "\xe2\x82"};
  for (const std::string& start : starts) {
    for (int byte = 0; byte < 256; ++byte) {
      const std::string bytes = start + static_cast<char>(byte) + "\x1b[A";
      KeyDecoder decoder;
      const std::vector<InputEvent> events = decoder.Feed(bytes);
      ASSERT_FALSE(events.empty()) << Printable({bytes});
      EXPECT_EQ(EventText(events.back()), "key Up") << Printable({bytes});
      EXPECT_EQ(decoder.Holds(), Holding::Nothing) << Printable({bytes});
    }
  }
}

TEST(KeyDecoder, TellsTheKeyboardProtocolFlagsTheTerminalAnswered) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.TakeKeyboardFlags(), std::nullopt);
  decoder.Feed("\x1b[?1;2c");  // device attributes alone: the protocol is not spoken
  EXPECT_EQ(decoder.TakeKeyboardFlags(), std::nullopt);
  decoder.Feed("\x1b[?");
  decoder.Feed("11u\x1b[?62;22c");
  EXPECT_EQ(decoder.TakeKeyboardFlags(), 11);
  EXPECT_EQ(decoder.TakeKeyboardFlags(), std::nullopt);
  decoder.Feed("\x1b[?0u");
  EXPECT_EQ(decoder.TakeKeyboardFlags(), 0);
  decoder.Feed("\x1b[?1;2u\x1b[?xu");
  EXPECT_EQ(decoder.TakeKeyboardFlags(), std::nullopt);
}

}  // namespace
}  // namespace tunelo::ui
