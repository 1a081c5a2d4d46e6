// The ncurses back-end: the only code that includes curses.
//
// Output goes through ncurses' wide-character calls, one cell at a time for the cells
// that changed, and one doupdate() a frame. Keys come through ncurses' own decoding;
// mouse reports do not: ncurses merges a press and a release that arrive together
// into one click and drops some when they queue up, so mouse decoding is off
// (mousemask(0)), reporting is switched on here with button-event tracking and SGR
// coordinates, and the reports are taken from the key stream and decoded here.
//
// Signals: a self-pipe wakes Read() for SIGWINCH and for the terminating signals;
// when one of those arrives while the program is busy elsewhere, the handler puts
// the terminal back itself with bytes prepared in advance and ends the process.

#include "ui/ncurses_terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <deque>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/cp437.h"
#include "ui/ncurses_input.h"

// <term.h> defines macros named after terminfo capabilities; a few clash with C++ names.
#undef lines
#undef columns

namespace tunelo::ui {
namespace {

constexpr char kMouseOn[] = "\x1b[?1002h\x1b[?1006h";
constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1002l";
constexpr int kEscapeDelayMs = 25;
// How long the rest of a mouse report may take once its start has arrived.
constexpr int kReportByteTimeoutMs = 100;
constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Signals that end the program without a word to us: the terminal is put back before
// their own action (a core dump, a sanitizer's report) goes ahead.
constexpr std::array<int, 6> kFatalSignals = {SIGQUIT, SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGSEGV};
constexpr char kResizeByte = 'W';

// What the signal handlers need. A signal handler can reach nothing else, so this is
// the one piece of state at file scope; only one NcursesTerminal may exist at a time.
struct SignalState {
  std::atomic<bool> active{false};
  volatile std::sig_atomic_t waiting_in_read = 0;
  int wake_write_fd = -1;
  int tty_fd = -1;
  termios saved_modes{};
  bool have_saved_modes = false;
  int saved_stderr = -1;
  std::array<char, 160> reset_bytes{};
  std::size_t reset_length = 0;
  std::array<struct sigaction, kFatalSignals.size()> fatal_previous{};
};
constinit SignalState signal_state;

void WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

// Async-signal-safe: mouse reporting off, the normal screen back, the modes as they were.
void PutTerminalBack() {
  SignalState& state = signal_state;
  WriteAll(state.tty_fd, state.reset_bytes.data(), state.reset_length);
  if (state.have_saved_modes) tcsetattr(state.tty_fd, TCSADRAIN, &state.saved_modes);
}

void OnSignal(int signal_number) {
  const int saved_errno = errno;
  SignalState& state = signal_state;
  if (signal_number == SIGWINCH || state.waiting_in_read) {
    const char byte = signal_number == SIGWINCH ? kResizeByte : static_cast<char>(signal_number);
    [[maybe_unused]] const ssize_t n = write(state.wake_write_fd, &byte, 1);
    errno = saved_errno;
    return;
  }
  // Busy elsewhere: put the terminal back now and end, as the window system would.
  PutTerminalBack();
  _exit(128 + signal_number);
}

void OnFatalSignal(int signal_number, siginfo_t* info, void*) {
  SignalState& state = signal_state;
  PutTerminalBack();
  if (state.saved_stderr >= 0) dup2(state.saved_stderr, STDERR_FILENO);
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    if (kFatalSignals[i] == signal_number)
      sigaction(signal_number, &state.fatal_previous[i], nullptr);
  }
  // A fault comes again when the instruction reruns, now to the previous action; a
  // signal that was sent is sent again.
  if (info == nullptr || info->si_code <= 0) raise(signal_number);
}

// Colour numbers to ANSI colour numbers: 1 is blue here but red in ANSI.
constexpr std::array<short, 8> kAnsiOfColour = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                                COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                                COLOR_YELLOW, COLOR_WHITE};

bool IsUtf8Locale() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

std::string Capability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return value;
}

}  // namespace

