// Makes a scratch buffer on the heap in every block.
#include <vector>

#include "pass_through_module.h"

class AllocatingBlockModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) override {
    std::vector<float> scratch(m_input + buffer_offset, m_input + buffer_offset + sampleFrames);
    for (int32_t i = 0; i < sampleFrames; ++i) m_output[buffer_offset + i] = scratch[i];
  }
};

SE_DEFINE_MODULE_MAIN(AllocatingBlockModule)
