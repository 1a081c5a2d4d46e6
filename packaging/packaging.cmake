# Installing like a Debian program: the programs under bin (from app/), their manual
# pages, the README; and `cpack -G DEB` (./dev package) builds tunelo_VERSION_ARCH.deb.
include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/docs/man/tunelo.1 ${PROJECT_SOURCE_DIR}/docs/man/tunelo-play.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tunelo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tunelo developers")
set(CPACK_PACKAGE_CONTACT "Tunelo developers <tunelo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "piano for the terminal")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SDL2 is loaded at run time where no PulseAudio server answers, so no link names it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "tunelo draws a character-cell desktop with one window on it: a keyboard of
thirty-two keys that sound when clicked, note lengths and rests, a recorder
and a playback at a chosen tempo. The sound is one square-wave voice played
through PulseAudio (or PipeWire's PulseAudio server) or SDL2.

tunelo-play plays music strings in the same little music language from the
command line, in real time, into a WAV file, or as a list of timed notes.")
include(CPack)
