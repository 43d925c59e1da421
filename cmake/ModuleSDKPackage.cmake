# The CMake package ModuleSDK. A module author's project names the framework ModuleSDK::se_sdk
# and the host ModuleSDK::sehost, whether it found the installed package or added the SDK's
# sources itself, and builds each plug-in with se_add_plugin.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

add_library(ModuleSDK::se_sdk ALIAS se_sdk)
add_library(ModuleSDK::se_sdk_abi ALIAS se_sdk_abi)
if(TARGET sehost)
  add_executable(ModuleSDK::sehost ALIAS sehost)
endif()

# Only the SDK's own build installs it; a project that embeds the sources installs its modules.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

set(SE_INSTALL_INCLUDE_DIR "${CMAKE_INSTALL_INCLUDEDIR}/se_sdk")
set(SE_INSTALL_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/ModuleSDK")

# Both builds of the framework; the package's ModuleSDK::se_sdk chooses between them.
install(TARGETS se_sdk_unchecked se_sdk_checked se_sdk_abi EXPORT ModuleSDKTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  INCLUDES DESTINATION "${SE_INSTALL_INCLUDE_DIR}")
# Every header of the framework: the boundary and the classes a module derives from and uses.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/se_sdk/" DESTINATION "${SE_INSTALL_INCLUDE_DIR}"
  FILES_MATCHING PATTERN "*.h")
if(TARGET sehost)
  install(TARGETS sehost EXPORT ModuleSDKTargets RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
endif()

install(EXPORT ModuleSDKTargets NAMESPACE ModuleSDK:: DESTINATION "${SE_INSTALL_PACKAGE_DIR}")
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/ModuleSDKConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/ModuleSDKConfig.cmake"
  INSTALL_DESTINATION "${SE_INSTALL_PACKAGE_DIR}")
# Before 1.0 a minor version may change the boundary, so 0.1 accepts 0.1.x only. The version
# file also refuses a package of the other word size.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/ModuleSDKConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMinorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/ModuleSDKConfig.cmake"
  "${PROJECT_BINARY_DIR}/ModuleSDKConfigVersion.cmake"
  "${PROJECT_SOURCE_DIR}/cmake/SeAddPlugin.cmake"
  "${PROJECT_SOURCE_DIR}/cmake/SeAddLv2Bundle.cmake"
  DESTINATION "${SE_INSTALL_PACKAGE_DIR}")
# se_add_lv2_bundle builds the bridge from its sources, next to it as lv2_bridge/.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/host/lv2_bridge/" DESTINATION "${SE_INSTALL_PACKAGE_DIR}/lv2_bridge"
  FILES_MATCHING PATTERN "*.h" PATTERN "*.cpp" PATTERN "*.map")
if(NOT WIN32)
  # The version script the framework's link options name.
  install(FILES "${PROJECT_SOURCE_DIR}/cmake/plugin_exports.map"
    DESTINATION "${SE_INSTALL_PACKAGE_DIR}")
endif()
# A Windows package carries the toolchain file an author's build names, and the runner its
# tests use under wine.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  install(FILES "${PROJECT_SOURCE_DIR}/cmake/toolchain-win32.cmake"
    DESTINATION "${SE_INSTALL_PACKAGE_DIR}")
  install(PROGRAMS "${PROJECT_SOURCE_DIR}/scripts/wine-run.sh"
    DESTINATION "${SE_INSTALL_PACKAGE_DIR}")
endif()
