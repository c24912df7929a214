# What `cmake --install` lays down and the three Debian packages a station installs
# (cpack -G DEB in the build folder), one per install component:
#   cli      tavrel200-cli: the command line, headless (no Qt Widgets, Gui or font), the
#            station's database folder and the udev rule for the programmers' adapters
#   desktop  tavrel200: the desktop program, its entry, icon and project file type
#   sim      tavrel200-sim: the programmer simulator, for tests and training benches
# lib/udev/rules.d is where udev reads a package's rules (/usr/lib/udev/rules.d in the package).
include(GNUInstallDirs)

set(TAVREL_PACKAGE_MAINTAINER "Tavrel200 maintainers <maintainers@tavrel200.invalid>" CACHE STRING
    "Maintainer field of the Debian packages: set the real role address when building a release")

# Manual pages and the Debian changelogs go in compressed, as Debian keeps them; gzip -n
# leaves out the time stamp so the same sources make the same package.
set(TAVREL_DEB_CHANGELOG_DATE "Fri, 18 Dec 2026 09:00:00 +0000")
set(compressed_docs)
function(tavrel_compress source output)
  add_custom_command(OUTPUT ${output}
                     COMMAND gzip -9 -n -c ${source} > ${output}
                     DEPENDS ${source} VERBATIM)
  set(compressed_docs ${compressed_docs} ${output} PARENT_SCOPE)
endfunction()

foreach(program tavrel200-cli tavrel200 tavrel200-sim)
  tavrel_compress(${CMAKE_SOURCE_DIR}/data/${program}.1 ${CMAKE_BINARY_DIR}/data/${program}.1.gz)
  set(TAVREL_DEB_PACKAGE ${program})
  configure_file(${CMAKE_SOURCE_DIR}/data/debian/changelog.in ${CMAKE_BINARY_DIR}/data/${program}/changelog.Debian @ONLY)
  tavrel_compress(${CMAKE_BINARY_DIR}/data/${program}/changelog.Debian ${CMAKE_BINARY_DIR}/data/${program}/changelog.Debian.gz)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed_docs})

function(tavrel_install_docs program component)
  install(FILES ${CMAKE_BINARY_DIR}/data/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  install(FILES ${CMAKE_SOURCE_DIR}/data/debian/copyright ${CMAKE_BINARY_DIR}/data/${program}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${program} COMPONENT ${component})
endfunction()

tavrel_install_docs(tavrel200-cli cli)
install(FILES data/99-tavrel200.rules DESTINATION lib/udev/rules.d COMPONENT cli)

tavrel_install_docs(tavrel200 desktop)
install(FILES data/tavrel200.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT desktop)
install(FILES data/tavrel200.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT desktop)
install(FILES data/tavrel200.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages COMPONENT desktop)

tavrel_install_docs(tavrel200-sim sim)

set(CPACK_PACKAGE_NAME tavrel200)
set(CPACK_PACKAGE_VENDOR "Tavrel200 team")
set(CPACK_PACKAGE_CONTACT "${TAVREL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli desktop sim)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Each package's libraries come from dpkg-shlibdeps on its own programs only, so the
# command line's package names no Qt Gui or Widgets library.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(tavrel_deb_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

# Up to 0.1.0 one package, tavrel200, held all three programs and the udev rule: the
# command line's and the simulator's packages take their files over from it.
set(tavrel_takes_over_files "tavrel200 (<< 0.1.0-1)")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME tavrel200-cli)
set(CPACK_DEBIAN_CLI_PACKAGE_BREAKS "${tavrel_takes_over_files}")
set(CPACK_DEBIAN_CLI_PACKAGE_REPLACES "${tavrel_takes_over_files}")
# adduser: the postinst makes the group tavrel200.
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_CLI_PACKAGE_SUGGESTS "srecord")
# postinst makes /var/lib/tavrel200 (group tavrel200, mode 2775) and applies the udev rule;
# postrm takes the rule back, and on purge the folder only when it holds no rows.
set(CPACK_DEBIAN_CLI_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/data/debian/tavrel200-cli/postinst ${CMAKE_SOURCE_DIR}/data/debian/tavrel200-cli/postrm)
set(CPACK_DEBIAN_CLI_DESCRIPTION "host for Tavrel200 flash programmers, command line
Drives up to eight Tavrel200 flash programmers over USB serial ports from
the command line, without windows: the chip catalogue, object-file and
project tools, and production runs that write each chip's record as CSV
rows, JSON lines and rows of the station's chips database.
.
This package is what a headless line PC needs. It makes the station's
database folder /var/lib/tavrel200 (group tavrel200) and installs a udev
rule that gives the group dialout the USB serial adapters and keeps
ModemManager away from them.")

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME tavrel200)
# qt6-qpa-plugins: the display plugins, which libqt6gui6 only recommends; the Chinese
# glyphs of the window are a font, not a library.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "tavrel200-cli (= ${tavrel_deb_version}), fonts-wqy-microhei, qt6-qpa-plugins")
set(CPACK_DEBIAN_DESKTOP_DESCRIPTION "host for Tavrel200 flash programmers, desktop program
The window an operator works in to drive up to eight Tavrel200 flash
programmers over USB serial ports: choose the part, load the object file
or the project (.qdx), program with F5 and watch each channel, with a
station view for a screen across the bench.
.
It writes the same production records as the command line, which it
depends on for the station's database folder and the udev rule.")

set(CPACK_DEBIAN_SIM_PACKAGE_NAME tavrel200-sim)
set(CPACK_DEBIAN_SIM_PACKAGE_BREAKS "${tavrel_takes_over_files}")
set(CPACK_DEBIAN_SIM_PACKAGE_REPLACES "${tavrel_takes_over_files}")
set(CPACK_DEBIAN_SIM_DESCRIPTION "simulator of Tavrel200 flash programmers
Plays up to eight Tavrel200 flash programmers on pseudo-terminals, with
faults to inject, so the host programs can be tried and tested without
boxes. Not needed on a production station.")

include(CPack)
