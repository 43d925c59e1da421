// A plug-in library whose `main` never creates a module.
#include "semodule_base.h"

SE_DECLARE_MODULE_MAIN;
extern "C" ModuleDescriptor* se_module_main(HostCallback) { return nullptr; }
