# Packages of the Windows cross-build that the build machine cannot install for Windows.
#
# The header-only packages (CLI11, nlohmann-json): their package files
# point into the build machine's /usr/include, and that folder on a mingw command line would put
# the build machine's C library headers before mingw's own. Each package's folder is linked into
# a folder of its own, and the packages' targets point there instead.
find_package(CLI11 REQUIRED CONFIG)
find_package(nlohmann_json 3 REQUIRED CONFIG)
set(se_header_packages "${CMAKE_BINARY_DIR}/header_packages")
file(MAKE_DIRECTORY "${se_header_packages}")
foreach(package CLI11::CLI11:CLI nlohmann_json::nlohmann_json:nlohmann)
  string(REGEX MATCH "^(.*):([^:]+)$" unused "${package}")
  set(target "${CMAKE_MATCH_1}")
  set(folder "${CMAKE_MATCH_2}")
  get_target_property(include_dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  list(GET include_dirs 0 include_dir)
  file(CREATE_LINK "${include_dir}/${folder}" "${se_header_packages}/${folder}" SYMBOLIC)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${se_header_packages}")
endforeach()

# libsndfile: Debian ships no Windows build, so it is cross-built from Debian's source package
# as a static library, once, into a folder under build/ that outlives preset folders.
set(SE_WIN32_LIBSNDFILE_DIR "${PROJECT_SOURCE_DIR}/build/deps/libsndfile-win32" CACHE PATH
    "Where the Windows build of libsndfile is built and kept")
execute_process(
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/build-libsndfile-win32.sh" "${SE_WIN32_LIBSNDFILE_DIR}"
  RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "Cannot build libsndfile for Windows (see above). Run scripts/setup.sh, "
                      "then configure again.")
endif()
# pkg-config finds this build alone, never the build machine's own libraries, and the library
# searches of the cross-build look inside it.
set(ENV{PKG_CONFIG_LIBDIR} "${SE_WIN32_LIBSNDFILE_DIR}/lib/pkgconfig")
list(APPEND CMAKE_FIND_ROOT_PATH "${SE_WIN32_LIBSNDFILE_DIR}")
