// Compiles only where the framework's library says, itself, whether its checks are on, and says
// what the build expects.
#ifndef SE_SDK_DIAGNOSTICS
#error "the se_sdk library does not define SE_SDK_DIAGNOSTICS for what links it"
#endif

#include "se_check.h"

static_assert(SE_SDK_DIAGNOSTICS == SE_EXPECTED_DIAGNOSTICS,
              "SE_SDK_DIAGNOSTICS is not what this build type or setting asks for");
