/* Compiled as C11: the boundary header is usable from a host written in C. */
#include "se_module_abi.h"

int se_abi_c_check_descriptor_words(void) {
  return (int)(sizeof(ModuleDescriptor) / sizeof(void*));
}
