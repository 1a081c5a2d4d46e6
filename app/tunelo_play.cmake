# tunelo-play, the command-line player.
add_executable(tunelo-play
  ${CMAKE_CURRENT_LIST_DIR}/event_printer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/from_midi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/music_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/play_signals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/play_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/playback.cpp
  ${CMAKE_CURRENT_LIST_DIR}/real_time_outputs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tunelo_play.cpp
)
target_link_libraries(tunelo-play PRIVATE tunelo_music tunelo_tone tunelo_devices tunelo_file_formats tunelo_common)
target_compile_definitions(tunelo-play PRIVATE TUNELO_VERSION="${PROJECT_VERSION}")
install(TARGETS tunelo-play)  # into bin
