# 32-bit Windows with Debian's mingw-w64 i686 cross compilers (apt-get install mingw-w64).
# Programs built here run on this machine through wine (wine-run.sh), where wine is installed.
#
# The same file serves the SDK's own win32 preset and, installed beside the Windows package
# (<prefix>/lib/cmake/ModuleSDK), a module author's build, which then finds that package by
# itself: cmake -DCMAKE_TOOLCHAIN_FILE=<prefix>/lib/cmake/ModuleSDK/toolchain-win32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(SE_MINGW_PREFIX i686-w64-mingw32)
# The POSIX thread model: std::mutex and std::thread, which the tests' framework needs.
set(CMAKE_C_COMPILER ${SE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${SE_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${SE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/ModuleSDKConfig.cmake")
  # Installed: packages are the Windows ones, this package's prefix first.
  get_filename_component(SE_WIN32_PACKAGE_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${SE_WIN32_PACKAGE_PREFIX}")
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
  # Its tests run under wine where wine is installed; without it the DLL is built alone.
  find_program(SE_WINE wine)
  if(SE_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh")
  endif()
else()
  # The SDK's own build: its header-only packages (CLI11, nlohmann-json) are found where the
  # build machine has them.
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh")
endif()
# No compiler runtime DLL beside a program: the C++ and GCC runtimes are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
