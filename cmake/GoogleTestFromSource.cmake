# GoogleTest for a cross build, from Debian's googletest sources (Debian
# ships the compiled library for the host only). Gives the same targets as
# find_package(GTest): GTest::gtest and GTest::gtest_main.
set(QUORVANE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to build for the target")
if(NOT EXISTS ${QUORVANE_GTEST_SOURCE_DIR}/googletest/CMakeLists.txt)
  message(FATAL_ERROR "no GoogleTest sources in ${QUORVANE_GTEST_SOURCE_DIR} (Debian package googletest)")
endif()

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${QUORVANE_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

foreach(library gtest gtest_main)
  # Not our code: without our warning flags, and its headers as system
  # headers, so that -Werror judges only our own sources.
  set_property(TARGET ${library} PROPERTY COMPILE_OPTIONS "")
  get_target_property(headers ${library} INTERFACE_INCLUDE_DIRECTORIES)
  set_property(TARGET ${library} PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${headers})
  if(NOT TARGET GTest::${library})
    add_library(GTest::${library} ALIAS ${library})
  endif()
endforeach()
