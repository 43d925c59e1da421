/* A plug-in entry built for the other word size; the loader must refuse it by its width. */
#include "se_module_abi.h"

__attribute__((visibility("default")))
ModuleDescriptor* other_width_main(HostCallback) __asm__("main");
ModuleDescriptor* other_width_main(HostCallback host_callback) {
  (void)host_callback;
  return 0;
}
