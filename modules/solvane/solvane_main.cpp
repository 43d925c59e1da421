// The Kettra library's entry: each call of `main` creates one SolvaneModule.
#include "semodule_base.h"
#include "solvane_module.h"

SE_DEFINE_MODULE_MAIN(SolvaneModule)
