# What `cmake --install` puts where, and the Debian package that `cpack -G DEB`
# makes from the same rules. Included at the end of the top-level CMakeLists.txt.
#
#   bin/quorvane  (the launcher, packaging/quorvane-launch.in: picks the collection)
#   bin/quorvane-lookup
#   libexec/quorvane/quorvane  (the window program the launcher starts)
#   share/quorvane/data/book.txt, share/quorvane/data/icon.jpg
#   share/applications/org.quorvane.Quorvane.desktop  (runs bin/quorvane)
#   share/icons/hicolor/128x128/apps/org.quorvane.Quorvane.png
#   share/metainfo/org.quorvane.Quorvane.metainfo.xml
#   share/man/man1/quorvane.1, share/man/man1/quorvane-lookup.1  (gzipped when gzip is there)
#   share/doc/quorvane/copyright  (machine-readable, as Debian keeps it)

include(GNUInstallDirs)

set(QUORVANE_APP_ID org.quorvane.Quorvane)
set(QUORVANE_ICON_SIZE 128)
set(quorvane_packaging_dir "${PROJECT_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${quorvane_packaging_dir}")

# The window program reads data/book.txt from its working directory, which
# the command people type, bin/quorvane, chooses before starting it; so the
# program itself is kept out of PATH.
install(TARGETS quorvane-lookup RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(TARGETS quorvane RUNTIME DESTINATION "${CMAKE_INSTALL_LIBEXECDIR}/quorvane")

# The window opens data/book.txt and data/icon.jpg relative to its working
# directory; the launcher starts it in the reader's own collection or in this
# sample when the working directory has none. quorvane-lookup falls back on
# the same sample (src/cli/CMakeLists.txt knows where it lies).
install(FILES data/book.txt data/icon.jpg
        DESTINATION "${CMAKE_INSTALL_DATADIR}/quorvane/data")

# Debian's copyright file, in its machine-readable format, with the licence
# text of LICENSE (without its title and copyright lines, which the format
# holds in fields of their own) as an indented field: an empty line is " .".
file(STRINGS LICENSE quorvane_license_lines)
list(FIND quorvane_license_lines "Permission is hereby granted, free of charge, to any person obtaining a copy"
     quorvane_license_start)
if(quorvane_license_start LESS 0)
  message(FATAL_ERROR "LICENSE: no MIT permission notice found")
endif()
list(SUBLIST quorvane_license_lines ${quorvane_license_start} -1 quorvane_license_lines)
set(QUORVANE_LICENSE_TEXT "")
foreach(line IN LISTS quorvane_license_lines)
  if(line STREQUAL "")
    set(line ".")
  endif()
  string(APPEND QUORVANE_LICENSE_TEXT " ${line}\n")
endforeach()
string(REGEX REPLACE "\n$" "" QUORVANE_LICENSE_TEXT "${QUORVANE_LICENSE_TEXT}")
configure_file(packaging/copyright.in "${quorvane_packaging_dir}/copyright" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
install(FILES "${quorvane_packaging_dir}/copyright" DESTINATION "${CMAKE_INSTALL_DOCDIR}")

# The icon theme wants a square PNG; it is made from data/icon.jpg with Qt by
# a small helper built here, so only the one picture is kept in the repository.
add_executable(quorvane-make-icon packaging/make_icon.cpp)
target_link_libraries(quorvane-make-icon PRIVATE Qt5::Gui)
set(quorvane_icon_png "${quorvane_packaging_dir}/${QUORVANE_APP_ID}.png")
add_custom_command(
  OUTPUT "${quorvane_icon_png}"
  COMMAND quorvane-make-icon "${PROJECT_SOURCE_DIR}/data/icon.jpg" "${quorvane_icon_png}"
          ${QUORVANE_ICON_SIZE}
  DEPENDS quorvane-make-icon "${PROJECT_SOURCE_DIR}/data/icon.jpg"
  COMMENT "Making the ${QUORVANE_ICON_SIZE}x${QUORVANE_ICON_SIZE} PNG icon from data/icon.jpg"
  VERBATIM)
add_custom_target(quorvane-icon ALL DEPENDS "${quorvane_icon_png}")
install(FILES "${quorvane_icon_png}"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${QUORVANE_ICON_SIZE}x${QUORVANE_ICON_SIZE}/apps")

install(FILES "packaging/${QUORVANE_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# Man pages, compressed as Debian ships them when gzip is at hand.
find_program(QUORVANE_GZIP gzip)
set(quorvane_man_pages quorvane.1 quorvane-lookup.1)
set(quorvane_man_files "")
foreach(page IN LISTS quorvane_man_pages)
  if(QUORVANE_GZIP)
    set(compressed "${quorvane_packaging_dir}/${page}.gz")
    add_custom_command(
      OUTPUT "${compressed}"
      COMMAND "${QUORVANE_GZIP}" -9 -n -c "${PROJECT_SOURCE_DIR}/packaging/${page}" > "${compressed}"
      DEPENDS "${PROJECT_SOURCE_DIR}/packaging/${page}"
      COMMENT "Compressing the man page ${page}")
    list(APPEND quorvane_man_files "${compressed}")
  else()
    list(APPEND quorvane_man_files "${PROJECT_SOURCE_DIR}/packaging/${page}")
  endif()
endforeach()
add_custom_target(quorvane-man-pages ALL DEPENDS ${quorvane_man_files})
install(FILES ${quorvane_man_files} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# The desktop entry names the installed launcher, so it is written when
# installing, from the prefix in force then: `cmake --install --prefix`, and
# cpack's /usr, both get entries that point at themselves. The launcher finds
# the program and the sample by paths relative to itself.
install(CODE "set(quorvane_bindir \"${CMAKE_INSTALL_BINDIR}\")
set(quorvane_datadir \"${CMAKE_INSTALL_DATADIR}\")
set(quorvane_libexecdir \"${CMAKE_INSTALL_LIBEXECDIR}/quorvane\")
set(quorvane_launch_in \"${PROJECT_SOURCE_DIR}/packaging/quorvane-launch.in\")
set(quorvane_desktop_in \"${PROJECT_SOURCE_DIR}/packaging/${QUORVANE_APP_ID}.desktop.in\")
set(quorvane_app_id \"${QUORVANE_APP_ID}\")
set(quorvane_install_dir \"${quorvane_packaging_dir}/install\")")
install(CODE [[
foreach(dir bindir datadir libexecdir)
  if(NOT IS_ABSOLUTE "${quorvane_${dir}}")
    set(quorvane_${dir} "${CMAKE_INSTALL_PREFIX}/${quorvane_${dir}}")
  endif()
endforeach()

# The launcher quotes the two paths in single quotes; a ' in them is closed,
# escaped and reopened.
file(RELATIVE_PATH QUORVANE_LAUNCH_PROGRAM "${quorvane_bindir}" "${quorvane_libexecdir}/quorvane")
file(RELATIVE_PATH QUORVANE_LAUNCH_SAMPLE "${quorvane_bindir}" "${quorvane_datadir}/quorvane")
foreach(var QUORVANE_LAUNCH_PROGRAM QUORVANE_LAUNCH_SAMPLE)
  string(REPLACE "'" "'\\''" ${var} "${${var}}")
endforeach()
configure_file("${quorvane_launch_in}" "${quorvane_install_dir}/quorvane" @ONLY)
file(INSTALL DESTINATION "${quorvane_bindir}" TYPE PROGRAM
     FILES "${quorvane_install_dir}/quorvane")

# Exec= is split like a shell command line; TryExec= is a plain string.
set(QUORVANE_DESKTOP_TRYEXEC "${quorvane_bindir}/quorvane")
string(REPLACE "%" "%%" QUORVANE_DESKTOP_EXEC "${QUORVANE_DESKTOP_TRYEXEC}")
if(QUORVANE_DESKTOP_EXEC MATCHES "[^A-Za-z0-9_./%+-]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" QUORVANE_DESKTOP_EXEC "${QUORVANE_DESKTOP_EXEC}")
  set(QUORVANE_DESKTOP_EXEC "\"${QUORVANE_DESKTOP_EXEC}\"")
endif()
configure_file("${quorvane_desktop_in}" "${quorvane_install_dir}/${quorvane_app_id}.desktop" @ONLY)
file(INSTALL DESTINATION "${quorvane_datadir}/applications" TYPE FILE
     FILES "${quorvane_install_dir}/${quorvane_app_id}.desktop")
]])

# The Debian package: `cpack -G DEB` in the build folder. Depends is worked out
# by dpkg-shlibdeps from the libraries the programs link, plus a Chinese font,
# without which every Chinese text of the window shows as boxes.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "The quorvane developers")
set(CPACK_PACKAGE_CONTACT "The quorvane developers <maintainers@quorvane.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find a saying of Quorvane from a sentence remembered roughly")
set(CPACK_PACKAGE_DESCRIPTION
    "A small Qt window that lists every paragraph of a collection of sayings
that matches a sentence at a chosen level (100, 90, 80 or 70 %), each with
its similarity score, in the order of the file. A sample collection comes
with it, and the quorvane-lookup command runs the same lookup from a terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk")
include(CPack)
