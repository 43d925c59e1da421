// A plug-in library whose `main` answers a record that is not a module descriptor.
#include "se_module_abi.h"

namespace {
ModuleDescriptor not_a_descriptor{};
}  // namespace

extern "C" __attribute__((visibility("default")))
ModuleDescriptor* bad_magic_main(HostCallback) __asm__("main");
extern "C" ModuleDescriptor* bad_magic_main(HostCallback) {
  not_a_descriptor.magic = 0x4b4f4f42;  // "BOOK"
  return &not_a_descriptor;
}
