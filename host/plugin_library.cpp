/*
 * Loads a plug-in's shared library and keeps it loaded for as long as its PluginLibrary lives.
 * Load checks the path, binds the library and looks up `main`, stopping at the first failure with
 * a null result and a message on what to do about it. CreateModule then hands that entry to a
 * TestHost. The handle belongs to the PluginLibrary, whose destructor releases it.
 */
#include "plugin_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

namespace se_host {
namespace {

constexpr int kHostBits = static_cast<int>(sizeof(void*) * 8);

// `error` may be null, for a caller that wants no message.
void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// Why dlopen refused a file that exists, read off its ELF identification bytes.
std::string Refusal(const std::string& path, const char* loader_message) {
  unsigned char ident[5] = {};
  std::ifstream file(path, std::ios::binary);
  const bool readable = file.is_open();
  file.read(reinterpret_cast<char*>(ident), sizeof ident);
  // A file shorter than five bytes fails the gcount test and counts as not ELF.
  const bool elf = file.gcount() == static_cast<std::streamsize>(sizeof ident) &&
                   ident[0] == 0x7f && ident[1] == 'E' && ident[2] == 'L' && ident[3] == 'F';
  if (readable && !elf) {
    return path +
           ": is not a shared library (it does not begin with an ELF header). Pass the .so file "
           "that the plug-in's build produced.";
  }
  // EI_CLASS: 1 for 32-bit objects, 2 for 64-bit ones.
  const int file_bits = !elf ? 0 : ident[4] == 1 ? 32 : ident[4] == 2 ? 64 : 0;
  // An unreadable file or an unknown class byte leaves file_bits 0 and falls through to the
  // loader's own message.
  if (file_bits != 0 && file_bits != kHostBits) {
    return path + ": is a " + std::to_string(file_bits) + "-bit library; this host is " +
           std::to_string(kHostBits) + "-bit. Load it with a " + std::to_string(file_bits) +
           "-bit host, or build the plug-in for " + std::to_string(kHostBits) + "-bit.";
  }
  return path + ": cannot be loaded: " + (loader_message ? loader_message : "unknown reason") +
         ". Check that it is a plug-in library built for this platform and that the libraries "
         "it needs are installed.";
}

}  // namespace

PluginLibrary::PluginLibrary(std::string path, void* handle, ModuleMainFunction entry)
    : m_path(std::move(path)), m_handle(handle), m_entry(entry) {}

// m_entry points into the library, so it must not be called after this. PatchModules declares
// `libraries` before `hosts`, so its hosts are destroyed first.
PluginLibrary::~PluginLibrary() { dlclose(m_handle); }

std::unique_ptr<PluginLibrary> PluginLibrary::Load(const std::string& path, std::string* error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    // Saved at once, since building the strings below may change errno.
    const int cause = errno;
    SetError(error, cause == ENOENT || cause == ENOTDIR
                        ? path + ": no such file. Check the path, or build the plug-in first."
                        : path + ": cannot be read: " + std::strerror(cause) + ".");
    return nullptr;
  }
  if (S_ISDIR(info.st_mode)) {
    SetError(error, path + ": is a directory. Pass the plug-in's .so file inside it.");
    return nullptr;
  }

  // Immediate binding: a symbol the library lacks fails here, not in the middle of a block.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // Refusal makes no dl call of its own, so the text dlerror returned stays valid while it is
    // used.
    SetError(error, Refusal(path, dlerror()));
    return nullptr;
  }

  dlerror();
  void* symbol = dlsym(handle, "main");
  if (!symbol) {
    // No PluginLibrary owns the handle yet, so this path closes it itself.
    dlclose(handle);
    SetError(error, path +
                        ": does not export `main`. Define the library's entry with "
                        "SE_DEFINE_MODULE_MAIN(YourModule) and build it with se_add_plugin.");
    return nullptr;
  }
  // POSIX guarantees that an object address from dlsym converts to a function address.
  ModuleMainFunction entry;
  static_assert(sizeof entry == sizeof symbol, "function and object addresses differ in size");
  std::memcpy(&entry, &symbol, sizeof entry);
  return std::unique_ptr<PluginLibrary>(new PluginLibrary(path, handle, entry));
}

bool PluginLibrary::CreateModule(TestHost& host, std::string* error, bool with_callback) const {
  std::string reason;
  if (host.Create(m_entry, with_callback, &reason)) return true;
  SetError(error, m_path + ": " + reason);
  return false;
}

}  // namespace se_host
