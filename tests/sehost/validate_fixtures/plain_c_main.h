/* What every module in plain C here writes alike: the declaration of its one export, and the
 * fixed words of a descriptor that starts its module object. */
#ifndef SE_FIXTURE_PLAIN_C_MAIN_H
#define SE_FIXTURE_PLAIN_C_MAIN_H

#include "se_module_abi.h"

/* Windows: a linker directive in the object exports se_module_main as `main`, as the
 * framework's does. */
#if defined(_WIN32)
__attribute__((section(".drectve"), used)) static const char se_export_main[] =
    " -export:main=se_module_main ";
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
