// A plug-in library whose `main` answers a record that is not a module descriptor.
#include "semodule_base.h"

namespace {
ModuleDescriptor not_a_descriptor{};
}  // namespace

SE_DECLARE_MODULE_MAIN;
extern "C" ModuleDescriptor* se_module_main(HostCallback) {
  not_a_descriptor.magic = 0x4b4f4f42;  // "BOOK"
  return &not_a_descriptor;
}
