// libFuzzer target: host conversations with both modules, linked into the fuzzer so that their
// code is instrumented for coverage.
#include <cstddef>
#include <cstdint>

#include "host_conversation.h"
#include "semodule_base.h"
#include "solvane_module.h"
#include "tovrin_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const se_fuzz::PluginEntries entries{&se_sdk::CreateModule<TovrinModule>,
                                              &se_sdk::CreateModule<SolvaneModule>};
  se_fuzz::RunHostConversation(entries, data, size);
  return 0;
}
