# 32-bit Windows with Debian's mingw-w64 i686 cross compilers (apt-get install mingw-w64).
# Programs built here run on this machine through wine (scripts/wine-run.sh).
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
# Header-only packages (CLI11, nlohmann-json) are found where the build machine has them.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# No compiler runtime DLL beside a program: the C++ and GCC runtimes are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh")