struct NcursesTerminal::Impl {
  SCREEN* screen = nullptr;
  bool restored = false;
  bool utf8 = true;
  bool sixteen_colours = true;
  bool pair_zero_is_white_on_black = true;
  int wake_read_fd = -1;
  std::array<struct sigaction, 4> previous_actions{};  // the three, then SIGWINCH

  Viewport viewport;
  int rows = 0, columns = 0;
  CellScreen shown;  // what is on the terminal, valid when shown_valid
  bool shown_valid = false;
  CellScreen wanted;  // the last frame presented
  bool have_frame = false;
  std::array<short, 256> pairs{};  // colour pair by fore * 16 + back; 0 not made yet
  short next_pair = 1;

  std::deque<InputEvent> pending;
  bool hung_up = false;

  void Start();
  void InstallSignals();
  void RestoreSignals();
  void CloseFds();

  short PairFor(int fore, int back);
  void DrawCell(int row, int column, const Cell& cell);
  void Draw();
  void Resize();

  int NextToken(wint_t& value, int timeout_ms);
  void Decode(int kind, wint_t value, bool after_escape);
  void DecodeMouseReport();
  void DecodeControlSequence();
  void Drain();
  bool InputClosed();
};

void NcursesTerminal::Impl::InstallSignals() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error(std::string("tunelo: cannot make a pipe: ") + std::strerror(errno));
  }
  wake_read_fd = fds[0];
  signal_state.wake_write_fd = fds[1];
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kTerminatingSignals) sigaddset(&action.sa_mask, s);
  sigaddset(&action.sa_mask, SIGWINCH);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < 3; ++i) {
    sigaction(kTerminatingSignals[i], &action, &previous_actions[i]);
  }
  // Installed before ncurses starts, so that ncurses leaves SIGWINCH (and the
  // terminating signals) to us.
  sigaction(SIGWINCH, &action, &previous_actions[3]);

  struct sigaction fatal {};
  fatal.sa_sigaction = OnFatalSignal;
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = SA_SIGINFO | SA_RESETHAND;
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    sigaction(kFatalSignals[i], &fatal, &signal_state.fatal_previous[i]);
  }
}

void NcursesTerminal::Impl::RestoreSignals() {
  for (std::size_t i = 0; i < 3; ++i)
    sigaction(kTerminatingSignals[i], &previous_actions[i], nullptr);
  sigaction(SIGWINCH, &previous_actions[3], nullptr);
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    sigaction(kFatalSignals[i], &signal_state.fatal_previous[i], nullptr);
  }
}

void NcursesTerminal::Impl::CloseFds() {
  if (wake_read_fd >= 0) close(wake_read_fd);
  if (signal_state.wake_write_fd >= 0) close(signal_state.wake_write_fd);
  wake_read_fd = signal_state.wake_write_fd = -1;
}

