# Installing like a Debian program: the programs under bin (from app/), their manual
# pages compressed, and the documents of the package: the users' README, the copyright
# with the licence, the changelog; and `cpack -G DEB` (./dev package) builds
# tunelo_VERSION_ARCH.deb.
include(GNUInstallDirs)

set(TUNELO_PACKAGING_DIR ${PROJECT_BINARY_DIR}/packaging)

# FILE compressed as Debian wants its manual pages and changelog: gzip -9, no name or time
# in the header, so the same sources give the same package.
function(tunelo_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9 -n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
endfunction()

set(TUNELO_PAGES ${TUNELO_PACKAGING_DIR}/tunelo.1.gz ${TUNELO_PACKAGING_DIR}/tunelo-play.1.gz)
file(MAKE_DIRECTORY ${TUNELO_PACKAGING_DIR})
tunelo_gzip(${PROJECT_SOURCE_DIR}/docs/man/tunelo.1 ${TUNELO_PACKAGING_DIR}/tunelo.1.gz)
tunelo_gzip(${PROJECT_SOURCE_DIR}/docs/man/tunelo-play.1 ${TUNELO_PACKAGING_DIR}/tunelo-play.1.gz)
tunelo_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${TUNELO_PACKAGING_DIR}/changelog.gz)

# The copyright file in Debian's machine-readable form, its licence text that of the
# repository's LICENSE from "Permission" on (each line indented by one space, an empty
# line a lone dot).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE TUNELO_LICENSE)
string(FIND "${TUNELO_LICENSE}" "Permission" TUNELO_LICENSE_START)
string(SUBSTRING "${TUNELO_LICENSE}" ${TUNELO_LICENSE_START} -1 TUNELO_LICENSE)
string(STRIP "${TUNELO_LICENSE}" TUNELO_LICENSE)
string(REPLACE "\n\n" "\n.\n" TUNELO_LICENSE "${TUNELO_LICENSE}")
string(REPLACE "\n" "\n " TUNELO_LICENSE "${TUNELO_LICENSE}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${TUNELO_PACKAGING_DIR}/copyright
               @ONLY)

add_custom_target(tunelo_package_documents ALL
  DEPENDS ${TUNELO_PAGES} ${TUNELO_PACKAGING_DIR}/changelog.gz)

install(FILES ${TUNELO_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/README ${TUNELO_PACKAGING_DIR}/copyright
              ${TUNELO_PACKAGING_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tunelo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tunelo developers")
set(CPACK_PACKAGE_CONTACT "Tunelo developers <tunelo-dev@tunelo.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "piano for the terminal")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The sound libraries are loaded at run time (libpulse once a program needs it, SDL2 where no
# PulseAudio server answers), so no link names them. libjack serves live MIDI alone: only
# those who ask for MIDI need it, and jackd2 or pipewire-jack brings it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpulse0, libsdl2-2.0-0")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libjack-jackd2-0 | libjack0, jackd2 | pipewire-jack")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "tunelo draws an 80x25 character-cell desktop with a window system of its
own and one window on it: a piano keyboard of thirty-two keys, played with the
mouse or the letter keys; buttons for half, quarter and eighth notes and rests;
a recorder that keeps what is played as a music string, in a composition file
if one is given; and a playback of the recording at a chosen tempo, its keys
lighting up as they play. The sound is one square-wave voice, timed like a
timer-driven PC speaker and rendered band-limited, played through PulseAudio
(or PipeWire's PulseAudio server) or SDL2; without a sound device every note
is still timed, silently.

tunelo-play plays music strings of the same little music language from the
command line or standard input: in real time, rendered into a WAV file, into
a Standard MIDI File at the music's tempo, or as a list of the timed notes.")
include(CPack)
