// The Tovrin library's entry: each call of `main` creates one TovrinModule.
#include "semodule_base.h"
#include "tovrin_module.h"

SE_DEFINE_MODULE_MAIN(TovrinModule)
