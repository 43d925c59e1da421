# GoogleTest is built from the sources that Debian's googletest package installs, so that every
# preset (the 32-bit one included) gets a library of its own word size.
set(SE_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest source tree")
if(EXISTS "${SE_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory("${SE_GOOGLETEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    message(FATAL_ERROR "A 32-bit build needs the GoogleTest sources at SE_GOOGLETEST_SOURCE_DIR "
                        "(Debian: apt-get install googletest).")
  endif()
endif()
include(GoogleTest)
