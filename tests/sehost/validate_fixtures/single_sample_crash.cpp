// Reads through a null look-ahead buffer when a block is a single sample long.
#include "pass_through_module.h"

class SingleSampleCrashModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) override {
    float* volatile look_ahead = sampleFrames > 1 ? m_input : nullptr;
    for (int32_t i = buffer_offset; i < buffer_offset + sampleFrames; ++i) {
      m_output[i] = look_ahead[i];
    }
  }
};

SE_DEFINE_MODULE_MAIN(SingleSampleCrashModule)
