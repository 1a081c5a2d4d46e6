# The tone outputs: the band-limited square-wave voice with the player tick it drives,
# the sound device (SDL2 audio), the silent clock, the offline renderer and WAV files.
target_sources(tunelo_music PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tone_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/offline_renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/silent_clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wav_file.cpp
)
# The sample loops are the hot path of offline rendering; let them vectorise.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/tone_engine.cpp PROPERTIES
  COMPILE_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-O3>")
target_link_libraries(tunelo_music PRIVATE SDL2::SDL2 ${CMAKE_DL_LIBS})
