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

set(SE_INSTALL_INCLUDE_DIR "${CMAKE_INSTALL_INCLUDEDIR}/se_sdk")
set(SE_INSTALL_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/ModuleSDK")

install(TARGETS se_sdk se_sdk_abi EXPORT ModuleSDKTargets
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
# Before 1.0 a minor version may change the boundary, so 0.1 accepts 0.1.x only.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/ModuleSDKConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMinorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/ModuleSDKConfig.cmake"
  "${PROJECT_BINARY_DIR}/ModuleSDKConfigVersion.cmake"
  "${PROJECT_SOURCE_DIR}/cmake/SeAddPlugin.cmake"
  "${PROJECT_SOURCE_DIR}/cmake/SeAddLv2Bundle.cmake"
  DESTINATION "${SE_INSTALL_PACKAGE_DIR}")
# se_add_plugin's linker inputs, next to it as in the source tree.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/cmake/" DESTINATION "${SE_INSTALL_PACKAGE_DIR}"
  FILES_MATCHING PATTERN "plugin_exports.*")
# se_add_lv2_bundle builds the bridge from its sources, next to it as lv2_bridge/.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/host/lv2_bridge/" DESTINATION "${SE_INSTALL_PACKAGE_DIR}/lv2_bridge"
  FILES_MATCHING PATTERN "*.h" PATTERN "*.cpp" PATTERN "*.map")
