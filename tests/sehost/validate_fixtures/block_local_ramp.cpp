// Fades in at the start of every block instead of once: the output depends on the block split.
#include "pass_through_module.h"

class BlockLocalRampModule : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;
  void ProcessBlock(int32_t buffer_offset, int32_t sampleFrames) override {
    for (int32_t i = 0; i < sampleFrames; ++i) {
      const float gain = i < 32 ? static_cast<float>(i) / 32.0f : 1.0f;
      m_output[buffer_offset + i] = m_input[buffer_offset + i] * gain;
    }
  }
};

SE_DEFINE_MODULE_MAIN(BlockLocalRampModule)
