# What `cmake --install` puts where, and the Debian package that `cpack -G DEB`
# makes from the same rules. Included at the end of the top-level CMakeLists.txt.
#
#   bin/quorvane, bin/quorvane-lookup
#   share/quorvane/data/book.txt, share/quorvane/data/icon.jpg
#   share/applications/org.quorvane.Quorvane.desktop  (starts the window in share/quorvane)
#   share/icons/hicolor/128x128/apps/org.quorvane.Quorvane.png
#   share/metainfo/org.quorvane.Quorvane.metainfo.xml
#   share/man/man1/quorvane.1, share/man/man1/quorvane-lookup.1  (gzipped when gzip is there)

include(GNUInstallDirs)

set(QUORVANE_APP_ID org.quorvane.Quorvane)
set(QUORVANE_ICON_SIZE 128)
set(quorvane_packaging_dir "${PROJECT_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${quorvane_packaging_dir}")

install(TARGETS quorvane quorvane-lookup RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# The window opens data/book.txt and data/icon.jpg relative to its working
# directory; the desktop entry starts it in share/quorvane.
install(FILES data/book.txt data/icon.jpg
        DESTINATION "${CMAKE_INSTALL_DATADIR}/quorvane/data")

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

# The desktop entry names the installed program and its folder, so it is
# written when installing, from the prefix in force then: `cmake --install
# --prefix`, and cpack's /usr, both get entries that point at themselves.
install(CODE "set(quorvane_bindir \"${CMAKE_INSTALL_BINDIR}\")
set(quorvane_datadir \"${CMAKE_INSTALL_DATADIR}\")
set(quorvane_desktop_in \"${PROJECT_SOURCE_DIR}/packaging/${QUORVANE_APP_ID}.desktop.in\")
set(quorvane_desktop_out \"${quorvane_packaging_dir}/install/${QUORVANE_APP_ID}.desktop\")")
install(CODE [[
foreach(dir bindir datadir)
  if(NOT IS_ABSOLUTE "${quorvane_${dir}}")
    set(quorvane_${dir} "${CMAKE_INSTALL_PREFIX}/${quorvane_${dir}}")
  endif()
endforeach()
# Exec= is split like a shell command line; TryExec= and Path= are plain strings.
set(QUORVANE_DESKTOP_TRYEXEC "${quorvane_bindir}/quorvane")
string(REPLACE "%" "%%" QUORVANE_DESKTOP_EXEC "${QUORVANE_DESKTOP_TRYEXEC}")
if(QUORVANE_DESKTOP_EXEC MATCHES "[^A-Za-z0-9_./%+-]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" QUORVANE_DESKTOP_EXEC "${QUORVANE_DESKTOP_EXEC}")
  set(QUORVANE_DESKTOP_EXEC "\"${QUORVANE_DESKTOP_EXEC}\"")
endif()
set(QUORVANE_DESKTOP_PATH "${quorvane_datadir}/quorvane")
configure_file("${quorvane_desktop_in}" "${quorvane_desktop_out}" @ONLY)
file(INSTALL DESTINATION "${quorvane_datadir}/applications" TYPE FILE FILES "${quorvane_desktop_out}")
]])

# The Debian package: `cpack -G DEB` in the build folder. Depends is worked out
# by dpkg-shlibdeps from the libraries the programs link, plus a Chinese font,
# without which every Chinese text of the window shows as boxes.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "The quorvane developers")
set(CPACK_PACKAGE_CONTACT "The quorvane developers <quorvane@example.org>")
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
