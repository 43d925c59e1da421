// The Windows loader: LoadLibrary and GetProcAddress. Windows binds a DLL's imports when it
// loads it, so a missing import fails here too.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <fstream>

#include "library_loader.h"
#include "windows_error.h"

namespace se_host::loader {
namespace {

constexpr int kHostBits = static_cast<int>(sizeof(void*) * 8);

uint32_t LittleEndian(const unsigned char* bytes, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

// The word size of the PE image at `path` by its machine type (0 for another machine), or -1
// when the file is no PE image.
int ImageBits(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  unsigned char dos[64] = {};
  if (!file.read(reinterpret_cast<char*>(dos), sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') {
    return -1;
  }
  unsigned char pe[6] = {};
  file.seekg(LittleEndian(dos + 0x3c, 4));
  if (!file.read(reinterpret_cast<char*>(pe), sizeof pe) || std::memcmp(pe, "PE\0\0", 4) != 0) {
    return -1;
  }
  switch (LittleEndian(pe + 4, 2)) {
    case 0x014c:  // x86
    case 0x01c4:  // ARM
      return 32;
    case 0x8664:  // x64
    case 0xaa64:  // ARM64
      return 64;
    default:
      return 0;
  }
}

std::string Refusal(const std::string& path, DWORD code) {
  const int bits = ImageBits(path);
  if (bits < 0) {
    return path +
           ": is not a DLL (it does not begin with a PE header). Pass the .dll file that the "
           "plug-in's build produced.";
  }
  if (bits != 0 && bits != kHostBits) return OtherWidthRefusal(path, bits);
  return path + ": cannot be loaded (" + WindowsErrorText(code) +
         "). Check that it is a plug-in DLL built for this platform and that the DLLs it "
         "imports are installed.";
}

}  // namespace

const char* const kLibrarySuffix = ".dll";

void* Open(const std::string& path, std::string* refusal) {
  // A bare file name would be searched for along the DLL search path: load exactly this file,
  // and let its own imports be found beside it.
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full) {
    *refusal = path + ": cannot be loaded: the path is too long. Use a shorter path.";
    return nullptr;
  }
  // No message box on a failed load: the caller reports it.
  DWORD previous_mode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_mode);
  HMODULE handle = LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  const DWORD code = GetLastError();
  SetThreadErrorMode(previous_mode, nullptr);
  if (!handle) *refusal = Refusal(path, code);
  return reinterpret_cast<void*>(handle);
}

void* Find(void* library, const char* name) {
  FARPROC entry = GetProcAddress(static_cast<HMODULE>(library), name);
  void* address;
  static_assert(sizeof address == sizeof entry, "function and object addresses differ in size");
  std::memcpy(&address, &entry, sizeof address);
  return address;
}

void Close(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace se_host::loader
