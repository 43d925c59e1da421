// The plug-in files a command line names: files as given, and every plug-in file (by the
// extension of this build's platform) under a folder, found recursively, in name order.
#ifndef SE_HOST_VALIDATION_PLUGIN_FILES_H
#define SE_HOST_VALIDATION_PLUGIN_FILES_H

#include <string>
#include <vector>

namespace se_validate {

// ".so" or ".dll".
const char* PluginExtension();

// Answers the files, or nothing with the reason in `error` when a folder holds no plug-in file.
bool PluginFiles(const std::vector<std::string>& arguments, std::vector<std::string>* files,
                 std::string* error);

}  // namespace se_validate

#endif  // SE_HOST_VALIDATION_PLUGIN_FILES_H