void NcursesTerminal::Impl::Start() {
  if (isatty(STDIN_FILENO) == 0)
    throw std::runtime_error("tunelo: standard input is not a terminal");
  if (isatty(STDOUT_FILENO) == 0) {
    throw std::runtime_error("tunelo: standard output is not a terminal");
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') throw std::runtime_error("tunelo: TERM is not set");
  // Wide characters in the user's encoding; the other categories stay as the program
  // has them (numbers keep their "C" form).
  std::setlocale(LC_CTYPE, "");
  utf8 = IsUtf8Locale();

  signal_state.tty_fd = STDOUT_FILENO;
  signal_state.have_saved_modes = tcgetattr(STDIN_FILENO, &signal_state.saved_modes) == 0;
  InstallSignals();

  // ncurses reports an unknown terminal type on standard error; keep that for us.
  signal_state.saved_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd >= 0) {
    dup2(null_fd, STDERR_FILENO);
    close(null_fd);
  }
  auto fail = [&](const std::string& message) {
    if (screen != nullptr) {
      endwin();
      delscreen(screen);
      screen = nullptr;
    }
    if (signal_state.saved_stderr >= 0) {
      dup2(signal_state.saved_stderr, STDERR_FILENO);
      close(signal_state.saved_stderr);
      signal_state.saved_stderr = -1;
    }
    RestoreSignals();
    CloseFds();
    throw std::runtime_error(message);
  };

  // Checked before newterm() so that a terminal without them never sees a byte.
  int status = 0;
  if (setupterm(term, STDOUT_FILENO, &status) != OK) {
    fail(std::string("tunelo: unknown terminal type \"") + term + "\"");
  }
  const bool can_address = !Capability("cup").empty();
  const int colours = tigetnum("colors");
  // The bytes the signal handler writes, ready before the screen starts: cancel any
  // half-written sequence, mouse off, attributes off, cursor on, normal screen back.
  std::string reset = std::string("\x18") + kMouseOff + "\x1b[0m";
  const std::string cursor_on = Capability("cnorm");
  const std::string leave = Capability("rmcup");
  reset += cursor_on.empty() ? "\x1b[?25h" : cursor_on;
  reset += leave.empty() ? "\x1b[?1049l" : leave;
  if (reset.size() <= signal_state.reset_bytes.size()) {
    std::memcpy(signal_state.reset_bytes.data(), reset.data(), reset.size());
    signal_state.reset_length = reset.size();
  }

  del_curterm(cur_term);
  if (!can_address) fail("tunelo: the terminal cannot move the cursor (no cursor addressing)");
  if (colours < 8) fail("tunelo: the terminal has no colours");

  set_escdelay(kEscapeDelayMs);
  screen = newterm(term, stdout, stdin);
  if (screen == nullptr) fail(std::string("tunelo: cannot start the terminal \"") + term + "\"");
  set_term(screen);
  if (!has_colors() || start_color() != OK) fail("tunelo: the terminal has no colours");
  sixteen_colours = COLORS >= 16;
  // Where there are pairs enough for every combination, blank cells outside the screen
  // keep the terminal's own colours (which also lets ncurses clear with one escape
  // sequence instead of writing blanks). Elsewhere pair 0 stays white on black and
  // serves that combination, so that 63 pairs do for eight colours.
  const int pairs_needed = sixteen_colours ? 256 : 64;
  pair_zero_is_white_on_black = COLOR_PAIRS <= pairs_needed || use_default_colors() != OK;
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  leaveok(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  curs_set(0);
  mousemask(0, nullptr);

  // Ctrl+C still interrupts; Ctrl+\ and Ctrl+Z do nothing (a stopped program would
  // leave the terminal in mouse mode).
  termios modes{};
  if (tcgetattr(STDIN_FILENO, &modes) == 0) {
    modes.c_lflag |= ISIG;
    modes.c_cc[VQUIT] = _POSIX_VDISABLE;
    modes.c_cc[VSUSP] = _POSIX_VDISABLE;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &modes);
    def_prog_mode();
  }

  getmaxyx(stdscr, rows, columns);
  viewport = ViewportFor(rows, columns);
  // The first Present() clears the terminal and draws the whole frame.
  WriteAll(STDOUT_FILENO, kMouseOn, sizeof kMouseOn - 1);
}

NcursesTerminal::NcursesTerminal() : impl_(std::make_unique<Impl>()) {
  if (signal_state.active.exchange(true)) {
    throw std::runtime_error("tunelo: the terminal is already in use");
  }
  try {
    impl_->Start();
  } catch (...) {
    signal_state.active = false;
    throw;
  }
}

NcursesTerminal::~NcursesTerminal() {
  Restore();
}

void NcursesTerminal::Restore() {
  Impl& m = *impl_;
  if (m.restored) return;
  m.restored = true;
  fflush(stdout);
  WriteAll(STDOUT_FILENO, kMouseOff, sizeof kMouseOff - 1);
  // endwin() leaves the alternate screen, shows the cursor and restores the modes.
  endwin();
  delscreen(m.screen);
  m.screen = nullptr;
  if (signal_state.saved_stderr >= 0) {
    dup2(signal_state.saved_stderr, STDERR_FILENO);
    close(signal_state.saved_stderr);
    signal_state.saved_stderr = -1;
  }
  m.RestoreSignals();
  m.CloseFds();
  signal_state.active = false;
}

