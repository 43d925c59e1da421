/*
 * Opens a module's shared library with dlopen, finds its `main`, and closes it again; the caller
 * owns the handle.
 */
#include <dlfcn.h>

#include <cstring>

#include "module_library.h"

namespace se_lv2 {

void* OpenModuleLibrary(const std::string& path, ModuleMainFunction* entry, std::string* error) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    *error = "cannot load the module's plug-in file " + path + ": " +
             (reason ? reason : "unknown reason") +
             ". The bundle holds it beside the bridge; build the bundle again if it is missing.";
    return nullptr;
  }
  void* symbol = dlsym(handle, "main");
  if (!symbol) {
    // A file without `main` is closed here, since the caller gets no handle to close.
    dlclose(handle);
    *error = path + " does not export `main`: it is not a module's plug-in file.";
    return nullptr;
  }
  static_assert(sizeof *entry == sizeof symbol, "function and object addresses differ in size");
  // The bytes are copied because standard C++ does not guarantee a cast from object to function
  // pointer.
  std::memcpy(entry, &symbol, sizeof symbol);
  return handle;
}

void CloseModuleLibrary(void* handle) {
  if (handle) dlclose(handle);
}

}  // namespace se_lv2
