/* A plug-in entry built for the other word size; the loader must refuse it by its width. On
 * Windows the module-definition file of the plug-ins exports it as `main`. */
#include "se_module_abi.h"

#if defined(_WIN32)
ModuleDescriptor* se_module_main(HostCallback host_callback);
#else
__attribute__((visibility("default"))) ModuleDescriptor* se_module_main(
    HostCallback host_callback) __asm__("main");
#endif
ModuleDescriptor* se_module_main(HostCallback host_callback) {
  (void)host_callback;
  return 0;
}
