// A fuzzer's input decoded into one host's conversation with one module of either plug-in,
// every answer and every buffer checked against ModuleModel.
//
// The host sends any request with any arguments, events of every type with any stamps, pin
// indices, statuses and values, blocks of any length at any offset, resumes with any clock and
// re-opens with any pin count, and closes with events still queued. It keeps only the promises
// the modules still rely on: every buffer holds every sample of a block, block starts are honest,
// and a record passed by address is a real record. Builds with diagnostic checks keep every
// limit the checks guard as well, so that the same inputs replay there.
//
// A difference from the model is reported on stderr (the step, the request, what differs) and
// ends the process with abort(), which the fuzzer records as a finding.
#ifndef SE_FUZZ_HOST_CONVERSATION_H
#define SE_FUZZ_HOST_CONVERSATION_H

#include <cstddef>
#include <cstdint>

#include "se_module_abi.h"

namespace se_fuzz {

// How to create a module of each plug-in, as the host calls a library's `main`.
struct PluginEntries {
  ModuleMainFunction tovrin;
  ModuleMainFunction solvane;
};

void RunHostConversation(const PluginEntries& entries, const uint8_t* data, std::size_t size);

}  // namespace se_fuzz

#endif  // SE_FUZZ_HOST_CONVERSATION_H
