// A plug-in library whose `main` never creates a module.
#include "se_module_abi.h"

extern "C" __attribute__((visibility("default")))
ModuleDescriptor* null_main(HostCallback) __asm__("main");
extern "C" ModuleDescriptor* null_main(HostCallback) { return nullptr; }
