// Breaks nothing: every check passes on it.
#include "pass_through_module.h"

SE_DEFINE_MODULE_MAIN(PassThroughModule)
