/* What every module in plain C here writes alike: the declaration of its one export, and the
 * fixed words of a descriptor that starts its module object. */
#ifndef SE_FIXTURE_PLAIN_C_MAIN_H
#define SE_FIXTURE_PLAIN_C_MAIN_H

#include "se_module_abi.h"

/* Windows: se_add_plugin's module-definition file exports se_module_main as `main`. */
#if defined(_WIN32)
ModuleDescriptor* se_module_main(HostCallback host);
#else
__attribute__((visibility("default"))) ModuleDescriptor* se_module_main(HostCallback host) __asm__(
    "main");
#endif

static inline void InitDescriptor(ModuleDescriptor* descriptor, DispatcherEntryFunction dispatcher,
                                  ProcessEntryFunction process) {
  descriptor->magic = SE_MODULE_MAGIC;
  descriptor->dispatcher = dispatcher;
  descriptor->object = descriptor;
  descriptor->constant_one = 1;
  descriptor->process = process;
}

#endif