// Output

short NcursesTerminal::Impl::PairFor(int fore, int back) {
  if (!sixteen_colours) {
    fore &= 7;
    back &= 7;
  }
  if (fore == 7 && back == 0 && pair_zero_is_white_on_black) return 0;
  const int index = fore * 16 + back;
  if (pairs[index] != 0) return pairs[index];
  if (next_pair >= COLOR_PAIRS) return 0;  // no room: the terminal's default colours
  auto ansi = [](int colour) {
    return static_cast<short>(kAnsiOfColour[colour & 7] + (colour & 8));
  };
  init_pair(next_pair, ansi(fore), ansi(back));
  pairs[index] = next_pair;
  return next_pair++;
}

void NcursesTerminal::Impl::DrawCell(int row, int column, const Cell& cell) {
  const int y = row + viewport.row_offset;
  const int x = column + viewport.column_offset;
  if (y < 0 || y >= rows || x < 0 || x >= columns) return;
  wchar_t text[2] = {0, 0};
  attr_t attributes = A_NORMAL;
  int fore = cell.fore & 15, back = cell.back & 15;
  std::uint8_t glyph = cell.glyph;
  if (!sixteen_colours) {
    // Eight colours: bright foregrounds in bold, bright backgrounds dark.
    if ((fore & 8) != 0) attributes |= A_BOLD;
    if ((fore & 7) == (back & 7) && (fore & 8) == 0) {
      glyph = ' ';  // invisible anyway; saves a colour pair
      fore = back == 7 ? 0 : 7;
    }
  }
  text[0] = utf8 ? static_cast<wchar_t>(Cp437ToUnicode(glyph))
                 : static_cast<wchar_t>(static_cast<unsigned char>(Cp437ToAscii(glyph)));
  cchar_t out;
  setcchar(&out, text, attributes, PairFor(fore, back), nullptr);
  // At the bottom-right cell the cursor cannot move on: ERR, but the cell is set.
  mvwadd_wch(stdscr, y, x, &out);
}

void NcursesTerminal::Impl::Draw() {
  if (!viewport.fits) {
    if (shown_valid) return;  // the notice is up
    erase();
    // The notice in lines that fit, word by word, centred.
    std::vector<std::string> lines(1);
    std::istringstream words(TooSmallNotice(rows, columns));
    for (std::string word; words >> word;) {
      if (!lines.back().empty() &&
          static_cast<int>(lines.back().size() + 1 + word.size()) > columns) {
        lines.emplace_back();
      }
      if (!lines.back().empty()) lines.back() += ' ';
      lines.back() += word;
    }
    const int top = std::max(0, (rows - static_cast<int>(lines.size())) / 2);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const int width = static_cast<int>(lines[i].size());
      mvwaddnstr(stdscr, top + static_cast<int>(i), std::max(0, (columns - width) / 2),
                 lines[i].c_str(), columns);
    }
    shown_valid = true;
  } else if (have_frame) {
    for (int row = 0; row < kScreenRows; ++row) {
      for (int column = 0; column < kScreenColumns; ++column) {
        const Cell& cell = wanted.At(row, column);
        if (shown_valid && shown.At(row, column) == cell) continue;
        DrawCell(row, column, cell);
      }
    }
    shown = wanted;
    shown_valid = true;
  }
  wnoutrefresh(stdscr);
  doupdate();
}

void NcursesTerminal::Present(const CellScreen& screen) {
  Impl& m = *impl_;
  if (m.restored) return;
  m.wanted = screen;
  m.have_frame = true;
  m.Draw();
}

void NcursesTerminal::Impl::Resize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resize_term(size.ws_row, size.ws_col);
  }
  getmaxyx(stdscr, rows, columns);
  viewport = ViewportFor(rows, columns);
  erase();
  clearok(curscr, TRUE);
  shown_valid = false;
  Draw();
}

