// A plug-in file loaded the way the host loads it, with every symbol bound at load (dlopen with
// immediate binding, or LoadLibrary on Windows), then the library's one export `main`.
//
// Every failure answers a message that names the file, says what is wrong and how to fix it.
// Only the plain C boundary header is shared with the plug-in.
#ifndef SE_HOST_PLUGIN_LIBRARY_H
#define SE_HOST_PLUGIN_LIBRARY_H

#include <memory>
#include <string>

#include "se_module_abi.h"
#include "se_test_host.h"

namespace se_host {

class PluginLibrary {
 public:
  // Loads the library at `path` and finds its `main`. Answers null, with the reason in `error`
  // (when given), for a missing file, a file that is not a library of this platform, a library
  // of the other word size and a library without `main`.
  static std::unique_ptr<PluginLibrary> Load(const std::string& path, std::string* error);

  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;
  // Unloads the library: every module created from it must be closed first.
  ~PluginLibrary();

  ModuleMainFunction Entry() const { return m_entry; }
  const std::string& Path() const { return m_path; }

  // Creates a module of this library in `host`, as the host calls `main`. Answers false, with
  // the reason in `error` (when given), when `main` answers null or a descriptor without the
  // magic.
  bool CreateModule(TestHost& host, std::string* error, bool with_callback = true) const;

 private:
  PluginLibrary(std::string path, void* handle, ModuleMainFunction entry);

  std::string m_path;
  void* m_handle;
  ModuleMainFunction m_entry;
};

}  // namespace se_host

#endif  // SE_HOST_PLUGIN_LIBRARY_H
