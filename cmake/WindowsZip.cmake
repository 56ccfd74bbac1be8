# The zip for Windows users (target windows-zip), made by the MinGW cross
# build with its static Qt: one folder holding quorvane.exe,
# quorvane-lookup.exe, the sample collection and icon, the licence, a short
# README, and the licence texts and source version of the Qt linked in.
# Text files get CR LF line ends, which every Windows editor shows.
#   quorvane-<version>-windows-x86_64.zip in the build folder
set(quorvane_zip_name quorvane-${PROJECT_VERSION}-windows-x86_64)
set(quorvane_zip_stage "${PROJECT_BINARY_DIR}/zip/${quorvane_zip_name}")
set(quorvane_zip_text "${PROJECT_BINARY_DIR}/zip/text")
set(quorvane_qt_licenses "${QUORVANE_QT_MINGW_PREFIX}/licenses")

# The Qt version and the Debian source package it was built from, as
# scripts/build-qt-mingw recorded them.
set(QUORVANE_QT_VERSION ${Qt5Core_VERSION})
set(QUORVANE_QT_SOURCE_VERSION "")
if(EXISTS "${QUORVANE_QT_MINGW_PREFIX}/.quorvane-complete")
  file(STRINGS "${QUORVANE_QT_MINGW_PREFIX}/.quorvane-complete" quorvane_qt_source REGEX "^source ")
  string(REGEX REPLACE "^source " "" QUORVANE_QT_SOURCE_VERSION "${quorvane_qt_source}")
endif()
if(NOT QUORVANE_QT_SOURCE_VERSION OR NOT EXISTS "${quorvane_qt_licenses}/LICENSE.LGPL3")
  message(WARNING "${QUORVANE_QT_MINGW_PREFIX} was not made by scripts/build-qt-mingw: "
                  "the zip's README cannot name Qt's source and licences; windows-zip is left out")
  return()
endif()

# write_crlf(SOURCE DESTINATION): the text of SOURCE with CR LF line ends.
function(write_crlf source destination)
  file(READ "${source}" content)
  string(REPLACE "\r\n" "\n" content "${content}")
  string(REPLACE "\n" "\r\n" content "${content}")
  file(WRITE "${destination}" "${content}")
endfunction()

configure_file(packaging/windows/README.txt.in "${quorvane_zip_text}/README.txt" @ONLY NEWLINE_STYLE CRLF)
write_crlf(LICENSE "${quorvane_zip_text}/LICENSE.txt")
write_crlf("${quorvane_qt_licenses}/LICENSE.LGPL3" "${quorvane_zip_text}/qt/LICENSE.LGPL3.txt")
write_crlf("${quorvane_qt_licenses}/LICENSE.GPL3" "${quorvane_zip_text}/qt/LICENSE.GPL3.txt")
write_crlf("${quorvane_qt_licenses}/debian-copyright" "${quorvane_zip_text}/qt/COPYRIGHT.txt")

add_custom_target(windows-zip
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${quorvane_zip_stage}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${quorvane_zip_stage}/data"
  COMMAND "${CMAKE_COMMAND}" -E copy_directory "${quorvane_zip_text}" "${quorvane_zip_stage}"
  COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:quorvane>" "$<TARGET_FILE:quorvane-lookup>"
          "${quorvane_zip_stage}"
  # Symbols serve only a debugger; without them the window is some 40 % smaller.
  COMMAND "${CMAKE_STRIP}" "${quorvane_zip_stage}/$<TARGET_FILE_NAME:quorvane>"
          "${quorvane_zip_stage}/$<TARGET_FILE_NAME:quorvane-lookup>"
  COMMAND "${CMAKE_COMMAND}" -E copy "${PROJECT_SOURCE_DIR}/data/book.txt"
          "${PROJECT_SOURCE_DIR}/data/icon.jpg" "${quorvane_zip_stage}/data"
  COMMAND "${CMAKE_COMMAND}" -E tar cf "${PROJECT_BINARY_DIR}/${quorvane_zip_name}.zip" --format=zip
          "${quorvane_zip_name}"
  WORKING_DIRECTORY "${PROJECT_BINARY_DIR}/zip"
  DEPENDS quorvane quorvane-lookup
  COMMENT "Packing ${quorvane_zip_name}.zip"
  VERBATIM)
