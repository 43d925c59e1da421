// The files `sehost new` writes for a new module, kept in the executable so that an installed
// sehost needs nothing beside it.
#ifndef SE_HOST_SEHOST_SKELETON_TEMPLATES_H
#define SE_HOST_SEHOST_SKELETON_TEMPLATES_H

#include <cstddef>
#include <string>
#include <vector>

namespace sehost {

struct SkeletonFile {
  std::string name;  // file name within the module's folder
  std::string text;
};

// The skeleton of the module NAME: its source, header, CMakeLists.txt, CMakePresets.json and
// README. NAME must be a valid module name (IsValidModuleName). The presets find the SDK in
// `sdk_prefix`, or, when it is empty, in the environment variable MODULE_SDK.
std::vector<SkeletonFile> ModuleSkeleton(const std::string& name, const std::string& sdk_prefix);

// A letter, then letters, digits and underscores, at most kMaxModuleNameLength in all: the
// name becomes a C++ class name, a CMake target and a file name.
inline constexpr std::size_t kMaxModuleNameLength = 64;
bool IsValidModuleName(const std::string& name);

// Whether NAME.h would be one of the SDK's headers, ignoring case as Windows and macOS file
// systems do: the skeleton's header, beside its source, would be found instead of the SDK's.
bool IsSdkHeaderName(const std::string& name);

// "my_gain" -> "MyGainModule": the first letter and each letter after '_' capitalised,
// underscores dropped.
std::string ModuleClassName(const std::string& name);

}  // namespace sehost

#endif  // SE_HOST_SEHOST_SKELETON_TEMPLATES_H
