#include "terminal/ncurses_session.h"

#include <curses.h>
#include <langinfo.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "common/write_all.h"

// <term.h> defines macros named after terminfo capabilities; a few clash with C++ names.
#undef lines
#undef columns

namespace tunelo::ui {
namespace {

// Mouse reporting (buttons and drags, SGR form) on; and xterm's "meta sends escape",
// its value saved first, so that Alt+letter arrives as Esc and the letter whatever the
// user's settings (terminals that know neither save nor the mode ignore both; an 8-bit
// meta character is read as Alt+letter all the same). Off again: mouse off, the saved
// value back.
// Mouse reporting, meta sends escape, and bracketed paste (a paste comes whole).
constexpr std::string_view kMouseOn = "\x1b[?1002h\x1b[?1006h\x1b[?1036s\x1b[?1036h\x1b[?2004h";
constexpr std::string_view kMouseOff = "\x1b[?2004l\x1b[?1006l\x1b[?1002l\x1b[?1036r";

// The kitty keyboard protocol, a progressive enhancement: the query of its flags, which
// only terminals that speak it answer; then its flags pushed: 1 escapes without
// ambiguity (a lone Esc is prompt), 2 repeats and releases reported, 4 the shifted key
// beside the key, 8 every key as an escape code (so that letter keys report releases
// too); popped again on the way out.
constexpr std::string_view kKeyboardQuery = "\x1b[?u";
constexpr std::string_view kKeyboardPush = "\x1b[>15u";
constexpr std::string_view kKeyboardPop = "\x1b[<u";

bool IsUtf8Locale() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

std::string Capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return value;
}

// Clears the screen and puts the cursor top-left: how a terminal without an alternate
// screen is left, so that the shell goes on from the top of an empty screen.
// Whether leaving the alternate screen brings the terminal's own screen back. GNU screen
// (STY set, no tmux inside it) ignores the alternate screen unless told otherwise, so a
// way out there leaves the screen as the linux console's does: cleared, cursor home.
bool AlternateScreenWorks() {
  if (Capability("rmcup").empty()) return false;
  return std::getenv("STY") == nullptr || std::getenv("TMUX") != nullptr;
}

std::string ClearScreen() {
  const std::string clear = Capability("clear");
  return clear.empty() ? "\x1b[H\x1b[2J" : clear;
}

// Terminals whose usual entry says eight colours though they draw the bright ones too
// (SGR 90-97 and 100-107), with the entry that says so: through it the grey of a
// pressed key is grey. Only the colour capabilities differ between the two entries.
constexpr std::pair<std::string_view, const char*> kBrightTwins[] = {
    {"xterm", "xterm-16color"}, {"screen", "screen-16color"}, {"mlterm", "mlterm-256color"}};

int ColoursOf(const char* term) {
  int status = 0;
  if (setupterm(term, STDOUT_FILENO, &status) != OK) return 0;
  const int colours = tigetnum("colors");
  del_curterm(cur_term);
  return colours;
}

// The entry ncurses draws with: TERM's, or its bright twin where one is installed.
std::string DrawingEntry(const std::string& term, int colours) {
  if (colours >= 16) return term;
  for (const auto& [name, twin] : kBrightTwins) {
    if (term == name && ColoursOf(twin) >= 16) return twin;
  }
  return term;
}

struct TerminalFacts {
  std::string reset;   // what undoes the screen, also from a signal handler
  std::string resume;  // what takes it again after a stop, also from a signal handler
  std::string entry;   // the terminfo entry to draw with
};

// What the terminal is: checked before ncurses starts, so that a terminal that cannot
// do the job never sees a byte.
TerminalFacts CheckTerminal(const std::string& program, const char* term) {
  int status = 0;
  if (setupterm(term, STDOUT_FILENO, &status) != OK) {
    throw std::runtime_error(program + ": unknown terminal type \"" + term + "\"");
  }
  const bool can_address = !Capability("cup").empty();
  const int colours = tigetnum("colors");
  // Cancel any half-written sequence, mouse off, attributes off, cursor on, normal
  // screen back; without an alternate screen, the screen cleared and the cursor home.
  std::string reset = std::string("\x18") + std::string(kMouseOff) + "\x1b[0m";
  const std::string cursor_on = Capability("cnorm");
  const std::string leave = Capability("rmcup");
  reset += cursor_on.empty() ? "\x1b[?25h" : cursor_on;
  reset += AlternateScreenWorks() ? leave : (leave.empty() ? "\x1b[?1049l" : leave) + ClearScreen();
  // Alternate screen, cursor off, mouse on: the screen is then drawn anew.
  const std::string enter = Capability("smcup");
  const std::string cursor_off = Capability("civis");
  std::string resume = enter.empty() ? "\x1b[?1049h" : enter;
  resume += cursor_off.empty() ? "\x1b[?25l" : cursor_off;
  resume += kMouseOn;
  del_curterm(cur_term);
  if (!can_address) {
    throw std::runtime_error(program +
                             ": the terminal cannot move the cursor (no cursor addressing)");
  }
  if (colours < 8) throw std::runtime_error(program + ": the terminal has no colours");
  return {reset, resume, DrawingEntry(term, colours)};
}

// ncurses takes over the modes and the output; the input is read past it, so its own
// key decoding stays off (no keypad) and it never looks for typeahead.
void SetModes() {
  raw();
  noecho();
  nonl();
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  typeahead(-1);
  leaveok(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  curs_set(0);
  mousemask(0, nullptr);
  // Ctrl+C still interrupts; Ctrl+\ and Ctrl+Z come as bytes (SIGTSTP from elsewhere still
  // suspends: terminal/terminal_signals.h).
  termios modes{};
  if (tcgetattr(STDIN_FILENO, &modes) == 0) {
    modes.c_lflag |= ISIG;
    modes.c_cc[VQUIT] = _POSIX_VDISABLE;
    modes.c_cc[VSUSP] = _POSIX_VDISABLE;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &modes);
    def_prog_mode();
  }
}

}  // namespace

