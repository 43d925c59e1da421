# se_add_plugin(TARGET <target> OUTPUT_NAME <Name> SOURCES <source>...
#               [OUTPUT_DIRECTORY <dir>])
#
# Adds a plug-in library: a loadable module named <Name>.so on Linux, <Name>.dll on Windows (no
# `lib` prefix), in ${CMAKE_BINARY_DIR}/plugins, or in OUTPUT_DIRECTORY when given. It links the
# module framework se_sdk and the standard library only, and exports the entry `main` alone.
#
# Linux: hidden visibility plus a linker version script. Every symbol is resolved when the
# library is linked (-z defs) and bound when it is loaded (-z now), so a missing symbol fails the
# build or the load, never a later call.
# Windows: a module-definition file names the one export, and the GCC, C++ and thread runtimes
# are linked in, so that the DLL needs no compiler DLL beside it.
#
# The same file serves the source tree and the installed package (lib/cmake/ModuleSDK): the
# files it uses lie next to it in both, and the framework is ModuleSDK::se_sdk in both.
include_guard(GLOBAL)

set(SE_PLUGIN_EXPORTS_MAP "${CMAKE_CURRENT_LIST_DIR}/plugin_exports.map"
    CACHE INTERNAL "Linker version script of plug-in libraries")
set(SE_PLUGIN_EXPORTS_DEF "${CMAKE_CURRENT_LIST_DIR}/plugin_exports.def"
    CACHE INTERNAL "Module-definition file of plug-in DLLs")

function(se_add_plugin)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;OUTPUT_NAME;OUTPUT_DIRECTORY" "SOURCES")
  if(NOT arg_TARGET OR NOT arg_OUTPUT_NAME OR NOT arg_SOURCES)
    message(FATAL_ERROR "se_add_plugin needs TARGET, OUTPUT_NAME and SOURCES")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "se_add_plugin: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/plugins")
  endif()

  if(NOT TARGET ModuleSDK::se_sdk)
    message(FATAL_ERROR "se_add_plugin(${arg_TARGET}): the module framework ModuleSDK::se_sdk "
                        "is not known here. Call find_package(ModuleSDK 0.1 CONFIG REQUIRED), or "
                        "add the SDK with add_subdirectory or FetchContent, before se_add_plugin.")
  endif()

  add_library(${arg_TARGET} MODULE ${arg_SOURCES})
  target_link_libraries(${arg_TARGET} PRIVATE ModuleSDK::se_sdk)
  set_target_properties(${arg_TARGET} PROPERTIES
    PREFIX ""
    OUTPUT_NAME "${arg_OUTPUT_NAME}"
    LIBRARY_OUTPUT_DIRECTORY "${arg_OUTPUT_DIRECTORY}")
  if(WIN32)
    target_sources(${arg_TARGET} PRIVATE "${SE_PLUGIN_EXPORTS_DEF}")
    set_target_properties(${arg_TARGET} PROPERTIES SUFFIX ".dll")
    target_link_options(${arg_TARGET} PRIVATE -static-libgcc -static-libstdc++ -static)
    return()
  endif()
  set_target_properties(${arg_TARGET} PROPERTIES
    SUFFIX ".so"
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS "${SE_PLUGIN_EXPORTS_MAP}")
  target_link_options(${arg_TARGET} PRIVATE
    "LINKER:--version-script=${SE_PLUGIN_EXPORTS_MAP}"
    "LINKER:-z,defs"
    "LINKER:-z,now")
endfunction()
