/*
 * Expands command-line arguments into one list of paths, searching folders for this platform's
 * plug-in extension and passing everything else through unchecked.
 */
#include "plugin_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace se_validate {

const char* PluginExtension() {
#if defined(_WIN32)
  return ".dll";
#else
  return ".so";
#endif
}

bool PluginFiles(const std::vector<std::string>& arguments, std::vector<std::string>* files,
                 std::string* error) {
  namespace fs = std::filesystem;
  for (const std::string& argument : arguments) {
    std::error_code failure;
    if (!fs::is_directory(argument, failure)) {
      // A file, or what is not there: the checks say what is wrong with it.
      files->push_back(argument);
      continue;
    }
    std::vector<std::string> found;
    // The error_code overloads report through failure instead of throwing, and the loop stops at
    // the first error, so a partly read folder is refused below.
    for (fs::recursive_directory_iterator it(argument, failure), end; !failure && it != end;
         it.increment(failure)) {
      if (it->is_regular_file(failure) && it->path().extension() == PluginExtension()) {
        found.push_back(it->path().string());
      }
    }
    if (failure) {
      *error = argument + ": cannot be read: " + failure.message();
      return false;
    }
    if (found.empty()) {
      *error =
          argument + " holds no plug-in file (*" + PluginExtension() + "), in it or in its folders";
      return false;
    }
    // Directory iteration has no fixed order. Sorting each folder's finds apart keeps the
    // arguments in the order given.
    std::sort(found.begin(), found.end());
    files->insert(files->end(), found.begin(), found.end());
  }
  return true;
}

}  // namespace se_validate