// Input

// One token from ncurses: OK with a character, KEY_CODE_YES with a key code, or ERR
// when nothing came within timeout_ms.
int NcursesTerminal::Impl::NextToken(wint_t& value, int timeout_ms) {
  wtimeout(stdscr, timeout_ms);
  return wget_wch(stdscr, &value);
}

// The rest of an SGR report after "ESC [ <" (or after KEY_MOUSE, which ncurses returns
// for the start of the report when the terminfo entry names it): "b;x;y" then M or m.
void NcursesTerminal::Impl::DecodeMouseReport() {
  std::string parameters;
  wint_t value = 0;
  while (parameters.size() < 24) {
    if (NextToken(value, kReportByteTimeoutMs) != OK) return;
    if (value == '<' && parameters.empty()) continue;  // a kmous of "\E[" stops before it
    if ((value >= '0' && value <= '9') || value == ';') {
      parameters += static_cast<char>(value);
      continue;
    }
    if (value == 'M' || value == 'm') {
      if (auto event = DecodeSgrMouse(parameters, static_cast<char>(value), viewport)) {
        pending.emplace_back(*event);
      }
    }
    return;
  }
}

// After ESC [ that ncurses did not know as a key: a mouse report, a key the terminfo
// entry names differently (tmux sends ESC [ 1 ~ for Home), or something to skip.
void NcursesTerminal::Impl::DecodeControlSequence() {
  std::string parameters;
  wint_t value = 0;
  for (;;) {
    if (NextToken(value, kReportByteTimeoutMs) != OK) {
      if (parameters.empty()) {
        pending.emplace_back(KeyEvent{.key = Key::Character, .character = '[', .alt = true});
      }
      return;
    }
    if (value == '<' && parameters.empty()) {
      DecodeMouseReport();
      return;
    }
    if (value >= 0x40 && value <= 0x7e) break;
    if (parameters.size() >= 16) return;
    parameters += static_cast<char>(value);
  }
  if (auto key = DecodeControlSequenceKey(parameters, static_cast<char>(value))) {
    pending.emplace_back(*key);
  }
}

void NcursesTerminal::Impl::Decode(int kind, wint_t value, bool after_escape) {
  KeyEvent key;
  key.alt = after_escape;
  if (kind == KEY_CODE_YES) {
    switch (value) {
      case KEY_MOUSE:
        DecodeMouseReport();
        return;
      case KEY_RESIZE:
        Resize();
        pending.emplace_back(ResizeEvent{});
        return;
      case KEY_BTAB:
        key.key = Key::BackTab;
        break;
      case KEY_UP:
        key.key = Key::Up;
        break;
      case KEY_DOWN:
        key.key = Key::Down;
        break;
      case KEY_LEFT:
        key.key = Key::Left;
        break;
      case KEY_RIGHT:
        key.key = Key::Right;
        break;
      case KEY_HOME:
      case KEY_FIND:  // ESC [ 1 ~ where the terminfo entry names it
        key.key = Key::Home;
        break;
      case KEY_END:
      case KEY_SELECT:  // ESC [ 4 ~
        key.key = Key::End;
        break;
      case KEY_ENTER:
        key.key = Key::Enter;
        break;
      case KEY_BACKSPACE:
        key.key = Key::Backspace;
        break;
      default: {
        if (value < static_cast<wint_t>(KEY_F(1)) || value > static_cast<wint_t>(KEY_F(60))) return;
        auto function_key = DecodeFunctionKey(static_cast<int>(value) - KEY_F0);
        if (!function_key) return;
        key = *function_key;
        key.alt = key.alt || after_escape;
      }
    }
    pending.emplace_back(key);
    return;
  }
  if (value == 27 && !after_escape) {
    // Alone it is Esc; followed at once by a character it is Alt and that character
    // (ncurses hands the pair over when no key's sequence starts with it).
    wint_t next = 0;
    const int next_kind = NextToken(next, 0);
    if (next_kind == ERR) {
      pending.emplace_back(KeyEvent{.key = Key::Escape});
    } else if (next_kind == OK && next == '[') {
      DecodeControlSequence();
    } else if (next_kind == OK && (next <= ' ' || next >= 127)) {
      // Esc, then Enter, Tab, another Esc...: two keys.
      pending.emplace_back(KeyEvent{.key = Key::Escape});
      Decode(OK, next, false);
    } else {
      Decode(next_kind, next, true);
    }
    return;
  }
  switch (value) {
    case 9:
      key.key = Key::Tab;
      break;
    case 10:
    case 13:
      key.key = Key::Enter;
      break;
    case 8:
    case 127:
      key.key = Key::Backspace;
      break;
    case ' ':
      key.key = Key::Space;
      break;
    case 27:
      key.key = Key::Escape;
      break;
    default:
      if (value >= 1 && value <= 26) {
        key.character = static_cast<char>('a' + value - 1);
        key.ctrl = true;
      } else if (value > ' ' && value < 127) {
        key.character = static_cast<char>(value);
      } else {
        return;  // not a character the window system knows
      }
  }
  pending.emplace_back(key);
}

