// Comparisons of what a module did with what ModuleModel says it must do, for the fuzzer and
// the soak.
#ifndef SE_FUZZ_MODEL_CHECK_H
#define SE_FUZZ_MODEL_CHECK_H

#include <cstddef>
#include <string>
#include <vector>

#include "module_model.h"
#include "se_test_host.h"

namespace se_fuzz {

// Empty when the host received exactly the model's calls, in order, each with opt 0.0;
// otherwise both lists, one call a line.
std::string CallDifference(const std::vector<se_host::HostCall>& received,
                           const std::vector<ModelCall>& expected);

// Empty when the host's memory holds the model's words bit for bit; otherwise the first
// position that differs, with both words.
std::string MemoryDifference(const std::vector<float>& memory,
                             const std::vector<uint32_t>& expected);

}  // namespace se_fuzz

#endif  // SE_FUZZ_MODEL_CHECK_H
