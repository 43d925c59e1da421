// Exports a table besides `main` (built without the plug-in version script).
#include "pass_through_module.h"

extern "C" __attribute__((visibility("default")))
const float se_fixture_gain_table[4] = {0.0f, 0.25f, 0.5f, 1.0f};

SE_DEFINE_MODULE_MAIN(PassThroughModule)
