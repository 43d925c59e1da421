// A plug-in DLL that breaks both rules of its tables: a second export, and an import that is no
// system DLL.
#include "se_module_abi.h"

extern "C" int leaky_helper_value();

extern "C" __declspec(dllexport) int extra_entry() { return leaky_helper_value(); }

extern "C" ModuleDescriptor* se_module_main(HostCallback) { return nullptr; }
