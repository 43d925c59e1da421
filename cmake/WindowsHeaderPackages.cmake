# The header-only packages (CLI11, nlohmann-json) for the Windows cross-build. Their package files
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
