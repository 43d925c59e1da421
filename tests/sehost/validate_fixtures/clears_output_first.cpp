// Clears the whole output stretch before it reads the input: in place, the input is gone.
#include "pass_through_module.h"

class ClearsOutputFirstModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) override {
    for (int32_t i = buffer_offset; i < buffer_offset + sampleFrames; ++i) m_output[i] = 0.0f;
    for (int32_t i = buffer_offset; i < buffer_offset + sampleFrames; ++i) {
      m_output[i] += m_input[i];
    }
  }
};

SE_DEFINE_MODULE_MAIN(ClearsOutputFirstModule)
