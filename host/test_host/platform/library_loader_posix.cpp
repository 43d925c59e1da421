// The POSIX loader: dlopen with immediate binding.
#include <dlfcn.h>

#include <fstream>

#include "library_loader.h"

namespace se_host::loader {
namespace {

constexpr int kHostBits = static_cast<int>(sizeof(void*) * 8);

// Why dlopen refused a file that exists, read off its ELF identification bytes.
std::string Refusal(const std::string& path, const char* loader_message) {
  unsigned char ident[5] = {};
  std::ifstream file(path, std::ios::binary);
  const bool readable = file.is_open();
  file.read(reinterpret_cast<char*>(ident), sizeof ident);
  const bool elf = file.gcount() == static_cast<std::streamsize>(sizeof ident) &&
                   ident[0] == 0x7f && ident[1] == 'E' && ident[2] == 'L' && ident[3] == 'F';
  if (readable && !elf) {
    return path +
           ": is not a shared library (it does not begin with an ELF header). Pass the .so file "
           "that the plug-in's build produced.";
  }
  // EI_CLASS: 1 for 32-bit objects, 2 for 64-bit ones.
  const int file_bits = !elf ? 0 : ident[4] == 1 ? 32 : ident[4] == 2 ? 64 : 0;
  if (file_bits != 0 && file_bits != kHostBits) return OtherWidthRefusal(path, file_bits);
  return path + ": cannot be loaded: " + (loader_message ? loader_message : "unknown reason") +
         ". Check that it is a plug-in library built for this platform and that the libraries "
         "it needs are installed.";
}

}  // namespace

const char* const kLibrarySuffix = ".so";

void* Open(const std::string& path, std::string* refusal) {
  // A name without a slash would be searched for along the library path: load exactly this
  // file. Immediate binding: a symbol the library lacks fails here, not in the middle of a block.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) *refusal = Refusal(path, dlerror());
  return handle;
}

void* Find(void* library, const char* name) {
  dlerror();
  return dlsym(library, name);
}

void Close(void* library) { dlclose(library); }

}  // namespace se_host::loader
