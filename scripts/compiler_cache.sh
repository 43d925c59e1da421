# Sourced by the build scripts: compile through ccache where it is installed, with the cache in
# the build tree. The package test builds again what the presets built (the SDK alone, for both
# platforms, and the example embedded twice); with the cache those builds are hits. Applies to
# build folders configured from now on (CMake reads these variables on the first configure).
# Paths under the checkout are hashed relative to the build folder, so that the combined source
# files a unity build writes into each build folder hit too.
if command -v ccache >/dev/null; then
  export CCACHE_DIR=${CCACHE_DIR:-$PWD/build/ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
fi
