# se_add_plugin(TARGET <target> OUTPUT_NAME <Name> SOURCES <source>...
#               [OUTPUT_DIRECTORY <dir>])
#
# Adds a plug-in library: a loadable module named <Name>.so on Linux, <Name>.dll on Windows (no
# `lib` prefix), in ${CMAKE_BINARY_DIR}/plugins, or in OUTPUT_DIRECTORY when given. It links the
# module framework se_sdk and the standard library only, and exports the entry `main` alone
# (SE_DEFINE_MODULE_MAIN and the framework's link options see to that in any library).
#
# Linux: hidden visibility. Every symbol is resolved when the library is linked (-z defs) and
# bound when it is loaded (-z now), so a missing symbol fails the build or the load, never a
# later call.
# Windows: the GCC, C++ and thread runtimes are linked in, so that the DLL needs no compiler DLL
# beside it.
# 32-bit x86: floating-point arithmetic in SSE2 registers (SE_PLUGIN_SSE2_MATH, on unless the
# author turns it off). The x87 unit keeps values wider than a float until it spills them, so a
# result would hang on where a block is cut and differ from a 64-bit build's; SSE2 rounds every
# operation to the float it names. The host's floating-point modes are left as they are.
#
# The same file serves the source tree and the installed package (lib/cmake/ModuleSDK): the
# files it uses lie next to it in both, and the framework is ModuleSDK::se_sdk in both.
include_guard(GLOBAL)

option(SE_PLUGIN_SSE2_MATH
       "32-bit x86 plug-ins compute in SSE2 registers, not the x87 unit (same bits as 64-bit)" ON)

# True for a 32-bit x86 target of GCC or Clang, whose default arithmetic is the x87 unit's.
function(se_target_is_x87_by_default result)
  set(${result} FALSE PARENT_SCOPE)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND
     CMAKE_SYSTEM_PROCESSOR MATCHES "^([iI][3-6]86|x86|X86|x86_64|AMD64|amd64)$")
    set(${result} TRUE PARENT_SCOPE)
  endif()
endfunction()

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
  se_target_is_x87_by_default(x87)
  if(x87 AND SE_PLUGIN_SSE2_MATH)
    target_compile_options(${arg_TARGET} PRIVATE -msse2 -mfpmath=sse)
  endif()
  if(WIN32)
    set_target_properties(${arg_TARGET} PROPERTIES SUFFIX ".dll")
    target_link_options(${arg_TARGET} PRIVATE -static-libgcc -static-libstdc++ -static)
    return()
  endif()
  set_target_properties(${arg_TARGET} PROPERTIES
    SUFFIX ".so"
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${arg_TARGET} PRIVATE
    "LINKER:-z,defs"
    "LINKER:-z,now")
endfunction()
