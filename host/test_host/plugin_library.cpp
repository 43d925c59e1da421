#include "plugin_library.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "library_loader.h"

namespace se_host {
namespace {

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

namespace loader {

// Shared by both loaders, so that they word this refusal alike: 32 in a 64-bit host gives "is a
// 32-bit library; this host is 64-bit".
std::string OtherWidthRefusal(const std::string& path, int file_bits) {
  const int host_bits = static_cast<int>(sizeof(void*) * 8);
  return path + ": is a " + std::to_string(file_bits) + "-bit library; this host is " +
         std::to_string(host_bits) + "-bit. Load it with a " + std::to_string(file_bits) +
         "-bit host, or build the plug-in for " + std::to_string(host_bits) + "-bit.";
}

}  // namespace loader

PluginLibrary::PluginLibrary(std::string path, void* handle, ModuleMainFunction entry)
    : m_path(std::move(path)), m_handle(handle), m_entry(entry) {}

PluginLibrary::~PluginLibrary() {
  // Its static destructors run now: a crash or hang there is the plug-in's too.
  ModuleCallScope unloading(kLibraryUnloading);
  loader::Close(m_handle);
}

std::unique_ptr<PluginLibrary> PluginLibrary::Load(const std::string& path, std::string* error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    // Saved at once, since building the message strings may call library code that changes errno.
    const int cause = errno;
    SetError(error, cause == ENOENT || cause == ENOTDIR
                        ? path + ": no such file. Check the path, or build the plug-in first."
                        : path + ": cannot be read: " + std::strerror(cause) + ".");
    return nullptr;
  }
  if (S_ISDIR(info.st_mode)) {
    SetError(error, path + ": is a directory. Pass the plug-in's " + loader::kLibrarySuffix +
                        " file inside it.");
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    // A device or a pipe would be read without end, or block the loader.
    SetError(error, path + ": is not a regular file (a device or a pipe). Pass the plug-in's " +
                        loader::kLibrarySuffix + " file.");
    return nullptr;
  }

  std::string refusal;
  void* handle;
  {
    // The library's own code runs as it loads: a crash or hang there is the plug-in's.
    ModuleCallScope loading(kLibraryLoading);
    handle = loader::Open(path, &refusal);
  }
  if (!handle) {
    SetError(error, refusal);
    return nullptr;
  }

  void* symbol = loader::Find(handle, "main");
  if (!symbol) {
    // No PluginLibrary owns the handle yet, so without this call the library would stay loaded.
    loader::Close(handle);
    SetError(error, path +
                        ": does not export `main`. Define the library's entry with "
                        "SE_DEFINE_MODULE_MAIN(YourModule) and build it with se_add_plugin.");
    return nullptr;
  }
  // Both loaders answer a function's address as an object address of the same size.
  ModuleMainFunction entry;
  static_assert(sizeof entry == sizeof symbol, "function and object addresses differ in size");
  std::memcpy(&entry, &symbol, sizeof entry);
  // The constructor is private and out of std::make_unique's reach, hence the plain `new`. From
  // here on the object owns the handle.
  return std::unique_ptr<PluginLibrary>(new PluginLibrary(path, handle, entry));
}

bool PluginLibrary::CreateModule(TestHost& host, std::string* error, bool with_callback) const {
  std::string reason;
  if (host.Create(m_entry, with_callback, &reason)) return true;
  SetError(error, m_path + ": " + reason);
  return false;
}

}  // namespace se_host
