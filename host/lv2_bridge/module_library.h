// The module's own plug-in file, loaded as the host loads it: every symbol bound at load time,
// nothing of it visible to other libraries, and its one export `main`.
#ifndef SE_LV2_BRIDGE_MODULE_LIBRARY_H
#define SE_LV2_BRIDGE_MODULE_LIBRARY_H

#include <string>

#include "se_module_abi.h"

namespace se_lv2 {

// Answers the library's handle and its `main` in `entry`, or null with the reason in `error`.
void* OpenModuleLibrary(const std::string& path, ModuleMainFunction* entry, std::string* error);
void CloseModuleLibrary(void* handle);

}  // namespace se_lv2

#endif  // SE_LV2_BRIDGE_MODULE_LIBRARY_H