// Everything that can be read without waiting, also what ncurses holds already.
void NcursesTerminal::Impl::Drain() {
  wint_t value = 0;
  for (;;) {
    const int kind = NextToken(value, 0);
    if (kind == ERR) return;
    Decode(kind, value, false);
  }
}

// Standard input reads as ready but holds nothing: the terminal is gone.
bool NcursesTerminal::Impl::InputClosed() {
  pollfd input{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
  if (poll(&input, 1, 0) <= 0) return false;
  if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
  int available = 0;
  return ioctl(STDIN_FILENO, FIONREAD, &available) == 0 && available == 0;
}

std::optional<InputEvent> NcursesTerminal::Read(std::chrono::milliseconds timeout) {
  Impl& m = *impl_;
  if (m.restored || m.hung_up) return HangUpEvent{};
  using Clock = std::chrono::steady_clock;
  // A day is as good as for ever, and keeps the deadline from overflowing.
  timeout = std::min<std::chrono::milliseconds>(timeout, std::chrono::hours(24));
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (m.pending.empty()) m.Drain();
    if (!m.pending.empty()) {
      InputEvent event = m.pending.front();
      m.pending.pop_front();
      return event;
    }
    int wait_ms = -1;
    if (timeout.count() >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait_ms = left > 0 ? static_cast<int>(std::min<long long>(left, 1 << 30)) : 0;
    }
    std::array<pollfd, 2> fds = {pollfd{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0},
                                 pollfd{.fd = m.wake_read_fd, .events = POLLIN, .revents = 0}};
    signal_state.waiting_in_read = 1;
    const int ready = poll(fds.data(), fds.size(), wait_ms);
    signal_state.waiting_in_read = 0;
    if (ready < 0 && errno != EINTR) {
      m.hung_up = true;
      return HangUpEvent{};
    }
    if (fds[1].revents & POLLIN) {
      char bytes[64];
      const ssize_t n = read(m.wake_read_fd, bytes, sizeof bytes);
      bool resized = false;
      int caught = 0;
      for (ssize_t i = 0; i < n; ++i) {
        if (bytes[i] == kResizeByte) {
          resized = true;
        } else if (caught == 0) {
          caught = bytes[i];
        }
      }
      if (caught != 0) {
        m.hung_up = true;
        return HangUpEvent{.signal = caught};
      }
      if (resized) {
        m.Resize();
        return ResizeEvent{};
      }
    }
    if (fds[0].revents != 0) {
      m.Drain();
      if (m.pending.empty() && m.InputClosed()) {
        m.hung_up = true;
        return HangUpEvent{};
      }
      continue;
    }
    if (ready == 0 && wait_ms >= 0 && Clock::now() >= deadline) return std::nullopt;
  }
}

}  // namespace tunelo::ui
