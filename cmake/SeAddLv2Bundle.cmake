# se_add_lv2_bundle(PLUGIN <target> [URI <uri>] [OUTPUT_DIRECTORY <dir>]
#                   [INSTALL_DESTINATION <dir> | NO_INSTALL])
#
# Makes the LV2 bundle <Name>.lv2/ of a plug-in built with se_add_plugin, in the folder lv2/
# beside it (or in OUTPUT_DIRECTORY): the module's own file <Name>.so, the bridge library <Name>_lv2.so that
# hosts it through the boundary, and manifest.ttl and <Name>.ttl, written at build time by
# `sehost lv2-ttl` from the built module's description. URI replaces the plug-in URI made from
# the module's id (urn:se-module:<id, %-encoded>). `cmake --install` puts the bundle in
# INSTALL_DESTINATION (default: lib/lv2), unless NO_INSTALL.
#
# Needs the LV2 headers (Debian: lv2-dev) and sehost: the installed package's, or the one this
# build makes. Linux only.
#
# The same file serves the source tree and the installed package: the bridge's sources lie in
# host/lv2_bridge in the one and in lv2_bridge/ next to this file in the other.
include_guard(GLOBAL)
include(GNUInstallDirs)

if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/lv2_bridge/lv2_plugin.cpp")
  set(SE_LV2_BRIDGE_DIR "${CMAKE_CURRENT_LIST_DIR}/lv2_bridge" CACHE INTERNAL "")
else()
  set(SE_LV2_BRIDGE_DIR "${CMAKE_CURRENT_LIST_DIR}/../host/lv2_bridge" CACHE INTERNAL "")
endif()
find_path(SE_LV2_INCLUDE_DIR lv2/core/lv2.h DOC "Where the LV2 headers are (lv2/core/lv2.h)")

