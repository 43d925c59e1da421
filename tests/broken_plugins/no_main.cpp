// A plug-in library whose entry was never given the symbol name `main`.
#include "se_module_abi.h"

extern "C" __attribute__((visibility("default"))) ModuleDescriptor* module_main(HostCallback) {
  return nullptr;
}
