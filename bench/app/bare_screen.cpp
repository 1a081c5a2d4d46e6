// The anchor of the start-up benchmark: about the least a program can do to show a screen
// like the piano's first frame through ncurses. It starts ncurses in raw mode with colours
// and mouse reporting, draws a full 80x25 frame of the same kind (a shaded desktop, a
// window with a title, box lines, captions, keys in several colour pairs), and waits for
// a byte of input or a signal.

#include <curses.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstring>

namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;

void Put(int row, int column, wchar_t glyph, short pair) {
  const wchar_t text[2] = {glyph, 0};
  cchar_t cell;
  setcchar(&cell, text, A_NORMAL, pair, nullptr);
  mvwadd_wch(stdscr, row, column, &cell);
}

void Text(int row, int column, const wchar_t* text, short pair) {
  for (int i = 0; text[i] != 0; ++i) Put(row, column + i, text[i], pair);
}

void Box(int top, int left, int bottom, int right, short pair) {
  for (int x = left + 1; x < right; ++x) {
    Put(top, x, L'─', pair);
    Put(bottom, x, L'─', pair);
  }
  for (int y = top + 1; y < bottom; ++y) {
    Put(y, left, L'│', pair);
    Put(y, right, L'│', pair);
  }
  Put(top, left, L'┌', pair);
  Put(top, right, L'┐', pair);
  Put(bottom, left, L'└', pair);
  Put(bottom, right, L'┘', pair);
}

void Draw() {
  const bool bright = COLORS >= 16;
  init_pair(1, bright ? 9 : COLOR_BLUE, COLOR_WHITE);    // desktop
  init_pair(2, bright ? 15 : COLOR_WHITE, COLOR_BLUE);   // title
  init_pair(3, COLOR_BLACK, COLOR_WHITE);                // window
  init_pair(4, COLOR_RED, COLOR_WHITE);                  // hot letters
  init_pair(5, COLOR_BLACK, bright ? 15 : COLOR_WHITE);  // white keys
  init_pair(6, COLOR_WHITE, COLOR_BLACK);                // black keys
  init_pair(7, COLOR_BLACK, COLOR_CYAN);                 // focus
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kColumns; ++x) Put(y, x, L'▒', 1);
  }
  for (int y = 2; y < 23; ++y) {
    for (int x = 1; x < 78; ++x) Put(y, x, L' ', 3);
  }
  Box(1, 0, 23, 78, 3);
  for (int x = 1; x < 78; ++x) Put(1, x, L'─', 2);
  Text(1, 1, L"[≡]", 2);
  Text(1, 33, L" Tunelo 1.0 ", 2);
  Text(1, 72, L"[↓][↑]", 2);
  Text(2, 3, L"Info", 3);
  Put(2, 3, L'I', 4);
  for (int b = 0; b < 5; ++b) {
    Box(5, 3 + 15 * b, 7, 15 + 15 * b, 3);
    Text(6, 6 + 15 * b, L"Button", 3);
  }
  for (int k = 0; k < 19; ++k) {
    Box(12, 1 + 4 * k, 18, 5 + 4 * k, 5);
    for (int y = 13; y < 18; ++y) Text(y, 2 + 4 * k, L"   ", k % 3 == 0 ? 6 : 5);
    Put(15, 3 + 4 * k, static_cast<wchar_t>(L'A' + k % 7), 5);
  }
  for (int b = 0; b < 5; ++b) {
    Box(19, 2 + 15 * b, 21, 13 + 15 * b, b == 1 ? 7 : 3);
    Text(20, 4 + 15 * b, L"Legato", 3);
  }
  wnoutrefresh(stdscr);
  doupdate();
}

}  // namespace

int main() {
  std::setlocale(LC_CTYPE, "");
  initscr();
  start_color();
  raw();
  noecho();
  nonl();
  leaveok(stdscr, TRUE);
  curs_set(0);
  constexpr char kMouseOn[] = "\x1b[?1002h\x1b[?1006h";
  if (write(STDOUT_FILENO, kMouseOn, std::strlen(kMouseOn)) < 0) return 1;
  Draw();
  char byte;
  while (read(STDIN_FILENO, &byte, 1) < 0) {
  }
  constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1002l";
  if (write(STDOUT_FILENO, kMouseOff, std::strlen(kMouseOff)) < 0) return 1;
  endwin();
  return 0;
}
