// A plug-in library whose entry was never given the symbol name `main`.
#include "se_module_abi.h"

#if defined(_WIN32)
#define BROKEN_EXPORT __declspec(dllexport)
#else
#define BROKEN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" BROKEN_EXPORT ModuleDescriptor* module_main(HostCallback) { return nullptr; }