NcursesSession::NcursesSession(const std::string& program, TerminalSignals& signals) {
  if (isatty(STDIN_FILENO) == 0) {
    throw std::runtime_error(program + ": standard input is not a terminal");
  }
  if (isatty(STDOUT_FILENO) == 0) {
    throw std::runtime_error(program + ": standard output is not a terminal");
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') throw std::runtime_error(program + ": TERM is not set");
  // Wide characters in the user's encoding; the other categories stay as the program
  // has them (numbers keep their "C" form).
  std::setlocale(LC_CTYPE, "");
  utf8_ = IsUtf8Locale();

  const TerminalFacts facts = CheckTerminal(program, term);
  signals.SetResetBytes(facts.reset);
  signals.SetResumeBytes(facts.resume);
  signals_ = &signals;
  reset_ = facts.reset;
  resume_ = facts.resume;
  screen_ = newterm(facts.entry.c_str(), stdout, stdin);
  if (screen_ == nullptr) {
    throw std::runtime_error(program + ": cannot start the terminal \"" + term + "\"");
  }
  set_term(screen_);
  if (!has_colors() || start_color() != OK) {
    End();
    throw std::runtime_error(program + ": the terminal has no colours");
  }
  SetModes();
  WriteAll(STDOUT_FILENO, std::string(kMouseOn) + std::string(kKeyboardQuery));
}

void NcursesSession::PushKeyboardFlags() {
  if (flags_pushed_ || screen_ == nullptr) return;
  flags_pushed_ = true;
  // The handlers pop before they push: from here on no way out leaves the flags on.
  signals_->SetResetBytes(reset_.substr(0, 1) + std::string(kKeyboardPop) + reset_.substr(1));
  signals_->SetResumeBytes(resume_ + std::string(kKeyboardPush));
  WriteAll(STDOUT_FILENO, kKeyboardPush);
}

void NcursesSession::End() {
  if (screen_ == nullptr) return;
  std::fflush(stdout);
  if (flags_pushed_) WriteAll(STDOUT_FILENO, kKeyboardPop);
  flags_pushed_ = false;
  signals_->SetResetBytes(reset_);
  signals_->SetResumeBytes(resume_);
  WriteAll(STDOUT_FILENO, kMouseOff);
  const bool alternate_screen = AlternateScreenWorks();
  const std::string clear = ClearScreen();
  // endwin() leaves the alternate screen, shows the cursor and restores the modes.
  endwin();
  if (!alternate_screen) WriteAll(STDOUT_FILENO, clear);
  delscreen(screen_);
  screen_ = nullptr;
}

}  // namespace tunelo::ui
