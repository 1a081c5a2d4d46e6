# The terminal back-end: NcursesTerminal, the only code that includes curses.
add_library(tunelo_ui_ncurses
  ncurses_terminal.cpp
  ncurses_input.cpp
  ncurses_glyphs.cpp
)
target_link_libraries(tunelo_ui_ncurses PUBLIC tunelo_ui PRIVATE ${CURSES_LIBRARIES})
target_include_directories(tunelo_ui_ncurses PRIVATE ${CURSES_INCLUDE_DIRS})
