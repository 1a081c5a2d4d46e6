# tunelo, the piano.
add_executable(tunelo
  ${CMAKE_CURRENT_LIST_DIR}/real_time_outputs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tunelo.cpp
)
target_link_libraries(tunelo PRIVATE tunelo_keyboard tunelo_windows tunelo_ui tunelo_terminal
  tunelo_music tunelo_tone tunelo_devices tunelo_file_formats tunelo_common)
target_compile_definitions(tunelo PRIVATE TUNELO_VERSION="${PROJECT_VERSION}")
install(TARGETS tunelo)  # into bin