function(se_add_lv2_bundle)
  cmake_parse_arguments(PARSE_ARGV 0 arg "NO_INSTALL" "PLUGIN;URI;OUTPUT_DIRECTORY;INSTALL_DESTINATION" "")
  if(NOT arg_PLUGIN OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "se_add_lv2_bundle needs PLUGIN <target of se_add_plugin> and takes "
                        "URI, OUTPUT_DIRECTORY, INSTALL_DESTINATION and NO_INSTALL; got: ${ARGN}")
  endif()
  if(NOT TARGET ${arg_PLUGIN})
    message(FATAL_ERROR "se_add_lv2_bundle: ${arg_PLUGIN} is not a target. Name the TARGET of "
                        "an se_add_plugin call made before this one.")
  endif()
  if(WIN32)
    message(FATAL_ERROR "se_add_lv2_bundle(${arg_PLUGIN}): LV2 bundles are built on Linux only.")
  endif()
  if(NOT SE_LV2_INCLUDE_DIR)
    message(FATAL_ERROR "se_add_lv2_bundle(${arg_PLUGIN}): the LV2 headers (lv2/core/lv2.h) "
                        "were not found. Install them (Debian: apt-get install lv2-dev) or set "
                        "SE_LV2_INCLUDE_DIR to the folder that holds lv2/.")
  endif()
  if(TARGET sehost)
    set(generator $<TARGET_FILE:sehost>)
  elseif(TARGET ModuleSDK::sehost)
    set(generator $<TARGET_FILE:ModuleSDK::sehost>)
  else()
    message(FATAL_ERROR "se_add_lv2_bundle(${arg_PLUGIN}): the bundle's Turtle is written by "
                        "sehost, which this build neither makes nor found. Use the installed "
                        "package (find_package(ModuleSDK)), or set SE_BUILD_TOOLS ON where the "
                        "SDK's sources are added.")
  endif()

  get_target_property(name ${arg_PLUGIN} OUTPUT_NAME)
  get_target_property(type ${arg_PLUGIN} TYPE)
  if(NOT name OR NOT type STREQUAL "MODULE_LIBRARY")
    message(FATAL_ERROR "se_add_lv2_bundle: ${arg_PLUGIN} is not a plug-in library made by "
                        "se_add_plugin (a MODULE library with an OUTPUT_NAME).")
  endif()
  if(NOT arg_OUTPUT_DIRECTORY)
    # A folder of bundles alone, so that LV2_PATH can name it.
    get_target_property(arg_OUTPUT_DIRECTORY ${arg_PLUGIN} LIBRARY_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY "${arg_OUTPUT_DIRECTORY}/lv2")
  endif()
  if(NOT arg_INSTALL_DESTINATION)
    set(arg_INSTALL_DESTINATION "${CMAKE_INSTALL_LIBDIR}/lv2")
  endif()
  set(bundle "${arg_OUTPUT_DIRECTORY}/${name}.lv2")
  set(uri_source "${CMAKE_CURRENT_BINARY_DIR}/${arg_PLUGIN}_lv2_uri.cpp")
  set(uri_option "")
  if(arg_URI)
    set(uri_option --uri "${arg_URI}")
  endif()

  # The Turtle and the URI come from the built module itself; its copy goes into the bundle.
  add_custom_command(
    OUTPUT "${bundle}/manifest.ttl" "${bundle}/${name}.ttl" "${bundle}/${name}.so" "${uri_source}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${bundle}"
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${arg_PLUGIN}> "${bundle}/${name}.so"
    COMMAND ${generator} lv2-ttl "${bundle}/${name}.so" --bundle "${bundle}" --name "${name}"
            --binary "${name}_lv2.so" --uri-source "${uri_source}" ${uri_option}
    DEPENDS ${arg_PLUGIN} $<TARGET_FILE:${arg_PLUGIN}>
    COMMENT "LV2 bundle ${name}.lv2: Turtle from the module's description"
    VERBATIM)

  # What every bundle's bridge shares is compiled once; only the entry knows its module's file.
  if(NOT TARGET se_lv2_bridge_core)
    add_library(se_lv2_bridge_core OBJECT
      "${SE_LV2_BRIDGE_DIR}/bridged_module.cpp" "${SE_LV2_BRIDGE_DIR}/port_layout.cpp"
      "${SE_LV2_BRIDGE_DIR}/platform/module_library_posix.cpp")
    target_include_directories(se_lv2_bridge_core PRIVATE "${SE_LV2_BRIDGE_DIR}")
    target_include_directories(se_lv2_bridge_core SYSTEM PRIVATE "${SE_LV2_INCLUDE_DIR}")
    target_compile_features(se_lv2_bridge_core PRIVATE cxx_std_17)
    target_link_libraries(se_lv2_bridge_core PRIVATE ModuleSDK::se_sdk_abi)
    set_target_properties(se_lv2_bridge_core PROPERTIES
      POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
  add_library(${arg_PLUGIN}_lv2 MODULE
    "${SE_LV2_BRIDGE_DIR}/lv2_plugin.cpp" $<TARGET_OBJECTS:se_lv2_bridge_core>
    "${uri_source}" "${bundle}/manifest.ttl" "${bundle}/${name}.ttl")
  target_include_directories(${arg_PLUGIN}_lv2 PRIVATE "${SE_LV2_BRIDGE_DIR}")
  target_include_directories(${arg_PLUGIN}_lv2 SYSTEM PRIVATE "${SE_LV2_INCLUDE_DIR}")
  target_compile_features(${arg_PLUGIN}_lv2 PRIVATE cxx_std_17)
  target_compile_definitions(${arg_PLUGIN}_lv2 PRIVATE SE_LV2_MODULE_FILE="${name}.so")
  target_link_libraries(${arg_PLUGIN}_lv2 PRIVATE ModuleSDK::se_sdk_abi ${CMAKE_DL_LIBS})
  set_target_properties(${arg_PLUGIN}_lv2 PROPERTIES
    PREFIX "" OUTPUT_NAME "${name}_lv2" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY "${bundle}"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  set_target_properties(${arg_PLUGIN}_lv2 PROPERTIES LINK_DEPENDS "${SE_LV2_BRIDGE_DIR}/lv2_exports.map")
  target_link_options(${arg_PLUGIN}_lv2 PRIVATE "LINKER:-z,defs" "LINKER:-z,now"
                      "LINKER:--version-script=${SE_LV2_BRIDGE_DIR}/lv2_exports.map")

  if(NOT arg_NO_INSTALL)
    install(DIRECTORY "${bundle}" DESTINATION "${arg_INSTALL_DESTINATION}" USE_SOURCE_PERMISSIONS)
  endif()
endfunction()
